// Sample layouts against libtiff: separate planes of every kind in strips and tiles, 16-bit
// samples with alpha or the predictor, and extra samples beside the colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "reader_pages.h"
#include "reader_support.h"

namespace {

using namespace reader_support;
using namespace reader_pages;

// The planes of chunky rows: each sample's rows one plane after the other.
Bytes ToPlanes(const Bytes& chunky, const Layout& l) {
  // Samples must be whole bytes wide here. With 4-bit samples this is 0, the copy loop does
  // nothing and the result is all zeros, so the caller passes such rows on unchanged.
  const int bytes = l.bits / 8;
  const size_t pixels = size_t(l.width) * l.height;
  Bytes planes(chunky.size());
  // Sample s of pixel i moves from chunky position i * spp + s to position s * pixels + i, with
  // the bytes inside the sample kept in order. For three 16-bit samples on a 45 x 37 page (1665
  // pixels), sample 2 of pixel 1 moves from byte (1 * 3 + 2) * 2 = 10 to byte (2 * 1665 + 1) * 2 =
  // 6662.
  for (size_t i = 0; i < pixels; ++i)
    for (int s = 0; s < l.spp; ++s)
      for (int b = 0; b < bytes; ++b)
        planes[(s * pixels + i) * bytes + b] = chunky[(i * l.spp + s) * bytes + b];
  return planes;
}

// One row of the table below. The rows are filled by position, so the order of the fields must
// match the table.
struct PlanesCase {
  const char* name;
  // An extra of -1 stands for no extra sample, otherwise it is the EXTRASAMPLE_ kind. A tile of 0
  // gives strips, otherwise it is the side of a square tile, a multiple of 16 as TIFF requires.
  int spp, bits, photometric, compression, predictor, extra, tile;
  bool bigEndian;
};

// The fixture holds no state of its own; it only carries the case to the test body.
class SeparatePlanes : public ::testing::TestWithParam<PlanesCase> {};

// The page in separate planes is the same page in contiguous samples, pixels and alpha.
TEST_P(SeparatePlanes, GiveThePictureOfContiguousSamples) {
  const PlanesCase& c = GetParam();
  Layout l;
  // Neither side is a multiple of the tile sides 16 and 32, so the last column and row of tiles
  // are partly padding. With 7 rows to a strip the 37 rows make five full strips and one of 2
  // rows.
  l.width = 45;
  l.height = 37;
  l.spp = c.spp;
  l.bits = c.bits;
  l.photometric = c.photometric;
  l.compression = c.compression;
  l.predictor = c.predictor;
  l.extraSample = c.extra;
  l.tile = c.tile;
  l.bigEndian = c.bigEndian;
  l.rowsPerStrip = 7;
  // Bytes in one row of a single sample, rounded up to a whole byte: 45 samples of 16 bits take 90
  // bytes, and 45 of 4 bits take 180 bits, so 23 bytes.
  const int byteWidth = (l.width * l.bits + 7) / 8;
  // A 16-bit sample is simply two neighbouring bytes of this data. The values need not make a
  // sensible 16-bit picture, because both files are written from the same bytes and only have to
  // agree with each other.
  const Bytes chunky = Photo(byteWidth, l.height, l.spp);
  const Bytes contiguous = Write(l, chunky);
  // Changed only after the contiguous file is written, so the two files differ in the arrangement
  // of their samples and in nothing else.
  l.planar = PLANARCONFIG_SEPARATE;
  // The one case below 8 bits has a single sample per pixel, so its chunky rows already are its
  // only plane.
  const Bytes separate = Write(l, c.bits >= 8 ? ToPlanes(chunky, l) : chunky);
  TIEBitmap a, b;
  const OurRead ra = ReadWithOurs(contiguous, a), rb = ReadWithOurs(separate, b);
  ASSERT_FALSE(ra.aborted);
  ASSERT_FALSE(rb.aborted);
  // The sizes are settled before the pixels are compared, because DifferingPixels walks the size
  // of the first bitmap and reads the second at the same coordinates.
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  // DifferingPixels skips the masks when either read has none, so a mask lost by one of the reads
  // would go unnoticed without this check.
  ASSERT_EQ(ra.mask != nullptr, rb.mask != nullptr);
  EXPECT_EQ(DifferingPixels(a, ra, b, rb), 0);
  // libtiff renders separate planes of 8-bit RGB and grey itself (grey with alpha premultiplied,
  // unlike its contiguous samples).
  if (c.bits == 8 && c.photometric != PHOTOMETRIC_SEPARATED && c.extra < 0)
    ExpectSameAsLibtiff(separate);
}

constexpr int kNone = COMPRESSION_NONE, kLzw = COMPRESSION_LZW, kPackBits = COMPRESSION_PACKBITS;
constexpr int kRgb = PHOTOMETRIC_RGB, kGrey = PHOTOMETRIC_MINISBLACK, kCmyk = PHOTOMETRIC_SEPARATED;

// CMYK rows have four samples and still no extra one, since the fourth is black ink. Predictor 2
// is horizontal differencing, which works on each plane by itself once the samples are separated.
const PlanesCase kPlanesCases[] = {
    {"Rgb8TilesLzwPredictor", 3, 8, kRgb, kLzw, 2, -1, 16, false},
    {"Rgba8Strips", 4, 8, kRgb, kNone, 0, EXTRASAMPLE_UNASSALPHA, 0, false},
    {"Rgba8TilesPackBits", 4, 8, kRgb, kPackBits, 0, EXTRASAMPLE_ASSOCALPHA, 16, true},
    {"Cmyk8StripsLzw", 4, 8, kCmyk, kLzw, 0, -1, 0, false},
    {"Cmyk8Tiles", 4, 8, kCmyk, kNone, 0, -1, 32, true},
    {"GreyAlpha8StripsPackBits", 2, 8, kGrey, kPackBits, 0, EXTRASAMPLE_UNASSALPHA, 0, false},
    {"GreyAlpha8TilesLzw", 2, 8, kGrey, kLzw, 2, EXTRASAMPLE_UNASSALPHA, 16, false},
    {"Rgb16StripsLzwPredictor", 3, 16, kRgb, kLzw, 2, -1, 0, true},
    {"Rgb16Tiles", 3, 16, kRgb, kNone, 0, -1, 16, false},
    {"Cmyk16StripsLzw", 4, 16, kCmyk, kLzw, 0, -1, 0, false},
    {"GreyAlpha16TilesLzwPredictor", 2, 16, kGrey, kLzw, 2, EXTRASAMPLE_UNASSALPHA, 16, true},
    {"Grey4OnePlane", 1, 4, kGrey, kPackBits, 0, -1, 0, false},
};

// The case name becomes part of the test's name, so GoogleTest needs it to be unique and made of
// letters and digits without spaces.
INSTANTIATE_TEST_SUITE_P(Reader, SeparatePlanes, ::testing::ValuesIn(kPlanesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 16-bit samples with alpha or the predictor come out as the high bytes of libtiff's samples,
// in both byte orders; the first alpha among several extra samples is the one kept.
TEST(SampleLayouts, SixteenBitGreyWithAlphaOrPredictorAndExtraSamples) {
  struct Case {
    const char* name;
    int spp, bits, photometric, predictor, extra;
  };
  // The last row has five samples per pixel: three of colour at 0 to 2, another at 3 and the alpha
  // at 4. A reader that took the first extra sample without looking at its kind would return
  // sample 3 as the mask.
  const Case cases[] = {
      {"grey16 predictor", 1, 16, kGrey, 2, -1},
      {"grey16 alpha", 2, 16, kGrey, 0, EXTRASAMPLE_UNASSALPHA},
      {"grey16 alpha predictor", 2, 16, kGrey, 2, EXTRASAMPLE_UNASSALPHA},
      {"cmyk16 predictor", 4, 16, kCmyk, 2, -1},
      {"rgb8 a sample beside the colour, then alpha", 5, 8, kRgb, 0, EXTRASAMPLE_UNASSALPHA},
  };
  for (const Case& c : cases)
    for (bool big : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (big ? ", big-endian" : ", little-endian"));
      Layout l;
      l.spp = c.spp;
      l.bits = c.bits;
      l.photometric = c.photometric;
      l.compression = kLzw;
      l.predictor = c.predictor;
      l.extraSample = c.extra;
      l.bigEndian = big;
      const int bytes = c.bits / 8;
      // The row width is given in bytes per sample, so 16-bit cases ask for twice as many columns.
      const Bytes file = Write(l, Photo(l.width * bytes, l.height, c.spp));
      // In these cases the alpha is the last sample: index 1 for grey with alpha, 4 for the
      // five-sample row, and -1 where there is none.
      const int alphaAt = c.extra >= 0 ? c.spp - 1 : -1;
      // libtiff gives samples in host order: the high byte of a 16-bit one is its second.
      auto sample = [&](const uint8_t* row, int x, int s) {
        // With two 16-bit samples per pixel, sample 1 of pixel 3 is at (3 * 2 + 1) * 2 + 1 = byte
        // 15. For 8-bit samples the final term adds 0 and the sample itself is returned. Taking
        // the second byte as the high one holds on a little-endian host, whatever the byte order
        // of the file.
        return row[(size_t(x) * c.spp + s) * bytes + bytes - 1];
      };
      ExpectFromScanlines(file, [&](const uint8_t* row, int x) {
        if (c.photometric == kGrey) return Grey(sample(row, x, 0));
        // TIFF stores ink amounts, with 0 for no ink, while CMYKToRGB is given the complement, so
        // paper white goes in as 255 in all four.
        if (c.photometric == kCmyk)
          return CMYKToRGB({uint8_t(255 - sample(row, x, 0)), uint8_t(255 - sample(row, x, 1)),
                            uint8_t(255 - sample(row, x, 2)), uint8_t(255 - sample(row, x, 3))});
        // The triple is filled blue first, hence samples 2, 1, 0.
        return TBGRTriple{sample(row, x, 2), sample(row, x, 1), sample(row, x, 0)};
      });
      TIEBitmap ours;
      const OurRead r = ReadWithOurs(file, ours);
      // A mask must appear exactly when the case has an alpha sample; one made up for a page
      // without alpha fails as well.
      ASSERT_EQ(r.mask != nullptr, alphaAt >= 0);
      if (!r.mask) continue;
      const std::vector<Bytes> rows = LibtiffScanlines(file);
      int wrong = 0;
      // ExpectFromScanlines is given colours only, so the alpha is compared here, against the high
      // byte of libtiff's sample.
      for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x)
          wrong += r.mask->GetSample(x, y) != sample(rows[y].data(), x, alphaAt);
      EXPECT_EQ(wrong, 0);
    }
}

}  // namespace

