// tintwise: the tags a page takes from its input into the output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/tiff/read/tiff_file.h"
#include "io/tiff/write/write_tiff.h"

// Every tag of the input page as it has it; Orientation 1 when the pixels were turned upright.
TCarriedTags CarriedTags(const TiffPage& page, bool littleEndian, bool upright);

// "tags left out (...): 330 (SubIFDs), 65001".
std::string DroppedTagsText(const std::vector<uint16_t>& tags);
