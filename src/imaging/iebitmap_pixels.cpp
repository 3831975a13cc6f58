// TIEBitmap: rectangle copies, fills and single-pixel reads.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/iebitmap.h"

namespace {
// Copies rectangles of pixels or alpha between bitmaps, fills a bitmap with one value and reads
// single pixels as triples. Both rectangle copies first clip through ClipRectangle, then copy each
// source row into a scratch buffer before asking for the target row. Fill and PixelAsTriple must
// agree on the byte layout of each format, so a change to one needs the same change in the other.
// Rows are reached through RowPointer, and the copies and Fill release the last mapped row when
// done.
struct Clipped {
  int sx, sy, tx, ty, w, h;
};

// Both sizes must be at least 1, which callers ensure by testing IsEmpty. A negative target
// position cuts off the part that falls outside: tx = -3, sx = 0, w = 10 becomes tx = 0, sx = 3, w
// = 7. The resulting w or h can be zero or negative, so callers must test them before copying.
Clipped ClipRectangle(int sourceW, int sourceH, int targetW, int targetH, int sx, int sy, int tx,
                      int ty, int w, int h) {
  Clipped c{};
  c.tx = std::min(std::max(tx, 0), targetW - 1);
  c.ty = std::min(std::max(ty, 0), targetH - 1);
  c.sx = std::min(std::max(sx + (tx < 0 ? -tx : 0), 0), sourceW - 1);
  c.sy = std::min(std::max(sy + (ty < 0 ? -ty : 0), 0), sourceH - 1);
  c.w = tx < 0 ? w + tx : w;
  c.h = ty < 0 ? h + ty : h;
  c.w = std::min({c.w, sourceW - c.sx, targetW - c.tx});
  c.h = std::min({c.h, sourceH - c.sy, targetH - c.ty});
  return c;
}

// Pixel 0 is the top bit of its byte: x = 10 is in byte 1, shifted right by 5.
bool GetBit(const uint8_t* row, int x) {
  return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

void PutBit(uint8_t* row, int x, bool on) {
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
  if (on)
    row[x >> 3] |= mask;
  else
    row[x >> 3] &= static_cast<uint8_t>(~mask);
}

// Whole bytes are copied only if both positions start on a byte boundary. With sx = 8, tx = 16 and
// count = 21, two bytes are copied, then 5 single bits from 24 to 32, so the target's other bits
// in that last byte survive.
void CopyBits(const uint8_t* from, int sx, uint8_t* to, int tx, int count) {
  if ((sx & 7) == 0 && (tx & 7) == 0) {
    const int whole = count / 8;
    std::memcpy(to + tx / 8, from + sx / 8, static_cast<size_t>(whole));
    sx += whole * 8;
    tx += whole * 8;
    count -= whole * 8;
  }
  for (int i = 0; i < count; ++i) PutBit(to, tx + i, GetBit(from, sx + i));
}

// An 8-bit sample, or a 16-bit little-endian one.
int AlphaSampleAt(const uint8_t* p, int bytes) {
  return bytes == 2 ? p[0] | p[1] << 8 : p[0];
}
}  // namespace

// Copies between equal formats, or expands ieGray1 to ieRGB24; any other pair is left undone.
// Palette pixels travel as indices, and the target's palette is not changed.
void TIEBitmap::CopyRectangleTo(TIEBitmap& target, int sx, int sy, int tx, int ty, int w, int h) {
  const TIEPixelFormat from = PixelFormat(), to = target.PixelFormat();
  if (IsEmpty() || target.IsEmpty()) return;
  const Clipped c = ClipRectangle(storage_.width, storage_.height, target.storage_.width,
                                  target.storage_.height, sx, sy, tx, ty, w, h);
  if (c.w <= 0 || c.h <= 0) return;
  const int bytes = BytesPerPixelOf(from);
  if (!(from == to && from != ieNoFormat) && !(from == ieGray1 && to == ieRGB24)) return;

  // A source row is copied aside first: the target may be this very buffer, and
  // a temporary-file buffer hands out one row at a time.
  std::vector<uint8_t> row(static_cast<size_t>(storage_.rowLength));
  for (int i = 0; i < c.h; ++i) {
    std::memcpy(row.data(), RowPointer(c.sy + i), row.size());
    uint8_t* dest = target.RowPointer(c.ty + i);
    if (from == ieGray1 && to == ieGray1) {
      CopyBits(row.data(), c.sx, dest, c.tx, c.w);
    } else if (from == ieGray1) {
      for (int x = 0; x < c.w; ++x)
        std::memset(dest + 3 * (c.tx + x), GetBit(row.data(), c.sx + x) ? 255 : 0, 3);
    } else {
      // The offsets are computed in 64 bits so that a wide row cannot overflow int.
      std::memcpy(dest + int64_t{c.tx} * bytes, row.data() + int64_t{c.sx} * bytes,
                  static_cast<size_t>(c.w) * bytes);
    }
  }
  ReleaseMappedRow();
  target.ReleaseMappedRow();
}

void TIEBitmap::CopyAlphaRectangleTo(TIEBitmap& target, int sx, int sy, int tx, int ty, int w,
                                     int h) {
  // Calling AlphaChannel creates a missing plane on either side, so the target may gain one here.
  // It returns null for a bitmap that is itself an alpha channel.
  TIEBitmap* source = AlphaChannel();
  TIEBitmap* dest = target.AlphaChannel();
  if (!source || !dest || source->IsEmpty() || dest->IsEmpty()) return;
  // Samples of two depths have no common scale to compare on.
  const TIEPixelFormat format = source->PixelFormat();
  if (format != dest->PixelFormat()) return;
  const int bytes = BytesPerPixelOf(format);
  const Clipped c =
      ClipRectangle(source->storage_.width, source->storage_.height, dest->storage_.width,
                    dest->storage_.height, sx, sy, tx, ty, w, h);
  if (c.w <= 0 || c.h <= 0) return;
  std::vector<uint8_t> row(static_cast<size_t>(source->storage_.rowLength));
  for (int i = 0; i < c.h; ++i) {
    std::memcpy(row.data(), source->RowPointer(c.sy + i), row.size());
    uint8_t* out = dest->RowPointer(c.ty + i) + int64_t{c.tx} * bytes;
    const uint8_t* in = row.data() + int64_t{c.sx} * bytes;
    // Keeps the larger sample, so alpha in the target can rise but not fall: 200 over 120 gives
    // 200, 50 over 120 leaves 120.
    for (int x = 0; x < c.w; ++x, out += bytes, in += bytes)
      if (AlphaSampleAt(in, bytes) > AlphaSampleAt(out, bytes))
        std::memcpy(out, in, static_cast<size_t>(bytes));
  }
  source->ReleaseMappedRow();
  dest->ReleaseMappedRow();
  // Cautious: a target of all 255 stays so under the maximum, yet it loses the flag.
  if (!source->AllOpaque) dest->AllOpaque = false;
}

// The meaning of value depends on the format: a grey level or palette index, a float stored as it
// is for ie32f, or a colour with red in bits 16-23 for ieRGB24, ieCMYK and ieRGB48. So 255 is
// opaque in ieGray8 but pure blue in ieRGB24, where white is 16777215.
void TIEBitmap::Fill(double value) {
  const TIEPixelFormat format = PixelFormat();
  const int32_t v = static_cast<int32_t>(TruncToInt(value));
  const TBGRTriple colour = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                             static_cast<uint8_t>(v)};
  const bool white = colour.red == 255 && colour.green == 255 && colour.blue == 255;
  std::vector<uint8_t> pattern;  // one pixel's bytes
  switch (format) {
    case ieNoFormat:
      return;
    case ieGray1:
      pattern = {static_cast<uint8_t>(v != 0 ? 255 : 0)};
      AllOpaque = v != 0;
      break;
    case iePalette8:
    case ieGray8:
      // Only the low byte is stored, so 300 is written as 44, while the flag below compares the
      // full number.
      pattern = {static_cast<uint8_t>(v)};
      AllOpaque = v == 255;
      break;
    case ieGray16:
      pattern = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
      AllOpaque = v == 65535;
      break;
    case ieRGB24:
      pattern = {colour.blue, colour.green, colour.red};
      AllOpaque = white;
      break;
    case ie32f: {
      const float f = static_cast<float>(value);
      pattern.resize(4);
      std::memcpy(pattern.data(), &f, 4);
      AllOpaque = value == 1.0;
      break;
    }
    case ieCMYK: {
      const TCMYK k = RGBToCMYK(colour.red, colour.green, colour.blue);
      pattern = {k.c, k.m, k.y, k.k};
      AllOpaque = white;
      break;
    }
    case ieRGB48: {
      pattern.resize(6);
      // Multiplying by 257 repeats the byte in both halves of the word: 128 becomes 0x8080 and 255
      // becomes 65535. PixelAsTriple gets the original back from the high byte.
      const uint16_t words[3] = {static_cast<uint16_t>(colour.red * 257),
                                 static_cast<uint16_t>(colour.green * 257),
                                 static_cast<uint16_t>(colour.blue * 257)};
      std::memcpy(pattern.data(), words, 6);
      AllOpaque = white;
      break;
    }
  }
  // One row is built once and then copied into every row.
  std::vector<uint8_t> line(static_cast<size_t>(storage_.rowLength));
  if (format == ieGray1) {
    std::fill(line.begin(), line.end(), pattern[0]);
  } else {
    const size_t step = pattern.size();
    // The line starts zeroed and only whole pixels are written, so any padding after the last
    // pixel is stored as 0.
    for (size_t x = 0; x + step <= static_cast<size_t>(storage_.width) * step; x += step)
      std::memcpy(line.data() + x, pattern.data(), step);
  }
  // Every byte of each row is overwritten, so reading the old contents first would be wasted work.
  const TIEAccessModeScope writing(*this, AccessMode & static_cast<uint8_t>(~amRead));
  for (int r = 0; r < storage_.height; ++r) std::memcpy(RowPointer(r), line.data(), line.size());
  ReleaseMappedRow();
}

