// Strip and tile decoding and the store step, on small files built byte by byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "io/codecs/ccitt.h"
#include "io/codecs/lzw.h"
#include "io/codecs/packbits.h"
#include "io/tiff/read/page_state.h"
#include "io/tiff/read/rows.h"
#include "support/tiff_testfile.h"
#include "support/tiff_testread.h"

namespace {

// Hands the whole buffer to the encoder as one row, so row bounds inside `data` mean nothing to
// it; a caller who wants a predictor takes the differences first. EndStrip has to follow the last
// row and closes the strip before its bytes are taken.
std::vector<uint8_t> Lzw(const std::vector<uint8_t>& data) {
  TMemoryStream out;
  StripCodecSetup setup;
  setup.RowLength = static_cast<int64_t>(data.size());
  const std::unique_ptr<StripEncoder> encoder = MakeLzwEncoder(setup);
  encoder->EncodeRow(data.data(), out);
  encoder->EndStrip(out);
  return out.Bytes();
}

// Runs one pixel through ConvertSamples from source kind 4 to destination kind 1. The result is in
// the order blue, green, red, so `{0, 0, 255}` in the expectations is pure red.
TBGRTriple Lab(uint8_t l, uint8_t a, uint8_t b) {
  const uint8_t lab[3] = {l, a, b};
  uint8_t bgr[3];
  TIOParamsVals params;
  ConvertSamples(lab, 4, bgr, params, 1, 1);
  return {bgr[0], bgr[1], bgr[2]};
}

TEST(ConvertSamplesKinds, CieLabAndCmykGiveTheirFormulasResults) {
  EXPECT_EQ(Lab(128, 0, 0), (TBGRTriple{111, 110, 109}));
  // Full lightness gives red 254 beside 255 for blue and green: the expected triples pin the exact
  // results of the arithmetic, not ideal colours.
  EXPECT_EQ(Lab(255, 0, 0), (TBGRTriple{255, 255, 254}));
  // -128 is read as +128 for a and b (the reddest, yellowest corner); dark values take the
  // linear branch.
  EXPECT_EQ(Lab(128, 0x80, 0x80), (TBGRTriple{0, 0, 255}));
  // a and b are signed bytes: 0x90 is -112 (towards green) and 0x70 is +112 (towards yellow). Only
  // green stays above 0 in such a dark colour.
  EXPECT_EQ(Lab(20, 0x90, 0x70), (TBGRTriple{0, 43, 0}));
  EXPECT_EQ(Lab(5, 0, 0), (TBGRTriple{12, 12, 10}));

  TIOParamsVals params;
  // Source kind 2 takes 255 as no ink. The second pixel has no cyan, magenta or yellow, and its K
  // of 0 alone makes it black.
  const uint8_t cmyk[8] = {255, 255, 255, 255, 255, 255, 255, 0};  // inverted: white, black
  uint8_t bgr[6];
  ConvertSamples(cmyk, 2, bgr, params, 2, 1);
  EXPECT_EQ(std::vector<uint8_t>(bgr, bgr + 6), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}));
  // Kinds 6 and 7 differ in which byte of each 16-bit sample they keep. Kind 6 keeps the second
  // (0x11, 0xAA gives 0xAA), the high byte of a little-endian sample; kind 7 keeps the first
  // (0x11). Both also turn red, green, blue into blue, green, red.
  const uint8_t rgb16le[6] = {0x11, 0xAA, 0x22, 0xBB, 0x33, 0xCC};
  ConvertSamples(rgb16le, 6, bgr, params, 1, 1);
  EXPECT_EQ(std::vector<uint8_t>(bgr, bgr + 3), (std::vector<uint8_t>{0xCC, 0xBB, 0xAA}));
  ConvertSamples(rgb16le, 7, bgr, params, 1, 1);
  EXPECT_EQ(std::vector<uint8_t>(bgr, bgr + 3), (std::vector<uint8_t>{0x33, 0x22, 0x11}));
}

