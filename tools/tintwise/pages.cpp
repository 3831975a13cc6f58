// tintwise: inputs and the directories of their pages.
#include "pages.h"

#include <cstdio>
#include <memory>

#include "io/tiff/read/read_tiff.h"
#include "platform/files.h"
#include "platform/random.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {
// Two 32-bit values give 16 hexadecimal digits, which with the terminator fill `digits` exactly.
std::string SpoolName() {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%08X%08X", static_cast<unsigned>(SystemRandom32()),
                static_cast<unsigned>(SystemRandom32()));
  return TempDirectory() + "tintwise-stdin-" + digits + ".tif";
}

void Spool(const std::string& path) {
#ifdef _WIN32
  // In text mode Windows would turn CR LF into LF and take a Ctrl-Z byte for the end, damaging the
  // image.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  TFileStream out(path, FileMode::CreateNew);
  // Registered only once the file has been opened, so a failed creation registers nothing.
  SetSpoolFile(path);
  char chunk[1 << 16];
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, stdin);
    if (n > 0 && out.Write(chunk, static_cast<int64_t>(n)) != static_cast<int64_t>(n))
      throw CliError(kExitInput, "standard input: it could not be stored in " + path);
    // A short read means the end or an error; its bytes are already stored, and ferror tells the
    // two apart after the loop.
    if (n < sizeof chunk) break;
  }
  if (std::ferror(stdin)) throw CliError(kExitInput, "standard input: a read failed");
  // Buffered bytes may fail only now, and the file is about to be read back by path.
  if (!out.FlushBuffer())
    throw CliError(kExitInput, "standard input: it could not be stored in " + path);
}
}  // namespace

TInput::TInput(const std::string& name) : name_(name), path_(name) {
  if (!IsStdio(name)) return;
  name_ = "standard input";
  path_ = SpoolName();
  try {
    Spool(path_);
    // Set last, and only for a spooled input, so the destructor never deletes a file the user
    // named.
    spooled_ = true;
  } catch (const EFCreateError& e) {
    throw CliError(kExitInput, "standard input: " + std::string(e.what()));
  } catch (...) {
    // A constructor that throws gets no destructor call, so the cleanup is repeated here.
    DeleteFileAt(path_);
    SetSpoolFile("");
    throw;
  }
}

TInput::~TInput() {
  if (!spooled_) return;
  DeleteFileAt(path_);
  SetSpoolFile("");
}

namespace {
// The reader's verdict on the directory of `page`, read into `params` without decoding anything.
TiffVerdict ReadHeader(const TInput& input, int page, TIOParamsVals& params, int32_t& pages) {
  std::unique_ptr<TFileStream> stream;
  try {
    stream = std::make_unique<TFileStream>(input.Path(), FileMode::OpenReadDenyWrite);
  } catch (const EFOpenError& e) {
    throw CliError(kExitInput, e.what());
  }
  bool aborted = false;
  ProgressRecord progress(aborted);
  // With HeaderOnly no pixels are decoded; the bitmap and mask only fill the reader's parameters.
  TIEBitmap untouched;
  std::unique_ptr<TIEMask> noMask;
  params.ClearMetadata();
  params.SetPageIndex(page);
  return ReadTIFF(untouched, *stream, pages, params, progress, noMask,
                  {.HeaderOnly = true, .IgnoreAlpha = true});
}

// Whether the reader got as far as the page's tags: not for a file that is no TIFF, a page that
// does not exist, or samples of several depths.
bool Described(const TiffVerdict& v) {
  switch (v.Status) {
    case TiffStatus::TooShort:
    case TiffStatus::NoByteOrder:
    case TiffStatus::BigTiff:
    case TiffStatus::UnknownVersion:
    case TiffStatus::NoDirectory:
    case TiffStatus::NoReadableDirectory:
    case TiffStatus::NoSuchPage:
    case TiffStatus::MixedDepths:
      return false;
    default:
      return true;
  }
}
}  // namespace

// An empty reason means the page can be decoded. A page that was not described throws even when
// `refusal` is given, because `params` then holds nothing to show.
int ReadPageHeader(const TInput& input, int page, TIOParamsVals& params, std::string* refusal) {
  int32_t pages = 0;
  const TiffVerdict verdict = ReadHeader(input, page, params, pages);
  const std::string reason = TiffVerdictText(verdict);
  if (!Described(verdict) || (!refusal && !reason.empty()))
    throw CliError(kExitInput, input.Name() + ": " + reason);
  if (refusal) *refusal = reason;
  return pages;
}

TForm FormOf(const TIOParamsVals& p) {
  // The values are matched by position, so they must keep the order of TForm's fields.
  return {p.TiffCompression, p.BitsPerSample, p.SamplesPerPixel, p.TiffPhotometric,
          p.TiffFillOrder};
}

const char* LoadedPixelFormat(const TIOParamsVals& p) {
  // Photometric 3 is a palette, whose two entries may be any colours, so such a 1-bit page is held
  // as RGB.
  return p.BitsPerSample == 1 && p.SamplesPerPixel == 1 && p.TiffPhotometric != 3 ? "ieGray1"
                                                                                  : "ieRGB24";
}

bool LoadedWithAlpha(const TIOParamsVals& p) {
  // Four samples count as alpha only with RGB (2); in CMYK (5) the fourth is black. Two 8-bit
  // samples are grey and alpha.
  return (p.SamplesPerPixel == 4 && p.TiffPhotometric == 2) ||
         (p.SamplesPerPixel == 2 && p.BitsPerSample == 8);
}
