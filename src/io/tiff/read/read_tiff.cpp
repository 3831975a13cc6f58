// ReadTIFF: one page of a file, opened, described and decoded in one call.
#include "io/tiff/read/read_tiff.h"

#include "io/tiff/read/page_state.h"
#include "io/tiff/read/tiff_page_state.h"

// Runs in stages, each of which can end the call: the page is described into Params, a refusal
// returns next, a header-only read returns after that, and only then are Bitmap and AlphaMask
// passed on for decoding.
TiffVerdict ReadTIFF(TIEBitmap& Bitmap, TStream& Stream, int32_t& PageCount, TIOParamsVals& Params,
                     ProgressRecord& Progress, std::unique_ptr<TIEMask>& AlphaMask,
                     const TiffReadOptions& Options) {
  const TiffFile file(
      Stream, {.BaseAtStreamPosition = Options.BaseAtStreamPosition, .Limits = Options.Limits});
  PageCount = file.PageCount();
  TiffPage page = file.Page(Params.TiffPageIndex);
  // Comes before the verdict is checked, so Params is filled in for a refused page too.
  page.Describe(Params);
  TiffVerdict verdict = page.Verdict();
  if (!verdict.Shown()) {
    Progress.AbortFlag = true;
    return verdict;
  }
  if (Options.HeaderOnly) {
    // Decode is not reached on this path, so a missing LZW decoder has to be reported here.
    if (LzwDecoderMissing(page.Form().Compression, Params)) {
      verdict.Status = TiffStatus::NoLzwDecoder;
      Progress.AbortFlag = true;
    }
    return verdict;
  }
  return page.Decode(Bitmap, AlphaMask, Params, Progress,
                     {.IgnoreAlpha = Options.IgnoreAlpha,
                      .ThumbnailMode = Options.ThumbnailMode,
                      .AllowDamaged = Options.AllowDamaged});
}
