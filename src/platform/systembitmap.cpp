/*
 * Stores a bitmap as one zero-filled block whose rows run from bottom to top, each padded to 4
 * bytes. StrideOf gives the row length on which sizing, resizing and ScanLine all rely. A change
 * of size or format replaces the block, so pointers from ScanLine or Bits are then no longer
 * valid.
 */
#include "platform/systembitmap.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {
int BitsOf(SysPixelFormat format) {
  switch (format) {
    case SysPixelFormat::Bit1:
      return 1;
    case SysPixelFormat::Bit8:
      return 8;
    case SysPixelFormat::Bit24:
      return 24;
    case SysPixelFormat::Device:
      break;
  }
  return 32;
}

int64_t StrideOf(int width, SysPixelFormat format) {
  // Rounds the row's bits up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, so 8 words
  // or 32 bytes.
  return ((static_cast<int64_t>(std::max(width, 0)) * BitsOf(format) + 31) / 32) * 4;
}
}  // namespace

SystemBitmap::SystemBitmap(int width, int height, SysPixelFormat format) : format_(format) {
  SetSize(width, height);
}

int SystemBitmap::BitCount() const {
  return BitsOf(format_);
}
int SystemBitmap::Stride() const {
  return static_cast<int>(StrideOf(width_, format_));
}

int64_t SystemBitmap::StorageSize(int width, int height, SysPixelFormat format) {
  const int64_t size = StrideOf(width, format) * std::max(height, 0);
  if (size > INT32_MAX) throw std::length_error("Bitmap too large");
  return size;
}

void SystemBitmap::SetPixelFormat(SysPixelFormat format) {
  if (format == format_) return;
  // Computed before format_ changes, so a size that is refused leaves the bitmap as it was.
  const int64_t size = StorageSize(width_, height_, format);
  format_ = format;
  pixels_ = std::vector<uint8_t, ZeroedAllocator<uint8_t>>(static_cast<size_t>(size));
}

void SystemBitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // The same size keeps block and pixels, unless nothing is allocated yet.
  if (width == width_ && height == height_ && !pixels_.empty()) return;
  const int64_t size = StorageSize(width, height, format_);
  std::vector<uint8_t, ZeroedAllocator<uint8_t>> resized(static_cast<size_t>(size));
  const int64_t oldStride = StrideOf(width_, format_);
  const int64_t newStride = StrideOf(width, format_);
  const int rows = std::min(height, height_);
  const int64_t keepBits = static_cast<int64_t>(std::min(width, width_)) * BitsOf(format_);
  const size_t wholeBytes = static_cast<size_t>(keepBits / 8);
  const int restBits = static_cast<int>(keepBits % 8);
  for (int r = 0; r < rows; ++r) {
    // r counts from the top, so the row's place depends on each height: growing from 3 rows to 5
    // moves the top row from stored row 2 to 4.
    const uint8_t* from = pixels_.data() + oldStride * (height_ - 1 - r);
    uint8_t* to = resized.data() + newStride * (height - 1 - r);
    std::memcpy(to, from, wholeBytes);
    // Only 1-bit rows can end inside a byte. With 3 bits left the mask is 0xE0, which keeps the
    // three leftmost pixels and clears the rest.
    if (restBits) to[wholeBytes] = from[wholeBytes] & static_cast<uint8_t>(0xFF00 >> restBits);
  }
  pixels_ = std::move(resized);
  width_ = width;
  height_ = height;
}

uint8_t* SystemBitmap::ScanLine(int row) {
  // The top row is stored last, so row must lie in 0 .. height - 1.
  return pixels_.data() + StrideOf(width_, format_) * (height_ - 1 - row);
}

const uint8_t* SystemBitmap::ScanLine(int row) const {
  return pixels_.data() + StrideOf(width_, format_) * (height_ - 1 - row);
}
