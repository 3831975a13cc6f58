#include <exception>
#include <optional>
#include <vector>

#include "dialog/win32/dialogwindows.h"
#include "dialog/win32/prepare_beside.h"
#include "dialog/win32/tintwisebox_win32.h"

namespace {

using tintwise_win32::DialogWindows;
using tintwise_win32::PrepareBeside;

// The thread's other top-level windows, disabled for the modal run and
// enabled again however it ends.
class ThreadWindowsDisabled {
 public:
  explicit ThreadWindowsDisabled(HWND dialog) : dialog_(dialog) {
    ::EnumThreadWindows(::GetCurrentThreadId(), &Collect, reinterpret_cast<LPARAM>(this));
    for (HWND w : disabled_) ::EnableWindow(w, FALSE);
  }
  ~ThreadWindowsDisabled() { Restore(); }
  ThreadWindowsDisabled(const ThreadWindowsDisabled&) = delete;
  ThreadWindowsDisabled& operator=(const ThreadWindowsDisabled&) = delete;

  void Restore() {
    for (HWND w : disabled_)
      if (::IsWindow(w)) ::EnableWindow(w, TRUE);
    disabled_.clear();
  }

 private:
  static BOOL CALLBACK Collect(HWND w, LPARAM self) {
    auto* me = reinterpret_cast<ThreadWindowsDisabled*>(self);
    if (w != me->dialog_ && ::IsWindowVisible(w) && ::IsWindowEnabled(w))
      me->disabled_.push_back(w);
    return TRUE;
  }

  HWND dialog_;
  std::vector<HWND> disabled_;
};

// The dialog's hide hook for the run, put back however the run ends.
class HideHook {
 public:
  HideHook(TfTintwiseBox& box, std::function<void()> hook)
      : box_(box), saved_(std::move(box.OnHide)) {
    box_.OnHide = std::move(hook);
  }
  ~HideHook() { box_.OnHide = std::move(saved_); }
  HideHook(const HideHook&) = delete;
  HideHook& operator=(const HideHook&) = delete;

 private:
  TfTintwiseBox& box_;
  std::function<void()> saved_;
};

// The box's image wait for the run, taken back however the run ends.
class ImageWait {
 public:
  ImageWait(TfTintwiseBox& box, std::function<bool()> wait) : box_(box) {
    box_.SetImageWait(std::move(wait));
  }
  ~ImageWait() { box_.SetImageWait(nullptr); }
  ImageWait(const ImageWait&) = delete;
  ImageWait& operator=(const ImageWait&) = delete;

 private:
  TfTintwiseBox& box_;
};

}  // namespace

TModalResult ShowTintwiseBoxModal(TfTintwiseBox& box, const TModalPrepare& prepare,
                                  const std::function<void()>& closed) {
  const HWND owner = ::GetActiveWindow();
  // The image is read while the windows are built: on a photograph each
  // takes tens of milliseconds.
  PrepareBeside preparing(prepare);
  // A file without an image ends the run before any window exists.
  preparing.WaitBegun();
  DialogWindows windows(box, owner);
  const HWND dialog = windows.Handle();
  // A load still running tells no one once the windows go.
  const struct Forget {
    PrepareBeside& preparing;
    ~Forget() { preparing.Forget(); }
  } forget{preparing};
  bool closedRan = false;
  std::exception_ptr closedError;
  const auto runClosed = [&] {
    if (closedRan || !closed) return;
    closedRan = true;
    // Not the handler's error: it leaves the run, not an error box.
    try {
      closed();
    } catch (...) {
      closedError = std::current_exception();
    }
  };
  bool ended = false;
  HideHook hook(box, [&] {
    ended = true;
    runClosed();
    ::ShowWindow(dialog, SW_HIDE);
    // Closed from a sent message, the loop below would wait for the next
    // posted one: this wakes it.
    ::PostMessageW(dialog, WM_NULL, 0, 0);
  });
  // Joins the load once; the views follow their images from then on. A load
  // that failed after its glance showed ends the run with its error.
  bool loaded = false;
  std::exception_ptr loadError;
  const auto finishLoad = [&] {
    if (loaded) return !loadError;
    loaded = true;
    try {
      preparing.Join();
    } catch (...) {
      loadError = std::current_exception();
    }
    windows.EndGlance();
    if (loadError) {
      ended = true;
      box.ModalResult = mrCancel;
      ::PostMessageW(dialog, WM_NULL, 0, 0);
      return false;
    }
    windows.ConnectViews();
    return true;
  };
  const ImageWait wait(box, finishLoad);
  box.ModalResult = mrNone;
  {
    ThreadWindowsDisabled disabled(dialog);
    // The show handler reads neither view's image, so it runs while the image
    // may still be being read.
    box.Show();
    windows.SyncAll();
    // prepare's error, when it failed before the first sight, leaves here.
    std::optional<TImageGlance> glance = preparing.WaitSight();
    const bool glanced = glance.has_value();
    if (glanced)
      windows.ShowGlance(std::move(*glance));
    else
      finishLoad();  // ended already, without an error
    // Shown without the system's redraw, which erases the child windows one
    // after the other (tens of milliseconds under Wine, before anything is
    // painted); each window is erased as it paints instead, the previews at
    // once, the rest by the loop below.
    ::SetWindowPos(dialog, nullptr, 0, 0, 0, 0,
                   SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
    ::RedrawWindow(dialog, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    windows.PaintNow(box.imgSource);
    windows.PaintNow(box.imgDest);
    if (glanced) preparing.GlanceShown(dialog);
    ::SetForegroundWindow(dialog);
    ::SetActiveWindow(dialog);
    windows.SyncAll();
    MSG msg;
    while (!ended) {
      const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
      if (got == 0) {
        // The application is quitting: the run ends, and the loop above ours
        // sees the quit message too.
        ::PostQuitMessage(static_cast<int>(msg.wParam));
        box.ModalResult = mrCancel;
        break;
      }
      if (got == -1) break;
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    // Enabled before the dialog goes, so that the activation returns to them.
    disabled.Restore();
  }
  ::ShowWindow(dialog, SW_HIDE);
  if (owner != nullptr && ::IsWindow(owner)) ::SetActiveWindow(owner);
  runClosed();
  if (loadError) std::rethrow_exception(loadError);
  if (closedError) std::rethrow_exception(closedError);
  return box.ModalResult;
}
