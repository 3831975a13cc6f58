/*
 * Works out how a page is to be written from the options and the input page, fits its rows to
 * that, and turns writes that fail or grow too large into errors. DecideForm picks the form and
 * FitRows shapes the pixel buffer to it. CheckWriteLimits judges a page from its size and offset,
 * while CheckOutgrown looks at the result of a write; both throw TOutgrewClassic when the output
 * may be started again as BigTIFF. No state is kept between calls.
 */
#include "page_steps.h"

#include "imaging/bitmap_target.h"
#include "imaging/imageproc.h"
#include "io/tiff/tags.h"
#include "io/tiff/write/limits.h"
#include "jpeg_quality.h"
#include "pictures.h"

void AdjustRows(TIEBitmap& image, const CliOptions& o, int threads, TProgress* progress) {
  // The colour operations work on 8-bit or 16-bit RGB; a bilevel or grey image is widened
  // first so that it can take colour.
  const bool wide = image.PixelFormat() == ieGray16 || image.PixelFormat() == ieRGB48;
  if (image.PixelFormat() != (wide ? ieRGB48 : ieRGB24))
    image.SetPixelFormat(wide ? ieRGB48 : ieRGB24);
  TBitmapTarget target(image);
  TImageProc proc;
  proc.AutoUndo = false;
  proc.MaxThreads = threads;
  proc.SetAttachedView(&target);
  if (progress) proc.OnProgress = [progress](void*, int percent) { progress->Report(percent); };
  if (o.rgb)
    proc.IntensityRGBall(o.shift[0], o.shift[1], o.shift[2]);
  else
    proc.HSLvar(o.shift[0], o.shift[1], o.shift[2]);
  proc.SetAttachedView(nullptr);
}

std::optional<TFormChoice> DecideForm(const CliOptions& o, const TIOParamsVals& p,
                                      TIEBitmap* image) {
  const TForm input = FormOf(p);
  TFormChoice choice{input, input};
  if (o.command == Command::Convert) {
    choice.asked = RequestedForm(o, input);
    // The options are laid over two starting points: the input's own form for `asked`, and the
    // nearest form the writer has for `form`. The two can therefore differ: a 1-bit palette form
    // is raised to 2 bits here, while `asked` still starts from 1.
    TForm writable = NearestWritableForm(input, true, true);
    // The writer has no rows of 1-bit palette indexes; 2-bit ones keep both colours.
    if (writable.photometric == kRecordPalette && writable.bits == 1) writable.bits = 2;
    choice.form = RequestedForm(o, writable);
    return choice;
  }
  if (o.compression) choice.asked.compression = *o.compression;
  // Only a bilevel or grey form asks what the adjusted picture holds.
  const TForm& asked = choice.asked;
  const bool bilevel = asked.bits == 1 && asked.samples == 1;
  const bool greyRows =
      asked.photometric == kRecordWhiteIsZero || asked.photometric == kRecordBlackIsZero;
  if ((bilevel || greyRows) && !image) return std::nullopt;
  // The order inside each argument matters: a pixel scan runs only for a form that depends on it,
  // and `image` may be null otherwise. An 8-bit grey form gives true for the first argument
  // without a scan and calls IsGrey for the second; a 1-bit grey form needs both scans.
  choice.form =
      NearestWritableForm(asked, !bilevel || IsBlackAndWhite(*image), !greyRows || IsGrey(*image));
  return choice;
}

TFormChecks ChecksFor(const TForm& asked) {
  return TFormChecks{true, true, true, true, IsFaxRecordCompression(asked.compression)};
}

namespace {
void FitBuffer(TIEBitmap& image, const TForm& form) {
  const bool wide = image.PixelFormat() == ieRGB48 || image.PixelFormat() == ieGray16;
  // Sixteen-bit grey also becomes RGB24 here, not 8-bit grey, and the return skips the narrowing
  // below.
  if (wide && (form.bits != 16 || form.compression == kRecordJpeg)) {
    image.SetPixelFormat(ieRGB24);
    return;
  }
  const bool greyRows =
      form.photometric == kRecordWhiteIsZero || form.photometric == kRecordBlackIsZero;
  // NarrowToGrey16 leaves a picture that still has colour as it is, so this is no promise of a
  // grey buffer.
  if (form.samples == 1 && form.bits == 16 && greyRows) NarrowToGrey16(image);
}
}  // namespace

void FitRows(TIEBitmap& image, const TForm& form, Command command) {
  // Only convert changes depth or colour here; adjust goes straight to FitBuffer. The order
  // counts: widening comes first so that grey is computed on 16-bit samples, and grey comes before
  // FitBuffer because NarrowToGrey16 needs equal samples. An RGB24 page for a 16-bit grey form
  // thus goes through RGB48 and grey RGB48 to Gray16.
  if (command == Command::Convert) {
    const bool greyRows =
        form.photometric == kRecordWhiteIsZero || form.photometric == kRecordBlackIsZero;
    // 16 bits a sample: 8-bit samples widened (x 257).
    if (form.bits == 16 && image.PixelFormat() != ieRGB48 && image.PixelFormat() != ieGray16)
      image.SetPixelFormat(ieRGB48);
    if (form.samples == 1 && greyRows && form.bits > 1 && form.compression != kRecordJpeg)
      MakeGrey(image);
  }
  FitBuffer(image, form);
}

int JpegQualityFor(const CliOptions& o, const TiffPage& page) {
  constexpr int kDefaultQuality = 80;
  if (o.jpegQuality) return *o.jpegQuality;
  const int compression = page.Form().Compression;
  const bool jpegPage = compression == kCompressionOldJpeg || compression == kCompressionJpeg;
  if (!jpegPage) return kDefaultQuality;
  // The default serves twice: for pages that are not JPEG and for JPEG pages whose directory gives
  // no estimate.
  return EstimatedJpegQuality(page.Directory()).value_or(kDefaultQuality);
}

void CheckWritten(bool aborted, const TOutput& output) {
  if (aborted)
    throw CliError(kExitOutput, output.Name() +
                                    ": the image could not be written completely (a write failed "
                                    "or the settings cannot be written); the file was not changed");
}

void CheckWriteLimits(const TIOParamsVals& p, int width, int height, TOutput& output, int index,
                      const TFileForm& form) {
  const TPageToWrite page{width,
                          height,
                          p.SamplesPerPixel,
                          p.BitsPerSample,
                          p.TiffCompression,
                          index > 0 ? output.Stream().Size() : 0,
                          form.big};
  // This comes before the limit text, so a page that could go into BigTIFF is not refused first.
  // With `big` set it cannot be thrown again, so a second attempt does not loop.
  if (!form.big && form.mayGrow && OutgrowsClassicTiff(page)) throw TOutgrewClassic{};
  const std::string limit = TiffWriteLimitProblem(page);
  if (!limit.empty()) throw CliError(kExitOutput, output.Name() + ": not written: " + limit);
}

void CheckOutgrown(const TWrittenPage& written, const TOutput& output, const TFileForm& form) {
  if (!written.OutgrewClassic) return;
  if (form.mayGrow) throw TOutgrewClassic{};
  throw CliError(kExitOutput, output.Name() +
                                  ": not written: a classic TIFF file holds at most 4 GiB and "
                                  "the output passes it (--no-bigtiff); the file was not changed");
}

void SetCodecLevels(const CliOptions& o, TIOParamsVals& p) {
  // A level that was not given leaves the record's own value in place.
  if (o.deflateLevel) p.TiffDeflateLevel = *o.deflateLevel;
  if (o.zstdLevel) p.TiffZstdLevel = *o.zstdLevel;
}
