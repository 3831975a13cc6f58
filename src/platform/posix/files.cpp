/*
 * Does the file work through POSIX calls: the file_calls functions act on a descriptor carried in
 * an intptr_t, the rest on paths. Reads and writes take their offset as an argument and loop until
 * the count is met, the data ends or an error stops them, so a shortfall shows only in the
 * returned count. Open throws on failure, whereas the moves, copies and attribute changes return
 * false.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_calls.h"

namespace {
std::string ErrorText(int code) {
  return std::strerror(code);
}

int OpenFlags(FileMode mode) {
  switch (mode) {
    case FileMode::OpenReadDenyWrite:
      return O_RDONLY;
    case FileMode::OpenReadWrite:
      return O_RDWR;
    case FileMode::Create:
      return O_RDWR | O_CREAT | O_TRUNC;
    case FileMode::CreateNew:
      // O_EXCL makes the open fail when the name already exists, even as a dangling link, where
      // Create would empty the existing file.
      return O_RDWR | O_CREAT | O_EXCL;
  }
  return O_RDONLY;
}

bool IsCreateMode(FileMode mode) {
  return mode == FileMode::Create || mode == FileMode::CreateNew;
}
}  // namespace

namespace file_calls {

intptr_t Open(const std::string& path, FileMode mode) {
  // A CreateNew file starts with access for its owner alone; GiveNewFileAttributes or
  // CopyFileAttributes can widen it later. Create asks for 0666, which the umask narrows, to 0644
  // under 022.
  const mode_t permissions = mode == FileMode::CreateNew ? 0600 : 0666;
  const int fd = ::open(path.c_str(), OpenFlags(mode) | O_CLOEXEC, permissions);
  if (fd < 0) {
    // Taken before the message is built, because the allocations there may change errno.
    const std::string text = ErrorText(errno);
    if (IsCreateMode(mode)) throw EFCreateError("Cannot create file \"" + path + "\". " + text);
    throw EFOpenError("Cannot open file \"" + path + "\". " + text);
  }
  // Other writers are kept out by an advisory shared lock, as far as POSIX allows.
  if (mode == FileMode::OpenReadDenyWrite) (void)::flock(fd, LOCK_SH | LOCK_NB);
  return fd;
}

void Close(intptr_t handle) {
  ::close(static_cast<int>(handle));
}

// A pipe or terminal has no positions: it is read and written where it stands.
int64_t ReadAt(intptr_t handle, void* buffer, int64_t count, int64_t pos) {
  const int fd = static_cast<int>(handle);
  int64_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < count) {
    const size_t n = static_cast<size_t>(count - done);
    ssize_t got = ::pread(fd, out + done, n, static_cast<off_t>(pos + done));
    // On a pipe pread fails with ESPIPE and consumes nothing, so read takes over and pos is
    // ignored. errno then comes from read, and the EINTR test below serves both calls.
    if (got < 0 && errno == ESPIPE) got = ::read(fd, out + done, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  return done;
}

int64_t WriteAt(intptr_t handle, const void* buffer, int64_t count, int64_t pos) {
  const int fd = static_cast<int>(handle);
  int64_t done = 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    const size_t n = static_cast<size_t>(count - done);
    // A partial write goes on from where it stopped: if 4 of 10 bytes are taken, the next round
    // writes 6 at pos + 4.
    ssize_t put = ::pwrite(fd, in + done, n, static_cast<off_t>(pos + done));
    if (put < 0 && errno == ESPIPE) put = ::write(fd, in + done, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += put;
  }
  return done;
}

int64_t WritePiecesAt(intptr_t handle, std::span<const std::span<const uint8_t>> pieces,
                      int64_t pos) {
  const int fd = static_cast<int>(handle);
  std::vector<iovec> left;
  left.reserve(pieces.size());
  // With empty pieces left out, a result of 0 below means no progress, not that there was nothing
  // to write. The const_cast is only for iovec's type; the writes do not change the bytes.
  for (const std::span<const uint8_t> piece : pieces)
    if (!piece.empty()) left.push_back({const_cast<uint8_t*>(piece.data()), piece.size()});
  int64_t done = 0;
  size_t first = 0;
  while (first < left.size()) {
    // One call takes at most IOV_MAX pieces, so a longer list needs several rounds.
    const int n = static_cast<int>(std::min<size_t>(left.size() - first, IOV_MAX));
    ssize_t put = ::pwritev(fd, left.data() + first, n, static_cast<off_t>(pos + done));
    if (put < 0 && errno == ESPIPE) put = ::writev(fd, left.data() + first, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += put;
    // Past the pieces written whole, and into the one written in part.
    for (size_t rest = static_cast<size_t>(put); rest > 0;) {
      // With pieces of 4 and 6 bytes and put = 7, the first is used up and first moves on; the
      // second then starts 3 bytes in with 3 left.
      iovec& piece = left[first];
      const size_t step = std::min(rest, piece.iov_len);
      piece.iov_base = static_cast<uint8_t*>(piece.iov_base) + step;
      piece.iov_len -= step;
      rest -= step;
      if (piece.iov_len == 0) ++first;
    }
  }
  return done;
}

int64_t SizeOf(intptr_t handle) {
  struct stat st {};
  // A failed fstat gives 0, the same answer as an empty file.
  return ::fstat(static_cast<int>(handle), &st) == 0 ? st.st_size : 0;
}

bool Truncate(intptr_t handle, int64_t size, std::string& error) {
  if (::ftruncate(static_cast<int>(handle), static_cast<off_t>(size)) == 0) return true;
  error = ErrorText(errno);
  return false;
}

bool Sync(intptr_t handle) {
  return ::fsync(static_cast<int>(handle)) == 0;
}

bool MoveOver(const std::string& source, const std::string& target) {
  // rename replaces the target in one step, but only within one file system; across two it fails.
  return ::rename(source.c_str(), target.c_str()) == 0;
}

}  // namespace file_calls

std::string TempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so back() below has a character to look at.
  std::string result = dir && *dir ? dir : "/tmp";
  if (result.back() != '/') result += '/';
  return result;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (!::getcwd(buffer.data(), buffer.size())) {
    // Only ERANGE means the buffer was too small; other errors give an empty string.
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool DeleteFileAt(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool CopyFileOver(const std::string& source, const std::string& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // The 0600 applies only when the target is created; an existing one keeps its mode.
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    return false;
  }
  std::vector<char> chunk(1 << 20);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (::write(out, chunk.data(), static_cast<size_t>(n)) != n) {
      ok = false;
      break;
    }
  }
  ::close(in);
  // close comes first in the test so that it runs even after a failed copy; an error it reports
  // also fails the copy.
  return ::close(out) == 0 && ok;
}

namespace {
// The umask as the system reports it; asking umask() itself would change it for a moment under
// every other thread.
mode_t ProcessUmask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  // Used when no Umask line is found. The static limits the brief change of the mask to one time,
  // and later calls reuse that value.
  static const mode_t fallback = [] {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
  }();
  return fallback;
}
}  // namespace

bool CopyFileAttributes(const std::string& model, const std::string& file) {
  struct stat st {};
  // Separate chown calls let the group change even if the owner may not. Their refusals are
  // ignored; the result rests on this stat and the chmod.
  if (::stat(model.c_str(), &st) != 0) return false;
  // Owner first: a change of owner clears the set-id bits that the mode then puts back.
  (void)::chown(file.c_str(), st.st_uid, static_cast<gid_t>(-1));
  (void)::chown(file.c_str(), static_cast<uid_t>(-1), st.st_gid);
  return ::chmod(file.c_str(), st.st_mode & 07777) == 0;
}

bool GiveNewFileAttributes(const std::string& file) {
  // chmod does not apply the umask itself, so it is taken off here: 027 leaves 0640.
  return ::chmod(file.c_str(), 0666 & ~ProcessUmask()) == 0;
}

bool IsPipe(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

std::string LastSystemErrorText() {
  // Call this straight after the failure, before another call can change errno.
  return ErrorText(errno);
}
