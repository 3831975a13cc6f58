// A field and its slider wired the way the dialog wires a row: the field's
// change clamps its integer value to the slider's range and moves the slider;
// the slider's change (the recompute) writes the position back into the field
// and reads the field's integer value as the operation's argument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/controls/focusmanager.h"
#include "dialog/controls/rznumericedit.h"
#include "dialog/controls/sctrackbar.h"

namespace {

class ControlsCouplingTest : public ::testing::Test {
 protected:
  ControlsCouplingTest() : focus(root) {
    slider.SetParent(&root);
    field.SetParent(&root);
    neighbour.SetParent(&root);
    slider.SetBounds(48, 16, 251, 21);
    slider.SetMin(-255);
    slider.SetMax(255);
    field.OnChange = [this](TControl*) {
      int v = field.IntValue();
      if (v < slider.Min()) v = slider.Min();
      if (v > slider.Max()) v = slider.Max();
      slider.SetPosition(v);
    };
    slider.OnChange = [this](TControl*) {
      field.SetValue(slider.Position());
      received.push_back(field.IntValue());
    };
  }
  ~ControlsCouplingTest() override {
    slider.SetParent(nullptr);
    field.SetParent(nullptr);
    neighbour.SetParent(nullptr);
  }
  void Range(double min, double max) {
    field.Min = min;
    field.Max = max;
  }
  void Type(const std::u16string& keys) {
    for (char16_t key : keys) focus.KeyPress(key);
  }

  TControl root;
  TFocusManager focus;
  TSCTrackbar slider;
  TRzNumericEdit field;
  TRzNumericEdit neighbour;
  std::vector<int> received;  // one entry per recompute
};

TEST_F(ControlsCouplingTest, TypingBeyondTheSliderRangeEndsAtItsEnd) {
  Range(0, 500);           // the blue field
  focus.SetFocus(&field);  // selects the "0"
  Type(u"300");
  EXPECT_EQ(slider.Position(), 255);
  EXPECT_EQ(field.Text(), u"255");
  EXPECT_EQ(received, (std::vector<int>{3, 30, 255}));
}

TEST_F(ControlsCouplingTest, TypingBeyondTheFieldRangeIsClampedOnLeaving) {
  Range(-100, 100);  // the red field
  focus.SetFocus(&field);
  Type(u"150");
  EXPECT_EQ(slider.Position(), 150);
  EXPECT_EQ(field.Text(), u"150");
  EXPECT_EQ(received.back(), 150);
  received.clear();
  focus.SetFocus(&neighbour);
  EXPECT_EQ(field.Text(), u"100");
  EXPECT_EQ(slider.Position(), 100);
  EXPECT_EQ(received, std::vector<int>{100});
}

TEST_F(ControlsCouplingTest, ADraggedValueOutsideTheFieldRangeIsClampedByEnterAndLeave) {
  Range(0, 500);
  slider.MouseDown(MouseButton::Left, 126, 5);
  slider.MouseMove(slider.PixelOf(-50), 5);
  slider.MouseUp(MouseButton::Left, slider.PixelOf(-50), 5);
  EXPECT_EQ(slider.Position(), -50);
  EXPECT_EQ(field.Text(), u"-50");
  received.clear();
  focus.SetFocus(&field);
  EXPECT_EQ(field.Text(), u"-50");
  EXPECT_TRUE(received.empty());
  focus.SetFocus(&neighbour);
  EXPECT_EQ(field.Text(), u"0");
  EXPECT_EQ(received, std::vector<int>{0});
}

TEST_F(ControlsCouplingTest, ClearingAFieldPutsMinIntoItWithOneRecompute) {
  Range(-100, 100);  // the green field
  slider.SetPosition(5);
  received.clear();
  focus.SetFocus(&field);
  Type(u"\b");
  EXPECT_EQ(field.Text(), u"-100");
  EXPECT_EQ(slider.Position(), -100);
  EXPECT_EQ(received, std::vector<int>{-100});
}

TEST_F(ControlsCouplingTest, DraggingRecomputesOncePerDistinctPosition) {
  Range(-100, 100);
  slider.MouseDown(MouseButton::Left, slider.PixelOf(0), 5);  // no change from 0
  for (int x : {130, 130, 140, 150, 150}) slider.MouseMove(x, 5);
  slider.MouseUp(MouseButton::Left, 150, 5);
  const std::vector<int> passed = {slider.PositionAt(130, 5), slider.PositionAt(140, 5),
                                   slider.PositionAt(150, 5)};
  ASSERT_LT(passed[0], passed[1]);
  ASSERT_LT(passed[1], passed[2]);
  EXPECT_EQ(received, passed);
  EXPECT_EQ(field.Value(), passed[2]);
}

TEST_F(ControlsCouplingTest, AFieldShowingTheSlidersPositionStaysQuiet) {
  Range(-100, 100);
  slider.SetPosition(-200);  // the field may show values beyond its range
  EXPECT_EQ(field.Text(), u"-200");
  received.clear();
  slider.SetPosition(-200);
  field.SetValue(-200);
  EXPECT_TRUE(received.empty());
}

}  // namespace
