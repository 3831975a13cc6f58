// Pages for the reader's oracle tests: synthetic images, libtiff writing them in a given layout,
// and our reader's picture compared with libtiff's.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "reader_support.h"

namespace reader_pages {

using namespace reader_support;

// ---------------------------------------------------------------------------------------------
// Source images

// Smooth ramps with noise, so that every compression has work to do.
inline Bytes Photo(int w, int h, int spp, int seed = 1) {
  // The fixed seed makes the picture repeatable: the same size, spp and seed give the same bytes
  // on each run.
  std::mt19937 rng(seed);
  Bytes b(size_t(w) * h * spp);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int s = 0; s < spp; ++s)
        b[(size_t(y) * w + x) * spp + s] = uint8_t((x * (3 + s) + y * (5 - s) + (rng() % 9)) & 255);
  return b;
}

// A page of bilevel blocks and strokes, packed most significant bit first, 1 = black ink.
inline Bytes Page(int w, int h) {
  std::mt19937 rng(7);
  const int rowBytes = (w + 7) / 8;
  Bytes b(size_t(rowBytes) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The noise is drawn only where the first two patterns leave the pixel white, so changing
      // either pattern also shifts the random specks that follow it.
      const bool ink = ((x / 5 + y / 3) % 4 == 0) || (x % 17 == y % 13) || (rng() % 61 == 0);
      // Pixel 10 lands in byte 1 under the mask 0x80 >> 2, which is 0x20.
      if (ink) b[size_t(y) * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  return b;
}

// Samples of `bits` bits packed into rows.
inline Bytes Pack(const std::vector<int>& values, int w, int h, int bits) {
  // w counts the values in a row, so rows with several samples per pixel need w times spp. Each
  // row starts on a fresh byte: 67 one-bit values take 9 bytes, the last 5 bits staying zero.
  const int rowBytes = (w * bits + 7) / 8;
  Bytes b(size_t(rowBytes) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int v = values[size_t(y) * w + x];
      for (int i = 0; i < bits; ++i)
        if (v >> (bits - 1 - i) & 1) {
          // Bits go in from the highest down and may cross bytes: with 12 bits, value 1 of a row
          // fills bits 12 to 23, the low half of byte 1 and all of byte 2. Bits of a value above
          // `bits` are dropped.
          const int bit = x * bits + i;
          b[size_t(y) * rowBytes + bit / 8] |= uint8_t(0x80 >> (bit % 8));
        }
    }
  return b;
}

// How WritePage lays out a page. The default size divides evenly by neither 8 nor 16, so the last
// strip is short (45 rows are five strips of 8 and one of 5) and edge tiles are partly filled.
struct Layout {
  int width = 67, height = 45;
  int spp = 3, bits = 8;
  int photometric = PHOTOMETRIC_RGB;
  int compression = COMPRESSION_NONE;
  // Zero leaves the tag out, as it does for fillOrder.
  int predictor = 0;
  int planar = PLANARCONFIG_CONTIG;
  int rowsPerStrip = 8;
  int tile = 0;  // tile width and length; 0: strips
  int fillOrder = 0;
  // Minus one leaves the tag out, because 0 is a valid value here and for extraSample.
  int group3Options = -1;
  int extraSample = -1;  // EXTRASAMPLE_* for the last sample
  bool bigEndian = false;
  bool bigTiff = false;             // 64-bit offsets
  std::vector<uint16_t> colourMap;  // 3 x 2^bits values
};

// Writes one page whose rows are `rows` (rowBytes each, chunky, or each plane's rows one after
// the other for separate planes).
inline void WritePage(TIFF* t, const Layout& l, const Bytes& rows) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, l.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, l.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.spp);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.planar);
  // The predictor and Group 3 tags belong to libtiff's codecs, so they can be set only after the
  // compression has been chosen above.
  if (l.predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, l.predictor);
  if (l.fillOrder) TIFFSetField(t, TIFFTAG_FILLORDER, l.fillOrder);
  if (l.group3Options >= 0) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, l.group3Options);
  if (l.extraSample >= 0) {
    const uint16_t extra[] = {uint16_t(l.extraSample)};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (!l.colourMap.empty()) {
    // The map holds all reds, then all greens, then all blues: 768 values for 8 bits give n = 256.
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
    for (int p = 0; p < planes; ++p)
      for (int y = 0; y < l.height; y += l.tile)
        for (int x = 0; x < l.width; x += l.tile) {
          // Edge tiles are filled only in part; without clearing, the rest would keep samples of
          // the tile before.
          std::fill(tile.begin(), tile.end(), 0);
          for (int r = 0; r < l.tile && y + r < l.height; ++r) {
            // This is a whole number of bytes because TIFF tile sizes are multiples of 16, and so
            // is x.
            const size_t from = size_t(x) * samplesPerRow * l.bits / 8;
            // Stops at the end of the source row: for 67 RGB pixels of 8 bits and tiles of 32, the
            // tile at x = 64 starts at byte 192 of 201 and copies 9 bytes, not 96.
            const size_t n = std::min(tileRow, rowBytes - from);
            std::memcpy(tile.data() + r * tileRow,
                        rows.data() + (size_t(p) * l.height + y + r) * rowBytes + from, n);
          }
          TIFFWriteEncodedTile(t, TIFFComputeTile(t, x, y, 0, uint16_t(p)), tile.data(),
                               tmsize_t(tile.size()));
        }
    return;
  }
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
  Bytes row(rowBytes);
  for (int p = 0; p < planes; ++p)
    for (int y = 0; y < l.height; ++y) {
      // libtiff may swap bytes in the buffer it is given, so it gets a copy and the caller's rows
      // stay intact. Samples wider than 8 bits are therefore supplied in the machine's own byte
      // order.
      std::memcpy(row.data(), rows.data() + (size_t(p) * l.height + y) * rowBytes, rowBytes);
      TIFFWriteScanline(t, row.data(), y, uint16_t(p));
    }
}

