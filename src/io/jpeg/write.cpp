// The JPEG writer: buffer rows through libjpeg's compressor into a stream.
#include <algorithm>
#include <memory>

#include "io/jpeg/jpeg_stream.h"
#include "io/jpeg/managers.h"

using namespace jpegglue;

namespace {

// Left out when the caller's markers are copied, because libjpeg writes its own Adobe segment for
// RGB, CMYK and YCCK streams.
constexpr uint8_t kAdobeMarker = JPEG_APP0 + 14;
constexpr size_t kMaxMarkerData = 65533;  // a segment's length field counts itself

// Everything an encode needs, kept outside the functions that call libjpeg (see jpegfilt_glue.h).
struct EncodeJob {
  // Keeps references only, so the stream, rows, parameters and progress record must outlive the
  // job.
  EncodeJob(TStream& stream, TIEBitmap& rows, TIOParamsVals& params, ProgressRecord& progress)
      : stream(stream), rows(rows), params(params), progress(progress) {}

  TStream& stream;
  TIEBitmap& rows;  // ieRGB24
  TIOParamsVals& params;
  ProgressRecord& progress;

  // Zeroed, so that jpeg_destroy_compress finds no memory manager and does nothing if creation
  // never got that far.
  jpeg_compress_struct cinfo{};
  ErrorManager errors;
  DestinationManager dest;
  std::unique_ptr<uint8_t[]> buffer = std::make_unique<uint8_t[]>(kBlockSize);
};

class DestroyGuard {
 public:
  explicit DestroyGuard(jpeg_compress_struct& cinfo) : cinfo_(cinfo) {}
  ~DestroyGuard() { jpeg_destroy_compress(&cinfo_); }
  DestroyGuard(const DestroyGuard&) = delete;
  DestroyGuard& operator=(const DestroyGuard&) = delete;

 private:
  jpeg_compress_struct& cinfo_;
};

J_COLOR_SPACE JpegColorSpaceOf(uint8_t code) {
  switch (code) {
    case 1:
      return JCS_GRAYSCALE;
    case 2:
      return JCS_YCbCr;
    case 3:
      return JCS_CMYK;
    case 4:
      return JCS_YCCK;
    default:
      return JCS_RGB;
  }
}

// A dpi of 0 selects the fallback; the clamp keeps the result within an unsigned 16-bit field, so
// 70000 becomes 65535 and -5 becomes 1.
UINT16 Density(int dpi, int fallback) {
  return static_cast<UINT16>(std::clamp(dpi != 0 ? dpi : fallback, 1, 65535));
}

// Other values leave the method that jpeg_set_defaults chose, so this has to run after it.
void ChooseDCTMethod(jpeg_compress_struct& c, int method) {
  if (method == 0) c.dct_method = JDCT_ISLOW;
  if (method == 1) c.dct_method = JDCT_IFAST;
  if (method == 2) c.dct_method = JDCT_FLOAT;
}

// Ink amounts, 0 = none, from the stored blue, green, red.
void RowToCMYK(const uint8_t* bgr, uint8_t* cmyk, int width) {
  for (int x = 0; x < width; ++x, bgr += 3, cmyk += 4) {
    const TCMYK k = RGBToCMYK(bgr[2], bgr[1], bgr[0]);
    cmyk[0] = static_cast<uint8_t>(255 - k.c);
    cmyk[1] = static_cast<uint8_t>(255 - k.m);
    cmyk[2] = static_cast<uint8_t>(255 - k.y);
    cmyk[3] = static_cast<uint8_t>(255 - k.k);
  }
}

// Settings, tables and rows. False after a libjpeg error, with AbortFlag set; only objects
// owned by the job live across the calls into libjpeg.
bool EncodeSteps(EncodeJob& j) {
  // Armed before the first libjpeg call, so that an error in any step below lands here with a
  // nonzero value.
  if (setjmp(j.errors.jump)) return false;
  jpeg_compress_struct& c = j.cinfo;
  TIOParamsVals& params = j.params;
  ProgressRecord& p = j.progress;

  jpeg_create_compress(&c);
  // Has to follow jpeg_create_compress, which clears the struct and would wipe out the
  // destination.
  InstallDestination(&c, j.dest, j.stream, j.buffer.get(), p.AbortFlag);
  const bool fourChannels = params.JpegColorSpace == 3 || params.JpegColorSpace == 4;
  const int width = j.rows.Width(), height = j.rows.Height();
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  // Rows go in as the buffer stores them, blue, green, red; libjpeg reorders them for an RGB
  // stream, so that the stream holds red, green, blue.
  c.input_components = fourChannels ? 4 : 3;
  // jpeg_set_defaults reads the input colour space, so it must be set first; the stream's own
  // colour space then replaces the default derived from it.
  c.in_color_space = fourChannels ? JCS_CMYK : JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, JpegColorSpaceOf(params.JpegColorSpace));
  c.density_unit = 1;
  c.X_density = Density(params.DpiX, DefaultDpi.X);
  c.Y_density = Density(params.DpiY, DefaultDpi.Y);
  ChooseDCTMethod(c, params.JpegDCTMethod);
  // The scan script depends on the component count and colour space, so this comes after
  // jpeg_set_colorspace.
  if (params.JpegProgressive) jpeg_simple_progression(&c);
  jpeg_set_quality(&c, params.JpegQuality, TRUE);
  jpeg_start_compress(&c, TRUE);
  // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline.
  // Oversized ones are dropped without an error.
  for (const TIEMarker& m : params.JpegMarkerList) {
    if (m.Code != kAdobeMarker && m.Data.size() <= kMaxMarkerData)
      jpeg_write_marker(&c, m.Code, m.Data.data(), static_cast<unsigned>(m.Data.size()));
  }

