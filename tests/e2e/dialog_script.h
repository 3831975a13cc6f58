// Runs the colour-control dialog in this test program while a second thread
// drives it the way a user would, through the dialog driver that the host
// uses too.
#pragma once

#include <functional>

#include "dialog-driver/driver.h"
#include "dialog/uTintwiseBox.h"
#include "dialog/win32/tintwisebox_win32.h"

namespace e2e {

using DialogScript = dialog_driver::DialogDriver;

// Runs the dialog modally on this thread while script plays on another and
// returns the modal result. A failure of the script fails the test; a dialog
// still open when the script ends is closed, so that the modal run always ends.
// prepare is handed to the modal run (see ShowTintwiseBoxModal).
TModalResult RunScripted(TfTintwiseBox& box, const std::function<void(DialogScript&)>& script,
                         const TModalPrepare& prepare = {});

}  // namespace e2e
