/*
 * Converts single rows between pixel formats, and decodes rows of any format to blue, green, red
 * triples. Small source readers and packing helpers are combined by templates into row functions
 * of one common signature, which kCells lists by source and target format for FindRowConverter.
 * TTripleRows serves code that wants triples whatever the source is, and uses DecodeRowAsTriples
 * for formats other than ieRGB24. Direct conversions to ieRGB24 and the decoder use the same
 * formulas, so both ways give the same colours.
 */
#include "imaging/ieconvert_rows.h"

#include <cstring>

#include "imaging/ieconvert_kernels.h"

namespace {
// Words are stored low byte first whatever the processor: bytes 0x34, 0x12 read as 0x1234.
uint16_t Word(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
// Keeps the low 16 bits of v; anything above them is dropped.
void PutWord(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
float Float(const uint8_t* p) {
  float f;
  // Copying the bytes avoids reading a float through a byte pointer, which would break the
  // aliasing rules and might be misaligned.
  std::memcpy(&f, p, 4);
  return f;
}
void PutFloat(uint8_t* p, double v) {
  const float f = static_cast<float>(v);
  std::memcpy(p, &f, 4);
}
// Works as a plain copy because TBGRTriple is packed to 3 bytes in the row's own order: blue,
// green, red.
void PutTriple(uint8_t* p, TBGRTriple t) {
  std::memcpy(p, &t, 3);
}
void PutGrey3(uint8_t* p, uint8_t v) {
  p[0] = p[1] = p[2] = v;
}
// ieRGB48 words are red, green, blue: the opposite order to ieRGB24.
void PutRGB48(uint8_t* p, uint32_t r, uint32_t g, uint32_t b) {
  PutWord(p, r);
  PutWord(p + 2, g);
  PutWord(p + 4, b);
}
bool Bit(const uint8_t* row, int x) {
  // Pixel 0 is the top bit of byte 0; pixel 10 is in byte 1, shifted down by 5.
  return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// Calls pixel(x, address) with the address of each output pixel, OutBytes apart. The offset is
// computed in 64 bits, so x times the pixel size cannot overflow an int.
template <int OutBytes, class F>
void EachPixel(uint8_t* to, int width, F pixel) {
  for (int x = 0; x < width; ++x) pixel(x, to + int64_t{OutBytes} * x);
}

// Sources read as one 8-bit grey: a set bit is white.
struct Gray1Source {
  static int Get(const uint8_t* row, int x, const TBGRTriple*) { return Bit(row, x) ? 255 : 0; }
};
// The value is already the grey; the unused palette parameter keeps Get alike in all the sources,
// so that the templates can call any of them.
struct Gray8Source {
  static int Get(const uint8_t* row, int x, const TBGRTriple*) { return row[x]; }
};
// Sources read as an 8-bit triple.
struct PaletteSource {
  // An index is one byte, so the palette must have all 256 entries.
  static TBGRTriple Get(const uint8_t* row, int x, const TBGRTriple* palette) {
    return palette[row[x]];
  }
};
struct RGB24Source {
  static TBGRTriple Get(const uint8_t* row, int x, const TBGRTriple*) {
    TBGRTriple t;
    std::memcpy(&t, row + 3 * int64_t{x}, 3);
    return t;
  }
};

template <class Src>
void GreyToGray8(const uint8_t* from, uint8_t* to, int width, const TBGRTriple* pal) {
  EachPixel<1>(to, width, [&](int x, uint8_t* q) { *q = uint8_t(Src::Get(from, x, pal)); });
}
template <class Src>
void GreyToGray16(const uint8_t* from, uint8_t* to, int width, const TBGRTriple* pal) {
  // Times 257 repeats the byte in both halves of the word and so covers the full range: 128
  // becomes 0x8080 and 255 becomes 65535.
  EachPixel<2>(to, width, [&](int x, uint8_t* q) { PutWord(q, Src::Get(from, x, pal) * 257); });
}
template <class Src>
void GreyToRGB24(const uint8_t* from, uint8_t* to, int width, const TBGRTriple* pal) {
  EachPixel<3>(to, width, [&](int x, uint8_t* q) { PutGrey3(q, uint8_t(Src::Get(from, x, pal))); });
}
template <class Src>
void GreyTo32f(const uint8_t* from, uint8_t* to, int width, const TBGRTriple* pal) {
  // Maps 0 to 255 onto 0.0 to 1.0; the division is done in double and rounded to float when
  // stored.
  EachPixel<4>(to, width, [&](int x, uint8_t* q) { PutFloat(q, Src::Get(from, x, pal) / 255.0); });
}
template <class Src>
void GreyToRGB48(const uint8_t* from, uint8_t* to, int width, const TBGRTriple* pal) {
  EachPixel<6>(to, width, [&](int x, uint8_t* q) {
    const uint32_t w = Src::Get(from, x, pal) * 257;
    PutRGB48(q, w, w, w);
  });
}

template <class Src>
void TripleToGray8(const uint8_t* from, uint8_t* to, int width, const TBGRTriple* pal) {
  EachPixel<1>(to, width, [&](int x, uint8_t* q) {
    const TBGRTriple t = Src::Get(from, x, pal);
    *q = static_cast<uint8_t>(Grey8(t.red, t.green, t.blue));
  });
}
template <class Src>
void TripleToGray16(const uint8_t* from, uint8_t* to, int width, const TBGRTriple* pal) {
  EachPixel<2>(to, width, [&](int x, uint8_t* q) {
    const TBGRTriple t = Src::Get(from, x, pal);
    // The 8-bit weights add up to 257000, so dividing by 1000 also widens the range: white gives
    // 255 x 257 = 65535.
    PutWord(q, static_cast<uint32_t>(Grey16From8(t.red, t.green, t.blue)));
  });
}
template <class Src>
void TripleTo32f(const uint8_t* from, uint8_t* to, int width, const TBGRTriple* pal) {
  EachPixel<4>(to, width, [&](int x, uint8_t* q) {
    const TBGRTriple t = Src::Get(from, x, pal);
    PutFloat(q, GreyFloatFrom8(t.red, t.green, t.blue));
  });
}
template <class Src>
void TripleToRGB48(const uint8_t* from, uint8_t* to, int width, const TBGRTriple* pal) {
  EachPixel<6>(to, width, [&](int x, uint8_t* q) {
    const TBGRTriple t = Src::Get(from, x, pal);
    // Each channel is widened like a grey value, with 257 for full range; PutRGB48 takes care of
    // the swapped channel order.
    PutRGB48(q, t.red * 257u, t.green * 257u, t.blue * 257u);
  });
}

void Gray1ToIndex(const uint8_t* from, uint8_t* to, int width, const TBGRTriple*) {
  // Stores the bit as index 0 or 1, which relies on the target palette having black and white in
  // these two entries.
  EachPixel<1>(to, width, [&](int x, uint8_t* q) { *q = Bit(from, x); });
}
void PaletteToRGB24(const uint8_t* from, uint8_t* to, int width, const TBGRTriple* pal) {
  EachPixel<3>(to, width, [&](int x, uint8_t* q) { PutTriple(q, pal[from[x]]); });
}
void RGB24ToCMYK(const uint8_t* from, uint8_t* to, int width, const TBGRTriple*) {
  EachPixel<4>(to, width, [&](int x, uint8_t* q) {
    const uint8_t* p = from + 3 * int64_t{x};
    // The row holds blue first while RGBToCMYK expects red first. Red 200, green 100, blue 50 give
    // k = 200 and the bytes 255, 127, 63, 200.
    const TCMYK k = RGBToCMYK(p[2], p[1], p[0]);
    std::memcpy(q, &k, 4);
  });
}
void Gray8Copy(const uint8_t* from, uint8_t* to, int width, const TBGRTriple*) {
  // Grey bytes serve as palette indexes unchanged, which is right only with a grey ramp as the
  // target's palette.
  std::memcpy(to, from, static_cast<size_t>(width));
}

void Gray16ToGray8(const uint8_t* from, uint8_t* to, int width, const TBGRTriple*) {
  // The high byte of the word, at the odd offset, is the result: 0x80FF becomes 0x80, cut off and
  // not rounded.
  EachPixel<1>(to, width, [&](int x, uint8_t* q) { *q = from[2 * int64_t{x} + 1]; });
}
void Gray16ToRGB24(const uint8_t* from, uint8_t* to, int width, const TBGRTriple*) {
  EachPixel<3>(to, width, [&](int x, uint8_t* q) { PutGrey3(q, from[2 * int64_t{x} + 1]); });
}
void Gray16To32f(const uint8_t* from, uint8_t* to, int width, const TBGRTriple*) {
  // Uses all 16 bits, so 65535 becomes 1.0 and neighbouring grey levels stay distinct.
  EachPixel<4>(to, width,
               [&](int x, uint8_t* q) { PutFloat(q, Word(from + 2 * int64_t{x}) / 65535.0); });
}
void Gray16ToRGB48(const uint8_t* from, uint8_t* to, int width, const TBGRTriple*) {
  EachPixel<6>(to, width, [&](int x, uint8_t* q) {
    const uint32_t w = Word(from + 2 * int64_t{x});
    PutRGB48(q, w, w, w);
  });
}

void FloatToGray8(const uint8_t* from, uint8_t* to, int width, const TBGRTriple*) {
  // 0.5 gives 127 and 1.0 gives 255, but 1.5 gives 382, whose low 8 bits are 126.
  EachPixel<1>(to, width, [&](int x, uint8_t* q) { *q = FloatTo8(Float(from + 4 * int64_t{x})); });
}
void FloatToGray16(const uint8_t* from, uint8_t* to, int width, const TBGRTriple*) {
  EachPixel<2>(to, width,
               [&](int x, uint8_t* q) { PutWord(q, FloatTo16(Float(from + 4 * int64_t{x}))); });
}
void FloatToRGB24(const uint8_t* from, uint8_t* to, int width, const TBGRTriple*) {
  EachPixel<3>(to, width,
               [&](int x, uint8_t* q) { PutGrey3(q, FloatTo8(Float(from + 4 * int64_t{x}))); });
}
void FloatToRGB48(const uint8_t* from, uint8_t* to, int width, const TBGRTriple*) {
  EachPixel<6>(to, width, [&](int x, uint8_t* q) {
    // Converted once per pixel and written to all three channels, so the result stays neutral
    // grey.
    const uint32_t w = FloatTo16(Float(from + 4 * int64_t{x}));
    PutRGB48(q, w, w, w);
  });
}

void CMYKToRGB24(const uint8_t* from, uint8_t* to, int width, const TBGRTriple*) {
  EachPixel<3>(to, width, [&](int x, uint8_t* q) {
    TCMYK k;
    std::memcpy(&k, from + 4 * int64_t{x}, 4);
    // Integer division loses a little on the way back: 255, 127, 63, 200 gives red 200, green 99,
    // blue 49, where RGB24ToCMYK had started from 200, 100, 50.
    PutTriple(q, CMYKToRGB(k));
  });
}

// One ieRGB48 pixel as full 16-bit values, held in wider fields so that callers can shift and pass
// them on without conversions.
struct Words48 {
  uint32_t r, g, b;
};
Words48 RGB48At(const uint8_t* row, int x) {
  const uint8_t* p = row + 6 * int64_t{x};
  return {Word(p), Word(p + 2), Word(p + 4)};
}
void RGB48ToGray8(const uint8_t* from, uint8_t* to, int width, const TBGRTriple*) {
  EachPixel<1>(to, width, [&](int x, uint8_t* q) {
    // Only the high bytes enter the 8-bit formula, so the grey equals that of the same pixel
    // reduced to ieRGB24 first.
    const Words48 w = RGB48At(from, x);
    *q = static_cast<uint8_t>(Grey8(w.r >> 8, w.g >> 8, w.b >> 8));
  });
}
void RGB48ToGray16(const uint8_t* from, uint8_t* to, int width, const TBGRTriple*) {
  EachPixel<2>(to, width, [&](int x, uint8_t* q) {
    const Words48 w = RGB48At(from, x);
    // The 16-bit weights add up to 1000, so white stays 65535; the products are formed in 64 bits.
    PutWord(q, static_cast<uint32_t>(Grey16From16(w.r, w.g, w.b)));
  });
}
void RGB48ToRGB24(const uint8_t* from, uint8_t* to, int width, const TBGRTriple*) {
  EachPixel<3>(to, width, [&](int x, uint8_t* q) {
    const uint8_t* p = from + 6 * int64_t{x};
    // Bytes 5, 3 and 1 are the high bytes of blue, green and red, which reverses the order and
    // drops the low bytes in one step.
    q[0] = p[5];
    q[1] = p[3];
    q[2] = p[1];
  });
}
void RGB48To32f(const uint8_t* from, uint8_t* to, int width, const TBGRTriple*) {
  EachPixel<4>(to, width, [&](int x, uint8_t* q) {
    const Words48 w = RGB48At(from, x);
    PutFloat(q, GreyFloatFrom16(w.r, w.g, w.b));
  });
}

// Adapts the kernel, which knows no palette, to the signature the table needs.
void RGB24ToGray8(const uint8_t* from, uint8_t* to, int width, const TBGRTriple*) {
  GreyRowFromBGR(from, width, to);
}

struct Cell {
  TIEPixelFormat from, to;
  RowConverter convert;
};
// Holds only pairs that work pixel by pixel. A pair added here must also not be caught earlier by
// the caller's other routes, or its entry is never used.
constexpr Cell kCells[] = {
    {ieGray1, iePalette8, Gray1ToIndex},
    {ieGray1, ieGray8, GreyToGray8<Gray1Source>},
    {ieGray1, ieGray16, GreyToGray16<Gray1Source>},
    {ieGray1, ieRGB24, GreyToRGB24<Gray1Source>},
    {ieGray1, ie32f, GreyTo32f<Gray1Source>},
    {ieGray1, ieRGB48, GreyToRGB48<Gray1Source>},

    {iePalette8, ieGray8, TripleToGray8<PaletteSource>},
    {iePalette8, ieGray16, TripleToGray16<PaletteSource>},
    {iePalette8, ieRGB24, PaletteToRGB24},
    {iePalette8, ie32f, TripleTo32f<PaletteSource>},
    {iePalette8, ieRGB48, TripleToRGB48<PaletteSource>},

    {ieGray8, iePalette8, Gray8Copy},
    {ieGray8, ieGray16, GreyToGray16<Gray8Source>},
    {ieGray8, ieRGB24, GreyToRGB24<Gray8Source>},
    {ieGray8, ie32f, GreyTo32f<Gray8Source>},
    {ieGray8, ieRGB48, GreyToRGB48<Gray8Source>},

    {ieGray16, iePalette8, Gray16ToGray8},
    {ieGray16, ieGray8, Gray16ToGray8},
    {ieGray16, ieRGB24, Gray16ToRGB24},
    {ieGray16, ie32f, Gray16To32f},
    {ieGray16, ieRGB48, Gray16ToRGB48},

    {ieRGB24, ieGray8, RGB24ToGray8},
    {ieRGB24, ieGray16, TripleToGray16<RGB24Source>},
    {ieRGB24, ie32f, TripleTo32f<RGB24Source>},
    {ieRGB24, ieCMYK, RGB24ToCMYK},
    {ieRGB24, ieRGB48, TripleToRGB48<RGB24Source>},

    {ie32f, iePalette8, FloatToGray8},
    {ie32f, ieGray8, FloatToGray8},
    {ie32f, ieGray16, FloatToGray16},
    {ie32f, ieRGB24, FloatToRGB24},
    {ie32f, ieRGB48, FloatToRGB48},

    {ieCMYK, ieRGB24, CMYKToRGB24},

    {ieRGB48, ieGray8, RGB48ToGray8},
    {ieRGB48, ieGray16, RGB48ToGray16},
    {ieRGB48, ieRGB24, RGB48ToRGB24},
    {ieRGB48, ie32f, RGB48To32f},
};
}  // namespace

// A linear search is enough, as it runs once per image and not per row. The first matching entry
// wins.
RowConverter FindRowConverter(TIEPixelFormat from, TIEPixelFormat to) {
  for (const Cell& cell : kCells)
    if (cell.from == from && cell.to == to) return cell.convert;
  // The caller has to test for this before converting.
  return nullptr;
}

void DecodeRowAsTriples(TIEPixelFormat format, const uint8_t* row, int width,
                        const TBGRTriple* palette, TBGRTriple* out) {
  // Shared loop for the grey formats: value(x) supplies the 8-bit grey, which goes into all three
  // channels. The formats differ only in how they read it.
  const auto grey = [out, width](auto value) {
    for (int x = 0; x < width; ++x) {
      const uint8_t v = value(x);
      out[x] = {v, v, v};
    }
  };
  switch (format) {
    case ieGray1:
      return grey([row](int x) -> uint8_t { return Bit(row, x) ? 255 : 0; });
    case ieGray8:
      return grey([row](int x) { return row[x]; });
    case ieGray16:
      // Takes the high byte, as Gray16ToRGB24 does.
      return grey([row](int x) { return row[2 * int64_t{x} + 1]; });
    case ie32f:
      // Values outside 0.0 to 1.0 wrap here as well, because FloatTo8 is shared with the row
      // converters.
      return grey([row](int x) { return FloatTo8(Float(row + 4 * int64_t{x})); });
    case iePalette8:
      for (int x = 0; x < width; ++x) out[x] = palette[row[x]];
      return;
    case ieRGB24:
      // Rows and TBGRTriple have the same layout, so the whole row is copied at once. The count is
      // widened to size_t before use as a byte length.
      std::memcpy(out, row, 3 * static_cast<size_t>(width));
      return;
    case ieCMYK:
      for (int x = 0; x < width; ++x) {
        TCMYK k;
        std::memcpy(&k, row + 4 * int64_t{x}, 4);
        out[x] = CMYKToRGB(k);
      }
      return;
    case ieRGB48:
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = row + 6 * int64_t{x};
        out[x] = {p[5], p[3], p[1]};
      }
      return;
    case ieNoFormat:
      // There are no samples to read, so row is left untouched and the pixels come out black.
      for (int x = 0; x < width; ++x) out[x] = {0, 0, 0};
      return;
  }
}

TTripleRows::TTripleRows(TIEBitmap& source)
    : source_(source), format_(source.PixelFormat()), width_(source.Width()) {
  // The palette is copied once, so later changes to the source's palette do not show in the rows.
  for (int i = 0; i < source.PaletteCount(); ++i) source.GetPaletteEntry(i, palette_[i]);
  // ieRGB24 rows are returned directly and need no scratch space.
  if (format_ != ieRGB24) scratch_.resize(static_cast<size_t>(width_));
}

const uint8_t* TTripleRows::Row(int y) {
  const uint8_t* row = source_.RowPointer(y);
  // This pointer leads into the source's own row, not to a copy, so writing to that row would show
  // through it.
  if (format_ == ieRGB24) return row;
  DecodeRowAsTriples(format_, row, width_, palette_, scratch_.data());
  // Triples are 3 bytes without padding, so the scratch row can be read as the same byte sequence
  // as an ieRGB24 row. The next call overwrites it.
  return reinterpret_cast<const uint8_t*>(scratch_.data());
}
