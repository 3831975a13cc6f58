// The whole TIFF reader against libtiff on the same file bytes in memory (libtiff through
// TIFFClientOpen on a mapped buffer), so no disk time is counted:
//   a 24-megapixel RGB photograph (6000 x 4000), LZW with the horizontal predictor;
//   an A4 page at 300 dpi (2480 x 3508) of text-like content, CCITT Group 4.
// Each side opens the file, parses its directory and decodes every strip into a whole image in
// memory: ours through ReadTIFF into a heap TIEBitmap (24-bit blue, green, red, or bilevel),
// libtiff through TIFFReadEncodedStrip into one buffer. At the end the ratio libtiff time / our
// time (medians of 5) is printed for both (>= 1: ours at least as fast).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "../tests/oracle/codecs_support.h"
#include "imaging/iebitmap.h"
#include "io/ioparams.h"
#include "io/tiff/read/read_tiff.h"
#include "platform/stream.h"

namespace {

using codecs_support::Bytes;
using codecs_support::Layout;

struct Workload {
  Layout layout;
  codecs_support::MemoryFile file;
};

Workload& Get(const std::string& name) {
  static std::map<std::string, Workload> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  Workload w;
  Bytes pixels;
  if (name == "LZW") {
    w.layout.width = 6000;
    w.layout.height = 4000;
    w.layout.samples = 3;
    w.layout.photometric = PHOTOMETRIC_RGB;
    w.layout.compression = COMPRESSION_LZW;
    w.layout.predictor = 2;
    w.layout.rowsPerStrip = 524288 / (6000 * 3);
    pixels = codecs_support::Photo(6000, 4000, 42);
  } else {
    w.layout.width = 2480;
    w.layout.height = 3508;
    w.layout.bits = 1;
    w.layout.photometric = PHOTOMETRIC_MINISWHITE;
    w.layout.compression = COMPRESSION_CCITTFAX4;
    pixels = codecs_support::ScannedPage(2480, 3508, 42);
  }
  w.file = codecs_support::WriteWithLibtiff(w.layout, pixels);
  return cache.emplace(name, std::move(w)).first->second;
}

std::map<std::string, double> seconds;  // per iteration, by benchmark

void CountBytes(benchmark::State& state, const Workload& w) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.file.bytes.size()));
}

void Ours(benchmark::State& state, const std::string& name) {
  Workload& w = Get(name);
  TMemoryStream stream(w.file.bytes);
  for (auto _ : state) {
    TIEBitmap bitmap;
    bitmap.SetLocation(ieHeap);
    bitmap.MemoryThreshold = INT32_MAX;
    TIOParamsVals params;
    bool aborted = false;
    ProgressRecord progress(aborted);
    std::unique_ptr<TIEMask> mask;
    int32_t pages = 0;
    stream.SetPosition(0);
    ReadTIFF(bitmap, stream, pages, params, progress, mask);
    if (aborted || bitmap.Width() != static_cast<int>(w.layout.width))
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(bitmap.RowPointer(bitmap.Height() / 2));
  }
  CountBytes(state, w);
}

void Libtiff(benchmark::State& state, const std::string& name) {
  Workload& w = Get(name);
  for (auto _ : state) {
    // A new image each time, as ours allocates its buffer on every read.
    Bytes image(w.layout.RowBytes() * w.layout.height);
    w.file.pos = 0;
    codecs_support::TiffPtr t = codecs_support::OpenMemory(w.file, "r");
    const tmsize_t stripBytes = TIFFStripSize(t.get());
    const uint32_t strips = TIFFNumberOfStrips(t.get());
    for (uint32_t s = 0; s < strips; ++s) {
      const size_t at = static_cast<size_t>(s) * static_cast<size_t>(stripBytes);
      if (TIFFReadEncodedStrip(
              t.get(), s, image.data() + at,
              static_cast<tmsize_t>(std::min(image.size() - at, size_t(stripBytes)))) < 0)
        state.SkipWithError("libtiff decode failed");
    }
    benchmark::DoNotOptimize(image.data());
  }
  CountBytes(state, w);
}

void Register() {
  for (const char* name : {"LZW", "G4"}) {
    benchmark::RegisterBenchmark((std::string("Reader/ours/") + name).c_str(), Ours,
                                 std::string(name))
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark((std::string("Reader/libtiff/") + name).c_str(), Libtiff,
                                 std::string(name))
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  }
}

// Collects the per-iteration times to print the ratios after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.aggregate_name == "median")
        seconds[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Register();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"LZW", "G4"}) {
    const auto ours = seconds.find(std::string("Reader/ours/") + name);
    const auto theirs = seconds.find(std::string("Reader/libtiff/") + name);
    if (ours != seconds.end() && theirs != seconds.end() && ours->second > 0)
      std::printf("%-4s ours %7.2f ms  libtiff %7.2f ms  ratio libtiff/ours %.2f\n", name,
                  ours->second, theirs->second, theirs->second / ours->second);
  }
  benchmark::Shutdown();
  return 0;
}
