// Where the TIFF writer hands a Compression 7 page to the JPEG group: the whole working buffer
// becomes one complete JPEG stream, strip 0 of the page.
#pragma once

#include "imaging/iebitmap.h"
#include "io/ioparams.h"
#include "io/progress.h"
#include "platform/stream.h"

// Writes `bitmap` as one JPEG stream at the stream's position, with the quality and colour space
// of `jpegParams` (a record without owner; its other fields keep their defaults). A short write,
// an empty buffer or a failure of the compressor sets progress.AbortFlag.
using TiffJpegStripProc = void (*)(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& jpegParams,
                                   ProgressRecord& progress);

// Set by the JPEG group when it starts; while it is none, a JPEG page cannot be written and the
// writer sets the abort flag instead.
extern TiffJpegStripProc TiffJpegStripWriter;
