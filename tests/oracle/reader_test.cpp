// Differential tests of the TIFF reader against libtiff: files that libtiff writes from a few
// synthetic images, and the shared corpus, decoded by both and compared pixel by pixel.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "io/tiff/read/page_state.h"
#include "reader_support.h"

namespace {

using namespace reader_support;

// ---------------------------------------------------------------------------------------------
// Source images

// Smooth ramps with noise, so that every compression has work to do.
Bytes Photo(int w, int h, int spp, int seed = 1) {
  std::mt19937 rng(seed);
  Bytes b(size_t(w) * h * spp);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int s = 0; s < spp; ++s)
        b[(size_t(y) * w + x) * spp + s] = uint8_t((x * (3 + s) + y * (5 - s) + (rng() % 9)) & 255);
  return b;
}

// A page of bilevel blocks and strokes, packed most significant bit first, 1 = black ink.
Bytes Page(int w, int h) {
  std::mt19937 rng(7);
  const int rowBytes = (w + 7) / 8;
  Bytes b(size_t(rowBytes) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool ink = ((x / 5 + y / 3) % 4 == 0) || (x % 17 == y % 13) || (rng() % 61 == 0);
      if (ink) b[size_t(y) * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  return b;
}

// Samples of `bits` bits packed into rows.
Bytes Pack(const std::vector<int>& values, int w, int h, int bits) {
  const int rowBytes = (w * bits + 7) / 8;
  Bytes b(size_t(rowBytes) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int v = values[size_t(y) * w + x];
      for (int i = 0; i < bits; ++i)
        if (v >> (bits - 1 - i) & 1) {
          const int bit = x * bits + i;
          b[size_t(y) * rowBytes + bit / 8] |= uint8_t(0x80 >> (bit % 8));
        }
    }
  return b;
}

struct Layout {
  int width = 67, height = 45;
  int spp = 3, bits = 8;
  int photometric = PHOTOMETRIC_RGB;
  int compression = COMPRESSION_NONE;
  int predictor = 0;
  int planar = PLANARCONFIG_CONTIG;
  int rowsPerStrip = 8;
  int tile = 0;  // tile width and length; 0: strips
  int fillOrder = 0;
  int group3Options = -1;
  int extraSample = -1;  // EXTRASAMPLE_* for the last sample
  bool bigEndian = false;
  std::vector<uint16_t> colourMap;  // 3 x 2^bits values
};

// Writes one page whose rows are `rows` (rowBytes each, chunky, or each plane's rows one after
// the other for separate planes).
void WritePage(TIFF* t, const Layout& l, const Bytes& rows) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, l.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, l.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.spp);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.planar);
  if (l.predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, l.predictor);
  if (l.fillOrder) TIFFSetField(t, TIFFTAG_FILLORDER, l.fillOrder);
  if (l.group3Options >= 0) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, l.group3Options);
  if (l.extraSample >= 0) {
    const uint16_t extra[] = {uint16_t(l.extraSample)};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (!l.colourMap.empty()) {
    const size_t n = l.colourMap.size() / 3;
    TIFFSetField(t, TIFFTAG_COLORMAP, l.colourMap.data(), l.colourMap.data() + n,
                 l.colourMap.data() + 2 * n);
  }
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 150.0);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 150.0);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  const int samplesPerRow = l.planar == PLANARCONFIG_SEPARATE ? 1 : l.spp;
  const size_t rowBytes = (size_t(l.width) * samplesPerRow * l.bits + 7) / 8;
  const int planes = l.planar == PLANARCONFIG_SEPARATE ? l.spp : 1;
  if (l.tile) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, l.tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, l.tile);
    const size_t tileRow = (size_t(l.tile) * samplesPerRow * l.bits + 7) / 8;
    Bytes tile(tileRow * l.tile);
    for (int y = 0; y < l.height; y += l.tile)
      for (int x = 0; x < l.width; x += l.tile) {
        std::fill(tile.begin(), tile.end(), 0);
        for (int r = 0; r < l.tile && y + r < l.height; ++r) {
          const size_t from = size_t(x) * samplesPerRow * l.bits / 8;
          const size_t n = std::min(tileRow, rowBytes - from);
          std::memcpy(tile.data() + r * tileRow, rows.data() + size_t(y + r) * rowBytes + from, n);
        }
        TIFFWriteEncodedTile(t, TIFFComputeTile(t, x, y, 0, 0), tile.data(), tmsize_t(tile.size()));
      }
    return;
  }
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
  Bytes row(rowBytes);
  for (int p = 0; p < planes; ++p)
    for (int y = 0; y < l.height; ++y) {
      std::memcpy(row.data(), rows.data() + (size_t(p) * l.height + y) * rowBytes, rowBytes);
      TIFFWriteScanline(t, row.data(), y, uint16_t(p));
    }
}

