/*
 * Creates, resizes, copies and hands over the storage behind an image, which lies in page memory,
 * in a temporary file or in a system bitmap. Allocate and Assign settle width, height and format
 * first; AllocateStorage then derives the row length, picks between memory and file by
 * MemoryThreshold, and builds the block. RowPointer hides the difference between the three from
 * the copying code. Everything describing the pixels sits in one Storage value, so it can be
 * released or swapped as a whole. For a system bitmap the sizes are re-read through Synced before
 * use, and the row cache has to be rebuilt after each resize.
 */
#include "imaging/iebitmap.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "imaging/ieconvert.h"
#include "platform/memory.h"
#include "platform/workers.h"

namespace {
// Both tables are indexed by the ordinal of TIEPixelFormat, so their entries must stay in the
// order of the enum.
constexpr int kBitsPerPixel[kPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48};
constexpr const char* kFormatNames[kPixelFormatCount] = {"ieNoFormat", "ieGray1",  "iePalette8",
                                                         "ieGray8",    "ieGray16", "ieRGB24",
                                                         "ie32f",      "ieCMYK",   "ieRGB48"};

constexpr int kFileBlockBytes = 1 << 20;
// Bytes of rows one worker copies at a time.
constexpr int64_t kParallelCopyBytes = 256 * 1024;

// Half of the free physical memory, capped before halving: with 8 GB free the cap of 2147483647
// applies and the result is 1073741823. When the system reports 0, the threshold is 32 MB.
int32_t InitialMemoryThreshold() {
  // The system's figure is taken as a signed 32-bit count, as the design has it.
  const uint64_t available = std::min<uint64_t>(AvailablePhysicalMemory(), INT32_MAX);
  return available == 0 ? 33554432 : static_cast<int32_t>(available / 2);
}

}  // namespace

// An ordinal outside the table gives 0 bits, which ComputeRowLength turns into a row length of 0.
int BitsPerPixelOf(TIEPixelFormat format) {
  return format < kPixelFormatCount ? kBitsPerPixel[format] : 0;
}

int BytesPerPixelOf(TIEPixelFormat format) {
  return format == ieGray1 ? 0 : BitsPerPixelOf(format) / 8;
}

const char* PixelFormatName(TIEPixelFormat format) {
  return format < kPixelFormatCount ? kFormatNames[format] : "unknown";
}

void TIEBitmap::PageRelease::operator()(uint8_t* block) const {
  PageFree(block, size);
}

// Runs for wrapped bitmaps too, but deletes only those made here; a caller's bitmap is merely let
// go.
void TIEBitmap::SystemBitmapRelease::operator()(SysBitmap* bitmap) const {
  if (owned) delete bitmap;
}

// The file buffer object exists from the start, even for images in memory, because ReleaseStorage
// and AllocateStorage use it without a null test.
TIEBitmap::TIEBitmap() : MemoryThreshold(InitialMemoryThreshold()) {
  storage_.fileBuffer = std::make_unique<TIEFileBuffer>();
}

TIEBitmap::~TIEBitmap() = default;

// Only a system bitmap can change from outside, so the other locations answer from storage_
// directly.
const TIEBitmap::Storage& TIEBitmap::Synced() {
  if (location_ == ieTBitmap) SyncWithSystemBitmap();
  return storage_;
}

int TIEBitmap::Width() {
  return Synced().width;
}
int TIEBitmap::Height() {
  return Synced().height;
}
int TIEBitmap::BitsPerPixel() {
  return Synced().bitsPerPixel;
}
int TIEBitmap::RowLength() {
  return Synced().rowLength;
}
TIEPixelFormat TIEBitmap::PixelFormat() {
  return Synced().pixelFormat;
}

void TIEBitmap::SetPixelFormat(TIEPixelFormat format) {
  if (format == PixelFormat()) return;
  ConvertPixelFormat(*this, format);
}

