// Slider: an integer position in Min..Max, moved by code, by pressing and
// dragging along its track, by keys and by the mouse wheel.
#pragma once

#include "dialog/controls/control.h"

enum TTrackBarOrientation { trHorizontal, trVertical };
enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };

// Thumb colours and frame.
struct TSCTrackbarSlider {
  TColor Color = clBackground;
  TColor FocusColor = clBlue;  // thumb colour while the slider has the focus
  TColor FrameColor = clNavy;
};

class TSCTrackbar : public TControl {
 public:
  // Pixels left free at each end of the control along the slider's axis: the
  // thumb centre runs from pixel kTrackInset (Min) to pixel extent - 1 -
  // kTrackInset (Max), so a 251-pixel slider has a track of length 234 whose
  // middle pixel 125 is position 0 of -255..255.
  static constexpr int kTrackInset = 8;
  // Thumb size across and along the axis, for the painter.
  static constexpr int kThumbLength = 11;
  static constexpr int kThumbThickness = 17;

  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  // Setting Min above Max raises Max to it, and the other way round; the
  // position is then clamped into the new range (firing OnChange if it moves).
  void SetMin(int value);
  void SetMax(int value);
  // Clamps to Min..Max; when the result differs from the stored position it is
  // stored and OnChange fires before the setter returns. Otherwise nothing.
  void SetPosition(int value);

  TNotifyEvent OnChange;
  // Fires when a press on the track ends, by its release (after the
  // release's own OnChange) or by the loss of the pointer capture.
  TNotifyEvent OnDragEnd;

  // Plain state for the painter.
  TTrackBarOrientation Orientation = trHorizontal;
  int Frequency = 1;  // a tick line every Frequency units
  TTickMark TickMarks = tmBottomRight;
  TColor LineColor = clNavy;    // tick lines
  TColor BorderColor = clNavy;  // track border
  TSCTrackbarSlider Slider;

  // Length L of the track in pixels; a point's offset x along the axis is
  // counted from pixel kTrackInset.
  int TrackLength() const;
  // Position under the pointer at (x, y): Min + (Max - Min) * x / L rounded
  // to the nearest integer, halves to even; before the track Min, beyond it Max.
  int PositionAt(int x, int y) const;
  // Pixel coordinate along the axis (relative to the control) of the centre of
  // the thumb for a position, rounded the same way.
  int PixelOf(int position) const;

  bool AcceptsFocus() const override { return true; }
  bool Dragging() const { return dragging_; }
  // True while OnChange fires for the press or a move of the pointer on the
  // track; false for the release, keys and the wheel. Such a change is
  // followed by more of the drag and, at its end, by OnDragEnd.
  bool PointerTracking() const { return pointerTracking_; }

 protected:
  void HandleMouseDown(MouseButton button, int x, int y) override;
  void HandleMouseMove(int x, int y) override;
  void HandleMouseUp(MouseButton button, int x, int y) override;
  void HandleCaptureLost() override;
  void HandleMouseWheel(int notches) override;
  bool HandleKeyDown(Key key, bool shift) override;

 private:
  void MoveBy(long long delta);
  void TrackPointer(int x, int y);
  void EndDrag();

  int min_ = 0;
  int max_ = 10;
  int position_ = 0;
  bool dragging_ = false;
  bool pointerTracking_ = false;
};
