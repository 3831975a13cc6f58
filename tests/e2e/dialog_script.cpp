#include "dialog_script.h"

#include <gtest/gtest.h>

#include <thread>

#include "dialog/win32/tintwisebox_win32.h"

namespace e2e {

namespace {
constexpr DWORD kWaitMs = 20000;
// How long a sent message may take: a recompute of a small image is quick.
constexpr UINT kSendTimeoutMs = 20000;
}  // namespace

DialogScript::DialogScript(DWORD uiThread) : uiThread_(uiThread) {
  // Shown, active, and the keyboard focus inside it: the system activates a
  // new window in its own time.
  for (DWORD waited = 0; waited < kWaitMs; waited += 20, ::Sleep(20)) {
    HWND w = ::FindWindowW(kTintwiseBoxWindowClass, nullptr);
    if (w == nullptr || ::GetWindowThreadProcessId(w, nullptr) != uiThread_ ||
        !::IsWindowVisible(w))
      continue;
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!::GetGUIThreadInfo(uiThread_, &info) || info.hwndActive != w || info.hwndFocus == nullptr)
      continue;
    if (info.hwndFocus != w && !::IsChild(w, info.hwndFocus)) continue;
    dialog_ = w;
    return;
  }
  ADD_FAILURE() << "the dialog did not appear with the keyboard focus";
}

DialogScript::~DialogScript() {
  if (dialog_ != nullptr && ::IsWindowVisible(dialog_)) ::PostMessageW(dialog_, WM_CLOSE, 0, 0);
}

HWND DialogScript::Window(const char* name) const {
  HWND w = FindTintwiseBoxControl(dialog_, name);
  EXPECT_NE(w, nullptr) << "no window for " << name;
  return w;
}

HWND DialogScript::Focused() const {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!::GetGUIThreadInfo(uiThread_, &info)) return nullptr;
  return info.hwndFocus;
}

std::wstring DialogScript::Text(const char* name) const {
  wchar_t buffer[64] = {};
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(Window(name), WM_GETTEXT, 64, reinterpret_cast<LPARAM>(buffer), SMTO_NORMAL,
                        kSendTimeoutMs, &result);
  return buffer;
}

void DialogScript::Send(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) const {
  ASSERT_NE(window, nullptr);
  DWORD_PTR result = 0;
  EXPECT_NE(
      ::SendMessageTimeoutW(window, msg, wParam, lParam, SMTO_NORMAL, kSendTimeoutMs, &result), 0)
      << "message " << msg << " not handled in time";
}

void DialogScript::ClickAt(const char* name, int x, int y) {
  HWND w = Window(name);
  Send(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  Send(w, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

void DialogScript::Click(const char* name) {
  RECT r{};
  ::GetClientRect(Window(name), &r);
  ClickAt(name, r.right / 2, r.bottom / 2);
}

void DialogScript::Drag(const char* name, const std::vector<int>& xs) {
  HWND w = Window(name);
  RECT r{};
  ::GetClientRect(w, &r);
  const int y = r.bottom / 2;
  Send(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(xs.front(), y));
  for (size_t i = 1; i < xs.size(); ++i) Send(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(xs[i], y));
  Send(w, WM_LBUTTONUP, 0, MAKELPARAM(xs.back(), y));
}

void DialogScript::ClickTab(int index) {
  const RECT tab = TintwiseBoxTabRect(Window("pagecontrol1"), index);
  ClickAt("pagecontrol1", (tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
}

void DialogScript::Type(const std::wstring& text) {
  for (wchar_t ch : text) Send(Focused(), WM_CHAR, ch, 1);
}

void DialogScript::Key(UINT vk, int times) {
  for (int i = 0; i < times; ++i) {
    HWND w = Focused();
    Send(w, WM_KEYDOWN, vk, 1);
    Send(w, WM_KEYUP, vk, 0xC0000001);
  }
}

TModalResult RunScripted(TfTintwiseBox& box, const std::function<void(DialogScript&)>& script) {
  const DWORD uiThread = ::GetCurrentThreadId();
  std::thread player([&] {
    DialogScript s(uiThread);
    if (s.Found()) script(s);
  });
  TModalResult result = mrNone;
  try {
    result = ShowTintwiseBoxModal(box);
  } catch (...) {
    player.join();
    throw;
  }
  player.join();
  return result;
}

}  // namespace e2e
