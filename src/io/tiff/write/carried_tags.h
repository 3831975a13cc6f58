// The tags a page brings from the file it was read from, written into the new page: every entry
// but the encoding's own, byte order turned to the writer's, the EXIF, GPS and interoperability
// sub-directories re-laid whole at new offsets.
#pragma once

#include <cstdint>
#include <vector>

#include "io/tiff/directory.h"
#include "io/tiff/write/directory_builder.h"

// The tags of the page the buffer was read from. The entries' bytes are in the source file's
// byte order.
struct TCarriedTags {
  std::vector<TiffEntry> Entries;
  bool LittleEndian = true;
};

// The tags that describe how the pixels are stored (size, samples, depth, compression and its
// options, photometric, planar layout, strips or tiles, JPEG tables, YCbCr settings, extra
// samples, sample format, fax options, colour map): the writer makes these anew.
bool IsEncodingTag(uint16_t tag);

// Adds every carried entry that `dir` does not hold yet and that is no encoding tag; the values
// of sub-directories are written at the stream's position as they come. An entry that points
// into its file without being a sub-directory the writer re-lays (SubIFDs, free space, an
// unknown IFD-typed tag), or whose value is cut off or of an unknown type, is left out and its
// tag added to `dropped`.
// `encodingToo`: the page's data is copied as it is stored, so its encoding tags are carried
// as well (those `dir` already holds, the data's new positions, excepted).
void AddCarriedTags(TPendingDirectory& dir, const TCarriedTags& carried,
                    std::vector<uint16_t>& dropped, bool encodingToo = false);
