// Row decoders of the CCITT fax codec.
#include <algorithm>
#include <cstring>

#include "io/tifccitt.h"
#include "io/tifccitt_rows.h"
#include "io/tifccitt_tables.h"

namespace ccitt {
namespace {

// Reverses the bits of each byte of a word.
inline uint64_t ReverseBitsInBytes(uint64_t v) {
  v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
  v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
  return ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
}

// Reads the strip's bits in code order from any bit position; bits past the end read as 0 and
// no byte outside data[0 .. count) is touched.
class BitReader {
 public:
  BitReader(const uint8_t* data, int64_t count, int fillOrder, int64_t bitPosition, const Tables& t)
      : data_(data),
        count_(std::max<int64_t>(count, 0)),
        end_(count_ * 8),
        reverse_(fillOrder == 2 ? t.reverseBits : nullptr) {
    bitPosition = std::max<int64_t>(bitPosition, 0);
    next_ = bitPosition >> 3;
    Refill();
    Skip(static_cast<int>(bitPosition & 7));
  }

  int64_t Position() const { return next_ * 8 - bits_; }
  bool AtEnd() const { return Position() >= end_; }

  // The next 32 bits, the first in the most significant bit.
  uint32_t Peek32() {
    if (bits_ < 32) Refill();
    return static_cast<uint32_t>(buffer_ >> 32);
  }
  // Consumes n <= 32 bits; only after Peek32.
  void Skip(int n) {
    buffer_ <<= n;
    bits_ -= n;
  }
  int ReadBit() {
    const int bit = static_cast<int>(Peek32() >> 31);
    Skip(1);
    return bit;
  }

 private:
  // Tops the buffer up to at least 56 bits. The fast path loads eight bytes and keeps whole
  // ones; the bits of the partly kept byte are loaded again, unchanged, next time.
  void Refill() {
    if (next_ + 8 <= count_) {
      uint64_t v = LoadBigEndian64(data_ + next_);
      if (reverse_) v = ReverseBitsInBytes(v);
      buffer_ |= v >> bits_;
      next_ += (63 - bits_) >> 3;
      bits_ |= 56;
      return;
    }
    while (bits_ <= 56) {
      uint64_t b = 0;
      if (next_ < count_) b = reverse_ ? reverse_[data_[next_]] : data_[next_];
      buffer_ |= b << (56 - bits_);
      ++next_;
      bits_ += 8;
    }
  }

  const uint8_t* data_;
  int64_t count_;
  int64_t end_;
  const uint8_t* reverse_;
  int64_t next_ = 0;  // next byte to load
  uint64_t buffer_ = 0;
  int bits_ = 0;
};

class RowDecoder {
 public:
  RowDecoder(const Tables& t, BitReader& r, uint8_t* row, int width)
      : t_(t), r_(r), row_(row), width_(width) {}

  // The next run code of `colour`; an end of line at or past the end of the data.
  RunMatch NextRunCode(int colour) {
    if (r_.AtEnd()) {
      r_.Peek32();
      return {kEndOfData, 32};
    }
    return MatchRun(t_, colour, r_.Peek32());
  }

  // One-dimensional codes from pixel x in `colour` until the row is complete.
  void DecodeRuns(int64_t x, int colour) {
    int64_t rowStart = r_.Position();
    bool makeUpPending = false;
    while (x < width_ || makeUpPending) {
      const int64_t codeStart = r_.Position();
      const RunMatch m = NextRunCode(colour);
      if (m.index < 0) {
        // Only thirty-two 0 bits match nothing: skip a bit, still ahead of the row.
        r_.Skip(1);
        ++rowStart;
        continue;
      }
      r_.Skip(m.length);
      const int run = t_.runCodes[colour][m.index].run;
      if (run == kRunEndOfLine) {
        if (codeStart == rowStart) continue;  // leading end of line and its fill bits
        if (colour == kBlack) ClearBits(row_, width_, x, width_);
        return;
      }
      if (run > 0) {
        if (colour == kBlack) ClearBits(row_, width_, x, x + run);
        x += run;
      }
      if (m.index >= kFirstMakeUp) {
        makeUpPending = true;  // make-up (or ignored) code: a terminating code follows
      } else {
        makeUpPending = false;
        colour ^= 1;
      }
    }
  }

  int64_t DecodeTwoDimensional(const uint8_t* reference, bool endOfLineWithFill) {
    const int64_t rowStart = r_.Position();
    int64_t a0 = -1;  // -1: the imaginary white pixel in front of the row
    int colour = kWhite;
    while (a0 < width_ && !r_.AtEnd()) {
      const int64_t codeStart = r_.Position();
      int mode = MatchMode(t_, r_.Peek32());
      r_.Skip(t_.modeCodes[mode].length);
      if (mode == kModeZeros) {
        if (!endOfLineWithFill) continue;
        SkipToOne();
        mode = kModeEndOfLine;
      }
      const int64_t from = std::max<int64_t>(a0, 0);
      switch (mode) {
        case kModeEndOfLine:
          if (codeStart != rowStart) {
            // The row ends early; the end of line belongs to the next row.
            if (colour == kBlack) ClearBits(row_, width_, from, width_);
            return codeStart;
          }
          if (r_.ReadBit()) {  // tag bit 1: this row is one-dimensional
            DecodeRuns(from, colour);
            return r_.Position();
          }
          break;
        case kModePass: {
          const int64_t b2 = FindColour(reference, B1(reference, a0, colour), colour);
          Paint(from, b2, colour);
          a0 = b2;
          break;
        }
        case kModeHorizontal: {
          const int64_t run1 = ReadRunSum(colour);
          if (run1 < 0) break;
          const int64_t run2 = ReadRunSum(colour ^ 1);
          if (run2 < 0) break;  // a run met an end of line: the mode is dropped
          Paint(from, from + run1, colour);
          Paint(from + run1, from + run1 + run2, colour ^ 1);
          a0 = from + run1 + run2;
          break;
        }
        case kModeUncompressed2D:
        case kModeUncompressed1D:
          a0 = DecodeUncompressed(from, colour);
          break;
        default: {  // vertical
          const int64_t a1 = B1(reference, a0, colour) + (mode - kModeVertical0);
          Paint(from, a1, colour);
          a0 = a1;
          colour ^= 1;
          break;
        }
      }
    }
    return r_.Position();
  }

