// The real windows of a running dialog: one window per control, created from
// the control tree, fed with the user's input and painted from the controls'
// state. The controls stay the truth: after every message that reached them,
// the windows follow (field texts, visible page, keyboard focus, paint).
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialog/glance.h"
#include "dialog/uTintwiseBox.h"
#include "dialog/win32/control_ids.h"
#include "dialog/win32/gdi.h"

namespace tintwise_win32 {

// The window classes, one per kind of control (the field is the system's edit).
namespace classes {
inline constexpr const wchar_t* kForm = kTintwiseBoxWindowClass;
inline constexpr wchar_t kPanel[] = L"TTintwisePanel";
inline constexpr wchar_t kImageView[] = L"TTintwiseImageView";
inline constexpr wchar_t kPageControl[] = L"TTintwisePageControl";
inline constexpr wchar_t kTabSheet[] = L"TTintwiseTabSheet";
inline constexpr wchar_t kTrackbar[] = L"TTintwiseTrackbar";
inline constexpr wchar_t kSpeedButton[] = L"TTintwiseSpeedButton";
}  // namespace classes

// Posted to the dialog's window once the before image, shown as a glance
// until then, has been read (or has failed to be).
inline constexpr UINT kImageLoaded = WM_APP + 2;

class DialogWindows;

// The window of one control. Every kind but the field shares one window
// procedure, which hands the messages to Message inside the dialog's dispatch.
class ControlWindow {
 public:
  ControlWindow(DialogWindows& dialog, TControl& control) : dialog_(dialog), control_(control) {}
  virtual ~ControlWindow() = default;
  ControlWindow(const ControlWindow&) = delete;
  ControlWindow& operator=(const ControlWindow&) = delete;

  TControl& Control() const { return control_; }
  HWND Handle() const { return hwnd_; }
  // Creates the window under parent (the dialog's popup when parent is null).
  virtual void Create(HWND parent);
  // The windows follow the controls: called after every piece of input.
  virtual void Sync() {}
  // Called once the windows exist and before they show.
  virtual void Connect() {}
  // True for a window that makes its children's windows itself, later.
  virtual bool MakesChildrenLater() const { return false; }

  virtual LRESULT Message(UINT msg, WPARAM wParam, LPARAM lParam);

  static void RegisterClasses(HINSTANCE instance);
  static void UnregisterClasses(HINSTANCE instance);

 protected:
  virtual const wchar_t* ClassName() const = 0;
  virtual DWORD Style() const { return WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS; }
  virtual void Paint(HDC dc, const RECT& client) {}
  // The pointer, passed to the control (with the capture while a button is held).
  virtual LRESULT Mouse(UINT msg, WPARAM wParam, LPARAM lParam);
  virtual LRESULT Default(UINT msg, WPARAM wParam, LPARAM lParam);
  // Keys, characters and the wheel go to the focused control.
  LRESULT Keyboard(UINT msg, WPARAM wParam, LPARAM lParam);
  // The child window's ID, by which programs outside the plug-in find it.
  HMENU ControlId() const;

  DialogWindows& dialog_;
  TControl& control_;
  HWND hwnd_ = nullptr;

 private:
  friend LRESULT CALLBACK ControlWindowProc(HWND, UINT, WPARAM, LPARAM);
  void PaintBuffered();
  void PaintChildrenWithoutWindows(HDC dc);
};

class DialogWindows {
 public:
  // Creates every window, hidden, the dialog's popup owned by owner.
  DialogWindows(TfTintwiseBox& box, HWND owner);
  ~DialogWindows();
  DialogWindows(const DialogWindows&) = delete;
  DialogWindows& operator=(const DialogWindows&) = delete;

  TfTintwiseBox& Box() { return box_; }
  HWND Handle() const { return windows_.front()->Handle(); }
  FontCache& Fonts() { return fonts_; }
  ControlWindow* WindowOf(const TControl* control) const;

  // Runs one piece of input on the controls, the way the platform's message
  // dispatch runs an event handler: an exception is shown in the error box and
  // the dialog goes on. The windows follow the controls afterwards.
  template <class F>
  void Dispatch(F&& handler) {
    ++depth_;
    try {
      handler();
    } catch (const std::exception& e) {
      ReportError(e.what());
    } catch (...) {
      ReportError("Unknown error");
    }
    if (--depth_ == 0) SyncAll();
  }
  // Win32 focus changes made by SyncAll itself, which the windows ignore.
  bool SettingFocus() const { return settingFocus_; }
  // The windows follow the controls: texts, pages, focus, paint.
  void SyncAll();
  // The views repaint their windows when their images change. Not done while
  // the windows are built, since an image may be loading on another thread.
  void ConnectViews();
  // Until EndGlance the views paint glance in place of their images, which
  // they do not touch meanwhile: the image is still being read.
  void ShowGlance(TImageGlance glance) { glance_ = std::move(glance); }
  // The views paint their own images again (and do so now).
  void EndGlance();
  const TImageGlance* Glance() const { return glance_ ? &*glance_ : nullptr; }
  // Paints what is to be painted of the control's window, now.
  void PaintNow(const TControl& control);
  // Makes the windows of the control's children (and theirs) under parent.
  void CreateChildren(TControl& control, HWND parent);

 private:
  void CreateTree(TControl& control, HWND parent);
  void ReportError(const std::string& message);
  void SyncFocus();

  TfTintwiseBox& box_;
  FontCache fonts_;
  HINSTANCE instance_;
  std::vector<std::unique_ptr<ControlWindow>> windows_;  // the dialog's own first
  int depth_ = 0;
  bool settingFocus_ = false;
  std::optional<TImageGlance> glance_;
};

// The module whose window classes these are (the plug-in or a test program).
HINSTANCE ThisModule();

// The window of a control of each kind; the field's is made by MakeFieldWindow.
std::unique_ptr<ControlWindow> MakeWindow(DialogWindows& dialog, TControl& control);

// Labels, and panels that hold no controls, take no input and do not change
// while the dialog runs: they have no window of their own (under Wine each
// window costs about a millisecond to make, show and paint), and the window
// of their parent paints them, in r, their place in it.
bool PaintedByParent(const TControl& control);
void PaintWithoutWindow(HDC dc, FontCache& fonts, const TControl& control, const RECT& r);
std::unique_ptr<ControlWindow> MakeFieldWindow(DialogWindows& dialog, TRzNumericEdit& field);

// Where the tabs of a page control lie, in its own coordinates.
std::vector<RECT> TabRects(const TAdvPageControl& pages, FontCache& fonts);

}  // namespace tintwise_win32
