// The library's writing side over the TIFF writer and the safe save, and the colour operations.
#include "tintwise/writer.h"

#include <memory>
#include <new>
#include <stdexcept>

#include "bitmap_bridge.h"
#include "file_impl.h"
#include "imaging/bitmap_target.h"
#include "imaging/imageproc.h"
#include "io/imageio_target.h"
#include "io/tiff/tags.h"
#include "io/tiff/write/write_tiff.h"
#include "tintwise/colour.h"
#include "tintwise/error.h"

namespace tintwise {
namespace {
[[noreturn]] void BadArgument(const std::string& text) {
  throw Error(ErrorKind::Argument, text);
}

void CheckRange(int value, int low, int high, const char* what) {
  if (value < low || value > high)
    BadArgument(std::string(what) + " must be from " + std::to_string(low) + " to " +
                std::to_string(high) + ", not " + std::to_string(value));
}

// AddTo calls this before it touches the save, so rejected options leave the pages written so far
// as they were.
void CheckOptions(const Image& image, const WriteOptions& o) {
  if (image.Empty()) BadArgument("an empty image cannot be written");
  if (o.compression == Compression::OldJpeg || o.compression == Compression::Other)
    BadArgument("the writer cannot write that compression");
  // An unset option is replaced by a value that passes the test; the value really used is chosen
  // later in PutForm from the image's format.
  const int bits = o.bitsPerSample.value_or(8);
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
    BadArgument("bits per sample must be 1, 2, 4, 8 or 16, not " + std::to_string(bits));
  const int samples = o.samplesPerPixel.value_or(1);
  if (samples != 1 && samples != 3 && samples != 4)
    BadArgument("samples per pixel must be 1, 3 or 4, not " + std::to_string(samples));
  CheckRange(o.jpegQuality, 1, 100, "the JPEG quality");
  CheckRange(o.fillOrder, 1, 2, "the fill order");
  // Zero is allowed and means that no resolution is given; PutForm then leaves the record's value
  // alone.
  CheckRange(o.dpiX, 0, 1 << 30, "the horizontal resolution");
  CheckRange(o.dpiY, 0, 1 << 30, "the vertical resolution");
}

// The JPEG writer takes RGB rows whatever it stores: the record's colour space says what, by
// the photometric asked for (0 RGB, 1 grey, 2 YCbCr, 3 CMYK).
uint8_t JpegColourSpaceFor(Photometric photometric) {
  // Whatever is not listed, CieLab for example, is stored as YCbCr.
  switch (photometric) {
    case Photometric::WhiteIsZero:
    case Photometric::BlackIsZero:
      return 1;
    case Photometric::Rgb:
      return 0;
    case Photometric::Cmyk:
      return 3;
    default:
      return 2;
  }
}

// Turns the options into record codes. Unset options follow the image: a Grey16 image gives 16
// bits, 1 sample and BlackIsZero, an Rgb8 image 8 bits, 3 samples and Rgb.
void PutForm(const Image& image, const WriteOptions& o, TIOParamsVals& p) {
  const bool grey = ChannelsOf(image.Format()) == 1;
  const Photometric photometric =
      o.photometric.value_or(grey ? Photometric::BlackIsZero : Photometric::Rgb);
  p.TiffCompression = static_cast<uint8_t>(o.compression);
  p.BitsPerSample = o.bitsPerSample.value_or(8 * BytesPerSampleOf(image.Format()));
  // An RGBA image also defaults to 3 samples; a fourth has to be asked for through
  // samplesPerPixel.
  p.SamplesPerPixel = o.samplesPerPixel.value_or(grey ? 1 : 3);
  p.TiffPhotometric = static_cast<uint8_t>(photometric);
  p.TiffFillOrder = o.fillOrder;
  p.TiffJpegQuality = o.jpegQuality;
  if (o.compression == Compression::Jpeg) {
    // JPEG overrides the samples asked for, and the colour space alone says what is stored. This
    // must come after the general assignment above, which would otherwise undo it.
    p.SamplesPerPixel = 3;
    p.TiffJpegColorSpace = JpegColourSpaceFor(photometric);
  }
  // With 0 the record keeps the resolution it has, which is the source page's, or none if there is
  // no source.
  if (o.dpiX) p.SetDpiX(o.dpiX);
  if (o.dpiY) p.SetDpiY(o.dpiY);
}

// The form is read back from the stream and not taken from the options, because WriteTIFF may
// adjust a combination it cannot write.
WrittenForm FormWritten(TStream& stream, int page) {
  TIOParamsVals back;
  stream.SetPosition(0);
  ReadPageHeader(TiffFile(stream), page, back);
  return {CompressionOf(back.TiffCompression), back.BitsPerSample, back.SamplesPerPixel,
          PhotometricOf(back.TiffPhotometric), back.TiffFillOrder};
}
}  // namespace

struct Writer::Impl {
  std::string path;
  std::unique_ptr<TFileSave> save;
  int pages = 0;
};

namespace {
// A source page whose metadata a written page keeps.
struct SourcePage {
  const TiffFile* file = nullptr;
  int page = 0;
};

// Appends the image to the save as page `pages`, which then counts it.
WrittenForm AddTo(TFileSave& save, const std::string& path, int& pages, const Image& image,
                  const WriteOptions& o, SourcePage source) {
  // The steps below build the record in layers: no resolution, then the source page's header and
  // metadata, then the options, then the page index.
  CheckOptions(image, o);
  TIOParamsVals params;
  // A page without a resolution keeps none.
  params.DpiX = params.DpiY = 0;
  if (source.file) {
    ReadPageHeader(*source.file, source.page, params);
    // A page taken out of its file is numbered anew.
    params.TiffPageNumber = params.TiffPageCount = 0;
  }
  // This has to follow ReadPageHeader, which fills in the source page's form and page index. In
  // the other order the source's compression and bits would replace the options, and its index
  // would decide where the page is linked in.
  PutForm(image, o, params);
  params.SetPageIndex(pages);  // appended after the pages written before
  try {
    TIEBitmap bitmap;
    BitmapFromImage(image, bitmap);
    bool aborted = false;
    ProgressRecord progress(aborted);
    // Position 0 suits both cases: a new file starts there, and an insertion expects the stream at
    // the start of the existing TIFF.
    save.Stream().SetPosition(0);
    // The first page creates the file and later ones are inserted. With two pages written, `pages`
    // is 2, one past the last index, so the new page is appended as the third.
    WriteTIFF(save.Stream(), pages > 0, &bitmap, params, progress);
    // WriteTIFF reports a short write through the flag and not by throwing. Throwing here leaves
    // `pages` unchanged, so the failed page is not counted.
    if (aborted)
      throw Error(ErrorKind::Write, path + ": the image could not be written completely");
  } catch (const std::length_error&) {
    throw Error(ErrorKind::TooLarge, path + ": the image is too large to write");
  } catch (const std::bad_alloc&) {
    throw Error(ErrorKind::TooLarge, path + ": the image is too large to write");
  }
  // The old count is the zero-based index of the page just written: for the first page FormWritten
  // gets 0 and `pages` becomes 1.
  return FormWritten(save.Stream(), pages++);
}
}  // namespace

Writer::Writer(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->path = path;
  try {
    impl_->save = std::make_unique<TFileSave>(path);
  } catch (const EFCreateError& e) {
    throw Error(ErrorKind::Write, e.what());
  }
}

Writer::~Writer() = default;

WrittenForm Writer::AddPage(const Image& image, const WriteOptions& options) {
  // The empty SourcePage has a null file, so no metadata is carried over.
  return AddTo(*impl_->save, impl_->path, impl_->pages, image, options, {});
}

WrittenForm Writer::AddPage(const Image& image, const WriteOptions& options, const File& source,
                            int sourcePage) {
  // The index is checked here because AddTo passes it to ReadPageHeader, which does no range check
  // of its own.
  if (sourcePage < 0 || sourcePage >= source.PageCount())
    throw Error(ErrorKind::NoSuchPage,
                source.Path() + ": page " + std::to_string(sourcePage) + " does not exist");
  return AddTo(*impl_->save, impl_->path, impl_->pages, image, options,
               {source.impl_->file.get(), sourcePage});
}

// The save can fail in two ways, by throwing EFCreateError or by returning false, and both reach
// the caller as a Write error. Without a page nothing is handed to the save at all.
void Writer::Commit() {
  if (impl_->pages == 0) throw Error(ErrorKind::Write, impl_->path + ": no page to write");
  bool complete = false;
  try {
    complete = impl_->save->Commit();
  } catch (const EFCreateError& e) {
    throw Error(ErrorKind::Write, e.what());
  }
  if (!complete)
    throw Error(ErrorKind::Write, impl_->path +
                                      ": the image could not be written completely (a write "
                                      "failed); the file was not changed");
}

WrittenForm Save(const std::string& path, const Image& image, const WriteOptions& options) {
  Writer writer(path);
  // If this throws, Commit is never reached and the writer is destroyed with its save uncommitted.
  const WrittenForm form = writer.AddPage(image, options);
  writer.Commit();
  return form;
}

namespace {
// The range of the dialog's sliders.
constexpr int kShiftLimit = 255;

// Runs one operation of the processing component on an 8-bit RGB(A) image.
template <class Operation>
void Process(Image& image, Operation&& operation) {
  // The format is tested before emptiness, so an empty image of another format is still an error,
  // while an empty RGB or RGBA image is left as it is.
  if (image.Format() != PixelFormat::Rgb8 && image.Format() != PixelFormat::Rgba8)
    BadArgument("the colour operations take 8-bit RGB or RGBA images");
  if (image.Empty()) return;
  TIEBitmap bitmap;
  BitmapFromImage(image, bitmap);
  TBitmapTarget target(bitmap);
  TImageProc proc;
  // The bitmap is a temporary copy that lives only for this call, so there is nothing an undo step
  // could be used for later.
  proc.AutoUndo = false;
  proc.SetAttachedView(&target);
  operation(proc);
  proc.SetAttachedView(nullptr);
  // The operation must leave the bitmap's size and format as BitmapFromImage made them, because
  // the rows are copied back by the image's size. If it throws, this line is not reached and the
  // caller's image is unchanged.
  CopyBitmapInto(bitmap, image);
}
}  // namespace

void AdjustRgb(Image& image, int red, int green, int blue) {
  CheckRange(red, -kShiftLimit, kShiftLimit, "the red shift");
  CheckRange(green, -kShiftLimit, kShiftLimit, "the green shift");
  CheckRange(blue, -kShiftLimit, kShiftLimit, "the blue shift");
  Process(image, [&](TImageProc& proc) { proc.IntensityRGBall(red, green, blue); });
}

void AdjustHsl(Image& image, int hue, int saturation, int lightness) {
  CheckRange(saturation, -kShiftLimit, kShiftLimit, "the saturation shift");
  CheckRange(lightness, -kShiftLimit, kShiftLimit, "the lightness shift");
  // Any number of degrees, as the turn it makes: -180..179.
  const int turn = static_cast<int>(((int64_t{hue} % 360) + 360 + 180) % 360) - 180;
  Process(image, [&](TImageProc& proc) { proc.HSLvar(turn, saturation, lightness); });
}

}  // namespace tintwise
