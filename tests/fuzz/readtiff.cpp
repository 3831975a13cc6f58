// libFuzzer target: ReadTIFF on any bytes, as the load front calls it, plus the reader's other
// modes. Pages whose declared size would take more than a few megapixels are only parsed, so
// that the run measures the reader, not the allocator.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/iebitmap.h"
#include "imaging/iemask.h"
#include "io/ioparams.h"
#include "io/tiff/directory.h"
#include "io/tiff/read/read_tiff.h"
#include "io/tiff/tags.h"
#include "platform/stream.h"

namespace {

constexpr int64_t kMaxPixels = int64_t{1} << 20;
constexpr int64_t kMaxRowBytes = int64_t{1} << 24;

// Whether the page's declared geometry (with the tile loop's temporary growth) is small enough
// to decode here.
bool SmallEnough(TStream& stream, int32_t page) {
  TagDirectory dir;
  dir.Source = &stream;
  uint8_t header[8] = {};
  ReadAt(dir, 0, header, 8);
  dir.LittleEndian = header[0] == 'I';
  int32_t pages = 0;
  if (!WalkDirectoryChain(dir, page, ToHost32(header + 4, dir.LittleEndian), pages)) return true;
  auto positive = [](int64_t v) { return v > 0 ? v : 0; };
  const int64_t w = positive(GetTagInt(dir, kTagImageWidth, 0));
  const int64_t h = positive(GetTagInt(dir, kTagImageLength, 0));
  const int64_t tw = positive(GetTagInt(dir, kTagTileWidth, 0));
  const int64_t th = positive(GetTagInt(dir, kTagTileLength, 0));
  const int64_t spp = positive(GetTagInt(dir, kTagSamplesPerPixel, 1));
  const int64_t bits = positive(GetTagIntAt(dir, kTagBitsPerSample, 0));
  // Every factor is up to 2^31, so each product is checked by division before it is formed.
  auto within = [](int64_t a, int64_t b, int64_t limit) { return a == 0 || b <= limit / a; };
  const int64_t width = w + tw;
  return within(width, h + th, kMaxPixels) && within(width, spp, kMaxRowBytes) &&
         within(width * spp, bits + 1, 8 * kMaxRowBytes);
}

void Read(const std::vector<uint8_t>& bytes, int32_t page, bool native, bool orient,
          bool ignoreAlpha, bool thumbnail) {
  TMemoryStream stream(bytes);
  TIOParamsVals params;
  params.SetPageIndex(page);
  params.NativePixelFormat = native;
  params.AdjustOrientation = orient;
  const bool decode = SmallEnough(stream, page);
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
           {.HeaderOnly = !decode,
            .BaseAtStreamPosition = true,
            .IgnoreAlpha = ignoreAlpha,
            .ThumbnailMode = thumbnail});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  // The plug-in's own call, then the other modes, chosen by the input's last byte.
  Read(bytes, 0, false, false, false, false);
  const uint8_t mode = size ? data[size - 1] : 0;
  Read(bytes, mode & 3, (mode & 4) != 0, (mode & 8) != 0, (mode & 16) != 0, (mode & 32) != 0);
  return 0;
}
