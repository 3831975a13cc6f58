// The TIFF writer: one image buffer as a little-endian TIFF 6.0 page, either a new file at the
// stream's position (classic TIFF, or BigTIFF when Params.TiffBigTiff says so) or a page
// inserted into the little-endian TIFF or BigTIFF the stream holds.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/iebitmap.h"
#include "io/ioparams.h"
#include "io/progress.h"
#include "io/tiff/write/carried_tags.h"
#include "platform/stream.h"

struct TChainEnd;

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
