/*
 * Starts child programs for the tests and captures what they print. RunProcess quotes the
 * arguments, gives the child the write ends of two pipes, and drains the read ends on two threads
 * while it waits. The handles belong to scope objects, but the parent's write ends must be closed
 * early, since a pipe reports its end only when no writer is left.
 */
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace e2e {
namespace {
// A handle closed at scope end.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE* out() { return &h_; }
  // Clearing the handle lets RunProcess close a write end early without the destructor closing it
  // again.
  void reset() {
    if (h_ && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring result = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    result.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    result += c;
  }
  result.append(backslashes * 2, L'\\');
  return result + L"\"";
}

// Blocks until ReadFile fails, which it does once every write handle is closed and the buffer is
// empty.
std::string ReadAll(HANDLE pipe) {
  std::string text;
  char chunk[4096];
  DWORD n = 0;
  while (::ReadFile(pipe, chunk, sizeof chunk, &n, nullptr) && n > 0) text.append(chunk, n);
  return text;
}

// A failed ASSERT returns from this function only, so the caller has to check for fatal failures
// itself.
void MakePipe(Handle& read, Handle& write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  ASSERT_TRUE(::CreatePipe(read.out(), write.out(), &inherit, 0));
  // Only the child's end is inherited.
  ASSERT_TRUE(::SetHandleInformation(read.get(), HANDLE_FLAG_INHERIT, 0));
}
}  // namespace

std::wstring BinDir() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  std::wstring result(path, length);
  // Keeps the trailing separator, so callers append a file name directly.
  return result.substr(0, result.find_last_of(L"\\/") + 1);
}

ProcessResult RunProcess(const std::wstring& program, const std::vector<std::wstring>& args,
                         DWORD timeoutMs) {
  ProcessResult result;
  Handle outRead, outWrite, errRead, errWrite;
  MakePipe(outRead, outWrite);
  MakePipe(errRead, errWrite);
  if (::testing::Test::HasFatalFailure()) return result;

  // CreateProcessW may write to the command line buffer, so it has to be a modifiable string.
  std::wstring commandLine = Quoted(program);
  for (const std::wstring& arg : args) commandLine += L" " + Quoted(arg);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outWrite.get();
  startup.hStdError = errWrite.get();
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &info)) {
    ADD_FAILURE() << "CreateProcess failed, error " << ::GetLastError();
    return result;
  }
  Handle process(info.hProcess), thread(info.hThread);
  // Our copies of the child's ends go, so the reads end when the child does.
  outWrite.reset();
  errWrite.reset();

  // Both pipes are drained while the child runs, so that neither can fill up.
  std::thread outReader([&] { result.out = ReadAll(outRead.get()); });
  std::thread errReader([&] { result.err = ReadAll(errRead.get()); });
  if (::WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), 255);
    ADD_FAILURE() << "the child did not end within " << timeoutMs << " ms";
  }
  // The readers write into result, so both must finish before it is returned.
  outReader.join();
  errReader.join();
  ::GetExitCodeProcess(process.get(), &result.exitCode);
  return result;
}

// A final line break adds no empty line, but blank lines inside are kept: "a\r\n\r\nb\n" gives
// "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace e2e
