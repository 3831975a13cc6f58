// The dialog's captions as the ink check sees them: which control shows the
// text, in which of the dialog's two fonts. Shared by the end-to-end test and
// the native program that renders the reference ink with FreeType.
#pragma once

namespace captions {

enum class Face {
  Dialog,  // the dialog's Chinese face at 12 pixels
  Pages,   // the page control's Latin face at 11 pixels, Chinese through font linking
};

struct Caption {
  const char* control;  // the control's name; a tab sheet means its tab
  const char* text;     // UTF-8
  Face face;
  int page;  // the page that must be active for it to show (-1: always)
};

inline constexpr Caption kCaptions[] = {
    {"Label11", "\u4E4B\u524D", Face::Dialog, -1},           // before
    {"Label12", "\u4E4B\u540E", Face::Dialog, -1},           // after
    {"Button1", "\u590D\u4F4D", Face::Dialog, -1},           // reset
    {"SCSpeedButton1", "\u786E  \u5B9A", Face::Dialog, -1},  // OK
    {"SCSpeedButton2", "\u53D6  \u6D88", Face::Dialog, -1},  // Cancel
    {"AdvTabSheet1", "RGB\u6A21\u5F0F", Face::Pages, -1},    // RGB mode
    {"AdvTabSheet2", "HSL\u6A21\u5F0F", Face::Pages, -1},    // HSL mode
    {"Label1", "\u7EA2", Face::Pages, 0},                    // red
    {"Label2", "\u7EFF", Face::Pages, 0},                    // green
    {"Label3", "\u84DD", Face::Pages, 0},                    // blue
    {"Label13", "\u8272\u5EA6", Face::Pages, 1},             // hue
    {"Label14", "\u9971\u548C\u5EA6", Face::Pages, 1},       // saturation
    {"Label15", "\u660E\u4EAE\u5EA6", Face::Pages, 1},       // lightness
};

inline constexpr int PixelsOf(Face face) {
  return face == Face::Dialog ? 12 : 11;
}

}  // namespace captions
