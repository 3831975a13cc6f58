#include "imaging/iefilebuffer.h"

#include <algorithm>
#include <cstdio>

#include "platform/random.h"

namespace {
// Name collisions are only retried so often: a directory that refuses every
// name is a failure, not a reason to spin.
constexpr int kNameAttempts = 64;
constexpr int64_t kCopyChunk = 1048576;

std::string TempFileName(const std::string& prefix) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", SystemRandom32() % 2147483647u);
  return TempDirectory() + prefix + "-" + digits + ".tmp";
}
}  // namespace

TIEFileBuffer::~TIEFileBuffer() {
  Close();
}

bool TIEFileBuffer::CreateFile(const std::string& prefix, int64_t size) {
  Close();
  try {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::string name = TempFileName(prefix);
      if (FileExists(name)) continue;
      try {
        file_ = std::make_unique<TFileStream>(name, FileMode::CreateNew);
      } catch (const EFCreateError&) {
        if (FileExists(name)) continue;  // lost a race for the name: draw again
        return false;
      }
      fileName_ = name;
      file_->SetSize(size);
      return true;
    }
  } catch (const std::exception&) {
    Close();
  }
  return false;
}

uint8_t* TIEFileBuffer::Map(uint8_t access, int64_t length, int64_t offset) {
  MappedBlock block{offset, length, std::make_unique<uint8_t[]>(static_cast<size_t>(length)),
                    access};
  if ((access & amRead) && file_) {
    file_->SetPosition(offset);
    file_->Read(block.memory.get(), length);
  }
  uint8_t* address = block.memory.get();
  blocks_.push_back(std::move(block));
  return address;
}

void TIEFileBuffer::WriteBack(MappedBlock& block) {
  if (!(block.access & amWrite) || !file_) return;
  file_->SetPosition(block.offset);
  file_->Write(block.memory.get(), block.length);
  // A released block is in the file, where a second stream on it finds it.
  file_->FlushBuffer();
}

void TIEFileBuffer::Release(uint8_t* address) {
  auto it = std::find_if(blocks_.begin(), blocks_.end(),
                         [address](const MappedBlock& b) { return b.memory.get() == address; });
  if (it == blocks_.end()) return;
  WriteBack(*it);
  blocks_.erase(it);
}

void TIEFileBuffer::ReleaseAll() {
  while (!blocks_.empty()) {
    WriteBack(blocks_.back());
    blocks_.pop_back();
  }
}

void TIEFileBuffer::Close() {
  if (!file_) return;
  ReleaseAll();
  file_.reset();
  DeleteFileAt(fileName_);
  fileName_.clear();
}

void TIEFileBuffer::Reopen() {
  file_ = std::make_unique<TFileStream>(fileName_, FileMode::OpenReadWrite);
}

void TIEFileBuffer::CopyTo(TIEFileBuffer& target, int64_t length, int64_t offset) {
  if (!file_ || !target.file_) return;
  ReleaseAll();
  target.ReleaseAll();
  if (offset == 0 && length == file_->Size()) {
    file_.reset();
    target.file_.reset();
    // The target's file is overwritten where it stands rather than deleted and
    // re-created: its name in a shared directory is never given up.
    CopyFileOver(fileName_, target.fileName_);
    Reopen();
    target.Reopen();
    return;
  }
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min(length, kCopyChunk)));
  file_->SetPosition(offset);
  target.file_->SetPosition(offset);
  for (int64_t left = length; left > 0;) {
    const int64_t n = std::min(left, kCopyChunk);
    file_->Read(chunk.data(), n);
    target.file_->Write(chunk.data(), n);
    left -= n;
  }
  target.file_->FlushBuffer();
}
