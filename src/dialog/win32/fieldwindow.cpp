// The numeric field's window: the system's single-line edit, flat and
// right-aligned, subclassed so that every change of its text goes through the
// field's key rules. The edit only shows the field's text and selection and
// moves the caret for the pointer.
#include <windowsx.h>

#include <algorithm>
#include <string>

#include "dialog/win32/dialogwindows.h"

namespace tintwise_win32 {

namespace {

// Declared ahead because Create installs it, while its body needs the complete FieldWindow.
LRESULT CALLBACK FieldWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The space the edit keeps free inside its border, at each side of the text.
constexpr int kTextMargin = 1;

// How wide the widest text is that the field shows for a slider position
// (-255..255) or while such a value is typed: a sign and three digits.
int WidestValueText(HDC dc) {
  int digit = 0;
  for (wchar_t d = L'0'; d <= L'9'; ++d) {
    SIZE size{};
    ::GetTextExtentPoint32W(dc, &d, 1, &size);
    digit = std::max<int>(digit, size.cx);
  }
  SIZE sign{};
  ::GetTextExtentPoint32W(dc, L"-", 1, &sign);
  return sign.cx + 3 * digit;
}

// The field's font, made smaller where the faces the system maps it to are
// too wide for the field to show every value whole (the system's default
// margins and a wide substitute face clipped "-100" to "-10(" and scrolled
// the sign of "-180" out of view while it was typed). The edit's margins
// become kTextMargin, and the caret has its room at the end of the text.
HFONT FittedFont(FontCache& fonts, TFont font, int clientWidth) {
  UINT caret = 1;
  ::SystemParametersInfoW(SPI_GETCARETWIDTH, 0, &caret, 0);
  const int room = clientWidth - 2 * kTextMargin - static_cast<int>(caret);
  HDC dc = ::GetDC(nullptr);
  HFONT chosen = fonts.Get(font);
  for (; font.Height < -6; ++font.Height) {
    chosen = fonts.Get(font);
    const Selected selected(dc, chosen);
    if (WidestValueText(dc) <= room) break;
  }
  ::ReleaseDC(nullptr, dc);
  return chosen;
}

// Gives an empty string when the clipboard cannot be opened, holds no Unicode text or cannot be
// locked. The data handle stays the clipboard's, so it is unlocked but not freed.
std::u16string ClipboardText(HWND owner) {
  std::u16string text;
  if (!::OpenClipboard(owner)) return text;
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const char16_t*>(::GlobalLock(data))) {
      // Copies up to the terminating zero while the memory is still locked; the pointer must not
      // be used after the unlock.
      text = chars;
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return text;
}

class FieldWindow : public ControlWindow {
 public:
  FieldWindow(DialogWindows& dialog, TRzNumericEdit& field)
      : ControlWindow(dialog, field), field_(field) {
    field_.OnBeep = [](TControl*) { ::MessageBeep(MB_OK); };
  }
  // The hook is taken off with the window, so a field that lives on no longer beeps through it.
  ~FieldWindow() override { field_.OnBeep = nullptr; }

