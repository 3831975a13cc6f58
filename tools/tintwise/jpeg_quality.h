// tintwise: the quality a JPEG page was most likely made with, so that adjust writes it at the
// same quality. A file does not record it; its luminance quantization table shows it.
#pragma once

#include <optional>
#include <string>

// The quality 1..100 whose standard luminance table (scaled as libjpeg scales it) comes
// closest to the page's first table; none when the page holds no JPEG tables.
std::optional<int> EstimatedJpegQuality(const std::string& path, int page);
