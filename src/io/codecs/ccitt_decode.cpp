// Row decoders of the CCITT fax codec.
#include <algorithm>
#include <cstring>
#include <vector>

#include "io/codecs/ccitt.h"
#include "io/codecs/ccitt_rows.h"
#include "io/codecs/ccitt_tables.h"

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
        reverse_(fillOrder == 2 ? t.reverseBits : nullptr) {
    bitPosition = std::max<int64_t>(bitPosition, 0);
    next_ = bitPosition >> 3;
    left_ = count_ * 8 - bitPosition;
    Refill();
    const int skip = static_cast<int>(bitPosition & 7);
    buffer_ <<= skip;
    bits_ -= skip;
  }

  int64_t Position() const { return count_ * 8 - left_; }
  bool AtEnd() const { return left_ <= 0; }

  // The next 32 bits, the first in the most significant bit.
  uint32_t Peek32() {
    if (bits_ < 32) Refill();
    return static_cast<uint32_t>(buffer_ >> 32);
  }
  // Consumes n <= 32 bits; only after Peek32.
  void Skip(int n) {
    buffer_ <<= n;
    bits_ -= n;
    left_ -= n;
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
  const uint8_t* reverse_;
  int64_t next_ = 0;  // next byte to load
  int64_t left_;      // bits before the end of the data (negative past it)
  uint64_t buffer_ = 0;
  int bits_ = 0;
};

// The zero bits from the reader's position up to the next 1, which is consumed too; -1 when the
// data ends first.
int64_t ZerosBeforeOne(BitReader& r) {
  int64_t zeros = 0;
  while (!r.AtEnd()) {
    const uint32_t v = r.Peek32();
    if (v == 0) {
      r.Skip(32);
      zeros += 32;
      continue;
    }
    r.Skip(__builtin_clz(v) + 1);
    return zeros + __builtin_clz(v);
  }
  return -1;
}

// Lists of changing elements (ScanChanges says what they hold), with room for a row's worth.
using Changes = std::vector<int32_t>;

void ResizeForChanges(Changes& changes, int width) {
  changes.resize(static_cast<size_t>(width) + 4);
}

// Draws a row from its changes: black from each even-indexed change to the next. The black
// pixels are gathered in words of 64, each stored once.
void DrawChanges(uint8_t* row, int width, const int32_t* changes) {
  const int64_t bytes = RowBytes(width);
  const int64_t words = (bytes + 7) / 8;
  thread_local std::vector<uint64_t> black;
  black.assign(static_cast<size_t>(words), 0);
  uint64_t* b = black.data();
  for (int i = 0; changes[i] < width; i += 2) {
    const int64_t from = changes[i], last = changes[i + 1] - 1;
    const uint64_t head = ~uint64_t{0} >> (from & 63);
    const uint64_t tail = ~uint64_t{0} << (63 - (last & 63));
    const int64_t first = from >> 6, end = last >> 6;
    if (first == end) {
      b[first] |= head & tail;
      continue;
    }
    b[first] |= head;
    for (int64_t w = first + 1; w < end; ++w) b[w] = ~uint64_t{0};
    b[end] |= tail;
  }
  for (int64_t w = 0; w < words; ++w) {
    const uint64_t white = __builtin_bswap64(~b[w]);
    std::memcpy(row + w * 8, &white, static_cast<size_t>(std::min<int64_t>(8, bytes - w * 8)));
  }
}

// What the previous two-dimensional row of this thread left: where it was copied to, its bytes
// and its changes. A call whose reference row is that row, byte for byte, takes the changes from
// here instead of scanning.
struct ReferenceCache {
  const uint8_t* row = nullptr;
  int width = 0;
  std::vector<uint8_t> bytes;
  Changes changes;
  Changes next;  // being recorded

  bool Holds(const uint8_t* reference, int w, size_t size) const {
    return row == reference && width == w && bytes.size() == size &&
           std::memcmp(bytes.data(), reference, size) == 0;
  }
};

