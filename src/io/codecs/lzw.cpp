#include "io/codecs/lzw.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

TiffLzwDecoderProc DefaultTiffLzwDecoder = MakeLzwDecoder;
TiffLzwEncoderProc DefaultTiffLzwEncoder = MakeLzwEncoder;

namespace {

constexpr int kClearCode = 256;
constexpr int kEndCode = 257;
constexpr int kFirstCode = 258;
constexpr int kCodeLimit = 4096;  // the last entry; one more addition is an error
constexpr size_t kMaxString = 4096;
// Short strings are copied as one 16-byte block, so the buffer keeps that much room past the
// longest string.
constexpr size_t kCopySlack = 16;

uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

uint64_t LoadLittleEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The decoder keeps everything decoded since the last clear code in one buffer. Every string in
// the table occurs there already (an entry is the previous code's string followed by the first
// byte of the next one, and those two were emitted one after the other), so an entry is just an
// offset and a length, and emitting it is a copy from earlier output. Between two clear codes at
// most 3,839 entries are added, each at most 3,839 bytes long, which bounds the buffer.
// Where the decoding of a strip stands: all of it starts again with every strip.
struct LzwStripPosition {
  int64_t stripLength = 0;
  const uint8_t* source = nullptr;
  int32_t rowLength = 0;

  // Old-style data: codes least significant bit first, widths switched at 512, 1024 and 2048.
  bool oldStyle = false;
  int64_t bytePos = 0;     // next byte of the strip to load into the bit buffer
  uint64_t bitBuffer = 0;  // unread bits, left-aligned (right-aligned for old-style data)
  int bitCount = 0;
  int codeWidth = 9;
  int nextCode = kFirstCode;
  int previousCode = -1;
  size_t previousPos = 0;  // where the previous code's string was last emitted
  uint32_t previousLength = 0;
  CodecFault fault = CodecFault::kNone;
  bool ended = false;   // end of information, or the strip's bytes ran out
  size_t rowStart = 0;  // start of the row handed out last
  size_t outEnd = 0;
};

// The position, and what stays from strip to strip: the output's memory, and the table, whose
// entries are written before they are read.
struct LzwDecoderState : LzwStripPosition {
  std::unique_ptr<uint8_t[]> out;
  size_t capacity = 0;

