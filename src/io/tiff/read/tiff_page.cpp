// TiffPage: the tags that steer decoding, the page's verdict and form, its tags as read, the
// record's fields, and the decode into the caller's buffer.
#include <algorithm>

#include "io/tiff/read/jpeg_pages.h"
#include "io/tiff/read/tiff_page_state.h"
#include "io/tiff/tags.h"

namespace {

constexpr int kThumbnailLimit = 400;

// Writers give one value, one a sample, or a count that matches neither: the first value
// stands for all, and only the values of samples the page has must agree with it.
void ReadBitsPerSample(const TagDirectory& d, TTIFFVars& v) {
  std::vector<int32_t> all = GetTagIntArray(d, kTagBitsPerSample);
  v.BitsPerSample = all.empty() ? 1 : all.front();
  if (all.size() > static_cast<size_t>(std::max(v.SamplesPerPixel, 1)))
    all.resize(static_cast<size_t>(std::max(v.SamplesPerPixel, 1)));
  v.MixedDepths = std::any_of(all.begin(), all.end(), [&](int32_t b) { return b != all.front(); });
}

// The first extra sample that is alpha. Without an ExtraSamples entry, the second sample of an
// 8-bit two-sample page and the fourth of a four-sample RGB page are taken as alpha, as older
// writers meant them; so is a first extra sample of no stated meaning when the page has more
// than three samples (other readers too take it as alpha there, and not beside one grey sample).
void ReadAlphaSample(const TagDirectory& d, TTIFFVars& v) {
  const std::vector<int32_t> extras = GetTagIntArray(d, kTagExtraSamples);
  v.ExtraSamples = extras.empty() ? 0 : extras.front();
  v.AlphaSample = -1;
  if (!FindEntry(d, kTagExtraSamples)) {
    if (v.SamplesPerPixel == 2 && v.BitsPerSample == 8) v.AlphaSample = 1;
    if (v.SamplesPerPixel == 4 && v.Photometric == kPhotometricRgb) v.AlphaSample = 3;
    return;
  }
  const int64_t colours = int64_t{v.SamplesPerPixel} - static_cast<int64_t>(extras.size());
  // (An entry of no values, or of values past the end of the file, names no alpha.)
  if (extras.empty() || colours <= 0) return;
  if (extras.front() == kExtraSamplesUnspecified && v.SamplesPerPixel > 3) {
    v.AlphaSample = static_cast<int32_t>(colours);
    return;
  }
  for (size_t k = 0; k < extras.size(); ++k)
    if (extras[k] == kExtraSamplesAssociatedAlpha || extras[k] == kExtraSamplesUnassociatedAlpha) {
      v.AlphaSample = static_cast<int32_t>(colours + static_cast<int64_t>(k));
      v.AssociatedAlpha = extras[k] == kExtraSamplesAssociatedAlpha;
      return;
    }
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

// What YCbCr samples mean; values the tags do not give keep their defaults.
void ReadYCbCr(const TagDirectory& d, TTIFFVars& v) {
  const std::vector<int32_t> sub = GetTagIntArray(d, kTagYCbCrSubSampling);
  for (size_t i = 0; i < 2 && i < sub.size(); ++i) v.YCbCrSubsampling[i] = sub[i];
  const TagEntry* coefficients = FindEntry(d, kTagYCbCrCoefficients);
  for (uint32_t i = 0; coefficients && i < 3 && i < coefficients->Count; ++i)
    v.YCbCrCoefficients[i] = static_cast<float>(GetTagRationalAt(d, kTagYCbCrCoefficients, i));
  const TagEntry* reference = FindEntry(d, kTagReferenceBlackWhite);
  for (uint32_t i = 0; reference && i < 6 && i < reference->Count; ++i)
    v.ReferenceBlackWhite[i] = static_cast<float>(GetTagRationalAt(d, kTagReferenceBlackWhite, i));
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
  v.StripOffsets = GetTagOffsets(d, kTagStripOffsets);
  v.StripByteCounts = GetTagOffsets(d, kTagStripByteCounts);
  v.TileOffsets = GetTagOffsets(d, kTagTileOffsets);
  v.TileByteCounts = GetTagOffsets(d, kTagTileByteCounts);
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
  v.SampleFormat =
      FindEntry(d, kTagSampleFormat) ? GetTagIntAt(d, kTagSampleFormat, 0) : kSampleFormatUInt;
  ReadBitsPerSample(d, v);
  ReadAlphaSample(d, v);
  ReadYCbCr(d, v);
  const uint16_t range[2] = {kTagSMinSampleValue, kTagSMaxSampleValue};
  for (int i = 0; i < 2; ++i) {
    v.SampleRangeGiven[i] = FindEntry(d, range[i]) != nullptr;
    v.SampleRange[i] = GetTagRationalAt(d, range[i], 0);
  }
}

TIEPixelFormat ChooseFormat(const TTIFFVars& v, bool native) {
  const int bits = StoredBits(v), spp = v.SamplesPerPixel, ph = v.Photometric;
  if (bits == 1 && spp == 1 && ph != kPhotometricPalette) return ieGray1;
  if (!native) return ieRGB24;
  if (bits == 8 && spp == 1 && ph == kPhotometricPalette) return iePalette8;
  if (bits == 8 && spp == 1 && ph == kPhotometricBlackIsZero) return ieGray8;
  if (bits == 16 && spp == 1 && ph == kPhotometricBlackIsZero) return ieGray16;
  if (bits == 8 && spp > 3 && ph == kPhotometricSeparated) return ieCMYK;
  if (bits == 16 && spp == 4 && ph == kPhotometricSeparated) return ieCMYK;
  // Extra samples beside the colours (alpha among them) do not narrow the colours.
  if (bits == 16 && spp >= 3 && ph == kPhotometricRgb) return ieRGB48;
  // 16-bit grey with extra samples (alpha among them or not) loads as 16-bit RGB, as 8-bit grey
  // with extra samples loads as RGB.
  const bool grey = ph == kPhotometricBlackIsZero || ph == kPhotometricWhiteIsZero;
  if (bits == 16 && spp >= 2 && grey) return ieRGB48;
  return ieRGB24;
}

// Bytes a buffer of this size and format would take, as TIEBitmap lays it out.
int64_t StorageBytes(int64_t width, int64_t height, TIEPixelFormat format, int rowAlignment) {
  const int64_t unit = rowAlignment > 0 ? rowAlignment : 32;
  const int64_t row = (width * BitsPerPixelOf(format) + unit - 1) / unit * (unit / 8);
  return row * height;
}

// The store step keeps the alpha of grey, RGB and palette pages (CMYK is shown opaque).
bool WantsAlphaMask(const TTIFFVars& v) {
  return v.AlphaSample >= 0 && v.Photometric <= kPhotometricPalette;
}

TiffPageForm FormOf(const TTIFFVars& v) {
  TiffPageForm f;
  f.Width = v.ImageWidth;
  f.Height = v.ImageLength;
  f.Compression = v.Compression;
  f.Predictor = v.Predictor;
  f.FillOrder = v.FillOrder;
  f.T4Options = v.T4Options;
  f.JpegProc = v.JPEGProc;
  f.Bits = v.BitsPerSample;
  f.Samples = v.SamplesPerPixel;
  f.ExtraSamples = v.ExtraSamples;
  f.SampleFormat = v.SampleFormat;
  f.Photometric = v.Photometric;
  f.PlanarConfig = v.PlanarConfig;
  f.Orientation = v.Orientation;
  f.Tiled = TiledPage(v);
  f.TileWidth = f.Tiled ? v.TileWidth : 0;
  f.TileLength = f.Tiled ? v.TileLength : 0;
  f.RowsPerStrip = f.Tiled ? 0 : v.RowsPerStrip;
  f.NativeFormat = ChooseFormat(v, true);
  f.PlainFormat = ChooseFormat(v, false);
  f.Alpha = WantsAlphaMask(v);
  return f;
}

// The value TIEBitmap::Fill takes for white in a format.
double WhiteOf(TIEPixelFormat format) {
  switch (format) {
    case ieGray1:
      return 1;
    case ieGray8:
    case iePalette8:
      return 255;
    case ieGray16:
      return 65535;
    default:
      return 0xFFFFFF;
  }
}

TiffVerdict Refused(TiffVerdict verdict, TiffStatus status, ProgressRecord& progress) {
  verdict.Status = status;
  progress.AbortFlag = true;
  return verdict;
}

// The strips or tiles of the page into the buffer allocated for it.
void DecodeChunks(const TagDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap, ProgressRecord& p) {
  if (TiledPage(v) && v.TileOffsets.empty()) {
    v.TileOffsets = v.StripOffsets;
    v.TileByteCounts = v.StripByteCounts;
  }
  if (TiledPage(v))
    ReadTiles(dir, v, bitmap, p);
  else
    ReadStrips(dir, v, bitmap, p);
}

bool WithinLimits(const TiffLimits& limits, const TTIFFVars& v, TIEPixelFormat format,
                  int rowAlignment) {
  const int64_t pixels = int64_t{v.ImageWidth} * v.ImageLength;
  if (limits.MaxPixels > 0 && pixels > limits.MaxPixels) return false;
  // A row as the decoders hold it, before it is stored (its three factors may each be large).
  const double rowBits = double{1} * v.ImageWidth * v.SamplesPerPixel * v.BitsPerSample;
  if (rowBits > 8.0 * static_cast<double>(limits.MaxBytes)) return false;
  return StorageBytes(v.ImageWidth, v.ImageLength, format, rowAlignment) <= limits.MaxBytes;
}

}  // namespace

void TiffPage::State::Parse() {
  TTIFFVars& v = Vars;
  v.LittleEndian = Dir.LittleEndian;
  v.Big = Dir.Big;
  FetchTags(Dir, v);
  ReadColorMap(Dir, v);
  // A bilevel page that does not say otherwise is WhiteIsZero.
  if (v.SamplesPerPixel == 1 && v.BitsPerSample == 1 && v.Compression >= kCompressionNone &&
      v.Compression <= kCompressionCcittT6 && v.Photometric == kPhotometricRgb)
    v.Photometric = kPhotometricWhiteIsZero;
  Verdict.Status = CheckPage(Dir, v);
  Verdict.Compression = v.Compression;
  Verdict.Photometric = v.Photometric;
  Verdict.Bits = v.BitsPerSample;
  Verdict.Samples = v.SamplesPerPixel;
  Verdict.SampleFormat = v.SampleFormat;
  Verdict.Predictor = v.Predictor;
  Verdict.JpegProc = v.JPEGProc;
  Form = FormOf(v);
}

TiffPage::TiffPage(std::unique_ptr<State> state) : state_(std::move(state)) {}
TiffPage::TiffPage(TiffPage&&) noexcept = default;
TiffPage& TiffPage::operator=(TiffPage&&) noexcept = default;
TiffPage::~TiffPage() = default;

const TiffVerdict& TiffPage::Verdict() const {
  return state_->Verdict;
}

const TiffPageForm& TiffPage::Form() const {
  return state_->Form;
}

const TagDirectory& TiffPage::Directory() const {
  return state_->Dir;
}

namespace {

// The sub-directories whose entries come with their pointer: EXIF and GPS in a page's directory,
// interoperability in the EXIF one. (A BigTIFF's pointers may be 64-bit.)
bool LeadsToSubDirectory(const TagEntry& e, int depth) {
  const bool pointer = e.Type == ttLong || e.Type == ttIfd || e.Type == ttLong8 || e.Type == ttIfd8;
  if (e.Count != 1 || !pointer) return false;
  return depth == 0 ? e.Tag == kTagExifIFD || e.Tag == kTagGpsIFD
                    : depth == 1 && e.Tag == kExifInteroperabilityIFD;
}

// The entries of `d` with their values. `budget`: the value bytes all entries together may still
// take (the file's size: a damaged file cannot make its entries hold more than it does); an entry
// past it keeps what is left of it.
std::vector<TiffEntry> EntriesOf(const TagDirectory& d, int depth, int64_t& budget) {
  std::vector<TiffEntry> tags;
  tags.reserve(d.Entries.size());
  for (const TagEntry& e : d.Entries) {
    TiffEntry t{e.Tag, e.Type, e.Count, {}, {}, false};
    const int64_t size = int64_t{e.Count} * std::max(TiffTypeSize(e.Type), 1);
    if (size <= ValueFieldSize(d)) {
      uint8_t b[8];
      ValueFieldBytes(e, d.LittleEndian, b, d.Big);
      t.Bytes.assign(b, b + size);
    } else {
      // A value cut by the end of the file gives the bytes there are.
      const int64_t take = std::min({size, BytesAvailableAt(d, e.Value), budget});
      t.Bytes.resize(static_cast<size_t>(std::max<int64_t>(take, 0)));
      ReadAt(d, e.Value, t.Bytes.data(), static_cast<int64_t>(t.Bytes.size()));
      budget -= static_cast<int64_t>(t.Bytes.size());
    }
    if (LeadsToSubDirectory(e, depth)) {
      TagDirectory sub;
      sub.LittleEndian = d.LittleEndian;
      sub.Big = d.Big;
      sub.Source = d.Source;
      sub.Base = d.Base;
      const int64_t available = BytesAvailableAt(d, e.Value);
      const int64_t countBytes = d.Big ? 8 : 2, entryBytes = d.Big ? 20 : 12;
      if (available >= countBytes) {
        LoadDirectoryAt(sub, e.Value, false);
        // Entries the stream does not hold are no entries.
        sub.Entries.resize(std::min<size_t>(
            sub.Entries.size(), static_cast<size_t>((available - countBytes) / entryBytes)));
        t.Sub = EntriesOf(sub, depth + 1, budget);
        t.IsSubDirectory = true;
      }
    }
    tags.push_back(std::move(t));
  }
  return tags;
}

}  // namespace

std::vector<TiffEntry> TiffPage::Tags() const {
  const TagDirectory& d = state_->Dir;
  int64_t budget = d.Source ? d.Source->Size() : 0;
  return EntriesOf(d, 0, budget);
}

void TiffPage::Describe(TIOParamsVals& params) const {
  const State& s = *state_;
  if (!DirectoryFound(s.Verdict.Status)) return;
  TagDirectory exif;
  LoadExifDirectory(s.Dir, exif, params);
  // Samples of several depths give the record no depth to keep.
  if (s.Verdict.Status != TiffStatus::MixedDepths)
    FillParams(s.Dir, exif, s.Vars, s.Verdict.Pages, params);
}

bool LzwDecoderMissing(int compression, const TIOParamsVals& params) {
  return compression == kCompressionLzw && !params.TiffLzwDecoder && !DefaultTiffLzwDecoder;
}

TiffVerdict TiffPage::Decode(TIEBitmap& bitmap, std::unique_ptr<TIEMask>& alpha,
                             TIOParamsVals& params, ProgressRecord& progress,
                             const TiffDecodeOptions& options) {
  State& s = *state_;
  TiffVerdict verdict = s.Verdict;
  if (!verdict.Shown()) return Refused(verdict, verdict.Status, progress);
  TTIFFVars& v = s.Vars;
  v.Params = &params;
  v.Damage = {};
  v.Damaged.clear();
  v.AllowDamaged = options.AllowDamaged;
  if (LzwDecoderMissing(v.Compression, params))
    return Refused(verdict, TiffStatus::NoLzwDecoder, progress);
  if (v.Compression == kCompressionLzw)
    v.LzwDecoder = params.TiffLzwDecoder ? params.TiffLzwDecoder : DefaultTiffLzwDecoder;
  v.IgnoreAlpha = options.IgnoreAlpha;

  // A page whose buffer could not be held is refused before anything is allocated for it.
  const TIEPixelFormat format = s.Form.LoadFormat(params.NativePixelFormat != 0);
  if (!WithinLimits(s.Limits, v, format, bitmap.RowAlignment))
    return Refused(verdict, TiffStatus::TooLarge, progress);
  if (options.ThumbnailMode && (v.ImageWidth > kThumbnailLimit || v.ImageLength > kThumbnailLimit))
    return Refused(verdict, TiffStatus::ThumbnailTooLarge, progress);

  if (!options.IgnoreAlpha) {
    if (s.Form.Alpha && !alpha) alpha = std::make_unique<TIEMask>();
    if (alpha) {
      // Pages loaded at 16 bits keep their alpha at 16 bits too.
      alpha->Allocate(v.ImageWidth, v.ImageLength, format == ieRGB48 ? 16 : 8);
      alpha->Fill(alpha->MaxSample());
    }
  }
  v.AlphaMask = alpha.get();

  {
    const TIEAccessModeScope writing(bitmap, amWrite);
    if (OldJpegPage(v)) {
      ReadOldJPEG(s.Dir, v, bitmap, progress);
    } else {
      bitmap.Allocate(v.ImageWidth, v.ImageLength, format);
      if (bitmap.PixelFormat() == iePalette8) {
        const int n = std::min<int>(bitmap.PaletteCount(), v.ColorMapCount());
        for (int i = 0; i < n; ++i) bitmap.SetPaletteEntry(i, v.ColorMap[static_cast<size_t>(i)]);
      }
      if (options.ThumbnailMode) bitmap.Fill(0);
      // Rows damage spoils are shown white (a thumbnail's stay 0).
      if (options.AllowDamaged && !options.ThumbnailMode)
        bitmap.Fill(WhiteOf(bitmap.PixelFormat()));
      DecodeChunks(s.Dir, v, bitmap, progress);
    }
  }
  // The decoders stop on data they cannot read; the JPEG path may also leave nothing. A page with
  // damaged rows is shown only when that is allowed.
  verdict.Damage = v.Damage;
  if (verdict.Damage.Fault == CodecFault::kJpegData) verdict.Damage.Detail = params.JpegErrorText;
  verdict.Damaged = v.Damaged;
  const bool damaged = v.Damage.Fault != CodecFault::kNone;
  if (progress.AbortFlag || bitmap.IsEmpty() || (damaged && !options.AllowDamaged))
    return Refused(verdict, TiffStatus::Undecodable, progress);
  if (params.AdjustOrientation) ApplyOrientation(bitmap, v.AlphaMask, v.Orientation);
  return verdict;
}
