// tintwise: inputs and the directories of their pages.
#include "pages.h"

#include <cstdio>
#include <memory>

#include "platform/files.h"
#include "platform/placing.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {
void Spool(const std::string& path) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::unique_ptr<TFileStream> created;
  {
    // Made and recorded as one step: an interrupt in between would leave the file behind.
    const TPlacingHold hold;
    created = std::make_unique<TFileStream>(path, FileMode::CreateNew);
    SetSpoolFile(SpoolSide::kInput, path);
  }
  TFileStream& out = *created;
  char chunk[1 << 16];
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, stdin);
    if (n > 0 && out.Write(chunk, static_cast<int64_t>(n)) != static_cast<int64_t>(n))
      throw CliError(kExitInput, "standard input: it could not be stored in " + path);
    if (n < sizeof chunk) break;
  }
  if (std::ferror(stdin)) throw CliError(kExitInput, "standard input: a read failed");
  if (!out.FlushBuffer())
    throw CliError(kExitInput, "standard input: it could not be stored in " + path);
}
}  // namespace

TInput::TInput(const std::string& name, bool smallReads) : name_(name), path_(name) {
  if (IsStdio(name)) {
    name_ = "standard input";
    path_ = SpoolName(SpoolSide::kInput);
    try {
      Spool(path_);
      spooled_ = true;
    } catch (const EFCreateError& e) {
      throw CliError(kExitInput, "standard input: " + std::string(e.what()));
    } catch (...) {
      DeleteFileAt(path_);
      SetSpoolFile(SpoolSide::kInput, "");
      throw;
    }
  }
  // The header and a directory take a few hundred bytes; a page's data is read in long reads
  // of its own whatever the buffer.
  constexpr int64_t kSmallReadBuffer = 4096;
  try {
    stream_ =
        std::make_unique<TFileStream>(path_, FileMode::OpenReadDenyWrite,
                                      smallReads ? kSmallReadBuffer : TFileStream::kBufferSize);
  } catch (const EFOpenError& e) {
    if (spooled_) {
      DeleteFileAt(path_);
      SetSpoolFile(SpoolSide::kInput, "");
    }
    throw CliError(kExitInput, e.what());
  }
  file_ = std::make_unique<TiffFile>(*stream_);
}

TInput::~TInput() {
  file_.reset();
  stream_.reset();
  if (!spooled_) return;
  DeleteFileAt(path_);
  SetSpoolFile(SpoolSide::kInput, "");
}

namespace {
// Whether the reader got as far as the page's tags: not for a file that is no TIFF, a page that
// does not exist, or samples of several depths.
bool Described(const TiffVerdict& v) {
  return DirectoryFound(v.Status) && v.Status != TiffStatus::MixedDepths;
}
}  // namespace

TiffPage ReadPageHeader(const TInput& input, int page, TIOParamsVals& params,
                        std::string* refusal) {
  TiffPage found = input.File().Page(page);
  params.ClearMetadata();
  params.SetPageIndex(page);
  found.Describe(params);
  const std::string reason = TiffVerdictText(found.Verdict());
  if (!Described(found.Verdict()) || (!refusal && !reason.empty()))
    throw CliError(kExitInput, input.Name() + ": " + reason);
  if (refusal) *refusal = reason;
  return found;
}

TForm FormOf(const TIOParamsVals& p) {
  // The values are matched by position, so they must keep the order of TForm's fields.
  return {p.TiffCompression, p.BitsPerSample, p.SamplesPerPixel, p.TiffPhotometric,
          p.TiffFillOrder};
}
