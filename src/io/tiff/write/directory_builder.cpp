/*
 * Gathers directory entries in memory while their longer values go straight to the stream, then
 * writes the entries as one block. Single SHORTs and LONGs are appended directly; the other adders
 * turn their input into little-endian bytes and hand them to AddTagBytes, which decides where a
 * value lives. Offsets taken from the stream are checked by Holds, which reports failure through
 * the shared abort flag rather than a return code the adders pass on. A sub-directory has to be
 * written before its offset can be added to the parent, and WriteDirectory comes last because it
 * empties the list.
 */
#include "io/tiff/write/directory_builder.h"

#include <algorithm>
#include <limits>

#include "io/codecs/write_checked.h"

namespace {
constexpr uint64_t kMostClassicOffset = std::numeric_limits<uint32_t>::max();
}  // namespace

// The negative test has to come first: cast to unsigned, -1 would look like a huge offset and be
// marked as one BigTIFF could hold.
bool TPendingDirectory::Holds(int64_t position) {
  if (position < 0) {
    abortFlag_ = true;
    return false;
  }
  if (!big_ && static_cast<uint64_t>(position) > kMostClassicOffset) {
    // outgrew_ may point to the parent directory's flag, so an overflow inside a sub-directory
    // shows on the parent too.
    abortFlag_ = *outgrew_ = true;
    return false;
  }
  return true;
}

// A returned 0 is only a placeholder for a failed position; the abort flag is what tells the
// caller.
uint64_t TPendingDirectory::Position() {
  const int64_t pos = stream_.Position();
  return Holds(pos) ? static_cast<uint64_t>(pos) : 0;
}

