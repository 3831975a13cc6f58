/*
 * Converts between field text and numbers without consulting the locale. NumericTextValue filters
 * the text before parsing it; FormatGroupedInteger rounds, prints the digits and then inserts the
 * commas, which the filter skips on reading back.
 */
#include "dialog/controls/numerictext.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <string>

double NumericTextValue(std::u16string_view text) {
  std::string number;
  bool negative = false;
  for (const char16_t ch : text) {
    if ((ch >= u'0' && ch <= u'9') || ch == u'.') number.push_back(static_cast<char>(ch));
    if (ch == u'-' || ch == u'(') negative = true;
  }
  double value = 0;
  const char* const end = number.data() + number.size();
  const auto [stop, error] = std::from_chars(number.data(), end, value);
  // A parse that stops early counts as a failure: "1.2.3" stops after "1.2" and yields 0.
  if (error != std::errc() || stop != end) return 0;
  // The test for zero keeps "-0" from becoming negative zero.
  return negative && value != 0 ? -value : value;
}

double RoundHalfEven(double value) {
  const double floor = std::floor(value);
  const double fraction = value - floor;
  if (fraction > 0.5) return floor + 1;
  if (fraction < 0.5) return floor;
  // 2.5 has the even floor 2 and stays there; -2.5 has the odd floor -3 and goes up to -2.
  return std::fmod(floor, 2) == 0 ? floor : floor + 1;
}

int SaturateToInt(double value) {
  if (std::isnan(value)) return 0;
  // The limits are tested before the cast, since converting an out-of-range double to int is
  // undefined.
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

std::u16string FormatGroupedInteger(double value) {
  const double rounded = RoundHalfEven(value);
  // Also catches small negatives: -0.4 gives "0", without a sign.
  if (rounded == 0) return u"0";
  char digits[400];  // holds any double in fixed notation
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, std::fabs(rounded),
                                          std::chars_format::fixed, 0);
  const int count = error == std::errc() ? static_cast<int>(end - digits) : 0;
  std::u16string text;
  if (rounded < 0) text.push_back(u'-');
  for (int i = 0; i < count; ++i) {
    // A comma goes in where a multiple of three digits remains: for 1234567, at i = 1 and i = 4.
    if (i > 0 && (count - i) % 3 == 0) text.push_back(u',');
    text.push_back(static_cast<char16_t>(digits[i]));
  }
  return text;
}
