/*
 * Splits rows into bands and runs them on worker threads, every band under the same floating-point
 * control where the processor has an MXCSR register. ThreadsFor derives a thread count from the
 * amount of work; its result goes to RunRows, or to RunRowsReporting when finished rows are to be
 * reported. Both size their bands alike.
 */
#include <algorithm>

#include "imaging/imageproc_kernels.h"
#include "platform/ordered_run.h"
#include "platform/workers.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define TINTWISE_HAVE_MXCSR 1
#endif

namespace {
// Round to nearest, every exception masked, no flush to zero: the state in
// which the arithmetic of the operations is defined.
constexpr unsigned kStandardControl = 0x1F80;
// Bands of rows handed out one at a time: small enough to balance the load,
// large enough that taking one costs nothing.
constexpr int kBandsPerThread = 8;
}  // namespace

TStandardFloatMode::TStandardFloatMode() {
#ifdef TINTWISE_HAVE_MXCSR
  saved_ = _mm_getcsr();
  _mm_setcsr(kStandardControl);
#else
  saved_ = 0;
#endif
}

TStandardFloatMode::~TStandardFloatMode() {
#ifdef TINTWISE_HAVE_MXCSR
  // Restores the whole register, so exception flags raised meanwhile are dropped too.
  _mm_setcsr(saved_);
#endif
}

// rowCount must be at least 1, or the clamp's upper bound falls below its lower one. 1000 rows of
// 1000 pixels at 262144 per thread give 3 threads.
int ThreadsFor(int64_t rowCount, int64_t pixelsPerRow, int64_t minPixels, int maxThreads) {
  const int threads = maxThreads > 0 ? maxThreads : HardwareThreads();
  const int64_t byWork = rowCount * pixelsPerRow / std::max<int64_t>(minPixels, 1);
  return static_cast<int>(std::clamp<int64_t>(byWork, 1, std::min<int64_t>(threads, rowCount)));
}

void RunRowsReporting(uint8_t* const* rows, int rowCount, int threads,
                      const std::function<void(uint8_t* row)>& runRow,
                      const std::function<void(int rowsDone)>& rowsDone) {
  if (rowCount <= 0) return;
  threads = std::clamp(threads, 1, rowCount);
  // 1000 rows on 4 threads give 1000 / 32 = 31 rows a band, so 33 bands, the last of 8 rows.
  const int band = std::max(1, rowCount / (threads * kBandsPerThread));
  const int64_t bands = (rowCount + band - 1) / band;
  const auto end = [&](int64_t i) {
    return static_cast<int>(std::min<int64_t>(rowCount, (i + 1) * band));
  };
  RunInOrder(
      bands, 2 * int64_t{threads}, [](int64_t, int) {},
      [&](int64_t i, int) {
        // MXCSR belongs to a thread, so it is set inside the band; rowsDone runs outside this
        // scope.
        TStandardFloatMode mode;
        for (int64_t r = i * band; r < end(i); ++r) runRow(rows[r]);
      },
      [&](int64_t i) {
        rowsDone(end(i));
        return true;
      });
}

void RunRows(uint8_t* const* rows, int rowCount, int threads,
             const std::function<void(uint8_t* row)>& runRow) {
  if (rowCount <= 0) return;
  threads = std::clamp(threads, 1, rowCount);
  const int band = std::max(1, rowCount / (threads * kBandsPerThread));
  SharedWorkers().ParallelFor(
      rowCount, band,
      [&](int64_t begin, int64_t end) {
        TStandardFloatMode mode;
        for (int64_t r = begin; r < end; ++r) runRow(rows[r]);
      },
      threads);
}
