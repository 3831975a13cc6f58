// Plays a user's actions on the dialog's model the way the window backend
// delivers them: pointer presses, moves and releases to the control under the
// pointer, keys and characters to the focused control through the focus
// manager, pastes into the focused field, clicks on tabs.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "dialog/uTintwiseBox.h"

class DialogDriver {
 public:
  explicit DialogDriver(TfTintwiseBox& box) : box_(box) {}

  // The deepest showing control under (x, y) of the dialog; the dialog itself
  // when no child is there.
  TControl& ControlAt(int x, int y) { return Deepest(box_, x, y); }

  // A left click at (x, y) of the dialog: press and release on the control
  // found there.
  void ClickAt(int x, int y) {
    TControl& c = ControlAt(x, y);
    const TPoint origin = c.OriginInRoot();
    c.MouseDown(MouseButton::Left, x - origin.X, y - origin.Y);
    c.MouseUp(MouseButton::Left, x - origin.X, y - origin.Y);
  }
  // A click in the middle of a control.
  void Click(const TControl& c) {
    const TPoint origin = c.OriginInRoot();
    ClickAt(origin.X + c.Width() / 2, origin.Y + c.Height() / 2);
  }
  void ClickTab(int index) { box_.pagecontrol1.TabClick(index); }

  // Presses on the slider at pixel xs[0] of its track axis, moves through the
  // others and releases at the last one.
  void Drag(TSCTrackbar& slider, std::initializer_list<int> xs) {
    Hold(slider, xs);
    Release(slider, xs.end()[-1]);
  }
  // The same, with the button still held at the end.
  void Hold(TSCTrackbar& slider, std::initializer_list<int> xs) {
    const int y = slider.Height() / 2;
    const int* x = xs.begin();
    slider.MouseDown(MouseButton::Left, *x, y);
    for (++x; x != xs.end(); ++x) slider.MouseMove(*x, y);
  }
  void Release(TSCTrackbar& slider, int x) {
    slider.MouseUp(MouseButton::Left, x, slider.Height() / 2);
  }

  // Characters typed on the keyboard, to whatever has the focus.
  void Type(std::u16string_view text) {
    for (char16_t ch : text) box_.Focus().KeyPress(ch);
  }
  void Press(Key key, bool shift = false) { box_.Focus().KeyDown(key, shift); }
  void Tab(bool backwards = false) { Press(Key::Tab, backwards); }
  // The clipboard's text pasted into the focused field.
  void Paste(std::u16string_view text) {
    auto* field = dynamic_cast<TRzNumericEdit*>(box_.Focus().Focused());
    if (field == nullptr) throw std::logic_error("paste with no field focused");
    field->PasteText(text);
  }

 private:
  static TControl& Deepest(TControl& parent, int x, int y) {
    const auto& children = parent.Controls();
    // Later children lie on top of earlier ones.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      TControl& c = **it;
      if (c.Showing() && c.HitTest(x - c.Left(), y - c.Top()))
        return Deepest(c, x - c.Left(), y - c.Top());
    }
    return parent;
  }

  TfTintwiseBox& box_;
};
