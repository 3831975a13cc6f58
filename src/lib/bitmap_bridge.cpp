/*
 * Copies pixels row by row between an Image, which interleaves its samples as red, green, blue and
 * alpha, and a TIEBitmap, which keeps alpha in a separate channel bitmap. Both directions take the
 * buffer format from BufferFormatOf, so a buffer filled by BitmapFromImage can go straight back
 * through CopyBitmapInto. ImageFromBitmap first converts the buffer to that format and then uses
 * the same copy. RowIn and RowOut hold the sample layouts and have to stay mirror images of each
 * other.
 */
#include "bitmap_bridge.h"

#include <cstring>

namespace tintwise {
namespace {
// The RGBA formats map to the same buffer formats as the RGB ones, because the buffer's pixels
// have no room for alpha.
TIEPixelFormat BufferFormatOf(PixelFormat format) {
  switch (format) {
    case PixelFormat::Grey8:
      return ieGray8;
    case PixelFormat::Grey16:
      return ieGray16;
    case PixelFormat::Rgb8:
    case PixelFormat::Rgba8:
      return ieRGB24;
    case PixelFormat::Rgb16:
    case PixelFormat::Rgba16:
      return ieRGB48;
  }
  return ieRGB24;
}

bool HasAlpha(PixelFormat format) {
  return format == PixelFormat::Rgba8 || format == PixelFormat::Rgba16;
}

// The buffer's 16-bit words are little-endian whatever the host.
uint16_t Word(const uint8_t* p) {
  // The bytes are promoted to int before the shift, so no bits are lost: 0x34 followed by 0x12
  // gives 0x1234.
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void PutWord(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// A row of the alpha channel, whose samples have 8 or 16 bits.
struct AlphaRow {
  uint8_t* at = nullptr;
  bool wide = false;
  uint16_t Word16(int x) const {
    // Multiplying by 257 repeats the byte in both halves of the word, so both ends stay exact: 0
    // gives 0, 128 gives 32896 and 255 gives 65535.
    return wide ? Word(at + 2 * x) : static_cast<uint16_t>(at[x] * 257);
  }
  // The high byte of a little-endian word is the second one. Narrowing therefore truncates: 0x12FF
  // gives 0x12, and only words from 0xFF00 up give 255.
  uint8_t Byte(int x) const { return wide ? at[2 * x + 1] : at[x]; }
};

// The sample width comes from the channel's own format, not from the image's, so an 8-bit channel
// can feed an Rgba16 image and a 16-bit one an Rgba8 image.
AlphaRow AlphaRowOf(TIEBitmap* alpha, int y) {
  if (!alpha) return {};
  return {alpha->RowPointer(y), alpha->PixelFormat() == ieGray16};
}

// One row of the buffer (ieRGB24: blue, green, red; ieRGB48: red, green, blue words) into the
// image's samples; `alpha.at` is null without an alpha channel.
void RowIn(const uint8_t* from, AlphaRow alpha, PixelFormat format, int width, uint8_t* bytes,
           uint16_t* words) {
  const int channels = ChannelsOf(format);
  switch (format) {
    case PixelFormat::Grey8:
      std::memcpy(bytes, from, static_cast<size_t>(width));
      return;
    case PixelFormat::Grey16:
      for (int x = 0; x < width; ++x) words[x] = Word(from + 2 * x);
      return;
    case PixelFormat::Rgb8:
    case PixelFormat::Rgba8:
      for (int x = 0; x < width; ++x) {
        uint8_t* to = bytes + channels * x;
        to[0] = from[3 * x + 2];
        to[1] = from[3 * x + 1];
        to[2] = from[3 * x];
        if (channels == 4) to[3] = alpha.at ? alpha.Byte(x) : 255;
      }
      return;
    case PixelFormat::Rgb16:
    case PixelFormat::Rgba16:
      for (int x = 0; x < width; ++x) {
        uint16_t* to = words + channels * x;
        // The words are already in red, green, blue order, so nothing is swapped here as it is for
        // ieRGB24. Pixel 2, green (c = 1) is read at byte 14.
        for (int c = 0; c < 3; ++c) to[c] = Word(from + 6 * x + 2 * c);
        if (channels == 4) to[3] = alpha.at ? alpha.Word16(x) : 65535;
      }
      return;
  }
}

// The reverse of RowIn (the alpha of Rgba16 into a 16-bit channel); returns whether every alpha
// sample written is opaque.
bool RowOut(const Image& image, int y, uint8_t* to, uint8_t* alpha) {
  const PixelFormat format = image.Format();
  const int width = image.Width(), channels = ChannelsOf(format);
  const uint8_t* bytes = image.Row(y);
  const uint16_t* words = image.Row16(y);
  bool opaque = true;
  switch (format) {
    case PixelFormat::Grey8:
      std::memcpy(to, bytes, static_cast<size_t>(width));
      break;
    case PixelFormat::Grey16:
      for (int x = 0; x < width; ++x) PutWord(to + 2 * x, words[x]);
      break;
    case PixelFormat::Rgb8:
    case PixelFormat::Rgba8:
      for (int x = 0; x < width; ++x) {
        const uint8_t* from = bytes + channels * x;
        to[3 * x] = from[2];
        to[3 * x + 1] = from[1];
        to[3 * x + 2] = from[0];
        // `alpha` must be null for the three-channel formats: from[3] would then be the next
        // pixel's red, or lie past the row's samples for the last pixel.
        if (alpha) {
          alpha[x] = from[3];
          opaque = opaque && from[3] == 255;
        }
      }
      break;
    case PixelFormat::Rgb16:
    case PixelFormat::Rgba16:
      for (int x = 0; x < width; ++x) {
        const uint16_t* from = words + channels * x;
        for (int c = 0; c < 3; ++c) PutWord(to + 6 * x + 2 * c, from[c]);
        if (alpha) {
          PutWord(alpha + 2 * x, from[3]);
          opaque = opaque && from[3] == 65535;
        }
      }
      break;
  }
  return opaque;
}
}  // namespace

Image ImageFromBitmap(TIEBitmap& bitmap, PixelFormat format) {
  const TIEPixelFormat wanted = BufferFormatOf(format);
  if (bitmap.PixelFormat() != wanted) bitmap.SetPixelFormat(wanted);
  Image image(bitmap.Width(), bitmap.Height(), format);
  CopyBitmapInto(bitmap, image);
  return image;
}

void BitmapFromImage(const Image& image, TIEBitmap& bitmap) {
  bitmap.Allocate(image.Width(), image.Height(), BufferFormatOf(image.Format()));
  TIEBitmap* alpha = HasAlpha(image.Format()) ? bitmap.AlphaChannel() : nullptr;
  // RowOut writes two alpha bytes per pixel for Rgba16, so the channel has to be made 16 bits wide
  // before the first row.
  if (alpha && image.Format() == PixelFormat::Rgba16)
    alpha->Allocate(image.Width(), image.Height(), ieGray16);
  bool opaque = true;
  // RowOut stands on the left of && so that it runs for every row. The other way round, the first
  // row with a transparent pixel would stop the copying of all rows after it.
  for (int y = 0; y < image.Height(); ++y)
    opaque =
        RowOut(image, y, bitmap.RowPointer(y), alpha ? alpha->RowPointer(y) : nullptr) && opaque;
  if (alpha) alpha->AllOpaque = opaque;
}

void CopyBitmapInto(TIEBitmap& bitmap, Image& image) {
  TIEBitmap* alpha =
      HasAlpha(image.Format()) && bitmap.HasAlphaChannel() ? bitmap.AlphaChannel() : nullptr;
  // The loop follows the image's size, so the caller must pass a buffer at least that large and
  // already in the matching format. Without an alpha channel, RowIn fills the alpha samples with
  // the opaque value.
  for (int y = 0; y < image.Height(); ++y)
    RowIn(bitmap.RowPointer(y), AlphaRowOf(alpha, y), image.Format(), image.Width(), image.Row(y),
          image.Row16(y));
}

}  // namespace tintwise
