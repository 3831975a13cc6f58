#include "io/tiff/directory.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>

namespace {

constexpr uint32_t kMaxStringCount = 0x100000;

// The stream position of a file offset.
int64_t PositionOf(const TagDirectory& d, uint32_t offset) {
  return static_cast<uint32_t>(static_cast<uint64_t>(d.Base) + offset);
}

// Types the format does not define are counted as one byte a value, like type 0.
int ValueSize(const TagEntry& e) {
  return std::max(TiffTypeSize(e.Type), 1);
}

bool FitsInline(const TagEntry& e) {
  return static_cast<uint64_t>(e.Count) * ValueSize(e) <= 4;
}

// How many values of the entry's type the stream holds at its offset (at most Count).
uint32_t ValuesAvailable(const TagDirectory& d, const TagEntry& e) {
  if (FitsInline(e)) return e.Count;
  const int64_t n = BytesAvailableAt(d, e.Value) / ValueSize(e);
  return static_cast<uint32_t>(std::min<int64_t>(n, e.Count));
}

bool IsIntegerType(uint16_t type) {
  return type == ttByte || type == ttSByte || type == ttShort || type == ttSShort ||
         type == ttLong || type == ttSLong;
}

// One integer value of the entry's type from its bytes in the file's order.
int32_t DecodeInteger(const uint8_t* p, uint16_t type, bool littleEndian) {
  switch (type) {
    case ttByte:
      return p[0];
    case ttSByte:
      return static_cast<int8_t>(p[0]);
    case ttShort:
      return ToHost16(p, littleEndian);
    case ttSShort:
      return static_cast<int16_t>(ToHost16(p, littleEndian));
    default:
      return static_cast<int32_t>(ToHost32(p, littleEndian));
  }
}

// Values first .. first + n - 1 of an entry of an integer type, inline or at its offset; values
// the entry or the stream does not hold read as 0.
void ReadIntegers(const TagDirectory& d, const TagEntry& e, uint32_t first, uint32_t n,
                  int32_t* out) {
  const int size = TiffTypeSize(e.Type);
  std::vector<uint8_t> raw(static_cast<size_t>(n) * size, 0);
  if (FitsInline(e)) {
    uint8_t b[4];
    ValueFieldBytes(e, d.LittleEndian, b);
    const uint64_t from = uint64_t{first} * size;
    for (size_t i = 0; i < raw.size() && from + i < 4; ++i) raw[i] = b[from + i];
  } else {
    ReadAt(d, static_cast<uint32_t>(e.Value + uint64_t{first} * size), raw.data(),
           static_cast<int64_t>(raw.size()));
  }
  for (uint32_t i = 0; i < n; ++i)
    out[i] = DecodeInteger(raw.data() + static_cast<size_t>(i) * size, e.Type, d.LittleEndian);
}

}  // namespace

