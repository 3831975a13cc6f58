// The verdict on a page from its parsed tags: what the reader decodes, whether the file holds
// the tables and data the page claims, and whether its strips or tiles cover it.
#include <algorithm>
#include <cmath>

#include "io/tiff/read/page_state.h"
#include "io/tiff/read/planes.h"
#include "io/tiff/read/wide_samples.h"
#include "io/tiff/read/ycbcr.h"
#include "io/tiff/tags.h"

namespace {

// The sample layouts the store step takes (it turns every one into 8-bit RGB or bilevel).
bool LayoutDecoded(const TTIFFVars& v) {
  const int b = StoredBits(v), s = v.SamplesPerPixel;
  switch (v.Photometric) {
    case kPhotometricWhiteIsZero:
    case kPhotometricBlackIsZero:
      return (s == 1 && ((b >= 1 && b <= 8) || b == 16)) || (s >= 2 && (b == 8 || b == 16));
    case kPhotometricRgb:
      return (s >= 3 && (b == 8 || b == 16)) || (s == 1 && b == 16);
    case kPhotometricPalette:
      return s >= 1 && ((b >= 1 && b <= 8) || b == 16);
    case kPhotometricSeparated:
      return s >= 4 && (b == 8 || b == 16);
    case kPhotometricCieLab:
    case kPhotometricYCbCr:
      return s == 3 && b == 8;
    default:
      return false;
  }
}

// The tables whose values steer decoding; metadata cut off costs only the metadata.
bool TablesInStream(const TagDirectory& d) {
  static constexpr uint16_t kTables[] = {kTagBitsPerSample,  kTagSampleFormat,    kTagExtraSamples,
                                         kTagStripOffsets,   kTagStripByteCounts, kTagTileOffsets,
                                         kTagTileByteCounts, kTagColorMap,        kTagJPEGTables,
                                         kTagJPEGQTables,    kTagJPEGDCTables,    kTagJPEGACTables};
  return std::all_of(std::begin(kTables), std::end(kTables),
                     [&](uint16_t tag) { return TagValuesInStream(d, tag); });
}

// The strips or tiles of the page as the loops will read them.
struct Chunks {
  const std::vector<uint64_t>* offsets;
  const std::vector<uint64_t>* counts;
  int64_t needed;  // entries the geometry takes
  int64_t width;   // pixels across one strip or tile
  int64_t rows;    // rows of all of them together
};

Chunks PageChunks(const TTIFFVars& v) {
  const int64_t w = v.ImageWidth, h = v.ImageLength;
  if (TiledPage(v)) {
    const bool own = !v.TileOffsets.empty() || v.StripOffsets.empty();
    const int64_t tiles =
        (w + v.TileWidth - 1) / v.TileWidth * ((h + v.TileLength - 1) / v.TileLength);
    const int64_t planes = v.PlanarConfig == kPlanarSeparate ? v.SamplesPerPixel : 1;
    return {own ? &v.TileOffsets : &v.StripOffsets, own ? &v.TileByteCounts : &v.StripByteCounts,
            tiles * planes, v.TileWidth, tiles * v.TileLength * planes};
  }
  const int64_t strips = (h + v.RowsPerStrip - 1) / v.RowsPerStrip;
  const int64_t planes = v.PlanarConfig == kPlanarSeparate ? v.SamplesPerPixel : 1;
  return {&v.StripOffsets, &v.StripByteCounts, strips * planes, w, h * planes};
}

// Whether a strip or tile runs past the end of the stream.
bool DataPastTheEnd(const TagDirectory& d, const Chunks& c) {
  for (size_t i = 0; i < c.offsets->size(); ++i) {
    const int64_t available = BytesAvailableAt(d, (*c.offsets)[i]);
    if (available <= 0) return true;
    if (i < c.counts->size() && (*c.counts)[i] > static_cast<uint64_t>(available)) return true;
  }
  return false;
}

// The bytes the needed strips or tiles hold, as the loops read them (a count of 0 or none
// reads to the end of the stream).
double StoredBytes(const TagDirectory& d, const Chunks& c) {
  double total = 0;
  for (int64_t i = 0; i < c.needed; ++i) {
    const int64_t available = BytesAvailableAt(d, (*c.offsets)[i]);
    const uint64_t count = i < static_cast<int64_t>(c.counts->size()) ? (*c.counts)[i] : 0;
    total += count == 0 ? available : std::min<uint64_t>(count, available);
  }
  return total;
}

// A declared size is believed only when the stored bytes can decode to it: uncompressed data
// holds each byte, PackBits makes at most 128 bytes of two, an LZW code of 12 bits at most
// 4096 bytes, and a CCITT row takes at least one bit.
bool DataCanHold(const TagDirectory& d, const TTIFFVars& v, const Chunks& c) {
  const double stored = StoredBytes(d, c);
  const double perPlane = v.PlanarConfig == kPlanarSeparate ? 1 : v.SamplesPerPixel;
  double rowBytes = std::ceil(static_cast<double>(c.width) * perPlane * v.BitsPerSample / 8);
  double rows = static_cast<double>(c.rows);
  if (RawYCbCr(v)) {
    rowBytes = static_cast<double>(YCbCrBlockRowBytes(v, c.width));
    rows /= v.YCbCrSubsampling[1];
  }
  const double decoded = rowBytes * rows;
  switch (v.Compression) {
    case kCompressionNone:
      return decoded <= stored;
    case kCompressionPackBits:
      return decoded <= 64 * stored;
    case kCompressionLzw:
      return decoded <= 4096 * stored;
    case kCompressionDeflate:
    case kCompressionAdobeDeflate:
      return decoded <= 1032 * stored;
    case kCompressionCcittRle:
    case kCompressionCcittT4:
    case kCompressionCcittT6:
      return static_cast<double>(c.rows) <= 8 * stored;
    default:
      return true;  // JPEG data is bounded by its decoder's own memory limit
  }
}

TiffStatus Coverage(const TagDirectory& d, const TTIFFVars& v) {
  if (TiledPage(v) && (v.TileWidth <= 0 || v.TileLength <= 0)) return TiffStatus::TileSizeZero;
  if (!TiledPage(v) && v.RowsPerStrip <= 0) return TiffStatus::RowsPerStripZero;
  const Chunks c = PageChunks(v);
  const TiffStatus few = TiledPage(v) ? TiffStatus::TooFewTiles : TiffStatus::TooFewStrips;
  if (static_cast<int64_t>(c.offsets->size()) < c.needed) return few;
  if (!c.counts->empty() && static_cast<int64_t>(c.counts->size()) < c.needed) return few;
  if (DataPastTheEnd(d, c)) return TiffStatus::DataTruncated;
  if (!DataCanHold(d, v, c)) return TiffStatus::SizeBeyondData;
  return TiffStatus::Shown;
}

// Blocks of 1, 2 or 4 luma samples across and at most as many down; subsampled blocks only in
// contiguous samples and without the predictor, which would run across their bytes.
bool YCbCrBlocksRead(const TTIFFVars& v) {
  const int h = v.YCbCrSubsampling[0], vert = v.YCbCrSubsampling[1];
  const auto valid = [](int n) { return n == 1 || n == 2 || n == 4; };
  if (!valid(h) || !valid(vert) || vert > h) return false;
  return (h == 1 && vert == 1) ||
         (v.PlanarConfig == kPlanarContiguous && v.Predictor == kPredictorNone);
}

TiffStatus Layout(const TTIFFVars& v) {
  if (v.SampleFormat == kSampleFormatFloat && !WideSamples(v)) return TiffStatus::FloatSamples;
  if (v.SampleFormat != kSampleFormatUInt && v.SampleFormat != kSampleFormatInt &&
      v.SampleFormat != kSampleFormatFloat)
    return TiffStatus::UnsupportedSampleFormat;
  // JPEG data is decoded by its own path, whatever the tags say of the samples.
  if (v.Compression == kCompressionOldJpeg || v.Compression == kCompressionJpeg)
    return TiffStatus::Shown;
  if (!LayoutDecoded(v)) return TiffStatus::UnsupportedLayout;
  if (IsFaxCompression(v.Compression) && v.BitsPerSample != 1) return TiffStatus::CcittDepth;
  // Planes of fax data, or more planes than a piece of the page has room for, are not read.
  if (v.PlanarConfig != kPlanarContiguous &&
      (v.PlanarConfig != kPlanarSeparate || IsFaxCompression(v.Compression) ||
       v.SamplesPerPixel > kMaxPlanes || WideSamples(v)))
    return TiffStatus::SeparatePlanes;
  if (RawYCbCr(v) && !YCbCrBlocksRead(v)) return TiffStatus::YCbCrLayout;
  if (v.Predictor == kPredictorFloatingPoint &&
      !(v.SampleFormat == kSampleFormatFloat && WideSamples(v)))
    return TiffStatus::FloatPredictor;
  if (v.Predictor == kPredictorHorizontal &&
      (!PredictedCompression(v.Compression) || !(v.BitsPerSample == 8 || v.BitsPerSample == 16)))
    return TiffStatus::DifferencingLayout;
  if (v.Predictor > kPredictorFloatingPoint) return TiffStatus::UnsupportedPredictor;
  return TiffStatus::Shown;
}

}  // namespace

