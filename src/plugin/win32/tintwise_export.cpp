// The entry point the host calls: one adjustment run in real windows. No
// exception may unwind into the host, so every failure ends here and is shown
// to the user; the exchange file is then either untouched or, when the save
// failed, still the host's own.
#include <exception>
#include <functional>
#include <string>

#include "dialog/errortext.h"
#include "dialog/win32/tintwisebox_win32.h"
#include "platform/messagebox.h"
#include "platform/workers.h"
#include "plugin/uPlugin_run.h"

namespace {
// The worker threads are made while the dialog is built: a loop that finds
// none makes them in rounds (about a millisecond each under Wine), and the
// load of the image, the first loop of the run, would wait for those. With a
// single worker there is no round to save, and this thread would wait for it
// instead of building the dialog.
void StartWorkersAhead() {
  const int threads = HardwareThreads();
  if (threads > 2) SharedWorkers().ParallelFor(threads, 1, [](int64_t, int64_t) {});
}

void ReportFailure(const std::string& message) noexcept {
  try {
    ShowErrorMessageBox("Tintdesk", ErrorBoxText(message));
  } catch (...) {
  }
}
}  // namespace

// No arguments and nothing to clean up, so the host may call it with either
// convention; exported undecorated through Tintwise.def.
extern "C" void __cdecl Tintwise() noexcept {
  try {
    StartWorkersAhead();
    RunAdjustment(
        [](TfTintwiseBox& box, const TExchangeLoad& load, const std::function<void()>& closed) {
          ShowTintwiseBoxModal(box, load, closed);
        });
  } catch (const std::exception& e) {
    ReportFailure(e.what());
  } catch (...) {
    ReportFailure("Unknown error");
  }
  // The worker threads end with the run: a library that is unloaded cannot
  // join threads any more.
  ReleaseSharedWorkers();
}
