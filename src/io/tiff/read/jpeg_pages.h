// The JPEG-compressed TIFF paths, called by the reader where a page or a strip holds JPEG data.
#pragma once

#include <cstdint>

#include "io/tiff/read/page_state.h"

// Old-style JPEG (kCompressionOldJpeg, or a page with a JPEGInterchangeFormat offset and a
// JPEGProc of at most kJpegProcBaseline). Called instead of the allocation and the strip or tile
// loops. A complete stream at JPEGInterchangeFormat (or at the first strip) gives the page its
// size; a header there without the scan data, or tables in the old-style tags, are put together
// with the strips or tiles into streams of the page's (or the tile's) size. Without any of these,
// AbortFlag is set.
void ReadOldJPEG(const TagDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap, ProgressRecord& p);

// New-style JPEG (kCompressionJpeg): one strip or tile, data[0 .. length), a JPEG stream of its own
// (with v.JPEGTables when present), stored as rowCount rows of `width` pixels from buffer row
// firstRow on, byteOffset bytes into each row (byteOffset / 3 is the column).
void StoreJpegRows(TTIFFVars& v, TIEBitmap& bitmap, int firstRow, ProgressRecord& p, int rowCount,
                   int width, const uint8_t* data, int64_t length, int64_t byteOffset);

// The decoding part of StoreJpegRows: the strip or tile into its rows of the page, `params`
// receiving what the decoder records (JPEG colour space and size, markers, error text; the
// resolution is put back) and `p` a report per JPEG row. It changes nothing else, so strips and
// tiles of a page in memory can be decoded at once, each with a record and a progress record of
// its own.
void DecodeJpegChunk(const TTIFFVars& v, TIEBitmap& bitmap, TIOParamsVals& params,
                     ProgressRecord& p, int firstRow, int rowCount, int width, const uint8_t* data,
                     int64_t length, int64_t byteOffset);
