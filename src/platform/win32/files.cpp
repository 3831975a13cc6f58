#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/file_calls.h"
#include "platform/win32/widen.h"

// Paths are UTF-8 inside the program and go to the system through its wide
// calls, so that any name works, whatever the system's code page.
namespace {
HANDLE AsHandle(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

std::string ErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || !text) return "System error " + std::to_string(code) + ".";
  std::string result = NarrowText({text, length});
  ::LocalFree(text);
  // The system's texts end in a line break, which has no place in a message.
  while (!result.empty() &&
         (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
    result.pop_back();
  return result;
}

struct OpenParameters {
  DWORD access;
  DWORD share;
  DWORD disposition;
};

// Only the read mode denies writers; the others lock nothing, as on POSIX, so that
// a file's owner and a second stream on it (a pager and its reader) can share it,
// and a file still open can be deleted (a failed save removes its partial file
// while unwinding, before its stream is closed).
OpenParameters ParametersOf(FileMode mode) {
  constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  switch (mode) {
    case FileMode::OpenReadDenyWrite:
      return {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING};
    case FileMode::OpenReadWrite:
      return {kReadWrite, kShareAll, OPEN_EXISTING};
    case FileMode::Create:
      return {kReadWrite, kShareAll, CREATE_ALWAYS};
    case FileMode::CreateNew:
      return {kReadWrite, kShareAll, CREATE_NEW};
  }
  return {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING};
}

bool IsCreateMode(FileMode mode) {
  return mode == FileMode::Create || mode == FileMode::CreateNew;
}

// ReadFile and WriteFile take 32-bit counts.
DWORD ChunkOf(int64_t remaining) {
  constexpr int64_t kMaxChunk = 1 << 30;
  return static_cast<DWORD>(remaining < kMaxChunk ? remaining : kMaxChunk);
}

OVERLAPPED AtOffset(int64_t pos) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(pos);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(pos) >> 32);
  return at;
}

// Under Wine a read probes its buffer page by page, reading a byte of each and then writing it.
// On memory not yet touched, that read maps the shared page of zeros and the write replaces it,
// which flushes the page from every processor the process runs on: with several threads reading
// into fresh buffers, those flushes took three times as long as the reads themselves. A write
// to each page maps it for good at once; an OR of zero leaves the byte as it was.
void MapPagesForWriting(uint8_t* out, int64_t count) {
  constexpr int64_t kPage = 4096;
  if (count <= 0) return;
  const auto first = reinterpret_cast<uintptr_t>(out);
  for (uintptr_t page = first & ~static_cast<uintptr_t>(kPage - 1);
       page < first + static_cast<uintptr_t>(count); page += kPage) {
    auto* byte = reinterpret_cast<uint8_t*>(std::max(page, first));
    asm volatile("lock orb $0, %0" : "+m"(*byte));
  }
}
}  // namespace

namespace file_calls {

intptr_t Open(const std::string& path, FileMode mode) {
  const OpenParameters p = ParametersOf(mode);
  const HANDLE file = ::CreateFileW(WidenText(path).c_str(), p.access, p.share, nullptr,
                                    p.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const std::string text = ErrorText(::GetLastError());
    if (IsCreateMode(mode)) throw EFCreateError("Cannot create file \"" + path + "\". " + text);
    throw EFOpenError("Cannot open file \"" + path + "\". " + text);
  }
  return reinterpret_cast<intptr_t>(file);
}

void Close(intptr_t handle) {
  ::CloseHandle(AsHandle(handle));
}

// The offset goes with each call; the handle's own file pointer is never relied on.
int64_t ReadAt(intptr_t handle, void* buffer, int64_t count, int64_t pos) {
  int64_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  MapPagesForWriting(out, count);
  while (done < count) {
    OVERLAPPED at = AtOffset(pos + done);
    DWORD n = 0;
    if (!::ReadFile(AsHandle(handle), out + done, ChunkOf(count - done), &n, &at) || n == 0) break;
    done += n;
  }
  return done;
}

int64_t WriteAt(intptr_t handle, const void* buffer, int64_t count, int64_t pos) {
  int64_t done = 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    OVERLAPPED at = AtOffset(pos + done);
    DWORD n = 0;
    if (!::WriteFile(AsHandle(handle), in + done, ChunkOf(count - done), &n, &at) || n == 0) break;
    done += n;
  }
  return done;
}

// A gathering write wants unbuffered, page-aligned data: the pieces go one by one.
int64_t WritePiecesAt(intptr_t handle, std::span<const std::span<const uint8_t>> pieces,
                      int64_t pos) {
  int64_t done = 0;
  for (const std::span<const uint8_t> piece : pieces) {
    const int64_t size = static_cast<int64_t>(piece.size());
    const int64_t put = WriteAt(handle, piece.data(), size, pos + done);
    done += put;
    if (put < size) break;
  }
  return done;
}

int64_t SizeOf(intptr_t handle) {
  LARGE_INTEGER size{};
  return ::GetFileSizeEx(AsHandle(handle), &size) ? size.QuadPart : 0;
}

// The end of file is set at the file pointer, which nothing else uses.
bool Truncate(intptr_t handle, int64_t size, std::string& error) {
  LARGE_INTEGER target{};
  target.QuadPart = size;
  if (size >= 0 && ::SetFilePointerEx(AsHandle(handle), target, nullptr, FILE_BEGIN) &&
      ::SetEndOfFile(AsHandle(handle)))
    return true;
  error = ErrorText(size < 0 ? ERROR_NEGATIVE_SEEK : ::GetLastError());
  return false;
}

bool Sync(intptr_t handle) {
  return ::FlushFileBuffers(AsHandle(handle)) != 0;
}

bool MoveOver(const std::string& source, const std::string& target) {
  return ::MoveFileExW(WidenText(source).c_str(), WidenText(target).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace file_calls

namespace {
// A system call that fills a buffer and returns the length of its text, or the
// size it needs when the buffer is too small (0 on failure).
template <class Fill>
std::wstring SystemText(Fill fill) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = fill(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return std::wstring();
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(length + 1);
  }
}
}  // namespace

std::string TempDirectory() {
  const std::wstring wide =
      SystemText([](DWORD size, wchar_t* buffer) { return ::GetTempPathW(size, buffer); });
  if (wide.empty()) return ".\\";
  std::string result = NarrowText(wide);
  if (result.back() != '\\' && result.back() != '/') result += '\\';
  return result;
}

std::string CurrentDirectory() {
  return NarrowText(
      SystemText([](DWORD size, wchar_t* buffer) { return ::GetCurrentDirectoryW(size, buffer); }));
}

std::string DirectoryOf(const std::string& path) {
  const size_t separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

bool FileExists(const std::string& path) {
  return ::GetFileAttributesW(WidenText(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool DeleteFileAt(const std::string& path) {
  return ::DeleteFileW(WidenText(path).c_str()) != 0;
}

bool CopyFileOver(const std::string& source, const std::string& target) {
  return ::CopyFileW(WidenText(source).c_str(), WidenText(target).c_str(), FALSE) != 0;
}

// A new file takes its permissions from its folder; the one it replaces has no mode to keep.
bool CopyFileAttributes(const std::string&, const std::string&) {
  return true;
}

bool GiveNewFileAttributes(const std::string&) {
  return true;
}

bool IsPipe(const std::string& path) {
  return path.rfind("\\\\.\\pipe\\", 0) == 0;
}

std::string LastSystemErrorText() {
  return ErrorText(::GetLastError());
}
