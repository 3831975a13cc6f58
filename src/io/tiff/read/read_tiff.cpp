// ReadTIFF: header, directory walk, the tags that steer decoding, and the choices made before
// any pixel is decoded (buffer format, alpha mask, strip, tile or JPEG path).
#include "io/tiff/read/read_tiff.h"

#include <algorithm>

#include "io/tiff/read/jpeg_pages.h"
#include "io/tiff/read/page_state.h"

namespace {

enum : uint16_t {
  kTagImageWidth = 256,
  kTagImageLength = 257,
  kTagBitsPerSample = 258,
  kTagCompression = 259,
  kTagPhotometric = 262,
  kTagFillOrder = 266,
  kTagStripOffsets = 273,
  kTagOrientation = 274,
  kTagSamplesPerPixel = 277,
  kTagRowsPerStrip = 278,
  kTagStripByteCounts = 279,
  kTagXResolution = 282,
  kTagYResolution = 283,
  kTagPlanarConfig = 284,
  kTagXPosition = 286,
  kTagYPosition = 287,
  kTagT4Options = 292,
  kTagResolutionUnit = 296,
  kTagSoftware = 305,
  kTagPredictor = 317,
  kTagColorMap = 320,
  kTagTileWidth = 322,
  kTagTileLength = 323,
  kTagTileOffsets = 324,
  kTagTileByteCounts = 325,
  kTagExtraSamples = 338,
  kTagJPEGTables = 347,
  kTagJPEGProc = 512,
  kTagJPEGInterchangeFormat = 513,
};

constexpr int kThumbnailLimit = 400;

// False when the samples of a pixel differ in depth (the page is refused).
bool ReadBitsPerSample(const TagDirectory& d, int32_t& bits) {
  const TagEntry* e = FindEntry(d, kTagBitsPerSample);
  if (!e) {
    bits = 1;
    return true;
  }
  if (e->Count <= 1) {
    bits = GetTagInt(d, kTagBitsPerSample, 1);
    return true;
  }
  const std::vector<int32_t> all = GetTagIntArray(d, kTagBitsPerSample);
  bits = all.empty() ? 0 : all.back();
  return std::all_of(all.begin(), all.end(), [&](int32_t b) { return b == all.front(); });
}

// The colour map has 2^bits entries for each of red, green and blue (all reds first); 16-bit
// values are scaled to 8 bits unless every value is already below 256. Values the tag does not
// hold read as 0, and depths without a sensible map get none.
void ReadColorMap(const TagDirectory& d, TTIFFVars& v) {
  v.ColorMap.clear();
  if (!FindEntry(d, kTagColorMap) || v.BitsPerSample < 1 || v.BitsPerSample > 16) return;
  const size_t count = size_t{1} << v.BitsPerSample;
  std::vector<int32_t> values = GetTagIntArray(d, kTagColorMap);
  values.resize(3 * count, 0);
  const bool wide = std::any_of(values.begin(), values.end(), [](int32_t x) { return x >= 256; });
  const int shift = wide ? 8 : 0;
  v.ColorMap.resize(count);
  for (size_t i = 0; i < count; ++i)
    v.ColorMap[i] = {static_cast<uint8_t>(values[2 * count + i] >> shift),
                     static_cast<uint8_t>(values[count + i] >> shift),
                     static_cast<uint8_t>(values[i] >> shift)};
}

void FetchTags(const TagDirectory& d, TTIFFVars& v) {
  v.ImageWidth = GetTagInt(d, kTagImageWidth, 0);
  v.ImageLength = GetTagInt(d, kTagImageLength, 0);
  v.SamplesPerPixel = GetTagInt(d, kTagSamplesPerPixel, 1);
  v.RowsPerStrip = GetTagInt(d, kTagRowsPerStrip, -1);
  if (v.RowsPerStrip == -1) v.RowsPerStrip = v.ImageLength;
  v.TileWidth = GetTagInt(d, kTagTileWidth, -1);
  v.TileLength = GetTagInt(d, kTagTileLength, -1);
  v.Photometric = static_cast<uint16_t>(GetTagInt(d, kTagPhotometric, 2));
  v.PlanarConfig = static_cast<uint16_t>(GetTagInt(d, kTagPlanarConfig, 1));
  v.Orientation = static_cast<uint16_t>(GetTagInt(d, kTagOrientation, 1));
  v.Compression = static_cast<uint16_t>(GetTagInt(d, kTagCompression, 1));
  v.StripOffsets = GetTagIntArray(d, kTagStripOffsets);
  v.StripByteCounts = GetTagIntArray(d, kTagStripByteCounts);
  v.TileOffsets = GetTagIntArray(d, kTagTileOffsets);
  v.TileByteCounts = GetTagIntArray(d, kTagTileByteCounts);
  v.ResolutionUnit = GetTagInt(d, kTagResolutionUnit, 2);
  v.XResolution = GetTagRational(d, kTagXResolution);
  v.YResolution = GetTagRational(d, kTagYResolution);
  v.Predictor = GetTagInt(d, kTagPredictor, 1);
  v.JPEGTables = GetTagBytes(d, kTagJPEGTables);
  v.T4Options = GetTagInt(d, kTagT4Options, 0);
  v.FillOrder = GetTagInt(d, kTagFillOrder, 1);
  v.XPosition = GetTagRational(d, kTagXPosition);
  v.YPosition = GetTagRational(d, kTagYPosition);
  v.Software = GetTagString(d, kTagSoftware);
  v.JPEGProc = GetTagInt(d, kTagJPEGProc, 0);
  v.JPEGInterchangeFormat = GetTagInt(d, kTagJPEGInterchangeFormat, 0);
  v.ExtraSamples = GetTagIntAt(d, kTagExtraSamples, 0);
}

TIEPixelFormat ChooseFormat(const TTIFFVars& v, bool native) {
  const int bits = v.BitsPerSample, spp = v.SamplesPerPixel, ph = v.Photometric;
  if (bits == 1 && spp == 1 && ph != 3) return ieGray1;
  if (!native) return ieRGB24;
  if (bits == 8 && spp == 1 && ph == 3) return iePalette8;
  if (bits == 8 && spp == 1 && ph == 1) return ieGray8;
  if (bits == 16 && spp == 1 && ph == 1) return ieGray16;
  if (bits == 8 && spp > 3 && ph == 5) return ieCMYK;
  if (bits == 16 && spp == 4 && ph == 5) return ieCMYK;
  if (bits == 16 && spp == 3 && ph == 2) return ieRGB48;
  return ieRGB24;
}

// Bytes a buffer of this size and format would take, as TIEBitmap lays it out.
int64_t StorageBytes(int64_t width, int64_t height, TIEPixelFormat format, int rowAlignment) {
  const int64_t unit = rowAlignment > 0 ? rowAlignment : 32;
  const int64_t row = (width * BitsPerPixelOf(format) + unit - 1) / unit * (unit / 8);
  return row * height;
}

bool WantsAlphaMask(const TTIFFVars& v) {
  return (v.SamplesPerPixel == 4 && v.ExtraSamples == 2) ||
         (v.SamplesPerPixel == 2 && v.BitsPerSample == 8) ||
         (v.SamplesPerPixel == 4 && v.Photometric == 2);
}

void Decode(const TagDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap, ProgressRecord& p) {
  const bool tiled = v.TileWidth > 0 || v.TileLength > 0;
  if (tiled && v.TileOffsets.empty() && !v.StripOffsets.empty()) {
    v.TileOffsets = GetTagIntArray(dir, kTagStripOffsets);
    v.TileByteCounts = GetTagIntArray(dir, kTagStripByteCounts);
  }
  if (tiled) {
    if (!v.TileOffsets.empty()) ReadTiles(dir, v, bitmap, p);
  } else if (!v.StripOffsets.empty()) {
    ReadStrips(dir, v, bitmap, p);
  }
}

}  // namespace