int TiffTypeSize(uint32_t type) {
  static constexpr int kSizes[13] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type < 13 ? kSizes[type] : 0;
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

void ValueFieldBytes(const TagEntry& e, bool littleEndian, uint8_t out[4]) {
  for (int i = 0; i < 4; ++i) {
    const int shift = littleEndian ? 8 * i : 8 * (3 - i);
    out[i] = static_cast<uint8_t>(e.Value >> shift);
  }
}

TagEntry ParseTagEntry(const uint8_t* p, bool littleEndian) {
  return {ToHost16(p, littleEndian), ToHost16(p + 2, littleEndian), ToHost32(p + 4, littleEndian),
          ToHost32(p + 8, littleEndian)};
}

int64_t BytesAvailableAt(const TagDirectory& d, uint32_t offset) {
  return std::max<int64_t>(0, d.Source->Size() - PositionOf(d, offset));
}

int64_t ReadAt(const TagDirectory& d, uint32_t offset, void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t pos = PositionOf(d, offset);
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
  return !e || ValuesAvailable(d, *e) == e->Count;
}

int FindTag(const TagDirectory& d, uint16_t tag) {
  for (size_t i = 0; i < d.Entries.size(); ++i)
    if (d.Entries[i].Tag == tag) return static_cast<int>(i);
  return -1;
}

const TagEntry* FindEntry(const TagDirectory& d, uint16_t tag) {
  const int i = FindTag(d, tag);
  return i < 0 ? nullptr : &d.Entries[i];
}

int32_t GetTagInt(const TagDirectory& d, uint16_t tag, int32_t defaultValue) {
  const TagEntry* e = FindEntry(d, tag);
  if (!e) return defaultValue;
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
  if (e->Count == 1) return {GetTagInt(d, tag, 0)};
  std::vector<int32_t> out(ValuesAvailable(d, *e), 0);
  if (IsIntegerType(e->Type) && !out.empty())
    ReadIntegers(d, *e, 0, static_cast<uint32_t>(out.size()), out.data());
  return out;
}

double GetTagRationalAt(const TagDirectory& d, uint16_t tag, uint32_t index) {
  const TagEntry* e = FindEntry(d, tag);
  if (!e || index >= e->Count) return 0.0;
  // Writers store fractions as whole numbers and as floating point too.
  if (IsIntegerType(e->Type)) return GetTagIntAt(d, tag, index);
  if (e->Type == ttFloat) {
    uint8_t b[4];
    if (FitsInline(*e))
      ValueFieldBytes(*e, d.LittleEndian, b);
    else
      ReadAt(d, static_cast<uint32_t>(e->Value + uint64_t{index} * 4), b, 4);
    return std::bit_cast<float>(ToHost32(b, d.LittleEndian));
  }
  if (e->Type == ttDouble) {
    uint8_t b[8];
    ReadAt(d, static_cast<uint32_t>(e->Value + uint64_t{index} * 8), b, 8);
    const uint64_t high = ToHost32(b + (d.LittleEndian ? 4 : 0), d.LittleEndian),
                   low = ToHost32(b + (d.LittleEndian ? 0 : 4), d.LittleEndian);
    return std::bit_cast<double>(high << 32 | low);
  }
  if (e->Type != ttRational && e->Type != ttSRational) return 0.0;
  uint8_t b[8];
  ReadAt(d, static_cast<uint32_t>(e->Value + uint64_t{index} * 8), b, 8);
  const int32_t num = static_cast<int32_t>(ToHost32(b, d.LittleEndian));
  int32_t den = static_cast<int32_t>(ToHost32(b + 4, d.LittleEndian));
  if (den == 0) den = 1;
  return static_cast<double>(num) / den;
}

double GetTagRational(const TagDirectory& d, uint16_t tag) {
  return FindEntry(d, tag) ? GetTagRationalAt(d, tag, 0) : 0.0;
}

std::vector<uint8_t> GetTagBytes(const TagDirectory& d, uint16_t tag) {
  const TagEntry* e = FindEntry(d, tag);
  if (!e) return {};
  std::vector<uint8_t> out(
      static_cast<size_t>(std::min<int64_t>(e->Count, BytesAvailableAt(d, e->Value))));
  ReadAt(d, e->Value, out.data(), static_cast<int64_t>(out.size()));
  return out;
}

std::vector<uint8_t> GetTagValueBytes(const TagDirectory& d, uint16_t tag) {
  const TagEntry* e = FindEntry(d, tag);
  if (!e) return {};
  const int64_t size = int64_t{e->Count} * TiffTypeSize(e->Type);
  if (size <= 4) {
    uint8_t b[4];
    ValueFieldBytes(*e, d.LittleEndian, b);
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
  const uint32_t n = e->Count - 1;
  if (e->Count <= 4) {
    uint8_t b[4];
    ValueFieldBytes(*e, d.LittleEndian, b);
    return std::string(reinterpret_cast<const char*>(b), n);
  }
  std::string s(n, '\0');
  ReadAt(d, e->Value, s.data(), n);
  return s;
}

std::u16string GetTagWideString(const TagDirectory& d, uint16_t tag) {
  const TagEntry* e = FindEntry(d, tag);
  if (!e || e->Count >= kMaxStringCount) return {};
  const uint32_t units = e->Count / 2;
  if (units == 0) return {};
  std::vector<uint8_t> b(static_cast<size_t>(units) * 2);
  if (e->Count <= 4) {
    uint8_t v[4];
    ValueFieldBytes(*e, d.LittleEndian, v);
    std::memcpy(b.data(), v, b.size());
  } else {
    ReadAt(d, e->Value, b.data(), static_cast<int64_t>(b.size()));
  }
  std::u16string s(units, u'\0');
  for (uint32_t i = 0; i < units; ++i) s[i] = static_cast<char16_t>(b[2 * i] | b[2 * i + 1] << 8);
  return s;
}

std::string GetTagInlineString(const TagDirectory& d, uint16_t tag) {
  const TagEntry* e = FindEntry(d, tag);
  if (!e || e->Count < 1 || e->Count >= kMaxStringCount) return {};
  if (e->Count <= 4) {
    uint8_t b[4];
    ValueFieldBytes(*e, d.LittleEndian, b);
    return std::string(reinterpret_cast<const char*>(b), e->Count);
  }
  std::string s(e->Count, '\0');
  ReadAt(d, e->Value, s.data(), e->Count);
  return s;
}

std::vector<uint32_t> ListDirectoryChain(const TagDirectory& dir, uint32_t firstOffset,
                                         bool& lastTruncated) {
  const int64_t streamSize = dir.Source->Size();
  std::vector<uint32_t> offsets;
  lastTruncated = false;
  // Every directory visited, so that a chain that loops back ends there.
  std::unordered_set<uint32_t> visited;
  uint32_t offset = firstOffset;
  while (offset != 0) {
    visited.insert(offset);
    offsets.push_back(offset);
    uint8_t b[4];
    const bool countRead = ReadAt(dir, offset, b, 2) == 2;
    const uint16_t n = countRead ? ToHost16(b, dir.LittleEndian) : 0;
    const uint32_t entriesAt = offset + 2;
    if (!countRead || BytesAvailableAt(dir, entriesAt) < int64_t{n} * 12) {
      lastTruncated = true;
      break;
    }
    const uint32_t nextAt = static_cast<uint32_t>(entriesAt + uint64_t{n} * 12);
    if (PositionOf(dir, nextAt) >= streamSize) break;
    ReadAt(dir, nextAt, b, 4);
    const uint32_t next = ToHost32(b, dir.LittleEndian);
    const bool malformed = static_cast<int32_t>(next) < 0 || next < dir.Base + 8 ||
                           next >= streamSize || visited.count(next) != 0;
    offset = malformed ? 0 : next;
  }
  return offsets;
}

void LoadDirectoryAt(TagDirectory& dir, uint32_t offset, bool truncated) {
  dir.Clear();
  uint8_t b[2];
  const uint16_t n = ReadAt(dir, offset, b, 2) == 2 ? ToHost16(b, dir.LittleEndian) : 0;
  const int64_t entryBytes = int64_t{n} * 12;
  std::vector<uint8_t> raw(static_cast<size_t>(entryBytes));
  ReadAt(dir, offset + 2, raw.data(), entryBytes);
  dir.Entries.resize(n);
  for (uint16_t i = 0; i < n; ++i)
    dir.Entries[i] = ParseTagEntry(raw.data() + size_t{i} * 12, dir.LittleEndian);
  dir.EntryCount = n;
  dir.Loaded = true;
  dir.Truncated = truncated;
}

bool WalkDirectoryChain(TagDirectory& dir, int32_t wanted, uint32_t firstOffset, int32_t& counter) {
  bool lastTruncated = false;
  const std::vector<uint32_t> offsets = ListDirectoryChain(dir, firstOffset, lastTruncated);
  counter = static_cast<int32_t>(offsets.size());
  dir.Clear();
  if (wanted < 0 || wanted >= counter) return false;
  LoadDirectoryAt(dir, offsets[static_cast<size_t>(wanted)],
                  lastTruncated && wanted == counter - 1);
  return true;
}
