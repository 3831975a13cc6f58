#include "imaging/iebitmap.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "imaging/ieconvert.h"
#include "platform/memory.h"

namespace {
constexpr int kBitsPerPixel[kPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48};
constexpr const char* kFormatNames[kPixelFormatCount] = {
    "ieNoFormat", "ieGray1", "iePalette8", "ieGray8", "ieGray16",
    "ieRGB24",    "ie32f",   "ieCMYK",     "ieRGB48"};

constexpr int kFileBlockBytes = 1 << 20;

int32_t InitialMemoryThreshold() {
  // The system's figure is taken as a signed 32-bit count, as the design has it.
  const uint64_t available = std::min<uint64_t>(AvailablePhysicalMemory(), INT32_MAX);
  return available == 0 ? 33554432 : static_cast<int32_t>(available / 2);
}

}  // namespace

int BitsPerPixelOf(TIEPixelFormat format) {
  return format < kPixelFormatCount ? kBitsPerPixel[format] : 0;
}

int BytesPerPixelOf(TIEPixelFormat format) {
  return format == ieGray1 ? 0 : BitsPerPixelOf(format) / 8;
}

const char* PixelFormatName(TIEPixelFormat format) {
  return format < kPixelFormatCount ? kFormatNames[format] : "unknown";
}

TIEBitmap::TIEBitmap()
    : MemoryThreshold(InitialMemoryThreshold()), fileBuffer_(std::make_unique<TIEFileBuffer>()) {}

TIEBitmap::~TIEBitmap() { ReleaseStorage(true); }

int TIEBitmap::Width() {
  if (location_ == ieTBitmap) SyncWithSystemBitmap();
  return width_;
}
int TIEBitmap::Height() {
  if (location_ == ieTBitmap) SyncWithSystemBitmap();
  return height_;
}
int TIEBitmap::BitsPerPixel() {
  if (location_ == ieTBitmap) SyncWithSystemBitmap();
  return bitsPerPixel_;
}
int TIEBitmap::RowLength() {
  if (location_ == ieTBitmap) SyncWithSystemBitmap();
  return rowLength_;
}
TIEPixelFormat TIEBitmap::PixelFormat() {
  if (location_ == ieTBitmap) SyncWithSystemBitmap();
  return pixelFormat_;
}

void TIEBitmap::SetPixelFormat(TIEPixelFormat format) {
  if (format == PixelFormat()) return;
  ConvertPixelFormat(*this, format);
}

bool TIEBitmap::IsEmpty() {
  return Width() == 0 || height_ == 0 || rowLength_ == 0 || bitsPerPixel_ == 0;
}

void TIEBitmap::ComputeRowLength() {
  bitsPerPixel_ = BitsPerPixelOf(pixelFormat_);
  const int64_t bits = int64_t{width_} * bitsPerPixel_;
  const int64_t unit = RowAlignment > 0 ? RowAlignment : 32;
  const int64_t length = (bits + unit - 1) / unit * (unit / 8);
  if (length > kMaxImageBytes)
    throw std::length_error("Image too large: " + std::to_string(width_) + " pixels per row");
  rowLength_ = static_cast<int>(length);
}

uint8_t* TIEBitmap::RowPointer(int row) {
  switch (location_) {
    case ieHeap: return heapStart_ + int64_t{rowLength_} * (height_ - 1 - row);
    case ieTBitmap: return rowCache_[static_cast<size_t>(row)];
    case ieTempFile: break;
  }
  // Asking again for the row that is mapped with the same access gives the same
  // block: releasing and re-reading it would only yield the same bytes.
  if (mappedRow_ && row == mappedRowIndex_ && AccessMode == mappedAccess_) return mappedRow_;
  ReleaseMappedRow();
  mappedRow_ = fileBuffer_->Map(AccessMode, rowLength_, int64_t{row} * rowLength_);
  mappedRowIndex_ = row;
  mappedAccess_ = AccessMode;
  return mappedRow_;
}

