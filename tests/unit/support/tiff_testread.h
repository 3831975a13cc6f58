// Runs the TIFF reader on bytes in memory, as the load front calls it.
#pragma once

#include <memory>
#include <vector>

#include "imaging/iebitmap.h"
#include "imaging/iemask.h"
#include "io/ioparams.h"
#include "io/tiff/read/read_tiff.h"
#include "platform/stream.h"

struct ReadBytesOptions {
  bool headerOnly = false;
  bool ignoreAlpha = false;
  bool thumbnail = false;
  bool allowDamaged = false;
};

struct TiffRead {
  bool aborted = false;
  int32_t pages = -1;
  std::unique_ptr<TIEMask> mask;
  TiffVerdict verdict;
};

inline TiffRead ReadTiffBytes(const std::vector<uint8_t>& file, TIEBitmap& bitmap,
                              TIOParamsVals& params, ReadBytesOptions o = {}) {
  TMemoryStream stream(file);
  TiffRead r;
  ProgressRecord progress(r.aborted);
  r.verdict = ReadTIFF(bitmap, stream, r.pages, params, progress, r.mask,
                       {.HeaderOnly = o.headerOnly,
                        .BaseAtStreamPosition = true,
                        .IgnoreAlpha = o.ignoreAlpha,
                        .ThumbnailMode = o.thumbnail,
                        .AllowDamaged = o.allowDamaged});
  return r;
}

// Pixel x of row y of a 24-bit buffer as {blue, green, red}.
inline TBGRTriple Bgr(TIEBitmap& b, int x, int y) {
  const uint8_t* p = b.RowPointer(y) + 3 * x;
  return {p[0], p[1], p[2]};
}
