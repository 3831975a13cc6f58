/*
 * Builds a page's glance ahead of its full load: takes the size at which the view would fit the
 * image, decodes only the source rows that nearest sampling picks for that height, and samples
 * those to the fitted size.
 */
#include "dialog/glance.h"

#include "dialog/nearestsample.h"

std::optional<TImageGlance> GlanceAt(TiffPage& page, TIOParamsVals& params,
                                     const TImageView& view) {
  const TiffPageForm& form = page.Form();
  const bool turned = params.AdjustOrientation && form.Orientation != kOrientationTopLeft;
  if (turned || form.LoadFormat(params.NativePixelFormat != 0) != ieRGB24 || !page.ReadsRowsAlone())
    return std::nullopt;
  const TBounds shown = view.FittedImageRect(form.Width, form.Height);
  // A long, thin image can round to nothing: 10000 by 10 pixels fitted at 1 percent has height 0.
  if (shown.Width <= 0 || shown.Height <= 0) return std::nullopt;
  // The rows go where a load puts the image: a buffer on a 24-bit system bitmap.
  SystemBitmap rows(0, 0, SysPixelFormat::Bit24);
  TIEBitmap buffer;
  buffer.WrapSystemBitmap(&rows, true);
  std::unique_ptr<TIEMask> alpha;
  bool aborted = false;
  ProgressRecord progress(aborted);
  const TiffVerdict verdict =
      page.DecodeRows(NearestCentres(shown.Height, form.Height), buffer, alpha, params, progress);
  if (!verdict.Shown() || rows.Width() != form.Width) return std::nullopt;
  return TImageGlance{form.Width, form.Height, SampleNearest(rows, shown.Width, shown.Height)};
}
