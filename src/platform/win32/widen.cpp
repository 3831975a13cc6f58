#include "platform/win32/widen.h"

#include <windows.h>

std::wstring WidenText(const std::string& text) {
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
