// The TIFF tag directory: the 12-byte entries of one image file directory (IFD), the walk along
// the chain of directories, and the operations that fetch tag values.
//
// Values are fetched as they stand in the file: a value that lies past the end of the stream
// reads as 0 (the stream's bytes are never read past its end), and no fetch allocates more
// than the stream could hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/stream.h"

enum TiffFieldType : uint16_t {
  ttByte = 1,
  ttAscii = 2,
  ttShort = 3,
  ttLong = 4,
  ttRational = 5,
  ttSByte = 6,
  ttUndefined = 7,
  ttSShort = 8,
  ttSLong = 9,
  ttSRational = 10,
  ttFloat = 11,
  ttDouble = 12,
  ttIfd = 13,    // an offset of a sub-directory, as LONG
  ttLong8 = 16,  // BigTIFF's 64-bit types
  ttSLong8 = 17,
  ttIfd8 = 18,
};

// Size of one value of a field type (type 0 counts as 1 byte; undefined types as 0).
int TiffTypeSize(uint32_t type);

// One directory entry, in host byte order. The value field of a big-endian file is one number
// (of 32 bits, or 64 in BigTIFF), so an inline SHORT sits in its high bits there and in its low
// bits in a little-endian file.
struct TagEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;  // BigTIFF's 64-bit counts are held up to 2^32 - 1
  uint64_t Value = 0;
};

// One directory entry as read: the value's bytes in the file's byte order (inline values
// included), as far as the stream holds them. An entry that points at a sub-directory the
// reader parses (EXIF, GPS, interoperability) holds that directory's entries in Sub.
struct TiffEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  std::vector<uint8_t> Bytes;
  std::vector<TiffEntry> Sub;
  bool IsSubDirectory = false;  // Sub holds the directory the value points at
};

struct TagDirectory {
  bool LittleEndian = true;
  bool Big = false;  // BigTIFF: 8-byte offsets, counts and value fields, 20-byte entries
  TStream* Source = nullptr;
  std::vector<TagEntry> Entries;
  bool Loaded = false;     // Entries hold a directory read from Source
  bool Truncated = false;  // the stream ends inside the entries (they read as zeros there)
  uint16_t EntryCount = 0;
  int64_t Base = 0;  // stream position of the header; offsets are relative to it

  void Clear() {
    Entries.clear();
    Loaded = false;
    Truncated = false;
    EntryCount = 0;
  }
};

// Byte order of the file.
uint16_t ToHost16(const uint8_t* p, bool littleEndian);
uint32_t ToHost32(const uint8_t* p, bool littleEndian);
uint64_t ToHost64(const uint8_t* p, bool littleEndian);
// The bytes of an entry's value field in file order: 4, or 8 in BigTIFF (`big`).
void ValueFieldBytes(const TagEntry& e, bool littleEndian, uint8_t out[8], bool big = false);
// Parses one entry (12 bytes, 20 in BigTIFF) in the given byte order.
TagEntry ParseTagEntry(const uint8_t* p, bool littleEndian, bool big = false);
// Bytes of an entry's value field: 4, or 8 in BigTIFF.
inline int ValueFieldSize(const TagDirectory& d) {
  return d.Big ? 8 : 4;
}

// The stream position of a file offset: Base + offset (in a classic file its low 32 bits).
int64_t StreamPosition(const TagDirectory& d, uint64_t offset);
// Reads `count` bytes at Base + offset (in a classic file only the low 32 bits of the sum are a
// position); bytes past the end of the stream are set to 0. Returns how many were really read.
int64_t ReadAt(const TagDirectory& d, uint64_t offset, void* buffer, int64_t count);
// The number of bytes of the stream at and after Base + offset.
int64_t BytesAvailableAt(const TagDirectory& d, uint64_t offset);

// False when the tag's values run past the end of the stream (an absent tag is whole).
bool TagValuesInStream(const TagDirectory& d, uint16_t tag);

// The first entry with the tag, or -1.
int FindTag(const TagDirectory& d, uint16_t tag);
const TagEntry* FindEntry(const TagDirectory& d, uint16_t tag);

int32_t GetTagInt(const TagDirectory& d, uint16_t tag, int32_t defaultValue);
int32_t GetTagIntAt(const TagDirectory& d, uint16_t tag, uint32_t index);
// Count values as GetTagIntAt gives them; the count is limited to the values the stream holds.
std::vector<int32_t> GetTagIntArray(const TagDirectory& d, uint16_t tag);
// Offsets or byte counts (SHORT, LONG or BigTIFF's LONG8 and IFD8 values) the same way.
std::vector<uint64_t> GetTagOffsets(const TagDirectory& d, uint16_t tag);
double GetTagRational(const TagDirectory& d, uint16_t tag);
double GetTagRationalAt(const TagDirectory& d, uint16_t tag, uint32_t index);
// Count bytes at the value offset (limited to what the stream holds past it); empty when absent.
std::vector<uint8_t> GetTagBytes(const TagDirectory& d, uint16_t tag);
// Count x the type's size bytes of the value, inline or at the offset.
std::vector<uint8_t> GetTagValueBytes(const TagDirectory& d, uint16_t tag);
std::string GetTagString(const TagDirectory& d, uint16_t tag);
std::u16string GetTagWideString(const TagDirectory& d, uint16_t tag);
std::string GetTagInlineString(const TagDirectory& d, uint16_t tag);

// Walks the chain of directories that starts at `firstOffset`, loading directory `wanted` into
// `dir` (whose Source, Base and LittleEndian are set), and counts the directories into
// `counter`. Malformed links end the chain: one to itself or to any directory already visited,
// a negative one, one below Base + 8 and one at or past the end of the stream; a directory
// whose entries the stream ends inside is counted, loaded when wanted (marked Truncated) and
// ends the chain. Returns false when the wanted directory was not found.
bool WalkDirectoryChain(TagDirectory& dir, int32_t wanted, uint64_t firstOffset, int32_t& counter);

// The offsets of the directories of that chain, in order, each once (the same links end it), in
// time linear in their number. `lastTruncated`: the stream ends inside the last one's entries.
std::vector<uint64_t> ListDirectoryChain(const TagDirectory& dir, uint64_t firstOffset,
                                         bool& lastTruncated);
// Loads the entries of the directory at `offset` into `dir` (whose Source, Base and LittleEndian
// are set); `truncated` marks it as one the stream ends inside (its missing entries read as 0).
void LoadDirectoryAt(TagDirectory& dir, uint64_t offset, bool truncated);
