/*
 * Gives streams their default operations and serves those held in memory. The TStream defaults
 * build on a stream's own Read, Write and Seek, while the in-memory classes leave their bounds to
 * ReadFromMemory and SeekInMemory and so treat positions alike. A position may lie past the end,
 * where reads return 0.
 */
#include "platform/stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

int64_t TStream::ReadAt(int64_t position, void* buffer, int64_t count) {
  const int64_t pos = Position();
  // The shared position moves until it is put back below, so threads must not run this version at
  // once on one stream.
  SetPosition(position);
  const int64_t got = Read(buffer, count);
  SetPosition(pos);
  return got;
}

int64_t TStream::WritePieces(std::span<const std::span<const uint8_t>> pieces) {
  int64_t done = 0;
  for (const std::span<const uint8_t> piece : pieces) {
    const int64_t size = static_cast<int64_t>(piece.size());
    const int64_t put = Write(piece.data(), size);
    done += put;
    if (put < size) break;
  }
  return done;
}

int64_t ReadFromMemory(const uint8_t* data, int64_t size, int64_t position, void* buffer,
                       int64_t count) {
  if (count <= 0 || position < 0 || position >= size) return 0;
  // Subtracting avoids the overflow that position + count could cause. With size 10, position 8
  // and count 5, n is 2.
  const int64_t n = std::min(count, size - position);
  std::memcpy(buffer, data + position, static_cast<size_t>(n));
  return n;
}

int64_t SeekInMemory(int64_t& position, int64_t size, int64_t offset, SeekOrigin origin) {
  int64_t base = 0;
  if (origin == SeekOrigin::Current) base = position;
  if (origin == SeekOrigin::End) base = size;
  // Only the lower end is clamped: with size 10, -3 from End gives 7 and -12 gives 0.
  position = std::max<int64_t>(0, base + offset);
  return position;
}

int64_t TMemoryStream::ReadAt(int64_t position, void* buffer, int64_t count) {
  return ReadFromMemory(data_.data(), Size(), position, buffer, count);
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  const int64_t n = ReadFromMemory(data_.data(), Size(), pos_, buffer, count);
  pos_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = pos_ + count;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  if (pos_ == Size()) {
    // Appended: copied once, not cleared first.
    data_.insert(data_.end(), bytes, bytes + count);
  } else {
    // Writing 2 bytes at position 6 of a 4-byte stream grows it to 8, with zeros in bytes 4 and 5.
    if (end > Size()) data_.resize(static_cast<size_t>(end));
    std::memcpy(data_.data() + pos_, bytes, static_cast<size_t>(count));
  }
  pos_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  return SeekInMemory(pos_, Size(), offset, origin);
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw std::invalid_argument("negative stream size");
  data_.resize(static_cast<size_t>(size));
  // Shrinking pulls the position back to the new end; growing leaves it alone.
  pos_ = std::min(pos_, size);
}

int64_t TMemoryView::Read(void* buffer, int64_t count) {
  const int64_t n = ReadFromMemory(data_, size_, pos_, buffer, count);
  pos_ += n;
  return n;
}

void TMemoryView::SetSize(int64_t) {
  throw std::logic_error("a memory view cannot change its size");
}