// Width() must come first: it syncs with the system bitmap, after which the other fields can be
// read straight from storage_.
bool TIEBitmap::IsEmpty() {
  return Width() == 0 || storage_.height == 0 || storage_.rowLength == 0 ||
         storage_.bitsPerPixel == 0;
}

// Rounds the row up to a whole number of alignment units, given in bits. Ten ieRGB24 pixels at
// alignment 32 are 240 bits, which makes 8 units of 4 bytes, so 32 bytes for 30 bytes of pixels.
// An alignment of 0 or less counts as 32. The product is taken in 64 bits so that a wide row
// reaches the size check instead of overflowing.
void TIEBitmap::ComputeRowLength() {
  storage_.bitsPerPixel = BitsPerPixelOf(storage_.pixelFormat);
  const int64_t bits = int64_t{storage_.width} * storage_.bitsPerPixel;
  const int64_t unit = RowAlignment > 0 ? RowAlignment : 32;
  const int64_t length = (bits + unit - 1) / unit * (unit / 8);
  if (length > kMaxImageBytes)
    throw std::length_error("Image too large: " + std::to_string(storage_.width) +
                            " pixels per row");
  storage_.rowLength = static_cast<int>(length);
}

uint8_t* TIEBitmap::RowPointer(int row) {
  switch (location_) {
    case ieHeap:
      // Rows in memory lie bottom-up: with 4 rows of 32 bytes, row 0 starts at byte 96 and row 3
      // at byte 0. The temporary file below is laid out top-down instead.
      return storage_.heapStart + int64_t{storage_.rowLength} * (storage_.height - 1 - row);
    case ieTBitmap:
      return storage_.rowCache[static_cast<size_t>(row)];
    case ieTempFile:
      break;
  }
  // Asking again for the row that is mapped with the same access gives the same
  // block: releasing and re-reading it would only yield the same bytes.
  if (storage_.mappedRow && row == storage_.mappedRowIndex && AccessMode == storage_.mappedAccess)
    return storage_.mappedRow;
  // Only one row is mapped at a time, so the pointer handed out earlier ends here. The access mode
  // is remembered with the row, since a block mapped for one mode does not serve another.
  ReleaseMappedRow();
  storage_.mappedRow =
      storage_.fileBuffer->Map(AccessMode, storage_.rowLength, int64_t{row} * storage_.rowLength);
  storage_.mappedRowIndex = row;
  storage_.mappedAccess = AccessMode;
  return storage_.mappedRow;
}

// Ends the life of the last pointer RowPointer gave for a file; with nothing mapped it only resets
// the fields.
void TIEBitmap::ReleaseMappedRow() {
  if (storage_.mappedRow) storage_.fileBuffer->Release(storage_.mappedRow);
  storage_.mappedRow = nullptr;
  storage_.mappedRowIndex = -1;
}

// Keeps the colours of a palette that is already there.
void TIEBitmap::EnsurePalette() {
  if (!storage_.palette) storage_.palette = std::make_unique<TBGRTriple[]>(256);
  storage_.paletteCount = 256;
}

void TIEBitmap::CopyPaletteFrom(const TIEBitmap& source) {
  if (!storage_.palette || !source.storage_.palette) return;
  std::memcpy(storage_.palette.get(), source.storage_.palette.get(),
              sizeof(TBGRTriple) * storage_.paletteCount);
  PushPalette();
}

// Entries go from blue, green, red order to the system's red, green, blue. Without a system bitmap
// or a palette nothing happens.
void TIEBitmap::PushPalette() {
  if (!storage_.sysBitmap || !storage_.palette) return;
  SysPaletteEntry* entries = storage_.sysBitmap->Palette();
  for (int i = 0; i < storage_.paletteCount; ++i)
    entries[i] = {storage_.palette[i].red, storage_.palette[i].green, storage_.palette[i].blue, 0};
}

