#include "io/tiff/write/strips.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "io/codecs/strip_codec.h"
#include "io/codecs/write_checked.h"
#include "io/jpeg/jpeg_stream.h"
#include "io/tiff/tags.h"
#include "io/tiff/write/rows.h"
#include "platform/ordered_run.h"

namespace {

constexpr int64_t kStripTarget = 524288;

// The encoder of the page's compression, made once and used strip after strip.
std::unique_ptr<StripEncoder> MakeEncoder(const StripEncoding& enc, int width, int64_t rowBytes) {
  return MakeStripEncoder({.Compression = enc.Compression,
                           .T4Options = static_cast<uint32_t>(enc.T4Options),
                           .FillOrder = enc.FillOrder,
                           .Width = width,
                           .RowLength = rowBytes,
                           .LzwEncoder = enc.LzwEncoder,
                           .Level = enc.Level});
}

void AddStripTags(TPendingDirectory& dir, int rowsPerStrip, const std::vector<uint64_t>& offsets,
                  const std::vector<uint64_t>& counts) {
  dir.AddTagLong(kTagRowsPerStrip, static_cast<uint32_t>(rowsPerStrip));
  dir.AddTagOffsets(kTagStripOffsets, offsets);
  dir.AddTagOffsets(kTagStripByteCounts, counts);
}

// The whole page as one JPEG stream; its place in the file is the page's one strip.
void WriteJpegStrip(TStream& stream, TIEBitmap& bitmap, TPendingDirectory& dir,
                    ProgressRecord& progress, const StripEncoding& enc,
                    std::vector<uint64_t>& offsets, std::vector<uint64_t>& counts) {
  const uint64_t offset = dir.Position();
  TIOParamsVals jpegParams(nullptr);
  jpegParams.JpegQuality = enc.JpegQuality;
  jpegParams.JpegColorSpace = enc.JpegColorSpace;
  WriteJPEGStream(stream, bitmap, jpegParams, progress);
  if (progress.AbortFlag) return;
  offsets.push_back(offset);
  counts.push_back(dir.Position() - offset);
}

}  // namespace

TStripPlan PlanStrips(int height, int rowLength, int compression) {
  if (compression == kCompressionJpeg) return {height, 1};
  const int64_t n = std::max<int64_t>(int64_t{height} * rowLength / kStripTarget, 1);
  TStripPlan plan;
  plan.RowsPerStrip = static_cast<int>(height / n);
  // A row of more than 512 KiB is a strip of its own.
  if (plan.RowsPerStrip == 0 && height > 0) plan.RowsPerStrip = 1;
  plan.PlannedStrips =
      plan.RowsPerStrip == 0 ? 1 : (height + plan.RowsPerStrip - 1) / plan.RowsPerStrip;
  return plan;
}

bool WritesExtraAlpha(TIEBitmap& bitmap, const StripEncoding& enc) {
  const TIEPixelFormat format = bitmap.PixelFormat();
  if ((format != ieRGB24 && format != ieRGB48) || !bitmap.HasAlphaChannel()) return false;
  if (bitmap.AlphaChannel()->AllOpaque) return false;
  const uint8_t p = enc.Photometric;
  if (p == kRecordBlackIsZero || p == kRecordPalette || p == kRecordCmyk || p == kRecordCieLab)
    return false;
  return enc.Compression == kCompressionNone || enc.Compression == kCompressionLzw ||
         enc.Compression == kCompressionPackBits || enc.Compression == kCompressionDeflate ||
         enc.Compression == kCompressionZstd;
}

namespace {

// The encoded strips the writer may hold before it writes them. Uncompressed strips are copies
// of their rows, made about as fast as they are written: fewer of them at a time cost no speed
// and keep the memory beside the image small.
constexpr int64_t kEncodedBytes = 8 << 20;
constexpr int64_t kUncompressedBytes = 3 << 20;
// The encoded strips that may wait for the writing thread: more cost memory and gained nothing
// (8 MiB and 16 MiB measured the same for 24-MP pages).
constexpr int64_t kWaitingBytes = 8 << 20;
// The threads it takes for strips to be written on a thread of their own: with fewer, the
// writing thread takes turns with the encoding ones, and 24-MP pages took 4-8 % longer on two.
constexpr int kWritingThreadCores = 4;

// The rows of strip i: [first, end).
struct StripRows {
  int first, end;
};
StripRows RowsOfStrip(const TStripPlan& plan, int height, int64_t i) {
  const int first = static_cast<int>(i * plan.RowsPerStrip);
  return {first, std::min(height, first + plan.RowsPerStrip)};
}

// Whether strips may be encoded side by side: rows are read from buffers in memory, and the row
// step shares no state between strips (a quantizer keeps a cache of its searches). A lone strip
// goes that way too once the page's strips go through the slots, behind those still waiting.
bool EncodesSideBySide(TIEBitmap& bitmap, const StripEncoding& enc, int strips, bool writing) {
  if (strips < (writing ? 1 : 2) || OrderedRunThreads() < 2 || enc.Quantizer) return false;
  if (bitmap.Location() == ieTempFile) return false;
  return !bitmap.HasAlphaChannel() || bitmap.AlphaChannel()->Location() != ieTempFile;
}

}  // namespace