Bytes Write(const Layout& l, const Bytes& rows) {
  return WriteWithLibtiff(
      1, [&](TIFF* t, int) { WritePage(t, l, rows); }, l.bigEndian ? "wb" : "wl");
}

// ---------------------------------------------------------------------------------------------
// Comparisons

// Our page (any buffer format) against libtiff's RGBA rendering, colour only.
void ExpectSameAsLibtiff(const Bytes& file, int page = 0) {
  int w = 0, h = 0;
  const std::vector<uint32_t> rgba = LibtiffRgba(file, page, w, h);
  ASSERT_FALSE(rgba.empty()) << "libtiff cannot render the page";
  TIEBitmap ours;
  const OurRead r = ReadWithOurs(file, ours, page);
  ASSERT_FALSE(r.aborted);
  ASSERT_EQ(ours.Width(), w);
  ASSERT_EQ(ours.Height(), h);
  int mismatches = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = rgba[size_t(y) * w + x];
      const TBGRTriple want{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
      const TBGRTriple got = ours.PixelAsTriple(x, y);
      if (!(got == want) && mismatches++ < 3)
        ADD_FAILURE() << "pixel " << x << "," << y << ": ours " << int(got.red) << ","
                      << int(got.green) << "," << int(got.blue) << " libtiff " << int(want.red)
                      << "," << int(want.green) << "," << int(want.blue);
    }
  EXPECT_EQ(mismatches, 0);
}

// Our page against a rendering of libtiff's raw scanlines by `expected(row, x)`.
template <typename F>
void ExpectFromScanlines(const Bytes& file, F expected, TIEMask** maskOut = nullptr) {
  const std::vector<Bytes> rows = LibtiffScanlines(file);
  ASSERT_FALSE(rows.empty());
  TIEBitmap ours;
  const OurRead r = ReadWithOurs(file, ours);
  ASSERT_FALSE(r.aborted);
  ASSERT_EQ(ours.Height(), int(rows.size()));
  int mismatches = 0;
  for (int y = 0; y < ours.Height(); ++y)
    for (int x = 0; x < ours.Width(); ++x) {
      const TBGRTriple want = expected(rows[y].data(), x);
      const TBGRTriple got = ours.PixelAsTriple(x, y);
      if (!(got == want) && mismatches++ < 3)
        ADD_FAILURE() << "pixel " << x << "," << y << ": ours " << int(got.red) << ","
                      << int(got.green) << "," << int(got.blue) << " want " << int(want.red) << ","
                      << int(want.green) << "," << int(want.blue);
    }
  EXPECT_EQ(mismatches, 0);
}

TBGRTriple Grey(int v) {
  return {uint8_t(v), uint8_t(v), uint8_t(v)};
}

// ---------------------------------------------------------------------------------------------
// RGB

struct RgbCase {
  const char* name;
  Layout layout;
};

class RgbVersusLibtiff : public ::testing::TestWithParam<RgbCase> {};

TEST_P(RgbVersusLibtiff, SamePixels) {
  const Layout& l = GetParam().layout;
  Bytes rows = Photo(l.width, l.height, l.spp);
  if (l.planar == PLANARCONFIG_SEPARATE) {
    Bytes planar(rows.size());
    const size_t n = size_t(l.width) * l.height;
    for (size_t i = 0; i < n; ++i)
      for (int s = 0; s < l.spp; ++s) planar[s * n + i] = rows[i * l.spp + s];
    rows = planar;
  }
  ExpectSameAsLibtiff(Write(l, rows));
}

Layout Rgb(int compression, int predictor = 0) {
  Layout l;
  l.compression = compression;
  l.predictor = predictor;
  return l;
}
Layout With(Layout l, void (*change)(Layout&)) {
  change(l);
  return l;
}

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

