// The error message box of the dialog's message dispatch.
#pragma once

#include <windows.h>

#include <string>

namespace tintwise_win32 {

// The application's title: the program's file name without its extension.
std::wstring ApplicationTitle();
// An error box over owner: the error icon, the application's title as its
// caption, text (UTF-8, or the system's code page where it is not) as its message.
void ShowHandlerError(HWND owner, const std::string& text);

}  // namespace tintwise_win32