  void Create(HWND parent) override {
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | ES_AUTOHSCROLL;
    style |= field_.Alignment == taRightJustify ? ES_RIGHT
             : field_.Alignment == taCenter     ? ES_CENTER
                                                : ES_LEFT;
    // Flat: a single line instead of the sunken edge.
    DWORD exStyle = field_.Ctl3D ? WS_EX_CLIENTEDGE : 0;
    if (!field_.Ctl3D) style |= WS_BORDER;
    hwnd_ = ::CreateWindowExW(exStyle, L"EDIT", Wide(field_.Text()), style, field_.Left(),
                              field_.Top(), field_.Width(), field_.Height(), parent, ControlId(),
                              ThisModule(), nullptr);
    if (hwnd_ == nullptr) return;
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    const HFONT font = FittedFont(dialog_.Fonts(), field_.EffectiveFont(), client.right);
    ::SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    ::SendMessageW(hwnd_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN,
                   MAKELPARAM(kTextMargin, kTextMargin));
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    original_ = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FieldWindowProc)));
  }

  // Writes text and selection only where they differ from what the edit shows, as this runs after
  // every outermost Dispatch. Calling Default goes straight to the edit's procedure and not
  // through Message. The text comes first, because setting it resets the selection.
  void Sync() override {
    if (hwnd_ == nullptr) return;
    if (ShownText() != field_.Text())
      Default(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(field_.Text())));
    // The caret is the moving end of the selection.
    const int caret = field_.CaretPos();
    // EM_SETSEL takes the fixed end first and the caret's end second. A selection from 2 with
    // length 3 and the caret at 2 has its anchor at 5, so the edit is sent (5, 2); with the caret
    // at 5 it is sent (2, 5).
    const int anchor =
        caret == field_.SelStart() ? field_.SelStart() + field_.SelLength() : field_.SelStart();
    DWORD start = 0, end = 0;
    Default(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    if (static_cast<int>(start) != field_.SelStart() ||
        static_cast<int>(end) != field_.SelStart() + field_.SelLength())
      Default(EM_SETSEL, static_cast<WPARAM>(anchor), static_cast<LPARAM>(caret));
  }

  LRESULT Message(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_CHAR:
        return Character(msg, wParam, lParam);
      case WM_KEYDOWN:
        // These keys follow the field's own rules through the focus manager; the edit sees their
        // effect only in Sync.
        if (wParam == VK_TAB || wParam == VK_DELETE || wParam == VK_LEFT || wParam == VK_RIGHT ||
            wParam == VK_HOME || wParam == VK_END || wParam == VK_UP || wParam == VK_DOWN ||
            wParam == VK_PRIOR || wParam == VK_NEXT)
          return Keyboard(msg, wParam, lParam);
        // Shift+Insert pastes, so it takes the same route as WM_PASTE; the edit's own handling
        // would insert text the field never saw.
        if (wParam == VK_INSERT && ::GetKeyState(VK_SHIFT) < 0) return Message(WM_PASTE, 0, 0);
        return PassAndReadSelection(msg, wParam, lParam);
      case WM_PASTE:
        dialog_.Dispatch([this] { field_.PasteText(ClipboardText(hwnd_)); });
        return 0;
      case WM_CUT:
        // Copied first, while the edit still shows the selection that ClearSelection removes.
        Default(WM_COPY, 0, 0);
        dialog_.Dispatch([this] { field_.ClearSelection(); });
        return 0;
      case WM_CLEAR:
        dialog_.Dispatch([this] { field_.ClearSelection(); });
        return 0;
      // Swallowed, because the edit would otherwise change its text without the field.
      case WM_UNDO:
      case EM_UNDO:
      case WM_IME_CHAR:
        return 0;
      case WM_LBUTTONDOWN:
        // The field takes the focus first (entering rewrites its text), then
        // the edit puts the caret under the pointer.
        dialog_.Dispatch([&] {
          field_.MouseDown(MouseButton::Left, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        });
        // An outermost Dispatch has synced the edit by now, so the caret is placed in the
        // rewritten text.
        return PassAndReadSelection(msg, wParam, lParam);
      case WM_MOUSEMOVE:
      case WM_LBUTTONUP:
      case WM_LBUTTONDBLCLK:
        return PassAndReadSelection(msg, wParam, lParam);
      case WM_SETFOCUS: {
        // The edit makes its caret before the base class passes the focus to the field, whose sync
        // may then move that caret.
        const LRESULT result = Default(msg, wParam, lParam);  // the caret
        ControlWindow::Message(msg, wParam, lParam);
        return result;
      }
      case WM_NCDESTROY: {
        // Saved in locals because hwnd_ is cleared before the final call, which rules out Default:
        // it would pass a null window. The edit's procedure still has to see this message to
        // release its own data.
        const WNDPROC original = original_;
        ::SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        HWND hwnd = hwnd_;
        hwnd_ = nullptr;
        return ::CallWindowProcW(original, hwnd, msg, wParam, lParam);
      }
    }
    return Default(msg, wParam, lParam);
  }

 protected:
  const wchar_t* ClassName() const override { return L"EDIT"; }
  // Overridden so that the base class, too, sends what it leaves unhandled to the edit and not to
  // DefWindowProcW.
  LRESULT Default(UINT msg, WPARAM wParam, LPARAM lParam) override {
    return ::CallWindowProcW(original_, hwnd_, msg, wParam, lParam);
  }

 private:
  std::u16string ShownText() const {
    // One unit more than the length, for the terminating zero; the resize then cuts to the count
    // actually copied. For "12.5" the buffer has 5 units and the result 4.
    std::u16string text(static_cast<size_t>(::GetWindowTextLengthW(hwnd_)) + 1, u'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(hwnd_, reinterpret_cast<wchar_t*>(text.data()),
                                                     static_cast<int>(text.size()))));
    return text;
  }

  LRESULT Character(UINT msg, WPARAM wParam, LPARAM lParam) {
    // With Ctrl held, these letters arrive as control characters and not as key names.
    switch (wParam) {
      case 0x03:  // Ctrl+C: the edit copies the selection it shows
        return Default(msg, wParam, lParam);
      case 0x16:  // Ctrl+V
        return Message(WM_PASTE, 0, 0);
      case 0x18:  // Ctrl+X
        return Message(WM_CUT, 0, 0);
    }
    return Keyboard(msg, wParam, lParam);
  }

  // The edit handles the message (caret and selection by the pointer or by
  // keys the field leaves alone); the field learns the new selection.
  LRESULT PassAndReadSelection(UINT msg, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = Default(msg, wParam, lParam);
    // Handling the message may have destroyed the window, and then there is no selection to read.
    if (hwnd_ == nullptr) return result;
    DWORD start = 0, end = 0;
    Default(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // Called without Dispatch: the edit already shows this selection, so no sync is needed for it.
    field_.SetSelection(static_cast<int>(start), static_cast<int>(end - start));
    return result;
  }

  TRzNumericEdit& field_;
  WNDPROC original_ = nullptr;
};

LRESULT CALLBACK FieldWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Create stored the object here, as the system's edit class does not run ControlWindowProc and
  // its WM_NCCREATE link.
  auto* window = reinterpret_cast<FieldWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window == nullptr) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
  return window->Message(msg, wParam, lParam);
}

}  // namespace

std::unique_ptr<ControlWindow> MakeFieldWindow(DialogWindows& dialog, TRzNumericEdit& field) {
  return std::make_unique<FieldWindow>(dialog, field);
}

}  // namespace tintwise_win32
