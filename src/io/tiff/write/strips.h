// The strip encoder of the TIFF writer: rows prepared one at a time from the working buffer,
// compressed into strips of about 512 KiB of buffer rows, and the strip tables as tags.
#pragma once

#include <cstdint>

#include "imaging/iebitmap.h"
#include "imaging/iequantizer.h"
#include "io/codecs/lzw.h"
#include "io/ioparams.h"
#include "io/progress.h"
#include "io/tiff/tags.h"
#include "io/tiff/write/directory_builder.h"

// What the directory builder hands to the strip encoder.
struct StripEncoding {
  TiffLzwEncoderProc LzwEncoder = nullptr;
  int Compression = kCompressionNone;  // none, CCITT, LZW, JPEG, PackBits, Deflate or ZSTD
  int T4Options = 0;
  int FillOrder = kFillOrderMsbFirst;
  uint8_t Photometric = kRecordRgb;  // the working photometric, in the record's codes
  int Predictor = kPredictorNone;
  TIEQuantizer* Quantizer = nullptr;
  int BitsPerSample = 8;
  int JpegQuality = 0;
  int Level = 6;  // of Deflate or ZSTD
  uint8_t JpegColorSpace = 0;
  TIOParamsVals* Params = nullptr;
  bool HasExtraAlpha = false;  // rows carry red, green, blue and alpha
};

// Strips hold `RowsPerStrip` rows (the last one the rest) and aim at 524288 bytes of buffer rows;
// a row longer than that is a strip of its own.
struct TStripPlan {
  int RowsPerStrip = 0;
  int PlannedStrips = 0;
};
TStripPlan PlanStrips(int height, int rowLength, int compression);

// Whether the rows of `bitmap` go out with a fourth, alpha sample.
bool WritesExtraAlpha(TIEBitmap& bitmap, const StripEncoding& enc);

// Encodes every row of `bitmap` and adds RowsPerStrip, StripOffsets and StripByteCounts. Stops
// after the row at which Progress.AbortFlag is found set, and then adds no strip tags.
void WriteStrips(TStream& stream, TIEBitmap& bitmap, TPendingDirectory& dir,
                 ProgressRecord& progress, StripEncoding& enc);
