/*
 * Sends a finished image either to a named file through TFileSave or to standard output through a
 * temporary spool file. The constructor sets exactly one of file_ and spool_, and the other
 * methods pick their path by which one is there. Pages are written to Stream(), Restart() empties
 * it for another attempt, and Commit() has to follow once the image is complete. File errors
 * caught here come out as CliError with kExitOutput.
 */
#include "output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "cli.h"
#include "platform/placing.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

TOutput::TOutput(const std::string& name) : name_(IsStdio(name) ? "standard output" : name) {
  if (IsStdio(name)) {
    spoolPath_ = SpoolName(SpoolSide::kOutput);
    try {
      // Made and recorded as one step: an interrupt in between would leave the file behind.
      const TPlacingHold hold;
      spool_ = std::make_unique<TFileStream>(spoolPath_, FileMode::CreateNew);
      SetSpoolFile(SpoolSide::kOutput, spoolPath_);
    } catch (const EFCreateError& e) {
      throw CliError(kExitOutput, "standard output: " + std::string(e.what()));
    }
    return;
  }
  try {
    inPlace_ = !ResolveSaveTarget(name).replace;
    file_ = std::make_unique<TFileSave>(name);
  } catch (const EFCreateError& e) {
    throw CliError(kExitOutput, e.what());
  }
}

TOutput::~TOutput() {
  if (!spool_) return;
  // The stream is closed before its file is deleted, as Windows can refuse to delete an open file.
  // The recorded name is cleared last, so it stays known for as long as the file may exist.
  spool_.reset();
  DeleteFileAt(spoolPath_);
  SetSpoolFile(SpoolSide::kOutput, "");
}

TStream& TOutput::Stream() {
  return file_ ? file_->Stream() : *spool_;
}

void TOutput::Restart() {
  Stream().SetSize(0);
  Stream().SetPosition(0);
  // The old chain end describes a place in the bytes just dropped, so the next page has to start a
  // new chain.
  chain_ = TChainEnd{};
}

void CheckStandardOutput(const std::string& what) {
  // The flush pushes out what stdio still buffers, and the error flag, which stays set, reveals a
  // write that failed earlier.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
  // The failed write's reason: no reader (SIGPIPE is ignored), or no descriptor at all.
  if (errno == EPIPE || errno == EBADF || errno == EINVAL)
    throw CliError(kExitOutput, "standard output was closed before " + what + " was written");
  throw CliError(kExitOutput, "standard output: " + what + " could not be written completely");
}

void TOutput::Commit() {
  InterruptTestPoint("saving");
  if (!file_) {
#ifdef _WIN32
    // In text mode Windows would write each 0x0A byte of the image as 0x0D 0x0A.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // A spool that cannot be stored fully is reported before any byte reaches standard output.
    if (!spool_->FlushBuffer())
      throw CliError(kExitOutput,
                     "standard output: the image could not be stored in " + spoolPath_);
    // Cleared so that the reason CheckStandardOutput reads is not left over from an earlier call.
    errno = 0;
    constexpr int64_t kChunk = 1 << 20;
    const std::unique_ptr<uint8_t[]> chunk = std::make_unique_for_overwrite<uint8_t[]>(kChunk);
    const int64_t size = spool_->Size();
    for (int64_t at = 0; at < size;) {
      const int64_t n = spool_->ReadAt(at, chunk.get(), std::min(kChunk, size - at));
      if (n <= 0)
        throw CliError(kExitOutput,
                       "standard output: the image could not be read back from " + spoolPath_);
      // A short write only ends the loop; the error flag it leaves makes CheckStandardOutput throw
      // below.
      if (std::fwrite(chunk.get(), 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n))
        break;
      at += n;
    }
    CheckStandardOutput("the image");
    const TPlacingHold hold;
    NoteOutputPlaced();
    return;
  }
  bool complete = false;
  try {
    if (inPlace_) {
      // Nothing is moved: the last bytes reaching the device are what puts it in place.
      const TPlacingHold hold;
      complete = file_->Commit();
      if (complete) NoteOutputPlaced();
    } else {
      complete = file_->Commit();
    }
  } catch (const EFCreateError& e) {
    throw CliError(kExitOutput, e.what());
  }
  if (!complete)
    throw CliError(kExitOutput, name_ +
                                    ": the image could not be written completely (a write "
                                    "failed); the file was not changed");
  InterruptTestPoint("committed");
}
