// libFuzzer target: ReadTIFF on any bytes, as the load front calls it, plus the reader's other
// modes and the page decoded in bands.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/iebitmap.h"
#include "imaging/iemask.h"
#include "io/ioparams.h"
#include "io/tiff/read/read_tiff.h"
#include "io/tiff/read/tiff_file.h"
#include "platform/stream.h"

namespace {

// Pages larger than a few megapixels are refused by the reader's own limits, so that the run
// measures the reader, not the allocator.
constexpr TiffLimits kLimits{.MaxPixels = int64_t{1} << 20, .MaxBytes = int64_t{1} << 26};

void Read(const std::vector<uint8_t>& bytes, int32_t page, bool native, bool orient,
          bool ignoreAlpha, bool thumbnail) {
  TMemoryStream stream(bytes);
  TIOParamsVals params;
  params.SetPageIndex(page);
  params.NativePixelFormat = native;
  params.AdjustOrientation = orient;
  TIEBitmap bitmap;
  bitmap.SetLocation(ieHeap);
  bitmap.MemoryThreshold = 1 << 30;
  bool aborted = false;
  ProgressRecord progress(aborted);
  progress.OnProgress = [](void*, int) {};
  std::unique_ptr<TIEMask> mask;
  int32_t pages = 0;
  stream.SetPosition(0);
  ReadTIFF(bitmap, stream, pages, params, progress, mask,
           {.BaseAtStreamPosition = true,
            .IgnoreAlpha = ignoreAlpha,
            .ThumbnailMode = thumbnail,
            .Limits = kLimits});
}

// The page band by band, as a streaming caller reads it: bands of `wanted` rows or the nearest
// whole strips or rows of tiles.
void ReadInBands(const std::vector<uint8_t>& bytes, int32_t page, bool native, int wanted) {
  TMemoryStream stream(bytes);
  const TiffFile file(stream, {.Limits = kLimits});
  TiffPage p = file.Page(page);
  if (!p.Verdict().Shown()) return;
  TIOParamsVals params;
  params.NativePixelFormat = native;
  p.Describe(params);
  const int rows = p.BandRows(wanted);
  for (int first = 0; first < p.Form().Height; first += rows) {
    TIEBitmap band;
    band.SetLocation(ieHeap);
    bool aborted = false;
    ProgressRecord progress(aborted);
    std::unique_ptr<TIEMask> mask;
    if (!p.DecodeBand(first, rows, band, mask, params, progress).Shown()) return;
  }
}

// Rows picked here and there, as a view's glance reads them: the last, the first and the
// middle one twice.
void ReadPickedRows(const std::vector<uint8_t>& bytes, int32_t page) {
  TMemoryStream stream(bytes);
  const TiffFile file(stream, {.Limits = kLimits});
  TiffPage p = file.Page(page);
  if (!p.ReadsRowsAlone()) return;
  TIOParamsVals params;
  const int height = p.Form().Height;
  TIEBitmap rows;
  rows.SetLocation(ieHeap);
  bool aborted = false;
  ProgressRecord progress(aborted);
  std::unique_ptr<TIEMask> mask;
  p.DecodeRows({height - 1, 0, height / 2, height / 2}, rows, mask, params, progress);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  // The plug-in's own call, then the other modes, chosen by the input's last byte.
  Read(bytes, 0, false, false, false, false);
  const uint8_t mode = size ? data[size - 1] : 0;
  Read(bytes, mode & 3, (mode & 4) != 0, (mode & 8) != 0, (mode & 16) != 0, (mode & 32) != 0);
  if (mode & 64) ReadInBands(bytes, mode & 3, (mode & 4) != 0, (mode & 128) ? 1 : 16);
  if (mode & 64) ReadPickedRows(bytes, mode & 3);
  return 0;
}