// Decodes one row, in one of two ways.
//
// Painting (kRecording false): every span of pixels is painted as the codes give it; painting
// black clears bits, painting white leaves the row as it is. This is the definition, and the
// only way for one-dimensional rows.
//
// Recording (kRecording true, two-dimensional rows): nothing is painted; the places where the
// colour switches are recorded instead. For valid data they are the row's changing elements, in
// strictly increasing order, so the row can be drawn from them once at the end and they serve
// as the next row's reference. What such a list cannot express (a switch not after the previous
// one, a0 moving back, uncompressed mode, data ending inside a black span) gives the record up;
// the caller then decodes the row again by painting.
//
// The loops work on local copies of the bit reader and the record, handed to the helpers by
// reference, so that they stay in registers. A record given up is not looked at again until the
// row is done: decoding on is bounded, and its result is thrown away.
template <bool kRecording>
class RowDecoder {
 public:
  RowDecoder(const Tables& t, const uint8_t* data, int64_t count, int fillOrder,
             int64_t bitPosition, uint8_t* row, int width, int32_t* changes = nullptr)
      : t_(t), r_(data, count, fillOrder, bitPosition, t), row_(row), width_(width) {
    record_.changes = changes;
  }

  int64_t Position() const { return r_.Position(); }
  // The first fault met in the row.
  CodecFault Fault() const { return fault_; }

  // Closes the recorded changes with their three widths; false when the record was given up.
  bool FinishRecord() {
    if (!record_.valid) return false;
    for (int i = 0; i < 3; ++i) record_.changes[record_.count++] = width_;
    return true;
  }

  // One-dimensional codes from pixel x in `colour` until the row is complete.
  void DecodeRuns(int64_t x, int colour) {
    BitReader r = r_;
    Record record = record_;
    DecodeRuns(r, record, x, colour);
    r_ = r;
    record_ = record;
  }

  int64_t DecodeTwoDimensional(const int32_t* reference, bool endOfLineWithFill) {
    BitReader r = r_;
    Record record = record_;
    const int64_t next = DecodeTwoDimensional(r, record, reference, endOfLineWithFill);
    r_ = r;
    record_ = record;
    return next;
  }

 private:
  struct Record {
    int32_t* changes = nullptr;
    int count = 0;
    int64_t last = -1;
    bool valid = true;
  };

  [[gnu::always_inline]] void DecodeRuns(BitReader& r, Record& record, int64_t x, int colour) {
    int64_t rowStart = r.Position();
    bool makeUpPending = false;
    while (x < width_ || makeUpPending) {
      const int64_t codeStart = r.Position();
      const bool dataEnded = r.AtEnd();
      const RunMatch m = NextRunCode(r, colour);
      if (m.index < 0) {
        // Only thirty-two 0 bits match nothing: fill, skipped a bit at a time, still ahead of
        // the row.
        r.Skip(1);
        ++rowStart;
        continue;
      }
      r.Skip(m.length);
      const int run = m.run;
      if (run == kRunEndOfLine) {
        if (codeStart == rowStart) continue;  // leading end of line and its fill bits
        // Data that stops inside a row leaves the rest of it white, the page's background; an
        // end of line in the middle of a row completes it in the current colour.
        if (!dataEnded) {
          Note(CodecFault::kFaxRowLength);
          Paint(record, x, width_, colour);
        } else {
          Note(CodecFault::kFaxDataEnded);
          if (colour == kBlack) Switch(record, x);
        }
        return;
      }
      if (run == kRunIgnored) Note(CodecFault::kFaxNoCode);
      if (run > 0) {
        Paint(record, x, x + run, colour);
        x += run;
      }
      if (m.index >= kFirstMakeUp) {
        makeUpPending = true;  // make-up (or ignored) code: a terminating code follows
      } else {
        makeUpPending = false;
        colour ^= 1;
        Switch(record, x);
      }
    }
    if (x > width_) Note(CodecFault::kFaxRowLength);
  }