// YCbCr outside JPEG data: blocks of luma samples with their chroma pair, written by libtiff as
// the format lays them out, in every subsampling, strips and tiles, with and without a
// reference black and white of its own.
TEST(SampleLayouts, YCbCrBlocksAsLibtiffShowsThem) {
  struct Case {
    int h, v, compression, tile;
    bool headroom;  // ReferenceBlackWhite 16-235 / 16-240
  };
  const Case cases[] = {{1, 1, kNone, 0, false}, {2, 1, kLzw, 0, false},
                        {2, 2, kNone, 0, true},  {2, 2, kPackBits, 16, false},
                        {4, 1, kLzw, 0, true},   {4, 2, kNone, 32, false},
                        {4, 4, kLzw, 0, false}};
  for (const Case& c : cases)
    for (bool big : {false, true}) {
      SCOPED_TRACE(std::to_string(c.h) + "x" + std::to_string(c.v) + ", compression " +
                   std::to_string(c.compression) + (c.tile ? ", tiles" : ", strips") +
                   (big ? ", big-endian" : ""));
      // 8 rows per strip is a multiple of each vertical subsampling in the table (1, 2 and 4), so
      // no block of luma samples straddles two strips.
      const int width = 45, height = 37, rowsPerStrip = 8;
      // Tiles are stored at full width even where they reach past the page's edge, so a tile's row
      // of blocks depends on the tile and not on the page.
      const int across = c.tile ? c.tile : width;
      // A block holds h x v luma samples and then one Cb and one Cr. For 2 x 2 strips that is (45
      // + 1) / 2 = 23 blocks across, the last one half outside the page, of 4 + 2 = 6 bytes each.
      const int blocks = (across + c.h - 1) / c.h, blockBytes = c.h * c.v + 2;
      const Bytes file = WriteWithLibtiff(
          1,
          [&](TIFF* t, int) {
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            // Set before any data is written, because libtiff works out the sizes of strips and
            // tiles from the subsampling.
            TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, c.h, c.v);
            if (c.headroom) {
              // Pairs of black and white for Y, Cb and Cr in turn; 128 is the chroma value that
              // means no colour.
              float reference[6] = {16, 235, 128, 240, 128, 240};
              TIFFSetField(t, TIFFTAG_REFERENCEBLACKWHITE, reference);
            }
            const int down = c.tile ? c.tile : rowsPerStrip;
            // One strip or tile of data, counted in rows of blocks: 8 rows at a vertical
            // subsampling of 2 make 4. Each strip or tile of the page is given this same chunk,
            // including the last strip, which covers only 5 of the page's 37 rows.
            const Bytes chunk = Photo(blocks * blockBytes, (down + c.v - 1) / c.v, 1, c.h + c.v);
            if (c.tile) {
              // The tile size has to be set before TIFFNumberOfTiles can count: 45 x 37 pixels
              // take 9 tiles of 16 or 4 tiles of 32.
              TIFFSetField(t, TIFFTAG_TILEWIDTH, c.tile);
              TIFFSetField(t, TIFFTAG_TILELENGTH, c.tile);
              for (uint32_t i = 0; i < TIFFNumberOfTiles(t); ++i)
                TIFFWriteEncodedTile(t, i, const_cast<uint8_t*>(chunk.data()),
                                     tmsize_t(chunk.size()));
              return;
            }
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
            for (uint32_t i = 0; i < TIFFNumberOfStrips(t); ++i)
              TIFFWriteEncodedStrip(t, i, const_cast<uint8_t*>(chunk.data()),
                                    tmsize_t(chunk.size()));
          },
          big ? "wb" : "wl");
      ExpectSameAsLibtiff(file);
    }
}

