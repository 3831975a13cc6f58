// The strip codecs against libtiff's on the same strips, both in memory (libtiff through its
// client I/O on a mapped buffer), so no disk time is counted:
//   LZW with predictor and PackBits on a 24-megapixel RGB photograph (6000 x 4000),
//   Modified Huffman, Group 3 (1-D and 2-D) and Group 4 on an A4 page at 300 dpi (2480 x 3508)
//   of scanned-page content (text, rules, a halftone picture, speckle).
// Strips are cut as the writer cuts them (about 512 KiB of rows), and both sides decode from
// strip bytes already in memory. Each side does what its reader or writer does per strip: ours
// decodes row by row into a row buffer (and undoes the predictor), and prepares each row it
// encodes; libtiff decodes and encodes whole strips (its predictor works in place on a fresh
// copy). At the end the ratio of the CPU times, libtiff / ours, is printed for every codec
// (>= 1: ours at least as fast), from the fastest of five repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "../tests/oracle/codecs_support.h"
#include "io/codecs/lzw.h"
#include "io/codecs/strip_codec.h"

namespace {

using namespace codecs_support;

// One image, its strips as libtiff wrote them, and libtiff's file to read them from.
struct Workload {
  Layout layout;
  Bytes pixels;
  std::vector<Bytes> raw;
  MemoryFile file;
};

Layout PhotoLayout(uint16_t compression, uint16_t predictor) {
  Layout l;
  l.width = 6000;
  l.height = 4000;
  l.samples = 3;
  l.photometric = PHOTOMETRIC_RGB;
  l.compression = compression;
  l.predictor = predictor;
  l.rowsPerStrip = 524288 / (6000 * 3);  // 29 rows
  return l;
}

Layout PageLayout(uint16_t compression, uint32_t group3Options) {
  Layout l;
  l.width = 2480;
  l.height = 3508;
  l.bits = 1;
  l.photometric = PHOTOMETRIC_MINISWHITE;
  l.compression = compression;
  l.group3Options = group3Options;
  l.rowsPerStrip = 3508 / 2;  // 312-byte padded rows: two strips of 512 KiB or more
  return l;
}

const Bytes& PhotoPixels() {
  static const Bytes pixels = Photo(6000, 4000, 42);
  return pixels;
}

const Bytes& PagePixels() {
  static const Bytes pixels = ScannedPage(2480, 3508, 42);
  return pixels;
}

Workload& Get(const std::string& name) {
  static std::map<std::string, Workload> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  Workload w;
  if (name == "LZW") w.layout = PhotoLayout(COMPRESSION_LZW, 2);
  if (name == "PackBits") w.layout = PhotoLayout(COMPRESSION_PACKBITS, 1);
  if (name == "MH") w.layout = PageLayout(COMPRESSION_CCITTRLE, 0);
  if (name == "G3-1D") w.layout = PageLayout(COMPRESSION_CCITTFAX3, 0);
  if (name == "G3-2D") w.layout = PageLayout(COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING);
  if (name == "G4") w.layout = PageLayout(COMPRESSION_CCITTFAX4, 0);
  w.pixels = w.layout.bits == 1 ? PagePixels() : PhotoPixels();
  w.file = WriteWithLibtiff(w.layout, w.pixels);
  TiffPtr t = OpenMemory(w.file, "r");
  w.raw = RawStrips(t.get());
  return cache.emplace(name, std::move(w)).first->second;
}

// --- ours ---------------------------------------------------------------------------------------

StripCodecSetup SetupOf(const Layout& l) {
  StripCodecSetup setup;
  setup.Compression = l.compression;
  setup.T4Options = l.group3Options;
  setup.Width = static_cast<int>(l.width);
  setup.RowLength = static_cast<int64_t>(l.RowBytes());
  setup.LzwDecoder = DefaultTiffLzwDecoder;
  setup.LzwEncoder = DefaultTiffLzwEncoder;
  return setup;
}

// Decodes every strip as the reader does (one decoder begun on each strip); returns a checksum
// of the rows.
uint64_t DecodeAllOurs(const Workload& w) {
  const Layout& l = w.layout;
  const size_t rowBytes = l.RowBytes();
  Bytes row(rowBytes);
  uint64_t sum = 0;
  const std::unique_ptr<StripDecoder> decoder = MakeStripDecoder(SetupOf(l));
  for (uint32_t s = 0; s < l.Strips(); ++s) {
    // Straight from the strip's bytes in memory, as libtiff decodes from its mapped file.
    decoder->Begin(w.raw[s].data(), static_cast<int64_t>(w.raw[s].size()));
    for (uint32_t r = 0; r < l.RowsIn(s); ++r) {
      const uint8_t* decoded = nullptr;
      if (!decoder->DecodeRow(row.data(), decoded).Ok() || !decoded) return 0;
      if (l.compression == COMPRESSION_LZW) {
        std::memcpy(row.data(), decoded, rowBytes);
        Accumulate(row.data(), l.width, l.samples);
      }
      sum += 1 + row[r % rowBytes];
    }
  }
  return sum;
}

// Encodes every strip as the writer does; returns the bytes written.
int64_t EncodeAllOurs(const Workload& w, TMemoryStream& stream) {
  const Layout& l = w.layout;
  const size_t rowBytes = l.RowBytes();
  Bytes row(rowBytes);
  const std::unique_ptr<StripEncoder> encoder = MakeStripEncoder(SetupOf(l));
  for (uint32_t s = 0; s < l.Strips(); ++s) {
    for (uint32_t r = 0; r < l.RowsIn(s); ++r) {
      const uint8_t* source = w.pixels.data() + (s * l.Rps() + r) * rowBytes;
      if (l.compression == COMPRESSION_LZW) {
        DifferenceInto(row.data(), source, l.width, l.samples);  // the writer's row preparation
        source = row.data();
      }
      encoder->EncodeRow(source, stream);
    }
    encoder->EndStrip(stream);
  }
  return stream.Size();
}

// --- libtiff ------------------------------------------------------------------------------------

uint64_t DecodeAllLibtiff(TIFF* t, const Workload& w, Bytes& out) {
  uint64_t sum = 0;
  for (uint32_t s = 0; s < w.layout.Strips(); ++s) {
    const tmsize_t got = TIFFReadEncodedStrip(t, s, out.data(), static_cast<tmsize_t>(out.size()));
    if (got <= 0) return 0;
    sum += 1 + out[s % got];
  }
  return sum;
}

int64_t EncodeAllLibtiff(const Workload& w, MemoryFile& file) {
  const Layout& l = w.layout;
  const size_t stripBytes = static_cast<size_t>(l.Rps()) * l.RowBytes();
  Bytes strip(stripBytes);
  {
    TiffPtr t = OpenMemory(file, "w");
    SetTags(t.get(), l);
    for (uint32_t s = 0; s < l.Strips(); ++s) {
      const size_t n = l.RowsIn(s) * l.RowBytes();
      // A fresh copy: the predictor works in place on the data it is given.
      std::memcpy(strip.data(), w.pixels.data() + s * stripBytes, n);
      TIFFWriteEncodedStrip(t.get(), s, strip.data(), static_cast<tmsize_t>(n));
    }
  }
  return static_cast<int64_t>(file.bytes.size());
}

// --- benchmarks ---------------------------------------------------------------------------------

void Decode(benchmark::State& state, const std::string& name, bool ours) {
  Workload& w = Get(name);
  TiffPtr t = OpenMemory(w.file, "r");
  Bytes out(static_cast<size_t>(TIFFStripSize(t.get())));
  uint64_t sum = 0;
  for (auto _ : state) {
    sum = ours ? DecodeAllOurs(w) : DecodeAllLibtiff(t.get(), w, out);
    benchmark::DoNotOptimize(sum);
  }
  if (sum == 0) state.SkipWithError("decoding failed");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.pixels.size()));
}

