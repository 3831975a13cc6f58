/*
 * Keeps the field's text together with a caret and an anchor, and derives the number from the text
 * on demand instead of storing it. Edits and assignments end in ChangeText, which stores the text,
 * places the caret and then fires OnChange. Typed characters pass the filter in HandleKeyPress
 * first; pasted and assigned text does not.
 */
#include "dialog/controls/rznumericedit.h"

#include <algorithm>
#include <cstdlib>

#include "dialog/controls/numerictext.h"

TRzNumericEdit::TRzNumericEdit() {
  Color = clWindow;
}

void TRzNumericEdit::SetText(std::u16string text) {
  // Equal text returns without touching the caret or the selection.
  if (text != text_) ChangeText(std::move(text), 0);
}

void TRzNumericEdit::ChangeText(std::u16string text, int caret) {
  const bool changed = text != text_;
  text_ = std::move(text);
  // Set before OnChange fires, so the handler sees a caret that fits the new text. It also
  // collapses the selection when an edit leaves the text the same.
  anchor_ = caret_ = caret;
  if (changed && !Loading() && OnChange) OnChange(this);
}

double TRzNumericEdit::Value() const {
  return NumericTextValue(text_);
}

void TRzNumericEdit::SetValue(double value) {
  // Compares numbers, not text: with "007" in the field, SetValue(7) leaves the text as it is.
  if (value == Value()) return;
  SetText(FormatGroupedInteger(value));
}

int TRzNumericEdit::IntValue() {
  if (text_.empty()) SetText(FormatGroupedInteger(Min));
  return SaturateToInt(RoundHalfEven(Value()));
}

int TRzNumericEdit::SelStart() const {
  return std::min(anchor_, caret_);
}

int TRzNumericEdit::SelLength() const {
  return std::abs(caret_ - anchor_);
}

void TRzNumericEdit::SetSelection(int start, int length) {
  const long long size = static_cast<long long>(text_.size());
  anchor_ = static_cast<int>(std::clamp<long long>(start, 0, size));
  // Added as long long so that a large start and length cannot overflow. Start -3 with length 5
  // gives anchor 0 and caret 2.
  caret_ = static_cast<int>(std::clamp<long long>(static_cast<long long>(start) + length, 0, size));
}

std::u16string TRzNumericEdit::SelText() const {
  return text_.substr(SelStart(), SelLength());
}

void TRzNumericEdit::ReplaceSelection(std::u16string_view text) {
  const int start = SelStart();
  std::u16string changed = text_;
  changed.replace(start, SelLength(), text);
  ChangeText(std::move(changed), start + static_cast<int>(text.size()));
}

void TRzNumericEdit::Erase(int from, int to) {
  // Edited as a copy, because ChangeText compares the result with the old text to decide about
  // OnChange.
  std::u16string changed = text_;
  changed.erase(from, to - from);
  ChangeText(std::move(changed), from);
}

bool TRzNumericEdit::Refuse() {
  if (OnBeep) OnBeep(this);
  return false;
}

bool TRzNumericEdit::HasLeadingSign() const {
  return !text_.empty() && (text_[0] == u'-' || text_[0] == u'+');
}

bool TRzNumericEdit::HandleKeyPress(char16_t ch) {
  if (ch == u'\r') return Refuse();
  if (ch < u' ') {
    if (ch != u'\b') return true;
    if (SelLength() > 0) {
      ClearSelection();
    } else if (caret_ > 0) {
      Erase(caret_ - 1, caret_);
    }
    return true;
  }
  const bool at_start = SelStart() == 0;
  if (ch >= u'0' && ch <= u'9') {
    // With the caret before "-5" a digit is refused; with the sign selected it is accepted, since
    // it replaces the sign.
    if (at_start && SelLength() == 0 && HasLeadingSign()) return Refuse();
  } else if (ch == u'-' || ch == u'+') {
    // A non-empty selection from the start covers index 0, so an existing sign there is replaced
    // and not doubled.
    if (!at_start || (HasLeadingSign() && SelLength() == 0)) return Refuse();
  } else {
    return Refuse();
  }
  ReplaceSelection(std::u16string_view(&ch, 1));
  return true;
}

void TRzNumericEdit::MoveCaret(int to, bool extend) {
  caret_ = std::clamp(to, 0, static_cast<int>(text_.size()));
  if (!extend) anchor_ = caret_;
}

bool TRzNumericEdit::HandleKeyDown(Key key, bool shift) {
  // Without Shift, Left and Right first collapse a selection to its edge: from a selection of 2 to
  // 5, Left goes to 2 and Right to 5.
  const bool collapse = !shift && SelLength() > 0;
  switch (key) {
    case Key::Delete:
      if (SelLength() > 0) {
        ClearSelection();
      } else if (caret_ < static_cast<int>(text_.size())) {
        Erase(caret_, caret_ + 1);
      }
      return true;
    case Key::Left:
      MoveCaret(collapse ? SelStart() : caret_ - 1, shift);
      return true;
    case Key::Right:
      MoveCaret(collapse ? SelStart() + SelLength() : caret_ + 1, shift);
      return true;
    case Key::Home:
      MoveCaret(0, shift);
      return true;
    case Key::End:
      MoveCaret(static_cast<int>(text_.size()), shift);
      return true;
    default:
      return false;
  }
}

void TRzNumericEdit::DoEnter() {
  // Must come before SelectAll, because a changed text resets the caret and would undo the
  // selection.
  SetText(FormatGroupedInteger(Value()));
  if (AutoSelect) SelectAll();
  TControl::DoEnter();
}

void TRzNumericEdit::DoExit() {
  double value = Value();
  // Equal bounds, such as the initial 0 and 0, mean no range. An empty text reads as 0, so with
  // Min 5 and Max 9 it becomes "5".
  if (Min != Max) {
    if (value < Min) value = Min;
    if (value > Max) value = Max;
  }
  SetText(FormatGroupedInteger(value));
  TControl::DoExit();
}
