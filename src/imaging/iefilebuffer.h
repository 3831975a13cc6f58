// The pager that keeps an image buffer's pixels in a temporary file: it reads a
// requested block into ordinary memory, hands it out and writes it back when the
// block is released.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

enum : uint8_t { amRead = 1, amWrite = 2 };

class TIEFileBuffer {
 public:
  TIEFileBuffer() = default;
  ~TIEFileBuffer();
  TIEFileBuffer(const TIEFileBuffer&) = delete;
  TIEFileBuffer& operator=(const TIEFileBuffer&) = delete;

  bool HasFile() const { return file_ != nullptr; }
  const std::string& FileName() const { return fileName_; }

  // Creates a new temporary file "<temp dir><prefix>-XXXXXXXX.tmp" of size
  // bytes (zero-filled). Never replaces an existing file. False on failure.
  bool CreateFile(const std::string& prefix, int64_t size);
  // A memory copy of length bytes at offset, loaded from the file when access
  // holds amRead (zero-filled otherwise, and beyond a short read).
  uint8_t* Map(uint8_t access, int64_t length, int64_t offset);
  // Writes the block back when it was mapped with amWrite, then frees it.
  void Release(uint8_t* address);
  void ReleaseAll();
  // Releases every block, closes the file and deletes it.
  void Close();
  // Copies length bytes at offset of this file into the target's file.
  void CopyTo(TIEFileBuffer& target, int64_t length, int64_t offset);

 private:
  struct MappedBlock {
    int64_t offset;
    int64_t length;
    std::unique_ptr<uint8_t[]> memory;
    uint8_t access;
  };

  void WriteBack(MappedBlock& block);
  void Reopen();

  std::unique_ptr<TFileStream> file_;
  std::string fileName_;
  std::vector<MappedBlock> blocks_;
};
