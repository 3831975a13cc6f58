// The TIFF writer: one image buffer as a little-endian TIFF 6.0 page, either a new file at the
// stream's position (classic TIFF, or BigTIFF when Params.TiffBigTiff says so) or a page
// inserted into the little-endian TIFF or BigTIFF the stream holds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/iebitmap.h"
#include "io/ioparams.h"
#include "io/progress.h"
#include "io/tiff/write/carried_tags.h"
#include "io/tiff/write/header.h"
#include "io/tiff/write/params.h"
#include "io/tiff/write/strips.h"
#include "platform/stream.h"

// Writes `Bitmap` (or, when it is null, only the header and the descriptive tags) with the
// compression, photometric, samples and bits of `Params`, first forcing these into a combination
// it can write; the record keeps the adjusted values. The caller's buffer is never changed
// (its access mode is read-only while the strips are written, then restored).
//
// `InsertPage`: the stream is at the start of an existing TIFF and the page is linked in at
// position Params.TiffPageIndex of its chain (past the last page: appended); the data goes to
// the end of the stream.
//
// Returns the pages of the file after writing: 1 for a new file; for an insertion the existing
// pages plus one, or 0 when the file is not little-endian or TiffPageIndex is negative (then
// nothing is written and Progress.AbortFlag is set).
//
// A short write sets Progress.AbortFlag; the writer stops after the current row and writes no
// directory (a new file keeps its 8 placeholder bytes). So does an offset past 4 GiB in a
// classic file: no offset is ever cut to 32 bits. A progress handler may set the flag to
// stop it the same way. Bad parameters never throw; running out of memory does.
int WriteTIFF(TStream& Stream, bool InsertPage, TIEBitmap* Bitmap, TIOParamsVals& Params,
              ProgressRecord& Progress);

// A page's form in the record's codes, as a reader of the file finds it.
struct TWrittenForm {
  int Compression = 0, Bits = 8, Samples = 3, Photometric = 2, FillOrder = 1;
  bool operator==(const TWrittenForm&) const = default;
};

struct TWrittenPage {
  int Pages = 0;         // as WriteTIFF returns it
  TWrittenForm Asked;    // the record's settings as the writer found them
  TWrittenForm Written;  // the page as written (meaningful when Pages > 0 and a buffer was given)
  // Carried tags that point into their file (a sub-directory the writer does not re-lay, free
  // space) and so were left out.
  std::vector<uint16_t> Dropped;
  // The write stopped at an offset a classic file cannot hold: the file needs BigTIFF.
  bool OutgrewClassic = false;
};

// WriteTIFF, telling what it wrote; `carried` (may be null) replaces the record's descriptive
// tags; `chain` (may be null) is where the file ends, kept from one appended page to the next.
TWrittenPage WriteTiffPage(TStream& Stream, bool InsertPage, TIEBitmap* Bitmap,
                           TIOParamsVals& Params, ProgressRecord& Progress,
                           const TCarriedTags* carried = nullptr, TChainEnd* chain = nullptr);

// One page written as its rows come: Begin fits the record to the rows and writes what goes
// before the data (the header or the place of the link, the tags known so far), AddBand encodes
// the rows of one band into strips and writes them, Finish writes the strip tables, the tags that
// follow and the directory. WriteTiffPage is this with the whole buffer as one band, so a page
// written band by band has the bytes of the same page written whole.
class TTiffPageWriter {
 public:
  TTiffPageWriter(TStream& stream, bool insertPage, TIOParamsVals& params, ProgressRecord& progress,
                  const TCarriedTags* carried = nullptr, TChainEnd* chain = nullptr);
  ~TTiffPageWriter();
  TTiffPageWriter(const TTiffPageWriter&) = delete;
  TTiffPageWriter& operator=(const TTiffPageWriter&) = delete;

  // A page of the whole buffer `image` (null: the header and the descriptive tags only), which
  // AddImage then writes. False when nothing can be written (see WriteTIFF).
  bool Begin(TIEBitmap* image);
  // A page of `height` rows that come in bands of the form of `firstBand` (its width, format,
  // palette). The record must be one WritesBandByBand accepts for them (std::logic_error else).
  bool BeginBands(TIEBitmap& firstBand, int height);
  // Bands hold whole strips of this many rows (the page's last may hold fewer).
  int RowsPerStrip() const;
  // Page rows [first, first + band.Height()), those after the band before (see
  // TStripWriter::AddBand); `step` runs on its rows first.
  void AddBand(TIEBitmap& band, int first, const TBandRowsStep& step = {});
  // After Begin(image): its rows, read-only while they are written.
  void AddImage();
  // The strip tables, the trailing tags and the directory; nothing after an abort.
  TWrittenPage Finish();

 private:
  bool Start(TIEBitmap* rows, int height);

  TStream& stream_;
  const bool insert_;
  TIOParamsVals& params_;
  ProgressRecord& progress_;
  const TCarriedTags* carried_;
  TChainEnd* chain_;
  TWorkingImage work_;
  StripEncoding enc_;
  TPageLink link_;
  TWrittenPage result_;
  std::optional<TPendingDirectory> dir_;
  std::unique_ptr<TStripWriter> strips_;
};