  [[gnu::always_inline]] int64_t DecodeTwoDimensional(BitReader& r, Record& record,
                                                      const int32_t* reference,
                                                      bool endOfLineWithFill) {
    const int64_t rowStart = r.Position();
    int64_t a0 = -1;  // -1: the imaginary white pixel in front of the row
    int colour = kWhite;
    int64_t referenceNext = 0;  // the first reference change after the last a0
    while (a0 < width_ && !r.AtEnd()) {
      const uint32_t bits = r.Peek32();
      const ModeMatch m = MatchMode(t_, bits);
      r.Skip(m.length);
      int mode = m.mode;
      const int64_t from = std::max<int64_t>(a0, 0);
      if (mode >= kModeVertical0 - 3 && mode <= kModeVertical0 + 3) {  // the common case first
        const int64_t b1 = reference[IndexOfB1(reference, referenceNext, a0, colour)];
        const int64_t a1 = b1 + (mode - kModeVertical0);
        Paint(record, from, a1, colour);
        Switch(record, a1);
        a0 = a1;
        colour ^= 1;
        continue;
      }
      const int64_t codeStart = r.Position() - m.length;
      if (mode == kModeZeros) {
        // Twelve 0 bits are fill; other bits that match no mode are a fault, taken as fill too.
        if (bits >> 20) Note(CodecFault::kFaxNoCode);
        if (!endOfLineWithFill) continue;
        ZerosBeforeOne(r);  // the rest of the end of line
        mode = kModeEndOfLine;
      }
      switch (mode) {
        case kModeEndOfLine:
          if (codeStart != rowStart) {
            // The row ends early; the end of line belongs to the next row.
            Note(CodecFault::kFaxRowLength);
            Paint(record, from, width_, colour);
            return codeStart;
          }
          if (r.ReadBit()) {  // tag bit 1: this row is one-dimensional
            DecodeRuns(r, record, from, colour);
            return r.Position();
          }
          break;
        case kModePass: {
          const int64_t b2 = reference[IndexOfB1(reference, referenceNext, a0, colour) + 1];
          Paint(record, from, b2, colour);
          a0 = b2;
          break;
        }
        case kModeHorizontal: {
          const int64_t run1 = ReadRunSum(r, colour);
          if (run1 < 0) break;
          const int64_t run2 = ReadRunSum(r, colour ^ 1);
          if (run2 < 0) break;  // a run met an end of line: the mode is dropped
          Paint(record, from, from + run1, colour);
          Switch(record, from + run1);
          Paint(record, from + run1, from + run1 + run2, colour ^ 1);
          Switch(record, from + run1 + run2);
          a0 = from + run1 + run2;
          break;
        }
        default:  // the uncompressed-mode extensions
          if (kRecording) {
            record.valid = false;
            return r.Position();
          }
          a0 = DecodeUncompressed(r, from, colour);
          break;
      }
    }
    // The data ended inside the row: nothing is painted from a0 on.
    if (a0 < width_) Note(CodecFault::kFaxDataEnded);
    if (a0 > width_) Note(CodecFault::kFaxRowLength);
    if (kRecording && a0 < width_ && colour == kBlack) record.valid = false;
    return r.Position();
  }

  // Pixels from .. to - 1 take `colour` (to <= from: none).
  [[gnu::always_inline]] void Paint(Record& record, int64_t from, int64_t to, int colour) {
    if (kRecording) {
      if (to < from) record.valid = false;  // a0 moves back
    } else if (colour == kBlack) {
      ClearBits(row_, width_, from, to);
    }
  }

