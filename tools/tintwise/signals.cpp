// tintwise: an interrupted run (SIGINT, SIGTERM) removes every temporary file it made and leaves
// the outputs as they were, unless every one of them was already in place: then the work is done
// and the status says so. The decision is taken under the placing lock, so that no output is
// moved into place between the look at the count and the exit.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli.h"
#include "io/imageio_target.h"
#include "platform/files.h"
#include "platform/placing.h"
#include "platform/random.h"

#ifdef _WIN32
#include <io.h>
#define unlink _unlink
#else
#include <pthread.h>
#include <unistd.h>

#include <thread>
#endif

namespace {
constexpr size_t kSpoolLimit = 4096;
// Standard input's and standard output's.
char spoolNames[2][kSpoolLimit];
std::atomic<bool> spoolSet[2] = {false, false};
std::atomic<int64_t> outputsExpected{0};
std::atomic<int> finishedStatus{-1};

[[noreturn]] void EndInterrupted(int signal) {
  const TPlacingHold hold;
  RemoveUnfinishedSaves();
  for (int side = 0; side < 2; ++side)
    if (spoolSet[side].load()) ::unlink(spoolNames[side]);
  if (finishedStatus.load() >= 0) std::_Exit(finishedStatus.load());
  const int64_t expected = outputsExpected.load();
  std::_Exit(expected > 0 && OutputsPlaced() >= expected ? kExitDone : 128 + signal);
}

#ifdef _WIN32
// Ctrl+C calls it on a thread of the system's; SIGTERM only comes from raise().
extern "C" void Interrupted(int signal) {
  EndInterrupted(signal);
}
#endif
}  // namespace

std::string SpoolName(SpoolSide side) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%08X%08X", static_cast<unsigned>(SystemRandom32()),
                static_cast<unsigned>(SystemRandom32()));
  return TempDirectory() + (side == SpoolSide::kInput ? "tintwise-stdin-" : "tintwise-stdout-") +
         digits + ".tif";
}

void SetSpoolFile(SpoolSide side, const std::string& path) {
  const int at = side == SpoolSide::kInput ? 0 : 1;
  spoolSet[at].store(false);
  if (path.empty() || path.size() >= kSpoolLimit) return;
  std::memcpy(spoolNames[at], path.c_str(), path.size() + 1);
  spoolSet[at].store(true);
}

void ExpectOutputs(int64_t count) {
  outputsExpected.store(count);
}

void FinishRun(int status) {
  const TPlacingHold hold;
  InterruptTestPoint("finishing");
  finishedStatus.store(status);
}

void InstallInterruptHandlers() {
#ifndef _WIN32
  // A reader that goes away is a failed write, reported as one, not the end of the process.
  std::signal(SIGPIPE, SIG_IGN);
  // The signals go to one thread of their own, which can wait for the placing lock like any
  // thread: every thread made later inherits the mask and never sees them.
  sigset_t interrupts;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);
  std::thread([interrupts] {
    int signal = 0;
    while (sigwait(&interrupts, &signal) != 0) {
    }
    EndInterrupted(signal);
  }).detach();
#else
  std::signal(SIGINT, Interrupted);
  std::signal(SIGTERM, Interrupted);
#endif
}