TEST(StoreRows, CmykPagesShowWhiteForNoInkAndBlackForFullBlack) {
  TIEBitmap bitmap;
  TIOParamsVals params;
  // The file counts ink upwards, 0 for none and 255 for full, which is the reverse of what the
  // converter takes in the test above. The page therefore has to be inverted on its way to the
  // bitmap.
  ReadTiffBytes(
      TiffTestFile().Image(2, 1, 4, 8, kPhotometricSeparated, {0, 0, 0, 0, 0, 0, 0, 255}).Build(),
      bitmap, params);
  EXPECT_EQ(Bgr(bitmap, 0, 0), (TBGRTriple{255, 255, 255}));
  EXPECT_EQ(Bgr(bitmap, 1, 0), (TBGRTriple{0, 0, 0}));
  // In the native format the four samples stay CMYK but are still stored inverted: 10, 20, 30, 255
  // become 245, 235, 225, 0.
  params.NativePixelFormat = 1;
  ReadTiffBytes(TiffTestFile()
                    .Image(2, 1, 4, 8, kPhotometricSeparated, {0, 0, 0, 0, 10, 20, 30, 255})
                    .Build(),
                bitmap, params);
  ASSERT_EQ(bitmap.PixelFormat(), ieCMYK);
  const uint8_t* p = bitmap.RowPointer(0);
  EXPECT_EQ(std::vector<uint8_t>(p, p + 8),
            (std::vector<uint8_t>{255, 255, 255, 255, 245, 235, 225, 0}));
}

TEST(StoreRows, TwelveBitGreyInSixteenBitWordsFollowsTheSoftwareTag) {
  // Builds the same two-pixel page with or without a Software tag and returns the red of both
  // pixels, so any difference between the results comes from the tag alone.
  auto read = [](const std::string& software) {
    TiffTestFile f;
    f.Image(2, 1, 1, 16, kPhotometricBlackIsZero, {0xFF, 0x0F, 0x00, 0x08});  // 4095, 2048
    if (!software.empty()) f.Ascii(kTagSoftware, software);
    TIEBitmap bitmap;
    TIOParamsVals params;
    ReadTiffBytes(f.Build(), bitmap, params);
    return std::make_pair(Bgr(bitmap, 0, 0).red, Bgr(bitmap, 1, 0).red);
  };
  // With this software the samples count as 12-bit and lose 4 bits: 4095 >> 4 = 255 and 2048 >> 4
  // = 128. Text after the version does not matter. For other software, or none, they count as full
  // 16-bit values and lose 8 bits: 4095 >> 8 = 15 and 2048 >> 8 = 8.
  EXPECT_EQ(read("Quorvexcam v1.1 build 7"), std::make_pair(uint8_t(255), uint8_t(128)));
  EXPECT_EQ(read("Quorvexcam v1.1"), std::make_pair(uint8_t(255), uint8_t(128)));
  EXPECT_EQ(read("Quorvexcam v1.0"), std::make_pair(uint8_t(15), uint8_t(8)));
  EXPECT_EQ(read(""), std::make_pair(uint8_t(15), uint8_t(8)));
}

