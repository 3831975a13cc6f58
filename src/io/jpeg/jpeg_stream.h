// The JPEG glue around libjpeg: decoding a JPEG stream into an image buffer, the two scans the
// TIFF reader needs to find and measure a stream, and the JPEG writer behind JPEG-compressed
// TIFF strips.
//
// Bad data never throws out of these functions: it sets Progress.AbortFlag and returns. What
// the streams and the buffer throw (environment failures, memory exhaustion) propagates.
#pragma once

#include <cstdint>
#include <limits>

#include "imaging/iebitmap.h"
#include "io/ioparams.h"
#include "io/progress.h"
#include "platform/stream.h"

// Looks for 0xFF 0xD8 0xFF at each of the 100 byte positions from the stream's position on and
// leaves the stream at the first hit. False (stream position unspecified) when there is none.
bool FindJPEGStart(TStream& stream);
// The same search in data[0 .. size): the position of the first hit, or -1.
int FindJPEGStartIn(const uint8_t* data, int64_t size);

// The length of the JPEG stream that starts at the stream's position, found by walking its
// segments up to the end-of-image marker (or the end of the stream). A segment whose length runs
// past the end of the stream makes the result reach past it too. The position is restored.
int64_t MeasureJPEGStream(TStream& stream);

// The largest output ReadJPEGStream accepts; a stream declaring more is refused (AbortFlag set)
// before anything is allocated for it. Output that would not fit an image buffer is always
// refused.
struct JpegSizeLimit {
  int64_t MaxWidth = std::numeric_limits<int64_t>::max();
  int64_t MaxHeight = std::numeric_limits<int64_t>::max();
};

// Where ReadJPEGStream puts the rows when Bitmap is not to be reallocated: into Bitmap as it
// is, from row Row and column Column on, at most Width x Height pixels of the output (clipped to
// the buffer; the rest is decoded and dropped). Nothing is stored when the output format is not
// the buffer's. SwapRedBlue swaps the first and third sample of every three-sample pixel.
struct JpegPlacement {
  int Column = 0, Row = 0, Width = 0, Height = 0;
  bool SwapRedBlue = false;
};

// Decodes the JPEG stream found (FindJPEGStart) from Stream's position into Bitmap, which is
// reallocated at the output size (or, with Into, written in place): ieRGB24 rows in blue, green,
// red order, or, with
// Params.NativePixelFormat on, ieGray8 / ieRGB24 / ieCMYK by the output colour space.
//   TablesStream       when given, read first as a tables-only datastream (JPEGTables)
//   HeaderOnly         stop once the output size is known; Bitmap is left alone
//   NoColorConversion  three-component streams come out unconverted, in file order
//   InvertCMYK         CMYK samples are inverted first (streams that store ink amounts)
// It decodes by Params' JpegScale (automatic: the largest reduction that still covers Width x
// Height), JpegDCTMethod and NativePixelFormat. Params receives, once the header is read, the
// JPEG's colour space (JpegColorSpace, SamplesPerPixel; BitsPerSample 8, no colour map), size
// (JpegOriginalWidth / Height, and Width / Height scaled), progressive flag, the JFIF resolution
// (DpiX / DpiY, when it has one), its markers (all but the first APP0) and the ICC profile of its
// APP2 segments (when it has one); after a libjpeg error, the message text and code. Progress
// reports per row.
void ReadJPEGStream(TStream& Stream, TStream* TablesStream, TIEBitmap& Bitmap,
                    TIOParamsVals& Params, ProgressRecord& Progress, bool HeaderOnly,
                    bool NoColorConversion, bool InvertCMYK, const JpegSizeLimit& Limit = {},
                    const JpegPlacement* Into = nullptr);

// Writes Bitmap as one complete JPEG stream at the stream's position, with Params' JPEG
// settings (JpegQuality, JpegColorSpace 0 RGB, 1 grey, 2 YCbCr, 3 CMYK with ink amounts, 4 YCCK;
// JpegDCTMethod, JpegProgressive), density DpiX / DpiY (DefaultDpi where 0) and the kept markers
// but APP14. A buffer that is not ieRGB24 is written from an ieRGB24 copy; an empty one writes
// nothing. A short write, an empty buffer or a compressor failure sets AbortFlag, and so does a
// progress handler that wants to stop. Progress: Counter counts the rows written, reported as a
// percentage of the height. The TIFF writer calls it for JPEG pages.
void WriteJPEGStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                     ProgressRecord& Progress);