// Floating-point and 32/64-bit samples are mapped black to white over SMinSampleValue ..
// SMaxSampleValue when given, else 0..1 for floating point and the type's range for integers:
// libtiff's decoded samples (the floating-point predictor undone) mapped so give our picture.
TEST(SampleLayouts, WideSamplesMappedOverTheirRange) {
  struct Case {
    const char* name;
    int format, bits, predictor;
    double low, high;  // SMin and SMax; low == high: not given
  };
  const Case cases[] = {
      {"float32", SAMPLEFORMAT_IEEEFP, 32, 0, 0, 0},
      {"float32 predictor", SAMPLEFORMAT_IEEEFP, 32, 3, 0, 0},
      {"float64 predictor, range", SAMPLEFORMAT_IEEEFP, 64, 3, -0.5, 1.5},
      {"uint32", SAMPLEFORMAT_UINT, 32, 0, 0, 0},
      {"int32, range", SAMPLEFORMAT_INT, 32, 0, -1000, 1000},
  };
  for (const Case& c : cases)
    for (bool big : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (big ? ", big-endian" : ""));
      const int width = 23, height = 9, bytes = c.bits / 8;
      // The seed depends on the depth alone, so the little-endian and big-endian files of a case
      // hold the same values and a failure can be repeated.
      std::mt19937 rng(c.bits);
      Bytes samples(size_t(width) * height * bytes);
      for (size_t i = 0; i < samples.size() / bytes; ++i) {
        // t runs from -0.1 to 999 / 800 - 0.1 = 1.14875.
        const double t = double(rng() % 1000) / 800 - 0.1;  // some below 0, some above 1
        uint8_t* p = samples.data() + i * bytes;
        if (c.format == SAMPLEFORMAT_IEEEFP && c.bits == 32) {
          const float f = float(t);
          std::memcpy(p, &f, 4);
        } else if (c.format == SAMPLEFORMAT_IEEEFP) {
          std::memcpy(p, &t, 8);
        } else if (c.format == SAMPLEFORMAT_INT) {
          // Gives -1440 to 1557, which passes both ends of the case's range of -1000 to 1000 and
          // so tests the clamping.
          const int32_t n = int32_t(t * 2400 - 1200);
          std::memcpy(p, &n, 4);
        } else {
          // Gives about 1e8 to 3.85e9. The offset keeps the value from going negative, where the
          // conversion to an unsigned integer would be undefined, and the top stays below 2^32.
          const uint32_t n = uint32_t(t * 3e9 + 4e8);
          std::memcpy(p, &n, 4);
        }
      }
      const Bytes file = WriteWithLibtiff(
          1,
          [&](TIFF* t, int) {
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, c.bits);
            TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, c.format);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
            // The predictor belongs to the codec, so libtiff accepts the tag only once the
            // compression is set. 0 is not a predictor value and leaves the tag out; 3 is the
            // floating-point predictor.
            if (c.predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, c.predictor);
            if (c.low != c.high) {
              // Both limits go through variable arguments as double, the type libtiff takes for
              // these tags, so the fields of the case must stay double.
              TIFFSetField(t, TIFFTAG_SMINSAMPLEVALUE, c.low);
              TIFFSetField(t, TIFFTAG_SMAXSAMPLEVALUE, c.high);
            }
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
            // libtiff may swap the bytes of the caller's buffer in place when the file's order is
            // not the host's. That does no harm here, as the samples are made anew for each file
            // and the expected values come from decoding it.
            for (int y = 0; y < height; ++y)
              TIFFWriteScanline(t, samples.data() + size_t(y) * width * bytes, y, 0);
          },
          big ? "wb" : "wl");
      double low = c.low, high = c.high;
      // Without limits in the file the expected range comes from the sample format: 0 to 1 for
      // floating point, 0 to 4294967295 for uint32.
      if (low == high) {
        low = c.format == SAMPLEFORMAT_INT ? -2147483648.0 : 0;
        high = c.format == SAMPLEFORMAT_IEEEFP ? 1
               : c.format == SAMPLEFORMAT_INT  ? 2147483647.0
                                               : 4294967295.0;
      }
      ExpectFromScanlines(file, [&](const uint8_t* row, int x) {
        double value;
        // The decoded row is in host order with its predictor undone. It is a plain byte buffer,
        // so each value is copied out with memcpy and not read through a cast pointer.
        if (c.format == SAMPLEFORMAT_IEEEFP && c.bits == 32) {
          float f;
          std::memcpy(&f, row + 4 * x, 4);
          value = f;
        } else if (c.format == SAMPLEFORMAT_IEEEFP) {
          std::memcpy(&value, row + 8 * x, 8);
        } else if (c.format == SAMPLEFORMAT_INT) {
          int32_t n;
          std::memcpy(&n, row + 4 * x, 4);
          value = n;
        } else {
          uint32_t n;
          std::memcpy(&n, row + 4 * x, 4);
          value = n;
        }
        const double scaled = std::clamp((value - low) / (high - low), 0.0, 1.0);
        // Scaled to 16 bits first and then cut to the high byte, which can differ from scaling to
        // 255 directly. For -900 in -1000 to 1000, scaled is 0.05, 0.05 * 65535 rounds to 3277 and
        // 3277 >> 8 is 12, where 0.05 * 255 = 12.75 would round to 13.
        return Grey(int(std::lround(scaled * 65535)) >> 8);
      });
    }
}

