/*
 * Turns window messages into calls on the dialog's controls and paints those controls back onto
 * their windows. ControlWindowProc finds the object behind a window through its user data and
 * hands messages to Message, which sorts them into painting, pointer, keyboard and focus. Input
 * that reaches a control runs inside DialogWindows::Dispatch, so an exception ends in the error
 * box and the windows are synced after the outermost call. RegisterClasses has to run before
 * Create, and UnregisterClasses after the windows are gone.
 */
#include <windowsx.h>

#include <optional>

#include "dialog/win32/control_ids.h"
#include "dialog/win32/dialogwindows.h"

namespace tintwise_win32 {

namespace {

// Keys outside this list give nullopt, and Keyboard then leaves them to Default.
std::optional<Key> KeyOf(WPARAM vk) {
  switch (vk) {
    case VK_LEFT:
      return Key::Left;
    case VK_RIGHT:
      return Key::Right;
    case VK_UP:
      return Key::Up;
    case VK_DOWN:
      return Key::Down;
    case VK_PRIOR:
      return Key::PageUp;
    case VK_NEXT:
      return Key::PageDown;
    case VK_HOME:
      return Key::Home;
    case VK_END:
      return Key::End;
    case VK_TAB:
      return Key::Tab;
    case VK_DELETE:
      return Key::Delete;
    default:
      return std::nullopt;
  }
}

constexpr const wchar_t* kClassNames[] = {
    classes::kForm,     classes::kPanel,    classes::kImageView,   classes::kPageControl,
    classes::kTabSheet, classes::kTrackbar, classes::kSpeedButton,
};

}  // namespace

// Looks up the module that contains this function's own address, so a DLL gets its own handle and
// not the host program's. The reference count stays as it was, so the caller has nothing to free.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

LRESULT CALLBACK ControlWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    // Create passed its this pointer as the last argument of CreateWindowExW. Linking both
    // directions here lets messages sent during creation, such as WM_CREATE, reach Message with
    // hwnd_ already set.
    auto* window =
        static_cast<ControlWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    window->hwnd_ = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* window = reinterpret_cast<ControlWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Some messages, such as WM_GETMINMAXINFO, can arrive before WM_NCCREATE, when no object is
  // attached yet.
  if (window == nullptr) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
  if (msg == WM_NCDESTROY) {
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    // From here Handle() is null, which the destructor of DialogWindows tests before it destroys
    // the dialog. The default handling below therefore uses the hwnd parameter.
    window->hwnd_ = nullptr;
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  return window->Message(msg, wParam, lParam);
}

void ControlWindow::RegisterClasses(HINSTANCE instance) {
  // Loaded once: under Wine each load of the cursor costs a fifth of a millisecond.
  const HCURSOR arrow = ::LoadCursorW(nullptr, IDC_ARROW);
  for (const wchar_t* name : kClassNames) {
    // Zeroed, so the class has no background brush; PaintBuffered covers the client area itself.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ControlWindowProc;
    wc.hInstance = instance;
    wc.hCursor = arrow;
    wc.lpszClassName = name;
    // A class left behind by an earlier run of this module is still usable.
    ::RegisterClassExW(&wc);
  }
}

void ControlWindow::UnregisterClasses(HINSTANCE instance) {
  for (const wchar_t* name : kClassNames) ::UnregisterClassW(name, instance);
}

// For a child window the menu argument of CreateWindowExW carries its ID, hence the cast to HMENU.
HMENU ControlWindow::ControlId() const {
  return reinterpret_cast<HMENU>(static_cast<INT_PTR>(TintwiseBoxControlId(control_.Name)));
}

void ControlWindow::Create(HWND parent) {
  ::CreateWindowExW(0, ClassName(), L"", Style(), control_.Left(), control_.Top(), control_.Width(),
                    control_.Height(), parent, ControlId(), ThisModule(), this);
}

LRESULT ControlWindow::Default(UINT msg, WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProcW(hwnd_, msg, wParam, lParam);
}

void ControlWindow::PaintBuffered() {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(hwnd_, &ps);
  // Nothing of a window that its children cover is seen.
  RECT seen;
  if (::GetClipBox(dc, &seen) == NULLREGION) {
    ::EndPaint(hwnd_, &ps);
    return;
  }
  RECT client;
  ::GetClientRect(hwnd_, &client);
  // Drawn off screen first, so that a repaint never shows a half-drawn control,
  // into a bitmap in this process's memory: under Wine one compatible with the
  // screen would live in the display server, at a round trip per drawing call.
  HDC memory = ::CreateCompatibleDC(dc);
  BITMAPINFO info{};
  // The negative height makes the rows run top-down, and a side of 0 is raised to 1 because a
  // bitmap cannot be empty: a client of 200 by 0 asks for 200 by -1.
  info.bmiHeader =
      DibHeader(std::max<LONG>(client.right, 1), -std::max<LONG>(client.bottom, 1), 32);
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  {
    // The scope puts the old bitmap back before DeleteObject, which fails on a bitmap still
    // selected into a DC.
    Selected selected(memory, bitmap);
    Paint(memory, client);
    PaintChildrenWithoutWindows(memory);
    ::BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  }
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::EndPaint(hwnd_, &ps);
}

void ControlWindow::PaintChildrenWithoutWindows(HDC dc) {
  for (const TControl* child : control_.Controls()) {
    // The same PaintedByParent test makes CreateTree skip a control, so a control is either
    // painted here or has its own window.
    if (!child->Visible || !PaintedByParent(*child)) continue;
    const RECT r{child->Left(), child->Top(), child->Left() + child->Width(),
                 child->Top() + child->Height()};
    // Within its bounds, as its own window would have kept it.
    const int saved = ::SaveDC(dc);
    ::IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    PaintWithoutWindow(dc, dialog_.Fonts(), *child, r);
    ::RestoreDC(dc, saved);
  }
}

LRESULT ControlWindow::Mouse(UINT msg, WPARAM wParam, LPARAM lParam) {
  // These macros keep the sign: with the capture held, a pointer 5 pixels left of the window gives
  // -5, where LOWORD would give 65531.
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  switch (msg) {
    case WM_LBUTTONDOWN:
      ::SetCapture(hwnd_);
      dialog_.Dispatch([&] { control_.MouseDown(MouseButton::Left, x, y); });
      return 0;
    case WM_RBUTTONDOWN:
      dialog_.Dispatch([&] { control_.MouseDown(MouseButton::Right, x, y); });
      return 0;
    case WM_MOUSEMOVE:
      dialog_.Dispatch([&] { control_.MouseMove(x, y); });
      return 0;
    case WM_LBUTTONUP:
      dialog_.Dispatch([&] { control_.MouseUp(MouseButton::Left, x, y); });
      // MouseUp may already have cost this window the capture, so it is checked first. Releasing
      // sends WM_CAPTURECHANGED, so the control gets MouseCaptureLost after its MouseUp even on an
      // ordinary click.
      if (::GetCapture() == hwnd_) ::ReleaseCapture();
      return 0;
    case WM_RBUTTONUP:
      dialog_.Dispatch([&] { control_.MouseUp(MouseButton::Right, x, y); });
      return 0;
    case WM_CAPTURECHANGED:
      // lParam is the window that gains the capture; taking it again for this same window is no
      // loss.
      if (reinterpret_cast<HWND>(lParam) != hwnd_)
        dialog_.Dispatch([&] { control_.MouseCaptureLost(); });
      return 0;
  }
  return Default(msg, wParam, lParam);
}

LRESULT ControlWindow::Keyboard(UINT msg, WPARAM wParam, LPARAM lParam) {
  TFocusManager& focus = dialog_.Box().Focus();
  switch (msg) {
    case WM_KEYDOWN: {
      const std::optional<Key> key = KeyOf(wParam);
      if (!key) return Default(msg, wParam, lParam);
      const bool shift = ::GetKeyState(VK_SHIFT) < 0;
      dialog_.Dispatch([&] { focus.KeyDown(*key, shift); });
      return 0;
    }
    case WM_CHAR: {
      const auto ch = static_cast<char16_t>(wParam);
      // Tab was already handled as a key in WM_KEYDOWN, and its character must not be typed as
      // well.
      if (ch != u'\t') dialog_.Dispatch([&] { focus.KeyPress(ch); });
      return 0;
    }
    case WM_MOUSEWHEEL: {
      // A delta of 240 makes 2 notches, one of -120 makes -1.
      const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
      dialog_.Dispatch([&] {
        if (TControl* focused = focus.Focused()) focused->MouseWheel(notches);
      });
      return 0;
    }
  }
  return Default(msg, wParam, lParam);
}

LRESULT ControlWindow::Message(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      PaintBuffered();
      return 0;
    case WM_ERASEBKGND:
      // Claims the erasing is done, as PaintBuffered copies over the whole client area; a real
      // erase would flicker.
      return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_CAPTURECHANGED:
      return Mouse(msg, wParam, lParam);
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_MOUSEWHEEL:
      return Keyboard(msg, wParam, lParam);
    case WM_SETFOCUS:
      // The system moved the focus here (a click, the end of a message box):
      // a control that takes the focus gets it, the others hand it back.
      if (!dialog_.SettingFocus() && !control_.Focused())
        dialog_.Dispatch([&] {
          // For a control that cannot take the focus nothing happens here: the sync at the end of
          // Dispatch moves the system focus back to the focused control's window.
          if (control_.CanFocus()) control_.SetFocus();
        });
      return 0;
  }
  return Default(msg, wParam, lParam);
}

}  // namespace tintwise_win32
