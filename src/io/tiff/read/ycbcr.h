// YCbCr samples outside JPEG data: blocks of subsampled luma with one pair of chroma samples
// each, turned into RGB by the page's coefficients and reference black and white (each chroma
// pair over its whole block), as other readers show them. Internal to the TIFF reader.
#pragma once

#include <cstdint>

#include "imaging/iecolor.h"
#include "io/tiff/read/page_state.h"

// A page's YCbCr to RGB conversion, from its YCbCrCoefficients and ReferenceBlackWhite.
class YCbCrToRgb {
 public:
  explicit YCbCrToRgb(const TTIFFVars& v);
  TBGRTriple operator()(int y, int cb, int cr) const;

 private:
  int32_t y_[256], crRed_[256], cbBlue_[256], crGreen_[256], cbGreen_[256];
};

// Whether the page's samples are YCbCr that the JPEG paths do not decode.
bool RawYCbCr(const TTIFFVars& v);
// Bytes of one row of blocks (YCbCrSubsampling[1] image rows) of `width` pixels.
int64_t YCbCrBlockRowBytes(const TTIFFVars& v, int64_t width);

// The YCbCr counterpart of StoreRows: rowCount image rows of one strip or tile, decoded block
// row by block row.
CodecStatus StoreYCbCrRows(TTIFFVars& v, TIEBitmap& bitmap, int firstRow, ProgressRecord& p,
                           int rowCount, int width, const uint8_t* data, int64_t length,
                           int64_t byteOffset);
