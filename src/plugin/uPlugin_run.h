// One adjustment run: the exchange file that the host left is loaded into the
// dialog's before view, the dialog runs modally, and when the user chose OK the
// after view's image is written back over the file. Cancel, or closing the
// dialog any other way, leaves the file untouched (its bytes and its time).
#pragma once

#include <functional>
#include <string>

#include "dialog/glance.h"

class TfTintwiseBox;

// Reads the exchange file into the dialog's before view, telling begun once
// the page's tags have shown that it holds an image, before its pixels are
// read (a few milliseconds into the load of any image), and, when the runner
// asks for one, glanced with the before view's glance of the image once that
// is made (a few milliseconds later; not every file gives one).
using TExchangeLoad = std::function<void(const TLoadSteps& steps)>;

// Runs the dialog modally and returns once it has closed. The run reads how it
// ended from the dialog's Accepted alone. The runner calls load once, before the
// dialog shows, and may do so on another thread while it builds its windows,
// as long as nothing else touches the before view meanwhile. What load throws
// ends the run. It may build its windows once begun has told it that there is
// an image, and show the glance before the load has ended. It
// calls closed once, on the dialog's thread, as soon as the dialog has
// closed, and lets what closed throws end the run. closed starts the save of
// the result on another thread, which the run waits for once the runner has
// returned: the runner may tidy up (its windows, say) meanwhile.
using TModalRun = std::function<void(TfTintwiseBox& box, const TExchangeLoad& load,
                                     const std::function<void()>& closed)>;

// What follows the current directory in the exchange path. Windows hosts
// expect exactly "\tmp_"; elsewhere the separator is the system's own.
#if defined(_WIN32)
inline constexpr char kExchangeFileSuffix[] = "\\tmp_";
#else
inline constexpr char kExchangeFileSuffix[] = "/tmp_";
#endif

// The current directory, read afresh, followed by kExchangeFileSuffix: no
// separator is added or removed. Throws when the system cannot report the
// current directory, rather than falling back to the root.
std::string ExchangePath();

// Throws on every failure, after releasing the dialog: an exchange file that
// cannot be opened or holds no readable image ends the run before the dialog
// and leaves the file as it was; a failed save leaves the old file in place.
void RunAdjustment(const TModalRun& runModal);
