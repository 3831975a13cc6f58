/*
 * Draws one file's progress as a single line on stderr, redrawn in place. The constructor hooks
 * the TImageIO callbacks only for a terminal outside a batch; they capture `this`, so the
 * destructor clears them and the TImageIO must outlive this object. Page must precede Begin, which
 * joins the page prefix to the label. Report stays quiet for the first second, then redraws on a
 * change, until Done blanks the line.
 */
#include "progress.h"

#include <chrono>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

bool StderrIsTerminal() {
  return isatty(fileno(stderr)) != 0;
}

namespace {
constexpr double kQuietSeconds = 1.0;
constexpr int kBarWidth = 40;

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

TProgress::TProgress(TImageIO& io, const CliOptions& o)
    : io_(io), start_(Now()), threads_(o.batch ? 1 : 0), active_(!o.batch && StderrIsTerminal()) {
  if (!active_) return;
  io_.OnProgress = [this](void*, int percent) { Report(percent); };
  io_.OnFinishWork = [this](void*) { Done(); };
}

TProgress::~TProgress() {
  Done();
  io_.OnProgress = nullptr;
  io_.OnFinishWork = nullptr;
}

void TProgress::Page(int index, int count) {
  page_ = count > 1 ? "page " + std::to_string(index + 1) + "/" + std::to_string(count) + " "
                    : std::string();
}

void TProgress::Begin(const char* label) {
  label_ = page_ + label;
}

void TProgress::Report(int percent) {
  if (!active_ || (!shown_ && Now() - start_ < kQuietSeconds)) return;
  const int clamped = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  if (shown_ && clamped == drawn_ && label_ == drawnLabel_) return;
  shown_ = true;
  drawn_ = clamped;
  drawnLabel_ = label_;
  char bar[kBarWidth + 1];
  const int filled = clamped * kBarWidth / 100;
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  std::fprintf(stderr, "\r%-18s [%s] %3d%%", label_.c_str(), bar, clamped);
  std::fflush(stderr);
}

void TProgress::Done() {
  if (!shown_) return;
  // Blanks 66 columns: label 18, bar 40, brackets and spaces 4, percentage 4.
  std::fprintf(stderr, "\r%*s\r", kBarWidth + 26, "");
  std::fflush(stderr);
  shown_ = false;
}
