// The dialog's captions must show every stroke. Each caption's ink on the
// screen (how dark its box is, pixel by pixel, against the box's background)
// is compared, character by character, with the ink of the same text rendered
// natively by FreeType at the same size in the fonts the Wine prefix maps the
// dialog's faces to (caption_ink.txt, made at build time). A glyph with missing
// strokes, a box instead of a glyph, or a fallback font's bitmap shows as ink
// far from the reference; differences of hinting and smoothing stay within the
// tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "captions.h"
#include "dialog-driver/png_file.h"
#include "dialog/uTintwiseBox.h"
#include "dialog_script.h"
#include "plugin/uPlugin.h"

// after windows.h
#include <commctrl.h>

namespace {

using e2e::DialogScript;

struct Glyph {
  double ink = 0;
  int advance = 0;
};

// caption_ink.txt: a control's name, then INK/ADVANCE for each character.
std::map<std::string, std::vector<Glyph>> ReadReference() {
  std::map<std::string, std::vector<Glyph>> reference;
  std::ifstream in(TINTWISE_CAPTION_INK);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string control, pair;
    words >> control;
    while (words >> pair) {
      const size_t slash = pair.find('/');
      reference[control].push_back(
          {std::stod(pair.substr(0, slash)), std::stoi(pair.substr(slash + 1))});
    }
  }
  return reference;
}

// A box of the picture, in the dialog's coordinates.
struct Box {
  int left, top, right, bottom;
};

// A pixel's luminance in linear light: smoothed text is blended there, so a
// pixel half covered by black ink has half its background's light.
double LinearLuminance(const uint8_t* rgb) {
  auto linear = [](uint8_t v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(rgb[0]) + 0.7152 * linear(rgb[1]) + 0.0722 * linear(rgb[2]);
}

// The ink of each column of the box: per pixel, the share of its background's
// light that it lacks, the background being the brightest pixel of its row
// (the fills are plain or run from top to bottom) and the ink black.
std::vector<double> ColumnInk(const dialog_driver::RgbImage& image, const Box& box) {
  std::vector<double> columns(static_cast<size_t>(box.right - box.left), 0.0);
  for (int y = box.top; y < box.bottom; ++y) {
    std::vector<double> light;
    for (int x = box.left; x < box.right; ++x)
      light.push_back(LinearLuminance(&image.rgb[(static_cast<size_t>(y) * image.width + x) * 3]));
    const double background = *std::max_element(light.begin(), light.end());
    if (background <= 0) continue;
    for (size_t i = 0; i < light.size(); ++i) columns[i] += (background - light[i]) / background;
  }
  return columns;
}

// Where the caption's text lies: a label's bounds (its parent's window paints
// it), the inside of a button (without its frame), the inside of a tab.
Box CaptionBox(DialogScript& s, TfTintwiseBox& box, const captions::Caption& c) {
  RECT r{};
  const std::string name = c.control;
  if (name.rfind("Label", 0) == 0) {
    const TControl& label = *box.FindComponent(name);
    const TPoint at = label.OriginInRoot();
    return {at.X, at.Y, at.X + label.Width(), at.Y + label.Height()};
  }
  const bool tab = name.rfind("AdvTabSheet", 0) == 0;
  HWND w = s.Window(tab ? "pagecontrol1" : name);
  if (tab) {
    ::SendMessageW(w, TCM_GETITEMRECT, name == "AdvTabSheet1" ? 0 : 1,
                   reinterpret_cast<LPARAM>(&r));
  } else {
    ::GetClientRect(w, &r);
  }
  ::MapWindowPoints(w, s.Dialog(), reinterpret_cast<POINT*>(&r), 2);
  constexpr int kInset = 3;
  return {r.left + kInset, r.top + kInset, r.right - kInset, r.bottom - kInset};
}

dialog_driver::RgbImage Picture(DialogScript& s) {
  ::RedrawWindow(s.Dialog(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  ::Sleep(300);  // the paint runs on the dialog's thread
  return dialog_driver::CaptureWindow(s.Dialog());
}

// Compares the caption's ink on the screen with the reference, character by
// character: the text's columns on the screen are divided in the proportions
// of the reference's advances. Spaces are skipped.
void ExpectWholeCaption(const captions::Caption& c, const std::vector<double>& columns,
                        const std::vector<Glyph>& reference) {
  SCOPED_TRACE(c.control);
  ASSERT_FALSE(reference.empty()) << "no reference for " << c.control;
  constexpr double kThreshold = 0.15;
  const auto first =
      std::find_if(columns.begin(), columns.end(), [](double v) { return v > kThreshold; });
  const auto last =
      std::find_if(columns.rbegin(), columns.rend(), [](double v) { return v > kThreshold; });
  ASSERT_NE(first, columns.end()) << "no ink at all";
  const double from = static_cast<double>(first - columns.begin());
  const double width = static_cast<double>(columns.rend() - last) - from;
  int advances = 0;
  for (const Glyph& g : reference) advances += g.advance;
  // The last character's advance reaches beyond its ink by about a pixel.
  const double scale = width / std::max(advances - 1, 1);
  double total = 0, referenceTotal = 0;
  int pen = 0;
  for (size_t i = 0; i < reference.size(); ++i) {
    const double start = from + pen * scale, end = from + (pen + reference[i].advance) * scale;
    pen += reference[i].advance;
    double ink = 0;
    for (size_t x = 0; x < columns.size(); ++x)
      if (x + 0.5 >= start && x + 0.5 < end) ink += columns[x];
    total += ink;
    referenceTotal += reference[i].ink;
    if (reference[i].ink < 2) continue;  // a space
    EXPECT_NEAR(ink / reference[i].ink, 1.0, 0.25)
        << "character " << i + 1 << ": ink " << ink << " on the screen, " << reference[i].ink
        << " in the reference";
  }
  EXPECT_NEAR(total / referenceTotal, 1.0, 0.15)
      << "ink " << total << " on the screen, " << referenceTotal << " in the reference";
}

TEST(CaptionInk, EveryCaptionShowsTheInkOfItsWholeText) {
  if (!Plugin) InitializePluginUnit();
  const std::map<std::string, std::vector<Glyph>> reference = ReadReference();
  ASSERT_FALSE(reference.empty()) << "cannot read " << TINTWISE_CAPTION_INK;
  TfTintwiseBox box;
  e2e::RunScripted(box, [&](DialogScript& s) {
    for (int page : {0, 1}) {
      s.ClickTab(page);
      // The pointer away from the buttons, whose hot frame would count as ink.
      ::SetCursorPos(0, 0);
      const dialog_driver::RgbImage picture = Picture(s);
      for (const captions::Caption& c : captions::kCaptions) {
        if (c.page != page && !(c.page == -1 && page == 0)) continue;
        const auto known = reference.find(c.control);
        ExpectWholeCaption(c, ColumnInk(picture, CaptionBox(s, box, c)),
                           known != reference.end() ? known->second : std::vector<Glyph>());
      }
    }
  });
}

}  // namespace
