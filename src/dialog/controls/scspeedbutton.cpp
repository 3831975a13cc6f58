#include "dialog/controls/scspeedbutton.h"

void TSCSpeedButton::HandleMouseDown(MouseButton button, int x, int y) {
  if (button != MouseButton::Left) return;
  pressed_ = true;
  inside_ = HitTest(x, y);
}

void TSCSpeedButton::HandleMouseUp(MouseButton button, int x, int y) {
  if (button != MouseButton::Left || !pressed_) return;
  pressed_ = false;
  inside_ = HitTest(x, y);
  // Last statement: the handler may close and destroy the dialog.
  if (inside_ && OnClick) OnClick(this);
}
