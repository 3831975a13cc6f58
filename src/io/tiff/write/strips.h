// The strip encoder of the TIFF writer: rows prepared one at a time from the working buffer (or
// from the bands of it that come one after another), compressed into strips of about 512 KiB of
// buffer rows, and the strip tables as tags.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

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
  bool InvertBits = false;     // bilevel rows go out inverted (CCITT coding: set bits black)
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

// A step on rows [first, first + rows) of a band before they are encoded, on the thread that
// encodes them (a colour operation, say): each row of the page meets it once.
using TBandRowsStep = std::function<void(TIEBitmap& band, int first, int rows)>;

class TStripGather;
class TRowPreparer;

// The strips of one page, written band after band as the rows come: each band's strips are
// encoded (on the workers when they may) and go to the stream in order before the next band is
// taken, so that the rows held are a band's, whatever the page's size. The strip layout is the
// page's PlanStrips, whatever the bands.
class TStripWriter {
 public:
  // `rows`: a buffer of the page's width and format (a band, or the whole page) and `height`
  // the page's; sets enc.HasExtraAlpha.
  TStripWriter(TStream& stream, TPendingDirectory& dir, ProgressRecord& progress,
               StripEncoding& enc, TIEBitmap& rows, int height);
  ~TStripWriter();
  TStripWriter(const TStripWriter&) = delete;
  TStripWriter& operator=(const TStripWriter&) = delete;

  int RowsPerStrip() const { return plan_.RowsPerStrip; }
  // Encodes and writes page rows [first, first + band.Height()), held by `band` (of the form
  // given first), which follow the rows of the band before it. The rows of a strip that the band
  // does not end are copied and kept for the next one (a JPEG page is one strip: its band is the
  // page). Stops after the row at which Progress.AbortFlag is found set; std::invalid_argument
  // for a band out of place. `step` (may be empty) runs on the rows first.
  void AddBand(TIEBitmap& band, int first, const TBandRowsStep& step = {});
  // Adds RowsPerStrip, StripOffsets and StripByteCounts; nothing after an abort.
  void Finish();

 private:
  void Encode(TIEBitmap& band, int skip, int first, int rows, const TBandRowsStep& step);
  void EncodeInTurn(TIEBitmap& band, int skip, int first, int rows, TRowPreparer& prepared,
                    const TBandRowsStep& step);
  void EncodeSideBySide(TIEBitmap& band, int skip, int first, int rows, int64_t rowBytes,
                        const TBandRowsStep& step);
  // Copies rows [skip, skip + rows) of `band` after those kept.
  void Keep(TIEBitmap& band, int skip, int rows);

  TStream& stream_;
  TPendingDirectory& dir_;
  ProgressRecord& progress_;
  StripEncoding& enc_;
  const int height_;
  TStripPlan plan_;
  int next_ = 0;  // the page row the next band starts at
  std::vector<uint64_t> offsets_, counts_;
  TIEBitmap kept_;  // the rows of a strip that a band left unfinished
  int keptRows_ = 0;
  std::vector<TMemoryStream> slots_;  // encoded strips, kept from band to band
  std::unique_ptr<TStripGather> gather_;
};
