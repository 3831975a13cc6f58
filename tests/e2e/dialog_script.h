// Drives a running colour-control dialog from a second thread the way a user
// would, with window messages to its real windows: pointer presses, drags and
// releases, characters and keys to the focused window, clicks on tabs and
// buttons. Every message is sent, so it has been handled when the call returns.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "dialog/uTintwiseBox.h"

namespace e2e {

class DialogScript {
 public:
  // Waits for the dialog of the given thread to be shown.
  explicit DialogScript(DWORD uiThread);
  // A dialog still open is closed, so that the modal run always ends.
  ~DialogScript();
  DialogScript(const DialogScript&) = delete;
  DialogScript& operator=(const DialogScript&) = delete;

  HWND Dialog() const { return dialog_; }
  bool Found() const { return dialog_ != nullptr; }
  // The window of the named control (a test failure when there is none).
  HWND Window(const char* name) const;
  // The window with the keyboard focus on the dialog's thread.
  HWND Focused() const;
  std::wstring Text(const char* name) const;

  void ClickAt(const char* name, int x, int y);
  void Click(const char* name);
  // Presses at xs[0] of the control, moves through the others, releases at the last.
  void Drag(const char* name, const std::vector<int>& xs);
  void ClickTab(int index);
  void Type(const std::wstring& text);
  void Key(UINT vk, int times = 1);
  void Tab() { Key(VK_TAB); }

 private:
  void Send(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) const;

  DWORD uiThread_;
  HWND dialog_ = nullptr;
};

// Runs the dialog modally on this thread while script plays on another;
// returns the modal result.
TModalResult RunScripted(TfTintwiseBox& box, const std::function<void(DialogScript&)>& script);

}  // namespace e2e
