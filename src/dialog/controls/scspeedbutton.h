// Push button drawn on its parent: fires OnClick when a left press on it is
// released over it. It never takes the keyboard focus.
#pragma once

#include <string>

#include "dialog/controls/control.h"

class TSCSpeedButton : public TControl {
 public:
  std::u16string Caption;
  TColor RoundColor = clBtnFace;  // colour painted in the rounded corners
  TNotifyEvent OnClick;

  // A left press is held (the painter shows the button pushed in while the
  // pointer is also over it).
  bool Pressed() const { return pressed_; }
  bool PointerInside() const { return inside_; }

 protected:
  void HandleMouseDown(MouseButton button, int x, int y) override;
  void HandleMouseMove(int x, int y) override { inside_ = HitTest(x, y); }
  void HandleMouseUp(MouseButton button, int x, int y) override;
  void HandleCaptureLost() override { pressed_ = false; }

 private:
  bool pressed_ = false;
  bool inside_ = false;
};
