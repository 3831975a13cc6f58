/*
 * Packs rows of three-byte pixels into bits, by ordered dither, by threshold or by which of two
 * colours a pixel has. TAverageColour and TTwoColourScan carry state from row to row, so one
 * object serves one image. ReduceTwoColours runs such a scan over a bitmap, then orders the two
 * colours by RoundedGrey.
 */
#include "imaging/iebilevel.h"

#include <cstring>

#include "imaging/ieconvert_kernels.h"
#include "imaging/ieconvert_rows.h"

const uint8_t kDitherMatrix[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

namespace {
// Ordinary levels run from 0 to 63, and a bit is set when its matrix entry is below the level.
// Grey 255 gives 255 / 4 = 63, which leaves the cell holding 63 (x 7, y 0) black; 64 exceeds every
// entry.
int DitherLevel(const uint8_t* p, bool brightIsWhite) {
  if (brightIsWhite && p[0] >= 251 && p[1] >= 251 && p[2] >= 251) return 64;
  return Grey8(p[2], p[1], p[0]) / 4;
}

void DitherBits(const uint8_t* bgr, int width, int y, bool brightIsWhite, uint8_t* bits) {
  std::memset(bits, 0, (static_cast<size_t>(width) + 7) / 8);
  for (int x = 0; x < width; ++x, bgr += 3)
    if (kDitherMatrix[x & 7][y & 7] < DitherLevel(bgr, brightIsWhite))
      bits[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

bool SameColour(const uint8_t* p, TBGRTriple c) {
  return p[0] == c.blue && p[1] == c.green && p[2] == c.red;
}
}  // namespace

void BitsFromBGR(const uint8_t* bgr, int width, int y, const TOneBitRule& rule, uint8_t* bits) {
  if (rule.method == 0)
    DitherBits(bgr, width, y, rule.brightIsWhite, bits);
  else
    ThresholdRowFromBGR(bgr, width, rule.threshold, bits);
}

// Both divisions truncate, here per row and again in Grey: a channel sum of 500 over 3 pixels
// counts as 166. A row without pixels is not counted.
void TAverageColour::AddRow(const uint8_t* bgr, int width) {
  if (width <= 0) return;
  uint64_t row[3] = {};
  AddChannelSums(bgr, width, row);
  for (int c = 0; c < 3; ++c)
    sums_[c] += static_cast<int64_t>(row[c] / static_cast<uint64_t>(width));
  ++rows_;
}

int TAverageColour::Grey() const {
  if (rows_ == 0) return 0;
  return Grey8(static_cast<int>(sums_[2] / rows_), static_cast<int>(sums_[1] / rows_),
               static_cast<int>(sums_[0] / rows_));
}

void InvertRows(TIEBitmap& bitmap) {
  const int height = bitmap.Height();
  const size_t length = static_cast<size_t>(bitmap.RowLength());
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.RowPointer(y);
    for (size_t i = 0; i < length; ++i) row[i] = static_cast<uint8_t>(~row[i]);
  }
}

// Only the row that brings the third colour returns false; a later one would return true again, so
// the caller stops at the first false. With A seen first, the row A A B packs to 0x20.
bool TTwoColourScan::AddRow(const uint8_t* bgr, int width, uint8_t* bits) {
  std::memset(bits, 0, (static_cast<size_t>(width) + 7) / 8);
  const int before = colours_;
  for (int x = 0; x < width; ++x, bgr += 3) {
    if (colours_ == 0) {
      first_ = {bgr[0], bgr[1], bgr[2]};
      colours_ = 1;
    }
    if (SameColour(bgr, first_)) continue;
    bits[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    if (colours_ == 1) {
      second_ = {bgr[0], bgr[1], bgr[2]};
      colours_ = 2;
    } else if (colours_ == 2 && !SameColour(bgr, second_)) {
      colours_ = 3;
    }
  }
  return !(colours_ == 3 && before < 3);
}

int RoundedGrey(TBGRTriple c) {
  const int sum = 21 * c.red + 71 * c.green + 8 * c.blue;
  const int whole = sum / 100, rest = sum % 100;
  // A half goes to the even neighbour: sum 50 gives 0, sum 150 gives 2.
  if (rest > 50 || (rest == 50 && (whole & 1))) return whole + 1;
  return whole;
}

std::optional<TIETwoColours> ReduceTwoColours(TIEBitmap& source) {
  const int width = source.Width(), height = source.Height();
  TIETwoColours result{std::make_unique<TIEBitmap>(), {}, {}};
  TIEBitmap& bits = *result.bitmap;
  bits.MemoryThreshold = source.MemoryThreshold;
  bits.Allocate(width, height, ieGray1);
  if (bits.IsEmpty()) return std::nullopt;

  TTripleRows rows(source);
  TTwoColourScan scan;
  {
    const TIEAccessModeScope writing(bits, amWrite);  // every byte of a row is written
    for (int y = 0; y < height; ++y)
      if (!scan.AddRow(rows.Row(y), width, bits.RowPointer(y))) break;
  }
  if (scan.Colours() != 2) return std::nullopt;

  result.zero = scan.First();
  result.one = scan.Second();
  // Inverting and swapping go together, so that each pixel keeps its colour. White seen before
  // black compares 0 < 255, and both happen.
  if (RoundedGrey(result.one) < RoundedGrey(result.zero)) {
    InvertRows(bits);
    std::swap(result.zero, result.one);
  }
  return result;
}