TEST(StoreRows, SubBytePalettesAreUnpackedBeforeTheLookup) {
  // Colour map of 2^bits entries: entry i has red 10 i, green 20 i, blue 30 i (16-bit values).
  auto file = [](int bits, int width, const std::vector<uint8_t>& strip) {
    const int n = 1 << bits;
    // The map holds all reds, then all greens, then all blues, so the colour is the outer loop.
    // The value sits in the high byte of each entry, the part that survives scaling to 8 bits.
    std::vector<uint32_t> map;
    for (int c = 1; c <= 3; ++c)
      for (int i = 0; i < n; ++i) map.push_back(uint32_t(10 * c * i) << 8);
    TiffTestFile f;
    f.Image(width, 1, 1, bits, kPhotometricPalette, strip).Tag(kTagColorMap, 3, map);
    return f.Build();
  };
  struct Case {
    int bits, width;
    std::vector<uint8_t> strip;
    std::vector<int> indexes;
  };
  // Pixels are packed from the high bits down: 0b00011011 at 2 bits is 0, 1, 2, 3. Bits left over
  // in the last byte of a row, such as the low half of 0x70 in the 4-bit case, are padding and
  // give no pixel.
  const Case cases[] = {
      {1, 10, {0b10110000, 0b01000000}, {1, 0, 1, 1, 0, 0, 0, 0, 0, 1}},
      {2, 5, {0b00011011, 0b10000000}, {0, 1, 2, 3, 2}},  // width 5: rows of 2 bytes
      {4, 3, {0x3F, 0x70}, {3, 15, 7}},
      {8, 2, {200, 3}, {200, 3}},
  };
  for (const Case& c : cases) {
    TIEBitmap bitmap;
    TIOParamsVals params;
    const TiffRead r = ReadTiffBytes(file(c.bits, c.width, c.strip), bitmap, params);
    ASSERT_FALSE(r.aborted);
    ASSERT_EQ(bitmap.Width(), c.width);
    EXPECT_EQ(params.ColorMapCount, 1 << c.bits);
    for (int x = 0; x < c.width; ++x) {
      const int i = c.indexes[x];
      // The casts wrap just as the 16-bit map entries do: index 200 has blue 30 x 200 = 6000, of
      // which 112 is left modulo 256.
      EXPECT_EQ(Bgr(bitmap, x, 0), (TBGRTriple{uint8_t(30 * i), uint8_t(20 * i), uint8_t(10 * i)}))
          << c.bits << " bits, pixel " << x;
    }
  }
}

TEST(StoreRows, ColourMapsAreScaledOnlyWhenAValueNeedsSixteenBits) {
  auto readMap = [](uint32_t top) {
    // Two entries per colour: reds at 0 and 1, greens at 2 and 3, blues at 4 and 5. The strip byte
    // 0x40 is the pixels 0 and 1, and the second one shows entry 1.
    std::vector<uint32_t> map(6, 0);
    map[1] = top;  // red of entry 1
    map[3] = 200;  // green of entry 1
    TiffTestFile f;
    f.Image(2, 1, 1, 1, kPhotometricPalette, {0x40}).Tag(kTagColorMap, 3, map);
    TIEBitmap bitmap;
    TIOParamsVals params;
    ReadTiffBytes(f.Build(), bitmap, params);
    return Bgr(bitmap, 1, 0);
  };
  // The largest value decides for the whole map. Up to 255, the entries are used as they are and
  // green stays 200. At 256, every entry gives its high byte: red 256 >> 8 = 1, and green 200 >> 8
  // = 0.
  EXPECT_EQ(readMap(255), (TBGRTriple{0, 200, 255}));
  EXPECT_EQ(readMap(256), (TBGRTriple{0, 0, 1}));
  EXPECT_EQ(readMap(65535), (TBGRTriple{0, 0, 255}));
}

TEST(StoreRows, ColourMapsShorterThanTheDepthAndMissingMapsShowBlack) {
  TiffTestFile f;  // 48 values where an 8-bit page needs 768: only reds 0 .. 47 exist
  std::vector<uint32_t> map(48, 0xFFFF);
  f.Image(2, 1, 1, 8, kPhotometricPalette, {15, 100}).Tag(kTagColorMap, 3, map);
  TIEBitmap bitmap;
  TIOParamsVals params;
  ReadTiffBytes(f.Build(), bitmap, params);
  // The entry count comes from the bit depth, not from the length of the tag, so green starts at
  // 256 and blue at 512. Index 15 finds its red, but its green at 271 and blue at 527 lie past the
  // 48 values and read as 0. Taken as three tables of 16, the same map would show white.
  EXPECT_EQ(params.ColorMapCount, 256);
  EXPECT_EQ(Bgr(bitmap, 0, 0), (TBGRTriple{0, 0, 255}));
  EXPECT_EQ(Bgr(bitmap, 1, 0), (TBGRTriple{0, 0, 0}));
  // `params` still comes from the read before, whose map had a full red at index 9. Black here
  // shows that the old map is not used for a page without one.
  ReadTiffBytes(TiffTestFile().Image(1, 1, 1, 8, kPhotometricPalette, {9}).Build(), bitmap, params);
  EXPECT_EQ(Bgr(bitmap, 0, 0), (TBGRTriple{0, 0, 0}));
}

