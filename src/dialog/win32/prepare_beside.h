// The prepare step of a modal run (see ShowTintwiseBoxModal) on a thread of
// its own, and what it tells the run as it goes: that it has begun, the first
// sight of the image (a glance ahead of the rest, or the end of prepare), and
// its end, posted to the dialog that shows its glance.
#pragma once

#include <windows.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>

#include "dialog/win32/tintwisebox_win32.h"

namespace tintwise_win32 {

class PrepareBeside {
 public:
  // Starts prepare (none: a prepare that does nothing).
  explicit PrepareBeside(const TModalPrepare& prepare);
  // Frees a prepare that waits for its glance to show, then waits for its end.
  ~PrepareBeside();
  PrepareBeside(const PrepareBeside&) = delete;
  PrepareBeside& operator=(const PrepareBeside&) = delete;

  // Returns once prepare has begun or ended; throws its error when it failed first.
  void WaitBegun();
  // A glance, once prepare has handed one, or nothing once it has ended
  // without; throws prepare's error when it failed first.
  std::optional<TImageGlance> WaitSight();
  // The glance is on the screen: prepare goes on, and its end is posted to
  // dialog (kImageLoaded) until Forget.
  void GlanceShown(HWND dialog);
  void Forget() { dialog_ = nullptr; }
  // Waits for prepare's end; throws its error. Once only.
  void Join() { thread_.get(); }

 private:
  void Run(const TModalPrepare& prepare);
  void ReleaseGlance();

  std::promise<void> begun_;
  std::future<void> begunSeen_ = begun_.get_future();
  std::once_flag told_;
  std::promise<std::optional<TImageGlance>> sight_;
  std::future<std::optional<TImageGlance>> sightSeen_ = sight_.get_future();
  std::once_flag sighted_;
  std::promise<void> shown_;
  std::shared_future<void> shownSeen_ = shown_.get_future().share();
  std::once_flag released_;
  std::atomic<HWND> dialog_{nullptr};
  std::future<void> thread_;  // last: it uses everything above
};

}  // namespace tintwise_win32
