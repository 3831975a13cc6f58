#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "imaging/imageproc_kernels.h"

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
  _mm_setcsr(saved_);
#endif
}

int ThreadsFor(int64_t rowCount, int64_t pixelsPerRow, int64_t minPixels, int maxThreads) {
  int threads = maxThreads > 0 ? maxThreads : static_cast<int>(std::thread::hardware_concurrency());
  threads = std::max(threads, 1);
  const int64_t byWork = rowCount * pixelsPerRow / std::max<int64_t>(minPixels, 1);
  return static_cast<int>(std::clamp<int64_t>(byWork, 1, std::min<int64_t>(threads, rowCount)));
}

void RunRows(uint8_t* const* rows, int rowCount, int threads,
             const std::function<void(uint8_t* row)>& runRow) {
  if (rowCount <= 0) return;
  threads = std::clamp(threads, 1, rowCount);
  const int band = std::max(1, rowCount / (threads * kBandsPerThread));
  const int bands = (rowCount + band - 1) / band;
  std::atomic<int> next{0};
  auto work = [&] {
    TStandardFloatMode mode;
    for (int b = next.fetch_add(1); b < bands; b = next.fetch_add(1)) {
      const int end = std::min(rowCount, (b + 1) * band);
      for (int r = b * band; r < end; ++r) runRow(rows[r]);
    }
  };
  struct Workers {
    std::vector<std::thread> threads;
    ~Workers() {
      for (std::thread& t : threads) t.join();
    }
  } workers;
  workers.threads.reserve(static_cast<size_t>(threads - 1));
  try {
    for (int t = 1; t < threads; ++t) workers.threads.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones running and the caller share the rows.
  }
  work();
}
