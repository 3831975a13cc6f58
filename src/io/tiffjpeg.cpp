/*
 * Both functions have empty bodies, so a call leaves the bitmap and progress record untouched.
 */
#include "io/tiffjpeg.h"

void ReadOldJPEG(const TagDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap, ProgressRecord& p) {}

void StoreJpegRows(TTIFFVars& v, TIEBitmap& bitmap, int firstRow, ProgressRecord& p, int rowCount,
                   int width, const uint8_t* data, int64_t length, int64_t byteOffset) {}
