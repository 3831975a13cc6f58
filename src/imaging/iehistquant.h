// A histogram quantizer for small palettes: the colours are counted in a
// 32 x 32 x 32 histogram, which is cut into boxes, always splitting the box
// with the largest squared error where the two halves' error is least; the box
// means, refined by a few rounds of nearest-colour reassignment, are the palette.
#pragma once

#include <vector>

#include "imaging/iebitmap.h"

// Up to `colours` entries (fewer when the histogram runs out of boxes to split).
std::vector<TBGRTriple> HistogramPalette(TIEBitmap& rgb24, int colours);
