// The progress record every reader and writer call receives: where to report progress and the
// abort byte that bad data or the caller's handler sets.
#pragma once

#include <cstdint>

#include "imaging/iecolor.h"
#include "imaging/imageproc_events.h"

struct ProgressRecord {
  explicit ProgressRecord(bool& abortFlag) : AbortFlag(abortFlag) {}

  TIEProgressEvent OnProgress;  // called only when set
  void* Sender = nullptr;
  int64_t Counter = 0;
  double RowFraction = 0.0;    // percent per row, set by the codec
  double StripFraction = 0.0;  // percent per strip or tile
  bool& AbortFlag;

  // Reports Trunc(Counter x fraction) when a callback is set.
  void Report(double fraction) {
    if (OnProgress) OnProgress(Sender, static_cast<int>(TruncToInt(Counter * fraction)));
  }
};
