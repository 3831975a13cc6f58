// The hot loops of the conversions from ieRGB24 rows (blue, green, red bytes):
// plain C++ everywhere, and a vector version chosen at run time on x86
// processors with SSSE3. Both give the same bytes.
#pragma once

#include <cstdint>

// grey[x] = (21 r + 71 g + 8 b) div 100.
void GreyRowFromBGR(const uint8_t* bgr, int width, uint8_t* grey);

// Bit x (most significant first) is set when the pixel's grey8 >= threshold
// (0..255); the unused bits of the last byte are 0.
void ThresholdRowFromBGR(const uint8_t* bgr, int width, int threshold, uint8_t* bits);

// Adds the row's sums of blue, green and red to sums[0], sums[1], sums[2].
void AddChannelSums(const uint8_t* bgr, int width, uint64_t sums[3]);
