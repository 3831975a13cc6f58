// A page decoded band by band gives, row for row, the page decoded whole: over the corpus and
// pages libtiff writes in the layouts the corpus lacks (separate planes, tiles with predictor
// cut at both edges, two-dimensional fax strips), in both of the reader's buffer formats.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "io/tiff/read/tiff_file.h"
#include "reader_support.h"

namespace {
using reader_support::Bytes;

// Binary mode and stream-buffer iterators keep every byte, whitespace included. A file that cannot
// be opened gives an empty result, not an error.
Bytes FileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes Pattern(size_t n, int seed) {
  Bytes b(n);
  // The term i / 97 * 13 shifts the sequence every 97 bytes; i * 7 alone would repeat every 256.
  // With seed 0, byte 97 is (679 + 13) & 0xFF = 180.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 + i / 97 * 13 + seed) & 0xFF);
  return b;
}

// Pages of the kinds the corpus has no example of.
std::vector<std::pair<std::string, Bytes>> LibtiffPages() {
  std::vector<std::pair<std::string, Bytes>> pages;
  const auto common = [](TIFF* t, uint32_t w, uint32_t h, uint16_t spp, uint16_t bits,
                         uint16_t photometric, uint16_t compression) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  };
  pages.emplace_back("planar-lzw", reader_support::WriteWithLibtiff(1, [&](TIFF* t, int) {
                       common(t, 45, 37, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW);
                       TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
                       // 37 rows in strips of 5 make eight strips per plane, the last with only 2
                       // rows.
                       TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5);
                       // The plane is the outer loop because libtiff compresses a strip's rows in
                       // order; going row by row across planes would switch strips at each call. A
                       // row holds 45 bytes, one sample per pixel.
                       for (uint16_t s = 0; s < 3; ++s)
                         for (uint32_t y = 0; y < 37; ++y) {
                           Bytes row = Pattern(45, static_cast<int>(y * 3 + s));
                           TIFFWriteScanline(t, row.data(), y, s);
                         }
                     }));
  pages.emplace_back("tiles-predictor", reader_support::WriteWithLibtiff(1, [&](TIFF* t, int) {
                       common(t, 70, 50, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW);
                       // The predictor tag belongs to the LZW codec, so libtiff knows it only once
                       // common has set the compression. The same holds for the Group 3 options
                       // below.
                       TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
                       TIFFSetField(t, TIFFTAG_TILEWIDTH, 32);
                       TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
                       const Bytes tile = Pattern(32 * 16 * 3, 5);
                       // Tiles start at x 0, 32 and 64 and at y 0, 16, 32 and 48. Of the last
                       // column only 6 pixels lie on the page, and of the last row of tiles only 2
                       // rows.
                       for (uint32_t y = 0; y < 50; y += 16)
                         for (uint32_t x = 0; x < 70; x += 32)
                           TIFFWriteTile(t, const_cast<uint8_t*>(tile.data()), x, y, 0, 0);
                     }));
  pages.emplace_back("g3-2d-strips", reader_support::WriteWithLibtiff(1, [&](TIFF* t, int) {
                       common(t, 100, 61, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3);
                       TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
                       TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 9);
                       for (uint32_t y = 0; y < 61; ++y) {
                         // 100 one-bit pixels take 13 bytes. Dividing y by 4 repeats each row up
                         // to four times, which gives the two-dimensional code rows equal to the
                         // one above as well as rows that change.
                         Bytes row = Pattern(13, static_cast<int>(y / 4));
                         TIFFWriteScanline(t, row.data(), y, 0);
                       }
                     }));
  return pages;
}

// The bytes of row y that hold pixels (not the row's padding).
Bytes RowOf(TIEBitmap& b, int y) {
  // Rounded up to whole bytes: 45 pixels of 24 bits give 135 bytes, and 100 pixels of 1 bit give
  // 13.
  const size_t bytes = (static_cast<size_t>(b.Width()) * BitsPerPixelOf(b.PixelFormat()) + 7) / 8;
  const uint8_t* row = b.RowPointer(y);
  return Bytes(row, row + bytes);
}

