// tintwise: the quality a JPEG page was most likely made with, so that adjust writes it at the
// same quality. A file does not record it; its luminance quantization table shows it.
#pragma once

#include <optional>

#include "io/tiff/directory.h"

// The quality 1..100 whose standard luminance table (scaled as libjpeg scales it) comes
// closest to the first table of the page whose directory is given; none when the page holds no
// JPEG tables.
std::optional<int> EstimatedJpegQuality(const TagDirectory& page);
