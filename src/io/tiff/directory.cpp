/*
 * Reads TIFF directories, classic and BigTIFF, from a stream and hands out their tag values as
 * numbers, strings or raw bytes. WalkDirectoryChain follows the links from directory to directory
 * and loads the wanted one; the getters then look a tag up in the loaded entries. Each getter
 * takes the value from the entry's own field when it fits there, else from the stream at the
 * entry's offset, and decodes it in the file's byte order. Stream access goes through
 * StreamPosition and ReadAt, which move the shared stream's position and do not restore it.
 */
#include "io/tiff/directory.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>

namespace {

// String tags with this many bytes or more read as empty, which bounds what a damaged count can
// allocate.
constexpr uint32_t kMaxStringCount = 0x100000;

// Types the format does not define are counted as one byte a value, like type 0.
int ValueSize(const TagEntry& e) {
  // Never 0, so ValuesAvailable can divide by it.
  return std::max(TiffTypeSize(e.Type), 1);
}

bool FitsInline(const TagDirectory& d, const TagEntry& e) {
  // Multiplied in 64 bits: a count near 2^32 times 8 would wrap in 32 bits and could pass for a
  // small value.
  return static_cast<uint64_t>(e.Count) * ValueSize(e) <= static_cast<uint64_t>(ValueFieldSize(d));
}

// How many values of the entry's type the stream holds at its offset (at most Count).
uint32_t ValuesAvailable(const TagDirectory& d, const TagEntry& e) {
  if (FitsInline(d, e)) return e.Count;
  // Only whole values count: 10 bytes left hold two 4-byte values.
  const int64_t n = BytesAvailableAt(d, e.Value) / ValueSize(e);
  return static_cast<uint32_t>(std::min<int64_t>(n, e.Count));
}

bool IsIntegerType(uint16_t type) {
  return type == ttByte || type == ttSByte || type == ttShort || type == ttSShort ||
         type == ttLong || type == ttSLong || type == ttIfd || type == ttLong8 ||
         type == ttSLong8 || type == ttIfd8;
}

// One value of an integer type as a 64-bit number (signed types sign-extended).
int64_t DecodeWide(const uint8_t* p, uint16_t type, bool littleEndian) {
  switch (type) {
    case ttByte:
      return p[0];
    case ttSByte:
      return static_cast<int8_t>(p[0]);
    case ttShort:
      return ToHost16(p, littleEndian);
    case ttSShort:
      return static_cast<int16_t>(ToHost16(p, littleEndian));
    case ttSLong:
      return static_cast<int32_t>(ToHost32(p, littleEndian));
    case ttLong8:
    case ttSLong8:
    case ttIfd8:
      return static_cast<int64_t>(ToHost64(p, littleEndian));
    default:
      // The unsigned 32-bit types: 0xFFFFFFFF gives 4294967295 here, and -1 once a caller stores
      // it as int32_t.
      return ToHost32(p, littleEndian);
  }
}

// Values first .. first + n - 1 of an entry of an integer type, inline or at its offset; values
// the entry or the stream does not hold read as 0.
template <typename T>
void ReadIntegers(const TagDirectory& d, const TagEntry& e, uint32_t first, uint32_t n, T* out) {
  const int size = TiffTypeSize(e.Type);
  // Starts zeroed, so bytes the inline copy below does not reach decode as 0.
  std::vector<uint8_t> raw(static_cast<size_t>(n) * size, 0);
  if (FitsInline(d, e)) {
    uint8_t b[8];
    ValueFieldBytes(e, d.LittleEndian, b, d.Big);
    const uint64_t from = uint64_t{first} * size;
    // The second bound keeps the index inside b when `first` lies beyond the field.
    for (size_t i = 0; i < raw.size() && from + i < 8; ++i) raw[i] = b[from + i];
  } else {
    ReadAt(d, e.Value + uint64_t{first} * size, raw.data(), static_cast<int64_t>(raw.size()));
  }
  for (uint32_t i = 0; i < n; ++i)
    out[i] = static_cast<T>(
        DecodeWide(raw.data() + static_cast<size_t>(i) * size, e.Type, d.LittleEndian));
}

// n bytes of an entry's value from byte `at` of it: from the value field when the whole value
// fits there (its bytes past the field read as 0), else from the stream at its offset.
void ValueBytes(const TagDirectory& d, const TagEntry& e, uint64_t at, void* out, int64_t n) {
  const int64_t size = int64_t{e.Count} * std::max(TiffTypeSize(e.Type), 1);
  if (size > ValueFieldSize(d)) {
    ReadAt(d, e.Value + at, out, n);
    return;
  }
  uint8_t b[8];
  ValueFieldBytes(e, d.LittleEndian, b, d.Big);
  uint8_t* bytes = static_cast<uint8_t*>(out);
  for (int64_t i = 0; i < n; ++i) bytes[i] = at + i < 8 ? b[at + i] : 0;
}

}  // namespace

