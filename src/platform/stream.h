// Byte streams: the abstract interface every reader and writer works on, and an
// in-memory stream.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

enum class SeekOrigin { Begin, Current, End };

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes; returns how many were read (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes up to count bytes; returns how many were accepted.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Writes the pieces one after the other, as Write each; returns how many bytes were accepted
  // in all (fewer only when a write fell short, and nothing was written after it).
  virtual int64_t WritePieces(std::span<const std::span<const uint8_t>> pieces);
  // Moves the position and returns the new one (never negative).
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  virtual int64_t Size() = 0;
  virtual void SetSize(int64_t size) = 0;

  // Reads up to count bytes at `position` and leaves the position where it was.
  virtual int64_t ReadAt(int64_t position, void* buffer, int64_t count);
  // Whether several threads may call ReadAt at once (while nothing writes to the stream).
  virtual bool ReadsConcurrently() { return false; }

  int64_t Position() { return Seek(0, SeekOrigin::Current); }
  void SetPosition(int64_t pos) { Seek(pos, SeekOrigin::Begin); }
};

// The in-memory streams' reads and seeks over data[0 .. size).
int64_t ReadFromMemory(const uint8_t* data, int64_t size, int64_t position, void* buffer,
                       int64_t count);
int64_t SeekInMemory(int64_t& position, int64_t size, int64_t offset, SeekOrigin origin);

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;
  int64_t ReadAt(int64_t position, void* buffer, int64_t count) override;
  bool ReadsConcurrently() override { return true; }

  const std::vector<uint8_t>& Bytes() const { return data_; }
  std::vector<uint8_t>& Bytes() { return data_; }
  const uint8_t* Memory() const { return data_.data(); }

 private:
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
};

// Bytes held elsewhere (which outlive it), read as a stream without a copy: nothing is written.
class TMemoryView : public TStream {
 public:
  TMemoryView(const uint8_t* data, int64_t size) : data_(data), size_(size > 0 ? size : 0) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    return SeekInMemory(pos_, size_, offset, origin);
  }
  int64_t Size() override { return size_; }
  // Refused (std::logic_error): the bytes are not the view's.
  void SetSize(int64_t size) override;
  int64_t ReadAt(int64_t position, void* buffer, int64_t count) override {
    return ReadFromMemory(data_, size_, position, buffer, count);
  }
  bool ReadsConcurrently() override { return true; }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t pos_ = 0;
};
