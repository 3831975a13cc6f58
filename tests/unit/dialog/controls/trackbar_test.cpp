#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/controls/focusmanager.h"
#include "dialog/controls/sctrackbar.h"

namespace {

// A slider as the dialog lays it out, recording every OnChange with the
// position it saw at that moment.
class ControlsTrackbarTest : public ::testing::Test {
 protected:
  ControlsTrackbarTest() {
    bar.SetBounds(48, 16, 251, 21);
    bar.SetMin(-255);
    bar.SetMax(255);
    bar.OnChange = [this](TControl* sender) {
      EXPECT_EQ(sender, &bar);
      seen.push_back(bar.Position());
    };
  }
  void Start(int position) {
    bar.SetPosition(position);
    seen.clear();
  }

  TSCTrackbar bar;
  std::vector<int> seen;
};

TEST_F(ControlsTrackbarTest, SetterClampsAndFiresOnlyOnChangeInsideTheSetter) {
  struct Case {
    int start, value, position;
    bool fires;
  };
  const Case cases[] = {
      {0, 0, 0, false},          {0, 10, 10, true},      {0, -1, -1, true},
      {0, 300, 255, true},       {255, 300, 255, false}, {0, -1000, -255, true},
      {-255, -256, -255, false}, {100, 255, 255, true},
  };
  for (const Case& c : cases) {
    Start(c.start);
    bar.SetPosition(c.value);
    EXPECT_EQ(bar.Position(), c.position) << c.start << " -> " << c.value;
    // The handler already saw the stored position: it ran inside the setter.
    EXPECT_EQ(seen, c.fires ? std::vector<int>{c.position} : std::vector<int>{})
        << c.start << " -> " << c.value;
  }
}

TEST_F(ControlsTrackbarTest, NarrowingTheRangeClampsThePositionWithOneEvent) {
  Start(200);
  bar.SetMax(100);
  EXPECT_EQ(bar.Position(), 100);
  EXPECT_EQ(seen, std::vector<int>{100});
  // Min above Max takes Max with it.
  bar.SetMin(150);
  EXPECT_EQ(bar.Min(), 150);
  EXPECT_EQ(bar.Max(), 150);
  EXPECT_EQ(bar.Position(), 150);
  bar.SetMax(-300);
  EXPECT_EQ(bar.Min(), -300);
  EXPECT_EQ(bar.Position(), -300);
  EXPECT_EQ(seen, (std::vector<int>{100, 150, -300}));
}

TEST_F(ControlsTrackbarTest, PointerOffsetsMapToPositionsWithTheEndsClamped) {
  // Track from x = 8 to x = 242 (length 234): Min + 510 * (x - 8) / 234.
  EXPECT_EQ(bar.TrackLength(), 234);
  struct Case {
    int x, position;
  };
  const Case cases[] = {
      {-500, -255}, {0, -255}, {7, -255},  {8, -255},  {9, -253},  {10, -251}, {124, -2},
      {125, 0},     {126, 2},  {241, 253}, {242, 255}, {243, 255}, {250, 255}, {5000, 255},
  };
  for (const Case& c : cases) EXPECT_EQ(bar.PositionAt(c.x, 10), c.position) << "x=" << c.x;
  // Only the axis counts.
  EXPECT_EQ(bar.PositionAt(126, -40), 2);
}

TEST_F(ControlsTrackbarTest, PointerRoundingIsHalvesToEvenOnTheWholePosition) {
  // Length 4: offsets 1 and 3 land on -127.5 and 127.5.
  bar.SetBounds(0, 0, 2 * TSCTrackbar::kTrackInset + 5, 21);
  ASSERT_EQ(bar.TrackLength(), 4);
  EXPECT_EQ(bar.PositionAt(TSCTrackbar::kTrackInset + 1, 0), -128);
  EXPECT_EQ(bar.PositionAt(TSCTrackbar::kTrackInset + 2, 0), 0);
  EXPECT_EQ(bar.PositionAt(TSCTrackbar::kTrackInset + 3, 0), 128);
  // Ties between an odd Min and the next integer go to the even one.
  bar.SetMin(1);
  bar.SetMax(2);
  EXPECT_EQ(bar.PositionAt(TSCTrackbar::kTrackInset + 2, 0), 2);
  bar.SetMin(0);
  bar.SetMax(1);
  EXPECT_EQ(bar.PositionAt(TSCTrackbar::kTrackInset + 2, 0), 0);
}

TEST_F(ControlsTrackbarTest, ThumbPixelAndPointerAgree) {
  EXPECT_EQ(bar.PixelOf(-255), 8);
  EXPECT_EQ(bar.PixelOf(255), 242);
  EXPECT_EQ(bar.PixelOf(0), 125);  // the middle pixel of 0..250
  // Pressing on any track pixel puts the thumb centre on that very pixel.
  for (int x = 8; x <= 242; ++x) EXPECT_EQ(bar.PixelOf(bar.PositionAt(x, 0)), x) << "x=" << x;
}

TEST_F(ControlsTrackbarTest, VerticalSliderMapsAlongItsHeight) {
  bar.Orientation = trVertical;
  bar.SetBounds(0, 0, 21, 251);
  EXPECT_EQ(bar.PositionAt(500, 9), -253);
  EXPECT_EQ(bar.PositionAt(-500, 243), 255);
}

TEST_F(ControlsTrackbarTest, DragFiresOncePerDistinctPositionAndFollowsPastTheEnds) {
  bar.MouseDown(MouseButton::Left, 126, 10);
  EXPECT_TRUE(bar.Dragging());
  bar.MouseMove(126, 30);                   // same position: nothing
  bar.MouseMove(127, 10);                   // 4
  bar.MouseMove(-40, 10);                   // before the track
  bar.MouseMove(-90, 10);                   // still Min: nothing
  bar.MouseMove(900, 10);                   // beyond it
  bar.MouseUp(MouseButton::Left, 125, 10);  // released back at 0
  bar.MouseMove(9, 10);                     // no longer dragging
  EXPECT_FALSE(bar.Dragging());
  EXPECT_EQ(seen, (std::vector<int>{2, 4, -255, 255, 0}));
  EXPECT_EQ(bar.Position(), 0);
}

TEST_F(ControlsTrackbarTest, OnlyTheLeftButtonPressesAndLostCaptureEndsTheDrag) {
  bar.MouseDown(MouseButton::Right, 200, 10);
  bar.MouseMove(220, 10);
  EXPECT_TRUE(seen.empty());
  bar.MouseDown(MouseButton::Left, 200, 10);
  bar.MouseCaptureLost();
  bar.MouseMove(220, 10);
  bar.MouseUp(MouseButton::Left, 220, 10);
  EXPECT_EQ(seen, std::vector<int>{bar.PositionAt(200, 10)});
}

TEST_F(ControlsTrackbarTest, ThePointerTracksPressAndMovesAndADragEndsOnceAfterItsRelease) {
  // Each event as the handlers see it: a change with whether the pointer
  // tracked it, or the end of the drag.
  std::vector<std::string> events;
  bar.OnChange = [&](TControl*) {
    events.push_back((bar.PointerTracking() ? "track " : "set ") + std::to_string(bar.Position()));
  };
  bar.OnDragEnd = [&](TControl*) { events.push_back("end"); };
  bar.MouseDown(MouseButton::Left, 126, 10);
  bar.MouseMove(127, 10);
  bar.KeyDown(Key::Right, false);  // a key during the drag is no pointer move
  bar.MouseUp(MouseButton::Left, 130, 10);
  bar.MouseCaptureLost();  // the release gave the capture back: no second end
  const std::string released = "set " + std::to_string(bar.PositionAt(130, 10));
  EXPECT_EQ(events, (std::vector<std::string>{"track 2", "track 4", "set 5", released, "end"}));
  EXPECT_FALSE(bar.PointerTracking());

  events.clear();
  bar.MouseDown(MouseButton::Left, 200, 10);
  bar.MouseCaptureLost();
  bar.MouseUp(MouseButton::Left, 220, 10);  // after the loss: nothing
  EXPECT_EQ(events,
            (std::vector<std::string>{"track " + std::to_string(bar.PositionAt(200, 10)), "end"}));
}

TEST_F(ControlsTrackbarTest, KeysMoveByLineAndPageAndJumpToTheEnds) {
  struct Case {
    int start;
    Key key;
    int position;
  };
  const Case cases[] = {
      {0, Key::Left, -1},        {0, Key::Down, -1},        {0, Key::Right, 1},
      {0, Key::Up, 1},           {0, Key::PageUp, -2},      {0, Key::PageDown, 2},
      {0, Key::Home, -255},      {0, Key::End, 255},        {-255, Key::Left, -255},
      {-254, Key::PageUp, -255}, {254, Key::PageDown, 255}, {255, Key::Up, 255},
  };
  for (const Case& c : cases) {
    Start(c.start);
    EXPECT_TRUE(bar.KeyDown(c.key, false));
    EXPECT_EQ(bar.Position(), c.position) << c.start << " key " << static_cast<int>(c.key);
    EXPECT_EQ(seen.size(), c.position != c.start ? 1u : 0u);
  }
  EXPECT_FALSE(bar.KeyDown(Key::Tab, false));
  EXPECT_FALSE(bar.KeyDown(Key::Delete, false));
}

TEST_F(ControlsTrackbarTest, WheelForwardDecreases) {
  bar.MouseWheel(1);
  EXPECT_EQ(bar.Position(), -1);
  bar.MouseWheel(-3);
  EXPECT_EQ(bar.Position(), 2);
  Start(-255);
  bar.MouseWheel(1);
  EXPECT_TRUE(seen.empty());
}

TEST_F(ControlsTrackbarTest, PressTakesTheFocusAndDisabledSliderIgnoresInput) {
  TControl root;
  TFocusManager focus(root);
  bar.SetParent(&root);
  bar.MouseDown(MouseButton::Left, 126, 10);
  bar.MouseUp(MouseButton::Left, 126, 10);
  EXPECT_EQ(focus.Focused(), &bar);
  EXPECT_EQ(bar.Position(), 2);

  focus.SetFocus(nullptr);
  bar.Enabled = false;
  bar.MouseDown(MouseButton::Left, 9, 10);
  EXPECT_FALSE(bar.KeyDown(Key::Home, false));
  bar.MouseWheel(1);
  EXPECT_EQ(bar.Position(), 2);
  EXPECT_EQ(focus.Focused(), nullptr);
  bar.SetParent(nullptr);
}

}  // namespace