int TiffTypeSize(uint32_t type) {
  static constexpr int kSizes[19] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
  // Types 14, 15 and everything from 19 up give 0. Code that divides by the size or needs at least
  // a byte a value has to raise it to 1, as ValueSize does.
  return type < 19 ? kSizes[type] : 0;
}

uint16_t ToHost16(const uint8_t* p, bool littleEndian) {
  return littleEndian ? static_cast<uint16_t>(p[0] | p[1] << 8)
                      : static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t ToHost32(const uint8_t* p, bool littleEndian) {
  if (littleEndian)
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

uint64_t ToHost64(const uint8_t* p, bool littleEndian) {
  const uint64_t first = ToHost32(p, littleEndian), second = ToHost32(p + 4, littleEndian);
  // The half that comes first in the file is the low one in little-endian data and the high one in
  // big-endian data.
  return littleEndian ? second << 32 | first : first << 32 | second;
}

// Undoes ParseTagEntry's reading of the value field as one number, giving back the bytes in file
// order so that several small values can be picked out. In a classic big-endian file the shorts 8
// and 16 were parsed as 0x00080010; the shifts 24, 16, 8, 0 return 00 08 00 10.
void ValueFieldBytes(const TagEntry& e, bool littleEndian, uint8_t out[8], bool big) {
  const int n = big ? 8 : 4;
  for (int i = 0; i < n; ++i) {
    const int shift = littleEndian ? 8 * i : 8 * (n - 1 - i);
    out[i] = static_cast<uint8_t>(e.Value >> shift);
  }
  for (int i = n; i < 8; ++i) out[i] = 0;
}

TagEntry ParseTagEntry(const uint8_t* p, bool littleEndian, bool big) {
  if (!big)
    return {ToHost16(p, littleEndian), ToHost16(p + 2, littleEndian), ToHost32(p + 4, littleEndian),
            ToHost32(p + 8, littleEndian)};
  // BigTIFF entries are 20 bytes: the count takes 8 bytes at 4 and the value 8 bytes at 12,
  // against 4 at 4 and 4 at 8 in classic ones.
  const uint64_t count = ToHost64(p + 4, littleEndian);
  return {ToHost16(p, littleEndian), ToHost16(p + 2, littleEndian),
          static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX)),
          ToHost64(p + 12, littleEndian)};
}

int64_t StreamPosition(const TagDirectory& d, uint64_t offset) {
  // Classic offsets wrap at 32 bits.
  const uint64_t at = static_cast<uint64_t>(d.Base) + offset;
  if (!d.Big) return static_cast<uint32_t>(at);
  // Capped so that the cast cannot turn negative; BytesAvailableAt then finds nothing there.
  return at > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(at);
}

int64_t BytesAvailableAt(const TagDirectory& d, uint64_t offset) {
  return std::max<int64_t>(0, d.Source->Size() - StreamPosition(d, offset));
}

// Fills all `count` bytes of the buffer, with zeros where the stream gives none, and returns how
// many really came from the stream. Callers that must tell missing data from zeros have to check
// the result, as EntryCountAt does. A count of 0 or less leaves the buffer untouched.
int64_t ReadAt(const TagDirectory& d, uint64_t offset, void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t pos = StreamPosition(d, offset);
  int64_t got = 0;
  if (pos < d.Source->Size()) {
    d.Source->SetPosition(pos);
    got = std::max<int64_t>(0, d.Source->Read(buffer, count));
  }
  if (got < count) std::memset(static_cast<uint8_t*>(buffer) + got, 0, count - got);
  return got;
}

bool TagValuesInStream(const TagDirectory& d, uint16_t tag) {
  const TagEntry* e = FindEntry(d, tag);
  // A missing tag counts as held; false means that the stream ends before the tag's last value.
  return !e || ValuesAvailable(d, *e) == e->Count;
}