TEST(StoreRows, FourBitGreyIsScaledToTheFullRange) {
  TIEBitmap bitmap;
  TIOParamsVals params;
  ReadTiffBytes(TiffTestFile().Image(3, 1, 1, 4, kPhotometricBlackIsZero, {0x0F, 0x80}).Build(),
                bitmap, params);
  // A 4-bit value is multiplied by 17, so 15 reaches 255 and 8 gives 136. WhiteIsZero reverses the
  // scale.
  EXPECT_EQ(Bgr(bitmap, 0, 0).red, 0);
  EXPECT_EQ(Bgr(bitmap, 1, 0).red, 255);
  EXPECT_EQ(Bgr(bitmap, 2, 0).red, 136);
  ReadTiffBytes(TiffTestFile().Image(2, 1, 1, 4, kPhotometricWhiteIsZero, {0x0F}).Build(), bitmap,
                params);
  EXPECT_EQ(Bgr(bitmap, 0, 0).red, 255);
  EXPECT_EQ(Bgr(bitmap, 1, 0).red, 0);
}

TEST(StoreRows, KindsTheTableDoesNotListAreRefusedBeforeAnythingIsAllocated) {
  // Four pixels take at most 12 bytes at these depths and the strip has 16, so it is the layout
  // that is refused and not a lack of data.
  for (int bits : {12, 24}) {
    TIEBitmap bitmap;
    TIOParamsVals params;
    params.TiffLzwDecoder = nullptr;
    const TiffRead r = ReadTiffBytes(
        TiffTestFile()
            .Image(4, 1, 1, bits, kPhotometricBlackIsZero, std::vector<uint8_t>(16, 0xAB))
            .Build(),
        bitmap, params, {.thumbnail = true});
    EXPECT_TRUE(r.aborted) << bits;
    EXPECT_EQ(r.verdict.Status, TiffStatus::UnsupportedLayout) << bits;
    EXPECT_TRUE(bitmap.IsEmpty()) << bits;
  }
}

TEST(DecodeRow, LzwWithThePredictorGivesTheUncompressedTwin) {
  std::vector<uint8_t> pixels, differences;
  const int w = 9, h = 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int s = 0; s < 3; ++s) pixels.push_back(uint8_t(x * 40 + y * 7 + s * 90));
  // Each byte becomes its difference from the same sample one pixel, 3 bytes, to the left; the
  // first pixel of a row keeps its values. Differences wrap modulo 256: where a sample goes from
  // 240 to 280, stored as 24, the difference is still 40.
  differences = pixels;
  for (int y = 0; y < h; ++y)
    for (int i = 3 * w - 1; i >= 3; --i)
      differences[3 * w * y + i] = uint8_t(pixels[3 * w * y + i] - pixels[3 * w * y + i - 3]);
  TIEBitmap plain, predicted;
  TIOParamsVals params;
  ReadTiffBytes(TiffTestFile().Image(w, h, 3, 8, kPhotometricRgb, pixels).Build(), plain, params);
  TiffTestFile f;
  f.Image(w, h, 3, 8, kPhotometricRgb, Lzw(differences), kCompressionLzw)
      .Short(kTagPredictor, kPredictorHorizontal);
  ASSERT_FALSE(ReadTiffBytes(f.Build(), predicted, params).aborted);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(Bgr(plain, x, y), Bgr(predicted, x, y)) << x << "," << y;
}

