#include "io/tiff/read/jpeg_pages.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "io/jpeg/jpeg_stream.h"

namespace {

// A strip or tile never decodes to more than its geometry allows: as wide as the strip or tile,
// as high as a full strip (a last strip may be written at full height) or the tile.
JpegSizeLimit StripLimit(const TTIFFVars& v, int rowCount, int width) {
  JpegSizeLimit limit;
  limit.MaxWidth = width;
  const bool tiled = v.TileWidth > 0 || v.TileLength > 0;
  limit.MaxHeight = tiled ? rowCount : std::max(rowCount, std::min(v.RowsPerStrip, v.ImageLength));
  return limit;
}

// Whether the page reports once a strip or tile rather than per JPEG row.
bool ReportsPerChunk(const TTIFFVars& v) {
  return v.StripOffsetsCount() != 1 && v.TileOffsetsCount() != 1;
}

}  // namespace

void DecodeJpegChunk(const TTIFFVars& v, TIEBitmap& bitmap, TIOParamsVals& params,
                     ProgressRecord& p, const JpegChunk& chunk) {
  TMemoryView strip(chunk.data, chunk.length);
  TMemoryView tables(v.JPEGTables.data(), static_cast<int64_t>(v.JPEGTables.size()));
  TStream* tablesStream = v.JPEGTables.empty() ? nullptr : &tables;
  const bool noConversion = v.Photometric == kPhotometricRgb && tablesStream;
  // Rows go straight into the page; unconverted ones are in file order and become blue, green,
  // red on the way.
  const int bytesPerPixel = std::max(BytesPerPixelOf(bitmap.PixelFormat()), 1);
  const JpegPlacement into{static_cast<int>(chunk.byteOffset / bytesPerPixel), chunk.firstRow,
                           chunk.width, chunk.rowCount, noConversion};
  // Put back after the strip: they are the page's, and so every strip decodes by the same size,
  // not by the size of the strip before.
  const int dpiX = params.DpiX, dpiY = params.DpiY, width = params.Width, height = params.Height;
  ReadJPEGStream(strip, tablesStream, bitmap, params, p, false, noConversion, true,
                 StripLimit(v, chunk.rowCount, chunk.width), &into);
  params.DpiX = dpiX;
  params.DpiY = dpiY;
  params.Width = width;
  params.Height = height;
}

void StoreJpegRows(TTIFFVars& v, TIEBitmap& bitmap, int firstRow, ProgressRecord& p, int rowCount,
                   int width, const uint8_t* data, int64_t length, int64_t byteOffset) {
  // A page that reports once a strip or tile does so here; the decoder then gets a progress
  // record of its own that shares only the abort byte.
  const bool perChunk = ReportsPerChunk(v);
  ProgressRecord quiet(p.AbortFlag);
  if (perChunk) {
    ++p.Counter;
    p.Report(p.StripFraction);
  }
  DecodeJpegChunk(v, bitmap, *v.Params, perChunk ? quiet : p,
                  {firstRow, rowCount, width, data, length, byteOffset});
}

bool JpegChunksAtOnce::Suits(const TTIFFVars& v) {
  return ReportsPerChunk(v);
}

JpegChunksAtOnce::JpegChunksAtOnce(TTIFFVars& v, int lanes, size_t count) : v_(v), left_(count) {
  // The settings the decoder goes by are the page record's; none of them changes while it runs.
  for (int i = 0; i < lanes; ++i) {
    auto& record = records_.emplace_back(std::make_unique<TIOParamsVals>());
    record->JpegScale = v.Params->JpegScale;
    record->JpegDCTMethod = v.Params->JpegDCTMethod;
    record->NativePixelFormat = v.Params->NativePixelFormat;
    record->Width = v.Params->Width;
    record->Height = v.Params->Height;
  }
}

JpegChunksAtOnce::~JpegChunksAtOnce() = default;

void JpegChunksAtOnce::Decode(size_t index, int lane, TIEBitmap& bitmap, const JpegChunk& chunk) {
  TIOParamsVals& record = *records_[static_cast<size_t>(lane)];
  Left& left = left_[index];
  ProgressRecord own(left.failed);
  DecodeJpegChunk(v_, bitmap, record, own, chunk);
  // The record's profile is only ever the strip's own: the next strip may have none.
  if (record.HasInputICCProfile()) {
    if (!left.failed) left.iccProfile = record.InputICCProfile().Data();
    record.InputICCProfile().Clear();
  }
  if (!left.failed) Exchange(record, left);
}

bool JpegChunksAtOnce::Finish(size_t index, TIEBitmap& bitmap, ProgressRecord& p,
                              const JpegChunk& chunk) {
  ++p.Counter;
  p.Report(p.StripFraction);
  Left& left = left_[index];
  if (p.AbortFlag || left.failed) {
    // Decoded again here, as one strip after the other would: what a strip cut short leaves in
    // the record depends on where it stopped.
    ProgressRecord quiet(p.AbortFlag);
    DecodeJpegChunk(v_, bitmap, *v_.Params, quiet, chunk);
    return !p.AbortFlag;
  }
  TIOParamsVals& page = *v_.Params;
  Exchange(page, left);
  if (!left.iccProfile.empty())
    page.InputICCProfile().LoadFromBuffer(left.iccProfile.data(), left.iccProfile.size());
  left = {};
  return true;
}

void JpegChunksAtOnce::Exchange(TIOParamsVals& record, Left& left) {
  std::swap(record.BitsPerSample, left.bitsPerSample);
  std::swap(record.SamplesPerPixel, left.samplesPerPixel);
  std::swap(record.JpegColorSpace, left.colorSpace);
  std::swap(record.JpegProgressive, left.progressive);
  std::swap(record.JpegOriginalWidth, left.originalWidth);
  std::swap(record.JpegOriginalHeight, left.originalHeight);
  std::swap(record.ColorMap, left.colorMap);
  std::swap(record.ColorMapCount, left.colorMapCount);
  std::swap(record.JpegMarkerList, left.markers);
}
