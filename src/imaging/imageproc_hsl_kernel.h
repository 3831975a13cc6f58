// The HSL variation over a run of ieRGB24 pixels, written once for any number
// of lanes with the compiler's vector extensions and compiled once per
// instruction set (imageproc_hsl_*.cpp define HSL_LANES and HSL_TARGET, then
// include this file). Each lane performs the same IEEE double operations in
// the same order as the per-pixel formulas: the branches of the formulas
// become selections between results computed in every lane, so any lane count
// gives the same bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "imaging/imageproc_kernels.h"

// Everything below is one loop body: no call may stay between the pieces.
#define HSL_INLINE inline __attribute__((always_inline))

namespace {
constexpr int kLanes = HSL_LANES;
typedef double VD __attribute__((vector_size(kLanes * sizeof(double))));
typedef int64_t VI __attribute__((vector_size(kLanes * sizeof(int64_t))));

// byte / 255 for every byte value, each the correctly rounded quotient.
struct UnitTable {
  constexpr UnitTable() : v{} {
    for (int i = 0; i < 256; ++i) v[i] = i / 255.0;
  }
  double v[256];
};
constexpr UnitTable kUnit;
constexpr double kThird = 1.0 / 3.0;
constexpr double kTwoThirds = 2.0 / 3.0;
// Adding 1.5 * 2^52 leaves a double whose last mantissa bit is worth 1, so
// the addition itself rounds to the nearest integer, ties to even; the
// integer then sits in the low mantissa bits.
constexpr double kRoundingBias = 6755399441055744.0;

HSL_TARGET HSL_INLINE VD Wrap(VD h) {
  return h < 0.0 ? h + 1.0 : (h > 1.0 ? h - 1.0 : h);
}

HSL_TARGET HSL_INLINE VD Clamp01(VD v) {
  const VD zero = {};
  return v < 0.0 ? zero : (v > 1.0 ? zero + 1.0 : v);
}

HSL_TARGET HSL_INLINE VD HueToChannel(VD m1, VD m2, VD k, VD h) {
  h = Wrap(h);
  const VD rising = m1 + k * h * 6.0;
  const VD falling = m1 + k * (kTwoThirds - h) * 6.0;
  return 6.0 * h < 1.0 ? rising : (2.0 * h < 1.0 ? m2 : (3.0 * h < 2.0 ? falling : m1));
}

// round(v * 255) to the nearest integer, ties to even, limited to 0 ... 255,
// as an integral double. Limiting before rounding gives the same integer: the
// bounds are integers themselves.
HSL_TARGET HSL_INLINE VD RoundToByte(VD v) {
  VD x = v * 255.0;
  x = x < 0.0 ? VD{} : x;
  x = x > 255.0 ? VD{} + 255.0 : x;
  return (x + kRoundingBias) - kRoundingBias;
}

// Converts kLanes pixels from in to out (which may be the same bytes).
HSL_TARGET HSL_INLINE void ShiftBlock(const uint8_t* in, uint8_t* out, const THSLShift& shift) {
  VD r, g, b;
  for (int i = 0; i < kLanes; ++i) {
    b[i] = kUnit.v[in[3 * i]];
    g[i] = kUnit.v[in[3 * i + 1]];
    r[i] = kUnit.v[in[3 * i + 2]];
  }
  const VD zero = {};
  const VD one = zero + 1.0;

  // RGB to HSL.
  VD mx = r > g ? r : g;
  mx = b > mx ? b : mx;
  VD mn = r < g ? r : g;
  mn = b < mn ? b : mn;
  const VD L = (mx + mn) / 2.0;
  const auto grey = mx == mn;
  const VD d = mx - mn;
  const VD den = L < 0.5 ? mx + mn : 2.0 - mx - mn;
  // Grey lanes divide by one: their quotients are replaced below, and no lane
  // may raise a division by zero in a caller that unmasked it.
  VD S = d / (grey ? one : den);
  const auto redMax = r == mx;
  const auto greenMax = g == mx;
  const VD q = (redMax ? g - b : (greenMax ? b - r : r - g)) / (grey ? one : d);
  VD H = redMax ? q : (greenMax ? 2.0 + q : 4.0 + q);
  H = H / 6.0;
  H = H < 0.0 ? H + 1.0 : H;
  S = grey ? zero : S;
  H = grey ? zero : H;

  // Shift, then HSL to RGB.
  const VD h = Wrap(H + shift.dH);
  const VD s = Clamp01(S + shift.dS);
  const VD l = Clamp01(L + shift.dL);
  const VD m2 = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
  const VD m1 = 2.0 * l - m2;
  const VD k = m2 - m1;
  const auto flat = s == 0.0;
  const VD red = RoundToByte(flat ? l : HueToChannel(m1, m2, k, h + kThird));
  const VD green = RoundToByte(flat ? l : HueToChannel(m1, m2, k, h));
  const VD blue = RoundToByte(flat ? l : HueToChannel(m1, m2, k, h - kThird));
  // The three bytes as one integer below 2^24, exact in a double; the bias
  // then leaves it in the low bits.
  const VD bias = VD{} + kRoundingBias;
  const VI packed = (VI)(red * 65536.0 + green * 256.0 + blue + bias) - (VI)bias;
  for (int i = 0; i < kLanes; ++i) {
    const uint32_t v = static_cast<uint32_t>(packed[i]);
    out[3 * i] = static_cast<uint8_t>(v);
    out[3 * i + 1] = static_cast<uint8_t>(v >> 8);
    out[3 * i + 2] = static_cast<uint8_t>(v >> 16);
  }
}

HSL_TARGET void ShiftRun(uint8_t* pixels, int count, const THSLShift& shift) {
  int i = 0;
  for (; i + kLanes <= count; i += kLanes) ShiftBlock(pixels + 3 * i, pixels + 3 * i, shift);
  if (i == count) return;
  // The last few pixels go through a block of their own so that nothing past
  // the run is read or written.
  uint8_t tail[3 * kLanes] = {};
  const size_t bytes = static_cast<size_t>(3 * (count - i));
  std::memcpy(tail, pixels + 3 * i, bytes);
  ShiftBlock(tail, tail, shift);
  std::memcpy(pixels + 3 * i, tail, bytes);
}
}  // namespace
