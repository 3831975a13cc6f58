// ReadJPEGStream: one JPEG stream through libjpeg into an image buffer.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "io/jpeg/jpeg_stream.h"
#include "io/jpeg/managers.h"
#include "io/samples.h"

using namespace jpegglue;

namespace {

// Limits on untrusted streams beyond libjpeg's own: the memory its whole-image buffers
// (progressive and multi-scan files) may take, and the scans a stream may have (each scan costs
// a pass over the image however few bytes it has).
constexpr long kMaxLibraryMemory = 512L * 1024 * 1024;
constexpr int kMaxScans = 500;

enum class RowKind { kGrey, kThree, kCMYK };

// Everything a decode needs, kept outside the functions that call libjpeg (see jpegfilt_glue.h).
struct DecodeJob {
  DecodeJob(TIEBitmap& bitmap, TIOParamsVals& params, ProgressRecord& progress)
      : bitmap(bitmap), params(params), progress(progress) {}

  TIEBitmap& bitmap;
  TIOParamsVals& params;
  ProgressRecord& progress;
  TStream* stream = nullptr;
  TStream* tables = nullptr;
  bool headerOnly = false, noConversion = false, invertCMYK = false;
  JpegSizeLimit limit;
  const JpegPlacement* into = nullptr;

  jpeg_decompress_struct cinfo{};
  ErrorManager errors;
  SourceManager source;
  jpeg_progress_mgr monitor{};
  std::unique_ptr<uint8_t[]> buffer = std::make_unique_for_overwrite<uint8_t[]>(kBlockSize);
  bool headerRead = false;
  RowKind rowKind = RowKind::kThree;
};

class DestroyGuard {
 public:
  explicit DestroyGuard(jpeg_decompress_struct& cinfo) : cinfo_(cinfo) {}
  ~DestroyGuard() { jpeg_destroy_decompress(&cinfo_); }
  DestroyGuard(const DestroyGuard&) = delete;
  DestroyGuard& operator=(const DestroyGuard&) = delete;

