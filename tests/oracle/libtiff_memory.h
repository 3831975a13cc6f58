// libtiff on an in-memory file through its client I/O, for the oracle tests and benchmarks.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace libtiff_memory {

struct MemoryFile {
  std::vector<uint8_t> bytes;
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

// Opens the file from its start; null when libtiff refuses it.
inline TiffPtr OpenMemoryFile(MemoryFile& f, const char* mode) {
  f.pos = 0;
  return TiffPtr(TIFFClientOpen("memory", mode, &f, MemRead, MemWrite, MemSeek, MemClose, MemSize,
                                MemMap, MemUnmap));
}

}  // namespace libtiff_memory
