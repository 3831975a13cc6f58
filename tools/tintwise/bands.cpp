#include "bands.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "imaging/imageproc_kernels.h"
#include "io/failure_text.h"
#include "io/tiff/tags.h"
#include "io/tiff/write/params.h"
#include "page_steps.h"
#include "page_tags.h"
#include "platform/ordered_run.h"
#include "platform/placing.h"
#include "platform/workers.h"

namespace {

// The form the page gets when it can be done band by band: colour rows written as colour rows,
// or bilevel rows converted into bilevel rows (adjusted ones take the form of the picture made).
std::optional<TFormChoice> BandedForm(const CliOptions& o, const TiffPage& page,
                                      const TIOParamsVals& p) {
  const TiffPageForm& f = page.Form();
  if (o.allowDamaged || f.Alpha || f.Compression == kCompressionOldJpeg) return std::nullopt;
  if (o.autoOrient && f.Orientation > 1) return std::nullopt;
  // A page of one strip (or one row of tiles) is one band: it goes whole.
  if (page.BandRows(1) >= f.Height) return std::nullopt;
  const TIEPixelFormat format = f.LoadFormat(p.NativePixelFormat);
  const bool colour = format == ieRGB24 || format == ieRGB48;
  if (!colour && (format != ieGray1 || o.command != Command::Convert)) return std::nullopt;
  std::optional<TFormChoice> choice = DecideForm(o, p, nullptr);
  if (!choice) return std::nullopt;
  const TForm& out = choice->form;
  const bool bilevelOut = out.samples == 1 && out.bits == 1;
  if (colour ? out.samples == 1 || !IsRowRecordCompression(out.compression)
             : !bilevelOut || !(IsRowRecordCompression(out.compression) ||
                                IsFaxRecordCompression(out.compression)))
    return std::nullopt;
  return choice;
}

// Bands of the page decoded from its strips or tiles, one after the other; each starts on the
// first row of a strip (or a row of tiles).
class TBandDecoder {
 public:
  TBandDecoder(const TInput& input, TiffPage& page, const TIOParamsVals& record,
               const std::string& where)
      : input_(input), page_(page), where_(where) {
    params_.SetPageIndex(record.TiffPageIndex);
    page_.Describe(params_);
    params_.NativePixelFormat = record.NativePixelFormat;
    params_.TiffLzwDecoder = record.TiffLzwDecoder;
  }

  // Decodes page rows [first, first + rows) into `band`, rows past the page's end left out.
  void Decode(int first, int rows, TIEBitmap& band) {
    bool aborted = false;
    ProgressRecord progress(aborted);
    TiffVerdict verdict;
    WithSizeErrors(input_, params_, [&] {
      verdict = page_.DecodeBand(first, rows, band, alpha_, params_, progress);
    });
    // A damaged strip met late fails the page as one met first: nothing is put in place.
    if (!verdict.Shown())
      throw CliError(kExitInput, input_.Name() + ": " + where_ + TiffVerdictText(verdict));
  }
  bool HasAlpha() const { return alpha_ != nullptr; }

 private:
  const TInput& input_;
  TiffPage& page_;
  const std::string& where_;
  TIOParamsVals params_;
  std::unique_ptr<TIEMask> alpha_;
};

// The bands of a page in order, each decoded on a thread of its own while the one before it is
// encoded and written, with workers of its own (two bands are held); or in turn, on one thread.
// `first` holds the page's first rows, decoded already: when they are the first band (a page of
// one strip, say), they are taken as it, not decoded again.
class TBandsAhead {
 public:
  TBandsAhead(TBandDecoder& decoder, int bandRows, int height, bool beside, TIEBitmap& first)
      : decoder_(decoder), bandRows_(bandRows), height_(height) {
    if (first.Height() == std::min(bandRows, height)) {
      first.TransferStorageTo(buffers_[0]);
      decoded_ = 1;
    }
    if (!beside || bandRows_ >= height_) return;
    pool_ = std::make_unique<WorkerPool>(HardwareThreads());
    thread_ = std::thread([this] { DecodeAll(); });
  }
  ~TBandsAhead() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  TBandsAhead(const TBandsAhead&) = delete;
  TBandsAhead& operator=(const TBandsAhead&) = delete;

  // The next band, from page row `first`: rethrows what its decode threw.
  TIEBitmap& Take(int first) {
    const int k = taken_++;
    TIEBitmap& band = buffers_[k % 2];
    if (!thread_.joinable()) {
      if (k >= decoded_) decoder_.Decode(first, bandRows_, band);
      return band;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return decoded_ > k || failed_ == k; });
    if (failed_ == k) std::rethrow_exception(error_);
    return band;
  }
  // The band taken last is done with: its buffer may take the band after the next.
  void Release() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      released_ = taken_;
    }
    changed_.notify_all();
  }

 private:
  void DecodeAll() {
    const TWorkersScope workers(*pool_);
    for (int k = decoded_; int64_t{k} * bandRows_ < height_; ++k) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || k - released_ < 2; });
        if (stopping_) return;
      }
      std::exception_ptr error;
      try {
        decoder_.Decode(k * bandRows_, bandRows_, buffers_[k % 2]);
      } catch (...) {
        error = std::current_exception();
      }
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (error) {
          error_ = error;
          failed_ = k;
        } else {
          decoded_ = k + 1;
        }
      }
      changed_.notify_all();
      if (error) return;
    }
  }

  TBandDecoder& decoder_;
  const int bandRows_, height_;
  TIEBitmap buffers_[2];
  int taken_ = 0;  // the taker's
  std::unique_ptr<WorkerPool> pool_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int decoded_ = 0, released_ = 0, failed_ = -1;
  bool stopping_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

