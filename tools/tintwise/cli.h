// The tintwise command-line tool: TIFF information, conversion and colour adjustment on the
// plug-in's own components.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "io/imageio.h"

enum ExitCode : int {
  kExitDone = 0,
  kExitUsage = 1,
  kExitInput = 2,   // the input could not be opened or holds no readable image
  kExitOutput = 3,  // the output could not be written; an existing one keeps its content
};

// A failure that ends the run with `code` after printing `message` (one line) to stderr.
class CliError : public std::runtime_error {
 public:
  CliError(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  ExitCode Code() const { return code_; }

 private:
  ExitCode code_;
};

enum class Command { Info, Convert, Adjust };

struct CliOptions {
  Command command = Command::Info;
  std::string input, output;
  int page = 0;
  // convert: record settings; unset ones keep the record's defaults.
  std::optional<int> compression, bits, samples, photometric, jpegQuality, fillOrder;
  // adjust: exactly one of the two.
  bool rgb = false, hsl = false;
  int shift[3] = {0, 0, 0};
};

enum class ParseOutcome { Run, Help, Version };

// Throws CliError(kExitUsage) for anything it cannot accept.
ParseOutcome ParseCommandLine(int argc, char** argv, CliOptions& options);
std::string UsageText();
std::string VersionText();

// Names of the record's codes, as the options spell them.
std::string CompressionName(int code);
std::string PhotometricName(int code);

// Reports the progress of a long run on stderr when it is a terminal: quiet for its first
// second, then a bar for each step.
class ProgressBar {
 public:
  explicit ProgressBar(TImageIO& io);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  // The label of what runs next ("loading", "saving", ...).
  void Begin(const char* label);
  // False when stderr is not a terminal: then nothing is shown and nothing need be reported.
  bool Active() const { return terminal_; }
  void Report(int percent);
  void Done();

 private:
  TImageIO& io_;
  const char* label_ = "";
  const char* drawnLabel_ = nullptr;
  int drawn_ = -1;
  double start_ = 0;
  bool terminal_ = false;
  bool shown_ = false;
};

int RunCommand(const CliOptions& options);
