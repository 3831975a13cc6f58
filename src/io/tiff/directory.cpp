#include "io/tiff/directory.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

constexpr uint32_t kMaxStringCount = 0x100000;

// The stream position of a file offset.
int64_t PositionOf(const TagDirectory& d, uint32_t offset) {
  return static_cast<uint32_t>(static_cast<uint64_t>(d.Base) + offset);
}

// Element i of an inline SHORT or LONG value.
uint32_t InlineElement(const TagEntry& e, bool littleEndian, uint32_t i) {
  if (e.Type == ttLong) return e.Value;
  const bool low = littleEndian ? (i % 2 == 0) : (i % 2 == 1);
  return low ? (e.Value & 0xFFFF) : (e.Value >> 16);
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
  if (e->Type == ttShort) return static_cast<int32_t>(InlineElement(*e, d.LittleEndian, 0));
  return static_cast<int32_t>(e->Value);
}

int32_t GetTagIntAt(const TagDirectory& d, uint16_t tag, uint32_t index) {
  const TagEntry* e = FindEntry(d, tag);
  if (!e || (e->Type != ttShort && e->Type != ttLong)) return 0;
  if (FitsInline(*e)) return static_cast<int32_t>(InlineElement(*e, d.LittleEndian, index));
  const int size = TiffTypeSize(e->Type);
  uint8_t b[4];
  ReadAt(d, static_cast<uint32_t>(e->Value + uint64_t{index} * size), b, size);
  return static_cast<int32_t>(size == 2 ? ToHost16(b, d.LittleEndian)
                                        : ToHost32(b, d.LittleEndian));
}

std::vector<int32_t> GetTagIntArray(const TagDirectory& d, uint16_t tag) {
  const TagEntry* e = FindEntry(d, tag);
  if (!e) return {};
  if (e->Count == 1) return {GetTagInt(d, tag, 0)};
  const uint32_t n = ValuesAvailable(d, *e);
  std::vector<int32_t> out(n, 0);
  if (e->Type != ttShort && e->Type != ttLong) return out;
  if (FitsInline(*e)) {
    for (uint32_t i = 0; i < n; ++i)
      out[i] = static_cast<int32_t>(InlineElement(*e, d.LittleEndian, i));
    return out;
  }
  const int size = TiffTypeSize(e->Type);
  std::vector<uint8_t> raw(static_cast<size_t>(n) * size);
  ReadAt(d, e->Value, raw.data(), static_cast<int64_t>(raw.size()));
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = raw.data() + static_cast<size_t>(i) * size;
    out[i] =
        static_cast<int32_t>(size == 2 ? ToHost16(p, d.LittleEndian) : ToHost32(p, d.LittleEndian));
  }
  return out;
}

double GetTagRationalAt(const TagDirectory& d, uint16_t tag, uint32_t index) {
  const TagEntry* e = FindEntry(d, tag);
  if (!e || index >= e->Count) return 0.0;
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

bool WalkDirectoryChain(TagDirectory& dir, int32_t wanted, uint32_t firstOffset, int32_t& counter) {
  TStream& s = *dir.Source;
  const int64_t streamSize = s.Size();
  counter = 0;
  dir.Clear();
  // Every directory visited, so that a chain that loops back ends there.
  std::unordered_set<uint32_t> visited;
  uint32_t offset = firstOffset;
  while (offset != 0) {
    visited.insert(offset);
    uint8_t b[12];
    const bool countRead = ReadAt(dir, offset, b, 2) == 2;
    const uint16_t n = countRead ? ToHost16(b, dir.LittleEndian) : 0;
    const uint32_t entriesAt = offset + 2;
    const int64_t entryBytes = int64_t{n} * 12;
    const bool whole = countRead && BytesAvailableAt(dir, entriesAt) >= entryBytes;
    if (counter == wanted) {
      std::vector<uint8_t> raw(static_cast<size_t>(entryBytes));
      ReadAt(dir, entriesAt, raw.data(), entryBytes);
      dir.Entries.resize(n);
      for (uint16_t i = 0; i < n; ++i)
        dir.Entries[i] = ParseTagEntry(raw.data() + size_t{i} * 12, dir.LittleEndian);
      dir.EntryCount = n;
      dir.Loaded = true;
      dir.Truncated = !whole;
    }
    ++counter;
    const uint32_t nextAt = static_cast<uint32_t>(entriesAt + uint64_t{n} * 12);
    if (!whole || PositionOf(dir, nextAt) >= streamSize) break;
    ReadAt(dir, nextAt, b, 4);
    const uint32_t next = ToHost32(b, dir.LittleEndian);
    const bool malformed = static_cast<int32_t>(next) < 0 || next < dir.Base + 8 ||
                           next >= streamSize || visited.count(next) != 0;
    offset = malformed ? 0 : next;
  }
  return dir.Loaded;
}