// Encoded strips that wait in their slots, in order, and go to the stream together (a file stream
// hands them to the system in one call), on a thread of their own where there are cores to spare:
// the rows that follow are decoded and encoded meanwhile, band after band. Strips are counted
// from the page's first one the gather was given.
class TStripGather {
 public:
  // `threaded`: written on a thread of their own, else here as they are handed.
  TStripGather(TStream& stream, bool& abortFlag, int64_t most, bool threaded)
      : stream_(stream),
        abort_(abortFlag),
        most_(static_cast<size_t>(most)),
        threaded_(threaded),
        end_(Position()) {}
  ~TStripGather() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    handed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  TStripGather(const TStripGather&) = delete;
  TStripGather& operator=(const TStripGather&) = delete;

  int64_t Added() const { return added_; }

  // Adds the strip and its place in the file to the strip tables, and hands what waits on once it
  // is `most` strips; false (the abort flag set) when a write fell short
  // or the strip would end beyond what the file's offsets address. The strip's bytes must stay as
  // they are until AwaitWritten returns for it.
  bool Add(const TMemoryStream& strip, std::vector<uint64_t>& offsets,
           std::vector<uint64_t>& counts, TPendingDirectory& dir) {
    const int64_t size = static_cast<int64_t>(strip.Bytes().size());
    if (Failed() || abort_ || !dir.Holds(end_) || !dir.Holds(end_ + size)) return false;
    pending_.pieces.emplace_back(strip.Memory(), static_cast<size_t>(size));
    pending_.bytes += size;
    offsets.push_back(static_cast<uint64_t>(end_));
    counts.push_back(static_cast<uint64_t>(size));
    end_ += size;
    ++added_;
    if (pending_.pieces.size() >= most_) Hand();
    return !abort_;
  }

  // Hands the strips that wait to the writing thread, or writes them here.
  void Hand() {
    if (pending_.pieces.empty()) return;
    if (!threaded_) {
      WriteChecked(stream_, abort_, pending_.pieces, pending_.bytes);
      const std::lock_guard<std::mutex> lock(mutex_);
      writtenStrips_ += static_cast<int64_t>(pending_.pieces.size());
      pending_ = {};
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(pending_));
      if (!thread_.joinable()) thread_ = std::thread([this] { WriteHanded(); });
    }
    pending_ = {};
    handed_.notify_one();
  }

  // Waits until strip `index` is written (or a write failed): its slot may then be reused.
  void AwaitWritten(int64_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    written_.wait(lock, [&] { return writtenStrips_ > index || failed_; });
  }

  // Hands what waits (unless the page was stopped), waits until it is written and sets the abort
  // flag when a write fell short; the stream is then this thread's again.
  void Drain() {
    if (!abort_) Hand();
    std::unique_lock<std::mutex> lock(mutex_);
    written_.wait(lock, [&] { return (queue_.empty() && !writing_) || failed_; });
    if (failed_) abort_ = true;
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    lock.unlock();
    end_ = Position();
  }

 private:
  struct Batch {
    std::vector<std::span<const uint8_t>> pieces;
    int64_t bytes = 0;
  };

  int64_t Position() { return stream_.Position(); }

  bool Failed() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) abort_ = true;
    return failed_;
  }

  // The writing thread: batches in the order they were handed, until a write fails.
  void WriteHanded() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      handed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Once stopped, a page given up is written no further.
      if (stopping_ || failed_) return;
      Batch batch = std::move(queue_.front());
      queue_.pop_front();
      writing_ = true;
      lock.unlock();
      bool fell = false;
      std::exception_ptr error;
      try {
        WriteChecked(stream_, fell, batch.pieces, batch.bytes);
      } catch (...) {
        error = std::current_exception();
        fell = true;
      }
      lock.lock();
      writing_ = false;
      writtenStrips_ += static_cast<int64_t>(batch.pieces.size());
      failed_ = failed_ || fell;
      if (error) error_ = error;
      written_.notify_all();
    }
  }

  TStream& stream_;
  bool& abort_;
  const size_t most_;
  const bool threaded_;
  int64_t end_;        // where the next strip goes in the file
  int64_t added_ = 0;  // strips added
  Batch pending_;      // added, not yet handed
  std::mutex mutex_;
  std::condition_variable handed_;   // the writing thread: a batch to write, or the end
  std::condition_variable written_;  // the others: a batch was written
  std::deque<Batch> queue_;
  bool writing_ = false, failed_ = false, stopping_ = false;
  int64_t writtenStrips_ = 0;
  std::exception_ptr error_;
  std::thread thread_;
};