void TIEBitmap::ReleaseMappedRow() {
  if (mappedRow_) fileBuffer_->Release(mappedRow_);
  mappedRow_ = nullptr;
  mappedRowIndex_ = -1;
}

void TIEBitmap::FreeHeap() {
  PageFree(heapBlock_, heapSize_);
  heapBlock_ = nullptr;
  heapStart_ = nullptr;
  heapSize_ = 0;
}

void TIEBitmap::EnsurePalette() {
  if (!palette_) palette_ = std::make_unique<TBGRTriple[]>(256);
  paletteCount_ = 256;
}

void TIEBitmap::PushPalette() {
  if (!sysBitmap_ || !palette_) return;
  SysPaletteEntry* entries = sysBitmap_->Palette();
  for (int i = 0; i < paletteCount_; ++i)
    entries[i] = {palette_[i].red, palette_[i].green, palette_[i].blue, 0};
}

void TIEBitmap::BuildRowCache() {
  rowCache_.assign(static_cast<size_t>(std::max(height_, 0)), nullptr);
  if (!sysBitmap_) return;
  for (int r = 0; r < height_; ++r) rowCache_[static_cast<size_t>(r)] = sysBitmap_->ScanLine(r);
}

void TIEBitmap::ReleaseStorage(bool withAlphaChannel) {
  palette_.reset();
  paletteCount_ = 0;
  ReleaseMappedRow();
  fileBuffer_->Close();
  FreeHeap();
  ownedSysBitmap_.reset();
  sysBitmap_ = nullptr;
  rowCache_.clear();
  if (withAlphaChannel) alpha_.reset();
  width_ = height_ = bitsPerPixel_ = rowLength_ = 0;
  AllOpaque = false;
  sysBitmapNotOwned_ = false;
}

void TIEBitmap::CheckTBitmapFormat(TIEPixelFormat format) {
  if (format == ie32f || format == ieCMYK || format == ieRGB48)
    throw std::runtime_error(std::string(PixelFormatName(format)) +
                             " pixel format not allowed when Location=ieTBitmap");
}

void TIEBitmap::SetUpSystemBitmap(TIEPixelFormat format) {
  if (!sysBitmap_) {
    ownedSysBitmap_ = std::make_unique<SysBitmap>();
    sysBitmap_ = ownedSysBitmap_.get();
  }
  sysBitmap_->SetSize(1, 1);
  sysBitmap_->SetPixelFormat(SysPixelFormat::Device);
  switch (format) {
    case ieGray1: sysBitmap_->SetPixelFormat(SysPixelFormat::Bit1); break;
    case iePalette8:
    case ieGray8: sysBitmap_->SetPixelFormat(SysPixelFormat::Bit8); break;
    case ieGray16:
      sysBitmap_->SetPixelFormat(SysPixelFormat::Bit8);
      pixelFormat_ = ieGray8;
      break;
    case ieRGB24: sysBitmap_->SetPixelFormat(SysPixelFormat::Bit24); break;
    default: CheckTBitmapFormat(format); break;
  }
}

void TIEBitmap::Allocate(int width, int height, TIEPixelFormat format) {
  if (sysBitmapNotOwned_) {
    alpha_.reset();
    palette_.reset();
    paletteCount_ = 0;
  } else {
    ReleaseStorage(true);
  }
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  pixelFormat_ = format;
  bitsPerPixel_ = rowLength_ = 0;
  if (width <= 0 || height <= 0 || format == ieNoFormat) return;
  AllocateStorage();
}

