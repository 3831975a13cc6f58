// TIEBitmap: the one raster of the system. Pixels are reached one row at a time
// through RowPointer, whatever the storage: a block of memory, a temporary file
// or a system bitmap shared with a display.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/iecolor.h"
#include "imaging/iefilebuffer.h"
#include "platform/systembitmap.h"

enum TIEPixelFormat : uint8_t {
  ieNoFormat,
  ieGray1,
  iePalette8,
  ieGray8,
  ieGray16,
  ieRGB24,
  ie32f,
  ieCMYK,
  ieRGB48,
};
constexpr int kPixelFormatCount = 9;

// Sets of formats are bit masks over the ordinals.
using TIEPixelFormatSet = uint32_t;
constexpr TIEPixelFormatSet FormatBit(TIEPixelFormat f) {
  return 1u << f;
}

enum TIELocation : uint8_t { ieHeap, ieTempFile, ieTBitmap };

int BitsPerPixelOf(TIEPixelFormat format);
const char* PixelFormatName(TIEPixelFormat format);

// The largest image the design holds: row offsets are 32-bit signed products.
constexpr int64_t kMaxImageBytes = 2147483647;

class TIEMask;

class TIEBitmap {
 public:
  using SysBitmap = ::SystemBitmap;

  TIEBitmap();
  ~TIEBitmap();
  TIEBitmap(const TIEBitmap&) = delete;
  TIEBitmap& operator=(const TIEBitmap&) = delete;

  // Sizes and format; for ieTBitmap each first re-reads the system bitmap.
  int Width();
  int Height();
  int BitsPerPixel();
  int RowLength();
  TIEPixelFormat PixelFormat();
  // Converts the pixels in place when the format differs.
  void SetPixelFormat(TIEPixelFormat format);

  // Row 0 is the top row. For ieTempFile only the latest row pointer is valid.
  uint8_t* RowPointer(int row);

  // Drops the contents and builds uninitialised storage.
  void Allocate(int width, int height, TIEPixelFormat format);
  void Assign(TIEBitmap& source);
  void Assign(const SysBitmap& source);
  bool IsEmpty();
  void ReleaseStorage(bool withAlphaChannel);
  // Hands the storage, with the location it is in, to target; this buffer is left empty.
  void TransferStorageTo(TIEBitmap& target);

  TIELocation Location() const { return location_; }
  void SetLocation(TIELocation location);
  void WrapSystemBitmap(SysBitmap* bitmap, bool releaseFirst);
  SysBitmap* SystemBitmap();
  void SyncWithSystemBitmap();

  void SetWidth(int width);
  void SetHeight(int height);

  void CopyRectangleTo(TIEBitmap& target, int sx, int sy, int tx, int ty, int w, int h);
  // The same rectangle between the alpha channels (of one depth), keeping the larger sample.
  void CopyAlphaRectangleTo(TIEBitmap& target, int sx, int sy, int tx, int ty, int w, int h);
  void Fill(double value);
  TBGRTriple PixelAsTriple(int x, int y);

  void GetPaletteEntry(int index, TBGRTriple& colour) const;
  void SetPaletteEntry(int index, TBGRTriple colour);
  int PaletteCount() const { return storage_.paletteCount; }
  TBGRTriple* Palette() { return storage_.palette.get(); }

  // Created on first access (opaque, ieGray8); nil on a buffer that is itself one. A 16-bit mask
  // copied in (CopyFromMask) makes it ieGray16, the alpha of pages loaded at 16 bits.
  TIEBitmap* AlphaChannel();
  bool HasAlphaChannel() const { return storage_.alpha != nullptr; }
  void RemoveAlphaChannel();

  void CopyFromMask(const TIEMask* mask);
  void CopyToMask(TIEMask& mask);

  TIEFileBuffer& FileBuffer() { return *storage_.fileBuffer; }

