// tintwise: the progress of one file's run on stderr when it is a terminal: quiet for its first
// second, then a bar for each step. Off for a file of several (they share one progress line).
#pragma once

#include <string>

#include "cli.h"
#include "io/imageio.h"

// Whether stderr is a terminal, where progress may be drawn.
bool StderrIsTerminal();

class TProgress {
 public:
  TProgress(TImageIO& io, const CliOptions& options);
  ~TProgress();
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;

  // Page `index` of `count` is next.
  void Page(int index, int count);
  // The label of what runs next ("loading", "saving", ...).
  void Begin(const char* label);
  // False when nothing is shown: then nothing need be reported.
  bool Active() const { return active_; }
  void Report(int percent);
  void Done();
  // The threads a colour operation may use: every core for one file, one for a file of several.
  int Threads() const { return threads_; }

 private:
  TImageIO& io_;
  std::string label_, drawnLabel_, page_;
  int drawn_ = -1;
  double start_ = 0;
  int threads_ = 0;
  bool active_ = false;
  bool shown_ = false;
};
