#include "jpeg_quality.h"

#include <cstdlib>
#include <vector>

#include "io/tiff/directory.h"
#include "io/tiff/tags.h"

namespace {
// The luminance table of the JPEG standard's example (quality 50); only the sum of its entries
// is compared, so their order does not matter.
constexpr int kStandardLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

int TableSumAt(int quality) {
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  int sum = 0;
  for (const int entry : kStandardLuminance) {
    const int value = (entry * scale + 50) / 100;
    sum += value < 1 ? 1 : value > 255 ? 255 : value;
  }
  return sum;
}

// The sum of the first quantization table among the JPEG markers in `bytes`, or -1.
int FirstTableSum(const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i + 4 < bytes.size(); ++i) {
    if (bytes[i] != 0xFF || bytes[i + 1] != 0xDB) continue;
    const size_t at = i + 4;  // after the marker and its length
    const bool wide = (bytes[at] >> 4) != 0;
    if (at + 1 + 64 * (wide ? 2 : 1) > bytes.size()) return -1;
    int sum = 0;
    for (size_t k = 0; k < 64; ++k)
      sum += wide ? bytes[at + 1 + 2 * k] << 8 | bytes[at + 2 + 2 * k] : bytes[at + 1 + k];
    return sum;
  }
  return -1;
}

constexpr int64_t kHeadBytes = 1 << 16;

std::vector<uint8_t> BytesAt(const TagDirectory& d, uint32_t offset) {
  std::vector<uint8_t> bytes(static_cast<size_t>(kHeadBytes));
  bytes.resize(static_cast<size_t>(ReadAt(d, offset, bytes.data(), kHeadBytes)));
  return bytes;
}
}  // namespace

std::optional<int> EstimatedJpegQuality(const TagDirectory& d) {
  // The tables shared by the page's strips, else those at the head of its JPEG data.
  int sum = FirstTableSum(GetTagBytes(d, kTagJPEGTables));
  for (const uint16_t tag : {kTagJPEGInterchangeFormat, kTagStripOffsets, kTagTileOffsets})
    if (sum < 0 && FindEntry(d, tag))
      sum = FirstTableSum(BytesAt(d, static_cast<uint32_t>(GetTagIntAt(d, tag, 0))));
  if (sum < 0) return std::nullopt;
  int best = 1;
  for (int quality = 2; quality <= 100; ++quality)
    if (std::abs(TableSumAt(quality) - sum) < std::abs(TableSumAt(best) - sum)) best = quality;
  return best;
}
