/*
 * Tests whether a picture is pure black and white or grey, and turns colour rows into grey ones.
 * Both tests and MakeGrey go through EveryPixel, which hides the sample order and depth;
 * NarrowToGrey16 relies on IsGrey before it drops two of the three samples.
 */
#include "pictures.h"

#include <cstring>

namespace {
uint32_t Word(const uint8_t* p) {
  return p[0] | uint32_t{p[1]} << 8;
}
void PutWord(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// A pixel's samples as red, green, blue, whatever the buffer's order and depth.
struct Pixel {
  uint32_t r, g, b;
};

// Visits every pixel of an 8-bit or 16-bit RGB buffer until `visit` says stop; `visit` may
// change the pixel it is given, which is then stored back.
template <class Visit>
bool EveryPixel(TIEBitmap& image, Visit&& visit) {
  // Any format other than RGB48 is read as three bytes a pixel, so callers deal with 1-bit buffers
  // first.
  const bool wide = image.PixelFormat() == ieRGB48;
  const int width = image.Width(), height = image.Height(), step = wide ? 6 : 3;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image.RowPointer(y);
    for (int x = 0; x < width; ++x) {
      uint8_t* p = row + step * x;
      // RGB48 holds red first, RGB24 blue first.
      Pixel px = wide ? Pixel{Word(p), Word(p + 2), Word(p + 4)} : Pixel{p[2], p[1], p[0]};
      const Pixel before = px;
      if (!visit(px)) return false;
      // Unchanged pixels are not stored, so the tests leave the buffer untouched.
      if (px.r == before.r && px.g == before.g && px.b == before.b) continue;
      if (wide) {
        PutWord(p, px.r);
        PutWord(p + 2, px.g);
        PutWord(p + 4, px.b);
      } else {
        p[0] = static_cast<uint8_t>(px.b);
        p[1] = static_cast<uint8_t>(px.g);
        p[2] = static_cast<uint8_t>(px.r);
      }
    }
  }
  return true;
}
}  // namespace

bool IsBlackAndWhite(TIEBitmap& image) {
  if (image.PixelFormat() == ieGray1) return true;
  const uint32_t white = image.PixelFormat() == ieRGB48 ? 65535 : 255;
  return EveryPixel(
      image, [&](Pixel& p) { return (p.r == 0 || p.r == white) && p.g == p.r && p.b == p.r; });
}

bool IsGrey(TIEBitmap& image) {
  if (image.PixelFormat() == ieGray1) return true;
  return EveryPixel(image, [](Pixel& p) { return p.r == p.g && p.g == p.b; });
}

void MakeGrey(TIEBitmap& image) {
  if (image.PixelFormat() != ieRGB24 && image.PixelFormat() != ieRGB48) return;
  EveryPixel(image, [](Pixel& p) {
    // The weights add up to 256 and 128 rounds, so a grey pixel keeps its value; pure red 255
    // gives (77 * 255 + 128) >> 8 = 77. At 16 bits the sum still fits in 32 bits.
    p.r = p.g = p.b = (29 * p.b + 150 * p.g + 77 * p.r + 128) >> 8;
    return true;
  });
}

void NarrowToGrey16(TIEBitmap& image) {
  if (image.PixelFormat() != ieRGB48 || !IsGrey(image)) return;
  TIEBitmap grey;
  grey.Allocate(image.Width(), image.Height(), ieGray16);
  for (int y = 0; y < image.Height(); ++y) {
    const uint8_t* from = image.RowPointer(y);
    uint8_t* to = grey.RowPointer(y);
    // The three samples are equal here, so copying the first two of each six bytes loses nothing.
    for (int x = 0; x < image.Width(); ++x) std::memcpy(to + 2 * x, from + 6 * x, 2);
  }
  image.Assign(grey);
}
