/*
 * Shows a handler's error in a message box captioned with the running program's name.
 */
#include "dialog/win32/errorbox.h"

#include "platform/win32/widen.h"

namespace tintwise_win32 {

std::wstring ApplicationTitle() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, length);
  // Without a separator, npos + 1 wraps to 0 and the name stays whole.
  name = name.substr(name.find_last_of(L"\\/") + 1);
  const size_t dot = name.find_last_of(L'.');
  return dot == std::wstring::npos ? name : name.substr(0, dot);
}

void ShowHandlerError(HWND owner, const std::string& text) {
  ::MessageBoxW(owner, WidenText(text).c_str(), ApplicationTitle().c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace tintwise_win32
