/*
 * Keeps a mask's samples in one byte plane, along with a box around the non-zero ones. Allocate
 * sets the size and depth that the other methods rely on. SetSample grows the box but never
 * shrinks it, and neither Fill nor writes through RowAddress touch it, so RecomputeBounds rescans
 * the plane to get a tight box.
 */
#include "imaging/iemask.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "imaging/iebitmap.h"

// These start values make the first Extend collapse the box onto that single sample.
void TIEMask::EmptyBounds() {
  Left = Top = kEmptyBound;
  Right = Bottom = 0;
}

void TIEMask::Allocate(int width, int height, int bitsPerSample) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  bitsPerSample_ = bitsPerSample == 1 || bitsPerSample == 16 ? bitsPerSample : 8;
  // Rows are padded to 32-bit words: 33 one-bit samples take (33 + 31) / 32 * 4 = 8 bytes.
  const int64_t length = (int64_t{width_} * bitsPerSample_ + 31) / 32 * 4;
  if (length * height_ > kMaxImageBytes) throw std::length_error("Mask too large");
  rowLength_ = static_cast<int>(length);
  plane_.assign(static_cast<size_t>(length * height_), 0);
  EmptyBounds();
  AllOpaque = false;
}

// Row 0 lies last in the plane: with a height of 3 it starts at 2 * rowLength_.
uint8_t* TIEMask::RowAddress(int y) {
  return plane_.data() + int64_t{rowLength_} * (height_ - 1 - y);
}
const uint8_t* TIEMask::RowAddress(int y) const {
  return plane_.data() + int64_t{rowLength_} * (height_ - 1 - y);
}

void TIEMask::Extend(int x, int y) {
  Left = std::min(Left, x);
  Top = std::min(Top, y);
  Right = std::max(Right, x);
  Bottom = std::max(Bottom, y);
  Left = std::clamp(Left, 0, width_ - 1);
  Top = std::clamp(Top, 0, height_ - 1);
  Right = std::clamp(Right, 0, width_ - 1);
  Bottom = std::clamp(Bottom, 0, height_ - 1);
}

void TIEMask::SetSample(int x, int y, int value) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  if (value != 0) Extend(x, y);
  uint8_t* row = RowAddress(y);
  if (bitsPerSample_ == 1) {
    // The leftmost sample is the top bit: x = 10 gives byte 1, mask 0x20.
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    if (value != 0)
      row[x >> 3] |= bit;
    else
      row[x >> 3] &= static_cast<uint8_t>(~bit);
    return;
  }
  // One lower sample drops the flag; writing full samples never restores it.
  if (value < MaxSample()) AllOpaque = false;
  if (bitsPerSample_ == 16) {
    row[2 * x] = static_cast<uint8_t>(value);
    row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
    return;
  }
  row[x] = static_cast<uint8_t>(value);
}

int TIEMask::SampleIn(const uint8_t* row, int x) const {
  if (bitsPerSample_ == 1) return row[x >> 3] & (0x80 >> (x & 7));
  if (bitsPerSample_ == 16) return row[2 * x] | row[2 * x + 1] << 8;
  return row[x];
}

int TIEMask::GetSample(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return SampleIn(RowAddress(y), x);
}

void TIEMask::Fill(int value) {
  if (bitsPerSample_ == 16) {
    for (size_t i = 0; i + 1 < plane_.size(); i += 2) {
      plane_[i] = static_cast<uint8_t>(value);
      plane_[i + 1] = static_cast<uint8_t>(value >> 8);
    }
  } else {
    std::fill(plane_.begin(), plane_.end(), static_cast<uint8_t>(value));
  }
  AllOpaque = bitsPerSample_ == 1 || value == MaxSample();
}

void TIEMask::Clear() {
  Fill(0);
  EmptyBounds();
}

void TIEMask::RecomputeBounds() {
  // Starting from the empty box leaves IsEmpty true when every sample is zero.
  EmptyBounds();
  for (int y = 0; y < height_; ++y) {
    const uint8_t* row = RowAddress(y);
    for (int x = 0; x < width_; ++x)
      if (SampleIn(row, x) != 0) Extend(x, y);
  }
}
