// The library's reading side over the TIFF reader: a file opened once, its pages' directories
// and their decoding.
#include <memory>
#include <new>
#include <stdexcept>

#include "bitmap_bridge.h"
#include "file_impl.h"
#include "imaging/iemask.h"
#include "io/failure_text.h"
#include "io/tiff/directory.h"
#include "io/tiff/tags.h"
#include "tintwise/error.h"

namespace tintwise {

// The functions below cast record codes straight to enumerators, so both numberings must agree.
// These checks pin the last value of each range and stop the build if it moves.
static_assert(static_cast<int>(Compression::Other) == kRecordOther);
static_assert(static_cast<int>(Photometric::CieLab) == kRecordCieLab);

// A code outside the known range becomes Other, which the writing side refuses as a compression to
// write.
Compression CompressionOf(int recordCode) {
  return recordCode >= kRecordNone && recordCode <= kRecordOther
             ? static_cast<Compression>(recordCode)
             : Compression::Other;
}

// An unknown photometric code falls back to Rgb, as the library has no separate value for it here.
Photometric PhotometricOf(int recordCode) {
  return recordCode >= kRecordWhiteIsZero && recordCode <= kRecordCieLab
             ? static_cast<Photometric>(recordCode)
             : Photometric::Rgb;
}

TiffPage ReadPageHeader(const TiffFile& file, int page, TIOParamsVals& params) {
  // The record may have been used before, so its old metadata is cleared before the page describes
  // itself.
  params.ClearMetadata();
  params.SetPageIndex(page);
  TiffPage found = file.Page(page);
  // Describe has to run before the resolution checks: it may put a default into DpiX and DpiY,
  // which are then set to 0 when the directory has no such entry.
  found.Describe(params);
  // The reader gives a page that states no resolution a default one; the library states none.
  if (!FindEntry(found.Directory(), kTagXResolution)) params.DpiX = 0;
  if (!FindEntry(found.Directory(), kTagYResolution)) params.DpiY = 0;
  return found;
}

namespace {
// Two statuses keep a kind of their own, so that callers can tell them apart; every other one
// becomes Unreadable.
[[noreturn]] void Refuse(const std::string& path, const TiffVerdict& verdict) {
  const std::string text = path + ": " + TiffVerdictText(verdict);
  if (verdict.Status == TiffStatus::NoSuchPage) throw Error(ErrorKind::NoSuchPage, text);
  if (verdict.Status == TiffStatus::TooLarge) throw Error(ErrorKind::TooLarge, text);
  throw Error(ErrorKind::Unreadable, text);
}

// A verdict is filled in by hand so that a bad index gets its message from TiffVerdictText, like
// the failures the reader finds itself.
void CheckIndex(const std::string& path, int pages, int index) {
  if (index >= 0 && index < pages) return;
  TiffVerdict verdict;
  verdict.Status = TiffStatus::NoSuchPage;
  verdict.Page = index;
  verdict.Pages = pages;
  Refuse(path, verdict);
}

// Every entry of the page's directory with its value bytes as they stand in the file.
std::vector<Tag> TagsOf(const TiffPage& page) {
  std::vector<Tag> tags;
  for (TiffEntry& e : page.Tags()) tags.push_back({e.Tag, e.Type, e.Count, std::move(e.Bytes)});
  return tags;
}

// Pages whose 16 bits the buffer can hold as they are.
bool KeepsSixteenBits(const TiffPageForm& form) {
  return form.NativeFormat == ieGray16 || form.NativeFormat == ieRGB48;
}
}  // namespace

// The TiffFile works on the stream, so the stream is opened first. Impl declares them in the same
// order, which destroys the file before its stream. Only the verdict on the file as a whole is
// tested here; a page that cannot be read shows up in Page or Decode.
File::File(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->path = path;
  try {
    impl_->stream = std::make_unique<TFileStream>(path, FileMode::OpenReadDenyWrite);
  } catch (const EFOpenError& e) {
    throw Error(ErrorKind::Open, e.what());
  }
  impl_->file = std::make_unique<TiffFile>(*impl_->stream);
  const TiffVerdict& verdict = impl_->file->Verdict();
  if (!verdict.Shown()) throw Error(ErrorKind::NotTiff, path + ": " + TiffVerdictText(verdict));
}

// The destructor and the moves are defined here because destroying the unique_ptr needs the
// complete Impl, which comes from file_impl.h.
File::~File() = default;
File::File(File&&) noexcept = default;
File& File::operator=(File&&) noexcept = default;

const std::string& File::Path() const {
  return impl_->path;
}
int File::PageCount() const {
  return impl_->file->PageCount();
}
bool File::LittleEndian() const {
  return impl_->file->LittleEndian();
}

// Throws for an index out of range, but not for a page that cannot be decoded: such a page is
// returned with `readable` false and the reason as text, along with what its directory gave.
PageInfo File::Page(int index) const {
  CheckIndex(impl_->path, PageCount(), index);
  TIOParamsVals p;
  const TiffPage page = ReadPageHeader(*impl_->file, index, p);
  const TiffVerdict& verdict = page.Verdict();
  PageInfo info;
  info.index = index;
  info.width = p.Width;
  info.height = p.Height;
  info.bitsPerSample = p.BitsPerSample;
  info.samplesPerPixel = p.SamplesPerPixel;
  info.compression = CompressionOf(p.TiffCompression);
  info.photometric = PhotometricOf(p.TiffPhotometric);
  info.dpiX = p.DpiX;
  info.dpiY = p.DpiY;
  info.alpha = page.Form().Alpha;
  info.readable = verdict.Shown();
  if (!info.readable) info.reason = TiffVerdictText(verdict);
  info.tags = TagsOf(page);
  return info;
}

// Refuses an undecodable page, where Page only reports it. The pixels go through a TIEBitmap, and
// ImageFromBitmap brings them to `format` whatever the decoder produced.
Image File::Decode(int index, PixelFormat format) const {
  CheckIndex(impl_->path, PageCount(), index);
  TIOParamsVals params;
  TiffPage page = ReadPageHeader(*impl_->file, index, params);
  if (!page.Verdict().Shown()) Refuse(impl_->path, page.Verdict());
  // Set only if the caller wants 16-bit samples and the page's own format is ieGray16 or ieRGB48.
  // Asking for Grey8 from a 16-bit page, or for Rgb16 from an 8-bit one, leaves it false.
  params.NativePixelFormat = BytesPerSampleOf(format) == 2 && KeepsSixteenBits(page.Form());
  const bool alpha = format == PixelFormat::Rgba8 || format == PixelFormat::Rgba16;
  TIEBitmap bitmap;
  std::unique_ptr<TIEMask> alphaMask;
  Image image;
  WithSizeFailures(
      params,
      [&] {
        bool aborted = false;
        ProgressRecord progress(aborted);
        const TiffVerdict verdict =
            page.Decode(bitmap, alphaMask, params, progress, {.IgnoreAlpha = !alpha});
        // Decoding gives a verdict of its own: a page whose directory passed the check above can
        // still fail on its data.
        if (!verdict.Shown()) Refuse(impl_->path, verdict);
        // A mask that does not cover the image exactly (the data gave another size) is dropped.
        if (alphaMask && alphaMask->Width() == bitmap.Width() &&
            alphaMask->Height() == bitmap.Height())
          bitmap.AlphaChannel()->CopyFromMask(alphaMask.get());
        // The mask has been copied into the alpha channel or dropped by now, and freeing it here
        // avoids holding it alongside the new image.
        alphaMask.reset();
        image = ImageFromBitmap(bitmap, format);
      },
      [&](const std::string& text) {
        throw Error(ErrorKind::TooLarge, impl_->path + ": " + text);
      });
  return image;
}

}  // namespace tintwise
