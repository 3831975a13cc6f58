// Just enough of a TIFF reader for the dialog's pictures: the first page of an
// uncompressed, interleaved, 8-bit RGB file, as a system bitmap.
#pragma once

#include <string>

#include "platform/systembitmap.h"

namespace e2e {

// False when the file cannot be read or is not of that one kind.
bool ReadPlainRgbTiff(const std::string& path, SystemBitmap& bitmap);

}  // namespace e2e