bool StripCodecCompression(int code) {
  switch (code) {
    case kCompressionPackBits:
    case kCompressionDeflate:
    case kCompressionAdobeDeflate:
    case kCompressionZstd:
    case kCompressionLzma:
    case kCompressionWebp:
      return true;
    default:
      return code >= kCompressionNone && code <= kCompressionLzw;
  }
}

bool PredictedCompression(int code) {
  return code == kCompressionLzw || code == kCompressionDeflate ||
         code == kCompressionAdobeDeflate || code == kCompressionZstd || code == kCompressionLzma;
}

bool WholeStripCompression(int code) {
  return code == kCompressionDeflate || code == kCompressionAdobeDeflate ||
         code == kCompressionZstd || code == kCompressionLzma || code == kCompressionWebp;
}

int StoredBits(const TTIFFVars& v) {
  return WideSamples(v) ? 16 : v.BitsPerSample;
}

bool TiledPage(const TTIFFVars& v) {
  return v.TileWidth != kNoTileSize || v.TileLength != kNoTileSize;
}

int64_t StoredRowBytes(const TTIFFVars& v) {
  return (int64_t{v.SamplesPerPixel} * v.ImageWidth * v.BitsPerSample + 7) / 8;
}

bool OldJpegPage(const TTIFFVars& v) {
  return v.Compression == kCompressionOldJpeg ||
         (v.JPEGInterchangeFormat != 0 && v.JPEGProc <= kJpegProcBaseline);
}

