// TFileStream's buffer, the same on every system; the system calls are in file_calls bodies.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/file_calls.h"
#include "platform/files.h"

// Keeps one window of the file in memory, described by its file offset, its count of valid bytes
// and a dirty range inside it, and serves small reads and writes from there. Requests of a buffer
// or more go around the window, as does ReadAt. Whatever moves or bypasses the window first calls
// WriteOutDirty, so the system sees writes in the order they were made. A refused write sets
// failed_, which is never cleared.
TFileStream::TFileStream(const std::string& path, FileMode mode, int64_t bufferSize)
    : bufferSize_(std::max<int64_t>(bufferSize, 1)),
      path_(path),
      handle_(file_calls::Open(path, mode)) {
  size_ = file_calls::SizeOf(handle_);
}

TFileStream::~TFileStream() {
  WriteOutDirty();
  file_calls::Close(handle_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  if (count >= bufferSize_) {
    WriteOutDirty();
    const int64_t done = file_calls::ReadAt(handle_, out, count, pos_);
    pos_ += done;
    return done;
  }
  int64_t done = 0;
  while (done < count) {
    if (pos_ >= bufferPos_ && pos_ < BufferEnd()) {
      const int64_t n = std::min(count - done, BufferEnd() - pos_);
      std::memcpy(out + done, buffer_.get() + (pos_ - bufferPos_), static_cast<size_t>(n));
      done += n;
      pos_ += n;
      continue;
    }
    // Must come before bufferPos_ moves: the dirty offsets count from it, so pending bytes would
    // otherwise land at the wrong place in the file.
    WriteOutDirty();
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<uint8_t[]>(bufferSize_);
    bufferPos_ = pos_;
    // No more than the file is known to hold, so that a read to its end takes one call, not a
    // second one that finds nothing (a file that grew meanwhile is read on by the next fill).
    const int64_t fill = size_ > pos_ ? std::min(bufferSize_, size_ - pos_) : bufferSize_;
    bufferLength_ = file_calls::ReadAt(handle_, buffer_.get(), fill, pos_);
    // Only an empty read ends the loop; after a short one the next pass copies what came and fills
    // again.
    if (bufferLength_ == 0) break;
  }
  return done;
}

int64_t TFileStream::ReadAt(int64_t position, void* buffer, int64_t count) {
  if (count <= 0 || position < 0) return 0;
  // Leaves pos_ alone. With nothing dirty this call changes no member, which is the state
  // ReadsConcurrently reports.
  WriteOutDirty();
  return file_calls::ReadAt(handle_, buffer, count, position);
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0 || failed_) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  const int64_t end = pos_ + count;
  if (count >= bufferSize_) {
    const std::span<const uint8_t> whole(in, static_cast<size_t>(count));
    return WriteStraight({&whole, 1}, count);
  }
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<uint8_t[]>(bufferSize_);
  // The bytes join the buffer when they continue or overwrite what it holds and fit.
  const bool joins = pos_ >= bufferPos_ && pos_ <= BufferEnd() && end <= bufferPos_ + bufferSize_;
  if (!joins) {
    WriteOutDirty();
    if (failed_) return 0;
    bufferPos_ = pos_;
    bufferLength_ = 0;
  }
  const int64_t at = pos_ - bufferPos_;
  std::memcpy(buffer_.get() + at, in, static_cast<size_t>(count));
  // An empty range sits at 0, so merging with it would stretch the dirty bytes back to the
  // buffer's start. Otherwise the range grows to cover both writes: [10, 20) and [50, 60) become
  // [10, 60), and the valid bytes between are written again unchanged.
  const bool clean = dirtyEnd_ <= dirtyBegin_;
  dirtyBegin_ = clean ? at : std::min(dirtyBegin_, at);
  dirtyEnd_ = clean ? at + count : std::max(dirtyEnd_, at + count);
  bufferLength_ = std::max(bufferLength_, at + count);
  pos_ = end;
  size_ = std::max(size_, end);
  return count;
}

int64_t TFileStream::WritePieces(std::span<const std::span<const uint8_t>> pieces) {
  int64_t count = 0;
  for (const std::span<const uint8_t> piece : pieces) count += static_cast<int64_t>(piece.size());
  if (count < bufferSize_ || failed_) return TStream::WritePieces(pieces);
  return WriteStraight(pieces, count);
}

int64_t TFileStream::WriteStraight(std::span<const std::span<const uint8_t>> pieces,
                                   int64_t count) {
  // Older buffered bytes go first, or they would later overwrite the newer ones written here.
  WriteOutDirty();
  DropBufferOver(pos_, pos_ + count);
  const int64_t done = failed_ ? 0 : file_calls::WritePiecesAt(handle_, pieces, pos_);
  if (done < count) failed_ = true;
  pos_ += done;
  size_ = std::max(size_, pos_);
  return done;
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
  const int64_t base = origin == SeekOrigin::Begin     ? 0
                       : origin == SeekOrigin::Current ? pos_
                                                       : size_;
  // A move before the start (or past what a position can hold) leaves the position where it was.
  if (offset < -base || (offset > 0 && base > INT64_MAX - offset)) return pos_;
  pos_ = base + offset;
  return pos_;
}

void TFileStream::SetSize(int64_t size) {
  WriteOutDirty();
  std::string error;
  if (!file_calls::Truncate(handle_, size, error))
    throw std::runtime_error("Cannot set the size of \"" + path_ + "\". " + error);
  size_ = size;
  // Cuts off buffered bytes past the new end: with bufferPos_ 80 and 50 valid bytes, a size of 100
  // leaves 20, and a size of 60 leaves none.
  if (BufferEnd() > size) bufferLength_ = std::max<int64_t>(0, size - bufferPos_);
}

bool TFileStream::FlushBuffer() {
  WriteOutDirty();
  return !failed_;
}

bool TFileStream::Flush() {
  const bool written = FlushBuffer();
  // Sync is the left operand, so it runs even when the buffered write failed.
  return file_calls::Sync(handle_) && written;
}

void TFileStream::WriteOutDirty() {
  if (dirtyEnd_ <= dirtyBegin_) return;
  const int64_t n = dirtyEnd_ - dirtyBegin_;
  if (failed_ ||
      file_calls::WriteAt(handle_, buffer_.get() + dirtyBegin_, n, bufferPos_ + dirtyBegin_) != n)
    failed_ = true;
  // Cleared after a failure too: those bytes are given up, not retried, and failed_ keeps the
  // record.
  dirtyBegin_ = dirtyEnd_ = 0;
}

void TFileStream::DropBufferOver(int64_t from, int64_t to) {
  // Any overlap forgets the whole buffer; merely touching does not, so a buffer over [100, 200)
  // survives a write to [200, 300).
  if (from < BufferEnd() && to > bufferPos_) bufferLength_ = 0;
}
