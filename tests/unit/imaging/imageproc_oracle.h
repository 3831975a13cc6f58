// The per-pixel formulas of the two colour operations written out plainly,
// one pixel at a time with the branches as they read: the reference the fast
// kernels are checked and measured against.
#pragma once

#include <cmath>
#include <cstdint>

namespace oracle {

inline uint8_t ClampByte(int64_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// p is blue, green, red.
inline void IntensityRGB(uint8_t* p, int r, int g, int b) {
  p[0] = ClampByte(int64_t{p[0]} + b);
  p[1] = ClampByte(int64_t{p[1]} + g);
  p[2] = ClampByte(int64_t{p[2]} + r);
}

inline void RGBToHSL(const uint8_t* p, double& H, double& S, double& L) {
  const double r = p[2] / 255.0, g = p[1] / 255.0, b = p[0] / 255.0;
  double max = r, min = r;
  if (g > max) max = g;
  if (b > max) max = b;
  if (g < min) min = g;
  if (b < min) min = b;
  L = (max + min) / 2;
  if (max == min) {
    S = 0;
    H = 0;
    return;
  }
  if (L < 0.5)
    S = (max - min) / (max + min);
  else
    S = (max - min) / (2 - max - min);
  const double d = max - min;
  if (r == max)
    H = (g - b) / d;
  else if (g == max)
    H = 2 + (b - r) / d;
  else
    H = 4 + (r - g) / d;
  H = H / 6;
  if (H < 0) H = H + 1;
}

inline double HueToChannel(double m1, double m2, double h) {
  if (h < 0)
    h = h + 1;
  else if (h > 1)
    h = h - 1;
  if (6 * h < 1) return m1 + (m2 - m1) * h * 6;
  if (2 * h < 1) return m2;
  if (3 * h < 2) return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6;
  return m1;
}

// Round to nearest, ties to even, then clamp.
inline uint8_t ToByte(double v) {
  const double x = std::nearbyint(v * 255);
  return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
}

inline void HSLToRGB(uint8_t* p, double H, double S, double L) {
  if (H < 0)
    H = H + 1;
  else if (H > 1)
    H = H - 1;
  if (S < 0)
    S = 0;
  else if (S > 1)
    S = 1;
  if (L < 0)
    L = 0;
  else if (L > 1)
    L = 1;
  double r, g, b;
  if (S == 0) {
    r = g = b = L;
  } else {
    const double m2 = L <= 0.5 ? L * (1 + S) : L + S - L * S;
    const double m1 = 2 * L - m2;
    r = HueToChannel(m1, m2, H + 1.0 / 3.0);
    g = HueToChannel(m1, m2, H);
    b = HueToChannel(m1, m2, H - 1.0 / 3.0);
  }
  p[2] = ToByte(r);
  p[1] = ToByte(g);
  p[0] = ToByte(b);
}

inline void HSLvar(uint8_t* p, int hue, int saturation, int lightness) {
  double H, S, L;
  RGBToHSL(p, H, S, L);
  HSLToRGB(p, H + hue / 360.0, S + saturation / 100.0, L + lightness / 100.0);
}

}  // namespace oracle
