// Putting a finished file in place, as one step that an interrupt cannot split. ReplaceFileWith
// moves the file and counts it while it holds the placing lock; an interrupt's handler that takes
// the same lock sees either the old file and the old count, or the new file counted, and so can
// tell truly whether the work it ends was done.
#pragma once

#include <cstdint>
#include <mutex>

// Holds the placing lock for its lifetime (the thread may already hold it).
class TPlacingHold {
 public:
  TPlacingHold();
  ~TPlacingHold();
  TPlacingHold(const TPlacingHold&) = delete;
  TPlacingHold& operator=(const TPlacingHold&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

// The outputs put in place in this process: every file ReplaceFileWith has moved, and every
// output a caller has noted (one written in place or to a stream). Read it under the lock.
int64_t OutputsPlaced();
// Counts an output the caller has finished; the caller holds the placing lock.
void NoteOutputPlaced();

// A point of the save where the tests interrupt the process: when the environment variable
// TINTWISE_TEST_INTERRUPT_AT names `step`, SIGTERM is sent to the process here and, unless this
// thread holds the placing lock, the thread waits for the handler to end the process. Steps:
// "saving", "placing", "placed", "committed", "finishing".
void InterruptTestPoint(const char* step);
