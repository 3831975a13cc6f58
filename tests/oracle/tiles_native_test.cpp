// Tiles decode into every buffer format the reader keeps as it is (16-bit grey and RGB, 8- and
// 16-bit CMYK): the same pixels as the same samples in strips, which libtiff writes both ways.
#include <gtest/gtest.h>

#include "reader_support.h"

namespace {
using reader_support::Bytes;

struct Kind {
  const char* name;
  uint16_t samples, bits, photometric;
  // Both CMYK kinds expect ieCMYK, so sample depth does not change the expected format there.
  TIEPixelFormat format;
};

Bytes Page(const Kind& k, bool tiled) {
  constexpr uint32_t kWidth = 45, kHeight = 37, kTile = 16;
  // Samples are interleaved, so 16-bit RGB takes 3 * 16 / 8 = 6 bytes a pixel and 270 bytes a row.
  const size_t pixelBytes = size_t{k.samples} * k.bits / 8;
  Bytes all(pixelBytes * kWidth * kHeight);
  // The i / 251 term breaks the 256-byte period of i * 37: byte 0 is 0 but byte 256 is 1, so
  // misplaced data is less likely to match.
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 37 + i / 251);
  return reader_support::WriteWithLibtiff(1, [&](TIFF* t, int) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, k.samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, k.bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    if (!tiled) {
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 7);
      for (uint32_t y = 0; y < kHeight; ++y)
        TIFFWriteScanline(t, all.data() + pixelBytes * kWidth * y, y, 0);
      return;
    }
    TIFFSetField(t, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, kTile);
    // One buffer serves all tiles and always has full tile size, as libtiff expects even at the
    // page edges.
    Bytes tile(pixelBytes * kTile * kTile);
    for (uint32_t ty = 0; ty < kHeight; ty += kTile)
      for (uint32_t tx = 0; tx < kWidth; tx += kTile) {
        // 45 x 37 is no multiple of 16: the last column of tiles holds 13 pixels across, the last
        // row 5 lines. Clearing first keeps the previous tile's pixels out of that padding.
        std::fill(tile.begin(), tile.end(), 0);
        for (uint32_t y = ty; y < std::min(ty + kTile, kHeight); ++y)
          for (uint32_t x = tx; x < std::min(tx + kTile, kWidth); ++x)
            std::copy_n(all.data() + pixelBytes * (kWidth * y + x), pixelBytes,
                        tile.data() + pixelBytes * (kTile * (y - ty) + (x - tx)));
        TIFFWriteTile(t, tile.data(), tx, ty, 0, 0);
      }
  });
}

TEST(NativeTiles, TilesGiveThePixelsOfStripsInEveryKeptFormat) {
  const Kind kinds[] = {
      {"16-bit grey", 1, 16, PHOTOMETRIC_MINISBLACK, ieGray16},
      {"16-bit RGB", 3, 16, PHOTOMETRIC_RGB, ieRGB48},
      {"8-bit CMYK", 4, 8, PHOTOMETRIC_SEPARATED, ieCMYK},
      {"16-bit CMYK", 4, 16, PHOTOMETRIC_SEPARATED, ieCMYK},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    TIEBitmap strips, tiles;
    ASSERT_FALSE(reader_support::ReadWithOurs(Page(k, false), strips, 0, true).aborted);
    ASSERT_FALSE(reader_support::ReadWithOurs(Page(k, true), tiles, 0, true).aborted);
    // Format and size are settled before the rows are compared, since rowBytes comes from k.format
    // and the loop bounds from strips alone.
    ASSERT_EQ(strips.PixelFormat(), k.format);
    ASSERT_EQ(tiles.PixelFormat(), k.format);
    ASSERT_EQ(tiles.Width(), strips.Width());
    ASSERT_EQ(tiles.Height(), strips.Height());
    // Only the bytes of the pixels count; anything a row holds beyond its width is not compared.
    const size_t rowBytes = static_cast<size_t>(strips.Width()) * BytesPerPixelOf(k.format);
    for (int y = 0; y < strips.Height(); ++y)
      ASSERT_EQ(Bytes(tiles.RowPointer(y), tiles.RowPointer(y) + rowBytes),
                Bytes(strips.RowPointer(y), strips.RowPointer(y) + rowBytes))
          << "row " << y;
  }
}

}  // namespace
