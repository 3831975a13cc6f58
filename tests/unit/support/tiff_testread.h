// Runs the TIFF reader on bytes in memory, as the load front calls it.
#pragma once

#include <memory>
#include <vector>

#include "imaging/iebitmap.h"
#include "imaging/iemask.h"
#include "io/ioparams.h"
#include "io/tiff/read/read_tiff.h"
#include "platform/stream.h"

struct TiffReadOptions {
  bool headerOnly = false;
  bool ignoreAlpha = false;
  bool thumbnail = false;
};

struct TiffRead {
  bool aborted = false;
  int32_t pages = -1;
  std::unique_ptr<TIEMask> mask;
};

inline TiffRead ReadTiffBytes(const std::vector<uint8_t>& file, TIEBitmap& bitmap,
                              TIOParamsVals& params, TiffReadOptions o = {}) {
  TMemoryStream stream(file);
  TiffRead r;
  ProgressRecord progress(r.aborted);
  ReadTIFF(bitmap, stream, r.pages, params, progress, o.headerOnly, r.mask, true, o.ignoreAlpha,
           o.thumbnail);
  return r;
}

// Pixel x of row y of a 24-bit buffer as {blue, green, red}.
inline TBGRTriple Bgr(TIEBitmap& b, int x, int y) {
  const uint8_t* p = b.RowPointer(y) + 3 * x;
  return {p[0], p[1], p[2]};
}
