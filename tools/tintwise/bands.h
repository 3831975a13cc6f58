// tintwise: a page converted or adjusted band by band. Bands of rows go from the decoder through
// the colour operation to the writer, which encodes them into the page's strips on every core and
// writes them while the next band is decoded: the memory held is two bands of a few strips a
// thread, whatever the page's size, and the bytes are those of the same page done whole.
#pragma once

#include <optional>
#include <string>

#include "cli.h"
#include "forms.h"
#include "io/imageio.h"
#include "io/tiff/write/write_tiff.h"
#include "output.h"
#include "page_steps.h"
#include "pages.h"
#include "progress.h"

// What a page done band by band reports, as the whole-page path does.
struct TBandedPage {
  TForm asked;
  TFormChecks checks;
  TWrittenPage written;
};

// Converts or adjusts page `pageIndex` of the input into page `index` of the output band by
// band, with `io`'s record as the record of the page. Nothing (nothing read into the record,
// nothing written) for a page that needs its whole picture at hand: a quarter turn, alpha, a
// palette, grey levels or two colours chosen from the picture, a JPEG stream of the whole page,
// damaged data to be written white, an old-style JPEG page. Throws CliError as the whole-page
// path does (a damaged strip met on the way included).
std::optional<TBandedPage> WritePageInBands(const CliOptions& o, const TInput& input, int pageIndex,
                                            int index, const std::string& where, TImageIO& io,
                                            TOutput& output, TProgress& progress,
                                            const TFileForm& file);
