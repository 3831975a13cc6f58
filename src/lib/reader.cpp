// The library's reading side over the TIFF reader: a file opened once, its pages' directories
// and their decoding.
#include <memory>
#include <new>
#include <stdexcept>

#include "bitmap_bridge.h"
#include "file_impl.h"
#include "imaging/iemask.h"
#include "io/tiff/directory.h"
#include "io/tiff/read/read_tiff.h"
#include "io/tiff/tags.h"
#include "tintwise/error.h"

namespace tintwise {

static_assert(static_cast<int>(Compression::Other) == kRecordOther);
static_assert(static_cast<int>(Photometric::CieLab) == kRecordCieLab);

Compression CompressionOf(int recordCode) {
  return recordCode >= kRecordNone && recordCode <= kRecordOther
             ? static_cast<Compression>(recordCode)
             : Compression::Other;
}

Photometric PhotometricOf(int recordCode) {
  return recordCode >= kRecordWhiteIsZero && recordCode <= kRecordCieLab
             ? static_cast<Photometric>(recordCode)
             : Photometric::Rgb;
}

namespace {
// Page `index`'s directory, unloaded when there is none.
TagDirectory LoadDirectory(TStream& stream, int index) {
  TagDirectory dir;
  dir.Source = &stream;
  uint8_t header[8] = {};
  stream.SetPosition(0);
  stream.Read(header, sizeof header);
  dir.LittleEndian = header[0] == 'I';
  int32_t counted = 0;
  WalkDirectoryChain(dir, index, ToHost32(header + 4, dir.LittleEndian), counted);
  return dir;
}
}  // namespace

TiffVerdict ReadPageHeader(TStream& stream, int page, TIOParamsVals& params) {
  bool aborted = false;
  ProgressRecord progress(aborted);
  TIEBitmap untouched;
  std::unique_ptr<TIEMask> noMask;
  int32_t pages = 0;
  params.ClearMetadata();
  params.SetPageIndex(page);
  stream.SetPosition(0);
  const TiffVerdict verdict = ReadTIFF(untouched, stream, pages, params, progress, noMask,
                                       {.HeaderOnly = true, .IgnoreAlpha = true});
  // The reader gives a page that states no resolution a default one; the library states none.
  const TagDirectory dir = LoadDirectory(stream, page);
  if (!FindEntry(dir, kTagXResolution)) params.DpiX = 0;
  if (!FindEntry(dir, kTagYResolution)) params.DpiY = 0;
  return verdict;
}

namespace {
// Whether the file is a TIFF with pages at all (as opposed to a page that is refused).
bool IsTiffWithPages(TiffStatus status) {
  switch (status) {
    case TiffStatus::TooShort:
    case TiffStatus::NoByteOrder:
    case TiffStatus::BigTiff:
    case TiffStatus::UnknownVersion:
    case TiffStatus::NoDirectory:
    case TiffStatus::NoReadableDirectory:
      return false;
    default:
      return true;
  }
}

[[noreturn]] void Refuse(const std::string& path, const TiffVerdict& verdict) {
  const std::string text = path + ": " + TiffVerdictText(verdict);
  if (verdict.Status == TiffStatus::NoSuchPage) throw Error(ErrorKind::NoSuchPage, text);
  if (verdict.Status == TiffStatus::TooLarge) throw Error(ErrorKind::TooLarge, text);
  throw Error(ErrorKind::Unreadable, text);
}

void CheckIndex(const std::string& path, int pages, int index) {
  if (index >= 0 && index < pages) return;
  TiffVerdict verdict;
  verdict.Status = TiffStatus::NoSuchPage;
  verdict.Page = index;
  verdict.Pages = pages;
  Refuse(path, verdict);
}

// Every entry of page `index`'s directory with its value bytes as they stand in the file.
std::vector<Tag> TagsOf(TStream& stream, int index) {
  const TagDirectory dir = LoadDirectory(stream, index);
  std::vector<Tag> tags;
  for (const TagEntry& e : dir.Entries) {
    Tag tag{e.Tag, e.Type, e.Count, {}};
    const uint64_t size = uint64_t{e.Count} * TiffTypeSize(e.Type);
    if (size <= 4) {
      uint8_t field[4];
      ValueFieldBytes(e, dir.LittleEndian, field);
      tag.value.assign(field, field + size);
    } else {
      // No more than the file holds past the offset.
      const auto available = static_cast<uint64_t>(BytesAvailableAt(dir, e.Value));
      tag.value.resize(static_cast<size_t>(size < available ? size : available));
      ReadAt(dir, e.Value, tag.value.data(), static_cast<int64_t>(tag.value.size()));
    }
    tags.push_back(std::move(tag));
  }
  return tags;
}

// Pages whose 16 bits the buffer can hold as they are.
bool KeepsSixteenBits(const TIOParamsVals& p) {
  if (p.BitsPerSample != 16) return false;
  return (p.SamplesPerPixel == 1 && p.TiffPhotometric == kRecordBlackIsZero) ||
         (p.SamplesPerPixel == 3 && p.TiffPhotometric == kRecordRgb);
}
}  // namespace

File::File(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->path = path;
  try {
    impl_->stream = std::make_unique<TFileStream>(path, FileMode::OpenReadDenyWrite);
  } catch (const EFOpenError& e) {
    throw Error(ErrorKind::Open, e.what());
  }
  TIOParamsVals params;
  const TiffVerdict verdict = ReadPageHeader(*impl_->stream, 0, params);
  if (!IsTiffWithPages(verdict.Status))
    throw Error(ErrorKind::NotTiff, path + ": " + TiffVerdictText(verdict));
  impl_->pages = verdict.Pages;
  uint8_t order = 0;
  impl_->stream->SetPosition(0);
  impl_->stream->Read(&order, 1);
  impl_->littleEndian = order == 'I';
}

File::~File() = default;
File::File(File&&) noexcept = default;
File& File::operator=(File&&) noexcept = default;

const std::string& File::Path() const {
  return impl_->path;
}
int File::PageCount() const {
  return impl_->pages;
}
bool File::LittleEndian() const {
  return impl_->littleEndian;
}

PageInfo File::Page(int index) const {
  CheckIndex(impl_->path, impl_->pages, index);
  TIOParamsVals p;
  const TiffVerdict verdict = ReadPageHeader(*impl_->stream, index, p);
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
  // The samples the reader keeps as alpha.
  info.alpha = (p.SamplesPerPixel == 4 && p.TiffPhotometric == kRecordRgb) ||
               (p.SamplesPerPixel == 2 && p.BitsPerSample == 8);
  info.readable = verdict.Shown();
  if (!info.readable) info.reason = TiffVerdictText(verdict);
  info.tags = TagsOf(*impl_->stream, index);
  return info;
}

Image File::Decode(int index, PixelFormat format) const {
  CheckIndex(impl_->path, impl_->pages, index);
  TIOParamsVals params;
  TiffVerdict verdict = ReadPageHeader(*impl_->stream, index, params);
  if (!verdict.Shown()) Refuse(impl_->path, verdict);
  params.NativePixelFormat = BytesPerSampleOf(format) == 2 && KeepsSixteenBits(params);
  const bool alpha = format == PixelFormat::Rgba8 || format == PixelFormat::Rgba16;
  TIEBitmap bitmap;
  std::unique_ptr<TIEMask> alphaMask;
  try {
    bool aborted = false;
    ProgressRecord progress(aborted);
    int32_t pages = 0;
    params.ClearMetadata();
    impl_->stream->SetPosition(0);
    verdict = ReadTIFF(bitmap, *impl_->stream, pages, params, progress, alphaMask,
                       {.IgnoreAlpha = !alpha});
    if (!verdict.Shown()) Refuse(impl_->path, verdict);
    // A mask that does not cover the image exactly (the data gave another size) is dropped.
    if (alphaMask && alphaMask->Width() == bitmap.Width() && alphaMask->Height() == bitmap.Height())
      bitmap.AlphaChannel()->CopyFromMask(alphaMask.get());
    alphaMask.reset();
    return ImageFromBitmap(bitmap, format);
  } catch (const std::length_error&) {
  } catch (const std::bad_alloc&) {
  }
  throw Error(ErrorKind::TooLarge,
              impl_->path + ": the image is too large to work on: " + std::to_string(params.Width) +
                  " x " + std::to_string(params.Height) + " pixels");
}

}  // namespace tintwise