 private:
  jpeg_decompress_struct& cinfo_;
};

void CountScans(j_common_ptr cinfo) {
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
    Refuse(cinfo, "Too many scans in the JPEG stream");
}

// Output colour space, samples and the record's colour-space code by the stream's colour space.
void ChooseColorSpace(DecodeJob& j) {
  jpeg_decompress_struct& c = j.cinfo;
  TIOParamsVals& params = j.params;
  switch (c.jpeg_color_space) {
    case JCS_GRAYSCALE:
      params.SamplesPerPixel = 1;
      params.JpegColorSpace = 1;
      c.out_color_space = JCS_GRAYSCALE;
      j.rowKind = RowKind::kGrey;
      return;
    case JCS_RGB:
    case JCS_YCbCr:
      params.SamplesPerPixel = 3;
      params.JpegColorSpace = c.jpeg_color_space == JCS_RGB ? 0 : 2;
      // Unconverted rows keep the file's sample order; converted ones come as blue, green, red.
      c.out_color_space = j.noConversion ? c.jpeg_color_space : JCS_EXT_BGR;
      j.rowKind = RowKind::kThree;
      return;
    case JCS_CMYK:
    case JCS_YCCK:
      params.SamplesPerPixel = 4;
      params.JpegColorSpace = c.jpeg_color_space == JCS_CMYK ? 3 : 4;
      c.out_color_space = JCS_CMYK;
      j.rowKind = RowKind::kCMYK;
      return;
    default:
      ERREXIT(&c, JERR_CONVERSION_NOTIMPL);
  }
}

void ChooseDCTMethod(jpeg_decompress_struct& c, int method) {
  if (method == 0) c.dct_method = JDCT_ISLOW;
  if (method == 1) c.dct_method = JDCT_IFAST;
  if (method == 2) c.dct_method = JDCT_FLOAT;
}

void ReadDensity(const jpeg_decompress_struct& c, TIOParamsVals& params) {
  if (c.density_unit == 1) {
    params.DpiX = c.X_density;
    params.DpiY = c.Y_density;
  } else if (c.density_unit == 2) {
    params.DpiX = static_cast<int>(TruncToInt(c.X_density * 2.54));
    params.DpiY = static_cast<int>(TruncToInt(c.Y_density * 2.54));
  }
}

// The record's scale setting; automatic means the largest reduction that still covers the
// record's size (none when the record has no size).
unsigned ScaleDenominator(const jpeg_decompress_struct& c, const TIOParamsVals& params) {
  const int s = params.JpegScale;
  if (s == 1 || s == 2 || s == 4 || s == 8) return static_cast<unsigned>(s);
  if (s != 0 || params.Width <= 0 || params.Height <= 0) return 1;
  for (unsigned d = 8; d > 1; d /= 2) {
    if ((c.image_width + d - 1) / d >= static_cast<unsigned>(params.Width) &&
        (c.image_height + d - 1) / d >= static_cast<unsigned>(params.Height))
      return d;
  }
  return 1;
}

TIEPixelFormat OutputFormat(const DecodeJob& j) {
  if (!j.params.NativePixelFormat) return ieRGB24;
  if (j.rowKind == RowKind::kGrey) return ieGray8;
  if (j.rowKind == RowKind::kCMYK) return ieCMYK;
  return ieRGB24;
}

bool WithinLimits(const DecodeJob& j, TIEPixelFormat format) {
  const int64_t w = j.cinfo.output_width, h = j.cinfo.output_height;
  if (w > j.limit.MaxWidth || h > j.limit.MaxHeight) return false;
  const int64_t unit = j.bitmap.RowAlignment > 0 ? j.bitmap.RowAlignment : 32;
  const int64_t row = (w * BitsPerPixelOf(format) + unit - 1) / unit * (unit / 8);
  return row * h <= kMaxImageBytes;
}

void InvertBytes(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
}

void SwapFirstAndThird(uint8_t* p, size_t pixels) {
  for (size_t x = 0; x < pixels; ++x, p += 3) std::swap(p[0], p[2]);
}

// One decoded row (scratch, which may be changed) into the buffer row, `width` pixels of it.
void StoreRow(DecodeJob& j, uint8_t* scratch, uint8_t* dest, int width, TIEPixelFormat format) {
  const size_t w = static_cast<size_t>(width);
  switch (j.rowKind) {
    case RowKind::kGrey:
      if (format == ieGray8) {
        std::memcpy(dest, scratch, w);
      } else {
        for (size_t x = 0; x < w; ++x) std::memset(dest + 3 * x, scratch[x], 3);
      }
      return;
    case RowKind::kThree:
      std::memcpy(dest, scratch, 3 * w);
      if (j.into && j.into->SwapRedBlue && format == ieRGB24) SwapFirstAndThird(dest, w);
      return;
    case RowKind::kCMYK:
      if (j.invertCMYK) InvertBytes(scratch, 4 * w);
      if (format == ieCMYK)
        std::memcpy(dest, scratch, 4 * w);
      else
        ConvertSamplesFunction(scratch, 2, dest, j.params, width, 1);
      return;
  }
}

// The part of the buffer the output rows go to: the whole of a buffer made for them, or the
// caller's placement clipped to the buffer and the output (empty when the formats differ).
struct Region {
  int column = 0, row = 0, width = 0, height = 0;
};

Region PrepareTarget(DecodeJob& j, TIEPixelFormat format) {
  const int width = static_cast<int>(j.cinfo.output_width);
  const int height = static_cast<int>(j.cinfo.output_height);
  if (!j.into) {
    j.bitmap.Allocate(width, height, format);
    return {0, 0, width, height};
  }
  const JpegPlacement& at = *j.into;
  TIEBitmap& b = j.bitmap;
  if (b.PixelFormat() != format || at.Column < 0 || at.Row < 0) return {};
  Region r{at.Column, at.Row, std::min({at.Width, width, b.Width() - at.Column}),
           std::min({at.Height, height, b.Height() - at.Row})};
  if (r.width <= 0 || r.height <= 0) return {};
  return r;
}

// Rows that libjpeg can write straight into the buffer: whole output rows stored unchanged.
bool StoredAsDecoded(const DecodeJob& j, const Region& r, TIEPixelFormat format) {
  if (r.width != static_cast<int>(j.cinfo.output_width)) return false;
  if (j.rowKind == RowKind::kGrey) return format == ieGray8;
  return j.rowKind == RowKind::kThree && !(j.into && j.into->SwapRedBlue);
}

// Header, settings and rows. False after a libjpeg error (or a refused stream), with AbortFlag
// set; only objects owned by the job live across the calls into libjpeg.
bool DecodeSteps(DecodeJob& j) {
  if (setjmp(j.errors.jump)) return false;
  jpeg_decompress_struct& c = j.cinfo;
  TIOParamsVals& params = j.params;
  ProgressRecord& p = j.progress;

  jpeg_create_decompress(&c);
  c.mem->max_memory_to_use = kMaxLibraryMemory;
  j.monitor.progress_monitor = CountScans;
  c.progress = &j.monitor;
  InstallSource(&c, j.source, j.buffer.get());
  if (j.tables) {
    PointSourceAt(j.source, *j.tables);
    jpeg_read_header(&c, FALSE);
  }
  PointSourceAt(j.source, *j.stream);
  jpeg_save_markers(&c, JPEG_COM, 0xFFFF);
  for (int m = 0; m < 16; ++m) jpeg_save_markers(&c, JPEG_APP0 + m, 0xFFFF);
  jpeg_read_header(&c, TRUE);
  j.headerRead = true;

  params.BitsPerSample = 8;
  ChooseColorSpace(j);
  ChooseDCTMethod(c, params.JpegDCTMethod);
  ReadDensity(c, params);
  params.ColorMap.clear();
  params.ColorMapCount = 0;
  params.JpegProgressive = c.progressive_mode ? 1 : 0;
  params.JpegOriginalWidth = static_cast<int>(c.image_width);
  params.JpegOriginalHeight = static_cast<int>(c.image_height);
  c.scale_num = 1;
  c.scale_denom = ScaleDenominator(c, params);

  jpeg_calc_output_dimensions(&c);
  const TIEPixelFormat format = OutputFormat(j);
  if (!WithinLimits(j, format)) Refuse(reinterpret_cast<j_common_ptr>(&c), "JPEG image too large");
  jpeg_start_decompress(&c);
  params.Width = static_cast<int>(c.output_width);
  params.Height = static_cast<int>(c.output_height);
  if (j.headerOnly) return true;

  const Region region = PrepareTarget(j, format);
  const bool direct = StoredAsDecoded(j, region, format);
  const int bytesPerPixel = BytesPerPixelOf(format);
  JSAMPARRAY scratch = (*c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE,
                                              c.output_width * c.output_components, 1);
  p.RowFraction = 100.0 / c.output_height;
  p.Counter = 0;
  // Every output row is decoded, stored or not: a damaged stream fails the same way either way.
  for (int row = 0; c.output_scanline < c.output_height; ++row) {
    const bool stored = row < region.height;
    uint8_t* dest =
        stored ? j.bitmap.RowPointer(region.row + row) + int64_t{region.column} * bytesPerPixel
               : nullptr;
    JSAMPROW out = direct && stored ? dest : scratch[0];
    const JDIMENSION n = jpeg_read_scanlines(&c, &out, 1);
    if (n == 0) break;
    if (stored && out != dest) StoreRow(j, scratch[0], dest, region.width, format);
    p.Counter += n;
    p.Report(p.RowFraction);
    if (p.AbortFlag) break;
  }
  return true;
}

// The rest of the stream after the last row; its errors do not spoil a complete image.
void FinishQuietly(DecodeJob& j) {
  j.errors.abortFlag = nullptr;
  if (setjmp(j.errors.jump)) return;
  jpeg_finish_decompress(&j.cinfo);
}

// An ICC profile split over APP2 "ICC_PROFILE" segments: each holds its 1-based sequence number
// and the segment count, then its part. Incomplete or inconsistent sets give nothing.
std::vector<uint8_t> AssembleICCProfile(const jpeg_decompress_struct& c) {
  static const char kTag[] = "ICC_PROFILE";  // with its NUL: 12 bytes
  constexpr size_t kHeader = sizeof kTag + 2;
  std::vector<const jpeg_marker_struct*> parts;
  int count = 0;
  for (jpeg_saved_marker_ptr m = c.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 2 || m->data_length < kHeader ||
        std::memcmp(m->data, kTag, sizeof kTag) != 0)
      continue;
    const int seq = m->data[sizeof kTag], n = m->data[sizeof kTag + 1];
    if (n == 0 || (count != 0 && n != count) || seq < 1 || seq > n) return {};
    count = n;
    parts.resize(static_cast<size_t>(n), nullptr);
    if (parts[static_cast<size_t>(seq - 1)]) return {};
    parts[static_cast<size_t>(seq - 1)] = m;
  }
  std::vector<uint8_t> profile;
  for (const jpeg_marker_struct* m : parts) {
    if (!m) return {};
    profile.insert(profile.end(), m->data + kHeader, m->data + m->data_length);
  }
  return profile;
}