  uint32_t entryOffset[kCodeLimit + 1];
  uint32_t entryLength[kCodeLimit + 1];
};

// Room for `needed` bytes of output, the `used` ones kept.
void EnsureRoom(LzwDecoderState& s, size_t used, size_t needed) {
  if (s.capacity >= needed) return;
  const size_t capacity = std::max(needed, s.capacity * 2);
  auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  std::memcpy(grown.get(), s.out.get(), used);
  s.out = std::move(grown);
  s.capacity = capacity;
}

// Room for a whole row plus the longest string, and fifty rows where that fits the address
// space (a 32-bit one runs out for rows of some 85 MB); a restarted state may have it already.
void TakeRowRoom(LzwDecoderState& s, int32_t rowLength) {
  const uint64_t row = static_cast<uint64_t>(rowLength);
  const uint64_t wanted = std::max(row * 50, row + kMaxString) + kCopySlack;
  const size_t capacity = wanted <= SIZE_MAX / 2
                              ? static_cast<size_t>(wanted)
                              : static_cast<size_t>(row + kMaxString + kCopySlack);
  if (s.capacity >= capacity) return;
  s.out = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  s.capacity = capacity;
}

// Reads the next code of the current width; the end code when the strip's bytes run out. Bits
// of bytes beyond `count` may already be in the buffer: they are the same bits a later load puts
// there.
template <bool kOldStyle>
inline int ReadCode(LzwStripPosition& s, uint64_t& buffer, int& count) {
  const int width = s.codeWidth;
  if (count < width) {
    if (s.bytePos + 8 <= s.stripLength) {
      if (kOldStyle)
        buffer |= LoadLittleEndian64(s.source + s.bytePos) << count;
      else
        buffer |= LoadBigEndian64(s.source + s.bytePos) >> count;
      s.bytePos += (63 - count) >> 3;
      count |= 56;
    } else {
      while (count <= 56 && s.bytePos < s.stripLength) {
        const uint64_t byte = s.source[s.bytePos++];
        buffer |= kOldStyle ? byte << count : byte << (56 - count);
        count += 8;
      }
      if (count < width) return kEndCode;
    }
  }
  int code;
  if (kOldStyle) {
    code = static_cast<int>(buffer & ((1u << width) - 1));
    buffer >>= width;
  } else {
    code = static_cast<int>(buffer >> (64 - width));
    buffer <<= width;
  }
  count -= width;
  return code;
}

// Copies a string of the output to its end (source and destination never overlap: a string
// lies wholly before the end).
inline void AppendString(uint8_t* out, size_t& end, size_t offset, uint32_t length) {
  if (length <= kCopySlack) {
    uint8_t block[kCopySlack];
    std::memcpy(block, out + offset, kCopySlack);
    std::memcpy(out + end, block, kCopySlack);
  } else {
    std::memcpy(out + end, out + offset, length);
  }
  end += length;
}

// Records a new entry: the previous code's string and the byte emitted right after it.
// Returns the fault when the addition is invalid: the previous code named no entry (it was
// beyond the one being defined), or the table is full.
template <bool kOldStyle>
inline CodecFault AddEntry(LzwDecoderState& table, LzwStripPosition& s) {
  if (s.previousCode >= kClearCode && s.previousCode >= s.nextCode)
    return CodecFault::kLzwCodeOutOfRange;
  const int code = s.nextCode;
  // Old-style writers may go on past a full table; codes of 12 bits cannot name the entries
  // they would add, so those are not kept.
  if (kOldStyle && code == kCodeLimit) return CodecFault::kNone;
  table.entryOffset[code] = static_cast<uint32_t>(s.previousPos);
  table.entryLength[code] = s.previousLength + 1;
  ++s.nextCode;
  if (s.nextCode > kCodeLimit) return CodecFault::kLzwTableOverflow;
  if (kOldStyle) {
    // The old coder switches when a code of the next width is first needed.
    if (s.nextCode == 512 || s.nextCode == 1024 || s.nextCode == 2048) ++s.codeWidth;
    return CodecFault::kNone;
  }
  // One code early: the writer switches before it would emit a code of the next width.
  if (s.nextCode == 511) s.codeWidth = 10;
  if (s.nextCode == 1023) s.codeWidth = 11;
  if (s.nextCode == 2047) s.codeWidth = 12;
  return CodecFault::kNone;
}

inline void Reset(uint8_t* out, LzwStripPosition& s) {
  s.nextCode = kFirstCode;
  s.codeWidth = 9;
  // Nothing before the current row can be referred to any more.
  const size_t kept = s.outEnd - s.rowStart;
  std::memmove(out, out + s.rowStart, kept);
  s.rowStart = 0;
  s.outEnd = kept;
}

// Decodes codes until the current row is full, the data ends or an invalid code is met. The
// position is worked on in a copy of its own, which the stores of output bytes cannot alias
// (so it stays in registers), and put back at the end.
template <bool kOldStyle>
void DecodeUntilRowFull(LzwDecoderState& table) {
  LzwStripPosition s = table;
  const size_t rowLength = static_cast<size_t>(s.rowLength);
  uint64_t buffer = s.bitBuffer;
  int count = s.bitCount;
  uint8_t* out = table.out.get();
  size_t capacity = table.capacity;
  while (s.outEnd - s.rowStart < rowLength && !s.ended) {
    if (s.outEnd + kMaxString + kCopySlack > capacity) {
      EnsureRoom(table, s.outEnd, s.outEnd + kMaxString + kCopySlack);
      out = table.out.get();
      capacity = table.capacity;
    }
    int code = ReadCode<kOldStyle>(s, buffer, count);
    if (s.previousCode < 0) {
      s.previousCode = code;
      if (code < kClearCode) {
        // A strip that does not start with a clear code: its first entry is the first byte
        // twice. Keep a copy of that byte in front of the row so the entry has its string.
        out[s.outEnd++] = static_cast<uint8_t>(code);
        s.rowStart = s.outEnd;
        s.previousPos = s.outEnd - 1;
        s.previousLength = 1;
      }
    }
    if (code == kClearCode) {
      do {
        Reset(out, s);
        code = ReadCode<kOldStyle>(s, buffer, count);
      } while (code == kClearCode);
      if (code == kEndCode) {
        s.ended = true;
        break;
      }
      if (code >= s.nextCode) {
        s.fault = CodecFault::kLzwCodeOutOfRange;
        break;
      }
      s.previousPos = s.outEnd;
      s.previousLength = 1;
      out[s.outEnd++] = static_cast<uint8_t>(code);
      s.previousCode = code;
      continue;
    }
    if (code == kEndCode) {
      s.ended = true;
      break;
    }
    // A code not yet defined is the one being defined right now (or, in damaged data, one
    // beyond it): the previous string followed by its own first byte.
    const bool undefined = code >= s.nextCode;
    if (const CodecFault fault = AddEntry<kOldStyle>(table, s); fault != CodecFault::kNone) {
      s.fault = fault;
      break;
    }
    const size_t start = s.outEnd;
    uint32_t length;
    if (code < kClearCode) {
      out[s.outEnd++] = static_cast<uint8_t>(code);
      length = 1;
    } else if (!undefined) {
      length = table.entryLength[code];
      AppendString(out, s.outEnd, table.entryOffset[code], length);
    } else {
      AppendString(out, s.outEnd, s.previousPos, s.previousLength);
      out[s.outEnd++] = out[s.previousPos];
      length = s.previousLength + 1;
    }
    s.previousCode = code;
    s.previousPos = start;
    s.previousLength = length;
  }
  s.bitBuffer = buffer;
  s.bitCount = count;
  static_cast<LzwStripPosition&>(table) = s;
}

class LzwDecoder final : public StripDecoder {
 public:
  explicit LzwDecoder(const StripCodecSetup& setup)
      : rowLength_(setup.RowLength > 0 && setup.RowLength <= INT32_MAX
                       ? static_cast<int32_t>(setup.RowLength)
                       : 0) {}

