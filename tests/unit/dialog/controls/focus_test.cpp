/*
 * Drives a small tree of controls through its focus manager and checks who holds the focus and in
 * which order exit, enter and change events arrive. The fixture builds the tree anew for each of
 * its tests; clicks, keys and page switches then act on it, and handlers append to one shared log
 * that is compared with the expected sequence. A test interested in later events clears the log
 * after its own setup. The tests without the fixture cover destruction order and the press and
 * release of a button.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dialog/controls/advpagecontrol.h"
#include "dialog/controls/focusmanager.h"
#include "dialog/controls/label.h"
#include "dialog/controls/rznumericedit.h"
#include "dialog/controls/rzpanel.h"
#include "dialog/controls/scspeedbutton.h"
#include "dialog/controls/sctrackbar.h"

namespace {

template <typename T>
T& Place(T& control, TControl& parent, const char* name, int tabOrder) {
  control.Name = name;
  control.TabOrder = tabOrder;
  // Joining the parent comes last, so the control already has its name and tab order when it
  // enters the tree.
  control.SetParent(&parent);
  return control;
}

// The dialog's tree: a panel holding the page control (two pages of three
// fields and three sliders), two views that take no focus, a title panel and
// the buttons. Every control logs its enter and exit events.
class ControlsFocusTest : public ::testing::Test {
 protected:
  // The sheet is declared first and so destroyed last, after the fields, sliders and label that
  // have it as their parent.
  struct Page {
    TAdvTabSheet sheet;
    TRzNumericEdit top, middle, bottom;
    TSCTrackbar topBar, middleBar, bottomBar;
    TLabel label;
  };

  ControlsFocusTest() : focus(form) {
    Place(panel, form, "RzPanel1", 0);
    Place(pages, panel, "pagecontrol1", 0);
    pages.SetBounds(29, 202, 393, 137);
    Place(before, panel, "imgSource", 1);
    Place(after, panel, "imgDest", 2);
    Place(title, panel, "RzPanel2", 3);
    // The button shares tab order 0 with the page control, but it takes no focus, so it appears in
    // none of the expected tab lists.
    Place(reset, panel, "Button1", 0);
    BuildPage(rgb, "RGB", {"Edit1", "Edit2", "Edit3", "Trackbar1", "Trackbar2", "Trackbar3"});
    BuildPage(hsl, "HSL", {"Edit6", "Edit5", "Edit4", "TrackBar6", "TrackBar5", "TrackBar4"});
    // Handlers go to the 13 controls that can take the focus. A test that assigns its own OnExit
    // to one of them replaces the logging there.
    for (TControl* c : Focusable()) {
      c->OnEnter = [this](TControl* s) { log.push_back("enter " + s->Name); };
      c->OnExit = [this](TControl* s) { log.push_back("exit " + s->Name); };
    }
  }
  ~ControlsFocusTest() override {
    // Sheets unregister from the page control before it goes.
    rgb.sheet.SetPageControl(nullptr);
    hsl.sheet.SetPageControl(nullptr);
  }

  // Rows top to bottom; the fields' tab orders run middle, top, bottom.
  void BuildPage(Page& p, const char* name, std::vector<const char*> names) {
    p.sheet.Name = name;
    p.sheet.SetPageControl(&pages);
    Place(p.label, p.sheet, "label", 0);
    Place(p.top, p.sheet, names[0], 1);
    // The middle field gets tab order 0, the same as the label, which takes no focus. The expected
    // order therefore starts with the middle field: Edit2, Edit1, Edit3 on the first page and
    // Edit5, Edit6, Edit4 on the second.
    Place(p.middle, p.sheet, names[1], 0);
    Place(p.bottom, p.sheet, names[2], 2);
    Place(p.topBar, p.sheet, names[3], 3);
    Place(p.middleBar, p.sheet, names[4], 4);
    Place(p.bottomBar, p.sheet, names[5], 5);
  }
  std::vector<TControl*> Focusable() {
    return {&pages,         &rgb.top,       &rgb.middle,   &rgb.bottom, &rgb.topBar,
            &rgb.middleBar, &rgb.bottomBar, &hsl.top,      &hsl.middle, &hsl.bottom,
            &hsl.topBar,    &hsl.middleBar, &hsl.bottomBar};
  }
  std::vector<std::string> TabNames() {
    std::vector<std::string> names;
    for (const TControl* c : focus.TabOrderList()) names.push_back(c->Name);
    return names;
  }
  std::string FocusedName() { return focus.Focused() ? focus.Focused()->Name : "none"; }

  // The order of these members matters: the manager is constructed on the form, so the form comes
  // first. Destruction runs backwards, so the pages and their controls go before the page control,
  // the manager and the form.
  TControl form;
  TFocusManager focus;
  TRzPanel panel, title;
  TAdvPageControl pages;
  TControl before, after;  // views: no focus
  TSCSpeedButton reset;
  Page rgb, hsl;
  std::vector<std::string> log;
};

TEST_F(ControlsFocusTest, TabOrderRunsThroughTheActivePageOnly) {
  EXPECT_EQ(pages.ActivePage(), &rgb.sheet);  // the first page added
  const std::vector<std::string> rgbOrder = {"pagecontrol1", "Edit2",     "Edit1",    "Edit3",
                                             "Trackbar1",    "Trackbar2", "Trackbar3"};
  EXPECT_EQ(TabNames(), rgbOrder);
  pages.SetActivePage(&hsl.sheet);
  EXPECT_EQ(TabNames(), (std::vector<std::string>{"pagecontrol1", "Edit5", "Edit6", "Edit4",
                                                  "TrackBar6", "TrackBar5", "TrackBar4"}));
  // The field's own Visible flag was not touched; being on the inactive page is enough to make it
  // neither showing nor focusable, and a direct request is refused as well.
  EXPECT_FALSE(rgb.top.Showing());
  EXPECT_FALSE(rgb.top.CanFocus());
  EXPECT_FALSE(focus.SetFocus(&rgb.top));
  EXPECT_TRUE(hsl.top.Showing());
}

TEST_F(ControlsFocusTest, TabAndShiftTabWrapAround) {
  EXPECT_TRUE(focus.KeyDown(Key::Tab, false));  // nothing focused: the first
  EXPECT_EQ(FocusedName(), "pagecontrol1");
  std::vector<std::string> visited;
  // Seven steps from the page control pass the six controls of the active page and wrap round to
  // the start on the last step.
  for (int i = 0; i < 7; ++i) {
    focus.KeyDown(Key::Tab, false);
    visited.push_back(FocusedName());
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"Edit2", "Edit1", "Edit3", "Trackbar1", "Trackbar2",
                                               "Trackbar3", "pagecontrol1"}));
  focus.KeyDown(Key::Tab, true);
  EXPECT_EQ(FocusedName(), "Trackbar3");
  focus.KeyDown(Key::Tab, true);
  EXPECT_EQ(FocusedName(), "Trackbar2");

  focus.SetFocus(nullptr);
  focus.SelectNext(false);  // nothing focused: the last
  EXPECT_EQ(FocusedName(), "Trackbar3");
}

TEST_F(ControlsFocusTest, ExitComesBeforeEnterAndSameTargetDoesNothing) {
  focus.SetFocus(&rgb.middle);
  // Asking for the control that already has the focus must log nothing, neither an exit nor a
  // second enter. The final move to nullptr logs an exit with no enter after it.
  focus.SetFocus(&rgb.middle);
  focus.KeyDown(Key::Tab, false);
  focus.SetFocus(nullptr);
  EXPECT_EQ(log,
            (std::vector<std::string>{"enter Edit2", "exit Edit2", "enter Edit1", "exit Edit1"}));
}

TEST_F(ControlsFocusTest, DisabledHiddenAndNoTabStopControlsAreSkipped) {
  rgb.top.Enabled = false;
  rgb.bottom.Visible = false;
  rgb.topBar.TabStop = false;
  EXPECT_EQ(TabNames(),
            (std::vector<std::string>{"pagecontrol1", "Edit2", "Trackbar2", "Trackbar3"}));
  // A control without a tab stop can still be clicked into, and Tab goes on
  // from its place in the order.
  rgb.topBar.MouseDown(MouseButton::Left, 10, 5);
  EXPECT_EQ(FocusedName(), "Trackbar1");
  focus.KeyDown(Key::Tab, false);
  EXPECT_EQ(FocusedName(), "Trackbar2");
  // Going back from Trackbar2 passes over Trackbar1 (no tab stop), Edit3 (hidden) and Edit1
  // (disabled), and so lands on Edit2.
  focus.KeyDown(Key::Tab, true);
  EXPECT_EQ(FocusedName(), "Edit2");
  // The only reachable control keeps the focus, without events.
  pages.TabStop = false;
  rgb.middleBar.Enabled = false;
  rgb.bottomBar.Enabled = false;
  log.clear();
  EXPECT_FALSE(focus.SelectNext(true));
  EXPECT_EQ(FocusedName(), "Edit2");
  EXPECT_TRUE(log.empty());
  // A disabled container disables everything on it.
  panel.Enabled = false;
  // Edit2 itself is still enabled; the disabled panel above it is what empties the list.
  EXPECT_TRUE(focus.TabOrderList().empty());
  EXPECT_FALSE(focus.SelectNext(true));
}

TEST_F(ControlsFocusTest, ClicksOnViewsLabelsPanelsAndButtonsLeaveTheFocus) {
  focus.SetFocus(&rgb.top);
  before.MouseDown(MouseButton::Left, 5, 5);
  rgb.label.MouseDown(MouseButton::Left, 1, 1);
  title.MouseDown(MouseButton::Left, 1, 1);
  reset.MouseDown(MouseButton::Left, 1, 1);
  reset.MouseUp(MouseButton::Left, 1, 1);
  // Even the sheet under the focused field leaves the focus alone. The log confirms that it did
  // not go away and come back in between, which the name by itself could not show.
  rgb.sheet.MouseDown(MouseButton::Left, 1, 1);
  EXPECT_EQ(FocusedName(), "Edit1");
  EXPECT_EQ(log, std::vector<std::string>{"enter Edit1"});
}

TEST_F(ControlsFocusTest, SliderPressLeavesTheFieldBeforeMovingTheSlider) {
  rgb.topBar.SetBounds(48, 16, 251, 21);
  rgb.topBar.SetMin(-255);
  rgb.topBar.SetMax(255);
  rgb.top.Min = -100;
  rgb.top.Max = 100;
  rgb.top.OnChange = [this](TControl*) {
    log.push_back("text " + std::to_string(rgb.top.IntValue()));
  };
  rgb.topBar.OnChange = [this](TControl*) {
    log.push_back("position " + std::to_string(rgb.topBar.Position()));
  };
  focus.SetFocus(&rgb.top);
  rgb.top.SetText(u"150");
  log.clear();
  // Leaving the field clamps 150 to 100 and fires its change before its exit event, and the slider
  // moves only after its own enter event. Where a field's change moves its slider, a clamp
  // arriving after the press would pull the slider from 255 back to 100.
  rgb.topBar.MouseDown(MouseButton::Left, 243, 5);
  EXPECT_EQ(
      log, (std::vector<std::string>{"text 100", "exit Edit1", "enter Trackbar1", "position 255"}));
}

TEST_F(ControlsFocusTest, SwitchingPagesMovesTheFocusOffTheHiddenPage) {
  rgb.top.Min = -100;
  rgb.top.Max = 100;
  focus.SetFocus(&rgb.top);
  rgb.top.SetText(u"150");
  log.clear();
  // The focused field is about to be hidden, so the focus goes to the page control. That is an
  // ordinary leave: the field clamps its text and logs its exit.
  pages.TabClick(1);
  EXPECT_EQ(pages.ActivePage(), &hsl.sheet);
  EXPECT_EQ(FocusedName(), "pagecontrol1");
  EXPECT_EQ(rgb.top.Text(), u"100");  // left, so clamped
  EXPECT_EQ(log, (std::vector<std::string>{"exit Edit1", "enter pagecontrol1"}));

  // From code, with the focus on the page being hidden.
  focus.SetFocus(&hsl.bottomBar);
  pages.SetActivePageIndex(0);
  EXPECT_EQ(FocusedName(), "pagecontrol1");
  // Focus elsewhere stays where it is.
  focus.SetFocus(&rgb.bottom);
  // Page 0 is already active here, so this call hides nothing and the focus has no reason to move.
  pages.SetActivePageIndex(0);
  EXPECT_EQ(FocusedName(), "Edit3");
}

TEST_F(ControlsFocusTest, PageControlKeysAndIndices) {
  focus.SetFocus(&pages);
  EXPECT_TRUE(focus.KeyDown(Key::Right, false));
  EXPECT_EQ(pages.ActivePageIndex(), 1);
  focus.KeyDown(Key::Right, false);  // no page after the last
  EXPECT_EQ(pages.ActivePageIndex(), 1);
  focus.KeyDown(Key::Left, false);
  EXPECT_EQ(pages.ActivePageIndex(), 0);
  // The page control does not handle Home, and the manager passes that on as false, so a caller
  // can tell an unused key from a used one.
  EXPECT_FALSE(focus.KeyDown(Key::Home, false));
  // Indices outside 0..1 are ignored rather than clamped: 7 would otherwise have ended on page 1.
  pages.SetActivePageIndex(7);
  pages.SetActivePageIndex(-1);
  EXPECT_EQ(pages.ActivePageIndex(), 0);
  EXPECT_EQ(pages.PageCount(), 2);
  EXPECT_EQ(hsl.sheet.PageIndex(), 1);
}

TEST_F(ControlsFocusTest, PagesFillTheDisplayAreaBelowTheTabs) {
  // The area leaves a border of one pixel on each side, hence width 391 = 393 - 2, and the tab
  // strip comes off the height as well.
  const TBounds area{1, TAdvPageControl::kTabHeight + 1, 391,
                     137 - TAdvPageControl::kTabHeight - 2};
  EXPECT_EQ(pages.DisplayRect(), area);
  EXPECT_EQ(rgb.sheet.Bounds(), area);
  pages.SetBounds(0, 0, 200, 100);
  // The inactive page is resized too, to 200 - 2, so it already fits when it is switched to.
  EXPECT_EQ(hsl.sheet.Width(), 198);
  rgb.top.SetBounds(304, 16, 33, 19);
  pages.SetBounds(29, 202, 393, 137);
  // The origin adds up the offsets of page control, sheet and field: x = 334 and y = 239. The 21
  // is kTabHeight + 1 written out, so this line must change along with the tab height.
  EXPECT_EQ(rgb.top.OriginInRoot(), (TPoint{29 + 1 + 304, 202 + 21 + 16}));
}

TEST_F(ControlsFocusTest, PageFontAndColourReachTheControlsOnIt) {
  form.Font = TFont{u"宋体", -12, kGb2312Charset, clWindowText};
  form.Color = 15202303;
  pages.Font = TFont{u"Tahoma", -11, kDefaultCharset, clWindowText};
  // With its own font in force, the page control hands Tahoma down through the sheet to the label,
  // while the button on the panel still gets the form's font.
  pages.ParentFont = false;
  rgb.sheet.Color = 15202303;
  EXPECT_EQ(rgb.label.EffectiveFont().Name, u"Tahoma");
  EXPECT_EQ(rgb.label.EffectiveColor(), 15202303u);
  EXPECT_EQ(reset.EffectiveFont().Name, u"宋体");
  rgb.topBar.ParentColor = true;
  EXPECT_EQ(rgb.topBar.EffectiveColor(), 15202303u);
  EXPECT_EQ(rgb.top.EffectiveColor(), clWindow);  // fields keep their own
}

TEST_F(ControlsFocusTest, RemovingTheFocusedControlDropsTheFocusSilently) {
  focus.SetFocus(&rgb.bottom);
  log.clear();
  // A control taken out of the tree gets no exit event, unlike one that is left by a focus move.
  rgb.bottom.SetParent(nullptr);
  EXPECT_EQ(focus.Focused(), nullptr);
  {
    TRzNumericEdit temporary;
    temporary.SetParent(&rgb.sheet);
    // This control is destroyed at the end of the block while it has the focus; the manager must
    // forget it rather than keep a dangling pointer.
    focus.SetFocus(&temporary);
  }
  EXPECT_EQ(focus.Focused(), nullptr);
  EXPECT_TRUE(log.empty());
  TRzNumericEdit outside;
  EXPECT_FALSE(focus.SetFocus(&outside));
}

TEST_F(ControlsFocusTest, AMoveInsideAnExitEventIsRefused) {
  // The nested request is refused while the outer move is under way, and the outer move still
  // completes, so the focus ends on Edit2 and not on Edit3.
  rgb.top.OnExit = [this](TControl*) { EXPECT_FALSE(focus.SetFocus(&rgb.bottom)); };
  focus.SetFocus(&rgb.top);
  EXPECT_TRUE(focus.SetFocus(&rgb.middle));
  EXPECT_EQ(FocusedName(), "Edit2");
}

TEST_F(ControlsFocusTest, AnExceptionInTheExitEventKeepsTheFocus) {
  rgb.top.OnExit = [](TControl*) { throw std::runtime_error("out of memory"); };
  focus.SetFocus(&rgb.top);
  EXPECT_THROW(focus.SetFocus(&rgb.middle), std::runtime_error);
  EXPECT_EQ(FocusedName(), "Edit1");
  // With the throwing handler gone, the same move must work. A mark of a move in progress left
  // behind by the exception would make the manager refuse it, as it refuses a nested move.
  rgb.top.OnExit = nullptr;
  EXPECT_TRUE(focus.SetFocus(&rgb.middle));  // not stuck half-way
}

TEST(ControlsFocusLifetime, RootAndManagerMayGoInEitherOrder) {
  auto root = std::make_unique<TControl>();
  TRzNumericEdit edit;
  edit.SetParent(root.get());
  {
    TFocusManager focus(*root);
    focus.SetFocus(&edit);
    // The root goes while the manager still refers to it and the field still has the focus. Both
    // the focus and the field's parent become null, and later calls on the manager just fail.
    root.reset();
    EXPECT_EQ(focus.Focused(), nullptr);
    EXPECT_EQ(edit.Parent(), nullptr);
    EXPECT_FALSE(focus.SelectNext(true));
  }
  TControl other;
  { TFocusManager focus(other); }
  edit.SetParent(&other);
  EXPECT_FALSE(edit.SetFocus());  // its manager is gone
  // The field is already a child of this control, so making it the parent as well would close a
  // loop in the tree.
  EXPECT_THROW(other.SetParent(&edit), std::logic_error);
  edit.SetParent(nullptr);
}

TEST(ControlsButton, ClickFiresOnReleaseOverTheButton) {
  TSCSpeedButton button;
  button.SetBounds(29, 355, 41, 25);
  int clicks = 0;
  button.OnClick = [&](TControl* sender) {
    EXPECT_EQ(sender, &button);
    // The button is already up when its click handler runs.
    EXPECT_FALSE(button.Pressed());
    ++clicks;
  };
  button.MouseDown(MouseButton::Left, 5, 5);
  EXPECT_TRUE(button.Pressed());
  // The button is 41 by 25, so its pixels run from 0 to 40 and 0 to 24; x = 41 further down is the
  // first one outside.
  button.MouseUp(MouseButton::Left, 40, 24);  // last pixel inside
  EXPECT_EQ(clicks, 1);
  button.MouseDown(MouseButton::Left, 5, 5);
  button.MouseMove(60, 5);
  EXPECT_FALSE(button.PointerInside());
  button.MouseUp(MouseButton::Left, 41, 5);  // just outside
  EXPECT_EQ(clicks, 1);
  button.MouseDown(MouseButton::Left, 5, 5);
  button.MouseMove(60, 5);
  button.MouseMove(10, 5);  // back in
  button.MouseUp(MouseButton::Left, 10, 5);
  EXPECT_EQ(clicks, 2);
  // From here on nothing may count as a click: a release without a press, the right button, a
  // press whose capture was lost, and a disabled button. The count stays at 2.
  button.MouseUp(MouseButton::Left, 10, 5);  // no press: no click
  button.MouseDown(MouseButton::Right, 5, 5);
  button.MouseUp(MouseButton::Right, 5, 5);
  button.MouseDown(MouseButton::Left, 5, 5);
  button.MouseCaptureLost();
  button.MouseUp(MouseButton::Left, 5, 5);
  button.Enabled = false;
  button.MouseDown(MouseButton::Left, 5, 5);
  button.MouseUp(MouseButton::Left, 5, 5);
  EXPECT_EQ(clicks, 2);
}

}  // namespace
