// tintwise with several inputs: each is converted or adjusted into the output directory on a
// core of its own; one progress line counts the files, a bad file is reported and passed, and the
// worst status is the run's.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "cli.h"
#include "platform/files.h"
#include "progress.h"

namespace {
std::mutex stderrLock;
bool lineShown = false;  // the progress line stands on stderr (guarded by stderrLock)
int doneShown = 0;       // the count it shows (guarded by stderrLock)

// The caller must already hold stderrLock. It is not taken here because Complain calls this with
// the lock held, and a std::mutex must not be locked twice by one thread.
void ClearLine() {
  if (!lineShown) return;
  std::fputs("\r\033[K", stderr);
  lineShown = false;
}

// Threads finish in one order and reach the line in another: a count below the one shown is
// already part of it.
void ShowLine(int done, int total) {
  std::lock_guard<std::mutex> hold(stderrLock);
  if (done < doneShown) return;
  doneShown = done;
  std::fprintf(stderr, "\r\033[Ktintwise: %d of %d files done", done, total);
  std::fflush(stderr);
  lineShown = true;
}

int Worst(int a, int b) {
  return std::max(a, b);
}

// Refuses an output that would land outside the output directory, through a link in it (a name
// with a separator or '..' is refused before any file is written).
void CheckInsideOutputDir(const std::string& outputDir, const std::string& output) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::string file;
  try {
    file = ResolveSaveTarget(output).file;
  } catch (const EFCreateError& e) {
    throw CliError(kExitOutput, e.what());
  }
  const fs::path dir = fs::weakly_canonical(FileSystemPath(outputDir), error);
  const fs::path parent = fs::weakly_canonical(FileSystemPath(file), error).parent_path();
  if (std::mismatch(dir.begin(), dir.end(), parent.begin(), parent.end()).first != dir.end())
    throw CliError(kExitOutput, output + ": not written: it leads to " + file +
                                    ", outside the output directory " + outputDir);
}
}  // namespace

void Complain(const std::string& text) {
  std::lock_guard<std::mutex> hold(stderrLock);
  ClearLine();
  std::fprintf(stderr, "tintwise: %s\n", text.c_str());
  std::fflush(stderr);
}

std::string OutputNameFor(const CliOptions& o, const std::string& input) {
  namespace fs = std::filesystem;
  const fs::path in = FileSystemPath(IsStdio(input) ? "standard-input.tif" : input);
  std::string extension = Utf8Name(in.extension());
  std::string lower = extension;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  // The lower-case copy serves only this test, so with suffix "-x" photo.TIFF becomes
  // photo-x.TIFF, while scan.png becomes scan-x.tif.
  if (lower != ".tif" && lower != ".tiff") extension = ".tif";
  return Utf8Name(FileSystemPath(o.outputDir) /
                  FileSystemPath(Utf8Name(in.stem()) + o.suffix + extension));
}

int RunMany(const CliOptions& given) {
  CliOptions o = given;
  o.batch = o.inputs.size() > 1;
  std::error_code error;
  std::filesystem::create_directories(FileSystemPath(o.outputDir), error);
  if (!std::filesystem::is_directory(FileSystemPath(o.outputDir)))
    throw CliError(kExitOutput, o.outputDir + ": the output directory cannot be created" +
                                    (error ? ": " + error.message() : std::string()));
  std::set<std::string> names;
  for (const std::string& input : o.inputs)
    if (!names.insert(OutputNameFor(o, input)).second)
      throw CliError(kExitUsage, "two inputs would both be written to " + OutputNameFor(o, input) +
                                     "; give them different names or one --output-dir each");

  const int total = static_cast<int>(o.inputs.size());
  const bool showLine = o.batch && StderrIsTerminal();
  std::atomic<int> next{0}, done{0}, failed{0}, worst{kExitDone};
  const auto work = [&] {
    for (int k; (k = next++) < total;) {
      const std::string& input = o.inputs[static_cast<size_t>(k)];
      int status = kExitDone;
      try {
        const std::string output = OutputNameFor(o, input);
        CheckInsideOutputDir(o.outputDir, output);
        status = RunOne(o, input, output);
      } catch (const CliError& e) {
        Complain(e.what());
        status = e.Code();
      } catch (const std::exception& e) {
        Complain(input + ": " + e.what());
        status = kExitInput;
      }
      if (status != kExitDone) ++failed;
      for (int w = worst; !worst.compare_exchange_weak(w, Worst(w, status));) {
      }
      const int finished = ++done;
      if (showLine) ShowLine(finished, total);
    }
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int threads = std::min<int>(total, static_cast<int>(cores));
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  if (o.batch || failed > 0)
    Complain(std::to_string(total - failed) + " of " + std::to_string(total) +
             " files written to " + o.outputDir +
             (failed > 0 ? "; " + std::to_string(failed.load()) + " failed" : ""));
  return worst;
}