void Encode(benchmark::State& state, const std::string& name, bool ours) {
  Workload& w = Get(name);
  int64_t size = 0;
  for (auto _ : state) {
    if (ours) {
      TMemoryStream stream;
      stream.Bytes().reserve(w.file.bytes.size() * 2);
      size = EncodeAllOurs(w, stream);
    } else {
      MemoryFile file;
      file.bytes.reserve(w.file.bytes.size() * 2);
      size = EncodeAllLibtiff(w, file);
    }
    benchmark::DoNotOptimize(size);
  }
  state.counters["compression"] = static_cast<double>(w.pixels.size()) / static_cast<double>(size);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.pixels.size()));
}

void Register() {
  for (const char* name : {"LZW", "PackBits", "MH", "G3-1D", "G3-2D", "G4"}) {
    for (const char* direction : {"decode", "encode"}) {
      for (bool ours : {true, false}) {
        const std::string label =
            std::string(name) + "/" + direction + "/" + (ours ? "ours" : "libtiff");
        const bool decode = direction[0] == 'd';
        benchmark::RegisterBenchmark(
            label.c_str(),
            [=](benchmark::State& s) { decode ? Decode(s, name, ours) : Encode(s, name, ours); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5)
            ->Repetitions(5)
            ->ComputeStatistics(
                "min",
                [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
            ->ReportAggregatesOnly(true);
      }
    }
  }
}

// Prints the usual table, then libtiff / ours of the fastest of the five repetitions, in CPU
// time: on a machine shared with other work, the fastest run is the one least disturbed, and CPU
// time leaves out the waits for a core.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.aggregate_name == "min")
        fastest_[run.run_name.function_name] = run.GetAdjustedCPUTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf(
        "\nlibtiff CPU time / our CPU time (fastest of 5; >= 1.00: ours at least as fast), %u "
        "cores\n",
        std::thread::hardware_concurrency());
    for (const auto& [label, ours] : fastest_) {
      const auto slash = label.rfind("/ours");
      if (slash == std::string::npos) continue;
      const std::string base = label.substr(0, slash);
      const auto theirs = fastest_.find(base + "/libtiff");
      if (theirs == fastest_.end()) continue;
      std::printf("  %-16s ours %9.2f ms  libtiff %9.2f ms  ratio %5.2f\n", base.c_str(), ours,
                  theirs->second, theirs->second / ours);
    }
  }

 private:
  std::map<std::string, double> fastest_;
};

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