TEST(DecodeRow, ThePredictorSumsEverySampleAtEveryWidthInPlaceOrNot) {
  for (const int64_t stride : {1, 2, 3, 4})
    for (int64_t width = 0; width <= 40; ++width) {
      const size_t n = static_cast<size_t>(stride * width);
      std::vector<uint8_t> in(n + 16, 0xA5);  // bytes past the row: never read into it
      for (size_t i = 0; i < n; ++i) in[i] = uint8_t(i * 37 + i / 5 * 11 + 3);
      std::vector<uint8_t> want(n);
      // The plain model of the sum: the first `stride` bytes are copied, and each later one adds
      // the finished result one pixel back, modulo 256. With stride 2, the input 3, 40, 77, 114
      // gives 3, 40, 80, 154.
      for (size_t i = 0; i < n; ++i)
        want[i] = uint8_t(in[i] + (i >= size_t(stride) ? want[i - stride] : 0));
      // The 16 bytes after the row are a guard: they must still be 0xEE after the call, also for
      // width 0, where nothing may be written at all.
      std::vector<uint8_t> out(n + 16, 0xEE);
      Accumulate8(in.data(), out.data(), width, stride);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin())) << stride << " " << width;
      EXPECT_TRUE(std::all_of(out.begin() + n, out.end(), [](uint8_t b) { return b == 0xEE; }))
          << "written past the row: " << stride << " " << width;
      // This call overwrites its own input, so it has to come after the separate-buffer call;
      // `want` was worked out from the untouched bytes.
      Accumulate8(in.data(), in.data(), width, stride);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), in.begin()))
          << "in place " << stride << " " << width;
    }
}

TEST(DecodeRow, APackBitsRunThatOvershootsTheRowLosesItsSurplus) {
  // Row 1: a run of 5 where 3 are left (2 dropped); row 2 starts at the next control byte.
  const std::vector<uint8_t> strip = {0x00, 7, static_cast<uint8_t>(-4), 9, 0x02, 1, 2, 3};
  TIEBitmap bitmap;
  TIOParamsVals params;
  // The native format keeps one byte per grey pixel, so the row bytes can be compared directly
  // with the unpacked data.
  params.NativePixelFormat = 1;
  ReadTiffBytes(TiffTestFile()
                    .Image(4, 2, 1, 8, kPhotometricBlackIsZero, strip, kCompressionPackBits)
                    .Build(),
                bitmap, params);
  ASSERT_EQ(bitmap.PixelFormat(), ieGray8);
  EXPECT_EQ(std::vector<uint8_t>(bitmap.RowPointer(0), bitmap.RowPointer(0) + 4),
            (std::vector<uint8_t>{7, 9, 9, 9}));
  // The control byte 0x02 announces three literal bytes and the strip ends there, one pixel short
  // of the row. The fourth pixel is left out of the comparison.
  EXPECT_EQ(std::vector<uint8_t>(bitmap.RowPointer(1), bitmap.RowPointer(1) + 3),
            (std::vector<uint8_t>{1, 2, 3}));
}

TEST(DecodeRow, WhiteIsZeroBilevelIsInvertedUncompressedButNotFromGroup4) {
  const std::vector<uint8_t> ink = {0xF0, 0x0F};  // two rows of 8 pixels, 1 = black
  TIEBitmap plain, fax;
  TIOParamsVals params;
  ReadTiffBytes(TiffTestFile().Image(8, 2, 1, 1, kPhotometricWhiteIsZero, ink).Build(), plain,
                params);
  TMemoryStream g4;
  FaxEncoderState s;
  s.width = 8;
  // Group 4 codes each row against the one above, so both rows must go through the same state in
  // order. The call with a null row comes last and ends the data.
  for (int y = 0; y < 2; ++y) FaxEncodeRowG4(s, &ink[y], g4);
  FaxEncodeRowG4(s, nullptr, g4);
  TiffTestFile f;  // without a photometric tag: WhiteIsZero
  f.Long(kTagImageWidth, 8)
      .Long(kTagImageLength, 2)
      .Short(kTagCompression, kCompressionCcittT6)
      .Long(kTagStripOffsets, f.AddData(g4.Bytes()));
  f.Long(kTagStripByteCounts, uint32_t(g4.Size()));
  ReadTiffBytes(f.Build(), fax, params);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(plain.RowPointer(y)[0], uint8_t(~ink[y]));
    EXPECT_EQ(fax.RowPointer(y)[0], uint8_t(~ink[y]));  // the decoder gives white as 1
  }
}

