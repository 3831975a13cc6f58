// tintwise: the steps of converting or adjusting one page that the whole-page path and the
// band-by-band path share, so that both give the same picture and the same form.
#pragma once

#include <optional>
#include <string>

#include "cli.h"
#include "forms.h"
#include "imaging/iebitmap.h"
#include "io/failure_text.h"
#include "io/tiff/read/tiff_file.h"
#include "io/tiff/write/write_tiff.h"
#include "output.h"
#include "pages.h"
#include "progress.h"

// A page too large for the buffers it needs is the input's problem.
template <class Step>
void WithSizeErrors(const TInput& input, const TIOParamsVals& image, Step step) {
  WithSizeFailures(image, step, [&](const std::string& text) {
    throw CliError(kExitInput, input.Name() + ": " + text);
  });
}

// adjust's colour operation on the rows of `image` (a page or a band of it), on up to `threads`
// threads (0: every core); `progress` (may be null) hears of the rows done.
void AdjustRows(TIEBitmap& image, const CliOptions& o, int threads, TProgress* progress);

// The form a page of the output is asked to have, and the form the writer is given.
struct TFormChoice {
  TForm asked, form;
};
// adjust: the input's form (or the compression asked for) where it can hold the adjusted
// picture. convert: the input's form with what the options change; the writer makes the picture
// fit what was asked (two colours, greys, a palette). `p` holds the input page's form. Only an
// adjusted page asked to stay bilevel or grey needs `image` (the whole adjusted picture): without
// it there is no choice then.
std::optional<TFormChoice> DecideForm(const CliOptions& o, const TIOParamsVals& p,
                                      TIEBitmap* image);
// The settings of the asked form that are checked against what was written.
TFormChecks ChecksFor(const TForm& asked);
// The buffer of the rows, or of a band of them, as the writer takes it for `form`: 16-bit
// samples only for a 16-bit form (JPEG holds 8), grey rows for a grey form.
void FitRows(TIEBitmap& image, const TForm& form, Command command);

// The quality asked for; else the one the input page was made with, as near as its tables show
// it; else the record's default.
int JpegQualityFor(const CliOptions& o, const TiffPage& page);

// A write that stopped is the output's failure; nothing replaces the old file.
void CheckWritten(bool aborted, const TOutput& output);
// The output's form: BigTIFF or classic, and whether a classic output that outgrows 4 GiB may
// be written again as BigTIFF (unless --no-bigtiff asked for classic).
struct TFileForm {
  bool big = false;
  bool mayGrow = true;
  bool again = false;  // the pages are being written again: what was said is not said twice
};

// Thrown when a classic output outgrows 4 GiB and may be written again as BigTIFF.
struct TOutgrewClassic {};

// Refuses a page in the record's form that the writer could not hold (its size in pixels, the
// file's so far); an uncompressed page that takes a classic file past 4 GiB asks for BigTIFF.
void CheckWriteLimits(const TIOParamsVals& p, int width, int height, TOutput& output, int index,
                      const TFileForm& form);
// A page that stopped at an offset past 4 GiB: BigTIFF, or refused when classic was asked for.
void CheckOutgrown(const TWrittenPage& written, const TOutput& output, const TFileForm& form);

// The Deflate and ZSTD levels asked for, into the record.
void SetCodecLevels(const CliOptions& o, TIOParamsVals& p);
