/*
 * Maintains the tree of non-owning parent and child links and answers questions by walking it
 * upwards. Colour, font, visibility, enabling and loading are worked out from the ancestors at
 * each call, so nothing needs refreshing after a move. The focus manager is stored on the root
 * alone, and focus requests go there. Presses, wheel and keys pass an Interactive check before
 * they reach the virtual handlers.
 */
#include "dialog/controls/control.h"

#include <algorithm>
#include <stdexcept>

#include "dialog/controls/focusmanager.h"

TControl::~TControl() {
  if (focus_manager_ != nullptr) focus_manager_->RootDestroyed();
  Unlink();
  // Children are orphaned, not deleted: each becomes the root of its own subtree.
  for (TControl* child : children_) child->parent_ = nullptr;
}

void TControl::Unlink() {
  // The manager is found through the root, so this lookup must come before parent_ is cleared.
  if (TFocusManager* manager = FocusManager(); manager != nullptr && parent_ != nullptr)
    manager->Detached(*this);
  if (parent_ == nullptr) return;
  auto& siblings = parent_->children_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  parent_ = nullptr;
}

void TControl::SetParent(TControl* parent) {
  if (parent == parent_) return;
  // Contains is also true for the control itself. A cycle would make the upward walks endless.
  if (parent != nullptr && Contains(parent))
    throw std::logic_error("a control cannot be placed inside itself");
  Unlink();
  parent_ = parent;
  if (parent_ != nullptr) parent_->children_.push_back(this);
}

bool TControl::Contains(const TControl* control) const {
  for (; control != nullptr; control = control->parent_)
    if (control == this) return true;
  return false;
}

void TControl::SetBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  BoundsChanged();
}

TPoint TControl::OriginInRoot() const {
  TPoint origin;
  // The root's own offset is left out. A control at (10, 5) on a sheet at (1, 21), in a page
  // control at (8, 8) on the root, gives (19, 34).
  for (const TControl* c = this; c->parent_ != nullptr; c = c->parent_) {
    origin.X += c->left_;
    origin.Y += c->top_;
  }
  return origin;
}

// The walk stops at the first control with ParentColor off, or at the root, whose own Color then
// counts even if its flag is set.
TColor TControl::EffectiveColor() const {
  const TControl* c = this;
  while (c->ParentColor && c->parent_ != nullptr) c = c->parent_;
  return c->Color;
}

const TFont& TControl::EffectiveFont() const {
  const TControl* c = this;
  while (c->ParentFont && c->parent_ != nullptr) c = c->parent_;
  return c->Font;
}

bool TControl::Showing() const {
  // ShownByParent is asked at each level, so a control on an inactive tab sheet is not showing
  // although every Visible flag is true.
  for (const TControl* c = this; c != nullptr; c = c->parent_)
    if (!c->Visible || !c->ShownByParent()) return false;
  return true;
}

bool TControl::EnabledInTree() const {
  for (const TControl* c = this; c != nullptr; c = c->parent_)
    if (!c->Enabled) return false;
  return true;
}

bool TControl::Loading() const {
  for (const TControl* c = this; c != nullptr; c = c->parent_)
    if (c->loading_) return true;
  return false;
}

TFocusManager* TControl::FocusManager() const {
  const TControl* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return c->focus_manager_;
}

bool TControl::Focused() const {
  const TFocusManager* manager = FocusManager();
  return manager != nullptr && manager->Focused() == this;
}

bool TControl::SetFocus() {
  TFocusManager* manager = FocusManager();
  return manager != nullptr && manager->SetFocus(this);
}

void TControl::MouseDown(MouseButton button, int x, int y) {
  if (Interactive()) HandleMouseDown(button, x, y);
}

void TControl::MouseWheel(int notches) {
  if (Interactive()) HandleMouseWheel(notches);
}

bool TControl::KeyDown(Key key, bool shift) {
  return Interactive() && HandleKeyDown(key, shift);
}

bool TControl::KeyPress(char16_t ch) {
  return Interactive() && HandleKeyPress(ch);
}

void TControl::HandleMouseDown(MouseButton button, int x, int y) {
  if (button == MouseButton::Left && AcceptsFocus()) SetFocus();
}

void TControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TControl::DoExit() {
  if (OnExit) OnExit(this);
}