// The cached pointers belong to the system bitmap's current pixels, so this has to follow a
// SetSize, never precede it.
void TIEBitmap::BuildRowCache() {
  storage_.rowCache.assign(static_cast<size_t>(std::max(storage_.height, 0)), nullptr);
  if (!storage_.sysBitmap) return;
  for (int r = 0; r < storage_.height; ++r)
    storage_.rowCache[static_cast<size_t>(r)] = storage_.sysBitmap->ScanLine(r);
}

// Resets sizes, palette, heap block and system bitmap to those of an empty Storage. The mapped row
// goes first, while its file is still open.
void TIEBitmap::ReleaseStorage(bool withAlphaChannel) {
  ReleaseMappedRow();
  storage_.fileBuffer->Close();
  // The file buffer, the pixel format and (when asked) the alpha channel stay; the rest is
  // freed as the old storage goes.
  Storage kept;
  kept.fileBuffer = std::move(storage_.fileBuffer);
  if (!withAlphaChannel) kept.alpha = std::move(storage_.alpha);
  kept.pixelFormat = storage_.pixelFormat;
  // The old parts are freed by this move. A wrapped bitmap survives it, because its deleter knows
  // it is not owned.
  storage_ = std::move(kept);
  AllOpaque = false;
}

void TIEBitmap::EnsureSystemBitmap() {
  if (!storage_.sysBitmap) storage_.sysBitmap.reset(new SysBitmap());
}

bool TIEBitmap::WrapsForeignBitmap() const {
  return storage_.sysBitmap && !storage_.sysBitmap.get_deleter().owned;
}

void TIEBitmap::CheckTBitmapFormat(TIEPixelFormat format) {
  if (format == ie32f || format == ieCMYK || format == ieRGB48)
    throw std::runtime_error(std::string(PixelFormatName(format)) +
                             " pixel format not allowed when Location=ieTBitmap");
}

// Gives the system bitmap the format only; callers must set the real size afterwards and then
// rebuild the row cache. ieNoFormat stays at the device format, while formats a system bitmap
// cannot hold throw.
void TIEBitmap::SetUpSystemBitmap(TIEPixelFormat format) {
  EnsureSystemBitmap();
  // At one pixel, the format changes that follow have next to no content to deal with.
  storage_.sysBitmap->SetSize(1, 1);
  storage_.sysBitmap->SetPixelFormat(SysPixelFormat::Device);
  switch (format) {
    case ieGray1:
      storage_.sysBitmap->SetPixelFormat(SysPixelFormat::Bit1);
      break;
    case iePalette8:
    case ieGray8:
      storage_.sysBitmap->SetPixelFormat(SysPixelFormat::Bit8);
      break;
    case ieGray16:
      storage_.sysBitmap->SetPixelFormat(SysPixelFormat::Bit8);
      // 16-bit grey is stored as 8-bit here, so the caller must compute the row length again.
      storage_.pixelFormat = ieGray8;
      break;
    case ieRGB24:
      storage_.sysBitmap->SetPixelFormat(SysPixelFormat::Bit24);
      break;
    default:
      CheckTBitmapFormat(format);
      break;
  }
}

void TIEBitmap::Allocate(int width, int height, TIEPixelFormat format) {
  // The same rows again, or fewer of them (a band of a page after the one before it, or the
  // page's last, shorter band): the block is kept, so that its pages are not mapped and cleared
  // anew each time.
  const bool fits = storage_.width == width && height > 0 && height <= storage_.heapRows &&
                    storage_.pixelFormat == format && format != iePalette8;
  // heapRows keeps the full capacity when the height shrinks: after a band of 100 rows, one of 40
  // reuses the block, and a later one of 100 still fits. Palette images take the long way, which
  // gives them a fresh palette.
  if (location_ == ieHeap && storage_.heapBlock && fits && !storage_.sysBitmap) {
    storage_.height = height;
    storage_.alpha.reset();
    AllOpaque = false;
    return;
  }
  // ReleaseStorage would let go of the caller's bitmap, so only the alpha channel and the palette
  // are dropped and the new image is set up in that same bitmap.
  if (WrapsForeignBitmap()) {
    storage_.alpha.reset();
    storage_.palette.reset();
    storage_.paletteCount = 0;
  } else {
    ReleaseStorage(true);
  }
  storage_.width = std::max(width, 0);
  storage_.height = std::max(height, 0);
  storage_.pixelFormat = format;
  storage_.bitsPerPixel = storage_.rowLength = 0;
  // A zero or negative size, or no format, is no error: the buffer is left without pixels and
  // IsEmpty reports true.
  if (width <= 0 || height <= 0 || format == ieNoFormat) return;
  AllocateStorage();
}

