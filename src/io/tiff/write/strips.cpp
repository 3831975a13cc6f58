#include "io/tiff/write/strips.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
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

// The rows of strip i: [first, end).
struct StripRows {
  int first, end;
};
StripRows RowsOfStrip(const TStripPlan& plan, int height, int64_t i) {
  const int first = static_cast<int>(i * plan.RowsPerStrip);
  return {first, std::min(height, first + plan.RowsPerStrip)};
}

// Whether strips may be encoded side by side: rows are read from buffers in memory, and the row
// step shares no state between strips (a quantizer keeps a cache of its searches).
bool EncodesSideBySide(TIEBitmap& bitmap, const StripEncoding& enc, int strips) {
  if (strips < 2 || OrderedRunThreads() < 2 || enc.Quantizer) return false;
  if (bitmap.Location() == ieTempFile) return false;
  return !bitmap.HasAlphaChannel() || bitmap.AlphaChannel()->Location() != ieTempFile;
}

}  // namespace

// Encoded strips that wait in their slots, in order, and go to the stream together: a file stream
// hands them to the system in one call.
class TStripGather {
 public:
  TStripGather(TStream& stream, bool& abortFlag, int64_t most)
      : stream_(stream), abort_(abortFlag), most_(static_cast<size_t>(most)) {}

  // Adds the strip and its place in the file to the strip tables, and writes out what waits once
  // it is `most` strips; false (the abort flag set) when a write fell short or the strip would end
  // beyond what the file's offsets address. The strip's bytes must stay as they are until
  // written.
  bool Add(const TMemoryStream& strip, std::vector<uint64_t>& offsets,
           std::vector<uint64_t>& counts, TPendingDirectory& dir) {
    const int64_t size = static_cast<int64_t>(strip.Bytes().size());
    const int64_t at = stream_.Position() + bytes_;
    if (abort_ || !dir.Holds(at) || !dir.Holds(at + size)) return false;
    pieces_.emplace_back(strip.Memory(), static_cast<size_t>(size));
    bytes_ += size;
    offsets.push_back(static_cast<uint64_t>(at));
    counts.push_back(static_cast<uint64_t>(size));
    if (pieces_.size() >= most_) WriteOut();
    return !abort_;
  }

  void WriteOut() {
    WriteChecked(stream_, abort_, pieces_, bytes_);
    pieces_.clear();
    bytes_ = 0;
  }

 private:
  TStream& stream_;
  bool& abort_;
  const size_t most_;
  std::vector<std::span<const uint8_t>> pieces_;
  int64_t bytes_ = 0;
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
  if (EncodesSideBySide(band, enc_, strips))
    EncodeSideBySide(band, skip, first, rows, prepared.RowBytes(), step);
  else
    EncodeInTurn(band, skip, first, rows, prepared, step);
}

// One strip after another, each row reported before it is encoded and written.
void TStripWriter::EncodeInTurn(TIEBitmap& band, int skip, int first, int rows,
                                TRowPreparer& prepared, const TBandRowsStep& step) {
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

// Strips encoded into memory on the workers and written here in their order, a window of them at
// a time, each row reported as its strip is done; an abort stops the strips not yet begun. What
// the band's strips left waiting goes out before the next band is taken.
void TStripWriter::EncodeSideBySide(TIEBitmap& band, int skip, int first, int rows,
                                    int64_t rowBytes, const TBandRowsStep& step) {
  const int width = band.Width();
  const int64_t stripBytes = std::max<int64_t>(rowBytes * plan_.RowsPerStrip, 1);
  const int64_t held = enc_.Compression == kCompressionNone ? kUncompressedBytes : kEncodedBytes;
  const int64_t window =
      std::clamp<int64_t>(held / stripBytes, 1, 2 * int64_t{OrderedRunThreads()});
  // Slots for a window of strips being encoded and half a window waiting to be written (more
  // would hold more memory than it saves system calls): a strip up to `window` past the last one
  // done never lands in a slot that waits. Each slot has room for a strip's rows as they are,
  // taken once for the whole page: memory a worker takes and gives back would stay with that
  // worker's part of the heap.
  const int64_t waiting = std::max<int64_t>(window / 2, 1);
  const int64_t slots = window + waiting;
  if (static_cast<int64_t>(slots_.size()) != slots) {
    slots_ = std::vector<TMemoryStream>(static_cast<size_t>(slots));
    for (TMemoryStream& slot : slots_) slot.Bytes().reserve(static_cast<size_t>(stripBytes));
    gather_ = std::make_unique<TStripGather>(stream_, progress_.AbortFlag, waiting);
  }
  const TStripPlan inBand{plan_.RowsPerStrip, (rows + plan_.RowsPerStrip - 1) / plan_.RowsPerStrip};
  RunInOrder(
      inBand.PlannedStrips, window, [](int64_t, int) {},
      [&](int64_t i, int) {
        TMemoryStream& out = slots_[static_cast<size_t>(i % slots)];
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
        return gather_->Add(slots_[static_cast<size_t>(i % slots)], offsets_, counts_, dir_);
      });
  if (!progress_.AbortFlag) gather_->WriteOut();
}

void TStripWriter::Finish() {
  if (progress_.AbortFlag) return;
  if (enc_.Compression != kCompressionJpeg)
    AddStripTags(dir_, plan_.RowsPerStrip, offsets_, counts_);
  else if (!offsets_.empty())
    AddStripTags(dir_, height_, offsets_, counts_);
}