// BigTIFF: the same pages in 64-bit offsets, whose small values sit in the 8-byte value fields
// (a resolution, two SHORTs, strip tables of one entry), in both byte orders.
TEST(SampleLayouts, BigTiffPagesAsLibtiffShowsThem) {
  struct Case {
    const char* name;
    int spp, bits, photometric, compression, predictor, tile, rowsPerStrip;
  };
  const Case cases[] = {
      {"rgb lzw predictor strips", 3, 8, kRgb, kLzw, 2, 0, 8},
      {"rgb one strip", 3, 8, kRgb, kNone, 0, 0, 45},
      {"grey packbits tiles", 1, 8, kGrey, kPackBits, 0, 16, 0},
      {"cmyk tiles lzw", 4, 8, kCmyk, kLzw, 0, 32, 0},
      {"bilevel group 4", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 0, 0, 8},
  };
  for (const Case& c : cases)
    for (bool big : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (big ? ", big-endian" : ""));
      Layout l;
      l.spp = c.spp;
      l.bits = c.bits;
      l.photometric = c.photometric;
      l.compression = c.compression;
      l.predictor = c.predictor;
      l.tile = c.tile;
      l.rowsPerStrip = c.rowsPerStrip;
      l.bigEndian = big;
      l.bigTiff = true;
      const Bytes rows = c.bits == 1 ? Page(l.width, l.height) : Photo(l.width, l.height, l.spp);
      const Bytes file = Write(l, rows);
      // The header's version number is 43 for BigTIFF and 42 for classic TIFF. It lies in byte 2
      // or 3 by byte order and the other is 0, so the OR reads it either way. Without this check a
      // classic file would pass the test and prove nothing about 64-bit offsets.
      ASSERT_EQ(file[2] | file[3], 43);
      ExpectSameAsLibtiff(file);
    }
}

