// Row encoders of the CCITT fax codec.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "io/codecs/ccitt.h"
#include "io/codecs/ccitt_rows.h"
#include "io/codecs/ccitt_tables.h"
#include "io/codecs/write_checked.h"

namespace ccitt {
namespace {

constexpr uint32_t kEndOfLineCode = 1;  // 000000000001
constexpr int kEndOfLineLength = 12;

// Collects one call's bits, most significant first: the pending bits of the previous call, the
// framing and the row's codes. Sized for the worst case (a run for every pixel), so codes are
// appended without checks.
class BitSink {
 public:
  BitSink(int width, int fillOrder, int pendingBits, uint8_t pendingByte, const Tables& t)
      : reverse_(fillOrder == 2 ? t.reverseBits : nullptr) {
    thread_local std::vector<uint8_t> buffer;
    // At most 29 bits per pixel (a horizontal mode) and 13 per 64 pixels of make-up codes.
    const uint64_t size = static_cast<uint64_t>(std::max(width, 0)) * 4 + 64;
    if (size > SIZE_MAX / 2) throw std::bad_alloc();
    buffer.resize(static_cast<size_t>(size));
    start_ = out_ = buffer.data();
    if (pendingBits > 0) {
      const uint8_t msbFirst = reverse_ ? reverse_[pendingByte] : pendingByte;
      Put(static_cast<uint32_t>(msbFirst >> (8 - pendingBits)), pendingBits);
    }
  }

  void Put(uint32_t code, int length) {
    accumulator_ |= static_cast<uint64_t>(code) << (64 - bits_ - length);
    bits_ += length;
    if (bits_ >= 32) {
      const uint32_t word = static_cast<uint32_t>(accumulator_ >> 32);
      out_[0] = static_cast<uint8_t>(word >> 24);
      out_[1] = static_cast<uint8_t>(word >> 16);
      out_[2] = static_cast<uint8_t>(word >> 8);
      out_[3] = static_cast<uint8_t>(word);
      out_ += 4;
      accumulator_ <<= 32;
      bits_ -= 32;
    }
  }
  void Put(const RunCode& c) { Put(c.value, c.length); }
  void Put(const ModeCode& c) { Put(c.value, c.length); }

  void PadToByte() {
    if (bits_ & 7) Put(0, 8 - (bits_ & 7));
  }

  // Writes every whole byte; the rest becomes the pending state.
  CodecFault Finish(TStream& stream, int& pendingBits, uint8_t& pendingByte) {
    while (bits_ >= 8) {
      *out_++ = static_cast<uint8_t>(accumulator_ >> 56);
      accumulator_ <<= 8;
      bits_ -= 8;
    }
    pendingBits = bits_;
    const uint8_t last = static_cast<uint8_t>(accumulator_ >> 56);
    pendingByte = reverse_ ? reverse_[last] : last;
    if (reverse_) {
      for (uint8_t* p = start_; p < out_; ++p) *p = reverse_[*p];
    }
    return WriteChecked(stream, start_, out_ - start_) ? CodecFault::kNone
                                                       : CodecFault::kWriteFailed;
  }

 private:
  const uint8_t* reverse_;
  uint8_t* start_;
  uint8_t* out_;
  uint64_t accumulator_ = 0;
  int bits_ = 0;
};

void PutRun(BitSink& sink, const Tables& t, int colour, int64_t n) {
  const RunCode* codes = t.runCodes[colour];
  while (n >= 64) {
    const int64_t makeUp = n <= 2560 ? n / 64 : 40;  // 40 x 64 = 2560, the longest
    sink.Put(codes[kFirstMakeUp - 1 + makeUp]);
    n -= makeUp * 64;
  }
  sink.Put(codes[n]);
}

// The changes of the row to encode and of its reference row, per thread.
struct ChangeLists {
  std::vector<int32_t> row;
  std::vector<int32_t> reference;
};

ChangeLists& Scan(const uint8_t* row, const uint8_t* reference, int width) {
  thread_local ChangeLists lists;
  lists.row.resize(static_cast<size_t>(width) + 4);
  ScanChanges(row, width, kBlackIsSet, lists.row.data());
  if (reference) {
    lists.reference.resize(static_cast<size_t>(width) + 4);
    ScanChanges(reference, width, kBlackIsSet, lists.reference.data());
  }
  return lists;
}

// The runs of a row are the distances between its changes, the first one white (possibly 0,
// for a row that starts black).
void EncodeOneDimensional(BitSink& sink, const Tables& t, const int32_t* changes, int width) {
  int colour = kWhite;
  int64_t x = 0;
  for (int i = 0; x < width; ++i) {
    PutRun(sink, t, colour, changes[i] - x);
    colour ^= 1;
    x = changes[i];
  }
}

// The coding modes of a row against its reference, on their changes: the next pixel of the other
// colour after a0 is the next change, b2 is the change after b1, and b1 is the first reference
// change after a0 towards the colour opposite to pixel a0's.
void EncodeTwoDimensional(BitSink& sink, const Tables& t, const int32_t* row,
                          const int32_t* reference, int width) {
  int64_t a0 = 0;
  int64_t a1Index = 0;                 // a1 = row[a1Index]; at the start, 0 when pixel 0 is black
  int64_t b1Index = 0;                 // b1 = reference[b1Index]; likewise
  int64_t atA0 = row[0] == 0 ? 1 : 0;  // changes at or before a0: odd when pixel a0 is black
  int64_t referenceNext = 0;           // no reference change after a0 lies before it
  for (;;) {
    const int64_t a1 = row[a1Index];
    const int64_t b1 = reference[b1Index];
    const int64_t b2 = reference[b1Index + 1];
    if (b2 < a1) {
      sink.Put(t.modeCodes[kModePass]);
      a0 = b2;
    } else if (const int64_t d = b1 - a1; d >= -3 && d <= 3) {
      sink.Put(t.modeCodes[kModeVertical0 - d]);
      a0 = a1;
    } else {
      const int64_t a2 = row[a1Index + 1];
      sink.Put(t.modeCodes[kModeHorizontal]);
      // At the row start the imaginary white pixel sets the colour, even over a black pixel 0.
      const int first = (a0 + a1 != 0 && (atA0 & 1)) ? kBlack : kWhite;
      PutRun(sink, t, first, a1 - a0);
      PutRun(sink, t, first ^ 1, a2 - a1);
      a0 = a2;
    }
    if (a0 >= width) return;
    while (row[atA0] <= a0) ++atA0;
    a1Index = atA0;
    // Changes to black have even indexes; those of one parity increase, so step two at a time.
    const int64_t wantOdd = atA0 & 1;  // pixel a0 black: b1 turns white
    int64_t index = referenceNext + ((referenceNext & 1) != wantOdd);
    while (reference[index] <= a0) index += 2;
    referenceNext = std::max<int64_t>(index - 1, 0);
    b1Index = index;
  }
}

// The reference row of a strip: empty until the strip's first row, then a copy of the previous
// row in whole 32-bit words.
void KeepAsReference(std::vector<uint8_t>& reference, const uint8_t* row, int width) {
  const size_t words = (static_cast<size_t>(width) + 31) / 32;
  reference.assign(words * 4, 0);
  std::memcpy(reference.data(), row, static_cast<size_t>(RowBytes(width)));
}

void Release(std::vector<uint8_t>& reference) {
  std::vector<uint8_t>().swap(reference);
}

}  // namespace
}  // namespace ccitt

