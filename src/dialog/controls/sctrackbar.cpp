/*
 * Turns pointer, wheel and key input into an integer position. Every change goes through
 * SetPosition, which clamps, stores and then fires OnChange. A drag starts in HandleMouseDown and
 * finishes in EndDrag, reached by the release or by the loss of the capture, with dragging_
 * telling whether one is under way. PositionAt and PixelOf map between pixels and positions with
 * the same exact integer rounding.
 */
#include "dialog/controls/sctrackbar.h"

#include <algorithm>

namespace {

// numerator / denominator (denominator > 0) rounded to the nearest integer,
// halves to even, exactly.
long long DivideRoundHalfEven(long long numerator, long long denominator) {
  long long quotient = numerator / denominator;
  long long remainder = numerator % denominator;
  // C++ division truncates toward zero: -7 / 2 gives -3 with remainder -1, turned here into -4
  // with remainder 1. That is a tie, and the even -4 stays.
  if (remainder < 0) {  // floor division
    quotient -= 1;
    remainder += denominator;
  }
  const long long twice = 2 * remainder;
  if (twice > denominator || (twice == denominator && quotient % 2 != 0)) quotient += 1;
  return quotient;
}

}  // namespace

void TSCTrackbar::SetMin(int value) {
  min_ = value;
  // The other bound follows before SetPosition runs, because std::clamp requires the lower bound
  // not to exceed the upper.
  max_ = std::max(max_, value);
  SetPosition(position_);
}

void TSCTrackbar::SetMax(int value) {
  max_ = value;
  min_ = std::min(min_, value);
  SetPosition(position_);
}

void TSCTrackbar::SetPosition(int value) {
  const int clamped = std::clamp(value, min_, max_);
  if (clamped == position_) return;
  position_ = clamped;
  if (OnChange) OnChange(this);
}

void TSCTrackbar::MoveBy(long long delta) {
  // The sum is formed in long long and clamped before the cast, so a step near the ends of the int
  // range cannot overflow.
  SetPosition(static_cast<int>(std::clamp<long long>(position_ + delta, min_, max_)));
}

int TSCTrackbar::TrackLength() const {
  const int extent = Orientation == trHorizontal ? Width() : Height();
  return extent - 1 - 2 * kTrackInset;
}

int TSCTrackbar::PositionAt(int x, int y) const {
  const long long offset = (Orientation == trHorizontal ? x : y) - kTrackInset;
  const long long length = TrackLength();
  // Without a usable track there is nothing to divide by, so the point counts as before or beyond
  // it.
  if (offset <= 0 || length <= 0) return offset <= 0 ? min_ : max_;
  if (offset >= length) return max_;
  const long long span = static_cast<long long>(max_) - min_;
  // min_ is part of the numerator so that ties are judged on the final position. On a 251-pixel
  // slider over -255..255, pixel 126 has offset 118, giving 510 / 234, rounded to 2.
  return static_cast<int>(DivideRoundHalfEven(min_ * length + span * offset, length));
}

int TSCTrackbar::PixelOf(int position) const {
  const long long span = static_cast<long long>(max_) - min_;
  // An empty range would divide by zero below.
  if (span == 0) return kTrackInset;
  const long long along = static_cast<long long>(std::clamp(position, min_, max_)) - min_;
  return kTrackInset + static_cast<int>(DivideRoundHalfEven(along * TrackLength(), span));
}

void TSCTrackbar::TrackPointer(int x, int y) {
  pointerTracking_ = true;
  struct Reset {
    bool& flag;
    // Runs also when OnChange throws.
    ~Reset() { flag = false; }
  } reset{pointerTracking_};
  SetPosition(PositionAt(x, y));
}

void TSCTrackbar::EndDrag() {
  dragging_ = false;
  if (OnDragEnd) OnDragEnd(this);
}

void TSCTrackbar::HandleMouseDown(MouseButton button, int x, int y) {
  if (button != MouseButton::Left) return;
  SetFocus();
  dragging_ = true;
  TrackPointer(x, y);
}

void TSCTrackbar::HandleMouseMove(int x, int y) {
  if (dragging_) TrackPointer(x, y);
}

void TSCTrackbar::HandleMouseUp(MouseButton button, int x, int y) {
  if (button != MouseButton::Left || !dragging_) return;
  // Cleared before OnChange can fire, so a capture loss during that handler finds no drag and does
  // not end it a second time.
  dragging_ = false;
  SetPosition(PositionAt(x, y));
  EndDrag();
}

void TSCTrackbar::HandleCaptureLost() {
  if (dragging_) EndDrag();
}

void TSCTrackbar::HandleMouseWheel(int notches) {
  // Widened before negation, since the lowest int has no positive counterpart.
  MoveBy(-static_cast<long long>(notches));
}

bool TSCTrackbar::HandleKeyDown(Key key, bool shift) {
  switch (key) {
    case Key::Left:
    case Key::Down:
      MoveBy(-1);
      return true;
    case Key::Right:
    case Key::Up:
      MoveBy(1);
      return true;
    case Key::PageUp:
      MoveBy(-2);
      return true;
    case Key::PageDown:
      MoveBy(2);
      return true;
    case Key::Home:
      SetPosition(min_);
      return true;
    case Key::End:
      SetPosition(max_);
      return true;
    default:
      return false;
  }
}
