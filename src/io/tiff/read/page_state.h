// The decoding context of one TIFF page, and the decoding steps that read it. Internal to the
// TIFF reader (and the JPEG-compressed paths beside it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/iebitmap.h"
#include "imaging/iecolor.h"
#include "imaging/iemask.h"
#include "io/codecs/codec_status.h"
#include "io/codecs/lzw.h"
#include "io/ioparams.h"
#include "io/progress.h"
#include "io/samples.h"
#include "io/tiff/directory.h"
#include "io/tiff/read/verdict.h"
#include "io/tiff/tags.h"

struct PlaneForms;
struct WideForm;

// TileWidth and TileLength of a page that has neither.
inline constexpr int32_t kNoTileSize = -1;

struct TTIFFVars {
  int32_t ImageWidth = 0;
  int32_t ImageLength = 0;
  int32_t SamplesPerPixel = 1;
  int32_t BitsPerSample = 1;
  bool MixedDepths = false;  // the samples of a pixel differ in depth
  int32_t SampleFormat = kSampleFormatUInt;
  int32_t RowsPerStrip = 0;  // at most ImageLength
  int32_t TileWidth = kNoTileSize;
  int32_t TileLength = kNoTileSize;
  uint16_t Photometric = kPhotometricRgb;
  uint16_t PlanarConfig = kPlanarContiguous;
  uint16_t Orientation = kOrientationTopLeft;
  uint16_t Compression = kCompressionNone;
  std::vector<uint64_t> StripOffsets;
  std::vector<uint64_t> StripByteCounts;
  std::vector<uint64_t> TileOffsets;
  std::vector<uint64_t> TileByteCounts;
  std::vector<TBGRTriple> ColorMap;  // 2^BitsPerSample entries, or none
  int32_t ResolutionUnit = kResolutionUnitInch;
  double XResolution = 0.0;
  double YResolution = 0.0;
  int32_t Predictor = kPredictorNone;
  std::vector<uint8_t> JPEGTables;  // empty: none
  int32_t T4Options = 0;
  int32_t FillOrder = kFillOrderMsbFirst;
  double XPosition = 0.0;
  double YPosition = 0.0;
  std::string Software;
  int32_t JPEGProc = 0;
  int32_t JPEGInterchangeFormat = 0;
  TiffLzwDecoderProc LzwDecoder = nullptr;
  bool LittleEndian = true;
  bool Big = false;  // BigTIFF
  TIOParamsVals* Params = nullptr;
  TIEMask* AlphaMask = nullptr;
  bool IgnoreAlpha = false;
  // YCbCr outside JPEG data: blocks of luma samples across and down, the luma weights of red,
  // green and blue, and the codes of black and white of Y, Cb and Cr.
  int32_t YCbCrSubsampling[2] = {2, 2};
  float YCbCrCoefficients[3] = {0.299f, 0.587f, 0.114f};
  float ReferenceBlackWhite[6] = {0, 255, 128, 255, 128, 255};
  int32_t ExtraSamples = 0;      // the first ExtraSamples value
  int32_t AlphaSample = -1;      // the sample of a pixel that is its alpha, or -1
  bool AssociatedAlpha = false;  // that sample premultiplies the colour
  TiffDamage Damage;  // the first strip or tile a codec could not decode, in the page's order
  std::vector<TiffDamage> Damaged;  // all of them
  bool AllowDamaged = false;        // decode on past damage (the rows it spoils stay white)
  bool InTurn = false;  // every strip on the calling thread, read where it stands (DecodeRows)
  PlaneForms* Planes = nullptr;    // separate planes: how they are decoded, while they are
  WideForm* Wide = nullptr;        // floating-point or 32/64-bit samples: how they are mapped
  double SampleRange[2] = {0, 0};  // SMinSampleValue, SMaxSampleValue
  bool SampleRangeGiven[2] = {false, false};  // whether the page gives them

  int32_t StripOffsetsCount() const { return static_cast<int32_t>(StripOffsets.size()); }
  int32_t TileOffsetsCount() const { return static_cast<int32_t>(TileOffsets.size()); }
  int32_t ColorMapCount() const { return static_cast<int32_t>(ColorMap.size()); }
};

// The verdict on the page from its tags, before anything is allocated for it.
TiffStatus CheckPage(const TagDirectory& dir, const TTIFFVars& v);
bool TiledPage(const TTIFFVars& v);
// Bytes of one row of the page as stored, its samples side by side.
int64_t StoredRowBytes(const TTIFFVars& v);
// Compressions the strip codecs decode (JPEG data has paths of its own).
bool StripCodecCompression(int code);
// Compressions whose data may have the horizontal or floating-point predictor applied.
bool PredictedCompression(int code);
// Compressions whose codecs hold a whole decoded strip or tile.
bool WholeStripCompression(int code);
// The depth of the samples as the store step takes them (wide samples are mapped to 16 bits).
int StoredBits(const TTIFFVars& v);
// An LZW page whose record has no LZW procedure, and no default one is installed.
bool LzwDecoderMissing(int compression, const TIOParamsVals& params);
// Old-style JPEG: the page is one interchange-format stream the JPEG path reads whole.
bool OldJpegPage(const TTIFFVars& v);

// Strip and tile loops; they decode into the buffer ReadTIFF allocated.
void ReadStrips(const TagDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap, ProgressRecord& p);
void ReadTiles(const TagDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap, ProgressRecord& p);

struct RowScratch;

// Decodes rowCount rows of one strip or tile (data[0 .. length)) of `width` pixels and stores
// them from buffer row firstRow on, byteOffset bytes into each row; with the buffers of
// `scratch` when given. Returns the strip's first fault, its row counted in the page (AbortFlag
// is set too when the fault stopped the strip).
CodecStatus StoreRows(TTIFFVars& v, TIEBitmap& bitmap, int firstRow, ProgressRecord& p,
                      int rowCount, int width, const uint8_t* data, int64_t length,
                      int64_t byteOffset, RowScratch* scratch = nullptr);

// Turns the image (and the mask, when given) by a TIFF Orientation value.
void ApplyOrientation(TIEBitmap& bitmap, TIEMask* mask, int orientation);

// Metadata of the page: the EXIF sub-directory, the record's fields, the maker note.
void LoadExifDirectory(const TagDirectory& main, TagDirectory& exif, TIOParamsVals& params);
void FillParams(const TagDirectory& main, const TagDirectory& exif, const TTIFFVars& v,
                int32_t pageCount, TIOParamsVals& params);
void LoadMakerNote(const TagDirectory& exif, TIETagsHandler& handler);
