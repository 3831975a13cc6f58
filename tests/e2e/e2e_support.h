// Helpers of the end-to-end tests: where the built programs are, and running
// one as a child process with its output captured.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

// The directory of the test program, where the plug-in and the host are built.
std::wstring BinDir();

struct ProcessResult {
  DWORD exitCode = 0;
  std::string out;  // stdout, with the line breaks as the child wrote them
  std::string err;
};

// Runs program with the given arguments (quoted as needed), waits for it at
// most timeoutMs and returns what it did; a timeout kills it and fails the test.
ProcessResult RunProcess(const std::wstring& program, const std::vector<std::wstring>& args,
                         DWORD timeoutMs = 60000);

// A library loaded as a host loads the plug-in, freed at scope end.
class Library {
 public:
  explicit Library(const std::wstring& path) : module_(::LoadLibraryW(path.c_str())) {}
  ~Library() {
    if (module_) ::FreeLibrary(module_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

// A file or directory name outside the Western code page: Korean, Chinese and an emoji.
inline const std::wstring kNonAnsiName = L"\uD55C\uAD6D\uC5B4 \u4E2D\u6587 \U0001F600";

// The text split into lines, with "\r\n" or "\n" as the break.
std::vector<std::string> Lines(const std::string& text);

}  // namespace e2e
