#include "platform/arguments.h"

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include "platform/win32/widen.h"

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // Without the wide line, the narrow one is the best there is.
  if (wide == nullptr || count != argc) {
    if (wide != nullptr) ::LocalFree(wide);
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) result.push_back(NarrowText(wide[i]));
  ::LocalFree(wide);
  return result;
}
