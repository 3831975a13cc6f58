// Throughput of the hot pixel format conversions on a 24-megapixel ieRGB24
// image in memory, beside plain copies of the same buffer in the same run.
#include <benchmark/benchmark.h>

#include <cstring>

#include "imaging/iebilevel.h"
#include "imaging/iebitmap.h"
#include "imaging/ieconvert_kernels.h"
#include "support/synthetic_scene.h"

namespace {
constexpr int kWidth = 6000, kHeight = 4000;

TIEBitmap& Scene() {
  static TIEBitmap scene;
  static const bool painted = (synthetic::Paint(scene, kWidth, kHeight), true);
  (void)painted;
  return scene;
}

void Report(benchmark::State& state) {
  const int64_t pixels = int64_t{kWidth} * kHeight;
  state.SetBytesProcessed(state.iterations() * pixels * 3);
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

// Row by row into a buffer that already exists: the cost of touching the pixels.
void BM_CopyRows(benchmark::State& state) {
  TIEBitmap& scene = Scene();
  TIEBitmap copy;
  copy.Allocate(kWidth, kHeight, ieRGB24);
  const size_t length = static_cast<size_t>(scene.RowLength());
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) std::memcpy(copy.RowPointer(y), scene.RowPointer(y), length);
    benchmark::ClobberMemory();
  }
  Report(state);
}

// A new buffer each time, as a conversion builds one: allocation, first touch, copy.
void BM_CopyAssign(benchmark::State& state) {
  TIEBitmap& scene = Scene();
  for (auto _ : state) {
    TIEBitmap copy;
    copy.Assign(scene);
    benchmark::DoNotOptimize(copy.RowPointer(0));
  }
  Report(state);
}

void Convert(benchmark::State& state, TIEPixelFormat format) {
  TIEBitmap& scene = Scene();
  for (auto _ : state) {
    state.PauseTiming();
    TIEBitmap work;
    work.Assign(scene);
    state.ResumeTiming();
    work.SetPixelFormat(format);
    benchmark::DoNotOptimize(work.RowPointer(0));
    state.PauseTiming();  // freeing the result is not part of the conversion
    work.ReleaseStorage(true);
    state.ResumeTiming();
  }
  Report(state);
}

// The conversion loops alone, into a buffer that already exists: what is left
// once allocation, first touch and freeing are taken away.
void BM_RGB24ToGray8Rows(benchmark::State& state) {
  TIEBitmap& scene = Scene();
  TIEBitmap grey;
  grey.Allocate(kWidth, kHeight, ieGray8);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y)
      GreyRowFromBGR(scene.RowPointer(y), kWidth, grey.RowPointer(y));
    benchmark::ClobberMemory();
  }
  Report(state);
}

void BM_RGB24ToGray1ThresholdRows(benchmark::State& state) {
  TIEBitmap& scene = Scene();
  TIEBitmap bits;
  bits.Allocate(kWidth, kHeight, ieGray1);
  for (auto _ : state) {
    TAverageColour average;
    for (int y = 0; y < kHeight; ++y) average.AddRow(scene.RowPointer(y), kWidth);
    const TOneBitRule rule{1, average.Grey(), false};
    for (int y = 0; y < kHeight; ++y)
      BitsFromBGR(scene.RowPointer(y), kWidth, y, rule, bits.RowPointer(y));
    benchmark::ClobberMemory();
  }
  Report(state);
}

void BM_RGB24ToGray8(benchmark::State& state) {
  Convert(state, ieGray8);
}
void BM_RGB24ToGray1Threshold(benchmark::State& state) {
  Convert(state, ieGray1);
}
void BM_RGB24ToPalette8NeuQuant(benchmark::State& state) {
  Convert(state, iePalette8);
}
}  // namespace

BENCHMARK(BM_CopyRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyAssign)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RGB24ToGray8Rows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RGB24ToGray1ThresholdRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RGB24ToGray8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RGB24ToGray1Threshold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RGB24ToPalette8NeuQuant)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
