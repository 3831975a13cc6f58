// What a TIFF page holds that the reader does not decode.
#pragma once

#include <string>

// Why the page of a TIFF file cannot be shown (one clause, e.g. "unsupported compression
// Deflate (8)"), or "" when the reader decodes its kind. Throws the platform's open error when
// the file cannot be opened.
std::string TiffPageRefusal(const std::string& path, int page);
