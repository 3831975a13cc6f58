// The base of every dialog control: its place in the control tree, its bounds
// and appearance, the input it takes and the focus events it fires. No window
// and no drawing: a backend turns window messages into the input calls below
// and paints from the state.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dialog/controls/graphics.h"

class TControl;
class TFocusManager;

using TNotifyEvent = std::function<void(TControl* Sender)>;

enum class MouseButton { Left, Right, Middle };

// Keys that reach controls as key presses rather than as characters.
enum class Key { Left, Right, Up, Down, PageUp, PageDown, Home, End, Tab, Delete };

struct TPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TBounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const TBounds&) const = default;
};

class TControl {
 public:
  TControl() = default;
  virtual ~TControl();
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  std::string Name;

  // --- tree (non-owning links; the dialog owns the controls) ---
  TControl* Parent() const { return parent_; }
  // Moves the control under parent (appended as its last child), or detaches
  // it with nullptr. When the focus is in the moved subtree it is dropped
  // without exit events. Throws std::logic_error for a parent inside this.
  void SetParent(TControl* parent);
  const std::vector<TControl*>& Controls() const { return children_; }
  // True for this control and its descendants.
  bool Contains(const TControl* control) const;

  // --- geometry, relative to the parent's top-left corner ---
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetBounds(int left, int top, int width, int height);
  TBounds Bounds() const { return {left_, top_, width_, height_}; }
  // Top-left corner relative to the root of the tree.
  TPoint OriginInRoot() const;
  // True when (x, y), relative to the control, lies inside it.
  bool HitTest(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  // --- appearance ---
  TColor Color = clBtnFace;
  bool ParentColor = false;
  TFont Font;
  bool ParentFont = true;
  // The colour and font after following ParentColor / ParentFont upwards.
  TColor EffectiveColor() const;
  const TFont& EffectiveFont() const;

  // --- visibility, enabling, tab order ---
  bool Visible = true;
  bool Enabled = true;
  bool TabStop = true;  // counts only for controls that accept the focus
  int TabOrder = 0;     // among siblings; equal orders keep insertion order
  // Visible with every ancestor (a tab sheet only while it is the active page).
  bool Showing() const;
  bool EnabledInTree() const;
  // Whether this kind of control can ever hold the keyboard focus.
  virtual bool AcceptsFocus() const { return false; }
  bool CanFocus() const { return AcceptsFocus() && Showing() && EnabledInTree(); }

  // --- focus (through the focus manager of the tree's root) ---
  TFocusManager* FocusManager() const;
  bool Focused() const;
  // Asks the focus manager for the focus; false when there is none or it refused.
  bool SetFocus();
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  // --- creation: while a control or an ancestor is loading, the controls that
  // say so fire no change events ---
  void SetLoading(bool loading) { loading_ = loading; }
  bool Loading() const;

  // --- input; coordinates relative to the control. Presses, wheel and keys
  // are ignored while the control is hidden or disabled. ---
  void MouseDown(MouseButton button, int x, int y);
  void MouseMove(int x, int y) { HandleMouseMove(x, y); }
  void MouseUp(MouseButton button, int x, int y) { HandleMouseUp(button, x, y); }
  // The pointer capture was taken away: a press in progress ends without effect.
  void MouseCaptureLost() { HandleCaptureLost(); }
  // notches > 0: rolled forward (away from the user).
  void MouseWheel(int notches);
  // Returns whether the control used the key or character.
  bool KeyDown(Key key, bool shift);
  bool KeyPress(char16_t ch);

 protected:
  // The default press gives a focusable control the focus.
  virtual void HandleMouseDown(MouseButton button, int x, int y);
  virtual void HandleMouseMove(int x, int y) {}
  virtual void HandleMouseUp(MouseButton button, int x, int y) {}
  virtual void HandleCaptureLost() {}
  virtual void HandleMouseWheel(int notches) {}
  virtual bool HandleKeyDown(Key key, bool shift) { return false; }
  virtual bool HandleKeyPress(char16_t ch) { return false; }

  // Called by the focus manager when the focus arrives or leaves; they fire
  // OnEnter / OnExit.
  virtual void DoEnter();
  virtual void DoExit();

  virtual void BoundsChanged() {}
  // Whether the parent shows this child when both are visible.
  virtual bool ShownByParent() const { return true; }
  // Whether user input reaches the control.
  bool Interactive() const { return Showing() && EnabledInTree(); }

 private:
  friend class TFocusManager;
  void Unlink();

  TControl* parent_ = nullptr;
  std::vector<TControl*> children_;
  TFocusManager* focus_manager_ = nullptr;  // set on a root by its manager
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool loading_ = false;
};
