// Samples the store step does not take as they are: floating point of 16, 32 or 64 bits and
// integers of 32 or 64 bits. Each row is mapped to 16-bit unsigned samples, black to white over
// SMinSampleValue..SMaxSampleValue when the page gives them, else over 0..1 for floating point
// and the type's range for integers; the floating-point predictor is undone first. Internal to
// the TIFF reader.
#pragma once

#include <cstdint>
#include <vector>

#include "io/tiff/read/page_state.h"

bool WideSamples(const TTIFFVars& v);

// How the page's samples are mapped, made once for the page.
struct WideForm {
  TTIFFVars stored;  // the page as its rows reach the store step: 16-bit unsigned samples
  double low = 0, high = 1;
};
WideForm WideFormOf(const TTIFFVars& v, double low, double high, bool lowGiven, bool highGiven);

// One decoded row of `width` pixels as 16-bit little-endian samples, in `out`.
const uint8_t* MappedRow(const TTIFFVars& v, const WideForm& form, const uint8_t* row, int width,
                         std::vector<uint8_t>& out);
