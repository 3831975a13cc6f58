/*
 * The caller's thread runs the modal loop while the player thread drives the dialog, and both ways
 * out join the player.
 */
#include "dialog_script.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace e2e {

TModalResult RunScripted(TfTintwiseBox& box, const std::function<void(DialogScript&)>& script,
                         const TModalPrepare& prepare) {
  const DWORD uiThread = ::GetCurrentThreadId();
  std::thread player([&] {
    std::unique_ptr<DialogScript> s;
    try {
      s = std::make_unique<DialogScript>(uiThread);
      script(*s);
    } catch (const dialog_driver::DriverError& e) {
      ADD_FAILURE() << e.what();
    }
    if (s) s->Close();
  });
  TModalResult result = mrNone;
  try {
    result = ShowTintwiseBoxModal(box, prepare);
  } catch (...) {
    // Joined before the rethrow: destroying a joinable std::thread calls std::terminate, and the
    // player still uses this frame's locals.
    player.join();
    throw;
  }
  player.join();
  return result;
}

}  // namespace e2e
