// A script of user actions on the dialog, one per line ("#" starts a comment):
//
//   tab rgb|hsl                  click the tab of a page
//   drag SLIDER FROM TO [...]    press on the slider at position FROM, move
//                                through the others, release at the last
//   key CONTROL KEY [COUNT]      give CONTROL the focus, press KEY COUNT times
//   press KEY [COUNT]            press KEY on whatever has the focus
//   wheel CONTROL NOTCHES        give CONTROL the focus, turn the mouse wheel
//                                NOTCHES notches (forward if positive)
//   type FIELD TEXT              give FIELD the focus (its text is selected)
//                                and type TEXT
//   click ok|cancel|reset        click a button
//   close                        close the dialog's window, as the system does
//   screenshot FILE.png          save a picture of the dialog
//   wait MS                      pause
//
// SLIDER and FIELD are red, green, blue, hue, saturation or lightness (the
// slider or the field of that row) or a control's own name (Trackbar1,
// TrackBar6, Edit3, ...). KEY is left, right, up, down, home, end, pgup, pgdn,
// tab, escape or alt+f4.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dialog-driver/driver.h"

namespace dialog_driver {

// A line the parser does not understand; the message names the line.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ScriptStep {
  int line = 0;
  std::string text;  // the line as written
  // Plays the action; returns a note for the log ("" when there is none).
  std::function<std::string(DialogDriver&)> play;
};

// Turns a file name written in the script (UTF-8) into the path to use.
using PathResolver = std::function<std::wstring(const std::string& name)>;

std::vector<ScriptStep> ParseScript(const std::string& text, const PathResolver& resolve);

}  // namespace dialog_driver
