// Drives a running colour-control dialog from a second thread the way a user
// would, with window messages to its real windows: pointer presses, drags and
// releases, characters and keys to the focused window, clicks on tabs and
// buttons. Every message is sent, so it has been handled when the call
// returns. Controls are found by plain window calls (their control IDs), so
// this works from a program that knows nothing of the plug-in's insides.
#pragma once

#include <windows.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dialog_driver {

// A control that is not there or not shown, a message not handled in time.
class DriverError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The dialog of that thread while it is shown (under a message box, say); else nullptr.
HWND ShownDialog(DWORD uiThread);
// The dialog of that thread once it is shown, active and holding the keyboard
// focus (the system activates a new window in its own time); else nullptr.
HWND ReadyDialog(DWORD uiThread);

class DialogDriver {
 public:
  // Waits for the dialog of the given thread to be shown, active and holding
  // the keyboard focus; throws DriverError when that does not happen in time.
  explicit DialogDriver(DWORD uiThread, DWORD timeoutMs = 20000);

  HWND Dialog() const { return dialog_; }
  // True until OK, Cancel or a close has hidden the dialog.
  bool Open() const;
  // The window of the named control; throws when the dialog has none.
  HWND Window(std::string_view name) const;
  // The window with the keyboard focus on the dialog's thread.
  HWND Focused() const;
  std::wstring Text(std::string_view name) const;
  int SliderPosition(std::string_view name) const;

  void ClickAt(std::string_view name, int x, int y);
  void Click(std::string_view name);
  // Called after each pointer move of a drag has been handled (for timing it).
  using MoveDone = std::function<void()>;
  // Presses at xs[0] of the control, moves through the others, releases at the last.
  void Drag(std::string_view name, const std::vector<int>& xs, const MoveDone& moved = {});
  // The same through slider positions: each becomes the pixel of the track
  // nearest to it, so the slider may stop a step beside a position when the
  // track has fewer pixels than the slider has positions.
  void DragSlider(std::string_view name, const std::vector<int>& positions,
                  const MoveDone& moved = {});
  // Paints what is waiting to be painted in the control's window now and
  // returns when the paint is done.
  void PaintNow(std::string_view name);
  void ClickTab(int index);
  // Gives the control the keyboard focus, as the system does when the user
  // moves it there.
  void Focus(std::string_view name);
  void Type(const std::wstring& text);
  // With alt, the key comes as a system key with Alt held; after Alt+F4 it
  // waits, as Close does, for the dialog to go (the system closes it through a
  // posted command).
  void Key(UINT vk, int times = 1, bool alt = false);
  void Tab() { Key(VK_TAB); }
  // Turns the mouse wheel over whatever has the focus, one notch at a time:
  // forward for positive notches, backward for negative ones.
  void Wheel(int notches);
  // Asks the dialog to close, as the system's close command would, and waits
  // a few seconds at most for it to go.
  void Close();
  // Saves what the screen shows of the dialog, freshly painted, as a PNG file.
  void Screenshot(const std::wstring& path);

 private:
  // Waits a few seconds at most for the dialog's window to go.
  void WaitClosed() const;
  // The window of a control of the dialog, or nullptr.
  HWND FindControl(std::string_view name) const;
  // Pointer input goes only to what a user could reach: a shown control.
  HWND ShownWindow(std::string_view name) const;
  LRESULT Send(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) const;
  void PointerAt(HWND window, int x, int y, UINT msg, WPARAM keys);

  DWORD uiThread_;
  HWND dialog_ = nullptr;
};

}  // namespace dialog_driver
