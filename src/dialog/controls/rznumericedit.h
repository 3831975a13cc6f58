// Numeric field: an editable single-line text that holds a number, with a key
// filter for digits and a sign, its text read as a number and rewritten in
// the ",0;,-0" display format (grouped integer) on entering and leaving.
#pragma once

#include <string>
#include <string_view>

#include "dialog/controls/control.h"

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TRzNumericEdit : public TControl {
 public:
  TRzNumericEdit();

  // --- text; OnChange fires on every change of it (typing, pasting, code),
  // except while the control is loading ---
  const std::u16string& Text() const { return text_; }
  // Text from code: when it differs, the caret goes to the start, nothing
  // selected.
  void SetText(std::u16string text);
  TNotifyEvent OnChange;

  // The value of the text (see NumericTextValue).
  double Value() const;
  // Nothing when value equals the value of the text; otherwise the text
  // becomes value in the display format. No range check.
  void SetValue(double value);
  // The value of the text rounded to an integer, halves to even. An empty text
  // is first replaced by Min in the display format (firing OnChange).
  int IntValue();

  // Range applied when the focus leaves the field (only while they differ).
  double Min = 0;
  double Max = 0;
  // Select the whole text when the focus arrives.
  bool AutoSelect = true;

  // --- caret and selection, in UTF-16 code units. The caret is the moving end
  // of the selection; the anchor the fixed one. ---
  int SelStart() const;
  int SelLength() const;
  int CaretPos() const { return caret_; }
  // Anchor at start, caret at start + length (negative: caret before anchor),
  // both clamped to the text.
  void SetSelection(int start, int length);
  void SelectAll() { SetSelection(0, static_cast<int>(text_.size())); }
  std::u16string SelText() const;
  // Replaces the selection by text, unfiltered (the clipboard's paste).
  void PasteText(std::u16string_view text) { ReplaceSelection(text); }
  // Removes the selected text (cut, once the caller has copied SelText()).
  void ClearSelection() { ReplaceSelection(u""); }

  // Fired when a key is refused; the backend sounds the system beep.
  TNotifyEvent OnBeep;

  // Plain state for the painter.
  TAlignment Alignment = taLeftJustify;
  bool Ctl3D = true;

  bool AcceptsFocus() const override { return true; }

 protected:
  // The key filter: digits, "+" and "-" and control characters other than
  // Enter (Backspace deletes, the others do nothing here); a sign only at the
  // start of a field without one or in place of a selection from the start
  // that takes the present sign; no digit in front of a leading sign. Anything
  // refused beeps.
  bool HandleKeyPress(char16_t ch) override;
  // Delete, and caret movement with Left, Right, Home, End (Shift extends the
  // selection).
  bool HandleKeyDown(Key key, bool shift) override;
  // Rewrites the text in the display format, unclamped.
  void DoEnter() override;
  // Clamps the value to Min..Max when they differ and rewrites the text.
  void DoExit() override;

 private:
  bool Refuse();
  bool HasLeadingSign() const;
  // A user edit: the selection becomes text, the caret stands after it.
  void ReplaceSelection(std::u16string_view text);
  void Erase(int from, int to);
  void ChangeText(std::u16string text, int caret);
  void MoveCaret(int to, bool extend);

  std::u16string text_ = u"0";
  int anchor_ = 0;
  int caret_ = 0;
};