  uint8_t AccessMode = amRead | amWrite;
  bool IsAlphaChannel = false;
  bool AllOpaque = false;
  int32_t MemoryThreshold;
  uint8_t ToOneBitMethod = 1;  // 0 ordered dither, 1 threshold at the average grey
  int32_t QuantizeColours = 256;
  int32_t RowAlignment = 32;

 private:
  // Pages from PageAllocate go back to the system with their size.
  struct PageRelease {
    // Written out rather than defaulted: a nested type's default member values are not usable
    // inside the class that encloses it.
    PageRelease() : size(0) {}
    explicit PageRelease(size_t bytes) : size(bytes) {}
    size_t size;
    void operator()(uint8_t* block) const;
  };
  // A system bitmap made here goes with the buffer; one wrapped for a caller stays the caller's.
  struct SystemBitmapRelease {
    SystemBitmapRelease() : owned(true) {}
    explicit SystemBitmapRelease(bool isOwned) : owned(isOwned) {}
    bool owned;
    void operator()(SysBitmap* bitmap) const;
  };
  // Everything that holds or describes the pixels. Each part frees itself, so the storage moves
  // between buffers as one.
  struct Storage {
    std::unique_ptr<TIEFileBuffer> fileBuffer;
    uint8_t* mappedRow = nullptr;
    int mappedRowIndex = -1;
    uint8_t mappedAccess = 0;
    std::unique_ptr<TBGRTriple[]> palette;
    int paletteCount = 0;
    std::unique_ptr<TIEBitmap> alpha;
    std::unique_ptr<uint8_t, PageRelease> heapBlock;
    uint8_t* heapStart = nullptr;  // heapBlock aligned to 32 bytes
    int heapRows = 0;              // the rows heapBlock has room for
    std::unique_ptr<SysBitmap, SystemBitmapRelease> sysBitmap;
    std::vector<uint8_t*> rowCache;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int rowLength = 0;
    TIEPixelFormat pixelFormat = ieNoFormat;
  };

  // The storage, first brought up to date with a system bitmap that may have changed behind the
  // buffer's back.
  const Storage& Synced();
  void ComputeRowLength();
  void BuildRowCache();
  // The colours of source's palette, when both have one; a system bitmap gets them too.
  void CopyPaletteFrom(const TIEBitmap& source);
  void PushPalette();
  void EnsurePalette();
  void EnsureSystemBitmap();
  bool WrapsForeignBitmap() const;
  void ReleaseMappedRow();
  void AllocateStorage();  // steps after the sizes are known
  void CopyPixelsFrom(TIEBitmap& source);
  // Whether an Assign of source (of that height) may fill this buffer's heap block as it is.
  bool KeepsHeapBlockFor(const TIEBitmap& source, int height) const;
  void SetUpSystemBitmap(TIEPixelFormat format);
  void ResizeKeepingPixels(int width, int height);
  static void CheckTBitmapFormat(TIEPixelFormat format);
  TIEPixelFormat FormatOfSystemBitmap(const SysBitmap& bitmap) const;

  Storage storage_;
  TIELocation location_ = ieTempFile;
};

// Sets a buffer's access mode for a scope and puts back the one it had on every way out. Rows of
// a temporary file are loaded only for amRead and written back only for amWrite, so a pass that
// only reads or only writes says so.
class TIEAccessModeScope {
 public:
  TIEAccessModeScope(TIEBitmap& bitmap, uint8_t mode) : bitmap_(bitmap), saved_(bitmap.AccessMode) {
    bitmap.AccessMode = mode;
  }
  ~TIEAccessModeScope() { bitmap_.AccessMode = saved_; }
  TIEAccessModeScope(const TIEAccessModeScope&) = delete;
  TIEAccessModeScope& operator=(const TIEAccessModeScope&) = delete;

 private:
  TIEBitmap& bitmap_;
  uint8_t saved_;
};

// Bytes of one pixel for the whole-byte formats (0 for ieGray1 and ieNoFormat).
int BytesPerPixelOf(TIEPixelFormat format);
