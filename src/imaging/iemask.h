// TIEMask: a 1-, 8- or 16-bit plane with the bounding box of its non-zero samples;
// a view's selection and the reader's alpha samples (16 bits for pages loaded at 16 bits).
// 16-bit samples are little-endian words, as in the image buffer.
#pragma once

#include <cstdint>
#include <vector>

class TIEMask {
 public:
  static constexpr int32_t kEmptyBound = 2147483647;

  void Allocate(int width, int height, int bitsPerSample);
  void SetSample(int x, int y, int value);
  int GetSample(int x, int y) const;
  void Fill(int value);
  void Clear();
  bool IsEmpty() const { return Left == kEmptyBound; }
  void RecomputeBounds();
  // Start of row y (0 = top); rows are stored bottom-up.
  uint8_t* RowAddress(int y);
  const uint8_t* RowAddress(int y) const;

  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitsPerSample() const { return bitsPerSample_; }
  int RowLength() const { return rowLength_; }
  // The opaque (fully set) sample: 1, 255 or 65535.
  int MaxSample() const { return bitsPerSample_ == 1 ? 1 : (1 << bitsPerSample_) - 1; }

  // Inclusive bounds of the non-zero samples.
  int32_t Left = kEmptyBound, Top = kEmptyBound, Right = 0, Bottom = 0;
  bool AllOpaque = false;

 private:
  void EmptyBounds();
  void Extend(int x, int y);
  int SampleIn(const uint8_t* row, int x) const;

  int width_ = 0;
  int height_ = 0;
  int bitsPerSample_ = 0;
  int rowLength_ = 0;
  std::vector<uint8_t> plane_;
};
