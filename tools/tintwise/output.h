// tintwise: where a written TIFF goes: a file (through the safe save) or standard output.
#pragma once

#include <memory>
#include <string>

#include "io/imageio_target.h"
#include "io/tiff/write/header.h"
#include "platform/files.h"
#include "platform/stream.h"

class TOutput {
 public:
  // Throws CliError(kExitOutput) when the output cannot be written.
  explicit TOutput(const std::string& name);
  // Removes the spool of standard output.
  ~TOutput();
  TOutput(const TOutput&) = delete;
  TOutput& operator=(const TOutput&) = delete;
  TStream& Stream();
  // Puts the complete file in place (or on standard output) and counts it as placed; throws
  // CliError(kExitOutput).
  void Commit();
  const std::string& Name() const { return name_; }
  // Where the TIFF written so far ends, for the next page appended to it.
  TChainEnd& Chain() { return chain_; }
  // Drops what was written, so that the file is written again from its start.
  void Restart();

 private:
  std::string name_;
  TChainEnd chain_;
  std::unique_ptr<TFileSave> file_;
  bool inPlace_ = false;  // a device, written where it is: no move counts it
  // Standard output: the file is built in a temporary file first, since TIFF seeks, and copied
  // out once complete.
  std::string spoolPath_;
  std::unique_ptr<TFileStream> spool_;
};

// Throws CliError(kExitOutput) when what went to standard output did not all arrive (`what` names
// it: "the image"); a reader that went away is named as such.
void CheckStandardOutput(const std::string& what);