  // Recording: pixels from x on take the other colour.
  [[gnu::always_inline]] void Switch(Record& record, int64_t x) {
    if (!kRecording) return;
    if (x >= width_) {
      record.last = width_;
    } else if (x <= record.last) {
      record.valid = false;
    } else {
      record.changes[record.count++] = static_cast<int32_t>(x);
      record.last = x;
    }
  }

  // The index in the reference changes of b1, the first change after a0 to the colour
  // opposite to `colour` (a0 < width); b2 is the next one. `next` is where the previous search
  // stopped: a0 only grows while recording; painting damaged data, it may have to step back.
  [[gnu::always_inline]] static int64_t IndexOfB1(const int32_t* reference, int64_t& next,
                                                  int64_t a0, int colour) {
    const int64_t wantOdd = colour == kWhite ? 0 : 1;
    if (!kRecording) {
      while (reference[next] <= a0) ++next;
      while (next > 0 && reference[next - 1] > a0) --next;
      return next + ((next & 1) != wantOdd);
    }
    // The changes of one parity increase too: step through them two at a time. Everything two
    // places before the result is at most a0, so the first change after a0 is the result or
    // the one before it, where the next search starts.
    int64_t index = next + ((next & 1) != wantOdd);
    while (reference[index] <= a0) index += 2;
    next = std::max<int64_t>(index - 1, 0);
    return index;
  }

  // The next run code of `colour`; an end of line at or past the end of the data.
  [[gnu::always_inline]] RunMatch NextRunCode(BitReader& r, int colour) {
    if (r.AtEnd()) {
      r.Peek32();
      return {kEndOfData, 32, kRunEndOfLine};
    }
    return MatchRun(t_, colour, r.Peek32());
  }

  // A make-up sum and a terminating code; -1 when an end of line, an ignored code or no code
  // comes first.
  [[gnu::always_inline]] int64_t ReadRunSum(BitReader& r, int colour) {
    int64_t sum = 0;
    for (;;) {
      // The end of the data is the row's fault, noted where the row ends.
      const bool dataEnded = r.AtEnd();
      const RunMatch m = NextRunCode(r, colour);
      if (m.index < 0) {
        r.Skip(1);
        Note(CodecFault::kFaxNoCode);
        return -1;
      }
      r.Skip(m.length);
      const int run = m.run;
      if (run < 0) {
        if (!dataEnded) Note(CodecFault::kFaxNoCode);
        return -1;
      }
      sum += run;
      if (m.index < kFirstMakeUp) return sum;
    }
  }

  // Uncompressed mode from pixel a, in code words of n 0 bits and a 1: n = 0 .. 4 are n white
  // pixels and a black one, n = 5 five white pixels, n = 6 .. 10 leave the mode after n - 6
  // white pixels, with a tag bit giving the colour of the next run (1 black). A word without a
  // 1 within 11 bits also ends the mode. Returns the new a0.
  int64_t DecodeUncompressed(BitReader& r, int64_t a, int& colour) {
    while (!r.AtEnd()) {
      const uint32_t v = r.Peek32();
      const int zeros = v ? __builtin_clz(v) : 32;
      if (zeros > 10) break;
      r.Skip(zeros + 1);
      if (zeros <= 4) {
        ClearBits(row_, width_, a + zeros, a + zeros + 1);
        a += zeros + 1;
      } else if (zeros == 5) {
        a += 5;
      } else {
        a += zeros - 6;
        colour = r.ReadBit() ? kBlack : kWhite;
        break;
      }
    }
    return a;
  }

  // Keeps the first fault of the row.
  void Note(CodecFault fault) {
    if (fault_ == CodecFault::kNone) fault_ = fault;
  }

  const Tables& t_;
  BitReader r_;
  uint8_t* row_;
  int width_;
  Record record_;
  CodecFault fault_ = CodecFault::kNone;
};

