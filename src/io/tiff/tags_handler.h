// TIETagsHandler: a tag directory kept in memory, as the EXIF maker note is kept between a load
// and a save. Data holds a little-endian directory laid out as a TIFF IFD without the next-IFD
// link: a 16-bit count, the 12-byte entries, then the out-of-line values, every value offset
// counted from the start of Data. Directory reads Data (little-endian, base 0).
#pragma once

#include "io/tiff/directory.h"
#include "platform/stream.h"

class TIETagsHandler {
 public:
  TIETagsHandler();
  TIETagsHandler(const TIETagsHandler&) = delete;
  TIETagsHandler& operator=(const TIETagsHandler&) = delete;

  // Re-reads the entries of Directory from Data (nothing when Data is empty).
  void Reload();
  // Empties Data and Directory.
  void Clear();

  TMemoryStream Data;
  TagDirectory Directory;
};
