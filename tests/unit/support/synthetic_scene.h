// A photograph-like ieRGB24 test image: a sky with a sun glow, hills, a lake
// and a house, all smooth gradients under a little deterministic grain.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imaging/iebitmap.h"

namespace synthetic {

struct Colour {
  double r, g, b;
};

// Clamping t lets callers pass weights outside 0..1, which then give a or b unchanged; the grass
// weight in SceneColour, for one, runs from -0.4 to 0.6.
inline Colour Mix(Colour a, Colour b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Grain in -1..1 from a hash of the position, the same on every platform.
inline double Grain(int x, int y) {
  // Unsigned arithmetic wraps by definition, so large or negative coordinates still hash the same
  // way everywhere.
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  // The low 16 bits map 0 to -1 and 65535 to 1.
  return (h & 0xFFFF) / 32767.5 - 1.0;
}

// Smooth noise in 0..1: hashed lattice values, interpolated, three octaves.
inline double Noise(double u, double v) {
  double total = 0, weight = 0, amplitude = 1, scale = 8;
  for (int octave = 0; octave < 3; ++octave, amplitude /= 2, scale *= 2.3) {
    const double fu = u * scale, fv = v * scale;
    const int iu = static_cast<int>(std::floor(fu)), iv = static_cast<int>(std::floor(fv));
    const double tu = fu - iu, tv = fv - iv;
    // Smoothstep weights have zero slope at lattice points, so cell borders leave no creases; 0.25
    // becomes 0.15625.
    const double su = tu * tu * (3 - 2 * tu), sv = tv * tv * (3 - 2 * tv);
    // The shift of 1000 per octave gives each one its own lattice values.
    const auto at = [octave](int a, int b) { return (Grain(a + 1000 * octave, b) + 1) / 2; };
    const double top = at(iu, iv) + (at(iu + 1, iv) - at(iu, iv)) * su;
    const double bottom = at(iu, iv + 1) + (at(iu + 1, iv + 1) - at(iu, iv + 1)) * su;
    total += amplitude * (top + (bottom - top) * sv);
    weight += amplitude;
  }
  // Dividing by the summed amplitudes, 1 + 0.5 + 0.25 = 1.75, brings the result back to 0..1.
  return total / weight;
}

inline Colour SceneColour(double u, double v) {  // u, v in 0..1, v downwards
  // Stays within 0.36..0.54, so dividing by horizon or by 1 - horizon is never a division by zero.
  const double horizon = 0.45 + 0.06 * std::sin(u * 7.0) + 0.03 * std::sin(u * 19.0 + 1.0);
  const double sun = std::exp(-((u - 0.7) * (u - 0.7) + (v - 0.2) * (v - 0.2)) * 40.0);
  const double texture = Noise(u, v);
  // The regions are tested in order and the first match returns: sky, lake, house, tree, then
  // grass for what remains.
  if (v < horizon) {
    const Colour sky = Mix({40, 90, 190}, {200, 220, 240}, v / horizon);
    // Noise up to 0.55 leaves clear sky and 0.8 or more gives full cloud.
    const double cloud = std::clamp((Noise(u * 0.7 + 3, v * 1.5) - 0.55) * 4, 0.0, 1.0);
    return Mix(Mix(sky, {245, 245, 250}, cloud * 0.8), {255, 230, 150}, sun);
  }
  const double lakeTop = 0.72 + 0.04 * std::sin(u * 5.0);
  if (v > lakeTop && u < 0.55) {
    const double ripple = 0.5 + 0.5 * std::sin(v * 120.0 + u * 8.0 + texture * 6);
    return Mix(Mix({30, 70, 120}, {90, 140, 180}, ripple * 0.6), {255, 230, 150}, sun * 0.5);
  }
  if (u > 0.15 && u < 0.3 && v > horizon - 0.1 && v < horizon + 0.12) {
    const double shade = (u - 0.15) / 0.15;
    return Mix(Mix({170, 50, 40}, {110, 30, 25}, shade), {90, 80, 70}, texture * 0.3);
  }
  // Squared distance from a centre just below the horizon; texture varies the limit from 0.05 to
  // 0.13, which makes the outline uneven.
  const double tree = (u - 0.8) * (u - 0.8) * 30 + (v - horizon - 0.05) * (v - horizon - 0.05) * 60;
  if (tree < 0.05 + 0.08 * texture) return Mix({20, 60, 25}, {70, 110, 40}, texture);
  const double depth = (v - horizon) / (1.0 - horizon);
  const Colour grass = Mix(Mix({60, 110, 50}, {120, 160, 60}, depth), {150, 120, 70},
                           0.5 + 0.5 * std::sin(u * 11.0 + v * 3.0) - 0.4);
  const double flowers = std::clamp((Noise(u * 3 + 7, v * 3) - 0.7) * 6, 0.0, 1.0);
  return Mix(Mix(grass, {30, 50, 20}, (1 - texture) * 0.5), {220, 200, 60}, flowers * 0.7);
}

inline void Paint(TIEBitmap& bmp, int width, int height) {
  bmp.Allocate(width, height, ieRGB24);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bmp.RowPointer(y);
    for (int x = 0; x < width; ++x) {
      // Sampling at pixel centres keeps u and v strictly inside 0..1 and scales the scene to any
      // size.
      const Colour c = SceneColour((x + 0.5) / width, (y + 0.5) / height);
      const double grain = 4.0 * Grain(x, y);
      // One grain value shifts all three channels alike. The clamp matters at bright spots: 255 +
      // 4 would otherwise wrap to 3 in the cast.
      const auto channel = [grain](double v) {
        return static_cast<uint8_t>(std::clamp(std::lround(v + grain), 0L, 255L));
      };
      row[3 * x] = channel(c.b);
      row[3 * x + 1] = channel(c.g);
      row[3 * x + 2] = channel(c.r);
    }
  }
}

}  // namespace synthetic
