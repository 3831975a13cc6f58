#include "platform/placing.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/file_calls.h"
#include "platform/files.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {
std::recursive_mutex placing;
std::atomic<int64_t> placed{0};
thread_local int held = 0;  // depth of this thread's holds
}  // namespace

TPlacingHold::TPlacingHold() : lock_(placing) {
  ++held;
}

TPlacingHold::~TPlacingHold() {
  --held;
}

int64_t OutputsPlaced() {
  return placed.load();
}

void NoteOutputPlaced() {
  ++placed;
}

bool ReplaceFileWith(const std::string& source, const std::string& target) {
  const TPlacingHold hold;
  InterruptTestPoint("placing");
  if (!file_calls::MoveOver(source, target)) return false;
  NoteOutputPlaced();
  InterruptTestPoint("placed");
  return true;
}

void InterruptTestPoint(const char* step) {
  const char* wanted = std::getenv("TINTWISE_TEST_INTERRUPT_AT");
  if (wanted == nullptr || std::strcmp(wanted, step) != 0) return;
#ifdef _WIN32
  // The handler runs at once, on this thread.
  std::raise(SIGTERM);
#else
  ::kill(::getpid(), SIGTERM);
  // The handler runs on a thread of its own; unless it waits for this thread's hold, it ends the
  // process before this one goes on.
  for (int i = 0; i < 1000 && held == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
#endif
}
