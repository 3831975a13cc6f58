// The two colour operations on a 24-megapixel photograph-like image: the
// memory copy of the image (the floor), the per-pixel formulas, the fast
// kernels on one thread and on all, and a whole slider recompute as the
// dialog runs it (copy into the after view, undo copy to a temporary file,
// operation, refresh).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "dialog/imageview.h"
#include "imaging/iebitmap.h"
#include "imaging/imageproc_kernels.h"
#include "imaging/imageproc_oracle.h"

namespace {
constexpr int kWidth = 6000, kHeight = 4000;
constexpr int kHue = 30, kSaturation = 15, kLightness = -10;
constexpr int kRed = 40, kGreen = -30, kBlue = 20;

// hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps the thread
// count usable.
int AllCores() {
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Smooth shading and colour fields with fine grain on top: many distinct
// colours, neighbours alike, as in a photograph.
void PaintPhoto(uint8_t* const* rows) {
  // The fixed seed repeats the same grain on each run, so timings of different runs are taken on
  // the same pixels.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> grain(-6, 6);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* p = rows[y];
    const double v = static_cast<double>(y) / kHeight;
    for (int x = 0; x < kWidth; ++x, p += 3) {
      const double u = static_cast<double>(x) / kWidth;
      const double light = 0.55 + 0.35 * std::sin(3.1 * u + 1.7 * v) * std::cos(2.3 * v - u);
      const double r = light * (0.6 + 0.4 * std::sin(5 * u + 2 * v));
      const double g = light * (0.6 + 0.4 * std::sin(4 * v - 3 * u + 1));
      const double b = light * (0.6 + 0.4 * std::cos(6 * u * v + 2));
      auto put = [&](double c) {
        // Each call draws its own grain, so the three channels vary independently. The clamp comes
        // before the cast because converting an out-of-range double to uint8_t is undefined: c =
        // 0.99 with grain 6 gives 258.45, stored as 255.
        return static_cast<uint8_t>(std::clamp(c * 255 + grain(random), 0.0, 255.0));
      };
      p[0] = put(b);
      p[1] = put(g);
      p[2] = put(r);
    }
  }
}

// The rows point into bitmap's own pixels, while pristine keeps the painted image for putting them
// back. bitmap must stay declared before pristine, which is constructed from it, and the painted
// pixels reach pristine only by the assignment after PaintPhoto.
struct Photo {
  Photo() : bitmap(kWidth, kHeight, SysPixelFormat::Bit24), pristine(bitmap) {
    for (int y = 0; y < kHeight; ++y) rows.push_back(bitmap.ScanLine(y));
    PaintPhoto(rows.data());
    pristine = bitmap;
  }
  // Copies bytes into the existing buffer, so the pointers in rows stay valid.
  void Restore() { std::memcpy(bitmap.Bits(), pristine.Bits(), Bytes()); }
  // Rows are rounded up to 4-byte multiples: 6000 * 24 = 144000 bits make 4500 words, or 18000
  // bytes, and 4000 rows make 72,000,000 bytes. At this width there is no padding.
  static size_t Bytes() { return static_cast<size_t>(((kWidth * 24 + 31) / 32) * 4) * kHeight; }