int FindTag(const TagDirectory& d, uint16_t tag) {
  for (size_t i = 0; i < d.Entries.size(); ++i)
    if (d.Entries[i].Tag == tag) return static_cast<int>(i);
  return -1;
}

// The pointer refers into Entries, so it must not be kept across a Clear or another load.
const TagEntry* FindEntry(const TagDirectory& d, uint16_t tag) {
  const int i = FindTag(d, tag);
  return i < 0 ? nullptr : &d.Entries[i];
}

int32_t GetTagInt(const TagDirectory& d, uint16_t tag, int32_t defaultValue) {
  const TagEntry* e = FindEntry(d, tag);
  if (!e) return defaultValue;
  // Other types give the low 32 bits of the value field as parsed, which may be an offset rather
  // than a value.
  if (!IsIntegerType(e->Type)) return static_cast<int32_t>(e->Value);
  int32_t value = 0;
  ReadIntegers(d, *e, 0, 1, &value);
  return value;
}

int32_t GetTagIntAt(const TagDirectory& d, uint16_t tag, uint32_t index) {
  const TagEntry* e = FindEntry(d, tag);
  if (!e || !IsIntegerType(e->Type)) return 0;
  int32_t value = 0;
  ReadIntegers(d, *e, index, 1, &value);
  return value;
}

std::vector<int32_t> GetTagIntArray(const TagDirectory& d, uint16_t tag) {
  const TagEntry* e = FindEntry(d, tag);
  if (!e) return {};
  // Goes through GetTagInt so that a single value of a non-integer type still yields its field;
  // several such values yield zeros.
  if (e->Count == 1) return {GetTagInt(d, tag, 0)};
  // Sized by what the stream holds, not by Count alone, so a damaged count cannot ask for more
  // memory than the file justifies.
  std::vector<int32_t> out(ValuesAvailable(d, *e), 0);
  if (IsIntegerType(e->Type) && !out.empty())
    ReadIntegers(d, *e, 0, static_cast<uint32_t>(out.size()), out.data());
  return out;
}

std::vector<uint64_t> GetTagOffsets(const TagDirectory& d, uint16_t tag) {
  const TagEntry* e = FindEntry(d, tag);
  if (!e) return {};
  // A single value of another type is taken as GetTagInt takes it, as a 32-bit number.
  if (e->Count == 1 && !IsIntegerType(e->Type))
    return {static_cast<uint32_t>(GetTagInt(d, tag, 0))};
  std::vector<uint64_t> out(ValuesAvailable(d, *e), 0);
  if (IsIntegerType(e->Type) && !out.empty()) {
    // DecodeWide extends the sign, so a 32-bit signed -2 arrives as 0xFFFFFFFFFFFFFFFE and the
    // mask below leaves 0xFFFFFFFE.
    ReadIntegers(d, *e, 0, static_cast<uint32_t>(out.size()), out.data());
    // Offsets and counts of 32 bits or less are unsigned.
    if (TiffTypeSize(e->Type) <= 4)
      for (uint64_t& value : out) value &= 0xFFFFFFFFu;
  }
  return out;
}

double GetTagRationalAt(const TagDirectory& d, uint16_t tag, uint32_t index) {
  const TagEntry* e = FindEntry(d, tag);
  if (!e || index >= e->Count) return 0.0;
  // Writers store fractions as whole numbers and as floating point too.
  if (IsIntegerType(e->Type)) return GetTagIntAt(d, tag, index);
  if (e->Type == ttFloat) {
    uint8_t b[4];
    // ValueBytes leaves the bytes in file order; ToHost32 puts them right before the bits are
    // taken as a float.
    ValueBytes(d, *e, uint64_t{index} * 4, b, 4);
    return std::bit_cast<float>(ToHost32(b, d.LittleEndian));
  }
  uint8_t b[8];
  ValueBytes(d, *e, uint64_t{index} * 8, b, 8);
  if (e->Type == ttDouble) return std::bit_cast<double>(ToHost64(b, d.LittleEndian));
  if (e->Type != ttRational && e->Type != ttSRational) return 0.0;
  const int32_t num = static_cast<int32_t>(ToHost32(b, d.LittleEndian));
  int32_t den = static_cast<int32_t>(ToHost32(b + 4, d.LittleEndian));
  // A zero denominator counts as 1, so 72/0 reads as 72 instead of dividing by zero.
  if (den == 0) den = 1;
  return static_cast<double>(num) / den;
}