void TIEBitmap::AllocateStorage() {
  // Refused before anything is built for the new image.
  if (location_ == ieTBitmap) CheckTBitmapFormat(storage_.pixelFormat);
  if (storage_.pixelFormat == iePalette8) EnsurePalette();
  ComputeRowLength();
  const int64_t size = int64_t{storage_.rowLength} * storage_.height;
  if (size > kMaxImageBytes)
    throw std::length_error("Image too large: " + std::to_string(storage_.width) + " x " +
                            std::to_string(storage_.height) + " pixels");
  // The order of these three tests matters. A small image leaves the file for memory, a large one
  // leaves memory for the file, and if the file cannot be created the image goes to memory
  // whatever its size. With a threshold of 33554432, 4000 x 3000 ieRGB24 pixels (36000000 bytes)
  // go to a file and 2000 x 1500 (9000000 bytes) to memory. A size equal to the threshold stays
  // where it was.
  if (location_ == ieTempFile && size < MemoryThreshold) location_ = ieHeap;
  if (location_ == ieHeap && size > MemoryThreshold) location_ = ieTempFile;
  if (location_ == ieTempFile && !storage_.fileBuffer->CreateFile("IMG", size)) location_ = ieHeap;
  if (location_ == ieHeap) {
    // The 32 spare bytes leave room for moving the start up to a multiple of 32, by 31 bytes at
    // most: a block at 0x1008 gets its first row byte at 0x1020.
    const size_t blockSize = static_cast<size_t>(size) + 32;
    storage_.heapBlock = {static_cast<uint8_t*>(PageAllocate(blockSize)), PageRelease{blockSize}};
    if (!storage_.heapBlock) throw std::bad_alloc();
    const uintptr_t start =
        (reinterpret_cast<uintptr_t>(storage_.heapBlock.get()) + 31) & ~uintptr_t{31};
    storage_.heapStart = reinterpret_cast<uint8_t*>(start);
    storage_.heapRows = storage_.height;
  }
  if (location_ == ieTBitmap) {
    SetUpSystemBitmap(storage_.pixelFormat);
    // SetUpSystemBitmap may have turned ieGray16 into ieGray8: a row of 100 pixels then needs 100
    // bytes, not the 200 computed above.
    ComputeRowLength();
    storage_.sysBitmap->SetSize(storage_.width, storage_.height);
    BuildRowCache();
    PushPalette();
  }
  AllOpaque = false;
}

// Width, format and alignment together fix the row length, so the old layout fits the source
// exactly. The threshold is tested again because it can be changed after the block was made. The
// source must have been synced by the caller.
bool TIEBitmap::KeepsHeapBlockFor(const TIEBitmap& source, int height) const {
  return location_ == ieHeap && storage_.heapBlock && storage_.width == source.storage_.width &&
         storage_.height == height && storage_.pixelFormat == source.storage_.pixelFormat &&
         RowAlignment == source.RowAlignment &&
         int64_t{storage_.rowLength} * storage_.height <= MemoryThreshold;
}

