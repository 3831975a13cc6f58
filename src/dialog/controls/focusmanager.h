// Keyboard focus of one control tree (a dialog): which control holds it, Tab
// and Shift+Tab through the tab order, and the enter/exit events on every move.
#pragma once

#include <vector>

#include "dialog/controls/control.h"

class TFocusManager {
 public:
  // Manages the focus of root's tree for as long as both exist.
  explicit TFocusManager(TControl& root);
  ~TFocusManager();
  TFocusManager(const TFocusManager&) = delete;
  TFocusManager& operator=(const TFocusManager&) = delete;

  TControl* Focused() const { return focused_; }

  // Moves the focus to control (nullptr: to no control). The old control gets
  // its exit event first, then the new one its enter event. Refused (false)
  // for a control outside the tree or one that cannot take the focus now, and
  // while an earlier move is still firing its events. An exception from the
  // exit event leaves the focus where it was.
  bool SetFocus(TControl* control);

  // Controls that Tab reaches, in the order it reaches them: a depth-first
  // walk of the tree, siblings by TabOrder, keeping focusable, tab-stop,
  // showing, enabled controls (so nothing on an inactive tab page).
  std::vector<TControl*> TabOrderList() const;

  // Focus to the first control of the tab order.
  bool SelectFirst();
  // Tab (forward) or Shift+Tab: to the next reachable control after (before)
  // the focused one, wrapping around. False when the focus did not move.
  bool SelectNext(bool forward);

  // Keyboard input of the dialog: Tab moves the focus, everything else goes
  // to the focused control. Returns whether it was used.
  bool KeyDown(Key key, bool shift);
  bool KeyPress(char16_t ch);

 private:
  friend class TControl;
  // subtree leaves the tree or is destroyed: drop the focus if it is inside.
  void Detached(const TControl& subtree);
  void RootDestroyed();
  bool Reachable(const TControl& control) const;

  TControl* root_;
  TControl* focused_ = nullptr;
  bool moving_ = false;
};
