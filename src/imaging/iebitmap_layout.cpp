// TIEBitmap: moving between storage locations, wrapping system bitmaps,
// resizing, the palette and the alpha channel.
#include <algorithm>
#include <cstring>

#include "imaging/iebitmap.h"
#include "imaging/iemask.h"

// Moves a bitmap's pixels between storage kinds, adopts and tracks a system bitmap, resizes, and
// keeps palette and alpha in step. Moving and resizing share one pattern: TransferStorageTo hands
// the storage to a temporary, Allocate builds the new buffer, rows are copied over the shorter row
// length, then palette and alpha follow. The alpha channel is itself a TIEBitmap, moved by
// pointer, so it keeps its own location when the image changes place. After the system bitmap
// changes size, the stored dimensions, row length and row cache must be refreshed in that order.
// Loops over RowPointer end with ReleaseMappedRow, which lets go of the last row.
void TIEBitmap::SetLocation(TIELocation location) {
  if (location == location_) return;
  if (location == ieTBitmap) CheckTBitmapFormat(storage_.pixelFormat);  // before anything is moved
  TIEBitmap old;
  TransferStorageTo(old);
  location_ = location;
  Allocate(old.storage_.width, old.storage_.height, old.storage_.pixelFormat);
  const size_t n = static_cast<size_t>(std::min(storage_.rowLength, old.storage_.rowLength));
  for (int r = 0; r < storage_.height; ++r) std::memcpy(RowPointer(r), old.RowPointer(r), n);
  ReleaseMappedRow();
  CopyPaletteFrom(old);
  AllOpaque = old.AllOpaque;
  storage_.alpha = std::move(old.storage_.alpha);
}

// A null bitmap with releaseFirst just empties this object; without releaseFirst it changes
// nothing.
void TIEBitmap::WrapSystemBitmap(SysBitmap* bitmap, bool releaseFirst) {
  if (releaseFirst) ReleaseStorage(true);
  if (!bitmap) return;
  ReleaseMappedRow();
  storage_.sysBitmap = {bitmap, SystemBitmapRelease{false}};
  storage_.width = bitmap->Width();
  storage_.height = bitmap->Height();
  if (bitmap->PixelFormat() == SysPixelFormat::Bit1) storage_.pixelFormat = ieGray1;
  if (bitmap->PixelFormat() == SysPixelFormat::Bit24) storage_.pixelFormat = ieRGB24;
  ComputeRowLength();
  // Set directly, because SetLocation would allocate a new buffer and copy into it instead of
  // adopting this one.
  location_ = ieTBitmap;
  BuildRowCache();
}

// The pointer stays owned by storage_. If a caller changes the size or format through it,
// SyncWithSystemBitmap brings the fields here back in line.
TIEBitmap::SysBitmap* TIEBitmap::SystemBitmap() {
  SetLocation(ieTBitmap);
  return storage_.sysBitmap.get();
}

void TIEBitmap::SyncWithSystemBitmap() {
  if (location_ != ieTBitmap || !storage_.sysBitmap) return;
  const TIEPixelFormat format = FormatOfSystemBitmap(*storage_.sysBitmap);
  if (storage_.sysBitmap->Width() != storage_.width ||
      storage_.sysBitmap->Height() != storage_.height || format != storage_.pixelFormat) {
    storage_.width = storage_.sysBitmap->Width();
    storage_.height = storage_.sysBitmap->Height();
    storage_.pixelFormat = format;
    ComputeRowLength();
    if (storage_.alpha)
      storage_.alpha->Allocate(storage_.width, storage_.height, storage_.alpha->PixelFormat());
    BuildRowCache();
  }
  // The scan lines can move even when size and format are unchanged, which would leave the cached
  // pointers stale. The first row's address serves as the test for the whole cache.
  if (storage_.height > 0 && !storage_.rowCache.empty() &&
      storage_.rowCache[0] != storage_.sysBitmap->ScanLine(0))
    BuildRowCache();
}

TIEPixelFormat TIEBitmap::FormatOfSystemBitmap(const SysBitmap& bitmap) const {
  switch (bitmap.PixelFormat()) {
    case SysPixelFormat::Bit1:
      return ieGray1;
    case SysPixelFormat::Bit8:
      // Eight bits per pixel can mean grey levels or palette indices; the system bitmap alone
      // cannot tell, so the alpha flag decides.
      return IsAlphaChannel ? ieGray8 : iePalette8;
    default:
      return ieRGB24;
  }
}

void TIEBitmap::SetWidth(int width) {
  if (width == Width()) return;
  ResizeKeepingPixels(width, storage_.height);
}

void TIEBitmap::SetHeight(int height) {
  if (height == Height()) return;
  ResizeKeepingPixels(storage_.width, height);
}