TiffStatus CheckPage(const TagDirectory& dir, const TTIFFVars& v) {
  if (dir.Truncated) return TiffStatus::DirectoryTruncated;
  if (!TablesInStream(dir)) return TiffStatus::TableTruncated;
  if (v.MixedDepths) return TiffStatus::MixedDepths;
  if (v.ImageWidth <= 0 || v.ImageLength <= 0) return TiffStatus::NoImageSize;
  if (!FindEntry(dir, kTagStripOffsets) && !FindEntry(dir, kTagTileOffsets))
    return TiffStatus::NoImageData;
  if (!IsDecodedCompression(v.Compression)) return TiffStatus::UnsupportedCompression;
  if (const TiffStatus s = Layout(v); s != TiffStatus::Shown) return s;
  // Old-style JPEG is decoded in its baseline process only.
  if (v.Compression == kCompressionOldJpeg && v.JPEGProc > kJpegProcBaseline)
    return TiffStatus::JpegProcess;
  // An old-style JPEG page is one stream the JPEG path measures itself.
  if (OldJpegPage(v)) {
    const bool tiles = !v.TileOffsets.empty();
    const Chunks all{tiles ? &v.TileOffsets : &v.StripOffsets,
                     tiles ? &v.TileByteCounts : &v.StripByteCounts, 0, 0, 0};
    if (DataPastTheEnd(dir, all)) return TiffStatus::DataTruncated;
  } else if (const TiffStatus s = Coverage(dir, v); s != TiffStatus::Shown) {
    return s;
  }
  return TiffStatus::Shown;
}
