#include "platform/messagebox.h"

#include <windows.h>

#include <string>

namespace {
// Texts are UTF-8 where they come from our own sources and ANSI where they come
// from the system (file names, system error texts): try the first, fall back to the second.
std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  UINT codePage = CP_UTF8;
  DWORD flags = MB_ERR_INVALID_CHARS;
  int wide = ::MultiByteToWideChar(codePage, flags, text.data(), length, nullptr, 0);
  if (wide == 0) {
    codePage = CP_ACP;
    flags = 0;
    wide = ::MultiByteToWideChar(codePage, flags, text.data(), length, nullptr, 0);
  }
  std::wstring result(static_cast<size_t>(wide), L'\0');
  ::MultiByteToWideChar(codePage, flags, text.data(), length, result.data(), wide);
  return result;
}
}  // namespace

void ShowErrorMessageBox(const std::string& caption, const std::string& text) {
  ::MessageBoxW(nullptr, Widen(text).c_str(), Widen(caption).c_str(), MB_OK | MB_ICONERROR);
}
