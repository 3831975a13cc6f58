// The tintwise command-line tool: TIFF information, conversion and colour adjustment on the
// plug-in's own components.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

enum ExitCode : int {
  kExitDone = 0,
  kExitUsage = 1,   // also: convert --strict refused a setting the writer would change
  kExitInput = 2,   // the input could not be opened or holds no readable image
  kExitOutput = 3,  // the output could not be written; an existing one keeps its content
};

// A failure that ends the work on one file with `code` after printing `message` (one line) to
// stderr.
class CliError : public std::runtime_error {
 public:
  CliError(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  ExitCode Code() const { return code_; }

 private:
  ExitCode code_;
};

enum class Command { Info, Convert, Adjust };

// "-" as a file name: standard input for IN, standard output for OUT.
inline bool IsStdio(const std::string& name) {
  return name == "-";
}

struct CliOptions {
  Command command = Command::Info;
  std::vector<std::string> inputs;
  std::string output;     // with one input and no output directory
  std::string outputDir;  // several inputs: each output there, named after its input
  std::string suffix;     // put before the output's extension
  // One page, or every page (adjust's default; convert's with --page all).
  std::optional<int> page;
  bool allPages = false;
  bool json = false;          // info
  bool strict = false;        // convert: refuse what the writer would change
  bool autoOrient = false;    // convert, adjust: turn the pixels upright, write Orientation 1
  bool allowDamaged = false;  // convert, adjust: write what damaged data gives, say what is missing
  bool batch = false;         // one of several files at once: no bar of its own, one thread
  // convert: record settings; unset ones keep the record's defaults. adjust: overrides of the
  // input's own compression.
  std::optional<int> compression, bits, samples, photometric, jpegQuality, fillOrder;
  std::optional<int> deflateLevel;  // 1 fastest .. 12 smallest; the record's default else
  std::optional<int> zstdLevel;     // 1 fastest .. 22 smallest; likewise
  // --bigtiff (true) or --no-bigtiff; unset: the input's form, BigTIFF past 4 GiB.
  std::optional<bool> bigTiff;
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

// One line on stderr: "tintwise: TEXT".
void Complain(const std::string& text);

// The commands; each returns its exit status.
int RunInfo(const CliOptions& options);
// Converts or adjusts IN into OUT.
int RunOne(const CliOptions& options, const std::string& input, const std::string& output);
// Several inputs into the output directory, on every core.
int RunMany(const CliOptions& options);
// The output for `input` in the output directory.
std::string OutputNameFor(const CliOptions& options, const std::string& input);

// Catches SIGINT and SIGTERM: every save in progress loses its temporary file, and the process
// ends with 128 + the signal's number, or 0 once every output expected is in place (or with the
// run's own status once it has finished). A closed pipe is left to the writes to report.
void InstallInterruptHandlers();
// The outputs the run puts in place: files, or standard output.
void ExpectOutputs(int64_t count);
// The run's status, taken by an interrupt that comes after it.
void FinishRun(int status);
// The tool's own temporary files: standard input, or the file for standard output, spooled to
// disk (a TIFF is read and written with seeks, which a pipe does not take).
enum class SpoolSide { kInput, kOutput };
// A new name in the temporary directory for the spool of `side`.
std::string SpoolName(SpoolSide side);
// The spool file of `side`, which an interrupted run removes as well; "" when there is none.
void SetSpoolFile(SpoolSide side, const std::string& path);
