// Static text drawn on its parent; takes no input.
#pragma once

#include <string>

#include "dialog/controls/control.h"

class TLabel : public TControl {
 public:
  TLabel() { ParentColor = true; }

  std::u16string Caption;
};
