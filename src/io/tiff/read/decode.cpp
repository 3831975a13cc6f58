// The strip and tile loops: each strip or tile read into memory with one read and handed to the
// store step.
#include <algorithm>
#include <memory>

#include "io/tiff/read/page_state.h"
#include "io/tiff/read/rows.h"

namespace {

// Hands out the bytes of strips and tiles: each read with one read into a buffer of its own.
// Strips may overlap or claim the rest of the stream; once they have asked for more than the
// stream holds, the stream is read once and every later strip is served from that copy, so the
// work stays linear in the size of the stream whatever the offsets and counts say.
class ChunkSource {
 public:
  explicit ChunkSource(const TagDirectory& dir) : dir_(dir), streamSize_(dir.Source->Size()) {}

  // `size` bytes at the offset, as far as the stream holds them; valid until the next read into
  // the same slot (the planes of one strip take one slot each).
  ByteSpan Read(uint32_t offset, int64_t size, int slot = 0) {
    size = std::clamp<int64_t>(size, 0, BytesAvailableAt(dir_, offset));
    if (size == 0) return {nullptr, 0};
    requested_ += size;
    if (requested_ > streamSize_ && whole_.empty()) {
      whole_.resize(static_cast<size_t>(streamSize_));
      dir_.Source->SetPosition(0);
      dir_.Source->Read(whole_.data(), streamSize_);
    }
    if (!whole_.empty()) {
      const int64_t at = static_cast<uint32_t>(static_cast<uint64_t>(dir_.Base) + offset);
      return {whole_.data() + at, size};
    }
    Buffer& own = own_[slot];
    if (own.capacity < size) {
      own.bytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size));
      own.capacity = size;
    }
    ReadAt(dir_, offset, own.bytes.get(), size);
    return {own.bytes.get(), size};
  }

 private:
  const TagDirectory& dir_;
  const int64_t streamSize_;
  int64_t requested_ = 0;
  std::vector<uint8_t> whole_;
  struct Buffer {
    std::unique_ptr<uint8_t[]> bytes;
    int64_t capacity = 0;
  };
  Buffer own_[3];
};

uint32_t CountAt(const std::vector<int32_t>& counts, size_t i) {
  return i < counts.size() ? static_cast<uint32_t>(counts[i]) : 0;
}

// Puts the buffer back to its size after the tile loop grew it.
class ShrinkGuard {
 public:
  ShrinkGuard(TIEBitmap& bitmap, int width, int height)
      : bitmap_(bitmap), width_(width), height_(height) {}
  ~ShrinkGuard() {
    bitmap_.SetWidth(width_);
    bitmap_.SetHeight(height_);
  }
  ShrinkGuard(const ShrinkGuard&) = delete;
  ShrinkGuard& operator=(const ShrinkGuard&) = delete;

 private:
  TIEBitmap& bitmap_;
  int width_, height_;
};

// Bytes from the start of a buffer row to pixel x, or -1 for formats tiles are not stored in.
int64_t TileByteOffset(TIEPixelFormat format, int64_t x) {
  switch (format) {
    case ieRGB24:
      return 3 * x;
    case ieGray1:
      return x / 8;
    case ieGray8:
    case iePalette8:
      return x;
    case ieGray16:
      return 2 * x;
    default:
      return -1;
  }
}

}  // namespace

