// Differential tests of the TIFF reader against libtiff: files that libtiff writes from a few
// synthetic images, and the shared corpus, decoded by both and compared pixel by pixel.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "io/tiff/read/page_state.h"
#include "reader_pages.h"
#include "reader_support.h"

namespace {

using namespace reader_support;
using namespace reader_pages;

// ---------------------------------------------------------------------------------------------
// RGB

struct RgbCase {
  // Used as the gtest parameter name, so it has to be unique in the table and made of letters,
  // digits or underscores.
  const char* name;
  Layout layout;
};

class RgbVersusLibtiff : public ::testing::TestWithParam<RgbCase> {};

TEST_P(RgbVersusLibtiff, SamePixels) {
  // The file goes through libtiff's encoder, then through both decoders, and the two pictures have
  // to agree exactly.
  const Layout& l = GetParam().layout;
  Bytes rows = Photo(l.width, l.height, l.spp);
  // Photo gives interleaved samples, but WritePage wants whole planes one after the other. With 67
  // x 45 = 3015 pixels, the green of pixel 1 moves from byte 4 to byte 3016.
  if (l.planar == PLANARCONFIG_SEPARATE) {
    Bytes planar(rows.size());
    const size_t n = size_t(l.width) * l.height;
    for (size_t i = 0; i < n; ++i)
      for (int s = 0; s < l.spp; ++s) planar[s * n + i] = rows[i * l.spp + s];
    rows = planar;
  }
  ExpectSameAsLibtiff(Write(l, rows));
}

// Everything else keeps the Layout defaults: 67 x 45 pixels in strips of 8 rows, so the sixth and
// last strip has only 5. Tests of other kinds of page start from this too and override the fields
// they need.
Layout Rgb(int compression, int predictor = 0) {
  Layout l;
  l.compression = compression;
  l.predictor = predictor;
  return l;
}
// The layout is passed by value, so the change stays in the returned copy. `change` is a plain
// function pointer, which means the lambdas in the table cannot capture anything.
Layout With(Layout l, void (*change)(Layout&)) {
  change(l);
  return l;
}

// The default size is a multiple of neither 16 nor 32, so the tiled cases have partial tiles at
// the right and bottom: tiles of 32 leave 3 columns and 13 rows in the last one.
const RgbCase kRgbCases[] = {
    {"Uncompressed", Rgb(COMPRESSION_NONE)},
    {"Lzw", Rgb(COMPRESSION_LZW)},
    {"LzwPredictor", Rgb(COMPRESSION_LZW, PREDICTOR_HORIZONTAL)},
    {"PackBits", Rgb(COMPRESSION_PACKBITS)},
    {"BigEndianLzwPredictor",
     With(Rgb(COMPRESSION_LZW, PREDICTOR_HORIZONTAL), [](Layout& l) { l.bigEndian = true; })},
    {"OneStrip", With(Rgb(COMPRESSION_LZW), [](Layout& l) { l.rowsPerStrip = l.height; })},
    {"TiledEdges", With(Rgb(COMPRESSION_NONE), [](Layout& l) { l.tile = 16; })},
    {"TiledLzwPredictor",
     With(Rgb(COMPRESSION_LZW, PREDICTOR_HORIZONTAL), [](Layout& l) { l.tile = 32; })},
    {"TiledPackBits", With(Rgb(COMPRESSION_PACKBITS), [](Layout& l) { l.tile = 16; })},
    {"PlanarUncompressed",
     With(Rgb(COMPRESSION_NONE), [](Layout& l) { l.planar = PLANARCONFIG_SEPARATE; })},
    {"PlanarLzwPredictor", With(Rgb(COMPRESSION_LZW, PREDICTOR_HORIZONTAL),
                                [](Layout& l) { l.planar = PLANARCONFIG_SEPARATE; })},
    {"PlanarPackBits",
     With(Rgb(COMPRESSION_PACKBITS), [](Layout& l) { l.planar = PLANARCONFIG_SEPARATE; })},
    {"CmykUncompressed", With(Rgb(COMPRESSION_NONE),
                              [](Layout& l) {
                                // The fourth sample is a real ink, not an extra sample, so no
                                // ExtraSamples tag is set. The comparison is exact, so the
                                // reader's CMYK conversion has to round as libtiff's rendering
                                // does.
                                l.spp = 4;
                                l.photometric = PHOTOMETRIC_SEPARATED;
                              })},
    {"CmykLzw", With(Rgb(COMPRESSION_LZW),
                     [](Layout& l) {
                       l.spp = 4;
                       l.photometric = PHOTOMETRIC_SEPARATED;
                     })},
};

INSTANTIATE_TEST_SUITE_P(Reader, RgbVersusLibtiff, ::testing::ValuesIn(kRgbCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Associated alpha has its own table (fidelity_test.cpp).
TEST(ReaderVersusLibtiff, RgbaColoursAndAlphaAreTheSamplesLibtiffDecodes) {
  // The reader has to return a mask for both kinds, including a fourth sample whose meaning the
  // file leaves unspecified.
  for (int extra : {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_UNASSALPHA}) {
    Layout l = Rgb(COMPRESSION_LZW, PREDICTOR_HORIZONTAL);
    l.spp = 4;
    l.extraSample = extra;
    const Bytes file = Write(l, Photo(l.width, l.height, 4));
    // The colours are compared with the raw samples because libtiff's RGBA rendering multiplies
    // them by the alpha.
    ExpectFromScanlines(file, [](const uint8_t* row, int x) {
      const uint8_t* p = row + 4 * x;
      return TBGRTriple{p[2], p[1], p[0]};
    });
    const std::vector<Bytes> rows = LibtiffScanlines(file);
    TIEBitmap ours;
    const OurRead r = ReadWithOurs(file, ours);
    // The loop below dereferences the mask, so a missing one has to end the test here.
    ASSERT_NE(r.mask, nullptr);
    int wrong = 0;
    // The alpha is the last of four interleaved bytes: for x = 2 it is byte 11 of the row.
    for (int y = 0; y < l.height; ++y)
      for (int x = 0; x < l.width; ++x) wrong += r.mask->GetSample(x, y) != rows[y][4 * x + 3];
    EXPECT_EQ(wrong, 0);
  }
}

TEST(ReaderVersusLibtiff, Rgb16BitPagesKeepTheHighBytes) {
  for (bool big : {false, true}) {
    Layout l = Rgb(COMPRESSION_LZW);
    l.bits = 16;
    l.bigEndian = big;
    // Twice the width gives two bytes per sample, 67 * 2 * 45 * 3 in all. The low bytes are
    // therefore not simply zero, and keeping the high byte can differ from rounding: 0x12FF keeps
    // 18 but would round to 19.
    const Bytes file = Write(l, Photo(l.width * 2, l.height, 3));
    ExpectFromScanlines(file, [](const uint8_t* row, int x) {
      uint16_t s[3];
      std::memcpy(s, row + 6 * x, 6);  // libtiff gives host order
      // The triple is blue first, so the samples are taken in reverse. Shifting the host-order
      // value finds the high byte whatever the byte order of the file.
      return TBGRTriple{uint8_t(s[2] >> 8), uint8_t(s[1] >> 8), uint8_t(s[0] >> 8)};
    });
  }
}

TEST(ReaderVersusLibtiff, Cmyk16BitPagesUseTheHighBytes) {
  Layout l = Rgb(COMPRESSION_NONE);
  l.spp = 4;
  l.bits = 16;
  l.photometric = PHOTOMETRIC_SEPARATED;
  const Bytes file = Write(l, Photo(l.width * 2, l.height, 4));
  // CMYKToRGB gets 255 minus each high byte, so a sample of 0x4000 goes in as 191. The expected
  // colour comes from the reader's side of the code; what this test checks against libtiff is
  // which samples and bytes are used.
  ExpectFromScanlines(file, [](const uint8_t* row, int x) {
    uint16_t s[4];
    std::memcpy(s, row + 8 * x, 8);
    return CMYKToRGB({uint8_t(255 - (s[0] >> 8)), uint8_t(255 - (s[1] >> 8)),
                      uint8_t(255 - (s[2] >> 8)), uint8_t(255 - (s[3] >> 8))});
  });
}

TEST(ReaderVersusLibtiff, CieLabPagesGoThroughTheLabConversion) {
  Layout l = Rgb(COMPRESSION_LZW);
  l.photometric = PHOTOMETRIC_CIELAB;
  const Bytes file = Write(l, Photo(l.width, l.height, 3));
  TIOParamsVals params;
  // libtiff supplies only the decoded samples, and ConvertSamples then converts them one pixel at
  // a time. The test thus shows that the reader's whole-page result equals that conversion, not
  // that the Lab formula matches another library's. The parameters are the defaults, as in
  // ReadWithOurs.
  ExpectFromScanlines(file, [&](const uint8_t* row, int x) {
    uint8_t bgr[3];
    ConvertSamples(row + 3 * x, 4, bgr, params, 1, 1);
    return TBGRTriple{bgr[0], bgr[1], bgr[2]};
  });
}

// ---------------------------------------------------------------------------------------------
// Grey and palette

TEST(ReaderVersusLibtiff, GreyPagesOf4And8BitsInBothPhotometrics) {
  for (int bits : {4, 8})
    for (int photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_MINISWHITE})
      for (int compression : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_PACKBITS}) {
        SCOPED_TRACE(std::to_string(bits) + " bits, photometric " + std::to_string(photometric) +
                     ", compression " + std::to_string(compression));
        Layout l;
        l.spp = 1;
        l.bits = bits;
        l.photometric = photometric;
        l.compression = compression;
        std::vector<int> values;
        const Bytes photo = Photo(l.width, l.height, 1);
        // Keeping the top bits preserves the ramps at lower depths: 200 becomes 12 with 4 bits and
        // stays 200 with 8.
        for (uint8_t v : photo) values.push_back(v >> (8 - bits));
        // The same stored values are written under both photometrics, so a reader that ignored the
        // tag would show one of the two inverted.
        const Bytes file = Write(l, Pack(values, l.width, l.height, bits));
        ExpectSameAsLibtiff(file);
      }
}

TEST(ReaderVersusLibtiff, Grey16BitPagesInBothByteOrdersAndPhotometrics) {
  for (bool big : {false, true})
    for (int photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_MINISWHITE}) {
      Layout l;
      l.spp = 1;
      l.bits = 16;
      l.photometric = photometric;
      l.compression = COMPRESSION_LZW;
      l.predictor = PREDICTOR_HORIZONTAL;  // not undone for one 16-bit sample: stays raw
      l.predictor = 0;
      l.bigEndian = big;
      const Bytes file = Write(l, Photo(l.width * 2, l.height, 1));
      ExpectFromScanlines(file, [&](const uint8_t* row, int x) {
        uint16_t v;
        std::memcpy(&v, row + 2 * x, 2);
        // WhiteIsZero is inverted at full depth before the high byte is taken: 0x1234 becomes
        // 0xEDCB and is shown as 237.
        if (photometric == PHOTOMETRIC_MINISWHITE) v = uint16_t(65535 - v);
        return Grey(v >> 8);
      });
    }
}

