#include "dialog/win32/errorbox.h"

namespace tintwise_win32 {

namespace {
// Our own messages are UTF-8; those of the system (file names, its error
// texts) come in the ANSI code page.
std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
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

std::wstring ApplicationTitle() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, length);
  name = name.substr(name.find_last_of(L"\\/") + 1);
  const size_t dot = name.find_last_of(L'.');
  return dot == std::wstring::npos ? name : name.substr(0, dot);
}

void ShowHandlerError(HWND owner, const std::string& text) {
  ::MessageBoxW(owner, Widen(text).c_str(), ApplicationTitle().c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace tintwise_win32
