/*
 * Resizes a bitmap by picking one source pixel for each target pixel, with no blending. The column
 * and row indices are worked out once as tables; each target row is then filled from its chosen
 * source row, bit by bit when a pixel is smaller than a byte, otherwise by copying whole pixels.
 */
#include "dialog/nearestsample.h"

#include <algorithm>
#include <cstring>
#include <vector>

std::vector<int> NearestCentres(int count, int sourceCount) {
  std::vector<int> at(static_cast<size_t>(std::max(count, 0)));
  // 10 source pixels over 4 cells give 10/8, 30/8, 50/8, 70/8, so 1, 3, 6, 8.
  for (int i = 0; i < count; ++i)
    at[static_cast<size_t>(i)] =
        static_cast<int>((2 * int64_t{i} + 1) * sourceCount / (2 * int64_t{count}));
  return at;
}

namespace {

void SampleBitRow(const uint8_t* from, uint8_t* to, const std::vector<int>& columns) {
  for (size_t x = 0; x < columns.size(); ++x) {
    const int c = columns[x];
    // Bits are only ever set, so the target row must start zeroed.
    if ((from[c >> 3] >> (7 - (c & 7))) & 1) to[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
}

void SampleByteRow(const uint8_t* from, uint8_t* to, const std::vector<int>& columns,
                   size_t bytes) {
  for (const int c : columns) {
    std::memcpy(to, from + static_cast<size_t>(c) * bytes, bytes);
    to += bytes;
  }
}
}  // namespace

SystemBitmap SampleNearest(const SystemBitmap& image, int width, int height) {
  SystemBitmap sample(0, 0, image.PixelFormat());
  if (image.Empty() || width <= 0 || height <= 0) return sample;
  sample.SetSize(width, height);
  std::copy(image.Palette(), image.Palette() + 256, sample.Palette());
  const std::vector<int> columns = NearestCentres(width, image.Width());
  const std::vector<int> rows = NearestCentres(height, image.Height());
  const size_t bytes = static_cast<size_t>(image.BitCount() / 8);
  for (int y = 0; y < height; ++y) {
    const uint8_t* from = image.ScanLine(rows[static_cast<size_t>(y)]);
    if (bytes == 0)
      SampleBitRow(from, sample.ScanLine(y), columns);
    else
      SampleByteRow(from, sample.ScanLine(y), columns, bytes);
  }
  return sample;
}