// Decodes the page whole once as the reference, then again in bands of several heights. The
// assertions end only this call, so the tests go on with the next file.
void CompareBands(const std::string& name, const Bytes& file, bool native) {
  SCOPED_TRACE(name + (native ? " native" : " plain"));
  TMemoryStream stream(file);
  const TiffFile tiff(stream);
  TiffPage page = tiff.Page(0);
  // A page the reader refuses has nothing to compare, so it is passed over without a failure.
  if (!page.Verdict().Shown()) return;
  TIOParamsVals params;
  params.NativePixelFormat = native;
  TIEBitmap whole;
  std::unique_ptr<TIEMask> wholeAlpha;
  bool aborted = false;
  ProgressRecord progress(aborted);
  if (!page.Decode(whole, wholeAlpha, params, progress).Shown()) return;
  const int height = page.Form().Height;
  for (const int wanted : {1, 10, 100}) {
    // A band must start at a strip or row of tiles, so the wanted count is first turned into one
    // the page can be cut at, and first then advances by that count.
    const int rows = page.BandRows(wanted);
    SCOPED_TRACE("bands of " + std::to_string(rows));
    for (int first = 0; first < height; first += rows) {
      // Bitmap, mask and progress are new for each band, so nothing left from the band before can
      // pass for a decoded row.
      TIEBitmap band;
      std::unique_ptr<TIEMask> alpha;
      bool bandAborted = false;
      ProgressRecord bandProgress(bandAborted);
      ASSERT_TRUE(page.DecodeBand(first, rows, band, alpha, params, bandProgress).Shown());
      // The last band may be shorter than asked for: with 37 rows in bands of 5, the one starting
      // at row 35 holds 2.
      const int inBand = std::min(rows, height - first);
      ASSERT_EQ(band.Height(), inBand);
      ASSERT_EQ(band.Width(), whole.Width());
      ASSERT_EQ(band.PixelFormat(), whole.PixelFormat());
      // This also makes wholeAlpha usable below wherever alpha is set.
      ASSERT_EQ(alpha != nullptr, wholeAlpha != nullptr);
      for (int y = 0; y < inBand; ++y) {
        ASSERT_EQ(RowOf(band, y), RowOf(whole, first + y)) << "row " << first + y;
        if (!alpha) continue;
        for (int x = 0; x < whole.Width(); ++x)
          ASSERT_EQ(alpha->GetSample(x, y), wholeAlpha->GetSample(x, first + y))
              << "alpha of row " << first + y;
      }
    }
  }
}

TEST(PageBands, BandByBandEqualsThePageDecodedWhole) {
  int compared = 0;
  for (const auto& e : std::filesystem::directory_iterator(TINTWISE_CORPUS)) {
    const std::string name = e.path().filename().string();
    if (name.find(".tif") == std::string::npos) continue;
    const Bytes file = FileBytes(e.path());
    for (const bool native : {false, true}) CompareBands(name, file, native);
    ++compared;
  }
  for (const auto& [name, file] : LibtiffPages())
    for (const bool native : {false, true}) CompareBands(name, file, native);
  // A corpus directory without TIFF files would otherwise let the test pass on the generated pages
  // alone.
  EXPECT_GT(compared, 0);
}

TEST(PageBands, ABandMustStartWhereAStripOrRowOfTilesStarts) {
  const auto pages = LibtiffPages();
  for (const auto& [name, file] : pages) {
    SCOPED_TRACE(name);
    TMemoryStream stream(file);
    const TiffFile tiff(stream);
    TiffPage page = tiff.Page(0);
    const int unit = page.BandRows(1);
    // With a unit of 1, unit - 1 would be row 0, which is a valid start, and the call below would
    // have no reason to throw.
    ASSERT_GT(unit, 1);
    TIEBitmap band;
    std::unique_ptr<TIEMask> alpha;
    TIOParamsVals params;
    bool aborted = false;
    ProgressRecord progress(aborted);
    EXPECT_THROW(page.DecodeBand(unit - 1, unit, band, alpha, params, progress),
                 std::invalid_argument);
  }
}

}  // namespace
