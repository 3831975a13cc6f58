// Files and directories as the core needs them from the operating system.
// Paths and the system's texts are UTF-8 (on Windows they cross to the
// system's UTF-16 inside these calls, so any name works).
#pragma once

#include <cstdint>
#include <filesystem>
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

class TFileStream : public TStream {
 public:
  // Throws EFOpenError (open modes) or EFCreateError (create modes).
  TFileStream(const std::string& path, FileMode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;

  // Forces written data to the disk; false when the system reports a failure.
  bool Flush();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  intptr_t handle_;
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