void TIEBitmap::AllocateStorage() {
  if (location_ == ieTBitmap) CheckTBitmapFormat(pixelFormat_);
  if (pixelFormat_ == iePalette8) EnsurePalette();
  ComputeRowLength();
  const int64_t size = int64_t{rowLength_} * height_;
  if (size > kMaxImageBytes)
    throw std::length_error("Image too large: " + std::to_string(width_) + " x " +
                            std::to_string(height_) + " pixels");
  if (location_ == ieTempFile && size < MemoryThreshold) location_ = ieHeap;
  if (location_ == ieHeap && size > MemoryThreshold) location_ = ieTempFile;
  if (location_ == ieTempFile && !fileBuffer_->CreateFile("IMG", size)) location_ = ieHeap;
  if (location_ == ieHeap) {
    heapSize_ = static_cast<size_t>(size) + 32;
    heapBlock_ = PageAllocate(heapSize_);
    if (!heapBlock_) {
      heapSize_ = 0;
      throw std::bad_alloc();
    }
    const uintptr_t start = (reinterpret_cast<uintptr_t>(heapBlock_) + 31) & ~uintptr_t{31};
    heapStart_ = reinterpret_cast<uint8_t*>(start);
  }
  if (location_ == ieTBitmap) {
    SetUpSystemBitmap(pixelFormat_);
    ComputeRowLength();
    sysBitmap_->SetSize(width_, height_);
    BuildRowCache();
    PushPalette();
  }
  AllOpaque = false;
}

void TIEBitmap::Assign(TIEBitmap& source) {
  if (&source == this) return;
  const int srcHeight = source.Height();
  if (location_ == ieTBitmap) {
    if (source.IsEmpty()) return;
    TIEPixelFormat format = source.pixelFormat_;
    if (format == ieGray16) format = ieGray8;
    CheckTBitmapFormat(format);
    width_ = source.width_;
    height_ = srcHeight;
    pixelFormat_ = format;
    RowAlignment = source.RowAlignment;
    AllOpaque = source.AllOpaque;
    alpha_.reset();
    SetUpSystemBitmap(format);
    sysBitmap_->SetSize(width_, height_);
    ComputeRowLength();
    BuildRowCache();
    if (format == iePalette8) EnsurePalette();
  } else {
    ReleaseStorage(true);
    width_ = source.width_;
    height_ = srcHeight;
    pixelFormat_ = source.pixelFormat_;
    RowAlignment = source.RowAlignment;
    if (width_ > 0 && height_ > 0 && pixelFormat_ != ieNoFormat) AllocateStorage();
  }

  const uint8_t sourceAccess = source.AccessMode, ownAccess = AccessMode;
  source.AccessMode = amRead;
  AccessMode = amWrite;
  if (location_ == ieTempFile && source.location_ == ieTempFile) {
    ReleaseMappedRow();
    source.ReleaseMappedRow();
    source.fileBuffer_->CopyTo(*fileBuffer_, int64_t{rowLength_} * height_, 0);
  } else if (source.pixelFormat_ == ieGray16 && pixelFormat_ == ieGray8) {
    // A system bitmap holds no 16-bit grey: keep the high bytes.
    for (int r = 0; r < height_; ++r) {
      const uint8_t* from = source.RowPointer(r);
      uint8_t* to = RowPointer(r);
      for (int x = 0; x < width_; ++x) to[x] = from[2 * x + 1];
    }
  } else if (location_ == ieTempFile) {
    // Rows go to the file in blocks of about a megabyte: one write per block
    // rather than one per row (every undo copy is made this way).
    const size_t n = static_cast<size_t>(std::min(rowLength_, source.rowLength_));
    const int rowsPerBlock = std::max(1, kFileBlockBytes / std::max(rowLength_, 1));
    ReleaseMappedRow();
    for (int r = 0; r < height_; r += rowsPerBlock) {
      const int rows = std::min(rowsPerBlock, height_ - r);
      uint8_t* block =
          fileBuffer_->Map(amWrite, int64_t{rowLength_} * rows, int64_t{rowLength_} * r);
      for (int i = 0; i < rows; ++i)
        std::memcpy(block + int64_t{rowLength_} * i, source.RowPointer(r + i), n);
      fileBuffer_->Release(block);
    }
  } else {
    const size_t n = static_cast<size_t>(std::min(rowLength_, source.rowLength_));
    for (int r = 0; r < height_; ++r) std::memcpy(RowPointer(r), source.RowPointer(r), n);
  }
  ReleaseMappedRow();
  source.ReleaseMappedRow();
  source.AccessMode = sourceAccess;
  AccessMode = ownAccess;

  if (!IsAlphaChannel) {
    if (source.alpha_)
      AlphaChannel()->Assign(*source.alpha_);
    else
      RemoveAlphaChannel();
  }
  if (palette_ && source.palette_) {
    std::memcpy(palette_.get(), source.palette_.get(), sizeof(TBGRTriple) * paletteCount_);
    PushPalette();
  }
  ToOneBitMethod = source.ToOneBitMethod;
}

