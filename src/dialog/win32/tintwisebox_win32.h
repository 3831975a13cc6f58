// Running the colour-control dialog in real windows on the calling thread.
#pragma once

#include <windows.h>

#include <functional>

#include "dialog/glance.h"
#include "dialog/uTintwiseBox.h"
#include "dialog/win32/control_ids.h"

// Shows the dialog modally and returns its modal result when OK or Cancel has
// closed it: a borderless popup centred on the screen, owned by the thread's
// active window, while the thread's other top-level windows are disabled and
// the dialog dispatches the thread's messages. An error raised while it is
// being shown (FormShow included) leaves here after the windows are restored;
// errors of later handlers are shown in an error box and the dialog goes on.
// prepare, when given, runs on another thread and is handed the steps: begun,
// which it calls once what it does is known to succeed unless something fails
// part-way (a file's image is being read, say), and glanced. The windows are
// built (hidden) from begun on, while prepare goes on, and show once it has
// ended, or with the glance it hands to glanced: the views paint that until
// prepare has ended, and glanced returns once they have. prepare may fill the
// before view, which nothing else touches meanwhile: the handlers that need
// its image wait for prepare (see TfTintwiseBox::SetImageWait). What prepare
// throws leaves here, with no window left; after a glance, once the windows
// are gone.
// closed, when given, runs once on this thread as the dialog closes, before
// its window hides, so that what it starts (a save on another thread, say)
// goes on while the windows are hidden and destroyed, which takes Wine tens of
// milliseconds; after a run that ended otherwise, it runs before the windows
// go. What it throws leaves here, once they are gone.
using TModalPrepare = std::function<void(const TLoadSteps& steps)>;
TModalResult ShowTintwiseBoxModal(TfTintwiseBox& box, const TModalPrepare& prepare = {},
                                  const std::function<void()>& closed = {});
