// Colours and fonts as the controls store them for their painter.
#pragma once

#include <cstdint>
#include <string>

// A literal colour has red in the lowest byte, then green, then blue, and a
// zero top byte. A system colour has the top byte 0xFF and the system colour
// index in the low byte; the painter resolves it.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clBackground = 0xFF000001;
inline constexpr TColor clWindow = 0xFF000005;
inline constexpr TColor clWindowText = 0xFF000008;
inline constexpr TColor clBtnFace = 0xFF00000F;

constexpr bool IsSystemColor(TColor color) {
  return (color & 0xFF000000u) == 0xFF000000u;
}
constexpr int SystemColorIndex(TColor color) {
  return static_cast<int>(color & 0xFFu);
}

// Character sets of a font, as the system numbers them.
inline constexpr std::uint8_t kDefaultCharset = 1;
inline constexpr std::uint8_t kGb2312Charset = 134;

struct TFont {
  std::u16string Name = u"Tahoma";
  int Height = -11;  // negative: character height in pixels, without internal leading
  std::uint8_t Charset = kDefaultCharset;
  TColor Color = clWindowText;

  bool operator==(const TFont&) const = default;
};
