/*
 * Turns the text of a script into a list of steps, each holding a closure that plays one action on
 * a DialogDriver. ParseScript cuts the text into lines, wraps each in a Line that remembers its
 * number for error messages, and passes it to the parse function of its command word. Those
 * functions check words, names and ranges at once and capture copies, so a mistake anywhere throws
 * ScriptError before a step can be played, and the closures do not depend on the Line. What goes
 * wrong in the dialog shows only when a step is played.
 */
#include "dialog-driver/script.h"

#include <charconv>
#include <sstream>

#include "dialog-driver/text.h"
#include "dialog/win32/control_ids.h"

namespace dialog_driver {

namespace {

// The rows of the two pages by the quantity they shift.
struct Row {
  const char* alias;
  const char* slider;
  const char* field;
};
constexpr Row kRows[] = {
    {"red", "Trackbar1", "Edit1"},        {"green", "Trackbar2", "Edit2"},
    {"blue", "Trackbar3", "Edit3"},       {"hue", "TrackBar6", "Edit6"},
    {"saturation", "TrackBar5", "Edit5"}, {"lightness", "TrackBar4", "Edit4"},
};

struct NamedKey {
  const char* name;
  UINT vk;
  bool alt = false;  // held with Alt, as a system key
};
// Entries with two values leave alt false; only alt+f4 is sent as a system key.
constexpr NamedKey kKeys[] = {
    {"left", VK_LEFT}, {"right", VK_RIGHT},   {"up", VK_UP},           {"down", VK_DOWN},
    {"home", VK_HOME}, {"end", VK_END},       {"pgup", VK_PRIOR},      {"pgdn", VK_NEXT},
    {"tab", VK_TAB},   {"escape", VK_ESCAPE}, {"alt+f4", VK_F4, true},
};

struct NamedButton {
  const char* name;
  const char* control;
};
constexpr NamedButton kButtons[] = {
    {"ok", "SCSpeedButton1"}, {"cancel", "SCSpeedButton2"}, {"reset", "Button1"}};

// Expects a control's own name, as Line::Control returns it: "Trackbar1" gives true, the alias
// "red" false.
bool IsSlider(const std::string& control) {
  for (const Row& r : kRows)
    if (control == r.slider) return true;
  return false;
}

// One line, split into words, with what the parser found wrong in it.
class Line {
 public:
  // Extraction skips runs of blanks, so indentation does not matter and a word cannot contain a
  // space.
  Line(int number, const std::string& text) : number_(number) {
    std::istringstream in(text);
    for (std::string word; in >> word;) words_.push_back(word);
  }

  // Must be checked before Command, which needs a first word. A "#" counts only at the start of
  // the line: "tab rgb # x" is four words and fails the usage check.
  bool Empty() const { return words_.empty() || words_.front().front() == '#'; }
  const std::string& Command() const { return words_.front(); }
  size_t Count() const { return words_.size(); }
  const std::string& Word(size_t i) const { return words_.at(i); }

  [[noreturn]] void Fail(const std::string& problem) const {
    throw ScriptError("script line " + std::to_string(number_) + ": " + problem);
  }
  // The limits count the command word too, so "key red left" has three.
  void ExpectWords(size_t least, size_t most, const char* usage) const {
    if (words_.size() < least || words_.size() > most) Fail(std::string("usage: ") + usage);
  }
  int Number(size_t i, long long min, long long max) const {
    const std::string& w = Word(i);
    long long value = 0;
    // The whole word must be consumed, so "12px" fails, and so does "+3", since from_chars takes
    // no plus sign. The limits passed in must fit an int for the cast below to keep the value.
    const auto [end, error] = std::from_chars(w.data(), w.data() + w.size(), value);
    if (error != std::errc() || end != w.data() + w.size() || value < min || value > max)
      Fail("\"" + w + "\" is not a number from " + std::to_string(min) + " to " +
           std::to_string(max));
    return static_cast<int>(value);
  }
  // A row's alias as its slider or field, or a control's own name.
  std::string Control(size_t i, bool field) const {
    const std::string& w = Word(i);
    // Aliases come first: "red" becomes Edit1 when a field is wanted, otherwise Trackbar1. For a
    // control's own name, the field flag has no effect.
    for (const Row& r : kRows)
      if (w == r.alias) return field ? r.field : r.slider;
    if (TintwiseBoxControlId(w) == 0) Fail("the dialog has no control \"" + w + "\"");
    return w;
  }
  const NamedKey& KeyOf(size_t i) const {
    for (const NamedKey& k : kKeys)
      if (Word(i) == k.name) return k;
    Fail("unknown key \"" + Word(i) + "\"");
  }