  // One row of four samples a pixel from libjpeg's image pool, which the library releases itself,
  // so a jump out of the loop cannot leak it.
  JSAMPARRAY scratch =
      (*c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, c.image_width * 4, 1);
  p.Counter = 0;
  for (int y = 0; y < height; ++y) {
    JSAMPROW row = j.rows.RowPointer(y);
    if (fourChannels) {
      RowToCMYK(row, scratch[0], width);
      row = scratch[0];
    }
    p.Counter += jpeg_write_scanlines(&c, &row, 1);
    if (p.OnProgress) p.OnProgress(p.Sender, static_cast<int>(p.Counter * 100 / height));
    // Tested after the callback, so a handler's abort stops the encode before the next row. The
    // function still returns true; the caller checks the flag.
    if (p.AbortFlag) break;
  }
  return true;
}

// Needs its own setjmp, because the jump target set in EncodeSteps died when that function
// returned.
bool FinishSteps(EncodeJob& j) {
  if (setjmp(j.errors.jump)) return false;
  jpeg_finish_compress(&j.cinfo);
  return true;
}

}  // namespace

void WriteJPEGStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                     ProgressRecord& Progress) {
  if (Bitmap.IsEmpty()) {
    Progress.AbortFlag = true;
    return;
  }
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* rows = &Bitmap;
  // The conversion works on a copy, leaving the caller's bitmap in its own format; the copy is
  // declared before the job that refers to its rows.
  if (Bitmap.PixelFormat() != ieRGB24) {
    copy = std::make_unique<TIEBitmap>();
    copy->Assign(Bitmap);
    copy->SetPixelFormat(ieRGB24);
    rows = copy.get();
  }
  EncodeJob j(Stream, *rows, Params, Progress);
  j.cinfo.err = InstallErrorManager(j.errors, Progress.AbortFlag);
  // Declared after the job, so it is destroyed first, while cinfo and the managers it points to
  // still exist.
  DestroyGuard guard(j.cinfo);

  const bool completed = EncodeSteps(j);
  // A stored exception is rethrown only once libjpeg's frames are gone, and takes precedence over
  // a plain abort.
  if (j.errors.pending) std::rethrow_exception(j.errors.pending);
  // After an abort rows may be missing, and jpeg_finish_compress treats too few scanlines as an
  // error, so it is not called.
  if (!completed || Progress.AbortFlag) {
    Progress.AbortFlag = true;
    return;
  }
  FinishSteps(j);
  if (j.errors.pending) std::rethrow_exception(j.errors.pending);
}