using namespace ccitt;

CodecFault FaxEncodeRowMH(FaxEncoderState& s, const uint8_t* row, TStream& stream) {
  if (!row) return CodecFault::kNone;
  const Tables& t = FaxTables();
  BitSink sink(s.width, s.fillOrder, 0, 0, t);
  EncodeOneDimensional(sink, t, Scan(row, nullptr, s.width).row.data(), s.width);
  sink.PadToByte();
  int pendingBits;
  uint8_t pendingByte;
  return sink.Finish(stream, pendingBits, pendingByte);
}

CodecFault FaxEncodeRow1D(FaxEncoderState& s, const uint8_t* row, TStream& stream) {
  const Tables& t = FaxTables();
  BitSink sink(s.width, s.fillOrder, s.pendingBits, s.pendingByte, t);
  if (row) {
    // Readers find the rows of a one-dimensional Group 3 strip by their ends of line.
    sink.Put(kEndOfLineCode, kEndOfLineLength);
    EncodeOneDimensional(sink, t, Scan(row, nullptr, s.width).row.data(), s.width);
  } else {
    sink.PadToByte();
  }
  return sink.Finish(stream, s.pendingBits, s.pendingByte);
}

CodecFault FaxEncodeRow2D(FaxEncoderState& s, const uint8_t* row, TStream& stream) {
  const Tables& t = FaxTables();
  const int width = s.width;
  BitSink sink(width, s.fillOrder, s.pendingBits, s.pendingByte, t);
  sink.Put(kEndOfLineCode, kEndOfLineLength);
  if (!row) {
    sink.PadToByte();
    Release(s.referenceRow);
  } else if (s.referenceRow.empty()) {
    sink.Put(1, 1);
    EncodeOneDimensional(sink, t, Scan(row, nullptr, width).row.data(), width);
    KeepAsReference(s.referenceRow, row, width);
  } else {
    sink.Put(0, 1);
    const ChangeLists& changes = Scan(row, s.referenceRow.data(), width);
    EncodeTwoDimensional(sink, t, changes.row.data(), changes.reference.data(), width);
    KeepAsReference(s.referenceRow, row, width);
  }
  return sink.Finish(stream, s.pendingBits, s.pendingByte);
}

CodecFault FaxEncodeRowG4(FaxEncoderState& s, const uint8_t* row, TStream& stream) {
  const Tables& t = FaxTables();
  const int width = s.width;
  BitSink sink(width, s.fillOrder, s.pendingBits, s.pendingByte, t);
  if (!row) {
    sink.Put(kEndOfLineCode, kEndOfLineLength);
    sink.Put(kEndOfLineCode, kEndOfLineLength);
    sink.PadToByte();
    Release(s.referenceRow);
  } else {
    if (s.referenceRow.empty())
      s.referenceRow.assign((static_cast<size_t>(width) + 31) / 32 * 4, 0);
    const ChangeLists& changes = Scan(row, s.referenceRow.data(), width);
    EncodeTwoDimensional(sink, t, changes.row.data(), changes.reference.data(), width);
    KeepAsReference(s.referenceRow, row, width);
  }
  return sink.Finish(stream, s.pendingBits, s.pendingByte);
}