double GetTagRational(const TagDirectory& d, uint16_t tag) {
  return FindEntry(d, tag) ? GetTagRationalAt(d, tag, 0) : 0.0;
}

std::vector<uint8_t> GetTagBytes(const TagDirectory& d, uint16_t tag) {
  const TagEntry* e = FindEntry(d, tag);
  if (!e) return {};
  // Classic files' blocks are read at the value field's offset whatever their size.
  if (d.Big && FitsInline(d, *e)) return GetTagValueBytes(d, tag);
  // Count is taken as a number of bytes whatever the type, and the block is cut short where the
  // stream ends.
  std::vector<uint8_t> out(
      static_cast<size_t>(std::min<int64_t>(e->Count, BytesAvailableAt(d, e->Value))));
  ReadAt(d, e->Value, out.data(), static_cast<int64_t>(out.size()));
  return out;
}

std::vector<uint8_t> GetTagValueBytes(const TagDirectory& d, uint16_t tag) {
  const TagEntry* e = FindEntry(d, tag);
  if (!e) return {};
  // Unlike GetTagBytes this multiplies by the type's size, so three shorts give 6 bytes; a type
  // without a size gives an empty block.
  const int64_t size = int64_t{e->Count} * TiffTypeSize(e->Type);
  if (size <= ValueFieldSize(d)) {
    uint8_t b[8];
    ValueFieldBytes(*e, d.LittleEndian, b, d.Big);
    return std::vector<uint8_t>(b, b + size);
  }
  std::vector<uint8_t> out(
      static_cast<size_t>(std::min<int64_t>(size, BytesAvailableAt(d, e->Value))));
  ReadAt(d, e->Value, out.data(), static_cast<int64_t>(out.size()));
  return out;
}

std::string GetTagString(const TagDirectory& d, uint16_t tag) {
  const TagEntry* e = FindEntry(d, tag);
  if (!e || e->Count < 1 || e->Count >= kMaxStringCount) return {};
  // The last byte is taken to be the terminating null and left out unchecked: a count of 6 gives 5
  // characters, a count of 1 an empty string.
  std::string s(e->Count - 1, '\0');
  ValueBytes(d, *e, 0, s.data(), static_cast<int64_t>(s.size()));
  return s;
}

std::u16string GetTagWideString(const TagDirectory& d, uint16_t tag) {
  const TagEntry* e = FindEntry(d, tag);
  if (!e || e->Count >= kMaxStringCount) return {};
  // Count is in bytes; an odd last byte is dropped, so 7 gives 3 units.
  const uint32_t units = e->Count / 2;
  if (units == 0) return {};
  std::vector<uint8_t> b(static_cast<size_t>(units) * 2);
  ValueBytes(d, *e, 0, b.data(), static_cast<int64_t>(b.size()));
  std::u16string s(units, u'\0');
  // Low byte first whatever the file's byte order. A terminating null stays in the string.
  for (uint32_t i = 0; i < units; ++i) s[i] = static_cast<char16_t>(b[2 * i] | b[2 * i + 1] << 8);
  return s;
}

std::string GetTagInlineString(const TagDirectory& d, uint16_t tag) {
  const TagEntry* e = FindEntry(d, tag);
  if (!e || e->Count < 1 || e->Count >= kMaxStringCount) return {};
  // Keeps all Count bytes, including a terminating null that GetTagString would drop.
  std::string s(e->Count, '\0');
  ValueBytes(d, *e, 0, s.data(), e->Count);
  return s;
}

namespace {

// The shape of a directory: its entry count's bytes, each entry's, and its next link's.
struct DirectoryShape {
  int countBytes, entryBytes, linkBytes;
};

DirectoryShape ShapeOf(const TagDirectory& d) {
  // A classic directory of 10 entries thus takes 2 + 120 + 4 = 126 bytes.
  return d.Big ? DirectoryShape{8, 20, 8} : DirectoryShape{2, 12, 4};
}

// The entry count at `offset`, or -1 when the stream does not hold it. Counts beyond what a
// directory may sensibly hold (BigTIFF's are 64-bit) are taken as 65535.
int64_t EntryCountAt(const TagDirectory& d, uint64_t offset) {
  uint8_t b[8];
  const DirectoryShape shape = ShapeOf(d);
  if (ReadAt(d, offset, b, shape.countBytes) != shape.countBytes) return -1;
  if (!d.Big) return ToHost16(b, d.LittleEndian);
  // The cap also keeps the count within the 16 bits of EntryCount and the table's size small, at
  // most 65535 x 20 bytes.
  return static_cast<int64_t>(std::min<uint64_t>(ToHost64(b, d.LittleEndian), 65535));
}

}  // namespace