void TPendingDirectory::AddTagBytes(uint16_t tag, uint16_t type, uint32_t count,
                                    std::span<const uint8_t> bytes) {
  TagEntry e{tag, type, count, 0};
  // Three SHORTs take 6 bytes: out of line in classic TIFF, inside the entry in BigTIFF.
  if (bytes.size() <= static_cast<size_t>(ValueFieldBytes())) {
    uint8_t field[8] = {};
    std::copy(bytes.begin(), bytes.end(), field);
    // Reading the zero-padded field as a little-endian number lets WriteDirectory restore the same
    // bytes: 01 00 02 00 becomes 0x00020001 and is stored as 01 00 02 00 again.
    e.Value = ToHost64(field, true);
  } else {
    // The position must be taken before the write moves the stream on.
    e.Value = Position();
    WriteChecked(stream_, abortFlag_, bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  entries_.push_back(e);
}

void TPendingDirectory::AddTagShort(uint16_t tag, uint16_t value) {
  entries_.push_back({tag, ttShort, 1, value});
}

void TPendingDirectory::AddTagLong(uint16_t tag, uint32_t value) {
  entries_.push_back({tag, ttLong, 1, value});
}

void TPendingDirectory::AddTagOffsets(uint16_t tag, std::span<const uint64_t> values) {
  uint64_t most = 0;
  for (const uint64_t v : values) most = std::max(most, v);
  // A value of 4 GiB or more is a position classic TIFF cannot hold (a count that large goes
  // with one).
  if (most > kMostClassicOffset && !Holds(static_cast<int64_t>(most))) return;
  // Only BigTIFF gets here with a wide value, since Holds has refused it for classic. One large
  // value widens them all: 8 and 5000000000 become two LONG8s, 16 bytes.
  const bool wide = most > kMostClassicOffset;
  const size_t size = wide ? 8 : 4;
  std::vector<uint8_t> bytes(values.size() * size);
  for (size_t i = 0; i < values.size(); ++i) {
    if (wide)
      Put64(&bytes[8 * i], values[i]);
    else
      Put32(&bytes[4 * i], static_cast<uint32_t>(values[i]));
  }
  AddTagBytes(tag, wide ? uint16_t{ttLong8} : uint16_t{ttLong},
              static_cast<uint32_t>(values.size()), bytes);
}

void TPendingDirectory::AddTagIfd(uint16_t tag, uint64_t offset, uint16_t classicType) {
  uint8_t bytes[8];
  Put64(bytes, offset);
  // The bytes are little-endian, so the first four are the low half of the offset, all that
  // classic TIFF needs. Either length fits the value field.
  AddTagBytes(tag, big_ ? uint16_t{ttIfd8} : classicType, 1, {bytes, big_ ? size_t{8} : size_t{4}});
}

void TPendingDirectory::AddTagShortArray(uint16_t tag, std::span<const uint16_t> values) {
  std::vector<uint8_t> bytes(values.size() * 2);
  for (size_t i = 0; i < values.size(); ++i) Put16(&bytes[2 * i], values[i]);
  AddTagBytes(tag, ttShort, static_cast<uint32_t>(values.size()), bytes);
}

void TPendingDirectory::AddTagLongArray(uint16_t tag, std::span<const uint32_t> values) {
  std::vector<uint8_t> bytes(values.size() * 4);
  for (size_t i = 0; i < values.size(); ++i) Put32(&bytes[4 * i], values[i]);
  AddTagBytes(tag, ttLong, static_cast<uint32_t>(values.size()), bytes);
}

void TPendingDirectory::AddTagRational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
  const TRationalValue v{numerator, denominator};
  AddTagRationalArray(tag, {&v, 1});
}

void TPendingDirectory::AddTagRationalArray(uint16_t tag, std::span<const TRationalValue> values,
                                            uint16_t type) {
  // Eight bytes per value: a single rational fits a BigTIFF entry but goes out of line in classic.
  // For SRATIONAL the caller passes the signed numbers' bit patterns; only the type differs.
  std::vector<uint8_t> bytes(values.size() * 8);
  for (size_t i = 0; i < values.size(); ++i) {
    Put32(&bytes[8 * i], values[i].Numerator);
    Put32(&bytes[8 * i + 4], values[i].Denominator);
  }
  AddTagBytes(tag, type, static_cast<uint32_t>(values.size()), bytes);
}

void TPendingDirectory::AddTagAscii(uint16_t tag, const std::string& text) {
  if (text.empty()) return;
  std::vector<uint8_t> bytes(text.begin(), text.end());
  // The NUL is part of the count: "abc" counts 4 and still fits a classic entry.
  bytes.push_back(0);
  AddTagBytes(tag, ttAscii, static_cast<uint32_t>(bytes.size()), bytes);
}

void TPendingDirectory::AddTagWideText(uint16_t tag, const std::u16string& text) {
  if (text.empty()) return;
  // One zeroed unit more than the text serves as the terminator, so "ab" gives 6 bytes and a count
  // of 6.
  std::vector<uint8_t> bytes((text.size() + 1) * 2, 0);
  for (size_t i = 0; i < text.size(); ++i) Put16(&bytes[2 * i], text[i]);
  AddTagBytes(tag, ttByte, static_cast<uint32_t>(bytes.size()), bytes);
}

void TPendingDirectory::AddTagInlineBytes(uint16_t tag, std::span<const uint8_t> bytes) {
  const auto kept = bytes.first(std::min<size_t>(bytes.size(), 4));
  AddTagBytes(tag, ttUndefined, static_cast<uint32_t>(kept.size()), kept);
}

void TPendingDirectory::AddTagSubDirectory(uint16_t tag, const TIETagsHandler& handler) {
  std::vector<uint8_t> data = handler.Data.Bytes();
  if (data.size() < 12) return;
  // The block keeps its classic layout in BigTIFF too (its readers know no other), and so its
  // 32-bit offsets: past 4 GiB it cannot be moved and is left out.
  const int64_t at = stream_.Position();
  if (at < 0 || static_cast<uint64_t>(at) + data.size() > kMostClassicOffset) {
    // A position just past the limit is passed on purpose, so that Holds aborts the classic write
    // and marks it as outgrown. In BigTIFF only this tag is omitted.
    if (!big_) Holds(static_cast<int64_t>(kMostClassicOffset) + 1);
    return;
  }
  // The copy is moved, not the handler's Data: saving the same record twice must give the same
  // file.
  const uint32_t base = static_cast<uint32_t>(at);
  // The stored count is capped by the entries the data has room for: 50 bytes hold at most (50 -
  // 2) / 12 = 4, whatever the count says.
  const size_t count = std::min<size_t>(ToHost16(data.data(), true), (data.size() - 2) / 12);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* entry = &data[2 + 12 * i];
    // The product is formed in 64 bits, as a large count times the type size could wrap in 32 and
    // pass for an inline value.
    const uint64_t size =
        uint64_t{ToHost32(entry + 4, true)} * TiffTypeSize(ToHost16(entry + 2, true));
    // Values of up to four bytes sit in the entry and must stay untouched. A longer one's offset
    // counts from the block's start: 26 becomes 1026 when the block lands at 1000.
    if (size > 4) Put32(entry + 8, ToHost32(entry + 8, true) + base);
  }
  // With at least 12 bytes the block exceeds either value field, so AddTagBytes writes it at the
  // current position. Nothing may be written to the stream after `at` is read, or the moved
  // offsets would be wrong.
  AddTagBytes(tag, ttUndefined, static_cast<uint32_t>(data.size()), data);
}

