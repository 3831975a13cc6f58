// Tintwise: read, adjust and write TIFF images. Link with -ltintwise (pkg-config tintwise), or
// find_package(Tintwise) and Tintwise::tintwise in CMake.
#pragma once

#include "tintwise/colour.h"
#include "tintwise/error.h"
#include "tintwise/file.h"
#include "tintwise/image.h"
#include "tintwise/version.h"
#include "tintwise/writer.h"