TEST(ReadStrips, AStripWithoutAByteCountIsReadToTheEndAndAShortOneIsRefused) {
  TiffTestFile f;
  // Twelve bytes are two rows of a three-row page. The checked pixel is the last one of row 1, the
  // end of the bytes the test supplies; row 2 is not checked.
  f.Image(2, 3, 3, 8, kPhotometricRgb, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  f.Tag(kTagStripByteCounts, 4, {0});
  TIEBitmap bitmap;
  TIOParamsVals params;
  TiffRead r = ReadTiffBytes(f.Build(), bitmap, params, {.thumbnail = true});
  EXPECT_FALSE(r.aborted);
  EXPECT_EQ(Bgr(bitmap, 1, 1), (TBGRTriple{12, 11, 10}));
  // Uncompressed rows take their bytes: a strip that stops inside row 1 cannot hold the page.
  TiffTestFile g;
  // The page needs 3 rows of 6 bytes, 18 in all, and the strip has 8.
  g.Image(2, 3, 3, 8, kPhotometricRgb, {1, 2, 3, 4, 5, 6, 7, 8});
  r = ReadTiffBytes(g.Build(), bitmap, params, {.thumbnail = true});
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(r.verdict.Status, TiffStatus::SizeBeyondData);
}

TEST(ReadStrips, SeparatePlanesAreInterleaved) {
  TiffTestFile f;
  // One strip per plane, since RowsPerStrip equals the height. Pixel (0, 0) gathers the first byte
  // of each plane: red 1, green 10, blue 100.
  const uint32_t r = f.AddData({1, 2, 3, 4}), g = f.AddData({10, 20, 30, 40}),
                 b = f.AddData({100, 110, 120, 130});
  f.Long(kTagImageWidth, 2)
      .Long(kTagImageLength, 2)
      .Tag(kTagBitsPerSample, 3, {8, 8, 8})
      .Short(kTagPhotometric, kPhotometricRgb)
      .Short(kTagSamplesPerPixel, 3)
      .Short(kTagPlanarConfig, kPlanarSeparate);
  f.Tag(kTagStripOffsets, 4, {r, g, b})
      .Tag(kTagStripByteCounts, 4, {4, 4, 4})
      .Long(kTagRowsPerStrip, 2);
  TIEBitmap bitmap;
  TIOParamsVals params;
  ASSERT_FALSE(ReadTiffBytes(f.Build(), bitmap, params).aborted);
  EXPECT_EQ(Bgr(bitmap, 0, 0), (TBGRTriple{100, 10, 1}));
  EXPECT_EQ(Bgr(bitmap, 1, 1), (TBGRTriple{130, 40, 4}));
}

TEST(ReadTiles, EdgeTilesAreStoredWholeAndTheBufferEndsAtTheImageSize) {
  // 5 x 3 grey in 4 x 2 tiles: 2 x 2 tiles, pixel value 10 y + x.
  TiffTestFile f;
  std::vector<uint32_t> offsets, counts;
  for (int ty = 0; ty < 2; ++ty)
    for (int tx = 0; tx < 2; ++tx) {
      std::vector<uint8_t> tile;
      // Every tile is a full 4 x 2, also at the edges. In the right-hand tiles only x = 0 lies
      // inside the page (column 4), and in the lower tiles only y = 0 (row 2); the rest must not
      // show up in the bitmap.
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) tile.push_back(uint8_t(10 * (2 * ty + y) + 4 * tx + x));
      offsets.push_back(f.AddData(tile));
      counts.push_back(8);
    }
  f.Long(kTagImageWidth, 5)
      .Long(kTagImageLength, 3)
      .Short(kTagBitsPerSample, 8)
      .Short(kTagPhotometric, kPhotometricBlackIsZero)
      .Short(kTagTileWidth, 4)
      .Short(kTagTileLength, 2);
  f.Tag(kTagTileOffsets, 4, offsets).Tag(kTagTileByteCounts, 4, counts);
  for (bool native : {false, true})
    for (TIELocation location : {ieHeap, ieTempFile}) {
      TIEBitmap bitmap;
      bitmap.SetLocation(location);
      // A threshold of 0 pushes even this 15-pixel page into a temporary file, while 1 << 30 keeps
      // it on the heap. Tiles must land at the same places in either.
      bitmap.MemoryThreshold = location == ieTempFile ? 0 : 1 << 30;
      TIOParamsVals params;
      params.NativePixelFormat = native;
      ASSERT_FALSE(ReadTiffBytes(f.Build(), bitmap, params).aborted);
      ASSERT_EQ(bitmap.Width(), 5);
      ASSERT_EQ(bitmap.Height(), 3);
      EXPECT_EQ(bitmap.Location(), location);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
          EXPECT_EQ(bitmap.PixelAsTriple(x, y).red, 10 * y + x) << x << "," << y;
    }
}