void ReadTIFF(TIEBitmap& Bitmap, TStream& Stream, int32_t& PageCount, TIOParamsVals& Params,
              ProgressRecord& Progress, bool HeaderOnly, std::unique_ptr<TIEMask>& AlphaMask,
              bool BaseAtStreamPosition, bool IgnoreAlpha, bool ThumbnailMode) {
  PageCount = 0;
  TagDirectory dir, exif;
  TTIFFVars v;
  v.Params = &Params;
  dir.Source = &Stream;
  dir.Base = BaseAtStreamPosition ? Stream.Position() : 0;

  // The header is read where the stream stands: after a stream header that is
  // past the base, since offsets then count from the start of the stream.
  uint8_t header[8] = {};
  Stream.Read(header, 8);
  if (!((header[0] == 'I' && header[1] == 'I') || (header[0] == 'M' && header[1] == 'M'))) {
    Progress.AbortFlag = true;
    return;
  }
  dir.LittleEndian = header[0] == 'I';
  v.LittleEndian = dir.LittleEndian;
  const uint32_t first = ToHost32(header + 4, dir.LittleEndian);
  if (first == 0) return;
  if (!WalkDirectoryChain(dir, Params.TiffPageIndex, first, PageCount)) return;
  LoadExifDirectory(dir, exif, Params);

  FetchTags(dir, v);
  if (!ReadBitsPerSample(dir, v.BitsPerSample)) {
    Progress.AbortFlag = true;
    return;
  }
  ReadColorMap(dir, v);
  // A bilevel page that does not say otherwise is WhiteIsZero.
  if (v.SamplesPerPixel == 1 && v.BitsPerSample == 1 && v.Compression >= 1 && v.Compression <= 4 &&
      v.Photometric == 2)
    v.Photometric = 0;
  FillParams(dir, exif, v, PageCount, Params);

  if ((Params.Width == 0 || Params.Height == 0) && !ThumbnailMode) {
    Progress.AbortFlag = true;
    return;
  }
  if (v.Compression == 5) {
    v.LzwDecoder = Params.TiffLzwDecoder ? Params.TiffLzwDecoder : DefaultTiffLzwDecoder;
    if (!v.LzwDecoder) {
      Progress.AbortFlag = true;
      return;
    }
  }
  v.IgnoreAlpha = IgnoreAlpha;
  if (HeaderOnly) return;

  // A page whose buffer could not be held is refused before anything is allocated for it.
  const TIEPixelFormat format = ChooseFormat(v, Params.NativePixelFormat != 0);
  if (StorageBytes(std::max(v.ImageWidth, 0), std::max(v.ImageLength, 0), format,
                   Bitmap.RowAlignment) > kMaxImageBytes) {
    Progress.AbortFlag = true;
    return;
  }

  if (!IgnoreAlpha) {
    if (WantsAlphaMask(v) && !AlphaMask) AlphaMask = std::make_unique<TIEMask>();
    if (AlphaMask) {
      AlphaMask->Allocate(v.ImageWidth, v.ImageLength, 8);
      AlphaMask->Fill(255);
    }
  }
  v.AlphaMask = AlphaMask.get();

  {
    const TIEAccessModeScope writing(Bitmap, amWrite);
    if (ThumbnailMode && (v.ImageWidth > kThumbnailLimit || v.ImageLength > kThumbnailLimit)) {
      Progress.AbortFlag = true;
      return;
    }
    if ((v.Compression == 6 || v.JPEGInterchangeFormat != 0) && v.JPEGProc < 2) {
      ReadOldJPEG(dir, v, Bitmap, Progress);
    } else {
      if (v.ImageWidth <= 0 || v.ImageLength <= 0) {
        Progress.AbortFlag = true;
        return;
      }
      Bitmap.Allocate(v.ImageWidth, v.ImageLength, format);
      if (Bitmap.PixelFormat() == iePalette8) {
        const int n = std::min<int>(Bitmap.PaletteCount(), Params.ColorMapCount);
        for (int i = 0; i < n; ++i) Bitmap.SetPaletteEntry(i, Params.ColorMap[i]);
      }
      if (ThumbnailMode) Bitmap.Fill(0);
      Decode(dir, v, Bitmap, Progress);
    }
  }
  if (Params.AdjustOrientation) ApplyOrientation(Bitmap, v.AlphaMask, v.Orientation);
}
