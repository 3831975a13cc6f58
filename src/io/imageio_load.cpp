// TImageIO's loads: the file and stream entry points and the core they share.
#include <cstring>

#include "io/imageio.h"
#include "io/tiff/read/tiff_file.h"
#include "platform/files.h"

namespace {
constexpr int kStreamHeaderSize = 12;

int32_t LittleEndian32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                              uint32_t{p[3]} << 24);
}

// The signature is the text of the first five bytes up to a NUL, compared case-sensitively: a
// non-zero byte after "TIFF" makes it another word.
bool SignatureIsTiff(const uint8_t* header) {
  const size_t length = strnlen(reinterpret_cast<const char*>(header), 5);
  return length == 4 && std::memcmp(header, "TIFF", 4) == 0;
}
}  // namespace

int TImageIO::LoadTiffFile(const std::string& path) {
  // An unopenable file raises before anything is touched.
  TFileStream stream(path, FileMode::OpenReadDenyWrite);
  const int result = LoadCore(stream, false);
  Params.LoadedFileName = path;
  return result;
}

ETiffUnreadable::ETiffUnreadable(const std::string& path, const std::string& reason)
    : std::runtime_error("Cannot read an image from \"" + path + "\": " + reason + ".") {}

int TImageIO::LoadTiffFileOrExplain(const std::string& path) {
  const int pages = LoadTiffFile(path);
  if (!Verdict.Shown()) throw ETiffUnreadable(path, TiffVerdictText(Verdict));
  return pages;
}

int TImageIO::LoadTiffStream(TStream& stream) {
  return LoadCore(stream, StreamHeaders);
}

int TImageIO::LoadTiffPage(TiffPage& page, const std::string& path) {
  Aborted = false;
  Verdict = {};
  ProgressRecord progress(Aborted);
  int pages = 0;
  {
    const CompletionScope completion(*this);
    if (!CheckBufferReady(0)) return 0;
    Params.ClearMetadata();
    pages = LoadPageSteps(page, progress);
  }
  Params.LoadedFileName = path;
  return pages;
}

int TImageIO::LoadCore(TStream& stream, bool headerExpected) {
  Aborted = false;
  Verdict = {};
  ProgressRecord progress(Aborted);
  const CompletionScope completion(*this);
  return LoadSteps(stream, headerExpected, progress);
}

int TImageIO::LoadSteps(TStream& stream, bool headerExpected, ProgressRecord& progress) {
  if (!CheckBufferReady(0)) return 0;
  Params.ClearMetadata();

  int64_t dataStart = 0;
  int32_t dataLength = 0;
  if (headerExpected) {
    uint8_t header[kStreamHeaderSize] = {};
    stream.Read(header, kStreamHeaderSize);
    dataStart = stream.Position();
    if (!SignatureIsTiff(header)) {
      Verdict.Status = TiffStatus::NoByteOrder;
      Aborted = true;
      return 0;
    }
    dataLength = LittleEndian32(header + 8);
  }

  const TiffFile file(stream, {.BaseAtStreamPosition = !headerExpected});
  TiffPage page = file.Page(Params.TiffPageIndex);
  const int pageCount = LoadPageSteps(page, progress);
  if (headerExpected) stream.SetPosition(dataStart + dataLength);
  return pageCount;
}

int TImageIO::LoadPageSteps(TiffPage& page, ProgressRecord& progress) {
  FillProgress(progress);
  TIEBitmap& bitmap = *bitmap_;
  bitmap.RemoveAlphaChannel();
  std::unique_ptr<TIEMask> alphaMask;
  page.Describe(Params);
  Verdict = page.Decode(bitmap, alphaMask, Params, progress, {.AllowDamaged = AllowDamaged});
  const int pageCount = Verdict.Pages;
  ApplyDefaultDpi();
  // A mask that does not cover the image exactly (a page whose stream gave another size than
  // its tags) would let later row access run past the alpha channel: it is dropped.
  if (alphaMask && alphaMask->Width() == bitmap.Width() && alphaMask->Height() == bitmap.Height())
    bitmap.AlphaChannel()->CopyFromMask(alphaMask.get());
  alphaMask.reset();
  if (AutoAdjustDPI) AdjustDpi();
  SetViewDpiX(Params.DpiX);
  SetViewDpiY(Params.DpiY);
  Params.LoadedFileName.clear();
  Params.LoadedFormat = 1;
  UpdateAttachedView();
  return pageCount;
}
