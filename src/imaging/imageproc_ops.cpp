// TImageProc: the two colour operations.
#include <algorithm>
#include <string>
#include <vector>

#include "imaging/imageproc.h"
#include "imaging/imageproc_kernels.h"

namespace {
// One thread is worth starting per this many pixels: below it the start-up
// costs more than the thread saves.
constexpr int64_t kRGBPixelsPerThread = 1 << 18;
constexpr int64_t kHSLPixelsPerThread = 1 << 15;

std::string Caption(const char* name, int a, int b, int c) {
  return std::string(name) + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c);
}
}  // namespace

// Runs run(pixels, count) over each row of the region of work, spread over
// threads, one per pixelsPerThread pixels at most. A progress handler hears,
// on this thread, of the rows done so far as each band of them is done (of
// each row, when the work takes one thread: then the handler sees exactly the
// rows before it processed). A temporary-file buffer hands out one row at a
// time and is always done in order.
template <class Run>
void TImageProc::ProcessRows(TProcessingWork& work, int64_t pixelsPerThread, Run&& run) {
  TIEBitmap& buffer = *work.buffer;
  const TIEPixelFormat format = buffer.PixelFormat();
  if (format != ieRGB24 && format != ieRGB48) return;
  const int xl = std::min(work.x2, buffer.Width()) - 1;
  const int yl = std::min(work.y2, buffer.Height()) - 1;
  const int x1 = work.x1, y1 = work.y1;
  if (x1 > xl || y1 > yl) return;
  const int count = xl - x1 + 1;
  const int64_t offset = int64_t{format == ieRGB48 ? 6 : 3} * x1;
  const int threads = ThreadsFor(yl - y1 + 1, count, pixelsPerThread, MaxThreads);
  const double step = 100.0 / (yl - y1 + 0.5);
  if (buffer.Location() == ieTempFile || (OnProgress && threads == 1)) {
    TStandardFloatMode mode;
    for (int y = y1; y <= yl && !Cancelled(); ++y) {
      run(buffer.RowPointer(y) + offset, count);
      if (OnProgress) OnProgress(this, static_cast<int>((y - y1 + 1) * step));
    }
    return;
  }
  std::vector<uint8_t*> rows;
  rows.reserve(static_cast<size_t>(yl - y1 + 1));
  for (int y = y1; y <= yl; ++y) rows.push_back(buffer.RowPointer(y) + offset);
  const int rowCount = static_cast<int>(rows.size());
  const auto runRow = [&](uint8_t* row) {
    if (!Cancelled()) run(row, count);
  };
  if (!OnProgress) {
    RunRows(rows.data(), rowCount, threads, runRow);
    return;
  }
  // With a handler the rows still run on the workers; the handler hears of each band in order.
  RunRowsReporting(rows.data(), rowCount, threads, runRow,
                   [&](int done) { OnProgress(this, static_cast<int>(done * step)); });
}

// The operations take 8-bit and 16-bit RGB; the dialog's images are 8-bit.
constexpr TIEPixelFormatSet kRGBFormats = FormatBit(ieRGB24) | FormatBit(ieRGB48);

TPixelRun RGBShiftRun(bool wide, int r, int g, int b) {
  if (wide)
    return [r, g, b](uint8_t* pixels, int count) { IntensityRGB48Run(pixels, count, r, g, b); };
  return [shift = TRGBShift(r, g, b)](uint8_t* pixels, int count) {
    IntensityRGBRun(pixels, count, shift);
  };
}

TPixelRun HSLShiftRun(bool wide, int hue, int saturation, int lightness) {
  return [wide, shift = THSLShift(hue, saturation, lightness)](uint8_t* pixels, int count) {
    (wide ? HSLvar48Run : HSLvarRun)(pixels, count, shift);
  };
}

void TImageProc::IntensityRGBall(int r, int g, int b) {
  TProcessingWork work;
  if (!StartProcessing(kRGBFormats, Caption("IntensityRGBall ", r, g, b), work)) return;
  ProcessRows(work, kRGBPixelsPerThread,
              RGBShiftRun(work.buffer->PixelFormat() == ieRGB48, r, g, b));
  FinishProcessing(work);
}

void TImageProc::HSLvar(int hue, int saturation, int lightness) {
  TProcessingWork work;
  if (!StartProcessing(kRGBFormats, Caption("HSLvar ", hue, saturation, lightness), work)) return;
  ProcessRows(work, kHSLPixelsPerThread,
              HSLShiftRun(work.buffer->PixelFormat() == ieRGB48, hue, saturation, lightness));
  FinishProcessing(work);
}
