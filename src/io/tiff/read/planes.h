// Pages whose samples lie in separate planes: each plane's rows decoded on their own, then put
// side by side into the rows of a page of contiguous samples, which the store step takes as it
// takes any other. Internal to the TIFF reader.
#pragma once

#include <cstdint>

#include "io/tiff/read/page_state.h"
#include "io/tiff/read/rows.h"

// The most planes a page may have (samples per pixel).
inline constexpr int kMaxPlanes = 8;

// What the planes of a page decode and store as, made once for the page from its context (whose
// strip and tile tables they leave out).
struct PlaneForms {
  TTIFFVars plane;   // one plane: one sample a pixel, its compression and predictor
  TTIFFVars chunky;  // the rows put together: uncompressed, contiguous samples
};
PlaneForms PlaneFormsOf(const TTIFFVars& v);

// Decodes rowCount rows of `width` pixels from each of the page's planes (planes[k] for sample
// k) and stores them from buffer row firstRow on, byteOffset bytes into each row. Returns the
// first fault, with its page row.
CodecStatus StorePlanes(PlaneForms& forms, TIEBitmap& bitmap, int firstRow, ProgressRecord& p,
                        int rowCount, int width, const ByteSpan* planes, int64_t byteOffset);
