// What the writer cannot put in a file, told before anything is written: a JPEG strip holds at
// most 65535 x 65535 pixels (the page is one strip), and a classic TIFF addresses 4 GiB, so
// uncompressed data beyond that (with the pages before it) needs BigTIFF. A compressed page's
// size is known only once it is written.
#pragma once

#include <cstdint>
#include <string>

struct TPageToWrite {
  int64_t width = 0, height = 0;
  int samples = 3, bits = 8;
  int compression = 0;     // the record's code (TIOParamsVals::TiffCompression)
  int64_t fileBefore = 0;  // bytes of the file before this page
  bool big = false;        // the file is BigTIFF
};

// Whether the page's uncompressed data takes a classic file past 4 GiB.
bool OutgrowsClassicTiff(const TPageToWrite& page);

// "" when the page fits; else the limit and the page's size, in one phrase.
std::string TiffWriteLimitProblem(const TPageToWrite& page);
