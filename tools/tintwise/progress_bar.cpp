// tintwise: a progress bar on stderr once a run has taken longer than about a second; nothing
// when stderr is not a terminal, so logs and pipes stay clean.
#include <chrono>
#include <cstdio>

#include "cli.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {
constexpr double kQuietSeconds = 1.0;
constexpr int kBarWidth = 40;

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

ProgressBar::ProgressBar(TImageIO& io)
    : io_(io), start_(Now()), terminal_(isatty(fileno(stderr)) != 0) {
  if (!terminal_) return;
  io_.OnProgress = [this](void*, int percent) { Report(percent); };
  io_.OnFinishWork = [this](void*) { Done(); };
}

ProgressBar::~ProgressBar() {
  Done();
  io_.OnProgress = nullptr;
  io_.OnFinishWork = nullptr;
}

void ProgressBar::Begin(const char* label) {
  label_ = label;
}

void ProgressBar::Report(int percent) {
  if (!shown_ && Now() - start_ < kQuietSeconds) return;
  const int clamped = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  if (shown_ && clamped == drawn_ && label_ == drawnLabel_) return;
  shown_ = true;
  drawn_ = clamped;
  drawnLabel_ = label_;
  char bar[kBarWidth + 1];
  const int filled = clamped * kBarWidth / 100;
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  std::fprintf(stderr, "\r%-8s [%s] %3d%%", label_, bar, clamped);
  std::fflush(stderr);
}

void ProgressBar::Done() {
  if (!shown_) return;
  std::fprintf(stderr, "\r%*s\r", kBarWidth + 16, "");
  std::fflush(stderr);
  shown_ = false;
}
