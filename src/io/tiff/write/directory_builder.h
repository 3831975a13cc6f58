// The directory a TIFF writer builds: entries are appended as the tags are decided, values that
// do not fit in an entry are written to the stream at once, and the whole directory is written,
// sorted by tag, once the image data is out. Classic TIFF (12-byte entries, 4-byte value fields
// and offsets) or BigTIFF (20-byte entries, 8-byte counts, value fields and offsets).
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
  TPendingDirectory(TStream& stream, bool& abortFlag, bool big = false)
      : stream_(stream), abortFlag_(abortFlag), big_(big), outgrew_(&outgrewOwn_) {}
  TPendingDirectory(const TPendingDirectory&) = delete;
  TPendingDirectory& operator=(const TPendingDirectory&) = delete;

  // A directory of the same file (EXIF, GPS, interoperability): the same form; an offset it
  // cannot hold counts as this one's.
  TPendingDirectory SubDirectory() { return {stream_, abortFlag_, big_, *outgrew_}; }

  // Every operation appends one entry. A value that fits in the value field (four bytes, eight
  // in BigTIFF) goes into the entry itself, left-justified; a longer one is written at the
  // stream's position and the entry holds that position. (A reader takes any value that fits
  // from the entry, so nothing that fits may be put out of line.)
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
  // Positions of data in the file (strip or tile offsets) or their byte counts: LONG, or in
  // BigTIFF LONG8 when one passes 32 bits.
  void AddTagOffsets(uint16_t tag, std::span<const uint64_t> values);
  // The offset of a sub-directory: `classicType` (LONG or IFD) in classic TIFF, IFD8 in BigTIFF.
  void AddTagIfd(uint16_t tag, uint64_t offset, uint16_t classicType = ttLong);

  // Writes the directory at the stream's position, after a 0 byte when that position is odd:
  // the entry count, the entries sorted by tag and `nextOffset`. Returns where it starts.
  uint64_t WriteDirectory(uint64_t nextOffset);

  const std::vector<TagEntry>& Entries() const { return entries_; }
  TStream& Stream() { return stream_; }
  bool& AbortFlag() { return abortFlag_; }
  bool Big() const { return big_; }
  // The stream position as a file offset; Holds(position) else 0.
  uint64_t Position();
  // Whether the form addresses `position`. A negative one (a stream that cannot tell where it
  // is, like a pipe, cannot take a TIFF) or, in classic TIFF, one past 32 bits aborts the
  // write; the second is marked as one that BigTIFF would hold.
  bool Holds(int64_t position);
  // The write stopped at an offset classic TIFF cannot hold.
  bool OutgrewClassic() const { return *outgrew_; }

 private:
  TPendingDirectory(TStream& stream, bool& abortFlag, bool big, bool& outgrew)
      : stream_(stream), abortFlag_(abortFlag), big_(big), outgrew_(&outgrew) {}
  int ValueFieldBytes() const { return big_ ? 8 : 4; }

  TStream& stream_;
  bool& abortFlag_;
  const bool big_;
  bool outgrewOwn_ = false;
  bool* outgrew_;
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
inline void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
