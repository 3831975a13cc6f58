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
#include "io/tiffread.h"
#include "platform/stream.h"

namespace reader_support {

using Bytes = std::vector<uint8_t>;

struct MemoryFile {
  Bytes bytes;
  uint64_t pos = 0;
};

inline tmsize_t MemRead(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  const uint64_t left = f->pos >= f->bytes.size() ? 0 : f->bytes.size() - f->pos;
  const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), left);
  if (n) std::memcpy(buf, f->bytes.data() + f->pos, n);
  f->pos += n;
  return static_cast<tmsize_t>(n);
}
inline tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  if (f->pos + size > f->bytes.size()) f->bytes.resize(f->pos + size);
  std::memcpy(f->bytes.data() + f->pos, buf, static_cast<size_t>(size));
  f->pos += size;
  return size;
}
inline toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  if (whence == SEEK_SET) f->pos = off;
  if (whence == SEEK_CUR) f->pos += off;
  if (whence == SEEK_END) f->pos = f->bytes.size() + off;
  return f->pos;
}
inline int MemClose(thandle_t) {
  return 0;
}
inline toff_t MemSize(thandle_t h) {
  return static_cast<MemoryFile*>(h)->bytes.size();
}
// Read-only files are mapped: libtiff checks uncompressed tiles read without a mapping against
// the wrong size.
inline int MemMap(thandle_t h, void** base, toff_t* size) {
  auto* f = static_cast<MemoryFile*>(h);
  *base = f->bytes.data();
  *size = f->bytes.size();
  return 1;
}
inline void MemUnmap(thandle_t, void*, toff_t) {}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

inline TiffPtr OpenMemory(MemoryFile& f, const char* mode) {
  return TiffPtr(TIFFClientOpen("memory", mode, &f, MemRead, MemWrite, MemSeek, MemClose, MemSize,
                                MemMap, MemUnmap));
}

// A file libtiff writes: `page` is called once per page with the open handle, after which the
// directory is written. Mode "w" is little-endian, "wb" big-endian.
inline Bytes WriteWithLibtiff(int pages, const std::function<void(TIFF*, int)>& page,
                              const char* mode = "w") {
  MemoryFile f;
  {
    TiffPtr t = OpenMemory(f, mode);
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
  TiffPtr t = OpenMemory(f, "r");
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
  TiffPtr t = OpenMemory(f, "r");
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
};

inline OurRead ReadWithOurs(const Bytes& file, TIEBitmap& bitmap, int page = 0,
                            bool native = false) {
  TMemoryStream stream(file);
  TIOParamsVals params;
  params.SetPageIndex(page);
  params.NativePixelFormat = native;
  OurRead r;
  ProgressRecord progress(r.aborted);
  ReadTIFF(bitmap, stream, r.pages, params, progress, false, r.mask, true, false, false);
  return r;
}

}  // namespace reader_support
