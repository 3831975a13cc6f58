// The image a view paints: a copy of a bitmap at another size in which every
// pixel is the source pixel under its centre, so that nothing is smoothed.
// Painting that copy pixel for pixel looks as the scaled bitmap would, at a
// fraction of the cost when a photograph is shown in a small view.
#pragma once

#include "platform/systembitmap.h"

// A width x height bitmap of image's format and palette; pixel (x, y) is
// image's pixel (floor((2x + 1) * W / 2width), floor((2y + 1) * H / 2height)).
// An empty size or an empty image gives an empty bitmap.
SystemBitmap SampleNearest(const SystemBitmap& image, int width, int height);