// Returns the offsets of the directories in chain order. The first offset is followed as given,
// while later links must pass the checks at the end of the loop. A directory whose entries run
// past the end of the stream is still listed, as the last one, with lastTruncated set.
std::vector<uint64_t> ListDirectoryChain(const TagDirectory& dir, uint64_t firstOffset,
                                         bool& lastTruncated) {
  const int64_t streamSize = dir.Source->Size();
  const DirectoryShape shape = ShapeOf(dir);
  std::vector<uint64_t> offsets;
  lastTruncated = false;
  // Every directory visited, so that a chain that loops back ends there.
  std::unordered_set<uint64_t> visited;
  uint64_t offset = firstOffset;
  while (offset != 0) {
    visited.insert(offset);
    offsets.push_back(offset);
    const int64_t n = EntryCountAt(dir, offset);
    const uint64_t entriesAt = offset + shape.countBytes;
    if (n < 0 || BytesAvailableAt(dir, entriesAt) < n * shape.entryBytes) {
      lastTruncated = true;
      break;
    }
    uint64_t nextAt = entriesAt + static_cast<uint64_t>(n) * shape.entryBytes;
    // Keeps the sum within 32 bits, like other classic offsets.
    if (!dir.Big) nextAt = static_cast<uint32_t>(nextAt);
    // A file that stops right after the entries has no link; the chain ends there and the
    // directory still counts as complete.
    if (StreamPosition(dir, nextAt) >= streamSize) break;
    uint8_t b[8];
    ReadAt(dir, nextAt, b, shape.linkBytes);
    const uint64_t next = dir.Big ? ToHost64(b, dir.LittleEndian) : ToHost32(b, dir.LittleEndian);
    const bool negative =
        dir.Big ? next > static_cast<uint64_t>(INT64_MAX) : static_cast<int32_t>(next) < 0;
    const bool malformed = negative || next < static_cast<uint64_t>(dir.Base) + 8 ||
                           next >= static_cast<uint64_t>(streamSize) || visited.count(next) != 0;
    // A bad link ends the chain like a 0 link, keeping what was found: if the second directory
    // points back to the first, the result is those two.
    offset = malformed ? 0 : next;
  }
  return offsets;
}

void LoadDirectoryAt(TagDirectory& dir, uint64_t offset, bool truncated) {
  // The shape, byte order, base and source are read from `dir` after this, so Clear has to leave
  // them alone.
  dir.Clear();
  const DirectoryShape shape = ShapeOf(dir);
  // An unreadable count gives a directory with no entries that is still marked as loaded.
  const int64_t n = std::max<int64_t>(EntryCountAt(dir, offset), 0);
  const int64_t entryBytes = n * shape.entryBytes;
  std::vector<uint8_t> raw(static_cast<size_t>(entryBytes));
  // Entries beyond the end of the stream come out as zeros, so a truncated directory keeps its
  // full entry count.
  ReadAt(dir, offset + shape.countBytes, raw.data(), entryBytes);
  dir.Entries.resize(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i)
    dir.Entries[static_cast<size_t>(i)] =
        ParseTagEntry(raw.data() + i * shape.entryBytes, dir.LittleEndian, dir.Big);
  dir.EntryCount = static_cast<uint16_t>(n);
  dir.Loaded = true;
  dir.Truncated = truncated;
}

bool WalkDirectoryChain(TagDirectory& dir, int32_t wanted, uint64_t firstOffset, int32_t& counter) {
  bool lastTruncated = false;
  const std::vector<uint64_t> offsets = ListDirectoryChain(dir, firstOffset, lastTruncated);
  // Set before `wanted` is checked, so the caller learns the chain's length even when the call
  // fails; `dir` is then left cleared.
  counter = static_cast<int32_t>(offsets.size());
  dir.Clear();
  if (wanted < 0 || wanted >= counter) return false;
  LoadDirectoryAt(dir, offsets[static_cast<size_t>(wanted)],
                  lastTruncated && wanted == counter - 1);
  return true;
}