TEST(ReadTiles, SeparatePlanesAndUnusableTileSizesAreHandled) {
  TiffTestFile f;
  f.Image(4, 4, 3, 8, kPhotometricRgb, std::vector<uint8_t>(48, 1))
      .Short(kTagTileWidth, 16)
      .Short(kTagTileLength, 16);
  f.Short(kTagPlanarConfig, kPlanarSeparate);
  TIEBitmap bitmap;
  TIOParamsVals params;
  // Strips taken as tiles: one, where each of the three planes needs its own.
  EXPECT_EQ(ReadTiffBytes(f.Build(), bitmap, params).verdict.Status, TiffStatus::TooFewTiles);
  // A tile of 0x7FFFFFF0 x 16 pixels at 3 bytes comes to about 103 billion bytes, more than 32
  // bits can hold. It must be refused as larger than the data, not wrap to a small size.
  f.Short(kTagPlanarConfig, kPlanarContiguous).Long(kTagTileWidth, 0x7FFFFFF0);
  EXPECT_EQ(ReadTiffBytes(f.Build(), bitmap, params).verdict.Status, TiffStatus::SizeBeyondData);
  f.Long(kTagTileWidth, 0);
  EXPECT_EQ(ReadTiffBytes(f.Build(), bitmap, params).verdict.Status, TiffStatus::TileSizeZero);
  EXPECT_TRUE(bitmap.IsEmpty());
}

TEST(Progress, EveryStoredRowIsCountedAndAnAbortStopsTheLoop) {
  TiffTestFile f;
  f.Image(2, 4, 1, 8, kPhotometricBlackIsZero, std::vector<uint8_t>(8, 50))
      .Long(kTagRowsPerStrip, 2);
  // Replaces the single strip by two of two rows each: the pixel data starts right after the
  // 8-byte header, and the second strip 4 bytes later.
  f.Tag(kTagStripOffsets, 4, {8, 12}).Tag(kTagStripByteCounts, 4, {4, 4});
  TMemoryStream stream(f.Build());
  bool aborted = false;
  ProgressRecord progress(aborted);
  std::vector<int> calls;
  progress.OnProgress = [&](void*, int per) {
    calls.push_back(per);
    // Sets the same flag that `progress` was built on. Each of the four rows is worth 25 percent,
    // so the flag rises after row 1, and the missing 75 and 100 show that the second strip was not
    // stored.
    if (per >= 50) aborted = true;
  };
  TIEBitmap bitmap;
  TIOParamsVals params;
  std::unique_ptr<TIEMask> mask;
  int32_t pages = 0;
  ReadTIFF(bitmap, stream, pages, params, progress, mask);
  EXPECT_EQ(calls, (std::vector<int>{25, 50}));
}