void TIEBitmap::Assign(const SysBitmap& source) {
  if (location_ == ieTBitmap) {
    if (!sysBitmap_) {
      ownedSysBitmap_ = std::make_unique<SysBitmap>();
      sysBitmap_ = ownedSysBitmap_.get();
    }
    sysBitmap_->Assign(source);
    SyncWithSystemBitmap();
    return;
  }
  const bool oneBit = source.PixelFormat() == SysPixelFormat::Bit1;
  const bool eightBit = source.PixelFormat() == SysPixelFormat::Bit8;
  Allocate(source.Width(), source.Height(), oneBit ? ieGray1 : eightBit ? iePalette8 : ieRGB24);
  if (eightBit) {
    for (int i = 0; i < 256; ++i) {
      const SysPaletteEntry& e = source.Palette()[i];
      palette_[i] = {e.blue, e.green, e.red};
    }
  }
  const int bytesPerSource = source.BitCount() / 8;
  for (int r = 0; r < height_; ++r) {
    const uint8_t* from = source.ScanLine(r);
    uint8_t* to = RowPointer(r);
    if (oneBit || eightBit || bytesPerSource == 3) {
      std::memcpy(to, from, static_cast<size_t>(std::min(rowLength_, source.Stride())));
      continue;
    }
    for (int x = 0; x < width_; ++x) std::memcpy(to + 3 * x, from + bytesPerSource * x, 3);
  }
  ReleaseMappedRow();
  AllOpaque = false;
}

void TIEBitmap::TransferStorageTo(TIEBitmap& target) {
  if (&target == this) return;
  target.ReleaseStorage(true);
  std::swap(target.fileBuffer_, fileBuffer_);
  target.mappedRow_ = mappedRow_;
  target.mappedRowIndex_ = mappedRowIndex_;
  target.mappedAccess_ = mappedAccess_;
  target.palette_ = std::move(palette_);
  target.paletteCount_ = paletteCount_;
  target.alpha_ = std::move(alpha_);
  target.heapStart_ = heapStart_;
  target.heapBlock_ = heapBlock_;
  target.heapSize_ = heapSize_;
  target.sysBitmap_ = sysBitmap_;
  target.ownedSysBitmap_ = std::move(ownedSysBitmap_);
  target.rowCache_ = std::move(rowCache_);
  target.width_ = width_;
  target.height_ = height_;
  target.bitsPerPixel_ = bitsPerPixel_;
  target.rowLength_ = rowLength_;
  target.pixelFormat_ = pixelFormat_;
  target.location_ = location_;
  target.AllOpaque = AllOpaque;
  target.sysBitmapNotOwned_ = sysBitmapNotOwned_;
  target.ToOneBitMethod = ToOneBitMethod;
  target.RowAlignment = RowAlignment;

  fileBuffer_ = std::make_unique<TIEFileBuffer>();
  mappedRow_ = nullptr;
  mappedRowIndex_ = -1;
  paletteCount_ = 0;
  heapStart_ = nullptr;
  heapBlock_ = nullptr;
  heapSize_ = 0;
  sysBitmap_ = nullptr;
  rowCache_.clear();
  width_ = height_ = bitsPerPixel_ = rowLength_ = 0;
  pixelFormat_ = ieNoFormat;
  AllOpaque = false;
  sysBitmapNotOwned_ = false;
}
