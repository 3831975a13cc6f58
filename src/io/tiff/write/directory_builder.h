// The directory a TIFF writer builds: entries are appended as the tags are decided, values that
// do not fit in an entry are written to the stream at once, and the whole directory is written,
// sorted by tag, once the image data is out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "io/tiff/directory.h"
#include "io/tiff/tags_handler.h"
#include "platform/stream.h"

struct TRationalValue {
  uint32_t Numerator = 0;
  uint32_t Denominator = 1;
};

class TPendingDirectory {
 public:
  TPendingDirectory(TStream& stream, bool& abortFlag) : stream_(stream), abortFlag_(abortFlag) {}

  // Every operation appends one entry. A value of at most four bytes goes into the entry itself,
  // left-justified; a longer one is written at the stream's position and the entry holds that
  // position. (A reader takes any value that fits in four bytes from the entry, so nothing that
  // fits may be put out of line.)
  void AddTagShort(uint16_t tag, uint16_t value);
  void AddTagLong(uint16_t tag, uint32_t value);
  void AddTagShortArray(uint16_t tag, std::span<const uint16_t> values);
  void AddTagLongArray(uint16_t tag, std::span<const uint32_t> values);
  void AddTagRational(uint16_t tag, uint32_t numerator, uint32_t denominator);
  // RATIONAL, or SRATIONAL (type 10) for the signed fields of the EXIF group.
  void AddTagRationalArray(uint16_t tag, std::span<const TRationalValue> values,
                           uint16_t type = ttRational);
  // Nothing when the text is empty; else the text and a NUL.
  void AddTagAscii(uint16_t tag, const std::string& text);
  // Nothing when the text is empty; else UTF-16LE and a 16-bit NUL, as BYTEs.
  void AddTagWideText(uint16_t tag, const std::u16string& text);
  // UNDEFINED, at most four bytes (the rest is dropped).
  void AddTagInlineBytes(uint16_t tag, std::span<const uint8_t> bytes);
  // A directory kept in memory (count, entries, values with offsets from its start) as one
  // UNDEFINED value; its out-of-line offsets are moved to where it lands. Nothing when it holds
  // less than one entry's worth of bytes.
  void AddTagSubDirectory(uint16_t tag, const TIETagsHandler& handler);
  // Any value given as the bytes of `count` values of `type`.
  void AddTagBytes(uint16_t tag, uint16_t type, uint32_t count, std::span<const uint8_t> bytes);

  // Writes the directory at the stream's position, after a 0 byte when that position is odd:
  // the entry count, the entries sorted by tag and `nextOffset`. Returns where it starts.
  uint32_t WriteDirectory(uint32_t nextOffset);

  const std::vector<TagEntry>& Entries() const { return entries_; }
  TStream& Stream() { return stream_; }
  bool& AbortFlag() { return abortFlag_; }
  // The stream position as a file offset; beyond what 32 bits hold the write is aborted.
  uint32_t Position();

 private:
  TStream& stream_;
  bool& abortFlag_;
  std::vector<TagEntry> entries_;
};

// Little-endian stores.
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
