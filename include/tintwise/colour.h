// The two colour operations, the same as the plug-in's dialog applies. They work on 8-bit RGB
// and RGBA images (alpha is kept as it is); decode a page as PixelFormat::Rgb8 or Rgba8 for them.
#pragma once

#include "tintwise/export.h"
#include "tintwise/image.h"

namespace tintwise {

// Adds red, green and blue (each -255..255) to the channels, saturating at 0 and 255.
// Throws Error(Argument) for a value out of range or an image of another format.
TINTWISE_API void AdjustRgb(Image& image, int red, int green, int blue);

// Turns the hue by `hue` degrees (any whole number: 390 turns as far as 30) and shifts
// saturation and lightness by the given per cent (each -255..255).
// Throws Error(Argument) for a value out of range or an image of another format.
TINTWISE_API void AdjustHsl(Image& image, int hue, int saturation, int lightness);

}  // namespace tintwise