 private:
  void Paint(int64_t from, int64_t to, int colour) {
    if (colour == kBlack) ClearBits(row_, width_, from, to);
  }

  // The first pixel of the reference row at or after `start` of `colour`; a start before the
  // row stands for the imaginary white pixel.
  int64_t FindColour(const uint8_t* reference, int64_t start, int colour) const {
    if (start < 0) {
      if (colour == kWhite) return -1;
      start = 0;
    }
    return FindBit(reference, width_, start, colour == kWhite ? 1 : 0);
  }

  // b1: the first changing element of the reference row after a0 whose colour is opposite to
  // the current one.
  int64_t B1(const uint8_t* reference, int64_t a0, int colour) const {
    return FindColour(reference, FindColour(reference, a0, colour), colour ^ 1);
  }

  // A make-up sum and a terminating code; -1 when an end of line, an ignored code or no code
  // comes first.
  int64_t ReadRunSum(int colour) {
    int64_t sum = 0;
    for (;;) {
      const RunMatch m = NextRunCode(colour);
      if (m.index < 0) {
        r_.Skip(1);
        return -1;
      }
      r_.Skip(m.length);
      const int run = t_.runCodes[colour][m.index].run;
      if (run < 0) return -1;
      sum += run;
      if (m.index < kFirstMakeUp) return sum;
    }
  }

  // Zero bits up to and including the next 1, or up to the end of the data.
  void SkipToOne() {
    while (!r_.AtEnd()) {
      const uint32_t v = r_.Peek32();
      if (v == 0) {
        r_.Skip(32);
        continue;
      }
      r_.Skip(__builtin_clz(v) + 1);
      return;
    }
  }

  // Uncompressed mode from pixel a, in code words of n 0 bits and a 1: n = 0 .. 4 are n white
  // pixels and a black one, n = 5 five white pixels, n = 6 .. 10 leave the mode after n - 6
  // white pixels, with a tag bit giving the colour of the next run (1 black). A word without a
  // 1 within 11 bits also ends the mode. Returns the new a0.
  int64_t DecodeUncompressed(int64_t a, int& colour) {
    while (!r_.AtEnd()) {
      const uint32_t v = r_.Peek32();
      const int zeros = v ? __builtin_clz(v) : 32;
      if (zeros > 10) break;
      r_.Skip(zeros + 1);
      if (zeros <= 4) {
        ClearBits(row_, width_, a + zeros, a + zeros + 1);
        a += zeros + 1;
      } else if (zeros == 5) {
        a += 5;
      } else {
        a += zeros - 6;
        colour = r_.ReadBit() ? kBlack : kWhite;
        break;
      }
    }
    return a;
  }

  const Tables& t_;
  BitReader& r_;
  uint8_t* row_;
  int width_;
};

}  // namespace
}  // namespace ccitt

using namespace ccitt;

int64_t FaxDecodeRowMH(uint8_t* row, const uint8_t* data, int64_t count, int fillOrder, int width) {
  if (width <= 0) return 0;
  const Tables& t = FaxTables();
  std::memset(row, 0xFF, static_cast<size_t>(RowBytes(width)));
  BitReader r(data, count, fillOrder, 0, t);
  RowDecoder(t, r, row, width).DecodeRuns(0, kWhite);
  return std::min((r.Position() + 7) >> 3, std::max<int64_t>(count, 0));
}

int64_t FaxDecodeRow1D(uint8_t* row, const uint8_t* data, int64_t count, int fillOrder,
                       int64_t bitPosition, int width) {
  if (width <= 0) return bitPosition;
  const Tables& t = FaxTables();
  std::memset(row, 0xFF, static_cast<size_t>(RowBytes(width)));
  BitReader r(data, count, fillOrder, bitPosition, t);
  RowDecoder(t, r, row, width).DecodeRuns(0, kWhite);
  return r.Position();
}

int64_t FaxDecodeRow2D(uint8_t* row, const uint8_t* data, int64_t count, bool endOfLineWithFill,
                       int fillOrder, int64_t bitPosition, uint8_t* referenceRow, int width) {
  if (width <= 0) return bitPosition;
  const Tables& t = FaxTables();
  const size_t bytes = static_cast<size_t>(RowBytes(width));
  std::memset(row, 0xFF, bytes);
  BitReader r(data, count, fillOrder, bitPosition, t);
  const int64_t next =
      RowDecoder(t, r, row, width).DecodeTwoDimensional(referenceRow, endOfLineWithFill);
  std::memcpy(referenceRow, row, bytes);
  return next;
}