TEST(ReaderVersusLibtiff, PalettePagesOf1To8Bits) {
  for (int bits : {1, 2, 4, 8})
    for (int compression : {COMPRESSION_NONE, COMPRESSION_LZW}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, compression " + std::to_string(compression));
      Layout l;
      l.width = 37;  // rows that end inside a byte
      l.spp = 1;
      l.bits = bits;
      l.photometric = PHOTOMETRIC_PALETTE;
      l.compression = compression;
      const int n = 1 << bits;
      // The factor 97 is odd, so all entries of one channel differ and a wrong index is visible;
      // the step of 61 keeps the channels apart. Multiplying by 257 repeats the byte (97 becomes
      // 0x6161), so reducing an entry to 8 bits gives the same result by rounding or by taking the
      // high byte.
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < n; ++i)
          l.colourMap.push_back(uint16_t(((i * 97 + c * 61) % 256) * 257));
      std::vector<int> values;
      // The remainder keeps every index inside the map: with 4 bits, 200 becomes 8.
      for (uint8_t v : Photo(l.width, l.height, 1)) values.push_back(v % n);
      ExpectSameAsLibtiff(Write(l, Pack(values, l.width, l.height, bits)));
    }
}

TEST(ReaderVersusLibtiff, GreyAndPaletteWithAlpha) {
  Layout grey;
  grey.spp = 2;
  grey.photometric = PHOTOMETRIC_MINISBLACK;
  grey.extraSample = EXTRASAMPLE_UNASSALPHA;
  grey.compression = COMPRESSION_PACKBITS;
  Bytes file = Write(grey, Photo(grey.width, grey.height, 2));
  // Pixels are grey and alpha pairs, so the grey of pixel x is at byte 2 * x.
  ExpectFromScanlines(file, [](const uint8_t* row, int x) { return Grey(row[2 * x]); });
  TIEBitmap ours;
  OurRead r = ReadWithOurs(file, ours);
  ASSERT_NE(r.mask, nullptr);
  const std::vector<Bytes> rows = LibtiffScanlines(file);
  // One pixel stands for the mask: the alpha of x = 5 in row 7 is byte 11 of that row.
  EXPECT_EQ(r.mask->GetSample(5, 7), rows[7][2 * 5 + 1]);

  // Copying the grey layout keeps two samples, the unassociated alpha and PackBits; just the
  // meaning of the first sample changes, from a grey to an index.
  Layout palette = grey;
  palette.photometric = PHOTOMETRIC_PALETTE;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) palette.colourMap.push_back(uint16_t(((i + c * 50) % 256) * 257));
  file = Write(palette, Photo(palette.width, palette.height, 2));
  ExpectFromScanlines(file, [&](const uint8_t* row, int x) {
    // The expected colour repeats the formula of the map instead of looking it up: index 200 gives
    // red 200, green 250 and blue 300 % 256 = 44.
    const int i = row[2 * x];
    return TBGRTriple{uint8_t((i + 100) % 256), uint8_t((i + 50) % 256), uint8_t(i)};
  });
  // Bitmap and result are reused, so the second read has to replace the picture and mask of the
  // first.
  r = ReadWithOurs(file, ours);
  ASSERT_NE(r.mask, nullptr);
  EXPECT_EQ(r.mask->GetSample(5, 7), LibtiffScanlines(file)[7][2 * 5 + 1]);
}

