#include "io/tiff/read/jpeg_pages.h"

#include <algorithm>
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

}  // namespace

void DecodeJpegChunk(const TTIFFVars& v, TIEBitmap& bitmap, TIOParamsVals& params,
                     ProgressRecord& p, int firstRow, int rowCount, int width, const uint8_t* data,
                     int64_t length, int64_t byteOffset) {
  TMemoryStream strip(std::vector<uint8_t>(data, data + length));
  TMemoryStream tables(v.JPEGTables);
  TStream* tablesStream = v.JPEGTables.empty() ? nullptr : &tables;
  const bool noConversion = v.Photometric == kPhotometricRgb && tablesStream;
  // Rows go straight into the page; unconverted ones are in file order and become blue, green,
  // red on the way.
  const int bytesPerPixel = std::max(BytesPerPixelOf(bitmap.PixelFormat()), 1);
  const JpegPlacement into{static_cast<int>(byteOffset / bytesPerPixel), firstRow, width, rowCount,
                           noConversion};
  const int dpiX = params.DpiX, dpiY = params.DpiY;
  ReadJPEGStream(strip, tablesStream, bitmap, params, p, false, noConversion, true,
                 StripLimit(v, rowCount, width), &into);
  params.DpiX = dpiX;
  params.DpiY = dpiY;
}

void StoreJpegRows(TTIFFVars& v, TIEBitmap& bitmap, int firstRow, ProgressRecord& p, int rowCount,
                   int width, const uint8_t* data, int64_t length, int64_t byteOffset) {
  // One strip or tile reports per JPEG row; several report per strip or tile, and the decoder
  // then gets a record of its own that shares only the abort byte.
  const bool single = v.StripOffsetsCount() == 1 || v.TileOffsetsCount() == 1;
  ProgressRecord quiet(p.AbortFlag);
  if (!single) {
    ++p.Counter;
    p.Report(p.StripFraction);
  }
  DecodeJpegChunk(v, bitmap, *v.Params, single ? p : quiet, firstRow, rowCount, width, data, length,
                  byteOffset);
}
