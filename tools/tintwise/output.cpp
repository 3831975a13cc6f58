#include "output.h"

#include <cerrno>
#include <cstdio>

#include "cli.h"
#include "platform/placing.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

TOutput::TOutput(const std::string& name) : name_(IsStdio(name) ? "standard output" : name) {
  if (IsStdio(name)) return;
  try {
    inPlace_ = !ResolveSaveTarget(name).replace;
    file_ = std::make_unique<TFileSave>(name);
  } catch (const EFCreateError& e) {
    throw CliError(kExitOutput, e.what());
  }
}

TStream& TOutput::Stream() {
  return file_ ? file_->Stream() : memory_;
}

void TOutput::Restart() {
  Stream().SetSize(0);
  Stream().SetPosition(0);
  chain_ = TChainEnd{};
}

void CheckStandardOutput(const std::string& what) {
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
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    errno = 0;
    std::fwrite(memory_.Memory(), 1, static_cast<size_t>(memory_.Size()), stdout);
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