// ---------------------------------------------------------------------------------------------
// Bilevel

struct BilevelCase {
  // The table fills these fields by position, so a case that sets `tile` has to spell out the two
  // before it. Their defaults of -1 and 0 mean, as in Layout, that the tag is not written.
  const char* name;
  int compression;
  int photometric;
  int group3Options = -1;
  int fillOrder = 0;
  int tile = 0;
};

class BilevelVersusLibtiff : public ::testing::TestWithParam<BilevelCase> {};

TEST_P(BilevelVersusLibtiff, SamePixels) {
  const BilevelCase& c = GetParam();
  Layout l;
  // The odd width leaves 5 unused bits at the end of each 26-byte row, and 61 rows in strips of 16
  // end with a strip of 13. Decoders thus meet rows that stop inside a byte and a short last
  // strip.
  l.width = 203;
  l.height = 61;
  l.spp = 1;
  l.bits = 1;
  l.photometric = c.photometric;
  l.compression = c.compression;
  l.group3Options = c.group3Options;
  l.fillOrder = c.fillOrder;
  l.tile = c.tile;
  l.rowsPerStrip = 16;
  Bytes rows = Page(l.width, l.height);
  // The page is ink = 1; for BlackIsZero the ink is stored as 0.
  if (c.photometric == PHOTOMETRIC_MINISBLACK)
    for (uint8_t& b : rows) b = uint8_t(~b);
  // The inversion cancels out the photometric, so the cases all show the same picture. It flips
  // the padding bits too, which lie beyond the width and are not compared.
  ExpectSameAsLibtiff(Write(l, rows));
}