void TIEBitmap::ResizeKeepingPixels(int width, int height) {
  // Recurses one level at most, since AlphaChannel refuses to give an alpha channel one of its
  // own. Doing it first means the plane already has its new size when it is carried through old
  // below.
  if (storage_.alpha) storage_.alpha->ResizeKeepingPixels(width, height);
  if (location_ == ieTBitmap) {
    EnsureSystemBitmap();
    storage_.sysBitmap->SetSize(width, height);
    storage_.width = storage_.sysBitmap->Width();
    storage_.height = storage_.sysBitmap->Height();
    ComputeRowLength();
    BuildRowCache();
    return;
  }
  // There are no pixels to carry over here, so the dimensions are only recorded, with negatives
  // turned into 0.
  if (storage_.pixelFormat == ieNoFormat || storage_.height == 0) {
    storage_.width = std::max(width, 0);
    storage_.height = std::max(height, 0);
    return;
  }
  TIEBitmap old;
  TransferStorageTo(old);
  Allocate(width, height, old.storage_.pixelFormat);
  // With row lengths of 32 before and 40 after, 32 bytes are copied and the last 8 cleared. When
  // narrowing, n equals the new length and the memset clears nothing.
  const size_t n = static_cast<size_t>(std::min(storage_.rowLength, old.storage_.rowLength));
  const int rows = std::min(storage_.height, old.storage_.height);
  for (int r = 0; r < rows; ++r) {
    uint8_t* to = RowPointer(r);
    std::memcpy(to, old.RowPointer(r), n);
    std::memset(to + n, 0, static_cast<size_t>(storage_.rowLength) - n);
  }
  for (int r = rows; r < storage_.height; ++r)
    std::memset(RowPointer(r), 0, static_cast<size_t>(storage_.rowLength));
  ReleaseMappedRow();
  CopyPaletteFrom(old);
  if (old.storage_.alpha) storage_.alpha = std::move(old.storage_.alpha);
  // Added pixels are zero, so the flag cannot be kept; it is dropped for a shrink as well.
  AllOpaque = false;
}

// An index out of range leaves colour as the caller set it; PixelAsTriple relies on this to get
// black.
void TIEBitmap::GetPaletteEntry(int index, TBGRTriple& colour) const {
  if (index >= 0 && index < storage_.paletteCount) colour = storage_.palette[index];
}

void TIEBitmap::SetPaletteEntry(int index, TBGRTriple colour) {
  if (index < 0 || index >= storage_.paletteCount) return;
  storage_.palette[index] = colour;
  // The system bitmap holds its own palette, with red first, so the entry is written to both.
  if (storage_.sysBitmap)
    storage_.sysBitmap->Palette()[index] = {colour.red, colour.green, colour.blue, 0};
}

// Created on first use and filled with 255, so asking for the channel makes an image without one
// fully opaque rather than transparent.
TIEBitmap* TIEBitmap::AlphaChannel() {
  if (IsAlphaChannel) return nullptr;
  if (!storage_.alpha) {
    auto alpha = std::make_unique<TIEBitmap>();
    alpha->IsAlphaChannel = true;
    // The plane of a system bitmap image lives on the heap; otherwise it shares the image's kind
    // of storage.
    alpha->location_ = location_ == ieTBitmap ? ieHeap : location_;
    alpha->Allocate(Width(), storage_.height, ieGray8);
    alpha->Fill(255);
    storage_.alpha = std::move(alpha);
  }
  return storage_.alpha.get();
}

void TIEBitmap::RemoveAlphaChannel() {
  if (!IsAlphaChannel) storage_.alpha.reset();
}

namespace {
TIEPixelFormat MaskFormat(int bitsPerSample) {
  if (bitsPerSample == 1) return ieGray1;
  return bitsPerSample == 16 ? ieGray16 : ieGray8;
}
}  // namespace

void TIEBitmap::CopyFromMask(const TIEMask* mask) {
  if (!mask) {
    Fill(255);
    return;
  }
  Allocate(mask->Width(), mask->Height(), MaskFormat(mask->BitsPerSample()));
  const size_t n = static_cast<size_t>(std::min(storage_.rowLength, mask->RowLength()));
  for (int r = 0; r < storage_.height; ++r) std::memcpy(RowPointer(r), mask->RowAddress(r), n);
  ReleaseMappedRow();
  AllOpaque = mask->AllOpaque;
}

// Formats other than the three grey ones leave the mask untouched. For those three, bits per pixel
// equals bits per sample, so rows can be copied byte for byte.
void TIEBitmap::CopyToMask(TIEMask& mask) {
  const TIEPixelFormat format = PixelFormat();
  if (format != ieGray1 && format != ieGray8 && format != ieGray16) return;
  mask.Allocate(storage_.width, storage_.height, BitsPerPixelOf(format));
  const size_t n = static_cast<size_t>(std::min(storage_.rowLength, mask.RowLength()));
  for (int r = 0; r < storage_.height; ++r) std::memcpy(mask.RowAddress(r), RowPointer(r), n);
  ReleaseMappedRow();
  mask.AllOpaque = AllOpaque;
}
