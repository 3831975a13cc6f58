// Row colour conversion shared by the TIFF and JPEG readers and the writer.
#pragma once

#include <cstdint>

#include "io/ioparams.h"

// Red, green, blue pixels to blue, green, red, or back (the swap is its own inverse); `out` may
// be `src`.
void ReverseTriples(const uint8_t* src, uint8_t* out, int width);

// Row colour conversion to 24-bit blue, green, red (destination kind 1) from source kind
// 0 RGB, 2 inverted CMYK, 4 CIELab, 6 / 7 16-bit RGB little / big endian; and kind 1 back to
// kind 0. Other pairs convert nothing.
void ConvertSamples(const uint8_t* src, int srcKind, uint8_t* dst, TIOParamsVals& params, int count,
                    int dstKind);
using ConvertSamplesProc = void (*)(const uint8_t* src, int srcKind, uint8_t* dst,
                                    TIOParamsVals& params, int count, int dstKind);
// The conversion the store step calls; ConvertSamples unless replaced.
extern ConvertSamplesProc ConvertSamplesFunction;