 private:
  int number_;
  std::vector<std::string> words_;
};

using Play = std::function<std::string(DialogDriver&)>;

// Reads the slider when the step is played, after its action, so the log shows where it ended up
// and not what was asked.
std::string PositionNote(DialogDriver& d, const std::string& slider) {
  return slider + " at " + std::to_string(d.SliderPosition(slider));
}

Play ParseTab(const Line& l) {
  l.ExpectWords(2, 2, "tab rgb|hsl");
  if (l.Word(1) != "rgb" && l.Word(1) != "hsl") l.Fail("the pages are rgb and hsl");
  const int index = l.Word(1) == "rgb" ? 0 : 1;
  return [index](DialogDriver& d) {
    d.ClickTab(index);
    return std::string();
  };
}

Play ParseDrag(const Line& l) {
  l.ExpectWords(4, 64, "drag SLIDER FROM TO [...]");
  const std::string slider = l.Control(1, false);
  std::vector<int> positions;
  // A coarse limit only; the slider's own range is not checked here.
  for (size_t i = 2; i < l.Count(); ++i) positions.push_back(l.Number(i, -100000, 100000));
  return [slider, positions](DialogDriver& d) {
    d.DragSlider(slider, positions);
    return PositionNote(d, slider);
  };
}

Play ParseKey(const Line& l) {
  l.ExpectWords(3, 4, "key CONTROL KEY [COUNT]");
  // An alias means the slider here, so "key red left 3" focuses Trackbar1 and presses three times.
  // A key for the field needs its own name, Edit1.
  const std::string control = l.Control(1, false);
  const NamedKey key = l.KeyOf(2);
  const int times = l.Count() == 4 ? l.Number(3, 1, 1000) : 1;
  const bool slider = IsSlider(control);
  return [control, key, times, slider](DialogDriver& d) {
    d.Focus(control);
    d.Key(key.vk, times, key.alt);
    return slider ? PositionNote(d, control) : std::string();
  };
}

Play ParsePress(const Line& l) {
  l.ExpectWords(2, 3, "press KEY [COUNT]");
  const NamedKey key = l.KeyOf(1);
  const int times = l.Count() == 3 ? l.Number(2, 1, 1000) : 1;
  // Leaves the focus where the earlier steps put it, and gives no note because the control is not
  // known here.
  return [key, times](DialogDriver& d) {
    d.Key(key.vk, times, key.alt);
    return std::string();
  };
}

Play ParseWheel(const Line& l) {
  l.ExpectWords(3, 3, "wheel CONTROL NOTCHES");
  const std::string control = l.Control(1, false);
  const int notches = l.Number(2, -1000, 1000);
  const bool slider = IsSlider(control);
  return [control, notches, slider](DialogDriver& d) {
    // The wheel turns over whatever has the focus, so the focus has to move first.
    d.Focus(control);
    d.Wheel(notches);
    return slider ? PositionNote(d, control) : std::string();
  };
}

Play ParseType(const Line& l) {
  l.ExpectWords(3, 3, "type FIELD TEXT");
  const std::string field = l.Control(1, true);
  // TEXT is a single word, because the line was split at blanks.
  const std::wstring text = FromUtf8(l.Word(2));
  return [field, text](DialogDriver& d) {
    d.Focus(field);
    d.Type(text);
    // The text is read back from the field, so the note shows what it holds after the typing was
    // handled.
    return field + " shows \"" + Utf8(d.Text(field)) + "\"";
  };
}

Play ParseClick(const Line& l) {
  l.ExpectWords(2, 2, "click ok|cancel|reset");
  for (const NamedButton& b : kButtons)
    if (l.Word(1) == b.name) {
      const std::string control = b.control;
      return [control](DialogDriver& d) {
        d.Click(control);
        return std::string();
      };
    }
  l.Fail("the buttons are ok, cancel and reset");
}

Play ParseClose(const Line& l) {
  l.ExpectWords(1, 1, "close");
  return [](DialogDriver& d) {
    d.Close();
    return std::string();
  };
}

Play ParseScreenshot(const Line& l, const PathResolver& resolve) {
  l.ExpectWords(2, 2, "screenshot FILE.png");
  // Resolved while parsing, so the resolver is not needed once ParseScript has returned.
  const std::wstring path = resolve(l.Word(1));
  return [path](DialogDriver& d) {
    d.Screenshot(path);
    return std::string();
  };
}

Play ParseWait(const Line& l) {
  l.ExpectWords(2, 2, "wait MS");
  const int ms = l.Number(1, 0, 600000);
  return [ms](DialogDriver&) {
    ::Sleep(static_cast<DWORD>(ms));
    return std::string();
  };
}

}  // namespace

std::vector<ScriptStep> ParseScript(const std::string& text, const PathResolver& resolve) {
  std::vector<ScriptStep> steps;
  std::istringstream in(text);
  int number = 0;
  for (std::string raw; std::getline(in, raw);) {
    // Blank and comment lines count too, so the numbers in messages match the script file.
    ++number;
    // getline stops at the line feed and leaves the carriage return of a CRLF file, which would
    // otherwise end up in the step's logged text.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const Line l(number, raw);
    if (l.Empty()) continue;
    const std::string& c = l.Command();
    Play play;
    if (c == "tab") {
      play = ParseTab(l);
    } else if (c == "drag") {
      play = ParseDrag(l);
    } else if (c == "key") {
      play = ParseKey(l);
    } else if (c == "press") {
      play = ParsePress(l);
    } else if (c == "wheel") {
      play = ParseWheel(l);
    } else if (c == "type") {
      play = ParseType(l);
    } else if (c == "click") {
      play = ParseClick(l);
    } else if (c == "close") {
      play = ParseClose(l);
    } else if (c == "screenshot") {
      play = ParseScreenshot(l, resolve);
    } else if (c == "wait") {
      play = ParseWait(l);
    } else {
      l.Fail("unknown action \"" + c + "\"");
    }
    steps.push_back({number, raw, std::move(play)});
  }
  return steps;
}

}  // namespace dialog_driver
