/*
 * Converts both ways between UTF-16 and UTF-8 with the same two calls: one measures, one fills.
 */
#include "dialog-driver/text.h"

#include <windows.h>

namespace dialog_driver {

std::string Utf8(std::wstring_view text) {
  // The system call treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return std::string();
  const int wide = static_cast<int>(text.size());
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, result.data(), size, nullptr, nullptr);
  return result;
}

std::wstring FromUtf8(std::string_view text) {
  if (text.empty()) return std::wstring();
  // With the length given, no terminator is needed or counted in the result.
  const int length = static_cast<int>(text.size());
  const int wide = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring result(static_cast<size_t>(wide), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), wide);
  return result;
}

}  // namespace dialog_driver
