// How a program outside the plug-in (a host, a test) finds a running dialog
// with plain window calls: the popup by its window class, a control as the
// child window whose GetDlgCtrlID is TintwiseBoxControlId(name). The dialog's
// own window has no ID; labels and panels without controls have no window.
//
// Outside programs rely on these numbers: a new control goes at the end.
#pragma once

#include <string_view>

// The window class of the dialog's popup.
inline constexpr wchar_t kTintwiseBoxWindowClass[] = L"TfTintwiseBox";

inline constexpr std::string_view kTintwiseBoxControlNames[] = {
    "RzPanel1",     "RzPanel2",  "Label11",        "Label12",        "imgSource",    "imgDest",
    "pagecontrol1", "Button1",   "SCSpeedButton1", "SCSpeedButton2", "AdvTabSheet1", "AdvTabSheet2",
    "Label1",       "Label2",    "Label3",         "Trackbar1",      "Trackbar2",    "Trackbar3",
    "Edit1",        "Edit2",     "Edit3",          "Label13",        "Label14",      "Label15",
    "TrackBar6",    "TrackBar5", "TrackBar4",      "Edit6",          "Edit5",        "Edit4",
};

inline constexpr int kFirstTintwiseBoxControlId = 1001;

// 0 for a name that is no control of the dialog.
constexpr int TintwiseBoxControlId(std::string_view name) {
  int id = kFirstTintwiseBoxControlId;
  for (std::string_view known : kTintwiseBoxControlNames) {
    if (known == name) return id;
    ++id;
  }
  return 0;
}
