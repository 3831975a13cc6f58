// Colour types and the colour formulas shared by every pixel format.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct TBGRTriple {
  uint8_t blue, green, red;
  friend bool operator==(const TBGRTriple&, const TBGRTriple&) = default;
};
#pragma pack(pop)
static_assert(sizeof(TBGRTriple) == 3);

// Colours passed as one integer: red in bits 16-23, green 8-15, blue 0-7.
inline uint32_t TripleToColor(TBGRTriple t) {
  return (uint32_t{t.red} << 16) | (uint32_t{t.green} << 8) | t.blue;
}
inline TBGRTriple ColorToTriple(uint32_t c) {
  return {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)};
}

// Grey weights in per cent: red 21, green 71, blue 8.
inline int Grey8(int r, int g, int b) {
  return (21 * r + 71 * g + 8 * b) / 100;
}
inline int Grey16From8(int r, int g, int b) {
  return static_cast<int>((int64_t{r} * 54484 + int64_t{g} * 183241 + int64_t{b} * 19275) / 1000);
}
inline int Grey16From16(int r, int g, int b) {
  return static_cast<int>((int64_t{r} * 212 + int64_t{g} * 713 + int64_t{b} * 75) / 1000);
}
inline double GreyFloatFrom8(int r, int g, int b) {
  return (r * 0.2126 + g * 0.7152 + b * 0.0722) / 255;
}
inline double GreyFloatFrom16(int r, int g, int b) {
  return (r * 0.2126 / 256 + g * 0.7152 / 256 + b * 0.0722 / 256) / 255;
}

// The four bytes of an ieCMYK pixel: complements of cyan, magenta, yellow and black.
struct TCMYK {
  uint8_t c, m, y, k;
  friend bool operator==(const TCMYK&, const TCMYK&) = default;
};
static_assert(sizeof(TCMYK) == 4);

inline TCMYK RGBToCMYK(int r, int g, int b) {
  int m = r > g ? r : g;
  if (b > m) m = b;
  if (m == 0) m = 1;
  return {static_cast<uint8_t>(r * 255 / m), static_cast<uint8_t>(g * 255 / m),
          static_cast<uint8_t>(b * 255 / m), static_cast<uint8_t>(m)};
}
inline TBGRTriple CMYKToRGB(TCMYK p) {
  return {static_cast<uint8_t>(p.y * p.k / 255), static_cast<uint8_t>(p.m * p.k / 255),
          static_cast<uint8_t>(p.c * p.k / 255)};
}

// Truncation toward zero that stays defined for any float a file may hold
// (NaN reads as 0, huge values saturate); callers keep the low bits they need.
inline int64_t TruncToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 4611686018427387904.0) return INT64_C(4611686018427387904);
  if (v <= -4611686018427387904.0) return -INT64_C(4611686018427387904);
  return static_cast<int64_t>(v);
}
