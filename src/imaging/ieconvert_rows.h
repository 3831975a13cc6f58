// Row converters of the pixel format matrix: the cells whose output pixel
// depends on nothing but the input pixel (and the source palette).
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/iebitmap.h"

// Converts one row of width pixels; palette is the source's (256 entries) or null.
using RowConverter = void (*)(const uint8_t* from, uint8_t* to, int width,
                              const TBGRTriple* palette);

// The converter of one cell, or nullptr for the cells that need the whole image
// (to ieGray1, ieRGB24 to iePalette8) or go through ieRGB24.
RowConverter FindRowConverter(TIEPixelFormat from, TIEPixelFormat to);

// Reads a row as blue, green, red triples, as PixelAsTriple reads single pixels.
void DecodeRowAsTriples(TIEPixelFormat format, const uint8_t* row, int width,
                        const TBGRTriple* palette, TBGRTriple* out);

// The low 8 and 16 bits of trunc(f x 255) and trunc(f x 65535): floats wrap, they are not clamped.
inline uint8_t FloatTo8(float f) {
  return static_cast<uint8_t>(TruncToInt(double{f} * 255.0));
}
inline uint16_t FloatTo16(float f) {
  return static_cast<uint16_t>(TruncToInt(double{f} * 65535.0));
}

// The rows of any buffer as blue, green, red bytes: ieRGB24 rows as they are,
// other formats decoded into a scratch row. A row stays valid until the next call.
class TTripleRows {
 public:
  explicit TTripleRows(TIEBitmap& source);
  const uint8_t* Row(int y);

 private:
  TIEBitmap& source_;
  TIEPixelFormat format_;
  int width_;
  TBGRTriple palette_[256] = {};
  std::vector<TBGRTriple> scratch_;
};
