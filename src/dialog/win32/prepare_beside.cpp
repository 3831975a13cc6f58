/*
 * Runs prepare on a std::async thread and reports to the waiting thread through one-shot promises.
 * Each is set under its own once_flag, since setting a promise twice throws. A prepare that hands
 * over a glance blocks until GlanceShown or the destructor releases it.
 */
#include "dialog/win32/prepare_beside.h"

#include "dialog/win32/dialogwindows.h"

namespace tintwise_win32 {

PrepareBeside::PrepareBeside(const TModalPrepare& prepare)
    : thread_(std::async(std::launch::async, [this, prepare] { Run(prepare); })) {}

PrepareBeside::~PrepareBeside() {
  ReleaseGlance();
  // Join leaves the future invalid; otherwise wait, unlike get, lets no error out of the
  // destructor.
  if (thread_.valid()) thread_.wait();
}

void PrepareBeside::Run(const TModalPrepare& prepare) {
  const auto tell = [this] { std::call_once(told_, [this] { begun_.set_value(); }); };
  const auto see = [this](std::optional<TImageGlance> glance) {
    std::call_once(sighted_, [&] { sight_.set_value(std::move(glance)); });
  };
  const TLoadSteps steps{.begun = tell, .glanced = [&](TImageGlance glance) {
                           see(std::move(glance));
                           shownSeen_.wait();
                         }};
  // However prepare ends, a dialog that shows its glance learns it here.
  struct Done {
    std::atomic<HWND>& dialog;
    ~Done() {
      if (HWND d = dialog.load()) ::PostMessageW(d, kImageLoaded, 0, 0);
    }
  } done{dialog_};
  try {
    if (prepare) prepare(steps);
  } catch (...) {
    // Only the promises still unset take the error; the rethrow keeps it for Join as well.
    std::call_once(told_, [this] { begun_.set_exception(std::current_exception()); });
    std::call_once(sighted_, [this] { sight_.set_exception(std::current_exception()); });
    throw;
  }
  tell();
  see(std::nullopt);
}

void PrepareBeside::WaitBegun() {
  begunSeen_.get();
}

std::optional<TImageGlance> PrepareBeside::WaitSight() {
  return sightSeen_.get();
}

void PrepareBeside::GlanceShown(HWND dialog) {
  // Stored before the release, or prepare could end while dialog_ is still null and post nothing.
  dialog_ = dialog;
  ReleaseGlance();
}

void PrepareBeside::ReleaseGlance() {
  std::call_once(released_, [this] { shown_.set_value(); });
}

}  // namespace tintwise_win32