void TIEBitmap::Assign(TIEBitmap& source) {
  if (&source == this) return;
  // Height() syncs the source, so its storage_ can be read directly from here on.
  const int srcHeight = source.Height();
  if (location_ == ieTBitmap) {
    // An empty source leaves a system bitmap target as it was, whereas the other locations take
    // over the empty sizes.
    if (source.IsEmpty()) return;
    TIEPixelFormat format = source.storage_.pixelFormat;
    if (format == ieGray16) format = ieGray8;
    CheckTBitmapFormat(format);
    storage_.width = source.storage_.width;
    storage_.height = srcHeight;
    storage_.pixelFormat = format;
    RowAlignment = source.RowAlignment;
    AllOpaque = source.AllOpaque;
    storage_.alpha.reset();
    SetUpSystemBitmap(format);
    storage_.sysBitmap->SetSize(storage_.width, storage_.height);
    ComputeRowLength();
    BuildRowCache();
    if (format == iePalette8) EnsurePalette();
  } else if (KeepsHeapBlockFor(source, srcHeight)) {
    // Fresh memory costs a page fault every few kilobytes, more than the copy: a heap buffer
    // of the size the source needs is filled again.
    ReleaseMappedRow();
    AllOpaque = false;
  } else {
    ReleaseStorage(true);
    storage_.width = source.storage_.width;
    storage_.height = srcHeight;
    storage_.pixelFormat = source.storage_.pixelFormat;
    RowAlignment = source.RowAlignment;
    if (storage_.width > 0 && storage_.height > 0 && storage_.pixelFormat != ieNoFormat)
      AllocateStorage();
  }

  CopyPixelsFrom(source);

  // A buffer that is itself an alpha channel has none of its own, so the nested Assign stops after
  // one level.
  if (!IsAlphaChannel) {
    if (source.storage_.alpha)
      AlphaChannel()->Assign(*source.storage_.alpha);
    else
      RemoveAlphaChannel();
  }
  CopyPaletteFrom(source);
  ToOneBitMethod = source.ToOneBitMethod;
}

// The rows of an Assign, once this buffer has the source's sizes.
void TIEBitmap::CopyPixelsFrom(TIEBitmap& source) {
  // The source is only read and this buffer only written, so file rows about to be overwritten
  // need not be loaded first.
  const TIEAccessModeScope reading(source, amRead);
  const TIEAccessModeScope writing(*this, amWrite);
  if (location_ == ieTempFile && source.location_ == ieTempFile) {
    // No row may stay mapped on either side while the files are copied as a whole.
    ReleaseMappedRow();
    source.ReleaseMappedRow();
    source.storage_.fileBuffer->CopyTo(*storage_.fileBuffer,
                                       int64_t{storage_.rowLength} * storage_.height, 0);
  } else if (source.storage_.pixelFormat == ieGray16 && storage_.pixelFormat == ieGray8) {
    // A system bitmap holds no 16-bit grey: keep the high bytes.
    for (int r = 0; r < storage_.height; ++r) {
      const uint8_t* from = source.RowPointer(r);
      uint8_t* to = RowPointer(r);
      // Samples have their low byte first, so the odd byte is the high one: 0xABCD becomes 0xAB.
      for (int x = 0; x < storage_.width; ++x) to[x] = from[2 * x + 1];
    }
  } else if (location_ == ieTempFile) {
    // Rows go to the file in blocks of about a megabyte: one write per block
    // rather than one per row (every undo copy is made this way).
    const size_t n = static_cast<size_t>(std::min(storage_.rowLength, source.storage_.rowLength));
    // With rows of 12000 bytes a block holds 87 rows; an image of 3000 rows takes 34 such blocks
    // and a last one of 42. A row longer than a megabyte still gets a block of its own.
    const int rowsPerBlock = std::max(1, kFileBlockBytes / std::max(storage_.rowLength, 1));
    ReleaseMappedRow();
    for (int r = 0; r < storage_.height; r += rowsPerBlock) {
      const int rows = std::min(rowsPerBlock, storage_.height - r);
      uint8_t* block = storage_.fileBuffer->Map(amWrite, int64_t{storage_.rowLength} * rows,
                                                int64_t{storage_.rowLength} * r);
      for (int i = 0; i < rows; ++i)
        std::memcpy(block + int64_t{storage_.rowLength} * i, source.RowPointer(r + i), n);
      storage_.fileBuffer->Release(block);
    }
  } else {
    const size_t n = static_cast<size_t>(std::min(storage_.rowLength, source.storage_.rowLength));
    const auto copyRows = [&](int64_t begin, int64_t end) {
      for (int64_t r = begin; r < end; ++r) {
        const int row = static_cast<int>(r);
        std::memcpy(RowPointer(row), source.RowPointer(row), n);
      }
    };
    // Rows in memory on both sides may be copied on every core at once (a photograph's copy
    // goes several times faster); a file's rows are mapped one at a time.
    if (source.location_ == ieTempFile) {
      // Reading a file row replaces the source's single mapped row, which workers running at once
      // would pull from under each other.
      copyRows(0, storage_.height);
    } else {
      // The least share for one worker: 21 rows of 12000 bytes, or one row when a row alone
      // exceeds 256 KB.
      const int64_t rows = std::max<int64_t>(1, kParallelCopyBytes / std::max<int64_t>(n, 1));
      SharedWorkers().ParallelFor(storage_.height, rows, copyRows);
    }
  }
  // Done while the scopes above still hold, so the last rows are released under the mode they were
  // mapped with.
  ReleaseMappedRow();
  source.ReleaseMappedRow();
}

