// Files and directories as the core needs them from the operating system.
// Paths and the system's texts are UTF-8 (on Windows they cross to the
// system's UTF-16 inside these calls, so any name works).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/stream.h"

// Failures to open or create a file; the message names the full path and
// gives the system's error text.
class EFOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EFCreateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class FileMode {
  OpenReadDenyWrite,  // existing file, read only, other writers denied
  OpenReadWrite,      // existing file, read and write
  Create,             // create, or truncate an existing file
  CreateNew,          // create; fails when the file exists (private to the user)
};

// A file read and written through a buffer of its own: small reads, writes and seeks cost no
// system call while they stay inside it, requests of a buffer or more go straight through, and
// the size is known without asking the system. A write the system refuses once the bytes have
// left the buffer is reported by FlushBuffer and Flush, and every later Write accepts nothing.
class TFileStream : public TStream {
 public:
  static constexpr int64_t kBufferSize = 1 << 20;

  // Throws EFOpenError (open modes) or EFCreateError (create modes). Reads and writes shorter
  // than `bufferSize` go through a buffer of that size.
  TFileStream(const std::string& path, FileMode mode, int64_t bufferSize = kBufferSize);
  // Writes out what is still buffered; a failure there goes unreported, so savers call Flush.
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // Pieces of a buffer or more in all go to the system in one call.
  int64_t WritePieces(std::span<const std::span<const uint8_t>> pieces) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() override { return size_; }
  void SetSize(int64_t size) override;
  // Straight from the file, past the buffer.
  int64_t ReadAt(int64_t position, void* buffer, int64_t count) override;
  bool ReadsConcurrently() override { return dirtyEnd_ <= dirtyBegin_; }

  // Hands the buffered bytes to the system; false when any write so far has failed.
  bool FlushBuffer();
  // FlushBuffer, then forces written data to the disk; false when either fails.
  bool Flush();
  const std::string& Path() const { return path_; }

 private:
  void WriteOutDirty();
  // Writes `count` bytes of pieces at the position, around the buffer.
  int64_t WriteStraight(std::span<const std::span<const uint8_t>> pieces, int64_t count);
  // Forgets buffered bytes at [from, to) of the file (after they were written around the buffer).
  void DropBufferOver(int64_t from, int64_t to);
  int64_t BufferEnd() const { return bufferPos_ + bufferLength_; }

  int64_t bufferSize_;
  std::string path_;
  intptr_t handle_;
  int64_t pos_ = 0;
  int64_t size_ = 0;
  bool failed_ = false;
  std::unique_ptr<uint8_t[]> buffer_;
  int64_t bufferPos_ = 0;     // file offset of buffer_[0]
  int64_t bufferLength_ = 0;  // valid bytes from bufferPos_ on
  int64_t dirtyBegin_ = 0;    // [dirtyBegin_, dirtyEnd_) of the buffer is not yet written
  int64_t dirtyEnd_ = 0;
};

// The system temporary directory, ending in a separator.
std::string TempDirectory();
// The process's current directory as the system reports it.
std::string CurrentDirectory();
// The directory part of a path, ending in a separator ("" when there is none).
std::string DirectoryOf(const std::string& path);
bool FileExists(const std::string& path);
bool DeleteFileAt(const std::string& path);
// Whole-file copy, replacing the target.
bool CopyFileOver(const std::string& source, const std::string& target);
// Moves source over target in one step, so that target is either its old
// content or the complete new file.
bool ReplaceFileWith(const std::string& source, const std::string& target);
// Gives `file` the permissions of `model` and, where the system permits, its owner and group,
// so that a file replaced by a new one stays as its users had it. False when the permissions
// could not be set.
bool CopyFileAttributes(const std::string& model, const std::string& file);
// Gives `file` the permissions a file created by this process gets by default (on POSIX 0666
// less the umask), for a new file first written under a private name.
bool GiveNewFileAttributes(const std::string& file);
// Where a save to `path` goes. Through symbolic links it is the file at the end of them: a
// dangling link names the file to create (as a copy through it makes it), and the links stay.
// A regular file or a new name is replaced as a whole; anything else (a device) is written in
// place. Throws EFCreateError naming `path` when its links loop or run deeper than the system
// follows.
struct TSaveTarget {
  std::string file;
  bool replace = true;
};
TSaveTarget ResolveSaveTarget(const std::string& path);
// Whether `path` names a pipe or a socket: opening one may block, and neither can seek.
bool IsPipe(const std::string& path);
// The system's text for its last error, or for the given error code.
std::string LastSystemErrorText();

// A UTF-8 name as a path of the standard library, and back (on Windows the library's narrow
// strings are in the ANSI code page instead).
inline std::filesystem::path FileSystemPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string Utf8Name(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
