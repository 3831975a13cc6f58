/*
 * Collects directory entries in memory while sending values too long for an entry to the stream.
 * The array, text and sub-directory methods turn their input into little-endian bytes and pass
 * them to AddTagBytes, which chooses between the entry and the stream. Because long values go out
 * at the current position, adding a tag can move the stream. WriteDirectory then emits the
 * collected entries and empties the list. Failures are reported through the abort flag shared with
 * the caller.
 */
#include "io/tiff/write/directory_builder.h"

#include <algorithm>
#include <limits>

#include "io/codecs/write_checked.h"

uint32_t TPendingDirectory::Position() {
  const int64_t pos = stream_.Position();
  // A stream that cannot tell its position (a pipe) cannot take a TIFF either.
  if (pos < 0 || pos > std::numeric_limits<uint32_t>::max()) {
    abortFlag_ = true;
    // The 0 only fills the return value; callers learn of the failure from the abort flag.
    return 0;
  }
  return static_cast<uint32_t>(pos);
}

void TPendingDirectory::AddTagBytes(uint16_t tag, uint16_t type, uint32_t count,
                                    std::span<const uint8_t> bytes) {
  TagEntry e{tag, type, count, 0};
  if (bytes.size() <= 4) {
    uint8_t field[4] = {};
    std::copy(bytes.begin(), bytes.end(), field);
    // Loading the padded bytes as little-endian lets WriteDirectory's Put32 restore them in the
    // same order. The SHORTs 1 and 2 give bytes 1, 0, 2, 0, held as 0x00020001.
    e.Value = ToHost32(field, true);
  } else {
    // The position has to be taken before the write, which moves the stream past the value.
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
  // The terminating NUL is part of the value and is counted: "abc" has count 4 and fits in the
  // entry.
  bytes.push_back(0);
  AddTagBytes(tag, ttAscii, static_cast<uint32_t>(bytes.size()), bytes);
}

void TPendingDirectory::AddTagWideText(uint16_t tag, const std::u16string& text) {
  if (text.empty()) return;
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
  // The copy is moved, not the handler's Data: saving the same record twice must give the same
  // file.
  const uint32_t base = Position();
  // The stored count is capped by the entries the bytes can hold: with 30 bytes, (30 - 2) / 12
  // allows 2 even if the count says 5.
  const size_t count = std::min<size_t>(ToHost16(data.data(), true), (data.size() - 2) / 12);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* entry = &data[2 + 12 * i];
    // The product is taken in 64 bits, since a large count times the type size could wrap in 32
    // and pass for an inline value.
    const uint64_t size =
        uint64_t{ToHost32(entry + 4, true)} * TiffTypeSize(ToHost16(entry + 2, true));
    // Only out-of-line values hold an offset; adding base to an inline value would corrupt it.
    // With base 1000, offset 26 becomes 1026.
    if (size > 4) Put32(entry + 8, ToHost32(entry + 8, true) + base);
  }
  // The data is at least 12 bytes here, so AddTagBytes writes it to the stream, at the same
  // position as base because nothing was written in between.
  AddTagBytes(tag, ttUndefined, static_cast<uint32_t>(data.size()), data);
}

uint32_t TPendingDirectory::WriteDirectory(uint32_t nextOffset) {
  // TIFF requires a directory to begin on an even offset, so the fill byte comes before start is
  // taken.
  if (stream_.Position() % 2 != 0) {
    const uint8_t fill = 0;
    WriteChecked(stream_, abortFlag_, &fill, 1);
  }
  const uint32_t start = Position();
  // The stable sort keeps entries with the same tag in the order they were added.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const TagEntry& a, const TagEntry& b) { return a.Tag < b.Tag; });
  // The count field has 16 bits; past 65535 entries, those with the highest tags are left out.
  const size_t n = std::min<size_t>(entries_.size(), 0xFFFF);
  std::vector<uint8_t> bytes(2 + 12 * n + 4);
  Put16(bytes.data(), static_cast<uint16_t>(n));
  for (size_t i = 0; i < n; ++i) {
    uint8_t* p = &bytes[2 + 12 * i];
    Put16(p, entries_[i].Tag);
    Put16(p + 2, entries_[i].Type);
    Put32(p + 4, entries_[i].Count);
    Put32(p + 8, entries_[i].Value);
  }
  Put32(&bytes[2 + 12 * n], nextOffset);
  WriteChecked(stream_, abortFlag_, bytes.data(), static_cast<int64_t>(bytes.size()));
  // Emptying the list lets the same object build another directory.
  entries_.clear();
  return start;
}
