// tintwise: an interrupted run (SIGINT, SIGTERM) removes every temporary file it made and leaves
// the outputs as they were.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cli.h"
#include "io/imageio_target.h"

#ifdef _WIN32
#include <io.h>
#define unlink _unlink
#else
#include <unistd.h>
#endif

namespace {
constexpr size_t kSpoolLimit = 4096;
char spoolName[kSpoolLimit];
std::atomic<bool> spoolSet{false};

extern "C" void Interrupted(int signal) {
  RemoveUnfinishedSaves();
  if (spoolSet.load()) ::unlink(spoolName);
  std::_Exit(128 + signal);
}
}  // namespace

void SetSpoolFile(const std::string& path) {
  spoolSet.store(false);
  if (path.empty() || path.size() >= kSpoolLimit) return;
  std::memcpy(spoolName, path.c_str(), path.size() + 1);
  spoolSet.store(true);
}

void InstallInterruptHandlers() {
#ifndef _WIN32
  struct sigaction action {};
  action.sa_handler = Interrupted;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#else
  std::signal(SIGINT, Interrupted);
  std::signal(SIGTERM, Interrupted);
#endif
}
