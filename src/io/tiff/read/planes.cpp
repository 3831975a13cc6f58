#include "io/tiff/read/planes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Rows are put together in batches of about this many bytes.
constexpr int64_t kBatchBytes = 1 << 20;

// The page's context without its tables of strips and tiles, which the copies do not use.
TTIFFVars WithoutTables(const TTIFFVars& v) {
  TTIFFVars copy = v;
  copy.StripOffsets = {};
  copy.StripByteCounts = {};
  copy.TileOffsets = {};
  copy.TileByteCounts = {};
  return copy;
}

// Sample k of `spp` of pixel x, `bits` wide, from a plane row into a row of contiguous samples.
void PutSubByteSample(const uint8_t* plane, uint8_t* row, int64_t x, int k, int spp, int bits) {
  const unsigned mask = (1u << bits) - 1;
  const int64_t from = x * bits, to = (x * spp + k) * bits;
  unsigned value = 0;
  for (int b = 0; b < bits; ++b) {
    const int64_t bit = from + b;
    value = value << 1 | (plane[bit >> 3] >> (7 - (bit & 7)) & 1);
  }
  value &= mask;
  for (int b = 0; b < bits; ++b) {
    const int64_t bit = to + b;
    const uint8_t one = static_cast<uint8_t>(0x80 >> (bit & 7));
    if (value >> (bits - 1 - b) & 1)
      row[bit >> 3] |= one;
    else
      row[bit >> 3] &= static_cast<uint8_t>(~one);
  }
}

}  // namespace

PlaneForms PlaneFormsOf(const TTIFFVars& v) {
  PlaneForms forms{WithoutTables(v), TTIFFVars{}};
  forms.chunky = forms.plane;
  TTIFFVars& plane = forms.plane;
  plane.SamplesPerPixel = 1;
  plane.PlanarConfig = kPlanarContiguous;
  // A plane's rows come out as their bytes: grey of 8 or 16 bits is the one layout whose rows
  // the row decoder leaves as they are (with the predictor undone).
  plane.Photometric = kPhotometricBlackIsZero;
  if (v.BitsPerSample < 8) {
    plane.BitsPerSample = 8;
    plane.Predictor = kPredictorNone;
  }
  TTIFFVars& chunky = forms.chunky;
  chunky.Compression = kCompressionNone;
  chunky.Predictor = kPredictorNone;
  chunky.FillOrder = kFillOrderMsbFirst;
  chunky.PlanarConfig = kPlanarContiguous;
  return forms;
}

CodecStatus StorePlanes(PlaneForms& forms, TIEBitmap& bitmap, int firstRow, ProgressRecord& p,
                        int rowCount, int width, const ByteSpan* planes, int64_t byteOffset) {
  TTIFFVars& v = forms.chunky;
  const int spp = v.SamplesPerPixel, bits = v.BitsPerSample;
  if (spp < 1 || spp > kMaxPlanes || width <= 0 || firstRow < 0) return {};
  // A plane's row as its decoder sees it: sub-byte samples are taken as bytes of 8 bits.
  const int64_t planeRow = (int64_t{width} * bits + 7) / 8;
  const int planeWidth = static_cast<int>(bits < 8 ? planeRow : width);
  std::vector<uint8_t> reversed[kMaxPlanes];
  std::vector<std::unique_ptr<RowDecoder>> decoders;
  for (int k = 0; k < spp; ++k) {
    const ByteSpan bytes = MostSignificantBitFirst(forms.plane, planes[k], reversed[k]);
    decoders.push_back(
        std::make_unique<RowDecoder>(forms.plane, bytes.data, bytes.length, planeWidth, true));
    if (!decoders.back()->Usable()) {
      p.AbortFlag = true;
      return {CodecFault::kRowUnusable, firstRow};
    }
  }
  const int64_t rowBytes = (int64_t{width} * spp * bits + 7) / 8;
  const int rows = static_cast<int>(std::min<int64_t>(rowCount, bitmap.Height() - firstRow));
  const int batch = static_cast<int>(std::clamp<int64_t>(kBatchBytes / rowBytes, 1, rows));
  std::vector<uint8_t> chunk(static_cast<size_t>(rowBytes) * batch);
  const int sampleBytes = bits / 8;
  // The first fault of the planes (decoders that can go on after one still make rows); one that
  // makes no row stops the strip.
  CodecStatus first;
  bool stopped = false, faultStops = false;
  for (int r0 = 0; r0 < rows && !stopped; r0 += batch) {
    const int n = std::min(batch, rows - r0);
    int made = 0;
    for (; made < n && !stopped; ++made) {
      uint8_t* row = chunk.data() + static_cast<size_t>(rowBytes) * made;
      for (int k = 0; k < spp && !stopped; ++k) {
        const uint8_t* sample = nullptr;
        const CodecStatus status = decoders[static_cast<size_t>(k)]->DecodeRow(sample);
        // (The decoders count their rows from the strip's first.)
        if (!status.Ok() && (first.Ok() || firstRow + status.Row < first.Row))
          first = {status.Fault, firstRow + status.Row};
        if (!sample) {
          stopped = true;
          faultStops = !status.Ok();
          // No data left for the row: the plane ends short.
          const int32_t row = firstRow + r0 + made;
          if (status.Ok() && (first.Ok() || row < first.Row)) first = {CodecFault::kDataEnded, row};
          break;
        }
        if (bits < 8) {
          for (int64_t x = 0; x < width; ++x) PutSubByteSample(sample, row, x, k, spp, bits);
        } else {
          for (int64_t x = 0; x < width; ++x)
            std::memcpy(row + (x * spp + k) * sampleBytes, sample + x * sampleBytes,
                        static_cast<size_t>(sampleBytes));
        }
      }
      if (stopped) break;
    }
    // The rows made are stored, those before a fault that stops the strip too.
    if (made > 0)
      StoreRows(v, bitmap, firstRow + r0, p, made, width, chunk.data(), rowBytes * made,
                byteOffset);
    if (p.AbortFlag) break;
  }
  if (faultStops) p.AbortFlag = true;
  return first;
}
