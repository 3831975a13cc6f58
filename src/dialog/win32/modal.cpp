#include <atomic>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include "dialog/win32/dialogwindows.h"
#include "dialog/win32/tintwisebox_win32.h"

namespace {

using tintwise_win32::DialogWindows;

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
  // Kept once: the go-ahead for the windows, or prepare's error when it came first.
  std::promise<void> begun;
  std::future<void> begunSeen = begun.get_future();
  std::once_flag told;
  const auto tell = [&] { std::call_once(told, [&] { begun.set_value(); }); };
  // Kept once: the first sight of the image, a glance ahead of the rest, or
  // nothing when the whole image came first (or prepare's error).
  std::promise<std::optional<TImageGlance>> sight;
  std::future<std::optional<TImageGlance>> sightSeen = sight.get_future();
  std::once_flag sighted;
  const auto see = [&](std::optional<TImageGlance> glance) {
    std::call_once(sighted, [&] { sight.set_value(std::move(glance)); });
  };
  // The glance is on the screen, or the run has ended without it.
  std::promise<void> shown;
  std::shared_future<void> shownSeen = shown.get_future().share();
  std::atomic<HWND> glancing{nullptr};
  const TLoadSteps steps{.begun = tell, .glanced = [&](TImageGlance glance) {
                           see(std::move(glance));
                           shownSeen.wait();
                         }};
  std::future<void> preparing = std::async(std::launch::async, [&] {
    // A dialog that shows a glance learns here that the image is in, or is not.
    struct Done {
      std::atomic<HWND>& dialog;
      ~Done() {
        if (HWND d = dialog.load()) ::PostMessageW(d, tintwise_win32::kImageLoaded, 0, 0);
      }
    } done{glancing};
    try {
      if (prepare) prepare(steps);
    } catch (...) {
      std::call_once(told, [&] { begun.set_exception(std::current_exception()); });
      std::call_once(sighted, [&] { sight.set_exception(std::current_exception()); });
      throw;
    }
    tell();
    see(std::nullopt);
  });
  // Declared after preparing, so that it goes first: a run that ends early
  // frees a load that waits for the glance to show.
  struct Release {
    std::promise<void>& shown;
    bool done = false;
    void operator()() {
      if (!done) shown.set_value();
      done = true;
    }
    ~Release() { (*this)(); }
  } releaseLoad{shown};
  // A file without an image ends the run before any window exists.
  begunSeen.get();
  DialogWindows windows(box, owner);
  const HWND dialog = windows.Handle();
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
  // that failed after the glance showed ends the run with its error.
  bool loaded = false;
  std::exception_ptr loadError;
  const auto finishLoad = [&] {
    if (loaded) return !loadError;
    loaded = true;
    try {
      preparing.get();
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
    std::optional<TImageGlance> glance = sightSeen.get();
    if (glance) {
      glancing = dialog;
      windows.ShowGlance(std::move(*glance));
    } else if (!finishLoad()) {
      std::rethrow_exception(loadError);
    }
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
    releaseLoad();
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
  // A load still running tells no one once the windows go.
  glancing = nullptr;
  ::ShowWindow(dialog, SW_HIDE);
  if (owner != nullptr && ::IsWindow(owner)) ::SetActiveWindow(owner);
  runClosed();
  if (loadError) std::rethrow_exception(loadError);
  if (closedError) std::rethrow_exception(closedError);
  return box.ModalResult;
}
