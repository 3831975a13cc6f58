// Row preparation of the TIFF writer: one buffer row turned into the samples of one file row.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/iebitmap.h"
#include "io/tiff/write/strips.h"

class TRowPreparer {
 public:
  // Decides the row layout from the buffer's format and the encoding; enc.HasExtraAlpha must be
  // final.
  TRowPreparer(TIEBitmap& bitmap, const StripEncoding& enc);

  // False for the formats that have no row path (nothing is written).
  bool HasRows() const { return kind_ != Kind::None; }
  // Bytes of one prepared row.
  int64_t RowBytes() const { return rowBytes_; }
  // Prepares row y and returns it (valid until the next call).
  const uint8_t* Prepare(int y);

 private:
  enum class Kind {
    None,
    Bits,
    Indexed,
    Grey16,
    Cmyk,
    Lab,
    Rgb,
    RgbPredicted,
    Rgba,
    Rgb48,
    Rgba48
  };

  void IndexRow(const uint8_t* src);
  void PackIndexes(const uint8_t* indexes);

  TIEBitmap& bitmap_;
  Kind kind_ = Kind::None;
  TIEPixelFormat format_;
  int width_;
  int bits_;
  int64_t rowBytes_ = 0;
  TIEQuantizer* quantizer_;
  bool invertBits_;
  bool paletteOut_ = false;
  bool wideAlpha_ = false;        // the alpha channel holds 16-bit samples
  uint8_t levelIndex_[256] = {};  // palette index, grey or high byte -> written index
  std::vector<uint8_t> row_;
  std::vector<uint8_t> indexes_;
};

// The same, each sample less that of the pixel before it (the first pixel as it is).
void DifferenceTriples(const uint8_t* bgr, uint8_t* rgb, int width);

// RGB to the 8-bit CIELab samples of a file: L unsigned, a and b signed.
void BGRToLab(const uint8_t* bgr, uint8_t* lab);