TEST(Progress, TheCallerCanReplaceTheConversion) {
  // The replacement is a plain function pointer, so the lambda cannot capture and the counter has
  // to be static. It is set to 0 by hand because a static keeps its value if the test runs again
  // in the same process.
  static int calls;
  calls = 0;
  const ConvertSamplesProc saved = ConvertSamplesFunction;
  ConvertSamplesFunction = [](const uint8_t* src, int srcKind, uint8_t* dst, TIOParamsVals& p,
                              int count, int dstKind) {
    ++calls;
    // Calls ConvertSamples itself; going through ConvertSamplesFunction would call this lambda
    // again without end.
    ConvertSamples(src, srcKind, dst, p, count, dstKind);
  };
  TIEBitmap bitmap;
  TIOParamsVals params;
  ReadTiffBytes(
      TiffTestFile().Image(1, 3, 3, 8, kPhotometricRgb, {1, 2, 3, 4, 5, 6, 7, 8, 9}).Build(),
      bitmap, params);
  // The pointer is global, so it is put back before the checks; otherwise later tests would run
  // through this lambda. The three calls are one per row.
  ConvertSamplesFunction = saved;
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(Bgr(bitmap, 0, 2), (TBGRTriple{9, 8, 7}));
}

}  // namespace

namespace {

TEST(ReadStrips, OverlappingStripsAndAHeaderAfterOtherDataReadTheirOwnBytes) {
  // Four one-row strips over the same bytes, two without a byte count (read to the
  // end of the stream), in a TIFF that starts 5 bytes into the stream.
  TiffTestFile f;
  // The offset counts from the start of the TIFF, not of the stream that later carries 5 bytes in
  // front of it.
  const uint32_t at = f.AddData({10, 20, 30, 40, 50, 60});
  f.Image(2, 4, 3, 8, kPhotometricRgb, {})
      .Long(kTagRowsPerStrip, 1)
      .Tag(kTagStripOffsets, 4, {at, at, at + 3, at})
      .Tag(kTagStripByteCounts, 4, {6, 0, 0, 6});
  std::vector<uint8_t> stream = {'j', 'u', 'n', 'k', '!'};
  const std::vector<uint8_t> file = f.Build();
  stream.insert(stream.end(), file.begin(), file.end());
  TMemoryStream s(stream);
  s.SetPosition(5);
  bool aborted = false;
  ProgressRecord progress(aborted);
  TIEBitmap bitmap;
  TIOParamsVals params;
  std::unique_ptr<TIEMask> mask;
  int32_t pages = 0;
  // With BaseAtStreamPosition, offsets are taken from the current position, 5. Counted from the
  // start of the stream, they would all point 5 bytes too early.
  ReadTIFF(bitmap, s, pages, params, progress, mask, {.BaseAtStreamPosition = true});
  ASSERT_FALSE(aborted);
  for (int y : {0, 1, 3}) EXPECT_EQ(Bgr(bitmap, 1, y), (TBGRTriple{60, 50, 40})) << y;
  // Row 2 starts 3 bytes into the shared data, so its first pixel is the second pixel of the other
  // rows. Its own second pixel lies past the six bytes and is not checked.
  EXPECT_EQ(Bgr(bitmap, 0, 2), (TBGRTriple{60, 50, 40}));
}

}  // namespace

namespace {

// RowsPerStrip 0 covers nothing; more rows than the image has (as a negative number would be)
// is one strip.
TEST(ReadStrips, RowsPerStripZeroIsRefusedAndMoreThanTheImageIsOneStrip) {
  TiffTestFile f;
  f.Image(1, 2, 3, 8, kPhotometricRgb, {1, 2, 3, 4, 5, 6}).Long(kTagRowsPerStrip, 0);
  TIEBitmap bitmap;
  TIOParamsVals params;
  EXPECT_EQ(ReadTiffBytes(f.Build(), bitmap, params).verdict.Status, TiffStatus::RowsPerStripZero);
  // As a signed 32-bit number this is -2. Taken as unsigned it exceeds the height of 2, so the one
  // strip covers both rows and row 1 reads 4, 5, 6.
  f.Long(kTagRowsPerStrip, 0xFFFFFFFEu);
  EXPECT_TRUE(ReadTiffBytes(f.Build(), bitmap, params).verdict.Shown());
  EXPECT_EQ(Bgr(bitmap, 0, 1), (TBGRTriple{6, 5, 4}));
}

}  // namespace