// Group 3 options of 0 write the tag with one-dimensional coding, unlike the default of -1. The
// FillOrder cases pass the same rows as the others; the tag concerns the order of bits in the
// stored bytes.
const BilevelCase kBilevelCases[] = {
    {"UncompressedWhiteIsZero", COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE},
    {"UncompressedBlackIsZero", COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK},
    {"PackBits", COMPRESSION_PACKBITS, PHOTOMETRIC_MINISWHITE},
    {"Lzw", COMPRESSION_LZW, PHOTOMETRIC_MINISWHITE},
    {"ModifiedHuffman", COMPRESSION_CCITTRLE, PHOTOMETRIC_MINISWHITE},
    {"Group3OneDimensional", COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 0},
    {"Group3TwoDimensional", COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, GROUP3OPT_2DENCODING},
    {"Group3FillBits", COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, GROUP3OPT_FILLBITS},
    {"Group3BlackIsZero", COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISBLACK, GROUP3OPT_2DENCODING},
    {"Group4", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE},
    {"Group4FillOrder2", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, -1, FILLORDER_LSB2MSB},
    {"Group3FillOrder2", COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 0, FILLORDER_LSB2MSB},
    {"TiledUncompressed", COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, -1, 0, 32},
    {"TiledGroup4", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, -1, 0, 64},
};

