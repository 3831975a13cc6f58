// Support for the reader's oracle tests and benchmark: libtiff writing and reading TIFF files in
// memory, and our reader on the same bytes.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "imaging/iebitmap.h"
#include "imaging/iemask.h"
#include "io/ioparams.h"
#include "io/tiff/read/read_tiff.h"
#include "libtiff_memory.h"
#include "platform/stream.h"

namespace reader_support {

using Bytes = std::vector<uint8_t>;

using libtiff_memory::MemoryFile;
using libtiff_memory::OpenMemoryFile;
using libtiff_memory::TiffPtr;

// A file libtiff writes: `page` is called once per page with the open handle, after which the
// directory is written. Mode "w" is little-endian, "wb" big-endian.
inline Bytes WriteWithLibtiff(int pages, const std::function<void(TIFF*, int)>& page,
                              const char* mode = "w") {
  MemoryFile f;
  {
    TiffPtr t = OpenMemoryFile(f, mode);
    if (!t) throw std::runtime_error("libtiff cannot open a memory file");
    for (int i = 0; i < pages; ++i) {
      page(t.get(), i);
      if (!TIFFWriteDirectory(t.get())) throw std::runtime_error("libtiff cannot write");
    }
  }
  return f.bytes;
}

// libtiff's RGBA rendering of a page, top row first, as 0xAABBGGRR words; empty when libtiff
// cannot render it.
inline std::vector<uint32_t> LibtiffRgba(const Bytes& file, int page, int& w, int& h) {
  MemoryFile f{file};
  TiffPtr t = OpenMemoryFile(f, "r");
  if (!t || !TIFFSetDirectory(t.get(), static_cast<tdir_t>(page))) return {};
  uint32_t width = 0, height = 0;
  TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &height);
  std::vector<uint32_t> raster(size_t{width} * height);
  if (!TIFFReadRGBAImageOriented(t.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
    return {};
  w = static_cast<int>(width);
  h = static_cast<int>(height);
  return raster;
}

// The page's decoded scanlines as libtiff gives them (chunky pages only).
inline std::vector<Bytes> LibtiffScanlines(const Bytes& file, int page = 0) {
  MemoryFile f{file};
  TiffPtr t = OpenMemoryFile(f, "r");
  if (!t || !TIFFSetDirectory(t.get(), static_cast<tdir_t>(page))) return {};
  uint32_t height = 0;
  TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &height);
  std::vector<Bytes> rows(height, Bytes(static_cast<size_t>(TIFFScanlineSize(t.get()))));
  for (uint32_t y = 0; y < height; ++y)
    if (TIFFReadScanline(t.get(), rows[y].data(), y, 0) < 0) return {};
  return rows;
}

struct OurRead {
  bool aborted = false;
  int32_t pages = 0;
  std::unique_ptr<TIEMask> mask;
  TiffVerdict verdict;
};

inline OurRead ReadWithOurs(const Bytes& file, TIEBitmap& bitmap, int page = 0, bool native = false,
                            bool allowDamaged = false) {
  TMemoryStream stream(file);
  TIOParamsVals params;
  params.SetPageIndex(page);
  params.NativePixelFormat = native;
  OurRead r;
  ProgressRecord progress(r.aborted);
  r.verdict = ReadTIFF(bitmap, stream, r.pages, params, progress, r.mask,
                       {.BaseAtStreamPosition = true, .AllowDamaged = allowDamaged});
  return r;
}

// The pixels in which two reads of a page differ: in colour, or in the mask sample where they
// have masks (whether both have one is the caller's check).
inline int DifferingPixels(TIEBitmap& a, const OurRead& ra, TIEBitmap& b, const OurRead& rb) {
  int wrong = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      wrong += !(a.PixelAsTriple(x, y) == b.PixelAsTriple(x, y));
      if (ra.mask && rb.mask) wrong += ra.mask->GetSample(x, y) != rb.mask->GetSample(x, y);
    }
  return wrong;
}

}  // namespace reader_support