TEST(SampleLayouts, EveryPageOfABigTiffFile) {
  const Bytes file = WriteWithLibtiff(
      3,
      [](TIFF* t, int page) {
        Layout l;
        // The pages differ in size (20 x 11, 27 x 12, 34 x 13) and the middle one in compression,
        // so a reader that follows the wrong directory cannot match.
        l.compression = page == 1 ? COMPRESSION_LZW : COMPRESSION_PACKBITS;
        l.width = 20 + 7 * page;
        l.height = 11 + page;
        WritePage(t, l, Photo(l.width, l.height, 3, page + 3));
      },
      "w8");
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    ExpectSameAsLibtiff(file, page);
  }
  TIEBitmap ours;
  // Only page 0 is decoded here, yet the count must cover the whole chain of directories.
  EXPECT_EQ(ReadWithOurs(file, ours).pages, 3);
}

// Deflate (both codes), ZSTD, LZMA and WebP pages libtiff writes, with the predictors, in strips
// and tiles, both byte orders, classic and BigTIFF.
TEST(SampleLayouts, CompressionsOfTheLibrariesAsLibtiffShowsThem) {
  struct Case {
    const char* name;
    int compression, spp, bits, photometric, predictor;
  };
  const Case cases[] = {
      {"deflate rgb", COMPRESSION_ADOBE_DEFLATE, 3, 8, kRgb, 0},
      {"deflate rgb predictor", COMPRESSION_ADOBE_DEFLATE, 3, 8, kRgb, 2},
      {"old deflate grey16 predictor", COMPRESSION_DEFLATE, 1, 16, kGrey, 2},
      {"deflate cmyk", COMPRESSION_ADOBE_DEFLATE, 4, 8, kCmyk, 0},
      {"zstd rgb predictor", COMPRESSION_ZSTD, 3, 8, kRgb, 2},
      {"zstd grey16", COMPRESSION_ZSTD, 1, 16, kGrey, 0},
      {"lzma rgba predictor", COMPRESSION_LZMA, 4, 8, kRgb, 2},
      {"lzma grey", COMPRESSION_LZMA, 1, 8, kGrey, 0},
      {"webp rgb", COMPRESSION_WEBP, 3, 8, kRgb, 0},
  };
  for (const Case& c : cases)
    for (int tile : {0, 32})
      for (bool big : {false, true})
        for (bool bigTiff : {false, true}) {
          SCOPED_TRACE(std::string(c.name) + (tile ? ", tiles" : ", strips") +
                       (big ? ", big-endian" : "") + (bigTiff ? ", BigTIFF" : ""));
          Layout l;
          l.spp = c.spp;
          l.bits = c.bits;
          l.photometric = c.photometric;
          l.compression = c.compression;
          l.predictor = c.predictor;
          // Four samples mean alpha for RGB, but the black ink for CMYK, which has no extra
          // sample.
          l.extraSample = c.spp == 4 && c.photometric == kRgb ? EXTRASAMPLE_UNASSALPHA : -1;
          l.tile = tile;
          l.bigEndian = big;
          l.bigTiff = bigTiff;
          const int bytes = c.bits / 8;
          const Bytes rows = Photo(l.width * bytes, l.height, c.spp);
          const Bytes file = Write(l, rows);
          // 8-bit pages without alpha can be held against libtiff's own rendering; the rest go on
          // to the comparison with an uncompressed twin.
          if (c.bits == 8 && l.extraSample < 0) {
            ExpectSameAsLibtiff(file);
            continue;
          }
          // libtiff renders no 16-bit grey, and premultiplies the colour of alpha: the page is the
          // same page uncompressed, pixels and alpha.
          Layout plain = l;
          // The twin keeps the tiles, byte order, offset size and alpha of the page, so a
          // difference between the two reads points to the decompression or the predictor.
          plain.compression = COMPRESSION_NONE;
          plain.predictor = 0;
          TIEBitmap ours, twin;
          const OurRead a = ReadWithOurs(file, ours), b = ReadWithOurs(Write(plain, rows), twin);
          ASSERT_FALSE(a.aborted);
          ASSERT_FALSE(b.aborted);
          // Checked apart from the pixels, since DifferingPixels compares alpha only where both
          // reads have a mask.
          ASSERT_EQ(a.mask != nullptr, b.mask != nullptr);
          EXPECT_EQ(DifferingPixels(ours, a, twin, b), 0);
        }
}
