/*
 * Checks a numeric text field from the bottom up: first the functions that read, round and format
 * numbers, then editing in the field, and last what happens as the focus enters and leaves. Typed
 * keys are filtered, whereas pasted text and text set from code go in as they are and are tidied
 * when the focus moves. The fixture records the text at every change and counts beeps; Start()
 * clears both after placing the text, so a test sees just the events of its own step.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "dialog/controls/focusmanager.h"
#include "dialog/controls/numerictext.h"
#include "dialog/controls/rznumericedit.h"

namespace {

TEST(ControlsNumericText, ValueOfTheText) {
  struct Case {
    std::u16string text;
    double value;
  };
  // A minus anywhere, or parentheses, makes the value negative, and a second minus does not cancel
  // the first. Commas, blanks and letters are skipped, so "1e5" reads as 15 and not as an
  // exponent. A second decimal point or a text without digits gives 0.
  const Case cases[] = {
      {u"0", 0},
      {u"123", 123},
      {u"-5", -5},
      {u"5-", -5},
      {u"(5)", -5},
      {u"+7", 7},
      {u"--3", -3},
      {u"1,234", 1234},
      {u"12a3", 123},
      {u"1e5", 15},
      {u"1.5", 1.5},
      {u".5", 0.5},
      {u"7.", 7},
      {u"1.2.3", 0},
      {u"-1.2.3", 0},
      {u"", 0},
      {u"-", 0},
      {u"abc", 0},
      {u".", 0},
      {u"-0", 0},
      {u"0012", 12},
      {u"1 000", 1000},
      {u"\uFF15", 0},                         // a full-width digit is not a digit
      {u"1" + std::u16string(400, u'0'), 0},  // beyond any double: no number
  };
  for (const Case& c : cases) {
    // The characters are narrowed for the message only, and the cut at 20 keeps the 401-character
    // case from flooding it.
    EXPECT_EQ(NumericTextValue(c.text), c.value)
        << std::string(c.text.begin(), c.text.end()).substr(0, 20);
  }
}

TEST(ControlsNumericText, RoundsHalvesToEven) {
  // A tie goes to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. Results of -0.0 pass as 0,
  // since the two compare equal.
  const std::pair<double, double> cases[] = {
      {0.5, 0},   {1.5, 2}, {2.5, 2}, {3.5, 4},   {-0.5, 0}, {-1.5, -2},
      {-2.5, -2}, {2.4, 2}, {2.6, 3}, {-2.6, -3}, {7, 7},    {1e300, 1e300},
  };
  for (const auto& [value, rounded] : cases) EXPECT_EQ(RoundHalfEven(value), rounded) << value;
  // Values outside the range of int stop at its ends; converting them directly would be undefined
  // behaviour.
  EXPECT_EQ(SaturateToInt(1e300), INT_MAX);
  EXPECT_EQ(SaturateToInt(-1e300), INT_MIN);
  EXPECT_EQ(SaturateToInt(-255), -255);
}

TEST(ControlsNumericText, DisplayFormatGroupsThousands) {
  // Rounding comes before formatting: 2.5 shows as "2", and -0.4 becomes "0" without a minus sign.
  // The sign does not count as a digit when grouping, so -200 gets no comma. 1e20 is larger than
  // any 64-bit integer and must still come out in full.
  const std::pair<double, std::u16string> cases[] = {
      {0, u"0"},
      {5, u"5"},
      {-5, u"-5"},
      {999, u"999"},
      {1000, u"1,000"},
      {-1000, u"-1,000"},
      {-200, u"-200"},
      {12345, u"12,345"},
      {-100000, u"-100,000"},
      {1234567, u"1,234,567"},
      {2.5, u"2"},
      {-0.4, u"0"},
      {1e20, u"100,000,000,000,000,000,000"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatGroupedInteger(value), text) << value;
}

// A field of the RGB page: -100..100, counting its events.
class ControlsNumericEditTest : public ::testing::Test {
 protected:
  ControlsNumericEditTest() {
    edit.Min = -100;
    edit.Max = 100;
    // The handler reads the text back from the field, so the record also shows that the new text
    // is in place by the time the event fires.
    edit.OnChange = [this](TControl* sender) {
      EXPECT_EQ(sender, &edit);
      changes.push_back(edit.Text());
    };
    edit.OnBeep = [this](TControl*) { ++beeps; };
  }
  // The selection is set after the text because a changed text moves the caret to the start. The
  // counters are cleared last, which drops the change event of the setup itself.
  void Start(const std::u16string& text, int selStart, int selLength) {
    edit.SetText(text);
    edit.SetSelection(selStart, selLength);
    changes.clear();
    beeps = 0;
  }

  TRzNumericEdit edit;
  std::vector<std::u16string> changes;
  int beeps = 0;
};

TEST_F(ControlsNumericEditTest, StartsAtZero) {
  EXPECT_EQ(edit.Text(), u"0");
  EXPECT_EQ(edit.Value(), 0);
}

TEST_F(ControlsNumericEditTest, KeyFilter) {
  struct Case {
    std::u16string text;
    int selStart, selLength;
    char16_t key;
    std::u16string after;  // the text after the key
    bool accepted;
    int caret;  // after the key
  };
  // A refused key leaves the selection alone, so the caret stays at selStart + selLength: "12"
  // with [1,1] ends at 2. A negative length puts the caret at the left end. The sign rule looks at
  // what would remain: in "-12" a plus is accepted over [0,1], which removes the old sign, but
  // refused at [0,0].
  const Case cases[] = {
      // digits at the caret or in place of the selection
      {u"", 0, 0, u'5', u"5", true, 1},
      {u"12", 2, 0, u'3', u"123", true, 3},
      {u"12", 1, 0, u'9', u"192", true, 2},
      {u"12", 0, 2, u'7', u"7", true, 1},
      {u"12", 2, -2, u'7', u"7", true, 1},  // selection made leftwards
      // signs: at the start of an unsigned field
      {u"", 0, 0, u'-', u"-", true, 1},
      {u"12", 0, 0, u'-', u"-12", true, 1},
      {u"12", 0, 0, u'+', u"+12", true, 1},
      {u"123", 0, 1, u'-', u"-23", true, 1},
      {u"12", 1, 0, u'-', u"12", false, 1},
      {u"12", 2, 0, u'+', u"12", false, 2},
      {u"12", 1, 1, u'-', u"12", false, 2},
      // ... or in place of a selection taking the present sign or everything
      {u"-12", 0, 0, u'-', u"-12", false, 0},
      {u"-12", 0, 0, u'+', u"-12", false, 0},
      {u"-12", 0, 1, u'+', u"+12", true, 1},
      {u"-12", 0, 3, u'-', u"-", true, 1},
      {u"-12", 1, 2, u'-', u"-12", false, 3},
      // no digit in front of a leading sign
      {u"-12", 0, 0, u'5', u"-12", false, 0},
      {u"+12", 0, 0, u'5', u"+12", false, 0},
      {u"-12", 1, 0, u'5', u"-512", true, 2},
      {u"-12", 0, 1, u'7', u"712", true, 1},
      // everything else is refused, Enter among them
      {u"5", 1, 0, u'a', u"5", false, 1},
      {u"5", 1, 0, u'.', u"5", false, 1},
      {u"5", 1, 0, u',', u"5", false, 1},
      {u"5", 1, 0, u' ', u"5", false, 1},
      {u"5", 1, 0, u'\r', u"5", false, 1},
      {u"5", 1, 0, u'\x7f', u"5", false, 1},
      {u"5", 1, 0, u'\uFF15', u"5", false, 1},
      // control characters other than Enter pass; Backspace deletes
      {u"12", 2, 0, u'\b', u"1", true, 1},
      {u"12", 0, 0, u'\b', u"12", true, 0},
      {u"123", 1, 1, u'\b', u"13", true, 1},
      {u"-5", 1, 0, u'\b', u"5", true, 0},
      {u"12", 1, 0, u'\x01', u"12", true, 1},
      {u"12", 1, 0, u'\t', u"12", true, 1},
      {u"12", 1, 0, u'\x1b', u"12", true, 1},
  };
  for (const Case& c : cases) {
    Start(c.text, c.selStart, c.selLength);
    const std::string label = std::string(c.text.begin(), c.text.end()) + " [" +
                              std::to_string(c.selStart) + "," + std::to_string(c.selLength) +
                              "] key " + std::to_string(c.key);
    EXPECT_EQ(edit.KeyPress(c.key), c.accepted) << label;
    EXPECT_EQ(edit.Text(), c.after) << label;
    // A beep goes with refusal, not with lack of effect: Backspace at the start changes nothing
    // yet is accepted silently.
    EXPECT_EQ(beeps, c.accepted ? 0 : 1) << label;
    EXPECT_EQ(changes.size(), c.after != c.text ? 1u : 0u) << label;
    EXPECT_EQ(edit.CaretPos(), c.caret) << label;
    // An unchanged text says nothing about the selection, which may still be there after a refused
    // key.
    if (c.after != c.text) {
      EXPECT_EQ(edit.SelLength(), 0) << label;
    }
  }
}

TEST_F(ControlsNumericEditTest, DeleteAndCaretKeys) {
  Start(u"123", 1, 0);
  EXPECT_TRUE(edit.KeyDown(Key::Delete, false));
  EXPECT_EQ(edit.Text(), u"13");
  edit.KeyDown(Key::End, false);
  edit.KeyDown(Key::Delete, false);  // nothing after the caret
  // Still a single entry: Delete at the end of the text fires no change event.
  EXPECT_EQ(changes, std::vector<std::u16string>{u"13"});

  Start(u"12345", 1, 0);
  edit.KeyDown(Key::Right, true);
  edit.KeyDown(Key::Right, true);
  EXPECT_EQ(edit.SelText(), u"23");
  // The caret stands at 3 after the two extended steps. Without Shift, Left goes to the start of
  // the selection, 1, and not one place back from the caret.
  edit.KeyDown(Key::Left, false);  // collapses to the start of the selection
  EXPECT_EQ(edit.CaretPos(), 1);
  EXPECT_EQ(edit.SelLength(), 0);
  edit.KeyDown(Key::Home, true);
  EXPECT_EQ(edit.SelText(), u"1");
  edit.KeyDown(Key::Left, false);
  edit.KeyDown(Key::Left, false);  // stays at 0
  EXPECT_EQ(edit.CaretPos(), 0);
  edit.KeyDown(Key::End, true);
  EXPECT_TRUE(edit.KeyDown(Key::Delete, false));
  EXPECT_EQ(edit.Text(), u"");
  EXPECT_FALSE(edit.KeyDown(Key::PageUp, false));
}

TEST_F(ControlsNumericEditTest, PastedTextIsNotFiltered) {
  Start(u"12", 1, 0);
  edit.PasteText(u"a-b.");
  EXPECT_EQ(edit.Text(), u"1a-b.2");
  // The four pasted characters go in at 1, so the caret ends behind them at 5. In "1a-b.2" the
  // letters are skipped and the minus counts although it is in the middle, which gives -1.2.
  EXPECT_EQ(edit.CaretPos(), 5);
  EXPECT_EQ(beeps, 0);
  EXPECT_EQ(changes.size(), 1u);
  EXPECT_EQ(edit.Value(), -1.2);
  EXPECT_EQ(edit.IntValue(), -1);
}

TEST_F(ControlsNumericEditTest, IntegerValueRoundsHalvesToEven) {
  // Reading does not apply the field's range: 300 comes back whole although Max is 100. Only the
  // limits of int hold, as the last case shows.
  const std::pair<std::u16string, int> cases[] = {
      {u"2.5", 2},
      {u"3.5", 4},
      {u"-2.5", -2},
      {u"0.5", 0},
      {u"1,234", 1234},
      {u"300", 300},
      {u"99999999999999", INT_MAX},
  };
  for (const auto& [text, value] : cases) {
    edit.SetText(text);
    EXPECT_EQ(edit.IntValue(), value);
    EXPECT_EQ(edit.Text(), text);  // reading leaves a non-empty text alone
  }
}

TEST_F(ControlsNumericEditTest, ReadingAnEmptyFieldPutsMinIntoIt) {
  Start(u"", 0, 0);
  // Reading has a side effect here: an empty field takes Min as its text and fires one change
  // event, so a handler that reads the field can be entered again from within that read.
  EXPECT_EQ(edit.IntValue(), -100);
  EXPECT_EQ(edit.Text(), u"-100");
  EXPECT_EQ(changes, std::vector<std::u16string>{u"-100"});
  edit.Min = 0;
  Start(u"", 0, 0);
  EXPECT_EQ(edit.IntValue(), 0);
  EXPECT_EQ(changes, std::vector<std::u16string>{u"0"});
}

TEST_F(ControlsNumericEditTest, SettingValueRewritesOnlyADifferentValue) {
  struct Case {
    std::u16string text;
    double value;
    std::u16string after;
  };
  // The comparison is between numbers, not texts, so "05" and "+5" survive setting 5. An empty
  // text counts as 0 here and stays empty, whereas IntValue() would have put Min into it.
  const Case cases[] = {
      {u"0", 0, u"0"},
      {u"0", 5, u"5"},
      {u"05", 5, u"05"},
      {u"+5", 5, u"+5"},
      {u"-0", 0, u"-0"},
      {u"", 0, u""},
      {u"3", -200, u"-200"},  // no range check
      {u"3", 1234, u"1,234"},
      {u"3", -1234567, u"-1,234,567"},
      {u"1,000", 1000, u"1,000"},
  };
  for (const Case& c : cases) {
    Start(c.text, 0, 0);
    edit.SetValue(c.value);
    EXPECT_EQ(edit.Text(), c.after) << c.value;
    EXPECT_EQ(changes.size(), c.after != c.text ? 1u : 0u) << c.value;
  }
}

TEST_F(ControlsNumericEditTest, TextFromCodePutsTheCaretAtTheStart) {
  Start(u"12", 2, 0);
  edit.SetText(u"345");
  EXPECT_EQ(edit.CaretPos(), 0);
  EXPECT_EQ(edit.SelLength(), 0);
  edit.SetSelection(1, 1);
  edit.SetText(u"345");  // unchanged text: selection kept, no event
  EXPECT_EQ(edit.SelText(), u"4");
  // The one event comes from the first "345"; setting the same text again adds none.
  EXPECT_EQ(changes.size(), 1u);
  // Positions outside the text are brought back to its ends, so this selects all three characters.
  edit.SetSelection(-5, 100);
  EXPECT_EQ(edit.SelText(), u"345");
}

TEST_F(ControlsNumericEditTest, NoChangeEventsWhileLoading) {
  TControl root;
  edit.SetParent(&root);
  root.SetLoading(true);
  edit.SetText(u"12");
  edit.SetValue(7);
  // SetValue(7) left the caret at 0, so the digit lands in front and gives "17".
  edit.KeyPress(u'1');  // at the start, where the value put the caret
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(edit.Text(), u"17");
  root.SetLoading(false);
  edit.SetValue(8);
  // Changes made while loading are not reported afterwards either: the list holds just the "8".
  EXPECT_EQ(changes, std::vector<std::u16string>{u"8"});
  edit.SetParent(nullptr);
}

// Entering and leaving through a focus manager, with a second field to move to.
class ControlsNumericEditFocusTest : public ControlsNumericEditTest {
 protected:
  ControlsNumericEditFocusTest() : focus(root) {
    edit.SetParent(&root);
    other.SetParent(&root);
  }
  // The first field belongs to the base class and outlives the root and the manager, so both
  // fields are taken off the root before those are destroyed.
  ~ControlsNumericEditFocusTest() override {
    edit.SetParent(nullptr);
    other.SetParent(nullptr);
  }

  TControl root;
  TFocusManager focus;
  TRzNumericEdit other;
};

TEST_F(ControlsNumericEditFocusTest, LeavingClampsAndRewrites) {
  struct Case {
    std::u16string text;
    double min, max;
    std::u16string after;
  };
  // Rounding applies on leaving too, so "2.5" becomes "2". In the reversed range 150 is not below
  // Min, 100, but is above Max, -100, and so ends there.
  const Case cases[] = {
      {u"150", -100, 100, u"100"},  {u"-150", -100, 100, u"-100"}, {u"50", -100, 100, u"50"},
      {u"-50", 0, 500, u"0"},       {u"", 0, 500, u"0"},           {u"", 5, 500, u"5"},
      {u"0042", 0, 500, u"42"},     {u"2.5", 0, 500, u"2"},        {u"1234", 0, 5000, u"1,234"},
      {u"150", 0, 0, u"150"},        // no clamping while Min equals Max
      {u"150", 100, -100, u"-100"},  // a reversed range ends at Max
  };
  for (const Case& c : cases) {
    edit.Min = c.min;
    edit.Max = c.max;
    focus.SetFocus(&edit);
    // The text is set after entering, because entering rewrites it: "0042" would already be "42"
    // before the leave under test.
    edit.SetText(c.text);
    changes.clear();
    focus.SetFocus(&other);
    EXPECT_EQ(edit.Text(), c.after) << c.min << ".." << c.max;
    // Clamping and formatting must arrive as one change; a write for each would show here as two
    // entries.
    EXPECT_EQ(changes, c.after != c.text ? std::vector<std::u16string>{c.after}
                                         : std::vector<std::u16string>{});
  }
}

TEST_F(ControlsNumericEditFocusTest, EnteringRewritesWithoutClampingAndSelectsAll) {
  struct Case {
    std::u16string text, after;
  };
  // An empty text becomes "0" on entering, not Min as when it is read, and -200 stays although the
  // range is -100..100.
  const Case cases[] = {
      {u"-200", u"-200"},  {u"150", u"150"}, {u"0150", u"150"},
      {u"1234", u"1,234"}, {u"", u"0"},      {u"-", u"0"},
  };
  for (const Case& c : cases) {
    focus.SetFocus(&other);
    edit.SetText(c.text);
    changes.clear();
    focus.SetFocus(&edit);
    EXPECT_EQ(edit.Text(), c.after);
    EXPECT_EQ(changes.size(), c.after != c.text ? 1u : 0u);
    EXPECT_EQ(edit.SelText(), c.after);
  }
  edit.AutoSelect = false;
  focus.SetFocus(&other);
  // The text is "0" after the last case, so 1 is behind it. Entering leaves that text as it is,
  // and with AutoSelect off the caret must stay there too.
  edit.SetSelection(1, 0);
  focus.SetFocus(&edit);
  EXPECT_EQ(edit.SelLength(), 0);
  EXPECT_EQ(edit.CaretPos(), 1);
}

TEST_F(ControlsNumericEditFocusTest, AClickFocusesAndKeysArriveThroughTheManager) {
  edit.MouseDown(MouseButton::Left, 3, 3);
  EXPECT_EQ(focus.Focused(), &edit);
  // The "0" is selected so that the 4 replaces it instead of being added to it.
  edit.SetSelection(0, 1);
  EXPECT_TRUE(focus.KeyPress(u'4'));
  // The manager hands back the field's own answer, so a refused key reads as false here and beeps
  // once.
  EXPECT_FALSE(focus.KeyPress(u'x'));
  EXPECT_EQ(edit.Text(), u"4");
  EXPECT_EQ(beeps, 1);
  other.MouseDown(MouseButton::Right, 3, 3);
  EXPECT_EQ(focus.Focused(), &edit);
}

}  // namespace