void ReadStrips(const TagDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap, ProgressRecord& p) {
  p.RowFraction = 100.0 / v.ImageLength;
  p.StripFraction = 100.0 / v.StripOffsetsCount();
  p.Counter = 0;
  // Strips of no rows store nothing.
  if (v.RowsPerStrip <= 0) return;
  const int64_t streamSize = dir.Source->Size();
  ChunkSource source(dir);
  auto rowsAt = [&](int64_t y) {
    return static_cast<int>(std::clamp<int64_t>(v.ImageLength - y, 0, v.RowsPerStrip));
  };
  int64_t y = 0;
  if (v.PlanarConfig == 1) {
    for (size_t i = 0; i < v.StripOffsets.size() && !p.AbortFlag; ++i, y += v.RowsPerStrip) {
      // Strips past the last row hold nothing to store.
      if (rowsAt(y) == 0) continue;
      const uint32_t offset = static_cast<uint32_t>(v.StripOffsets[i]);
      int64_t size = CountAt(v.StripByteCounts, i);
      if (size == 0 || size > streamSize) size = streamSize - offset;
      if (size <= 0) continue;
      const ByteSpan strip = source.Read(offset, size);
      if (strip.length == 0) continue;
      StoreRows(v, bitmap, static_cast<int>(y), p, rowsAt(y), v.ImageWidth, strip.data,
                strip.length, 0);
    }
  } else if (v.PlanarConfig == 2) {
    const size_t n = v.StripOffsets.size() / 3;
    for (size_t i = 0; i < n && !p.AbortFlag; ++i, y += v.RowsPerStrip) {
      if (rowsAt(y) == 0) continue;
      ByteSpan planes[3];
      for (size_t k = 0; k < 3; ++k) {
        const size_t strip = k * n + i;
        planes[k] = source.Read(static_cast<uint32_t>(v.StripOffsets[strip]),
                                CountAt(v.StripByteCounts, strip), static_cast<int>(k));
      }
      StorePlanarRGB(v, bitmap, static_cast<int>(y), p, rowsAt(y), planes);
    }
  }
}

void ReadTiles(const TagDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap, ProgressRecord& p) {
  p.RowFraction = 100.0 / v.ImageLength;
  p.StripFraction = 100.0 / v.TileOffsetsCount();
  p.Counter = 0;
  if (v.PlanarConfig == 2) {
    p.AbortFlag = true;
    return;
  }
  if (v.PlanarConfig != 1 || v.TileWidth <= 0 || v.TileLength <= 0) return;
  const TIEPixelFormat format = bitmap.PixelFormat();
  if (TileByteOffset(format, 0) < 0) {
    p.AbortFlag = true;
    return;
  }
  // Grown so that the tiles at the right and bottom edges are stored whole.
  const int64_t grownWidth = int64_t{v.ImageWidth} + v.TileWidth;
  const int64_t grownHeight = int64_t{v.ImageLength} + v.TileLength;
  const int64_t grownRow = (grownWidth * BitsPerPixelOf(format) + 31) / 32 * 4;
  if (grownWidth > INT32_MAX || grownHeight > INT32_MAX ||
      grownRow * grownHeight > kMaxImageBytes) {
    p.AbortFlag = true;
    return;
  }
  ShrinkGuard shrink(bitmap, v.ImageWidth, v.ImageLength);
  bitmap.SetWidth(static_cast<int>(grownWidth));
  bitmap.SetHeight(static_cast<int>(grownHeight));
  // A row of a buffer kept in a file is written whole when it is released, so with several
  // tiles across it must be loaded first to keep the tiles stored before.
  const TIEAccessModeScope readWrite(bitmap, amRead | amWrite);

  const int64_t streamSize = dir.Source->Size();
  ChunkSource source(dir);
  int64_t x = 0, y = 0;
  for (size_t i = 0; i < v.TileOffsets.size() && !p.AbortFlag && y < v.ImageLength; ++i) {
    const uint32_t offset = static_cast<uint32_t>(v.TileOffsets[i]);
    int64_t size = CountAt(v.TileByteCounts, i);
    if (size == 0) size = streamSize - offset;
    const ByteSpan tile = source.Read(offset, size);
    if (tile.length > 0)
      StoreRows(v, bitmap, static_cast<int>(y), p, v.TileLength, v.TileWidth, tile.data,
                tile.length, TileByteOffset(format, x));
    x += v.TileWidth;
    if (x >= v.ImageWidth) {
      x = 0;
      y += v.TileLength;
    }
  }
}