uint64_t TPendingDirectory::WriteDirectory(uint64_t nextOffset) {
  // TIFF directories begin on an even offset; the start is read after the fill byte so that it
  // names the directory itself.
  if (stream_.Position() % 2 != 0) {
    const uint8_t fill = 0;
    WriteChecked(stream_, abortFlag_, &fill, 1);
  }
  const uint64_t start = Position();
  // TIFF wants entries in ascending tag order. The stable sort keeps entries of equal tag in the
  // order they were added.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const TagEntry& a, const TagEntry& b) { return a.Tag < b.Tag; });
  // The classic count field has 16 bits, and the cap applies to both forms. Being taken after the
  // sort, it would cut off the highest tags.
  const size_t n = std::min<size_t>(entries_.size(), 0xFFFF);
  // Classic: a 2-byte count, 12-byte entries and a 4-byte link; BigTIFF: 8, 20 and 8.
  const size_t countBytes = big_ ? 8 : 2, entryBytes = big_ ? 20 : 12, linkBytes = big_ ? 8 : 4;
  // Three entries take 2 + 36 + 4 = 42 bytes in classic form and 8 + 60 + 8 = 76 in BigTIFF.
  std::vector<uint8_t> bytes(countBytes + entryBytes * n + linkBytes);
  if (big_)
    Put64(bytes.data(), n);
  else
    Put16(bytes.data(), static_cast<uint16_t>(n));
  for (size_t i = 0; i < n; ++i) {
    uint8_t* p = &bytes[countBytes + entryBytes * i];
    Put16(p, entries_[i].Tag);
    Put16(p + 2, entries_[i].Type);
    if (big_) {
      Put64(p + 4, entries_[i].Count);
      Put64(p + 12, entries_[i].Value);
    } else {
      Put32(p + 4, entries_[i].Count);
      // The cast loses nothing: a classic Value is either at most four inline bytes or a position
      // Holds has accepted.
      Put32(p + 8, static_cast<uint32_t>(entries_[i].Value));
    }
  }
  // The link follows the last entry; 0 ends the chain, as WriteSubDirectory in carried_tags.cpp
  // passes.
  uint8_t* link = &bytes[countBytes + entryBytes * n];
  if (big_)
    Put64(link, nextOffset);
  else
    Put32(link, static_cast<uint32_t>(nextOffset));
  WriteChecked(stream_, abortFlag_, bytes.data(), static_cast<int64_t>(bytes.size()));
  // Entries() is empty from here on, so a check for tags already held has to happen before the
  // directory is written.
  entries_.clear();
  return start;
}
