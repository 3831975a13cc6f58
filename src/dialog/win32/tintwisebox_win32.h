// Running the colour-control dialog in real windows on the calling thread.
#pragma once

#include <windows.h>

#include "dialog/uTintwiseBox.h"
#include "dialog/win32/control_ids.h"

// Shows the dialog modally and returns its modal result when OK or Cancel has
// closed it: a borderless popup centred on the screen, owned by the thread's
// active window, while the thread's other top-level windows are disabled and
// the dialog dispatches the thread's messages. An error raised while it is
// being shown (FormShow included) leaves here after the windows are restored;
// errors of later handlers are shown in an error box and the dialog goes on.
TModalResult ShowTintwiseBoxModal(TfTintwiseBox& box);
