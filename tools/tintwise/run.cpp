// tintwise convert and adjust: every page asked for is loaded into one buffer, changed there and
// written into the output; what was written is read back and compared with what was asked, and
// only then does the output replace the old file.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "cli.h"
#include "forms.h"
#include "imaging/bitmap_target.h"
#include "imaging/imageproc.h"
#include "io/failure_text.h"
#include "io/tiff/tags.h"
#include "io/tiff/write/copy_page.h"
#include "io/tiff/write/limits.h"
#include "io/tiff/write/write_tiff.h"
#include "jpeg_quality.h"
#include "output.h"
#include "page_tags.h"
#include "pages.h"
#include "pictures.h"
#include "progress.h"

namespace {
// convert: the page given (ReadPageHeader has found it), or every page. adjust: every page; with
// --page N only page N is adjusted.
std::vector<int> PagesToWrite(const CliOptions& o, int pageCount) {
  if (o.page && o.command == Command::Convert) return {*o.page};
  std::vector<int> pages;
  for (int page = 0; page < pageCount; ++page) pages.push_back(page);
  return pages;
}

// A page too large for the buffers it needs is the input's problem.
template <class Step>
void WithSizeErrors(const TInput& input, const TIOParamsVals& image, Step step) {
  WithSizeFailures(image, step, [&](const std::string& text) {
    throw CliError(kExitInput, input.Name() + ": " + text);
  });
}

// The output's form: BigTIFF or classic, and whether a classic output that outgrows 4 GiB may
// be written again as BigTIFF (unless --no-bigtiff asked for classic).
struct TFileForm {
  bool big = false;
  bool mayGrow = true;
  bool again = false;  // the pages are being written again: what was said is not said twice
};

// Thrown when a classic output outgrows 4 GiB and may be written again as BigTIFF.
struct TOutgrewClassic {};

// Loads page `index` of the input; returns it (its directory stays readable).
TiffPage LoadPage(TImageIO& io, const CliOptions& o, const TInput& input, int index,
                  const std::string& where, TProgress& progress, bool quiet) {
  io.Params.SetPageIndex(index);
  progress.Begin("loading");
  TiffPage page = input.File().Page(index);
  io.AllowDamaged = o.allowDamaged;
  // 16-bit grey and RGB pages of unsigned samples load at their own depth; everything else as
  // 8-bit RGB or bilevel.
  const TiffPageForm& form = page.Form();
  io.Params.NativePixelFormat = (form.NativeFormat == ieGray16 || form.NativeFormat == ieRGB48) &&
                                form.SampleFormat == kSampleFormatUInt;
  try {
    WithSizeErrors(input, io.Params, [&] { io.LoadTiffPage(page, input.Path()); });
  } catch (const CliError&) {
    throw;
  } catch (const std::exception& e) {
    throw CliError(kExitInput, input.Name() + ": " + where + e.what());
  }
  // Named as the user named it (standard input is read from a file of the tool's own).
  if (!io.Verdict.Shown())
    throw CliError(kExitInput, input.Name() + ": " + where + TiffVerdictText(io.Verdict));
  if (!io.Verdict.Damaged.empty() && !quiet)
    Complain(input.Name() + ": " + where +
             "damaged data, written white: " + MissingRowsText(io.Verdict.Damaged));
  return page;
}

void Adjust(TIEBitmap& image, const CliOptions& o, TProgress& progress) {
  // The colour operations work on 8-bit or 16-bit RGB; a bilevel or grey image is widened
  // first so that it can take colour.
  const bool wide = image.PixelFormat() == ieGray16 || image.PixelFormat() == ieRGB48;
  if (image.PixelFormat() != (wide ? ieRGB48 : ieRGB24))
    image.SetPixelFormat(wide ? ieRGB48 : ieRGB24);
  TBitmapTarget target(image);
  TImageProc proc;
  proc.AutoUndo = false;
  proc.MaxThreads = progress.Threads();
  proc.SetAttachedView(&target);
  if (progress.Active()) proc.OnProgress = [&](void*, int percent) { progress.Report(percent); };
  progress.Begin("adjusting");
  if (o.rgb)
    proc.IntensityRGBall(o.shift[0], o.shift[1], o.shift[2]);
  else
    proc.HSLvar(o.shift[0], o.shift[1], o.shift[2]);
  proc.SetAttachedView(nullptr);
  progress.Done();
}

// The buffer the writer takes the form from: 16-bit samples only for a 16-bit form (JPEG holds
// 8), a grey page of 16-bit samples from a grey buffer of its own depth.
void FitBuffer(TIEBitmap& image, const TForm& form) {
  const bool wide = image.PixelFormat() == ieRGB48 || image.PixelFormat() == ieGray16;
  if (wide && (form.bits != 16 || form.compression == kRecordJpeg)) {
    image.SetPixelFormat(ieRGB24);
    return;
  }
  const bool greyRows =
      form.photometric == kRecordWhiteIsZero || form.photometric == kRecordBlackIsZero;
  if (form.samples == 1 && form.bits == 16 && greyRows) NarrowToGrey16(image);
}

// The form page `index` of the output is asked to have, put into the record as the writer can
// give it. adjust: the input's form (or the compression asked for) where it can hold the adjusted
// picture. convert: the input's form with what the options change; the writer makes the picture
// fit what was asked (two colours, greys, a palette).
// The record gets the form before the buffer is fitted to it, and `checkLimits` looks at the
// record then: a page the writer could not hold is refused before its buffer grows for it.
TForm ChooseForm(const CliOptions& o, TImageIO& io, TFormChecks& checks,
                 const std::function<void()>& checkLimits) {
  TIOParamsVals& p = io.Params;
  const TForm input = FormOf(p);
  TForm asked = input;
  if (o.command == Command::Convert) {
    asked = RequestedForm(o, input);
    TForm writable = NearestWritableForm(input, true, true);
    // The writer has no rows of 1-bit palette indexes; 2-bit ones keep both colours.
    if (writable.photometric == kRecordPalette && writable.bits == 1) writable.bits = 2;
    const TForm form = RequestedForm(o, writable);
    ApplyForm(p, form);
    checkLimits();
    const bool greyRows =
        form.photometric == kRecordWhiteIsZero || form.photometric == kRecordBlackIsZero;
    // 16 bits a sample: 8-bit samples widened (x 257).
    if (form.bits == 16 && io.Bitmap().PixelFormat() != ieRGB48 &&
        io.Bitmap().PixelFormat() != ieGray16)
      io.Bitmap().SetPixelFormat(ieRGB48);
    if (form.samples == 1 && greyRows && form.bits > 1 && form.compression != kRecordJpeg)
      MakeGrey(io.Bitmap());
    FitBuffer(io.Bitmap(), form);
  } else {
    if (o.compression) asked.compression = *o.compression;
    // Only a bilevel or grey form asks what the adjusted picture holds.
    const bool bilevel = asked.bits == 1 && asked.samples == 1;
    const bool greyRows =
        asked.photometric == kRecordWhiteIsZero || asked.photometric == kRecordBlackIsZero;
    const TForm form = NearestWritableForm(asked, !bilevel || IsBlackAndWhite(io.Bitmap()),
                                           !greyRows || IsGrey(io.Bitmap()));
    ApplyForm(p, form);
    checkLimits();
    FitBuffer(io.Bitmap(), form);
  }
  checks = TFormChecks{true, true, true, true, IsFaxRecordCompression(asked.compression)};
  return asked;
}

// The quality asked for; else the one the input page was made with, as near as its
// tables show it; else the record's default.
int JpegQualityFor(const CliOptions& o, const TiffPage& page) {
  constexpr int kDefaultQuality = 80;
  if (o.jpegQuality) return *o.jpegQuality;
  const int compression = page.Form().Compression;
  const bool jpegPage = compression == kCompressionOldJpeg || compression == kCompressionJpeg;
  if (!jpegPage) return kDefaultQuality;
  return EstimatedJpegQuality(page.Directory()).value_or(kDefaultQuality);
}

// A write that stopped is the output's failure; nothing replaces the old file.
void CheckWritten(bool aborted, const TOutput& output) {
  if (aborted)
    throw CliError(kExitOutput, output.Name() +
                                    ": the image could not be written completely (a write failed "
                                    "or the settings cannot be written); the file was not changed");
}

// Refuses a page in the record's form that the writer could not hold (its size in pixels, the
// file's so far); an uncompressed page that takes a classic file past 4 GiB asks for BigTIFF.
void CheckWriteLimits(TImageIO& io, TOutput& output, int index, const TFileForm& form) {
  const TIOParamsVals& p = io.Params;
  const TPageToWrite page{io.Bitmap().Width(),
                          io.Bitmap().Height(),
                          p.SamplesPerPixel,
                          p.BitsPerSample,
                          p.TiffCompression,
                          index > 0 ? output.Stream().Size() : 0,
                          form.big};
  if (!form.big && form.mayGrow && OutgrowsClassicTiff(page)) throw TOutgrewClassic{};
  const std::string limit = TiffWriteLimitProblem(page);
  if (!limit.empty()) throw CliError(kExitOutput, output.Name() + ": not written: " + limit);
}

// A page that stopped at an offset past 4 GiB: BigTIFF, or refused when classic was asked for.
void CheckOutgrown(const TWrittenPage& written, const TOutput& output, const TFileForm& form) {
  if (!written.OutgrewClassic) return;
  if (form.mayGrow) throw TOutgrewClassic{};
  throw CliError(kExitOutput, output.Name() +
                                  ": not written: a classic TIFF file holds at most 4 GiB and "
                                  "the output passes it (--no-bigtiff); the file was not changed");
}

TWrittenPage WritePage(TImageIO& io, TOutput& output, int index, const TCarriedTags& tags,
                       TProgress& progress, const TFileForm& form) {
  TStream& stream = output.Stream();
  io.Params.SetPageIndex(index);  // an inserted page goes after those written before it
  io.Params.TiffBigTiff = form.big;
  bool aborted = false;
  ProgressRecord record(aborted);
  if (progress.Active()) record.OnProgress = [&](void*, int percent) { progress.Report(percent); };
  progress.Begin("saving");
  stream.SetPosition(0);
  const TWrittenPage written =
      WriteTiffPage(stream, index > 0, &io.Bitmap(), io.Params, record, &tags, &output.Chain());
  progress.Done();
  CheckOutgrown(written, output, form);
  CheckWritten(aborted, output);
  return written;
}

// A page kept as it was: its stored data and tags copied, nothing decoded.
TWrittenPage CopyPage(const TInput& input, const TiffPage& page, TOutput& output, int index,
                      const TFileForm& form) {
  bool aborted = false;
  ProgressRecord record(aborted);
  TStream& stream = output.Stream();
  stream.SetPosition(0);
  const TWrittenPage written =
      CopyTiffPage(stream, index > 0, index, CarriedTags(page, input.File().LittleEndian(), false),
                   input.Stream(), 0, record, &output.Chain(), form.big);
  CheckOutgrown(written, output, form);
  CheckWritten(aborted, output);
  return written;
}

struct PagePlan {
  int page = 0;  // of the output
  TForm asked;
  TFormChecks checks;
  TForm written;
};

// One line naming every setting that was written otherwise than asked, or "".
std::string Substitutions(const std::vector<PagePlan>& plans, size_t pages) {
  std::string line, previous;
  for (size_t i = 0; i < plans.size(); ++i) {
    const std::string text = FormDifferences(plans[i].asked, plans[i].written, plans[i].checks);
    if (text.empty() || text == previous) continue;
    if (!line.empty()) line += "; ";
    if (pages > 1) line += "page " + std::to_string(plans[i].page) + ": ";
    line += text;
    previous = text;
  }
  return line;
}

void NoteDropped(const std::vector<uint16_t>& tags, std::vector<uint16_t>& dropped) {
  for (uint16_t tag : tags)
    if (std::find(dropped.begin(), dropped.end(), tag) == dropped.end()) dropped.push_back(tag);
}

TForm FormOfWritten(const TWrittenForm& f) {
  return {f.Compression, f.Bits, f.Samples, f.Photometric, f.FillOrder};
}

struct TPagesWritten {
  std::vector<PagePlan> plans;
  std::vector<uint16_t> dropped;
};

// Writes the pages into the output in the file's form; throws TOutgrewClassic when a classic file
// would pass 4 GiB and may become BigTIFF.
TPagesWritten WritePages(const CliOptions& o, const TInput& input, const std::vector<int>& pages,
                         TOutput& output, TImageIO& io, TProgress& progress,
                         const TFileForm& form) {
  TPagesWritten written;
  std::vector<PagePlan>& plans = written.plans;
  std::vector<uint16_t>& dropped = written.dropped;
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string where =
        pages.size() > 1 ? "page " + std::to_string(pages[i]) + ": " : std::string();
    progress.Page(static_cast<int>(i), static_cast<int>(pages.size()));
    const int index = static_cast<int>(i);
    // adjust --page N keeps the other pages as they are stored (an old-style JPEG page, whose
    // tables lie apart from its data, is written anew).
    const bool kept = o.command == Command::Adjust && o.page && pages[i] != *o.page;
    if (kept) {
      const TiffPage stored = input.File().Page(pages[i]);
      if (stored.Form().Compression != kCompressionOldJpeg) {
        NoteDropped(CopyPage(input, stored, output, index, form).Dropped, dropped);
        continue;
      }
    }
    const TiffPage page = LoadPage(io, o, input, pages[i], where, progress, form.again);
    WithSizeErrors(input, io.Params, [&] {
      if (o.command == Command::Adjust && !kept) Adjust(io.Bitmap(), o, progress);
      PagePlan plan;
      plan.page = index;
      plan.asked =
          ChooseForm(o, io, plan.checks, [&] { CheckWriteLimits(io, output, index, form); });
      io.Params.TiffJpegQuality = JpegQualityFor(o, page);
      if (o.deflateLevel) io.Params.TiffDeflateLevel = *o.deflateLevel;
      if (o.zstdLevel) io.Params.TiffZstdLevel = *o.zstdLevel;
      const TCarriedTags tags = CarriedTags(page, input.File().LittleEndian(), o.autoOrient);
      const TWrittenPage page = WritePage(io, output, index, tags, progress, form);
      plan.written = FormOfWritten(page.Written);
      plans.push_back(plan);
      NoteDropped(page.Dropped, dropped);
    });
  }
  return written;
}
}  // namespace

