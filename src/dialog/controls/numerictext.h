// Reading and writing the text of a numeric field. The decimal separator is
// "." and the thousands separator ",", whatever the user's locale, so a field
// reads and shows the same everywhere.
#pragma once

#include <string>
#include <string_view>

// The digits and decimal separators of text, in order (every other character
// ignored), read as a number; 0 when they form none (no digit, two
// separators, beyond the range of a double). Negative when the text holds
// "-" or "(" anywhere.
double NumericTextValue(std::u16string_view text);

// Nearest integer, halves to even.
double RoundHalfEven(double value);

// value (an integer) as an int, saturating at the ends of the int range.
int SaturateToInt(double value);

// value rounded to an integer (halves to even) in decimal, with a leading "-"
// for negatives and a "," between groups of three digits from 1,000 up.
std::u16string FormatGroupedInteger(double value);
