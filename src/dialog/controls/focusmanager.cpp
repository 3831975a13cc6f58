/*
 * Moves the keyboard focus inside one control tree. SelectFirst and SelectNext pick a candidate
 * from the depth-first order and hand it to SetFocus, which fires the exit and enter events around
 * the change. The manager and its root point at each other, so the destructor clears the root's
 * pointer and RootDestroyed clears the manager's.
 */
#include "dialog/controls/focusmanager.h"

#include <algorithm>

namespace {

// Every control below root in tab order: siblings by TabOrder (stable), each
// followed by its own subtree.
void CollectInTabOrder(const TControl& parent, std::vector<TControl*>& out) {
  std::vector<TControl*> children = parent.Controls();
  std::stable_sort(children.begin(), children.end(),
                   [](const TControl* a, const TControl* b) { return a->TabOrder < b->TabOrder; });
  for (TControl* child : children) {
    out.push_back(child);
    CollectInTabOrder(*child, out);
  }
}

// Clears a flag on every way out, exceptions included.
class FlagGuard {
 public:
  explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagGuard() { flag_ = false; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  bool& flag_;
};

}  // namespace

TFocusManager::TFocusManager(TControl& root) : root_(&root) {
  root.focus_manager_ = this;
}

TFocusManager::~TFocusManager() {
  if (root_ != nullptr) root_->focus_manager_ = nullptr;
}

bool TFocusManager::SetFocus(TControl* control) {
  if (moving_ || root_ == nullptr) return false;
  // Tested before CanFocus, so asking for the control that already has the focus succeeds without
  // events, even if it could not take the focus now.
  if (control == focused_) return true;
  if (control != nullptr && (!root_->Contains(control) || !control->CanFocus())) return false;
  FlagGuard guard(moving_);
  if (focused_ != nullptr) focused_->DoExit();
  // Assigned between the two events: Focused() still names the old control during DoExit and
  // already names the new one during DoEnter.
  focused_ = control;
  if (focused_ != nullptr) focused_->DoEnter();
  return true;
}

bool TFocusManager::Reachable(const TControl& control) const {
  return control.TabStop && control.CanFocus();
}

std::vector<TControl*> TFocusManager::TabOrderList() const {
  std::vector<TControl*> all;
  if (root_ != nullptr) CollectInTabOrder(*root_, all);
  std::erase_if(all, [this](const TControl* c) { return !Reachable(*c); });
  return all;
}

bool TFocusManager::SelectFirst() {
  const std::vector<TControl*> order = TabOrderList();
  return !order.empty() && SetFocus(order.front());
}

bool TFocusManager::SelectNext(bool forward) {
  if (root_ == nullptr) return false;
  // Walk the whole tree order, so that a focused control outside the Tab
  // cycle (one without a tab stop, focused by a click) still has a place.
  std::vector<TControl*> all;
  CollectInTabOrder(*root_, all);
  const int n = static_cast<int>(all.size());
  if (n == 0) return false;
  const auto here = std::find(all.begin(), all.end(), focused_);
  // With nothing focused, start lies just outside the list, so the first step lands on index 0
  // going forward and on n - 1 going back.
  int start = here != all.end() ? static_cast<int>(here - all.begin()) : (forward ? -1 : n);
  for (int step = 1; step <= n; ++step) {
    // In C++ the remainder keeps the sign of the dividend, hence the added n: with n = 5, one step
    // back from 0 gives -1, then (-1 + 5) % 5 = 4.
    const int index = ((start + (forward ? step : -step)) % n + n) % n;
    TControl* candidate = all[index];
    if (candidate == focused_) return false;
    if (Reachable(*candidate)) return SetFocus(candidate);
  }
  return false;
}

bool TFocusManager::KeyDown(Key key, bool shift) {
  if (key == Key::Tab) {
    // Tab counts as used even when SelectNext finds nowhere to go.
    SelectNext(!shift);
    return true;
  }
  return focused_ != nullptr && focused_->KeyDown(key, shift);
}

bool TFocusManager::KeyPress(char16_t ch) {
  return focused_ != nullptr && focused_->KeyPress(ch);
}

void TFocusManager::Detached(const TControl& subtree) {
  // The focus is dropped without an exit event.
  if (subtree.Contains(focused_)) focused_ = nullptr;
}

void TFocusManager::RootDestroyed() {
  root_ = nullptr;
  focused_ = nullptr;
}
