// What a codec says of the data it was given: nothing wrong, or the fault and the row of the
// strip (or tile, or plane) where it arose. Codecs return it; they never throw for bad data.
#pragma once

#include <cstdint>

enum class CodecFault : uint8_t {
  kNone,
  kLzwCodeOutOfRange,  // a code names no entry of the table yet
  kLzwTableOverflow,   // more entries than 12-bit codes can name, without a clear code
  kFaxNoCode,          // bits that match no run or mode code
  kJpegData,           // the JPEG decoder stopped on the data (its message says why)
  kFaxDataEnded,       // the strip's bytes end inside the row or before it
  kFaxRowLength,       // a row's runs end before its width (an end of line) or past it
  kDataEnded,          // the strip's data ends before its last row
  kDeflateData,        // Deflate data that does not decode
  kZstdData,           // ZSTD data that does not decode
  kLzmaData,           // LZMA data that does not decode
  kWebpData,           // a WebP image that does not decode, or not of the strip's width
  kRowUnusable,        // a row of this geometry cannot be held
  kWriteFailed,        // an encoder's output stream took fewer bytes than it was given
};

struct CodecStatus {
  CodecFault Fault = CodecFault::kNone;
  int32_t Row = 0;  // the row of the strip, counted from 0, where the fault arose

  bool Ok() const { return Fault == CodecFault::kNone; }
};

// The fault as a clause for users: "LZW code out of range", "no code matches".
const char* CodecFaultText(CodecFault fault);
