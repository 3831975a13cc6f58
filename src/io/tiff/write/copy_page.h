// A page of another TIFF copied as it is stored: its strips or tiles byte for byte, its tags as
// they are, only the positions of its data new.
#pragma once

#include <cstdint>

#include "io/progress.h"
#include "io/tiff/write/write_tiff.h"
#include "platform/stream.h"

// Appends the page whose tags are `tags` and whose data `source` holds (offsets counted from
// `sourceBase`) to the TIFF in `out`, as WriteTIFF does a new page: a new file, or page
// `pageIndex` inserted into the little-endian TIFF `out` holds; a new file is BigTIFF when `big`.
// Data a count claims past the end of `source` is not there to copy: the page keeps what there is.
// Returns the pages of the file after writing (0 as for WriteTIFF) and the tags left out.
TWrittenPage CopyTiffPage(TStream& out, bool insertPage, int pageIndex, const TCarriedTags& tags,
                          TStream& source, int64_t sourceBase, ProgressRecord& progress,
                          TChainEnd* chain = nullptr, bool big = false);
