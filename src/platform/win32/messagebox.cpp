/*
 * Blocks on an error box owned by the calling thread's active window, if it has one.
 */
#include "platform/messagebox.h"

#include <windows.h>

#include "platform/win32/widen.h"

void ShowErrorMessageBox(const std::string& caption, const std::string& text) {
  ::MessageBoxW(::GetActiveWindow(), WidenText(text).c_str(), WidenText(caption).c_str(),
                MB_OK | MB_ICONERROR);
}
