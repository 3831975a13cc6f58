// Panel: a container with an optional frame, caption and gradient fill; takes
// no focus.
#pragma once

#include <string>

#include "dialog/controls/control.h"

enum TFrameStyle { fsNone, fsFlatRounded };
enum TPanelVisualStyle { vsClassic, vsGradient };

class TRzPanel : public TControl {
 public:
  std::u16string Caption;
  TFrameStyle BorderOuter = fsNone;
  TPanelVisualStyle VisualStyle = vsClassic;
  // Gradient fill with vsGradient, from the start colour at the left edge to
  // the stop colour at the right edge.
  TColor GradientColorStart = clWhite;
  TColor GradientColorStop = clBtnFace;

  // Width of the frame inside the bounds: the area the frame leaves free.
  int BorderInset() const { return BorderOuter == fsFlatRounded ? 2 : 0; }
};