// Whether an end of line (at least eleven 0 bits and a 1, fill included) starts at `position`.
bool EndOfLineAt(const FaxDecoderState& s, int64_t position, int64_t& after) {
  BitReader r(s.data, s.count, s.fillOrder, position, FaxTables());
  if (ZerosBeforeOne(r) < 11) return false;
  after = r.Position();
  return true;
}

}  // namespace
}  // namespace ccitt

using namespace ccitt;

void SkipLeadingEndsOfLine(FaxDecoderState& s, bool tagBits) {
  int64_t after = 0;
  while (EndOfLineAt(s, s.bitPosition, after)) {
    int64_t next = 0;
    if (EndOfLineAt(s, after, next)) {
      s.bitPosition = after;
    } else if (tagBits && EndOfLineAt(s, after + 1, next)) {
      s.bitPosition = after + 1;
    } else {
      return;
    }
  }
}

void BeginFaxStrip(FaxDecoderState& s, const uint8_t* data, int64_t count) {
  s.data = data;
  s.count = count;
  s.bitPosition = 0;
  s.referenceRow.assign(static_cast<size_t>(RowBytes(std::max(s.width, 0))), 0xFF);
}

CodecFault FaxDecodeRowMH(FaxDecoderState& s, uint8_t* row) {
  if (s.width <= 0) return CodecFault::kNone;
  const Tables& t = FaxTables();
  std::memset(row, 0xFF, static_cast<size_t>(RowBytes(s.width)));
  RowDecoder<false> d(t, s.data, s.count, s.fillOrder, s.bitPosition, row, s.width);
  d.DecodeRuns(0, kWhite);
  // Rows start on a byte boundary.
  s.bitPosition = std::min((d.Position() + 7) & ~int64_t{7}, std::max<int64_t>(s.count, 0) * 8);
  return d.Fault();
}

CodecFault FaxDecodeRow1D(FaxDecoderState& s, uint8_t* row) {
  if (s.width <= 0) return CodecFault::kNone;
  const Tables& t = FaxTables();
  std::memset(row, 0xFF, static_cast<size_t>(RowBytes(s.width)));
  RowDecoder<false> d(t, s.data, s.count, s.fillOrder, s.bitPosition, row, s.width);
  d.DecodeRuns(0, kWhite);
  s.bitPosition = d.Position();
  return d.Fault();
}

CodecFault FaxDecodeRow2D(FaxDecoderState& s, uint8_t* row) {
  const int width = s.width;
  if (width <= 0) return CodecFault::kNone;
  const Tables& t = FaxTables();
  const size_t bytes = static_cast<size_t>(RowBytes(width));
  uint8_t* const referenceRow = s.referenceRow.data();
  thread_local ReferenceCache cache;
  if (!cache.Holds(referenceRow, width, bytes)) {
    ResizeForChanges(cache.changes, width);
    ScanChanges(referenceRow, width, kBlackIsClear, cache.changes.data());
  }
  ResizeForChanges(cache.next, width);
  RowDecoder<true> recording(t, s.data, s.count, s.fillOrder, s.bitPosition, row, width,
                             cache.next.data());
  int64_t next = recording.DecodeTwoDimensional(cache.changes.data(), s.endOfLineWithFill);
  CodecFault fault = recording.Fault();
  const bool recorded = recording.FinishRecord();
  if (recorded) {
    DrawChanges(row, width, cache.next.data());
  } else {
    std::memset(row, 0xFF, bytes);
    RowDecoder<false> painting(t, s.data, s.count, s.fillOrder, s.bitPosition, row, width);
    next = painting.DecodeTwoDimensional(cache.changes.data(), s.endOfLineWithFill);
    fault = painting.Fault();
  }
  std::memcpy(referenceRow, row, bytes);
  if (recorded) {
    cache.row = referenceRow;
    cache.width = width;
    cache.bytes.assign(row, row + bytes);
    std::swap(cache.changes, cache.next);
  } else {
    cache.row = nullptr;
  }
  s.bitPosition = next;
  return fault;
}