// adjust's colour operation on rows [first, first + rows) of an 8-bit or 16-bit RGB band, on
// this thread: the kernels TImageProc runs on each row of a picture.
void AdjustRowsHere(TIEBitmap& band, const CliOptions& o, int first, int rows) {
  const TStandardFloatMode mode;
  const bool wide = band.PixelFormat() == ieRGB48;
  const int* v = o.shift;
  const TPixelRun run =
      o.rgb ? RGBShiftRun(wide, v[0], v[1], v[2]) : HSLShiftRun(wide, v[0], v[1], v[2]);
  for (int y = first; y < first + rows; ++y) run(band.RowPointer(y), band.Width());
}

// The number of output strips a band holds: 24 (12 MiB of rows; two bands are held). A thread
// left without a strip at a band's end leaves its core to the next band's decode.
constexpr int kStripsPerBand = 24;

}  // namespace

std::optional<TBandedPage> WritePageInBands(const CliOptions& o, const TInput& input, int pageIndex,
                                            int index, const std::string& where, TImageIO& io,
                                            TOutput& output, TProgress& progress,
                                            const TFileForm& file) {
  TiffPage page = input.File().Page(pageIndex);
  TIOParamsVals& p = io.Params;
  // The record as a whole load of the page leaves it (16-bit pages of unsigned samples at their
  // own depth), before anything is decoded.
  p.SetPageIndex(pageIndex);
  p.ClearMetadata();
  page.Describe(p);
  const TiffPageForm& f = page.Form();
  p.NativePixelFormat = (f.NativeFormat == ieGray16 || f.NativeFormat == ieRGB48) &&
                        f.SampleFormat == kSampleFormatUInt;
  const std::optional<TFormChoice> choice = BandedForm(o, page, p);
  if (!choice) return std::nullopt;

  // The first band tells the format of the rows; one unlike the tags' (which a whole load would
  // widen, say) leaves the page to the whole-page path.
  TBandDecoder decoder(input, page, p, where);
  TIEBitmap probe;
  decoder.Decode(0, page.BandRows(1), probe);
  const TIEPixelFormat decodedFormat = probe.PixelFormat();
  if (decoder.HasAlpha() || decodedFormat != f.LoadFormat(p.NativePixelFormat)) return std::nullopt;

  const int width = f.Width, height = f.Height;
  ApplyForm(p, choice->form);
  CheckWriteLimits(p, width, height, output, index, file);
  p.TiffJpegQuality = JpegQualityFor(o, page);
  SetCodecLevels(o, p);
  p.TiffBigTiff = file.big;
  const TCarriedTags tags = CarriedTags(page, input.File().LittleEndian(), o.autoOrient);

  // The writer's strips decide the bands; their rows have the decoded format, fitted as each band
  // will be.
  const auto fit = [&](TIEBitmap& band) {
    if (o.command == Command::Adjust) AdjustRows(band, o, progress.Threads(), nullptr);
    FitRows(band, choice->form, o.command);
  };
  // (The colour operation keeps an RGB format.)
  TIEBitmap form;
  form.Allocate(width, 1, decodedFormat);
  FitRows(form, choice->form, o.command);
  // Rows that keep their format are adjusted strip by strip on the threads that encode them;
  // others are fitted band by band first.
  const bool refits = form.PixelFormat() != decodedFormat;
  TBandRowsStep step;
  if (!refits && o.command == Command::Adjust)
    step = [&](TIEBitmap& band, int first, int rows) { AdjustRowsHere(band, o, first, rows); };

  TStream& stream = output.Stream();
  stream.SetPosition(0);
  bool aborted = false;
  ProgressRecord record(aborted);
  if (progress.Active()) record.OnProgress = [&](void*, int percent) { progress.Report(percent); };
  progress.Begin(o.command == Command::Adjust ? "adjusting" : "converting");
  TTiffPageWriter writer(stream, index > 0, p, record, &tags, &output.Chain());
  if (writer.BeginBands(form, height)) {
    const int threads = progress.Threads() == 0 ? OrderedRunThreads() : progress.Threads();
    const int bandRows = page.BandRows(writer.RowsPerStrip() * kStripsPerBand);
    TBandsAhead bands(decoder, bandRows, height, threads > 1, probe);
    for (int first = 0; first < height && !aborted; first += bandRows) {
      TIEBitmap& band = bands.Take(first);
      if (band.Height() != std::min(bandRows, height - first))
        throw CliError(kExitInput,
                       input.Name() + ": " + where + "the page has fewer rows than its tags say");
      if (refits) fit(band);
      writer.AddBand(band, first, step);
      bands.Release();
      InterruptTestPoint("band");
    }
  }
  TBandedPage done{choice->asked, ChecksFor(choice->asked), writer.Finish()};
  progress.Done();
  CheckOutgrown(done.written, output, file);
  CheckWritten(aborted, output);
  return done;
}
