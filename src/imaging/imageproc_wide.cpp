// The two colour operations on ieRGB48 pixels (red, green, blue words, least significant byte
// first): the per-pixel formulas with 65535 in place of 255, one pixel at a time.
#include <cmath>
#include <cstring>

#include "imaging/imageproc_kernels.h"

namespace {
constexpr double kMax = 65535.0;

uint16_t ClampWord(int64_t v) {
  return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v);
}

void GetWords(const uint8_t* p, double& r, double& g, double& b) {
  r = (p[0] | p[1] << 8) / kMax;
  g = (p[2] | p[3] << 8) / kMax;
  b = (p[4] | p[5] << 8) / kMax;
}

void PutWord(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// round(v x 65535), ties to even (the caller's rounding mode is to nearest), limited to a word.
uint16_t ToWord(double v) {
  return ClampWord(static_cast<int64_t>(std::nearbyint(v * kMax)));
}

double Wrap(double h) {
  return h < 0 ? h + 1 : h > 1 ? h - 1 : h;
}

double Clamp01(double v) {
  return v < 0 ? 0 : v > 1 ? 1 : v;
}

double HueToChannel(double m1, double m2, double h) {
  h = Wrap(h);
  if (6 * h < 1) return m1 + (m2 - m1) * h * 6;
  if (2 * h < 1) return m2;
  if (3 * h < 2) return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6;
  return m1;
}

void ShiftPixel(uint8_t* p, const THSLShift& shift) {
  double r, g, b;
  GetWords(p, r, g, b);
  const double mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
  const double L = (mx + mn) / 2;
  double H = 0, S = 0;
  if (mx != mn) {
    const double d = mx - mn;
    S = L < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    H = r == mx ? (g - b) / d : g == mx ? 2 + (b - r) / d : 4 + (r - g) / d;
    H /= 6;
    if (H < 0) H += 1;
  }
  const double h = Wrap(H + shift.dH), s = Clamp01(S + shift.dS), l = Clamp01(L + shift.dL);
  if (s == 0) {
    const uint16_t v = ToWord(l);
    PutWord(p, v);
    PutWord(p + 2, v);
    PutWord(p + 4, v);
    return;
  }
  const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
  const double m1 = 2 * l - m2;
  PutWord(p, ToWord(HueToChannel(m1, m2, h + 1.0 / 3.0)));
  PutWord(p + 2, ToWord(HueToChannel(m1, m2, h)));
  PutWord(p + 4, ToWord(HueToChannel(m1, m2, h - 1.0 / 3.0)));
}
}  // namespace

void IntensityRGB48Run(uint8_t* pixels, int count, int r, int g, int b) {
  // An offset of the sliders' range is a step of 257 in words, as 255 is of 65535.
  const int64_t shift[3] = {int64_t{r} * 257, int64_t{g} * 257, int64_t{b} * 257};
  for (int i = 0; i < 3 * count; ++i) {
    uint8_t* p = pixels + 2 * i;
    PutWord(p, ClampWord((p[0] | p[1] << 8) + shift[i % 3]));
  }
}

void HSLvar48Run(uint8_t* pixels, int count, const THSLShift& shift) {
  for (int i = 0; i < count; ++i) ShiftPixel(pixels + 6 * i, shift);
}
