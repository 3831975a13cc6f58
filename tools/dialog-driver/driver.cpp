#include "dialog-driver/driver.h"

// after windows.h
#include <commctrl.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "dialog-driver/png_file.h"
#include "dialog-driver/text.h"
#include "dialog/win32/control_ids.h"

namespace dialog_driver {

namespace {
// How long a sent message may take: a recompute of a photograph is quick.
constexpr UINT kSendTimeoutMs = 20000;

std::string Named(std::string_view name) {
  return std::string(name);
}

struct IdSearch {
  int id;
  HWND found;
};

BOOL CALLBACK MatchId(HWND w, LPARAM p) {
  auto* search = reinterpret_cast<IdSearch*>(p);
  if (::GetDlgCtrlID(w) != search->id) return TRUE;
  search->found = w;
  return FALSE;
}

BOOL CALLBACK MatchDialog(HWND w, LPARAM found) {
  wchar_t name[32] = {};
  ::GetClassNameW(w, name, 32);
  if (std::wstring(name) != kTintwiseBoxWindowClass || !::IsWindowVisible(w)) return TRUE;
  *reinterpret_cast<HWND*>(found) = w;
  return FALSE;
}

// The other thread's input state joined to this one while it lives, so that
// this thread may move that thread's keyboard focus.
class JoinedInput {
 public:
  explicit JoinedInput(DWORD other) : self_(::GetCurrentThreadId()), other_(other) {
    joined_ = ::AttachThreadInput(self_, other_, TRUE) != FALSE;
  }
  ~JoinedInput() {
    if (joined_) ::AttachThreadInput(self_, other_, FALSE);
  }
  JoinedInput(const JoinedInput&) = delete;
  JoinedInput& operator=(const JoinedInput&) = delete;
  bool Joined() const { return joined_; }

 private:
  DWORD self_, other_;
  bool joined_;
};
}  // namespace

HWND ShownDialog(DWORD uiThread) {
  HWND w = nullptr;
  ::EnumThreadWindows(uiThread, &MatchDialog, reinterpret_cast<LPARAM>(&w));
  return w;
}

HWND ReadyDialog(DWORD uiThread) {
  HWND w = ShownDialog(uiThread);
  if (w == nullptr) return nullptr;
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!::GetGUIThreadInfo(uiThread, &info) || info.hwndActive != w || info.hwndFocus == nullptr)
    return nullptr;
  if (info.hwndFocus != w && !::IsChild(w, info.hwndFocus)) return nullptr;
  return w;
}

DialogDriver::DialogDriver(DWORD uiThread, DWORD timeoutMs) : uiThread_(uiThread) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 20, ::Sleep(20)) {
    dialog_ = ReadyDialog(uiThread_);
    if (dialog_ != nullptr) return;
  }
  throw DriverError("the dialog did not appear with the keyboard focus within " +
                    std::to_string(timeoutMs) + " ms");
}

bool DialogDriver::Open() const {
  return ::IsWindow(dialog_) && ::IsWindowVisible(dialog_);
}

