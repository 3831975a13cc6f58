// TIEBitmap: moving between storage locations, wrapping system bitmaps,
// resizing, the palette and the alpha channel.
#include <algorithm>
#include <cstring>

#include "imaging/iebitmap.h"
#include "imaging/iemask.h"

void TIEBitmap::SetLocation(TIELocation location) {
  if (location == location_) return;
  if (location == ieTBitmap) CheckTBitmapFormat(pixelFormat_);  // before anything is moved
  TIEBitmap old;
  TransferStorageTo(old);
  location_ = location;
  Allocate(old.width_, old.height_, old.pixelFormat_);
  const size_t n = static_cast<size_t>(std::min(rowLength_, old.rowLength_));
  for (int r = 0; r < height_; ++r) std::memcpy(RowPointer(r), old.RowPointer(r), n);
  ReleaseMappedRow();
  if (palette_ && old.palette_) {
    std::memcpy(palette_.get(), old.palette_.get(), sizeof(TBGRTriple) * paletteCount_);
    PushPalette();
  }
  AllOpaque = old.AllOpaque;
  alpha_ = std::move(old.alpha_);
}

void TIEBitmap::WrapSystemBitmap(SysBitmap* bitmap, bool releaseFirst) {
  if (releaseFirst) ReleaseStorage(true);
  if (!bitmap) return;
  ReleaseMappedRow();
  ownedSysBitmap_.reset();
  sysBitmap_ = bitmap;
  width_ = bitmap->Width();
  height_ = bitmap->Height();
  if (bitmap->PixelFormat() == SysPixelFormat::Bit1) pixelFormat_ = ieGray1;
  if (bitmap->PixelFormat() == SysPixelFormat::Bit24) pixelFormat_ = ieRGB24;
  ComputeRowLength();
  location_ = ieTBitmap;
  sysBitmapNotOwned_ = true;
  BuildRowCache();
}

TIEBitmap::SysBitmap* TIEBitmap::SystemBitmap() {
  SetLocation(ieTBitmap);
  return sysBitmap_;
}

void TIEBitmap::SyncWithSystemBitmap() {
  if (location_ != ieTBitmap || !sysBitmap_) return;
  const TIEPixelFormat format = FormatOfSystemBitmap(*sysBitmap_);
  if (sysBitmap_->Width() != width_ || sysBitmap_->Height() != height_ || format != pixelFormat_) {
    width_ = sysBitmap_->Width();
    height_ = sysBitmap_->Height();
    pixelFormat_ = format;
    ComputeRowLength();
    if (alpha_) alpha_->Allocate(width_, height_, ieGray8);
    BuildRowCache();
  }
  if (height_ > 0 && !rowCache_.empty() && rowCache_[0] != sysBitmap_->ScanLine(0)) BuildRowCache();
}

TIEPixelFormat TIEBitmap::FormatOfSystemBitmap(const SysBitmap& bitmap) const {
  switch (bitmap.PixelFormat()) {
    case SysPixelFormat::Bit1: return ieGray1;
    case SysPixelFormat::Bit8: return IsAlphaChannel ? ieGray8 : iePalette8;
    default: return ieRGB24;
  }
}

void TIEBitmap::SetWidth(int width) {
  if (width == Width()) return;
  ResizeKeepingPixels(width, height_);
}

void TIEBitmap::SetHeight(int height) {
  if (height == Height()) return;
  ResizeKeepingPixels(width_, height);
}

void TIEBitmap::ResizeKeepingPixels(int width, int height) {
  if (alpha_) alpha_->ResizeKeepingPixels(width, height);
  if (location_ == ieTBitmap) {
    if (!sysBitmap_) {
      ownedSysBitmap_ = std::make_unique<SysBitmap>();
      sysBitmap_ = ownedSysBitmap_.get();
    }
    sysBitmap_->SetSize(width, height);
    width_ = sysBitmap_->Width();
    height_ = sysBitmap_->Height();
    ComputeRowLength();
    BuildRowCache();
    return;
  }
  if (pixelFormat_ == ieNoFormat || height_ == 0) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    return;
  }
  TIEBitmap old;
  TransferStorageTo(old);
  Allocate(width, height, old.pixelFormat_);
  const size_t n = static_cast<size_t>(std::min(rowLength_, old.rowLength_));
  const int rows = std::min(height_, old.height_);
  for (int r = 0; r < rows; ++r) {
    uint8_t* to = RowPointer(r);
    std::memcpy(to, old.RowPointer(r), n);
    std::memset(to + n, 0, static_cast<size_t>(rowLength_) - n);
  }
  for (int r = rows; r < height_; ++r) std::memset(RowPointer(r), 0, static_cast<size_t>(rowLength_));
  ReleaseMappedRow();
  if (palette_ && old.palette_) std::memcpy(palette_.get(), old.palette_.get(), sizeof(TBGRTriple) * 256);
  if (old.alpha_) alpha_ = std::move(old.alpha_);
  AllOpaque = false;
}

void TIEBitmap::GetPaletteEntry(int index, TBGRTriple& colour) const {
  if (index >= 0 && index < paletteCount_) colour = palette_[index];
}

void TIEBitmap::SetPaletteEntry(int index, TBGRTriple colour) {
  if (index < 0 || index >= paletteCount_) return;
  palette_[index] = colour;
  if (sysBitmap_) sysBitmap_->Palette()[index] = {colour.red, colour.green, colour.blue, 0};
}

TIEBitmap* TIEBitmap::AlphaChannel() {
  if (IsAlphaChannel) return nullptr;
  if (!alpha_) {
    auto alpha = std::make_unique<TIEBitmap>();
    alpha->IsAlphaChannel = true;
    alpha->location_ = location_ == ieTBitmap ? ieHeap : location_;
    alpha->Allocate(Width(), height_, ieGray8);
    alpha->Fill(255);
    alpha_ = std::move(alpha);
  }
  return alpha_.get();
}

void TIEBitmap::RemoveAlphaChannel() {
  if (!IsAlphaChannel) alpha_.reset();
}

void TIEBitmap::CopyFromMask(const TIEMask* mask) {
  if (!mask) {
    Fill(255);
    return;
  }
  Allocate(mask->Width(), mask->Height(), mask->BitsPerSample() == 1 ? ieGray1 : ieGray8);
  const size_t n = static_cast<size_t>(std::min(rowLength_, mask->RowLength()));
  for (int r = 0; r < height_; ++r) std::memcpy(RowPointer(r), mask->RowAddress(r), n);
  ReleaseMappedRow();
  AllOpaque = mask->AllOpaque;
}

void TIEBitmap::CopyToMask(TIEMask& mask) {
  const TIEPixelFormat format = PixelFormat();
  if (format != ieGray1 && format != ieGray8) return;
  mask.Allocate(width_, height_, format == ieGray1 ? 1 : 8);
  const size_t n = static_cast<size_t>(std::min(rowLength_, mask.RowLength()));
  for (int r = 0; r < height_; ++r) std::memcpy(mask.RowAddress(r), RowPointer(r), n);
  ReleaseMappedRow();
  mask.AllOpaque = AllOpaque;
}
