// The image a view paints: a copy of a bitmap at another size in which every
// pixel is the source pixel under its centre, so that nothing is smoothed.
// Painting that copy pixel for pixel looks as the scaled bitmap would, at a
// fraction of the cost when a photograph is shown in a small view.
#pragma once

#include <vector>

#include "platform/systembitmap.h"

// The source index, of sourceCount, under the centre of each of count cells
// across the same length: floor((2i + 1) * sourceCount / 2count).
std::vector<int> NearestCentres(int count, int sourceCount);

// A width x height bitmap of image's format and palette; pixel (x, y) is
// image's pixel (NearestCentres(width, W)[x], NearestCentres(height, H)[y]).
// An empty size or an empty image gives an empty bitmap.
SystemBitmap SampleNearest(const SystemBitmap& image, int width, int height);
