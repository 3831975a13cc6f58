/*
 * Converts in two passes: the first call measures, the second fills a string of exactly that size.
 */
#include "platform/win32/widen.h"

#include <windows.h>

std::wstring WidenText(std::string_view utf8) {
  // The Win32 call rejects a zero length, so empty text returns early.
  if (utf8.empty()) return std::wstring();
  const int length = static_cast<int>(utf8.size());
  const int wide = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring result(static_cast<size_t>(wide), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, result.data(), wide);
  return result;
}

std::string NarrowText(std::wstring_view utf16) {
  if (utf16.empty()) return std::string();
  const int length = static_cast<int>(utf16.size());
  // One UTF-16 unit can need three bytes: U+20AC alone gives size 3.
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, result.data(), size, nullptr, nullptr);
  return result;
}