namespace {
// Tells the progress of page row y.
void ReportRow(ProgressRecord& progress, int y) {
  if (progress.OnProgress)
    progress.OnProgress(progress.Sender, static_cast<int>(TruncToInt(y * progress.RowFraction)));
}
}  // namespace

TStripWriter::TStripWriter(TStream& stream, TPendingDirectory& dir, ProgressRecord& progress,
                           StripEncoding& enc, TIEBitmap& rows, int height)
    : stream_(stream),
      dir_(dir),
      progress_(progress),
      enc_(enc),
      height_(height),
      plan_(PlanStrips(height, rows.RowLength(), enc.Compression)) {
  enc_.HasExtraAlpha = WritesExtraAlpha(rows, enc_);
  offsets_.reserve(static_cast<size_t>(plan_.PlannedStrips));
  counts_.reserve(static_cast<size_t>(plan_.PlannedStrips));
  if (height > 0) progress_.RowFraction = 100.0 / height;
}

TStripWriter::~TStripWriter() = default;

void TStripWriter::AddBand(TIEBitmap& band, int first, const TBandRowsStep& step) {
  int rows = band.Height();
  if (first != next_ || first + rows > height_)
    throw std::invalid_argument("a band must hold the rows that follow those before it");
  next_ = first + rows;
  if (progress_.AbortFlag) return;
  if (enc_.Compression == kCompressionJpeg) {
    if (first != 0 || rows != height_)
      throw std::invalid_argument("a JPEG page is one strip: its band is the whole page");
    WriteJpegStrip(stream_, band, dir_, progress_, enc_, offsets_, counts_);
    return;
  }
  const int perStrip = std::max(plan_.RowsPerStrip, 1);
  int skip = 0;
  if (keptRows_ > 0) {
    // The strip begun in the band before is finished first.
    const int taken = std::min(perStrip - keptRows_, rows);
    if (step) step(band, 0, taken);
    Keep(band, 0, taken);
    skip = taken;
    rows -= taken;
    if (keptRows_ < perStrip && first + skip < height_) return;
    const int stripFirst = first + skip - keptRows_;
    Encode(kept_, 0, stripFirst, keptRows_, {});
    keptRows_ = 0;
  }
  const int whole = first + skip + rows == height_ ? rows : rows / perStrip * perStrip;
  Encode(band, skip, first + skip, whole, step);
  if (whole == rows || progress_.AbortFlag) return;
  if (step) step(band, skip + whole, rows - whole);
  Keep(band, skip + whole, rows - whole);
}

void TStripWriter::Keep(TIEBitmap& band, int skip, int rows) {
  if (kept_.Width() != band.Width() || kept_.PixelFormat() != band.PixelFormat())
    kept_.Allocate(band.Width(), std::max(plan_.RowsPerStrip, 1), band.PixelFormat());
  const size_t bytes = static_cast<size_t>(std::min(kept_.RowLength(), band.RowLength()));
  for (int y = 0; y < rows; ++y)
    std::memcpy(kept_.RowPointer(keptRows_ + y), band.RowPointer(skip + y), bytes);
  keptRows_ += rows;
}

void TStripWriter::Encode(TIEBitmap& band, int skip, int first, int rows,
                          const TBandRowsStep& step) {
  TRowPreparer prepared(band, enc_);
  if (!prepared.HasRows() || rows <= 0) return;
  const int strips = (rows + plan_.RowsPerStrip - 1) / plan_.RowsPerStrip;
  if (EncodesSideBySide(band, enc_, strips, gather_ != nullptr))
    EncodeSideBySide(band, skip, first, rows, prepared.RowBytes(), step);
  else
    EncodeInTurn(band, skip, first, rows, prepared, step);
}

