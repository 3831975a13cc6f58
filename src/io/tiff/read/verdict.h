// The reader's verdict on a page: whether it was shown, and if not, why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/codecs/codec_status.h"

enum class TiffStatus : uint8_t {
  Shown,
  TooShort,
  NoByteOrder,
  BigTiffOffsetSize,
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
  YCbCrLayout,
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

// Where the data of a page that could not be decoded went wrong: the codec's fault, in which
// strip or tile (counted from 0), at which row of the page.
struct TiffDamage {
  CodecFault Fault = CodecFault::kNone;
  bool InTile = false;
  int32_t Chunk = 0;
  int32_t Row = 0;
  int32_t EndRow = 0;  // the rows from Row up to this one are not as the data meant them
  std::string Detail;  // what the codec itself said, when it says more than its fault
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
  TiffDamage Damage;  // Undecodable: where, when a codec told
  // Every strip or tile that could not be decoded whole, in the page's order (a page decoded
  // with its damage allowed is shown with them).
  std::vector<TiffDamage> Damaged;

  bool Shown() const { return Status == TiffStatus::Shown; }
};

// Whether the reader found the page's directory: not for a file that is no TIFF or a page that
// does not exist.
bool DirectoryFound(TiffStatus status);

// Why the page cannot be shown, as one clause (e.g. "unsupported compression Deflate (8)");
// "" for a page that was shown.
std::string TiffVerdictText(const TiffVerdict& verdict);
// "strip 3, row 212: LZW code out of range".
std::string DamageText(const TiffDamage& damage);
// The rows a page decoded with its damage allowed lacks: "rows 212-255 (strip 3: LZW code out
// of range), ...".
std::string MissingRowsText(const std::vector<TiffDamage>& damaged);