// x must lie within the row; it is not checked here. The row is not released on return.
TBGRTriple TIEBitmap::PixelAsTriple(int x, int y) {
  const TIEPixelFormat format = PixelFormat();
  if (format == ieNoFormat) return {0, 0, 0};
  const uint8_t* row = RowPointer(y);
  TBGRTriple t{0, 0, 0};
  switch (format) {
    case ieNoFormat:
      break;
    case ieGray1: {
      const uint8_t v = GetBit(row, x) ? 255 : 0;
      t = {v, v, v};
      break;
    }
    case iePalette8:
      GetPaletteEntry(row[x], t);
      break;
    case ieGray8:
      t = {row[x], row[x], row[x]};
      break;
    case ieGray16:
      // The high byte of the little-endian sample: 0x1234 reads as 0x12.
      t = {row[2 * x + 1], row[2 * x + 1], row[2 * x + 1]};
      break;
    case ieRGB24:
      std::memcpy(&t, row + 3 * int64_t{x}, 3);
      break;
    case ie32f: {
      float f;
      std::memcpy(&f, row + 4 * int64_t{x}, 4);
      // Values outside 0 to 1 wrap instead of being clamped: 1.5 gives 382, whose low byte is 126.
      const uint8_t v = static_cast<uint8_t>(TruncToInt(f * 255.0));
      t = {v, v, v};
      break;
    }
    case ieCMYK: {
      TCMYK k;
      std::memcpy(&k, row + 4 * int64_t{x}, 4);
      t = CMYKToRGB(k);
      break;
    }
    case ieRGB48: {
      const uint8_t* p = row + 6 * int64_t{x};
      // Pixels are stored red, green, blue in 16-bit words while the triple starts with blue,
      // hence the falling indices of the high bytes.
      t = {p[5], p[3], p[1]};
      break;
    }
  }
  return t;
}
