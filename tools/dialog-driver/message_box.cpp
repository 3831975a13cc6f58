/*
 * Finds a visible message box on a given thread, reads its caption and text, and dismisses it with
 * OK. The window FindMessageBox returns is what the other two functions take; it is null when no
 * box is up.
 */
#include "dialog-driver/message_box.h"

namespace dialog_driver {

namespace {
constexpr wchar_t kMessageBoxClass[] = L"#32770";
// The static control that holds a message box's text.
constexpr int kTextId = 0xFFFF;

BOOL CALLBACK MatchMessageBox(HWND w, LPARAM found) {
  wchar_t name[16] = {};
  ::GetClassNameW(w, name, 16);
  if (std::wstring(name) != kMessageBoxClass || !::IsWindowVisible(w)) return TRUE;
  *reinterpret_cast<HWND*>(found) = w;
  return FALSE;
}

std::wstring TextOf(HWND w) {
  std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(w)) + 1, L'\0');
  // The extra element made room for the terminator; resizing to the copied length drops it.
  text.resize(static_cast<size_t>(::GetWindowTextW(w, text.data(), static_cast<int>(text.size()))));
  return text;
}
}  // namespace

HWND FindMessageBox(DWORD thread) {
  HWND found = nullptr;
  ::EnumThreadWindows(thread, &MatchMessageBox, reinterpret_cast<LPARAM>(&found));
  return found;
}

MessageBoxText ReadMessageBox(HWND box) {
  HWND text = ::GetDlgItem(box, kTextId);
  return {TextOf(box), text != nullptr ? TextOf(text) : std::wstring()};
}

// Posting returns at once, so the wait is bounded: 250 polls of 20 ms, about 5 seconds, after
// which it returns even if the box remains.
void AnswerMessageBox(HWND box) {
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  for (int i = 0; i < 250 && ::IsWindow(box); ++i) ::Sleep(20);
}

}  // namespace dialog_driver
