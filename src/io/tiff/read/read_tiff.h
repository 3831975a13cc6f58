// The TIFF reader's entry point.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/iebitmap.h"
#include "imaging/iemask.h"
#include "io/ioparams.h"
#include "io/progress.h"
#include "io/tiff/read/tiff_file.h"
#include "io/tiff/read/verdict.h"
#include "platform/stream.h"

struct TiffReadOptions {
  bool HeaderOnly = false;            // stop after filling Params; Bitmap is not touched
  bool BaseAtStreamPosition = false;  // the header starts at the stream's position (else at 0)
  bool IgnoreAlpha = false;           // never create or fill an alpha mask
  bool ThumbnailMode = false;  // zero-fill the buffer, refuse pages over 400 pixels either way
  bool AllowDamaged = false;   // show a damaged page (TiffDecodeOptions)
  TiffLimits Limits = {};      // the largest page decoded
};

// Reads page Params.TiffPageIndex of the TIFF in Stream into Bitmap and fills Params with what
// the file says. PageCount receives the number of directories in the chain. The verdict says
// whether the page was shown and if not why; a page that was not shown also sets
// Progress.AbortFlag. Bad or unsupported data never throws; out-of-memory and the storage
// errors of TIEBitmap::Allocate propagate. AlphaMask receives a mask of alpha samples when the
// page has them (an existing mask is reused); the caller owns it.
TiffVerdict ReadTIFF(TIEBitmap& Bitmap, TStream& Stream, int32_t& PageCount, TIOParamsVals& Params,
                     ProgressRecord& Progress, std::unique_ptr<TIEMask>& AlphaMask,
                     const TiffReadOptions& Options = {});