  void Begin(const uint8_t* data, int64_t length) override {
    LzwDecoderState& s = *state_;
    static_cast<LzwStripPosition&>(s) = LzwStripPosition();
    s.stripLength = std::max<int64_t>(length, 0);
    s.source = data;
    s.rowLength = rowLength_;
    // The opening clear code reads 80 in the usual order and 00 01 in the old one.
    s.oldStyle = s.stripLength >= 2 && data[0] == 0x00 && (data[1] & 1) != 0;
    status_.Restart();
    if (rowLength_ > 0) TakeRowRoom(s, rowLength_);
  }

  CodecStatus DecodeRow(uint8_t*, const uint8_t*& row) override {
    row = nullptr;
    if (!status_.Status().Ok()) return status_.Status();
    if (rowLength_ <= 0) return status_.Note(CodecFault::kRowUnusable);
    LzwDecoderState& s = *state_;
    if (status_.Rows() > 0)
      s.rowStart = std::min(s.rowStart + static_cast<size_t>(rowLength_), s.outEnd);
    if (s.oldStyle)
      DecodeUntilRowFull<true>(s);
    else
      DecodeUntilRowFull<false>(s);
    if (s.fault != CodecFault::kNone) return status_.Note(s.fault);
    const size_t rowEnd = s.rowStart + static_cast<size_t>(rowLength_);
    // Data that ends before the row does: nothing of it stops the strip, part of it is the row's
    // fault (its rest 0).
    if (s.outEnd <= s.rowStart) return status_.Note(CodecFault::kDataEnded);
    if (s.outEnd < rowEnd) {
      status_.Note(CodecFault::kDataEnded);
      EnsureRoom(s, s.outEnd, rowEnd + kCopySlack);
      std::memset(s.out.get() + s.outEnd, 0, rowEnd - s.outEnd);
    }
    row = s.out.get() + s.rowStart;
    return status_.RowDone(CodecFault::kNone);
  }

 private:
  const int32_t rowLength_;
  // The state holds the table: too large for the stack of whoever makes a decoder by value.
  std::unique_ptr<LzwDecoderState> state_ = std::make_unique_for_overwrite<LzwDecoderState>();
  StripStatus status_;
};

}  // namespace

std::unique_ptr<StripDecoder> MakeLzwDecoder(const StripCodecSetup& setup) {
  return std::make_unique<LzwDecoder>(setup);
}