// One strip after another, each row reported before it is encoded and written.
void TStripWriter::EncodeInTurn(TIEBitmap& band, int skip, int first, int rows,
                                TRowPreparer& prepared, const TBandRowsStep& step) {
  if (gather_) gather_->Drain();
  if (progress_.AbortFlag) return;
  if (step) step(band, skip, rows);
  const std::unique_ptr<StripEncoder> coder = MakeEncoder(enc_, band.Width(), prepared.RowBytes());
  uint64_t stripStart = dir_.Position();
  int inStrip = 0;
  for (int y = 0; y < rows; ++y) {
    ReportRow(progress_, first + y);
    if (!coder->EncodeRow(prepared.Prepare(skip + y), stream_).Ok()) progress_.AbortFlag = true;
    if (progress_.AbortFlag) return;
    if (++inStrip < plan_.RowsPerStrip && y + 1 < rows) continue;
    if (!coder->EndStrip(stream_).Ok()) progress_.AbortFlag = true;
    const uint64_t end = dir_.Position();
    offsets_.push_back(stripStart);
    counts_.push_back(end - stripStart);
    stripStart = end;
    inStrip = 0;
  }
}

// Strips encoded into memory on the workers and handed to the writing thread in their order, a
// batch at a time, each row reported as its strip is done; an abort stops the strips not yet
// begun. The band's last strips may be written while the next band is decoded.
void TStripWriter::EncodeSideBySide(TIEBitmap& band, int skip, int first, int rows,
                                    int64_t rowBytes, const TBandRowsStep& step) {
  const int width = band.Width();
  const int64_t stripBytes = std::max<int64_t>(rowBytes * plan_.RowsPerStrip, 1);
  // A step on the rows makes strips of uncompressed rows as costly as encoded ones.
  const int64_t held =
      enc_.Compression == kCompressionNone && !step ? kUncompressedBytes : kEncodedBytes;
  const int64_t window =
      std::clamp<int64_t>(held / stripBytes, 1, 2 * int64_t{OrderedRunThreads()});
  // Slots for a window of strips being encoded and the strips that wait to be written: a batch
  // (more would hold more memory than it saves system calls), or up to kWaitingBytes of them for
  // a writing thread, so that a strip up to `window` past the last one done lands only in a slot
  // already written. Each slot has room for a strip's rows as they are, taken once for the whole
  // page: memory a worker takes and gives back would stay with that worker's part of the heap.
  // Slots made for a wider window (a band's, with a step on its rows) serve a narrower one (the
  // strip the band left open).
  const int64_t batch = std::max<int64_t>(window / 2, 1);
  const bool threaded = OrderedRunThreads() >= kWritingThreadCores;
  const int64_t needed = window + (threaded ? std::max(batch, kWaitingBytes / stripBytes) : batch);
  if (static_cast<int64_t>(slots_.size()) < needed) {
    if (gather_) gather_->Drain();
    if (progress_.AbortFlag) return;
    slots_ = std::vector<TMemoryStream>(static_cast<size_t>(needed));
    for (TMemoryStream& slot : slots_) slot.Bytes().reserve(static_cast<size_t>(stripBytes));
    gather_ = std::make_unique<TStripGather>(stream_, progress_.AbortFlag, batch, threaded);
  }
  const int64_t slots = static_cast<int64_t>(slots_.size());
  const int64_t base = gather_->Added();
  const auto slot = [&](int64_t i) -> TMemoryStream& {
    return slots_[static_cast<size_t>((base + i) % slots)];
  };
  const TStripPlan inBand{plan_.RowsPerStrip, (rows + plan_.RowsPerStrip - 1) / plan_.RowsPerStrip};
  RunInOrder(
      inBand.PlannedStrips, window, [](int64_t, int) {},
      [&](int64_t i, int) {
        gather_->AwaitWritten(base + i - slots);
        TMemoryStream& out = slot(i);
        out.SetSize(0);
        TRowPreparer prepared(band, enc_);
        const std::unique_ptr<StripEncoder> coder = MakeEncoder(enc_, width, prepared.RowBytes());
        const StripRows strip = RowsOfStrip(inBand, rows, i);
        if (step) step(band, skip + strip.first, strip.end - strip.first);
        // Writes to memory never fall short (running out of it throws): no status to look at.
        for (int y = strip.first; y < strip.end; ++y)
          coder->EncodeRow(prepared.Prepare(skip + y), out);
        coder->EndStrip(out);
      },
      [&](int64_t i) {
        const StripRows strip = RowsOfStrip(inBand, rows, i);
        for (int y = strip.first; y < strip.end; ++y) {
          ReportRow(progress_, first + y);
          if (progress_.AbortFlag) return false;
        }
        return gather_->Add(slot(i), offsets_, counts_, dir_);
      });
  if (!progress_.AbortFlag) gather_->Hand();
}

void TStripWriter::Finish() {
  if (gather_) gather_->Drain();
  if (progress_.AbortFlag) return;
  if (enc_.Compression != kCompressionJpeg)
    AddStripTags(dir_, plan_.RowsPerStrip, offsets_, counts_);
  else if (!offsets_.empty())
    AddStripTags(dir_, height_, offsets_, counts_);
}
