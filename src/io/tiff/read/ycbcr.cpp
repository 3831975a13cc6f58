/*
 * Converts blocks of subsampled YCbCr samples to BGR pixels in a 24-bit bitmap. StoreYCbCrRows
 * treats each row of blocks as one row of single bytes for the row decoder, then spreads it over
 * the image rows it covers. The colour arithmetic is prepared once per call in YCbCrToRgb's
 * tables, so a pixel costs only lookups, additions and clamping. Progress and the abort flag
 * travel in the ProgressRecord.
 */
#include "io/tiff/read/ycbcr.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "io/tiff/read/rows.h"

namespace {

constexpr int kShift = 16;
constexpr int32_t kHalf = 1 << (kShift - 1);

// The arithmetic is single precision, as the common readers', so that results round alike.
int32_t Fixed(float x) {
  // Adding 0.5 before truncation rounds correctly only for values that are not negative, so the
  // constructor clamps to 0..2 first and negates afterwards. For example, 1.402 becomes 91881.
  return static_cast<int32_t>(x * (1 << kShift) + 0.5);
}

// Code c on the scale from black to white, as `range` steps; a scale of no width counts as one.
float OnScale(float c, float black, float white, float range) {
  const float width = white - black != 0 ? white - black : 1;
  return (c - black) * range / width;
}

// The limit of 4096 either way keeps the green products in 32 bits: a factor of at most 2 * 65536
// gives at most 2^29.
int32_t Clamped(float x) {
  return static_cast<int32_t>(std::clamp(x, -128.0f * 32, 128.0f * 32));
}

uint8_t Byte(int32_t x) {
  return static_cast<uint8_t>(std::clamp(x, 0, 255));
}

}  // namespace

YCbCrToRgb::YCbCrToRgb(const TTIFFVars& v) {
  const float red = v.YCbCrCoefficients[0], green = v.YCbCrCoefficients[1],
              blue = v.YCbCrCoefficients[2];
  const float* ref = v.ReferenceBlackWhite;
  const float greenScale = green != 0 ? green : 1;
  const int32_t d1 = Fixed(std::clamp(2 - 2 * red, 0.0f, 2.0f));
  const int32_t d3 = Fixed(std::clamp(2 - 2 * blue, 0.0f, 2.0f));
  const int32_t d2 = -Fixed(std::clamp(red * (2 - 2 * red) / greenScale, 0.0f, 2.0f));
  const int32_t d4 = -Fixed(std::clamp(blue * (2 - 2 * blue) / greenScale, 0.0f, 2.0f));
  for (int i = 0; i < 256; ++i) {
    const int x = i - 128;
    // Chroma codes are centred on 128, so the reference ends are shifted as well. Ends of 128 and
    // 255 become 0 and 127 and leave the code unchanged.
    const int32_t cr = Clamped(OnScale(static_cast<float>(x), ref[4] - 128, ref[5] - 128, 127));
    const int32_t cb = Clamped(OnScale(static_cast<float>(x), ref[2] - 128, ref[3] - 128, 127));
    crRed_[i] = static_cast<int32_t>((int64_t{d1} * cr + kHalf) >> kShift);
    cbBlue_[i] = static_cast<int32_t>((int64_t{d3} * cb + kHalf) >> kShift);
    crGreen_[i] = d2 * cr;
    // The rounding half is added in this table alone, because the green sum is shifted just once,
    // after both chroma parts are added.
    cbGreen_[i] = d4 * cb + kHalf;
    y_[i] = Clamped(OnScale(static_cast<float>(i), ref[0], ref[1], 255));
  }
}

// The arguments index the tables directly and must lie in 0..255.
TBGRTriple YCbCrToRgb::operator()(int y, int cb, int cr) const {
  const int32_t luma = y_[y];
  const int32_t g = luma + static_cast<int32_t>((int64_t{cbGreen_[cb]} + crGreen_[cr]) >> kShift);
  return {Byte(luma + cbBlue_[cb]), Byte(g), Byte(luma + crRed_[cr])};
}

