// The TIFF reader's entry point.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/iebitmap.h"
#include "imaging/iemask.h"
#include "io/ioparams.h"
#include "io/progress.h"
#include "platform/stream.h"

// Reads page Params.TiffPageIndex of the TIFF in Stream into Bitmap and fills Params with what
// the file says. PageCount receives the number of directories in the chain. Bad or unsupported
// data never throws: it sets Progress.AbortFlag (some conditions end with nothing loaded and no
// flag). Out-of-memory and the storage errors of TIEBitmap::Allocate propagate.
//   HeaderOnly            stop after filling Params; Bitmap is not touched
//   AlphaMask             receives a mask of alpha samples when the page has them (an existing
//                         mask is reused); the caller owns it
//   BaseAtStreamPosition  the header starts at the stream's position (else at 0)
//   IgnoreAlpha           never create or fill an alpha mask
//   ThumbnailMode         decode even without a size in Params, zero-fill the buffer, refuse
//                         pages larger than 400 pixels either way
void ReadTIFF(TIEBitmap& Bitmap, TStream& Stream, int32_t& PageCount, TIOParamsVals& Params,
              ProgressRecord& Progress, bool HeaderOnly, std::unique_ptr<TIEMask>& AlphaMask,
              bool BaseAtStreamPosition, bool IgnoreAlpha, bool ThumbnailMode);