  SystemBitmap bitmap;
  SystemBitmap pristine;
  std::vector<uint8_t*> rows;
};

// Painted on the first call and then shared, so callers fetch it before their timed loop.
Photo& ThePhoto() {
  static Photo photo;
  return photo;
}

template <class Body>
void Timed(benchmark::State& state, Body body) {
  Photo& photo = ThePhoto();
  for (auto _ : state) {
    // The bodies change the pixels in place. Without the restore, each iteration would start from
    // the colours the last one left; the pause keeps that copy out of the figure.
    state.PauseTiming();
    photo.Restore();
    state.ResumeTiming();
    body(photo);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Photo::Bytes()));
  state.counters["Mpix/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                         benchmark::Counter::kIsRate);
}

int Threads(benchmark::State& state) {
  return state.range(0) == 0 ? AllCores() : 1;
}

void Copy(benchmark::State& state) {
  Photo& photo = ThePhoto();
  // The vector is zero-filled here, so its pages are already touched when the timed copies begin.
  std::vector<uint8_t> into(Photo::Bytes());
  for (auto _ : state) {
    std::memcpy(into.data(), photo.bitmap.Bits(), into.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Photo::Bytes()));
}

void RGBFormulas(benchmark::State& state) {
  const int threads = Threads(state);
  Timed(state, [&](Photo& photo) {
    RunRows(photo.rows.data(), kHeight, threads, [](uint8_t* row) {
      for (int x = 0; x < kWidth; ++x) oracle::IntensityRGB(row + 3 * x, kRed, kGreen, kBlue);
    });
  });
}

void RGBFast(benchmark::State& state) {
  const int threads = Threads(state);
  // Built once before the loop, so its setup is not in the timing.
  const TRGBShift shift(kRed, kGreen, kBlue);
  Timed(state, [&](Photo& photo) {
    RunRows(photo.rows.data(), kHeight, threads,
            [&](uint8_t* row) { IntensityRGBRun(row, kWidth, shift); });
  });
}

void HSLFormulas(benchmark::State& state) {
  const int threads = Threads(state);
  Timed(state, [&](Photo& photo) {
    RunRows(photo.rows.data(), kHeight, threads, [](uint8_t* row) {
      for (int x = 0; x < kWidth; ++x) oracle::HSLvar(row + 3 * x, kHue, kSaturation, kLightness);
    });
  });
}

void HSLFast(benchmark::State& state) {
  const int threads = Threads(state);
  const THSLShift shift(kHue, kSaturation, kLightness);
  // The second argument is an index into HSLKernels(), kept in range by KernelArgs.
  const THSLKernel kernel = HSLKernels()[static_cast<size_t>(state.range(1))];
  state.SetLabel(kernel.Name);
  Timed(state, [&](Photo& photo) {
    RunRows(photo.rows.data(), kHeight, threads,
            [&](uint8_t* row) { kernel.Run(row, kWidth, shift); });
  });
}

// As the dialog recomputes on a slider move: copy the before view's bitmap
// into the after view, refresh it, run the operation (undo copy included).
void Recompute(benchmark::State& state) {
  const bool hsl = state.range(0) == 1;
  // The library may enter this function several times; the statics keep the before view loaded
  // across those calls and for both operations.
  static TImageView before;
  static bool loaded = false;
  if (!loaded) {
    before.SetBounds(0, 0, 189, 141);
    // Taken from pristine, since bitmap may still hold another benchmark's result.
    before.Bitmap()->Assign(ThePhoto().pristine);
    before.Update();
    loaded = true;
  }
  TImageView after;
  after.SetBounds(0, 0, 189, 141);
  for (auto _ : state) {
    // Timed on purpose, and it also gives the operation unshifted colours each time.
    after.Bitmap()->Assign(*before.Bitmap());
    after.Update();
    if (hsl)
      after.Proc().HSLvar(kHue, kSaturation, kLightness);
    else
      after.Proc().IntensityRGBall(kRed, kGreen, kBlue);
    benchmark::ClobberMemory();
  }
  state.SetLabel(hsl ? "HSLvar" : "IntensityRGBall");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Photo::Bytes()));
}

// Registers each kernel with one thread and then with all cores: {1, 0}, {0, 0}, {1, 1}, {0, 1}
// and so on. Despite the variable's name, 1 means a single thread, as Threads reads it.
void KernelArgs(benchmark::internal::Benchmark* b) {
  for (int64_t kernel = 0; kernel < static_cast<int64_t>(HSLKernels().size()); ++kernel)
    for (int64_t allCores : {1, 0}) b->Args({allCores, kernel});
}
}  // namespace

// Argument 0: 1 = one thread, 0 = every core.
BENCHMARK(Copy)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time is used because CPU time of the calling thread would miss work done on other
// threads.
BENCHMARK(RGBFormulas)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RGBFast)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HSLFormulas)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HSLFast)->Apply(KernelArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
// Here the argument picks the operation, not the threads: 0 runs IntensityRGBall, 1 runs HSLvar.
BENCHMARK(Recompute)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::AddCustomContext("nproc", std::to_string(AllCores()));
  benchmark::AddCustomContext("image",
                              std::to_string(kWidth) + "x" + std::to_string(kHeight) + " ieRGB24");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
