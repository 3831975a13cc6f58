// The reader's verdict on a page: whether it was shown, and if not, why.
#pragma once

#include <cstdint>
#include <string>

enum class TiffStatus : uint8_t {
  Shown,
  TooShort,
  NoByteOrder,
  BigTiff,
  UnknownVersion,
  NoDirectory,
  NoReadableDirectory,
  NoSuchPage,
  DirectoryTruncated,
  TableTruncated,
  NoImageSize,
  NoImageData,
  UnsupportedCompression,
  DataTruncated,
  MixedDepths,
  FloatSamples,
  UnsupportedSampleFormat,
  UnsupportedLayout,
  CcittDepth,
  SeparatePlanes,
  FloatPredictor,
  DifferencingLayout,
  UnsupportedPredictor,
  RowsPerStripZero,
  TileSizeZero,
  TooFewStrips,
  TooFewTiles,
  SizeBeyondData,
  TooLarge,
  ThumbnailTooLarge,
  NoLzwDecoder,
  JpegProcess,
  Undecodable,
};

// The status with the figures its text names.
struct TiffVerdict {
  TiffStatus Status = TiffStatus::Shown;
  int32_t Page = 0;
  int32_t Pages = 0;
  int32_t Version = 0;
  int32_t Compression = 0;
  int32_t Photometric = 0;
  int32_t Bits = 0;
  int32_t Samples = 0;
  int32_t SampleFormat = 0;
  int32_t Predictor = 0;
  int32_t JpegProc = 0;

  bool Shown() const { return Status == TiffStatus::Shown; }
};

// Why the page cannot be shown, as one clause (e.g. "unsupported compression Deflate (8)");
// "" for a page that was shown.
std::string TiffVerdictText(const TiffVerdict& verdict);