int RunOne(const CliOptions& o, const std::string& inName, const std::string& outName) {
  const TInput input(inName);
  TIOParamsVals header;
  ReadPageHeader(input, o.page.value_or(0), header);
  const int pageCount = input.File().PageCount();
  const std::vector<int> pages = PagesToWrite(o, pageCount);
  TOutput output(outName);
  TImageIO io;
  TProgress progress(io, o);
  io.Params.AdjustOrientation = o.autoOrient;
  // The input's form unless one is asked for.
  TFileForm form{o.bigTiff.value_or(input.File().BigTiff()), !o.bigTiff.has_value()};
  TPagesWritten written;
  for (;;) {
    try {
      written = WritePages(o, input, pages, output, io, progress, form);
      break;
    } catch (const TOutgrewClassic&) {
      // Every page again, from the start of the file: the header and every link change (a
      // BigTIFF never outgrows, so this happens once at most).
      form.big = form.again = true;
      output.Restart();
    }
  }
  const std::vector<PagePlan>& plans = written.plans;
  const std::vector<uint16_t>& dropped = written.dropped;
  const std::string changed = Substitutions(plans, pages.size());
  if (!changed.empty()) {
    if (o.strict)
      throw CliError(kExitUsage,
                     output.Name() + ": not written (--strict): the writer would give " + changed);
    Complain(output.Name() +
             (o.command == Command::Adjust
                  ? ": the input's form cannot be written as it is; written with "
                  : ": written with ") +
             changed);
  }
  if (form.again)
    Complain(output.Name() + ": written as BigTIFF: a classic TIFF file holds at most 4 GiB");
  if (!dropped.empty()) Complain(output.Name() + ": " + DroppedTagsText(dropped));
  output.Commit();
  return kExitDone;
}
