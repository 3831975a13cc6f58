// ReadTIFF: header, directory walk, the tags that steer decoding, and the choices made before
// any pixel is decoded (buffer format, alpha mask, strip, tile or JPEG path).
#include "io/tiff/read/read_tiff.h"

#include <algorithm>

#include "io/tiff/read/jpeg_pages.h"
#include "io/tiff/read/page_state.h"
#include "io/tiff/tags.h"

namespace {

constexpr int kThumbnailLimit = 400;

void ReadBitsPerSample(const TagDirectory& d, TTIFFVars& v) {
  const std::vector<int32_t> all = GetTagIntArray(d, kTagBitsPerSample);
  v.BitsPerSample = all.empty() ? 1 : all.back();
  v.MixedDepths = std::any_of(all.begin(), all.end(), [&](int32_t b) { return b != all.front(); });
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

// A tile size the tag gives as kNoTileSize is no size either.
int32_t TileSize(const TagDirectory& d, uint16_t tag) {
  if (!FindEntry(d, tag)) return kNoTileSize;
  const int32_t size = GetTagInt(d, tag, 0);
  return size == kNoTileSize ? 0 : size;
}

void FetchTags(const TagDirectory& d, TTIFFVars& v) {
  v.ImageWidth = GetTagInt(d, kTagImageWidth, 0);
  v.ImageLength = GetTagInt(d, kTagImageLength, 0);
  v.SamplesPerPixel = GetTagInt(d, kTagSamplesPerPixel, 1);
  // No RowsPerStrip, or more than the image has, is one strip.
  const uint32_t rows = static_cast<uint32_t>(GetTagInt(d, kTagRowsPerStrip, -1));
  v.RowsPerStrip = static_cast<int32_t>(std::min<int64_t>(rows, std::max(v.ImageLength, 0)));
  v.TileWidth = TileSize(d, kTagTileWidth);
  v.TileLength = TileSize(d, kTagTileLength);
  v.Photometric = static_cast<uint16_t>(GetTagInt(d, kTagPhotometric, kPhotometricRgb));
  v.PlanarConfig = static_cast<uint16_t>(GetTagInt(d, kTagPlanarConfig, kPlanarContiguous));
  v.Orientation = static_cast<uint16_t>(GetTagInt(d, kTagOrientation, kOrientationTopLeft));
  v.Compression = static_cast<uint16_t>(GetTagInt(d, kTagCompression, kCompressionNone));
  v.StripOffsets = GetTagIntArray(d, kTagStripOffsets);
  v.StripByteCounts = GetTagIntArray(d, kTagStripByteCounts);
  v.TileOffsets = GetTagIntArray(d, kTagTileOffsets);
  v.TileByteCounts = GetTagIntArray(d, kTagTileByteCounts);
  v.ResolutionUnit = GetTagInt(d, kTagResolutionUnit, kResolutionUnitInch);
  v.XResolution = GetTagRational(d, kTagXResolution);
  v.YResolution = GetTagRational(d, kTagYResolution);
  v.Predictor = GetTagInt(d, kTagPredictor, kPredictorNone);
  v.JPEGTables = GetTagBytes(d, kTagJPEGTables);
  v.T4Options = GetTagInt(d, kTagT4Options, 0);
  v.FillOrder = GetTagInt(d, kTagFillOrder, kFillOrderMsbFirst);
  v.XPosition = GetTagRational(d, kTagXPosition);
  v.YPosition = GetTagRational(d, kTagYPosition);
  v.Software = GetTagString(d, kTagSoftware);
  v.JPEGProc = GetTagInt(d, kTagJPEGProc, 0);
  v.JPEGInterchangeFormat = GetTagInt(d, kTagJPEGInterchangeFormat, 0);
  v.ExtraSamples = GetTagIntAt(d, kTagExtraSamples, 0);
  v.SampleFormat =
      FindEntry(d, kTagSampleFormat) ? GetTagIntAt(d, kTagSampleFormat, 0) : kSampleFormatUInt;
  ReadBitsPerSample(d, v);
}

TIEPixelFormat ChooseFormat(const TTIFFVars& v, bool native) {
  const int bits = v.BitsPerSample, spp = v.SamplesPerPixel, ph = v.Photometric;
  if (bits == 1 && spp == 1 && ph != kPhotometricPalette) return ieGray1;
  if (!native) return ieRGB24;
  if (bits == 8 && spp == 1 && ph == kPhotometricPalette) return iePalette8;
  if (bits == 8 && spp == 1 && ph == kPhotometricBlackIsZero) return ieGray8;
  if (bits == 16 && spp == 1 && ph == kPhotometricBlackIsZero) return ieGray16;
  if (bits == 8 && spp > 3 && ph == kPhotometricSeparated) return ieCMYK;
  if (bits == 16 && spp == 4 && ph == kPhotometricSeparated) return ieCMYK;
  if (bits == 16 && spp == 3 && ph == kPhotometricRgb) return ieRGB48;
  return ieRGB24;
}

// Bytes a buffer of this size and format would take, as TIEBitmap lays it out.
int64_t StorageBytes(int64_t width, int64_t height, TIEPixelFormat format, int rowAlignment) {
  const int64_t unit = rowAlignment > 0 ? rowAlignment : 32;
  const int64_t row = (width * BitsPerPixelOf(format) + unit - 1) / unit * (unit / 8);
  return row * height;
}

bool WantsAlphaMask(const TTIFFVars& v) {
  return (v.SamplesPerPixel == 4 && v.ExtraSamples == kExtraSamplesUnassociatedAlpha) ||
         (v.SamplesPerPixel == 2 && v.BitsPerSample == 8) ||
         (v.SamplesPerPixel == 4 && v.Photometric == kPhotometricRgb);
}

void Decode(const TagDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap, ProgressRecord& p) {
  if (TiledPage(v) && v.TileOffsets.empty()) {
    v.TileOffsets = v.StripOffsets;
    v.TileByteCounts = v.StripByteCounts;
  }
  if (TiledPage(v))
    ReadTiles(dir, v, bitmap, p);
  else
    ReadStrips(dir, v, bitmap, p);
}

// The header: byte order, version and the first directory's offset.
TiffStatus ReadHeader(TStream& stream, TagDirectory& dir, TiffVerdict& verdict, uint32_t& first) {
  uint8_t header[8] = {};
  if (stream.Read(header, 8) < 8) return TiffStatus::TooShort;
  if (!((header[0] == 'I' && header[1] == 'I') || (header[0] == 'M' && header[1] == 'M')))
    return TiffStatus::NoByteOrder;
  dir.LittleEndian = header[0] == 'I';
  verdict.Version = ToHost16(header + 2, dir.LittleEndian);
  if (verdict.Version == kBigTiffVersion) return TiffStatus::BigTiff;
  if (verdict.Version != kTiffVersion) return TiffStatus::UnknownVersion;
  first = ToHost32(header + 4, dir.LittleEndian);
  return first == 0 ? TiffStatus::NoDirectory : TiffStatus::Shown;
}

TiffVerdict Refused(TiffVerdict verdict, TiffStatus status, ProgressRecord& progress) {
  verdict.Status = status;
  progress.AbortFlag = true;
  return verdict;
}

}  // namespace

TiffVerdict ReadTIFF(TIEBitmap& Bitmap, TStream& Stream, int32_t& PageCount, TIOParamsVals& Params,
                     ProgressRecord& Progress, std::unique_ptr<TIEMask>& AlphaMask,
                     const TiffReadOptions& Options) {
  PageCount = 0;
  TiffVerdict verdict;
  verdict.Page = Params.TiffPageIndex;
  TagDirectory dir, exif;
  TTIFFVars v;
  v.Params = &Params;
  dir.Source = &Stream;
  dir.Base = Options.BaseAtStreamPosition ? Stream.Position() : 0;

  // The header is read where the stream stands: after a stream header that is
  // past the base, since offsets then count from the start of the stream.
  uint32_t first = 0;
  if (const TiffStatus s = ReadHeader(Stream, dir, verdict, first); s != TiffStatus::Shown)
    return Refused(verdict, s, Progress);
  v.LittleEndian = dir.LittleEndian;
  const bool found = WalkDirectoryChain(dir, Params.TiffPageIndex, first, PageCount);
  verdict.Pages = PageCount;
  if (!found)
    return Refused(verdict,
                   PageCount == 0 ? TiffStatus::NoReadableDirectory : TiffStatus::NoSuchPage,
                   Progress);
  LoadExifDirectory(dir, exif, Params);

  FetchTags(dir, v);
  ReadColorMap(dir, v);
  // A bilevel page that does not say otherwise is WhiteIsZero.
  if (v.SamplesPerPixel == 1 && v.BitsPerSample == 1 && v.Compression >= kCompressionNone &&
      v.Compression <= kCompressionCcittT6 && v.Photometric == kPhotometricRgb)
    v.Photometric = kPhotometricWhiteIsZero;
  // Samples of several depths give the record no depth to keep: refused before it is written.
  const TiffStatus status = CheckPage(dir, v);
  if (status != TiffStatus::MixedDepths) FillParams(dir, exif, v, PageCount, Params);

  verdict.Compression = v.Compression;
  verdict.Photometric = v.Photometric;
  verdict.Bits = v.BitsPerSample;
  verdict.Samples = v.SamplesPerPixel;
  verdict.SampleFormat = v.SampleFormat;
  verdict.Predictor = v.Predictor;
  verdict.JpegProc = v.JPEGProc;
  if (status != TiffStatus::Shown) return Refused(verdict, status, Progress);
  if (v.Compression == kCompressionLzw) {
    v.LzwDecoder = Params.TiffLzwDecoder ? Params.TiffLzwDecoder : DefaultTiffLzwDecoder;
    if (!v.LzwDecoder) return Refused(verdict, TiffStatus::NoLzwDecoder, Progress);
  }
  v.IgnoreAlpha = Options.IgnoreAlpha;
  if (Options.HeaderOnly) return verdict;

  // A page whose buffer could not be held is refused before anything is allocated for it.
  const TIEPixelFormat format = ChooseFormat(v, Params.NativePixelFormat != 0);
  if (StorageBytes(v.ImageWidth, v.ImageLength, format, Bitmap.RowAlignment) > kMaxImageBytes)
    return Refused(verdict, TiffStatus::TooLarge, Progress);
  if (Options.ThumbnailMode && (v.ImageWidth > kThumbnailLimit || v.ImageLength > kThumbnailLimit))
    return Refused(verdict, TiffStatus::ThumbnailTooLarge, Progress);

  if (!Options.IgnoreAlpha) {
    if (WantsAlphaMask(v) && !AlphaMask) AlphaMask = std::make_unique<TIEMask>();
    if (AlphaMask) {
      AlphaMask->Allocate(v.ImageWidth, v.ImageLength, 8);
      AlphaMask->Fill(255);
    }
  }
  v.AlphaMask = AlphaMask.get();

  {
    const TIEAccessModeScope writing(Bitmap, amWrite);
    if (OldJpegPage(v)) {
      ReadOldJPEG(dir, v, Bitmap, Progress);
    } else {
      Bitmap.Allocate(v.ImageWidth, v.ImageLength, format);
      if (Bitmap.PixelFormat() == iePalette8) {
        const int n = std::min<int>(Bitmap.PaletteCount(), Params.ColorMapCount);
        for (int i = 0; i < n; ++i) Bitmap.SetPaletteEntry(i, Params.ColorMap[i]);
      }
      if (Options.ThumbnailMode) Bitmap.Fill(0);
      Decode(dir, v, Bitmap, Progress);
    }
  }
  // The decoders stop on data they cannot read; the JPEG path may also leave nothing.
  if (Progress.AbortFlag || Bitmap.IsEmpty())
    return Refused(verdict, TiffStatus::Undecodable, Progress);
  if (Params.AdjustOrientation) ApplyOrientation(Bitmap, v.AlphaMask, v.Orientation);
  return verdict;
}