inline Bytes Write(const Layout& l, const Bytes& rows) {
  // In libtiff's modes "b" and "l" choose big-endian and little-endian, not binary, and "8" asks
  // for BigTIFF: "wl8" is a little-endian file with 64-bit offsets.
  const std::string mode = std::string(l.bigEndian ? "wb" : "wl") + (l.bigTiff ? "8" : "");
  return WriteWithLibtiff(
      1, [&](TIFF* t, int) { WritePage(t, l, rows); }, mode.c_str());
}

// ---------------------------------------------------------------------------------------------
// Comparisons

// Our page (any buffer format) against libtiff's RGBA rendering, colour only.
inline void ExpectSameAsLibtiff(const Bytes& file, int page = 0, bool allowDamaged = false) {
  int w = 0, h = 0;
  const std::vector<uint32_t> rgba = LibtiffRgba(file, page, w, h);
  ASSERT_FALSE(rgba.empty()) << "libtiff cannot render the page";
  TIEBitmap ours;
  const OurRead r = ReadWithOurs(file, ours, page, false, allowDamaged);
  ASSERT_FALSE(r.aborted);
  ASSERT_EQ(ours.Width(), w);
  ASSERT_EQ(ours.Height(), h);
  int mismatches = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = rgba[size_t(y) * w + x];
      // libtiff packs red in the lowest byte, while the triple is filled blue first: 0xFF336699
      // gives blue 0x33, green 0x66, red 0x99.
      const TBGRTriple want{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
      const TBGRTriple got = ours.PixelAsTriple(x, y);
      // The count rises for each differing pixel, but only the first three are printed, so a
      // wholly wrong page doesn't flood the log.
      if (!(got == want) && mismatches++ < 3)
        ADD_FAILURE() << "pixel " << x << "," << y << ": ours " << int(got.red) << ","
                      << int(got.green) << "," << int(got.blue) << " libtiff " << int(want.red)
                      << "," << int(want.green) << "," << int(want.blue);
    }
  EXPECT_EQ(mismatches, 0);
}

// Our page against a rendering of libtiff's raw scanlines by `expected(row, x)`.
template <typename F>
inline void ExpectFromScanlines(const Bytes& file, F expected, TIEMask** maskOut = nullptr) {
  const std::vector<Bytes> rows = LibtiffScanlines(file);
  ASSERT_FALSE(rows.empty());
  TIEBitmap ours;
  const OurRead r = ReadWithOurs(file, ours);
  ASSERT_FALSE(r.aborted);
  ASSERT_EQ(ours.Height(), int(rows.size()));
  int mismatches = 0;
  for (int y = 0; y < ours.Height(); ++y)
    for (int x = 0; x < ours.Width(); ++x) {
      // `expected` gets the start of the raw row and a pixel index, so it must do its own
      // unpacking of bits, samples or palette entries.
      const TBGRTriple want = expected(rows[y].data(), x);
      const TBGRTriple got = ours.PixelAsTriple(x, y);
      if (!(got == want) && mismatches++ < 3)
        ADD_FAILURE() << "pixel " << x << "," << y << ": ours " << int(got.red) << ","
                      << int(got.green) << "," << int(got.blue) << " want " << int(want.red) << ","
                      << int(want.green) << "," << int(want.blue);
    }
  EXPECT_EQ(mismatches, 0);
}

// Keeps the low 8 bits only, so deeper samples must be scaled first: 256 would come out as 0.
inline TBGRTriple Grey(int v) {
  return {uint8_t(v), uint8_t(v), uint8_t(v)};
}

}  // namespace reader_pages
