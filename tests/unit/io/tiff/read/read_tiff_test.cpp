// ReadTIFF's structure: header, page choice, refusals, buffer format, alpha mask, modes.
#include <gtest/gtest.h>

#include "io/codecs/lzw.h"
#include "io/tiff/tags.h"
#include "support/tiff_testfile.h"
#include "support/tiff_testread.h"

namespace {

// Top row red and green, bottom row blue and (10, 20, 30), so a swap of channels or of rows shows
// up in the pixels.
std::vector<uint8_t> Rgb2x2() {
  return {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
}

TEST(ReadTiffHeader, ABadByteOrderMarkSetsTheAbortFlagAndWritesNothing) {
  std::vector<uint8_t> file = TiffTestFile().Image(2, 2, 3, 8, kPhotometricRgb, Rgb2x2()).Build();
  file[0] = 'X';
  TIEBitmap bitmap;
  // The buffer and the record are given contents beforehand, so that the test can tell "left
  // alone" from "cleared".
  bitmap.Allocate(3, 3, ieRGB24);
  TIOParamsVals params;
  params.Width = 77;
  const TiffRead r = ReadTiffBytes(file, bitmap, params);
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(r.pages, 0);
  EXPECT_EQ(params.Width, 77);
  EXPECT_EQ(bitmap.Width(), 3);  // the buffer keeps what it held
}

TEST(ReadTiffHeader, AFirstOffsetOfZeroIsAFileWithoutADirectory) {
  // A complete eight-byte header: the byte-order mark, version 42 and a first directory offset of
  // 0.
  const std::vector<uint8_t> file = {'I', 'I', 42, 0, 0, 0, 0, 0};
  TIEBitmap bitmap;
  TIOParamsVals params;
  const TiffRead r = ReadTiffBytes(file, bitmap, params);
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(r.verdict.Status, TiffStatus::NoDirectory);
  EXPECT_EQ(r.pages, 0);
  EXPECT_TRUE(bitmap.IsEmpty());
}

TEST(ReadTiffPages, APageBeyondTheChainIsRefusedWithTheCountAndLeavesTheBufferEmpty) {
  TiffTestFile f;
  f.Image(2, 2, 3, 8, kPhotometricRgb, Rgb2x2())
      .NextPage()
      .Image(2, 2, 3, 8, kPhotometricRgb, Rgb2x2());
  f.NextPage().Image(2, 2, 3, 8, kPhotometricRgb, Rgb2x2());
  TIEBitmap bitmap;
  TIOParamsVals params;
  // Page indexes count from 0, so in this file 0 to 2 exist.
  params.SetPageIndex(5);
  const TiffRead r = ReadTiffBytes(f.Build(), bitmap, params);
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(TiffVerdictText(r.verdict),
            "page 5 does not exist: the file has 3 pages (numbered from 0)");
  // The chain is walked to its end even though the wanted page is not there. Without that the
  // message could not give the count.
  EXPECT_EQ(r.pages, 3);
  EXPECT_TRUE(bitmap.IsEmpty());
  EXPECT_EQ(params.Width, 0);  // not written
}

TEST(ReadTiffPages, ThePageIndexSelectsThePageAndTheRecordCountsThemAll) {
  TiffTestFile f;
  f.Image(2, 2, 3, 8, kPhotometricRgb, Rgb2x2())
      .NextPage()
      .Image(1, 1, 3, 8, kPhotometricRgb, {9, 8, 7});
  TIEBitmap bitmap;
  TIOParamsVals params;
  params.SetPageIndex(1);
  const TiffRead r = ReadTiffBytes(f.Build(), bitmap, params);
  EXPECT_FALSE(r.aborted);
  ASSERT_EQ(bitmap.Width(), 1);
  // The strip holds RGB and the buffer BGR: 9, 8, 7 comes back as 7, 8, 9.
  EXPECT_EQ(Bgr(bitmap, 0, 0), (TBGRTriple{7, 8, 9}));
  EXPECT_EQ(params.ImageCount, 2);
}

TEST(ReadTiffPages, ASelfLinkedChainEnds) {
  TiffTestFile f;
  f.Image(2, 2, 3, 8, kPhotometricRgb, Rgb2x2());
  // The first build serves only to learn where the directory lands. The second writes that offset
  // as the directory's own next link, which does not move anything.
  const std::vector<uint8_t> plain = f.Build();
  const uint32_t self = TiffTestFile::DirectoryOffset(plain, true);
  TIEBitmap bitmap;
  TIOParamsVals params;
  const TiffRead r = ReadTiffBytes(f.Build(&self), bitmap, params);
  EXPECT_FALSE(r.aborted);
  // Meeting a directory again ends the chain without an error, and it is not counted twice. The
  // page is still read.
  EXPECT_EQ(r.pages, 1);
  EXPECT_EQ(bitmap.Width(), 2);
}

TEST(ReadTiffRefusals, DifferentSampleDepthsAreRefused) {
  TiffTestFile f;
  // The strip still holds 8-bit samples. Only the stated depths differ, and that is enough for a
  // refusal before the record is written, so Width stays 0.
  f.Image(2, 2, 3, 8, kPhotometricRgb, Rgb2x2()).Tag(kTagBitsPerSample, 3, {8, 8, 16});
  TIEBitmap bitmap;
  TIOParamsVals params;
  const TiffRead r = ReadTiffBytes(f.Build(), bitmap, params);
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(params.Width, 0);
  EXPECT_TRUE(bitmap.IsEmpty());
}

TEST(ReadTiffRefusals, APageWithoutASizeIsRefusedAfterTheRecordIsWritten) {
  TiffTestFile f;
  // There is no ImageWidth. This refusal comes later than the one for mixed depths: the record
  // already has Height 5 when the page is turned down. Software is stored here as a SHORT instead
  // of text, which does not keep the record from being written.
  f.Long(kTagImageLength, 5)
      .Short(kTagSamplesPerPixel, 3)
      .Short(kTagPhotometric, kPhotometricRgb)
      .Short(kTagSoftware, 0);
  TIEBitmap bitmap;
  TIOParamsVals params;
  const TiffRead r = ReadTiffBytes(f.Build(), bitmap, params);
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(params.Height, 5);
  EXPECT_TRUE(bitmap.IsEmpty());
}

TEST(ReadTiffRefusals, LzwWithoutADecoderIsRefused) {
  TiffTestFile f;
  f.Image(2, 2, 3, 8, kPhotometricRgb, Rgb2x2(), kCompressionLzw);
  TIEBitmap bitmap;
  TIOParamsVals params;
  // The decoder can come from the record or from the global default, so both have to be null for
  // the refusal.
  params.TiffLzwDecoder = nullptr;
  // The default is global to the whole test program. It is put back right after the read and
  // before the checks, so that other LZW tests find it as it was.
  const TiffLzwDecoderProc saved = DefaultTiffLzwDecoder;
  DefaultTiffLzwDecoder = nullptr;
  const TiffRead r = ReadTiffBytes(f.Build(), bitmap, params);
  DefaultTiffLzwDecoder = saved;
  EXPECT_TRUE(r.aborted);
  // The record is filled before the missing decoder is noticed, so a caller can still tell the
  // user which compression the page has.
  EXPECT_EQ(params.TiffCompression, kRecordLzw);
}

TEST(ReadTiffRefusals, AnImageTooLargeToHoldIsRefusedBeforeAnythingIsAllocated) {
  struct Case {
    uint32_t width, height;
    int spp;
  };
  // The sizes sit around the 32-bit limits. 50000 * 50000 * 3 is 7.5 billion bytes, 0x7FFFFFFF * 2
  // is 4294967294, and 46341 * 46341 is 2147488281, already more than a signed 32-bit integer can
  // hold before the four samples are counted.
  for (const Case c : {Case{50000, 50000, 3}, Case{0x7FFFFFFF, 2, 1}, Case{46341, 46341, 4}}) {
    TiffTestFile f;
    // Image lays out a valid 1 x 1 page first, and the dimensions are then replaced. A single
    // sample is read as BlackIsZero (1), several as RGB (2).
    f.Image(1, 1, c.spp, 8, c.spp == 1 ? 1 : 2, std::vector<uint8_t>(c.spp, 0));
    f.Long(kTagImageWidth, c.width).Long(kTagImageLength, c.height);
    TIEBitmap bitmap;
    TIOParamsVals params;
    const TiffRead r = ReadTiffBytes(f.Build(), bitmap, params);
    EXPECT_TRUE(r.aborted) << c.width;
    EXPECT_TRUE(bitmap.IsEmpty());
    // The four-sample case would need an alpha mask, which must not have been made either.
    EXPECT_EQ(r.mask, nullptr);
  }
}

TEST(ReadTiffModes, HeaderOnlyFillsTheRecordAndLeavesTheBuffer) {
  TIEBitmap bitmap;
  TIOParamsVals params;
  const TiffRead r =
      ReadTiffBytes(TiffTestFile().Image(2, 2, 3, 8, kPhotometricRgb, Rgb2x2()).Build(), bitmap,
                    params, {.headerOnly = true});
  EXPECT_FALSE(r.aborted);
  EXPECT_EQ(params.Width, 2);
  EXPECT_EQ(params.SamplesPerPixel, 3);
  EXPECT_TRUE(bitmap.IsEmpty());
}

TEST(ReadTiffModes, ThumbnailModeRefusesLargePagesAndZeroFillsSmallOnes) {
  TIEBitmap bitmap;
  TIOParamsVals params;
  TiffTestFile big;
  big.Image(1, 1, 3, 8, kPhotometricRgb, {1, 2, 3}).Long(kTagImageWidth, 401);
  EXPECT_TRUE(ReadTiffBytes(big.Build(), bitmap, params, {.thumbnail = true}).aborted);
  TiffTestFile small;  // a PackBits strip that holds only the first row
  small.Image(2, 2, 3, 8, kPhotometricRgb, {5, 1, 2, 3, 4, 5, 6}, kCompressionPackBits);
  // The missing row is damage, shown only when allowed.
  EXPECT_TRUE(ReadTiffBytes(small.Build(), bitmap, params, {.thumbnail = true}).aborted);
  EXPECT_FALSE(
      ReadTiffBytes(small.Build(), bitmap, params, {.thumbnail = true, .allowDamaged = true})
          .aborted);
  EXPECT_EQ(Bgr(bitmap, 1, 0), (TBGRTriple{6, 5, 4}));
  EXPECT_EQ(Bgr(bitmap, 1, 1), (TBGRTriple{0, 0, 0}));
}

TEST(ReadTiffModes, TheAccessModeIsRestoredOnEveryWayOut) {
  TIEBitmap bitmap;
  // The caller's mode is set to read-only access, although the reader has to write to the buffer.
  // It must be amRead again afterwards, both after a page that was read and after one that was
  // refused.
  bitmap.AccessMode = amRead;
  TIOParamsVals params;
  ReadTiffBytes(TiffTestFile().Image(2, 2, 3, 8, kPhotometricRgb, Rgb2x2()).Build(), bitmap,
                params);
  EXPECT_EQ(bitmap.AccessMode, amRead);
  TiffTestFile big;
  big.Image(1, 1, 3, 8, kPhotometricRgb, {1, 2, 3}).Long(kTagImageWidth, 401);
  EXPECT_TRUE(ReadTiffBytes(big.Build(), bitmap, params, {.thumbnail = true}).aborted);
  EXPECT_EQ(bitmap.AccessMode, amRead);
}

TEST(ReadTiffFormat, TheBufferFormatFollowsTheTableWithAndWithoutNativeFormats) {
  struct Case {
    int spp, bits, photometric;
    // The expected format with NativePixelFormat on, and with it off.
    TIEPixelFormat native, converted;
  };
  // With native formats off, every row but the bilevel BlackIsZero one becomes ieRGB24. With them
  // on, 8-bit grey keeps its format only as BlackIsZero, since WhiteIsZero goes to ieRGB24, and
  // CMYK pages stay ieCMYK with a fifth sample or with 16 bits.
  const Case cases[] = {
      {1, 1, 1, ieGray1, ieGray1},  {1, 1, 3, ieRGB24, ieRGB24}, {1, 8, 3, iePalette8, ieRGB24},
      {1, 8, 1, ieGray8, ieRGB24},  {1, 8, 0, ieRGB24, ieRGB24}, {1, 16, 1, ieGray16, ieRGB24},
      {4, 8, 5, ieCMYK, ieRGB24},   {5, 8, 5, ieCMYK, ieRGB24},  {4, 16, 5, ieCMYK, ieRGB24},
      {3, 16, 2, ieRGB48, ieRGB24}, {3, 8, 2, ieRGB24, ieRGB24}, {3, 8, 8, ieRGB24, ieRGB24},
  };
  for (const Case& c : cases) {
    for (bool native : {true, false}) {
      TiffTestFile f;
      // 64 zero bytes are enough for the largest row of the table: 4 * 2 pixels of four 16-bit
      // samples. The other rows use less.
      f.Image(4, 2, c.spp, c.bits, c.photometric, std::vector<uint8_t>(64, 0));
      TIEBitmap bitmap;
      TIOParamsVals params;
      params.NativePixelFormat = native;
      ReadTiffBytes(f.Build(), bitmap, params);
      EXPECT_EQ(bitmap.PixelFormat(), native ? c.native : c.converted)
          << c.spp << "x" << c.bits << " photometric " << c.photometric << " native " << native;
    }
  }
}

TEST(ReadTiffFormat, BilevelPagesWithoutAPhotometricAreWhiteIsZero) {
  TiffTestFile f;
  // BitsPerSample and SamplesPerPixel are missing too. TIFF gives both a default of 1, which is
  // what makes this page bilevel.
  f.Long(kTagImageWidth, 8)
      .Long(kTagImageLength, 1)
      .Long(kTagStripOffsets, f.AddData({0x0F}))
      .Long(kTagStripByteCounts, 1);
  TIEBitmap bitmap;
  TIOParamsVals params;
  ReadTiffBytes(f.Build(), bitmap, params);
  EXPECT_EQ(params.TiffPhotometric, kRecordWhiteIsZero);
  ASSERT_EQ(bitmap.PixelFormat(), ieGray1);
  EXPECT_EQ(bitmap.RowPointer(0)[0], 0xF0);  // uncompressed WhiteIsZero is inverted
}

TEST(ReadTiffAlpha, AnRgbaPageGetsAMaskFilledWithItsAlphaSamples) {
  const std::vector<uint8_t> rgba = {1, 2, 3, 40, 4, 5, 6, 255};
  TIEBitmap bitmap;
  TIOParamsVals params;
  TiffRead r = ReadTiffBytes(TiffTestFile().Image(2, 1, 4, 8, kPhotometricRgb, rgba).Build(),
                             bitmap, params);
  ASSERT_NE(r.mask, nullptr);
  EXPECT_EQ(r.mask->BitsPerSample(), 8);
  EXPECT_EQ(r.mask->GetSample(0, 0), 40);
  EXPECT_EQ(r.mask->GetSample(1, 0), 255);
  // The alpha of 40 is what makes this false; the second pixel alone is opaque.
  EXPECT_FALSE(r.mask->AllOpaque);
  EXPECT_EQ(Bgr(bitmap, 0, 0), (TBGRTriple{3, 2, 1}));

  // Ignoring alpha drops the mask but not the fourth sample's place in the strip. Pixel 1 must
  // still start at byte 4 and read 4, 5, 6, not 40, 4, 5.
  r = ReadTiffBytes(TiffTestFile().Image(2, 1, 4, 8, kPhotometricRgb, rgba).Build(), bitmap, params,
                    {.ignoreAlpha = true});
  EXPECT_EQ(r.mask, nullptr);
  EXPECT_EQ(Bgr(bitmap, 1, 0), (TBGRTriple{6, 5, 4}));
}

TEST(ReadTiffAlpha, AnRgbaPageWithoutItsStripIsRefusedBeforeAMaskIsMade) {
  TiffTestFile f;
  // Size, depths and photometric are complete here, so the missing strip is the only thing left to
  // refuse. Four samples would otherwise call for a mask.
  f.Long(kTagImageWidth, 3)
      .Long(kTagImageLength, 2)
      .Tag(kTagBitsPerSample, 3, {8, 8, 8, 8})
      .Short(kTagPhotometric, kPhotometricRgb)
      .Short(kTagSamplesPerPixel, 4);
  TIEBitmap bitmap;
  TIOParamsVals params;
  const TiffRead r = ReadTiffBytes(f.Build(), bitmap, params);
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(r.verdict.Status, TiffStatus::NoImageData);
  EXPECT_EQ(r.mask, nullptr);
}

TEST(ReadTiffByteOrder, ABigEndianFileReadsAsItsLittleEndianTwin) {
  auto build = [](bool le) {
    TiffTestFile f(le);
    // 16-bit grey, so that the sample bytes follow the byte order too.
    std::vector<uint8_t> strip;
    // 0x1234 is written as 34 12 for the little-endian file and 12 34 for the big-endian one. Its
    // unequal bytes show at once if the order is mistaken.
    for (uint32_t v : {0x1234u, 0xFF00u, 0x00FFu, 0x8080u})
      strip.insert(strip.end(), le ? std::initializer_list<uint8_t>{uint8_t(v), uint8_t(v >> 8)}
                                   : std::initializer_list<uint8_t>{uint8_t(v >> 8), uint8_t(v)});
    f.Image(2, 2, 1, 16, kPhotometricBlackIsZero, strip)
        .Ascii(kTagSoftware, "twin")
        .Rational(kTagXResolution, {{72, 1}});
    return f.Build();
  };
  TIEBitmap a, b;
  TIOParamsVals pa, pb;
  ReadTiffBytes(build(true), a, pa);
  ReadTiffBytes(build(false), b, pb);
  ASSERT_EQ(a.Width(), 2);
  ASSERT_EQ(b.Width(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(Bgr(a, x, y), Bgr(b, x, y));
  // Comparing the twins would also pass if both were wrong in the same way, so one pixel is
  // checked on its own. A 16-bit sample keeps its high byte: 0x1234 becomes 0x12.
  EXPECT_EQ(Bgr(a, 0, 0), (TBGRTriple{0x12, 0x12, 0x12}));
  EXPECT_EQ(pa.SamplesPerPixel, pb.SamplesPerPixel);
  EXPECT_EQ(pb.ExifSoftware, "twin");
  EXPECT_EQ(pb.DpiX, 72);
}

TEST(ReadTiffOrientation, AdjustOrientationTurnsThePageAndItsMask) {
  // 3 x 2 RGBA: pixel (x, y) has red = 10 y + x and alpha = 100 + red.
  std::vector<uint8_t> strip;
  // The alpha written is 110 plus the red value, so pixel (2, 1) has red 12 and alpha 122. Each
  // pixel can be recognised from either value.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      strip.insert(strip.end(), {uint8_t(10 * y + x), 0, 0, uint8_t(110 + 10 * y + x)});
  // Where the top-left pixel of the picture comes from, for each Orientation.
  struct Case {
    int orientation, width, height;
    int red00, red10;  // reds of the first two pixels of the turned top row
  };
  // The reds lie as 0 1 2 over 10 11 12. Orientation 6 is a quarter turn clockwise: the left
  // column, read upwards, becomes the top row 10, 0. Orientations 5 to 8 swap width and height,
  // which is why they expect 2 x 3.
  const Case cases[] = {{1, 3, 2, 0, 1},  {2, 3, 2, 2, 1},  {3, 3, 2, 12, 11}, {4, 3, 2, 10, 11},
                        {5, 2, 3, 0, 10}, {6, 2, 3, 10, 0}, {7, 2, 3, 12, 2},  {8, 2, 3, 2, 12}};
  for (const Case& c : cases) {
    TiffTestFile f;
    f.Image(3, 2, 4, 8, kPhotometricRgb, strip).Short(kTagOrientation, c.orientation);
    TIEBitmap bitmap;
    TIOParamsVals params;
    params.AdjustOrientation = 1;
    const TiffRead r = ReadTiffBytes(f.Build(), bitmap, params);
    ASSERT_EQ(bitmap.Width(), c.width) << c.orientation;
    ASSERT_EQ(bitmap.Height(), c.height) << c.orientation;
    EXPECT_EQ(Bgr(bitmap, 0, 0).red, c.red00) << c.orientation;
    EXPECT_EQ(Bgr(bitmap, 1, 0).red, c.red10) << c.orientation;
    ASSERT_EQ(r.mask->Width(), c.width);
    // The mask must turn in step with the picture, or transparency would fall on the wrong pixels.
    // For orientation 6 the second pixel has red 0 and so alpha 110.
    EXPECT_EQ(r.mask->GetSample(1, 0), 110 + c.red10) << c.orientation;
  }
}

}  // namespace

namespace {

TEST(ReadTiffOrientation, BilevelAndPalettePagesTurnWithTheirBitsAndPalette) {
  // 10 x 2 bilevel, BlackIsZero: only pixel (9, 0) is white.
  TiffTestFile bilevel;
  // Ten pixels take two bytes per row. Pixel 8 is the top bit of the second byte and pixel 9 the
  // next one, 0x40.
  bilevel.Image(10, 2, 1, 1, kPhotometricBlackIsZero, {0x00, 0x40, 0x00, 0x00})
      .Short(kTagOrientation, kOrientationRightTop);
  TIEBitmap bitmap;
  TIOParamsVals params;
  params.AdjustOrientation = 1;
  ReadTiffBytes(bilevel.Build(), bitmap, params);
  ASSERT_EQ(bitmap.PixelFormat(), ieGray1);
  ASSERT_EQ(bitmap.Width(), 2);
  ASSERT_EQ(bitmap.Height(), 10);
  // A quarter turn clockwise sends (x, y) to (1 - y, x) on this page, so the white pixel moves
  // from (9, 0) to (1, 9). Checking every pixel also catches stray bits from the row padding.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 2; ++x)
      EXPECT_EQ(bitmap.PixelAsTriple(x, y).red, x == 1 && y == 9 ? 255 : 0) << x << "," << y;

  // 3 x 1 palette with indexes 0, 1, 2 in the native format, half turn.
  std::vector<uint32_t> map(3 * 256, 0);
  // A ColorMap holds 256 reds, then the greens and the blues, as 16-bit values. Shifting by 8 puts
  // the 8-bit red in the high byte, so indexes 0, 1 and 2 have reds 50, 100 and 150.
  for (int i = 0; i < 3; ++i) map[i] = uint32_t(50 * (i + 1)) << 8;  // reds
  TiffTestFile palette;
  palette.Image(3, 1, 1, 8, kPhotometricPalette, {0, 1, 2})
      .Tag(kTagColorMap, 3, map)
      .Short(kTagOrientation, kOrientationBottomRight);
  // Without this the page would be converted to ieRGB24 and there would be no indexes to look at.
  // AdjustOrientation is still 1 from the first half of the test.
  params.NativePixelFormat = 1;
  ReadTiffBytes(palette.Build(), bitmap, params);
  ASSERT_EQ(bitmap.PixelFormat(), iePalette8);
  // The indexes are moved and the palette is left as it is: index 2 now comes first and still
  // means red 150.
  EXPECT_EQ(bitmap.RowPointer(0)[0], 2);
  EXPECT_EQ(bitmap.PixelAsTriple(0, 0).red, 150);
  EXPECT_EQ(bitmap.PixelAsTriple(2, 0).red, 50);
}

}  // namespace
