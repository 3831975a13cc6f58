#include "io/tiff/write/strips.h"

#include <algorithm>
#include <memory>
#include <span>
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

void WriteJpegStrip(TStream& stream, TIEBitmap& bitmap, TPendingDirectory& dir,
                    ProgressRecord& progress, const StripEncoding& enc) {
  const uint64_t offset = dir.Position();
  TIOParamsVals jpegParams(nullptr);
  jpegParams.JpegQuality = enc.JpegQuality;
  jpegParams.JpegColorSpace = enc.JpegColorSpace;
  WriteJPEGStream(stream, bitmap, jpegParams, progress);
  if (progress.AbortFlag) return;
  AddStripTags(dir, bitmap.Height(), {offset}, {dir.Position() - offset});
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

// One strip after another, each row reported before it is encoded and written.
void EncodeInTurn(TStream& stream, TIEBitmap& bitmap, ProgressRecord& progress,
                  const StripEncoding& enc, const TStripPlan& plan, TRowPreparer& rows,
                  std::vector<uint64_t>& offsets, std::vector<uint64_t>& counts,
                  TPendingDirectory& dir) {
  const int height = bitmap.Height();
  const std::unique_ptr<StripEncoder> coder = MakeEncoder(enc, bitmap.Width(), rows.RowBytes());
  uint64_t stripStart = dir.Position();
  int inStrip = 0;
  for (int y = 0; y < height; ++y) {
    if (progress.OnProgress)
      progress.OnProgress(progress.Sender, static_cast<int>(TruncToInt(y * progress.RowFraction)));
    if (!coder->EncodeRow(rows.Prepare(y), stream).Ok()) progress.AbortFlag = true;
    if (progress.AbortFlag) return;
    if (++inStrip < plan.RowsPerStrip && y + 1 < height) continue;
    if (!coder->EndStrip(stream).Ok()) progress.AbortFlag = true;
    const uint64_t end = dir.Position();
    offsets.push_back(stripStart);
    counts.push_back(end - stripStart);
    stripStart = end;
    inStrip = 0;
  }
}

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

// Strips encoded into memory on the workers and written here in their order, a window of them at
// a time, each row reported as its strip is done; an abort stops the strips not yet begun.
void EncodeSideBySide(TStream& stream, TIEBitmap& bitmap, ProgressRecord& progress,
                      const StripEncoding& enc, const TStripPlan& plan, int64_t rowBytes,
                      std::vector<uint64_t>& offsets, std::vector<uint64_t>& counts,
                      TPendingDirectory& dir) {
  const int height = bitmap.Height(), width = bitmap.Width();
  const int64_t stripBytes = std::max<int64_t>(rowBytes * plan.RowsPerStrip, 1);
  const int64_t held = enc.Compression == kCompressionNone ? kUncompressedBytes : kEncodedBytes;
  const int64_t window =
      std::clamp<int64_t>(held / stripBytes, 1, 2 * int64_t{OrderedRunThreads()});
  // Slots for a window of strips being encoded and half a window waiting to be written (more
  // would hold more memory than it saves system calls): a strip up to `window` past the last one
  // done never lands in a slot that waits. Each slot has room for a strip's rows as they are,
  // taken here once for the whole run: memory a worker takes and gives back would stay with that
  // worker's part of the heap.
  const int64_t waiting = std::max<int64_t>(window / 2, 1);
  const int64_t slots = window + waiting;
  std::vector<TMemoryStream> encoded(static_cast<size_t>(slots));
  for (TMemoryStream& slot : encoded) slot.Bytes().reserve(static_cast<size_t>(stripBytes));
  TStripGather gather(stream, progress.AbortFlag, waiting);
  RunInOrder(
      plan.PlannedStrips, window, [](int64_t, int) {},
      [&](int64_t i, int) {
        TMemoryStream& out = encoded[static_cast<size_t>(i % slots)];
        out.SetSize(0);
        TRowPreparer rows(bitmap, enc);
        const std::unique_ptr<StripEncoder> coder = MakeEncoder(enc, width, rows.RowBytes());
        const StripRows strip = RowsOfStrip(plan, height, i);
        // Writes to memory never fall short (running out of it throws): no status to look at.
        for (int y = strip.first; y < strip.end; ++y) coder->EncodeRow(rows.Prepare(y), out);
        coder->EndStrip(out);
      },
      [&](int64_t i) {
        const StripRows strip = RowsOfStrip(plan, height, i);
        for (int y = strip.first; y < strip.end; ++y) {
          if (progress.OnProgress)
            progress.OnProgress(progress.Sender,
                                static_cast<int>(TruncToInt(y * progress.RowFraction)));
          if (progress.AbortFlag) return false;
        }
        return gather.Add(encoded[static_cast<size_t>(i % slots)], offsets, counts, dir);
      });
  if (!progress.AbortFlag) gather.WriteOut();
}

}  // namespace

void WriteStrips(TStream& stream, TIEBitmap& bitmap, TPendingDirectory& dir,
                 ProgressRecord& progress, StripEncoding& enc) {
  if (enc.Compression == kCompressionJpeg) {
    WriteJpegStrip(stream, bitmap, dir, progress, enc);
    return;
  }
  const int height = bitmap.Height();
  const TStripPlan plan = PlanStrips(height, bitmap.RowLength(), enc.Compression);
  enc.HasExtraAlpha = WritesExtraAlpha(bitmap, enc);
  TRowPreparer rows(bitmap, enc);

  std::vector<uint64_t> offsets, counts;
  offsets.reserve(static_cast<size_t>(plan.PlannedStrips));
  counts.reserve(static_cast<size_t>(plan.PlannedStrips));
  if (rows.HasRows() && height > 0) {
    progress.RowFraction = 100.0 / height;
    if (EncodesSideBySide(bitmap, enc, plan.PlannedStrips))
      EncodeSideBySide(stream, bitmap, progress, enc, plan, rows.RowBytes(), offsets, counts, dir);
    else
      EncodeInTurn(stream, bitmap, progress, enc, plan, rows, offsets, counts, dir);
    if (progress.AbortFlag) return;
  }
  AddStripTags(dir, plan.RowsPerStrip, offsets, counts);
}