bool RawYCbCr(const TTIFFVars& v) {
  return v.Photometric == kPhotometricYCbCr && v.Compression != kCompressionJpeg &&
         v.Compression != kCompressionOldJpeg;
}

int64_t YCbCrBlockRowBytes(const TTIFFVars& v, int64_t width) {
  const int h = v.YCbCrSubsampling[0], vert = v.YCbCrSubsampling[1];
  // A partly filled last block is stored whole: width 5 with 2x2 blocks gives 3 blocks of 4 + 2
  // bytes, 18 in all.
  return (width + h - 1) / h * (int64_t{h} * vert + 2);
}

CodecStatus StoreYCbCrRows(TTIFFVars& v, TIEBitmap& bitmap, int firstRow, ProgressRecord& p,
                           int rowCount, int width, const uint8_t* data, int64_t length,
                           int64_t byteOffset) {
  // Nothing is decoded for another pixel format or a tile wholly right of the bitmap, and the
  // status is the same as on success.
  if (bitmap.PixelFormat() != ieRGB24 || firstRow < 0 || byteOffset >= bitmap.RowLength())
    return {};
  const int h = v.YCbCrSubsampling[0], vert = v.YCbCrSubsampling[1];
  const int64_t blockBytes = int64_t{h} * vert + 2;
  const int64_t blockRow = YCbCrBlockRowBytes(v, width);
  if (blockRow > INT32_MAX) {
    p.AbortFlag = true;
    return {CodecFault::kRowUnusable, firstRow};
  }
  std::vector<uint8_t> reversed;
  const ByteSpan strip = MostSignificantBitFirst(v, {data, length}, reversed);
  // A row of blocks is decoded as one row of single bytes.
  RowDecoder decoder(v, strip.data, strip.length, static_cast<int>(blockRow), true);
  if (!decoder.Usable()) {
    p.AbortFlag = true;
    return {CodecFault::kRowUnusable, firstRow};
  }
  const YCbCrToRgb toRgb(v);
  const int rows = static_cast<int>(std::min<int64_t>(rowCount, bitmap.Height() - firstRow));
  // Cuts a tile at the right edge: a bitmap 100 pixels wide with byteOffset 192 leaves (300 - 192)
  // / 3 = 36 pixels.
  const int n = static_cast<int>(
      std::clamp<int64_t>((int64_t{bitmap.Width()} * 3 - byteOffset) / 3, 0, width));
  for (int r = 0; r < rows; r += vert) {
    const uint8_t* row = nullptr;
    const CodecStatus status = decoder.DecodeRow(row);
    if (!status.Ok()) {
      // The decoder counts rows of blocks from the strip's first.
      p.AbortFlag = true;
      // With firstRow 64 and vert 2, the decoder's row 3 is page row 70.
      return {status.Fault, firstRow + status.Row * vert};
    }
    // Unlike a decoding fault, this leaves AbortFlag alone; rows already stored stay.
    if (!row) return {CodecFault::kDataEnded, firstRow + r};  // the strip ends short
    // The second limit drops the rows of the last block that lie past the end: 5 rows with vert 2
    // store only one from the third pass.
    for (int dy = 0; dy < vert && r + dy < rows; ++dy) {
      uint8_t* dst = bitmap.RowPointer(firstRow + r + dy) + byteOffset;
      for (int x = 0; x < n; ++x, dst += 3) {
        const uint8_t* block = row + x / h * blockBytes;
        // For 2x2 blocks, x = 5 and dy = 1 take block 2 at byte 12: luma at its byte 3, chroma at
        // 4 and 5.
        const TBGRTriple c = toRgb(block[dy * h + x % h], block[h * vert], block[h * vert + 1]);
        dst[0] = c.blue;
        dst[1] = c.green;
        dst[2] = c.red;
      }
      ++p.Counter;
      p.Report(p.RowFraction);
      // A stop requested through the flag ends the work without reporting a fault.
      if (p.AbortFlag) return {};
    }
  }
  return {};
}
