/*
 * Gives the TIFF writer one stream to build in, whatever the destination: a save file for a named
 * output, memory for standard output. Commit delivers the result, so it must follow the last
 * write. Failures to create or complete the output leave as CliError with kExitOutput.
 */
#include "output.h"

#include <cstdio>

#include "cli.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

TOutput::TOutput(const std::string& name) : name_(name) {
  if (IsStdio(name)) return;
  try {
    file_ = std::make_unique<TFileSave>(name);
  } catch (const EFCreateError& e) {
    throw CliError(kExitOutput, e.what());
  }
}

TStream& TOutput::Stream() {
  return file_ ? file_->Stream() : memory_;
}

void TOutput::Commit() {
  if (!file_) {
#ifdef _WIN32
    // Text mode would put a CR before every LF byte of the image.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const auto size = static_cast<size_t>(memory_.Size());
    if (std::fwrite(memory_.Memory(), 1, size, stdout) != size || std::fflush(stdout) != 0)
      throw CliError(kExitOutput, "standard output: the image could not be written completely");
    return;
  }
  bool complete = false;
  try {
    complete = file_->Commit();
  } catch (const EFCreateError& e) {
    throw CliError(kExitOutput, e.what());
  }
  if (!complete)
    throw CliError(kExitOutput, name_ +
                                    ": the image could not be written completely (a write "
                                    "failed); the file was not changed");
}