// A system bitmap target takes the copy in its own format and then reads the sizes back. Otherwise
// 1-bit and 8-bit sources keep their depth and the rest become ieRGB24.
void TIEBitmap::Assign(const SysBitmap& source) {
  if (location_ == ieTBitmap) {
    EnsureSystemBitmap();
    storage_.sysBitmap->Assign(source);
    SyncWithSystemBitmap();
    return;
  }
  const bool oneBit = source.PixelFormat() == SysPixelFormat::Bit1;
  const bool eightBit = source.PixelFormat() == SysPixelFormat::Bit8;
  // For iePalette8 this also creates the 256 palette entries filled in below.
  Allocate(source.Width(), source.Height(), oneBit ? ieGray1 : eightBit ? iePalette8 : ieRGB24);
  if (eightBit) {
    for (int i = 0; i < 256; ++i) {
      const SysPaletteEntry& e = source.Palette()[i];
      storage_.palette[i] = {e.blue, e.green, e.red};
    }
  }
  const int bytesPerSource = source.BitCount() / 8;
  for (int r = 0; r < storage_.height; ++r) {
    const uint8_t* from = source.ScanLine(r);
    uint8_t* to = RowPointer(r);
    if (oneBit || eightBit || bytesPerSource == 3) {
      std::memcpy(to, from, static_cast<size_t>(std::min(storage_.rowLength, source.Stride())));
      continue;
    }
    // Of a 4-byte pixel the first three bytes are kept: pixel 2 is read from byte 8 and written to
    // byte 6.
    for (int x = 0; x < storage_.width; ++x) std::memcpy(to + 3 * x, from + bytesPerSource * x, 3);
  }
  ReleaseMappedRow();
  AllOpaque = false;
}

// Moves the pixels without copying them; a mapped row and the ownership of a system bitmap travel
// along.
void TIEBitmap::TransferStorageTo(TIEBitmap& target) {
  if (&target == this) return;
  // Emptied before the swap, so that this buffer receives a Storage without pixels but with a
  // usable file buffer.
  target.ReleaseStorage(true);
  std::swap(storage_, target.storage_);
  // ReleaseStorage kept the target's old format, which the swap has just brought here.
  storage_.pixelFormat = ieNoFormat;
  target.location_ = location_;
  target.AllOpaque = AllOpaque;
  target.ToOneBitMethod = ToOneBitMethod;
  target.RowAlignment = RowAlignment;
  AllOpaque = false;
}