void KeepMarkers(const jpeg_decompress_struct& c, TIOParamsVals& params) {
  const std::vector<uint8_t> icc = AssembleICCProfile(c);
  if (!icc.empty()) params.InputICCProfile().LoadFromBuffer(icc.data(), icc.size());
  params.JpegMarkerList.clear();
  bool skippedApp0 = false;
  for (jpeg_saved_marker_ptr m = c.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 && !skippedApp0) {
      skippedApp0 = true;
      continue;
    }
    params.JpegMarkerList.push_back(
        {static_cast<uint8_t>(m->marker), std::vector<uint8_t>(m->data, m->data + m->data_length)});
  }
}

}  // namespace

void ReadJPEGStream(TStream& Stream, TStream* TablesStream, TIEBitmap& Bitmap,
                    TIOParamsVals& Params, ProgressRecord& Progress, bool HeaderOnly,
                    bool NoColorConversion, bool InvertCMYK, const JpegSizeLimit& Limit,
                    const JpegPlacement* Into) {
  if (!FindJPEGStart(Stream)) {
    Progress.AbortFlag = true;
    return;
  }
  DecodeJob j(Bitmap, Params, Progress);
  j.stream = &Stream;
  j.tables = TablesStream;
  j.headerOnly = HeaderOnly;
  j.noConversion = NoColorConversion;
  j.invertCMYK = InvertCMYK;
  j.limit = Limit;
  j.into = Into;
  j.cinfo.err = InstallErrorManager(j.errors, Progress.AbortFlag);
  DestroyGuard guard(j.cinfo);

  const bool completed = DecodeSteps(j);
  if (j.errors.pending) std::rethrow_exception(j.errors.pending);
  if (!completed) Progress.AbortFlag = true;
  if (!HeaderOnly && j.cinfo.output_scanline < j.cinfo.output_height) Progress.AbortFlag = true;
  if (j.headerRead) KeepMarkers(j.cinfo, Params);
  if (j.errors.failed) {
    Params.JpegErrorText = j.errors.text;
    Params.JpegErrorCode = j.errors.code;
  }
  if (completed && !HeaderOnly && !Progress.AbortFlag) FinishQuietly(j);
  if (j.errors.pending) std::rethrow_exception(j.errors.pending);
}