INSTANTIATE_TEST_SUITE_P(Reader, BilevelVersusLibtiff, ::testing::ValuesIn(kBilevelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderVersusLibtiff, EveryPageOfAMultiPageFile) {
  // Size, noise seed and compression change with the page number (20 x 11, 27 x 12, 34 x 13), so a
  // reader that opened the wrong page would already fail on the width. WriteWithLibtiff closes
  // each directory after this callback returns, so the callback must not do it.
  const Bytes file = WriteWithLibtiff(3, [](TIFF* t, int page) {
    Layout l = Rgb(page == 1 ? COMPRESSION_LZW : COMPRESSION_PACKBITS);
    l.width = 20 + 7 * page;
    l.height = 11 + page;
    WritePage(t, l, Photo(l.width, l.height, 3, page + 3));
  });
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    ExpectSameAsLibtiff(file, page);
    TIEBitmap ours;
    // The count has to be that of the whole file, whichever page was asked for.
    EXPECT_EQ(ReadWithOurs(file, ours, page).pages, 3);
  }
}

// ---------------------------------------------------------------------------------------------
// The corpus

Bytes FileBytes(const std::filesystem::path& p) {
  // Binary mode and stream buffer iterators keep every byte, including those that look like white
  // space. A file that cannot be opened gives an empty vector, which the comparison then reports
  // as a page libtiff cannot render.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Corpus files of kinds the reader decodes, whose pictures libtiff renders the same way.
TEST(ReaderCorpusVersusLibtiff, DecodableFilesGiveLibtiffsPixels) {
  // Each file here has to match libtiff's RGBA rendering exactly. One that the reader deliberately
  // renders by another rule belongs in a test with ExpectFromScanlines, like the one below.
  const char* files[] = {
      "rgb-3c-8b.tiff",
      "int8_rgb.tif",
      "minisblack-1c-8b.tiff",
      "minisblack-1c-i8b.tiff",
      "int8.tif",
      "int16.tif",
      "minisblack-1c-16b.tiff",
      "issue_69_lzw.tiff",
      "issue_69_packbits.tiff",
      "miniswhite-1c-1b.tiff",
      "palette-1c-1b.tiff",
      "palette-1c-4b.tiff",
      "palette-1c-8b.tiff",
      "tiled-oversize-gray-i8.tif",
      "tiled-gray-i1.tif",
      "imagemagick_group4.tiff",
      "fax4.tiff",
      "big_g4.tif",
      "quad-lzw-compat.tiff",
      "cmyk-3c-8b.tiff",
      "cmyk-4c-8b.tiff",
      "extra_bits_rgb_8b.tiff",
      "extra_bits_gray_8b.tiff",
  };
  for (const char* name : files) {
    // A fatal assertion leaves only the comparison function, so the remaining files are still
    // checked; the trace tells which file a failure belongs to.
    SCOPED_TRACE(name);
    ExpectSameAsLibtiff(FileBytes(std::filesystem::path(TINTWISE_CORPUS) / name));
  }
}

// 16-bit RGB keeps the high byte of each sample, where libtiff's rendering rounds.
TEST(ReaderCorpusVersusLibtiff, SixteenBitRgbFilesKeepTheHighBytes) {
  for (const char* name : {"rgb-3c-16b.tiff", "int16_rgb.tif"}) {
    SCOPED_TRACE(name);
    ExpectFromScanlines(
        FileBytes(std::filesystem::path(TINTWISE_CORPUS) / name), [](const uint8_t* row, int x) {
          // Three host-order samples of two bytes make 6 bytes per pixel, as in the synthetic
          // 16-bit test.
          uint16_t s[3];
          std::memcpy(s, row + 6 * x, 6);
          return TBGRTriple{uint8_t(s[2] >> 8), uint8_t(s[1] >> 8), uint8_t(s[0] >> 8)};
        });
  }
}

}  // namespace
