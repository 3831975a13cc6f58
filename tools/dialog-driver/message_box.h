// The system's message boxes of another thread, found, read and answered
// with plain window calls: how a host or a test sees an error the plug-in
// reports.
#pragma once

#include <windows.h>

#include <string>

namespace dialog_driver {

// A shown message box of that thread, or nullptr.
HWND FindMessageBox(DWORD thread);

struct MessageBoxText {
  std::wstring caption;
  std::wstring text;
};
MessageBoxText ReadMessageBox(HWND box);

// Presses its OK button and waits (a few seconds at most) until it has gone.
void AnswerMessageBox(HWND box);

}  // namespace dialog_driver