TEST(ReaderVersusLibtiff, RgbaColoursAndAlphaAreTheSamplesLibtiffDecodes) {
  for (int extra : {EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNASSALPHA}) {
    Layout l = Rgb(COMPRESSION_LZW, PREDICTOR_HORIZONTAL);
    l.spp = 4;
    l.extraSample = extra;
    const Bytes file = Write(l, Photo(l.width, l.height, 4));
    ExpectFromScanlines(file, [](const uint8_t* row, int x) {
      const uint8_t* p = row + 4 * x;
      return TBGRTriple{p[2], p[1], p[0]};
    });
    const std::vector<Bytes> rows = LibtiffScanlines(file);
    TIEBitmap ours;
    const OurRead r = ReadWithOurs(file, ours);
    ASSERT_NE(r.mask, nullptr);
    int wrong = 0;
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
    const Bytes file = Write(l, Photo(l.width * 2, l.height, 3));
    ExpectFromScanlines(file, [](const uint8_t* row, int x) {
      uint16_t s[3];
      std::memcpy(s, row + 6 * x, 6);  // libtiff gives host order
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
        for (uint8_t v : photo) values.push_back(v >> (8 - bits));
        const Bytes file = Write(l, Pack(values, l.width, l.height, bits));
        // 4-bit values are spread as v x 16, which libtiff spreads as v x 17.
        ExpectFromScanlines(file, [&](const uint8_t* row, int x) {
          int v = bits == 8 ? row[x] : (row[x / 2] >> (x % 2 ? 0 : 4) & 15) << 4;
          return Grey(photometric == PHOTOMETRIC_MINISWHITE ? 255 - v : v);
        });
        if (bits == 8) ExpectSameAsLibtiff(file);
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
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < n; ++i)
          l.colourMap.push_back(uint16_t(((i * 97 + c * 61) % 256) * 257));
      std::vector<int> values;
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
  ExpectFromScanlines(file, [](const uint8_t* row, int x) { return Grey(row[2 * x]); });
  TIEBitmap ours;
  OurRead r = ReadWithOurs(file, ours);
  ASSERT_NE(r.mask, nullptr);
  const std::vector<Bytes> rows = LibtiffScanlines(file);
  EXPECT_EQ(r.mask->GetSample(5, 7), rows[7][2 * 5 + 1]);

  Layout palette = grey;
  palette.photometric = PHOTOMETRIC_PALETTE;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) palette.colourMap.push_back(uint16_t(((i + c * 50) % 256) * 257));
  file = Write(palette, Photo(palette.width, palette.height, 2));
  ExpectFromScanlines(file, [&](const uint8_t* row, int x) {
    const int i = row[2 * x];
    return TBGRTriple{uint8_t((i + 100) % 256), uint8_t((i + 50) % 256), uint8_t(i)};
  });
  r = ReadWithOurs(file, ours);
  ASSERT_NE(r.mask, nullptr);
  EXPECT_EQ(r.mask->GetSample(5, 7), 255 - LibtiffScanlines(file)[7][2 * 5 + 1]);
}

// ---------------------------------------------------------------------------------------------
// Bilevel

struct BilevelCase {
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
  ExpectSameAsLibtiff(Write(l, rows));
}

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
    EXPECT_EQ(ReadWithOurs(file, ours, page).pages, 3);
  }
}

// ---------------------------------------------------------------------------------------------
// The corpus

Bytes FileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Corpus files of kinds the reader decodes, whose pictures libtiff renders the same way.
TEST(ReaderCorpusVersusLibtiff, DecodableFilesGiveLibtiffsPixels) {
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
      "cmyk-3c-8b.tiff",
      "cmyk-4c-8b.tiff",
      "extra_bits_rgb_8b.tiff",
      "extra_bits_gray_8b.tiff",
  };
  for (const char* name : files) {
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
          uint16_t s[3];
          std::memcpy(s, row + 6 * x, 6);
          return TBGRTriple{uint8_t(s[2] >> 8), uint8_t(s[1] >> 8), uint8_t(s[0] >> 8)};
        });
  }
}

// BlackIsZero pages compressed with Modified Huffman or Group 4 keep the decoder's rows (white
// codes as 1 bits), where libtiff takes the codes' values as BlackIsZero samples: the pictures
// are each other's negatives.
TEST(ReaderCorpusVersusLibtiff, BlackIsZeroGroup4PagesAreLibtiffsNegative) {
  for (const char* name : {"fax4.tiff", "big_g4.tif"}) {
    SCOPED_TRACE(name);
    const Bytes file = FileBytes(std::filesystem::path(TINTWISE_CORPUS) / name);
    int w = 0, h = 0;
    const std::vector<uint32_t> rgba = LibtiffRgba(file, 0, w, h);
    TIEBitmap ours;
    ASSERT_FALSE(ReadWithOurs(file, ours).aborted);
    ASSERT_EQ(ours.PixelFormat(), ieGray1);
    ASSERT_EQ(ours.Width(), w);
    int same = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        same += ours.PixelAsTriple(x, y).red == (rgba[size_t(y) * w + x] & 255);
    EXPECT_EQ(same, 0);
  }
}

}  // namespace