HWND DialogDriver::FindControl(std::string_view name) const {
  IdSearch search{TintwiseBoxControlId(name), nullptr};
  if (search.id != 0) ::EnumChildWindows(dialog_, &MatchId, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND DialogDriver::Window(std::string_view name) const {
  HWND w = FindControl(name);
  if (w == nullptr) throw DriverError("the dialog has no control " + Named(name));
  return w;
}

HWND DialogDriver::ShownWindow(std::string_view name) const {
  HWND w = FindControl(name);
  if (w == nullptr && TintwiseBoxControlId(name) == 0)
    throw DriverError("the dialog has no control " + Named(name));
  // The controls of a page not shown yet have no windows yet.
  if (w == nullptr || !::IsWindowVisible(w))
    throw DriverError(Named(name) + " is not shown (is its page the active one?)");
  return w;
}

HWND DialogDriver::Focused() const {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!::GetGUIThreadInfo(uiThread_, &info)) return nullptr;
  return info.hwndFocus;
}

std::wstring DialogDriver::Text(std::string_view name) const {
  wchar_t buffer[64] = {};
  Send(Window(name), WM_GETTEXT, 64, reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

int DialogDriver::SliderPosition(std::string_view name) const {
  return static_cast<int>(Send(Window(name), TBM_GETPOS, 0, 0));
}

LRESULT DialogDriver::Send(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) const {
  if (window == nullptr) throw DriverError("no window to send message " + std::to_string(msg));
  DWORD_PTR result = 0;
  if (::SendMessageTimeoutW(window, msg, wParam, lParam, SMTO_NORMAL, kSendTimeoutMs, &result) == 0)
    throw DriverError("message " + std::to_string(msg) + " not handled in time");
  return static_cast<LRESULT>(result);
}

void DialogDriver::PointerAt(HWND window, int x, int y, UINT msg, WPARAM keys) {
  // The real cursor goes where the message says: a mouse move the system makes
  // up meanwhile (a window appears or repaints under the cursor) then lands on
  // the same pixel instead of pulling a captured slider elsewhere.
  POINT screen{x, y};
  ::ClientToScreen(window, &screen);
  ::SetCursorPos(screen.x, screen.y);
  Send(window, msg, keys, MAKELPARAM(x, y));
}

void DialogDriver::ClickAt(std::string_view name, int x, int y) {
  HWND w = ShownWindow(name);
  PointerAt(w, x, y, WM_LBUTTONDOWN, MK_LBUTTON);
  PointerAt(w, x, y, WM_LBUTTONUP, 0);
}

void DialogDriver::Click(std::string_view name) {
  RECT r{};
  ::GetClientRect(ShownWindow(name), &r);
  ClickAt(name, r.right / 2, r.bottom / 2);
}

void DialogDriver::Drag(std::string_view name, const std::vector<int>& xs, const MoveDone& moved) {
  if (xs.empty()) return;
  HWND w = ShownWindow(name);
  RECT r{};
  ::GetClientRect(w, &r);
  const int y = r.bottom / 2;
  PointerAt(w, xs.front(), y, WM_LBUTTONDOWN, MK_LBUTTON);
  for (size_t i = 1; i < xs.size(); ++i) {
    PointerAt(w, xs[i], y, WM_MOUSEMOVE, MK_LBUTTON);
    if (moved) moved();
  }
  PointerAt(w, xs.back(), y, WM_LBUTTONUP, 0);
}

void DialogDriver::DragSlider(std::string_view name, const std::vector<int>& positions,
                              const MoveDone& moved) {
  HWND w = ShownWindow(name);
  const auto min = static_cast<int>(Send(w, TBM_GETRANGEMIN, 0, 0));
  const auto max = static_cast<int>(Send(w, TBM_GETRANGEMAX, 0, 0));
  RECT channel{};
  Send(w, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  if (max <= min || channel.right <= channel.left)
    throw DriverError(Named(name) + " is not a slider");
  const double pixelsPerStep = static_cast<double>(channel.right - 1 - channel.left) / (max - min);
  std::vector<int> xs;
  for (int p : positions) {
    if (p < min || p > max)
      throw DriverError(Named(name) + " has no position " + std::to_string(p) + " (" +
                        std::to_string(min) + ".." + std::to_string(max) + ")");
    xs.push_back(channel.left + static_cast<int>(std::lround((p - min) * pixelsPerStep)));
  }
  Drag(name, xs, moved);
}

void DialogDriver::PaintNow(std::string_view name) {
  // Sent to the window's own thread, so this returns once it has painted.
  ::RedrawWindow(Window(name), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void DialogDriver::ClickTab(int index) {
  RECT tab{};
  if (Send(ShownWindow("pagecontrol1"), TCM_GETITEMRECT, static_cast<WPARAM>(index),
           reinterpret_cast<LPARAM>(&tab)) == FALSE)
    throw DriverError("the page control has no tab " + std::to_string(index));
  ClickAt("pagecontrol1", (tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
}

void DialogDriver::Focus(std::string_view name) {
  HWND w = ShownWindow(name);
  // The move reaches the dialog's thread in its own time; the system may
  // also still be settling the focus of a window that has just been shown.
  for (int attempt = 0; attempt < 10; ++attempt) {
    {
      const JoinedInput joined(uiThread_);
      if (!joined.Joined()) throw DriverError("cannot reach the dialog's keyboard focus");
      ::SetFocus(w);
    }
    for (int i = 0; i < 10; ++i, ::Sleep(20))
      if (Focused() == w) return;
  }
  throw DriverError(Named(name) + " does not take the keyboard focus");
}

void DialogDriver::Type(const std::wstring& text) {
  for (wchar_t ch : text) Send(Focused(), WM_CHAR, ch, 1);
}

void DialogDriver::Key(UINT vk, int times, bool alt) {
  // The key data: a repeat count of 1; key-up messages carry the previous and
  // transition bits; the context bit says Alt is down.
  const LPARAM context = alt ? LPARAM{1} << 29 : 0;
  for (int i = 0; i < times; ++i) {
    HWND w = Focused();
    Send(w, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 1 | context);
    try {
      Send(w, alt ? WM_SYSKEYUP : WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001 | context));
    } catch (const DriverError&) {
      // The key closed the dialog (Alt+F4): its windows are gone before the release.
      if (Open()) throw;
    }
  }
  if (alt && vk == VK_F4) WaitClosed();
}

void DialogDriver::Wheel(int notches) {
  const int step = notches < 0 ? -WHEEL_DELTA : WHEEL_DELTA;
  for (int i = 0; i < std::abs(notches); ++i)
    Send(Focused(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(step))), 0);
}

void DialogDriver::WaitClosed() const {
  for (int i = 0; i < 250 && Open(); ++i) ::Sleep(20);
}

void DialogDriver::Close() {
  if (!Open()) return;
  ::PostMessageW(dialog_, WM_CLOSE, 0, 0);
  WaitClosed();
}

void DialogDriver::Screenshot(const std::wstring& path) {
  ::RedrawWindow(dialog_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  // The paint runs on the dialog's thread; the screen shows it a moment later.
  ::Sleep(300);
  if (!WritePng(path, CaptureWindow(dialog_)))
    throw DriverError("cannot write the picture to " + Utf8(path));
}

}  // namespace dialog_driver
