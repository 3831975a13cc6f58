/*
 * Maps each fault to a fixed clause of text; the strings are literals, so a caller may keep the
 * pointer and must not free it.
 */
#include "io/codecs/codec_status.h"

const char* CodecFaultText(CodecFault fault) {
  // There is no default label, so a compiler that checks switches over enums can report an
  // enumerator added without a text.
  switch (fault) {
    case CodecFault::kNone:
      return "";
    case CodecFault::kLzwCodeOutOfRange:
      return "LZW code out of range";
    case CodecFault::kLzwTableOverflow:
      return "LZW table full without a clear code";
    case CodecFault::kFaxNoCode:
      return "no code matches";
    case CodecFault::kJpegData:
      return "JPEG data cannot be decoded";
    case CodecFault::kFaxDataEnded:
      return "the data ends inside the row";
    case CodecFault::kFaxRowLength:
      return "the row's runs do not add up to its width";
    case CodecFault::kDataEnded:
      return "the data ends before the strip's last row";
    case CodecFault::kDeflateData:
      return "Deflate data that does not decode";
    case CodecFault::kZstdData:
      return "ZSTD data that does not decode";
    case CodecFault::kLzmaData:
      return "LZMA data that does not decode";
    case CodecFault::kWebpData:
      return "a WebP image that does not decode or does not fit the strip";
    case CodecFault::kRowUnusable:
      return "a row of this size cannot be held";
    case CodecFault::kWriteFailed:
      return "the output took fewer bytes than it was given";
  }
  // Reached only by a value that names no enumerator, such as one cast from 200.
  return "";
}
