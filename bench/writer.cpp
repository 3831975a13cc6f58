// The TIFF writer beside libtiff on the same images, both writing to memory: a 24-megapixel RGB
// photograph uncompressed, with LZW and horizontal differencing, and with PackBits; and an A4
// page at 300 dpi as Group 4 fax.
#include <benchmark/benchmark.h>

#include <cstring>

#include "../tests/oracle/codecs_support.h"
#include "imaging/iebitmap.h"
#include "io/tiff/write/strips.h"
#include "io/tiff/write/write_tiff.h"

namespace {

using codecs_support::Bytes;

struct Photo {
  int width = 6000, height = 4000;
  Bytes rgb;  // rows of red, green, blue
  TIEBitmap bitmap;
  Photo() {
    rgb = codecs_support::Photo(width, height, 3);
    bitmap.Allocate(width, height, ieRGB24);
    for (int y = 0; y < height; ++y) {
      uint8_t* row = bitmap.RowPointer(y);
      const uint8_t* src = &rgb[size_t(y) * width * 3];
      for (int x = 0; x < width; ++x) {
        row[3 * x] = src[3 * x + 2];
        row[3 * x + 1] = src[3 * x + 1];
        row[3 * x + 2] = src[3 * x];
      }
    }
  }
};

struct Fax {
  int width = 2480, height = 3508;
  Bytes black;  // rows of set bits black, as libtiff takes them for WhiteIsZero
  TIEBitmap bitmap;
  Fax() {
    black = codecs_support::ScannedPage(width, height, 11);
    bitmap.Allocate(width, height, ieGray1);
    const size_t rowBytes = (size_t(width) + 7) / 8;
    for (int y = 0; y < height; ++y)
      for (size_t i = 0; i < rowBytes; ++i)
        bitmap.RowPointer(y)[i] = static_cast<uint8_t>(~black[y * rowBytes + i]);
  }
};

Photo& ThePhoto() {
  static Photo p;
  return p;
}
Fax& TheFax() {
  static Fax f;
  return f;
}

// Both writers write into memory kept from the previous round, so that the figures are of the
// writers and not of the system's page faults.
void Ours(benchmark::State& state, TIEBitmap& bitmap, int bits, int samples, uint8_t compression) {
  int64_t bytes = 0;
  TMemoryStream s;
  for (auto _ : state) {
    s.SetSize(0);
    TIOParamsVals p(nullptr);
    p.BitsPerSample = bits;
    p.SamplesPerPixel = samples;
    p.TiffCompression = compression;
    bool aborted = false;
    ProgressRecord progress(aborted);
    WriteTIFF(s, false, &bitmap, p, progress);
    if (aborted) state.SkipWithError("write aborted");
    bytes = s.Size();
    benchmark::DoNotOptimize(s.Memory());
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
}

// libtiff with the strips this writer makes, from rows already in file order.
void Libtiff(benchmark::State& state, const Bytes& rows, int width, int height, int rowLength,
             const codecs_support::Layout& layout) {
  int64_t bytes = 0;
  codecs_support::Layout l = layout;
  l.rowsPerStrip = static_cast<uint32_t>(PlanStrips(height, rowLength, l.compression).RowsPerStrip);
  (void)width;
  codecs_support::MemoryFile f;
  for (auto _ : state) {
    f.bytes.clear();
    {
      auto t = codecs_support::OpenMemory(f, "w");
      codecs_support::SetTags(t.get(), l);
      const size_t rowBytes = l.RowBytes();
      Bytes strip;
      for (uint32_t s = 0; s < l.Strips(); ++s) {
        const size_t offset = size_t(s) * l.Rps() * rowBytes, size = l.RowsIn(s) * rowBytes;
        // Differencing happens in place: then libtiff gets a copy, as a caller keeping its image
        // would give it.
        uint8_t* data = const_cast<uint8_t*>(rows.data()) + offset;
        if (l.predictor != 1) {
          strip.assign(data, data + size);
          data = strip.data();
        }
        if (TIFFWriteEncodedStrip(t.get(), s, data, static_cast<tmsize_t>(size)) < 0)
          state.SkipWithError("libtiff failed");
      }
    }
    bytes = static_cast<int64_t>(f.bytes.size());
    benchmark::DoNotOptimize(f.bytes.data());
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
}

codecs_support::Layout PhotoLayout(uint16_t compression, uint16_t predictor = 1) {
  codecs_support::Layout l;
  l.width = 6000;
  l.height = 4000;
  l.samples = 3;
  l.bits = 8;
  l.photometric = PHOTOMETRIC_RGB;
  l.compression = compression;
  l.predictor = predictor;
  return l;
}

void BM_Ours_RgbNone(benchmark::State& s) {
  Ours(s, ThePhoto().bitmap, 8, 3, 0);
}
void BM_Libtiff_RgbNone(benchmark::State& s) {
  Libtiff(s, ThePhoto().rgb, 6000, 4000, ThePhoto().bitmap.RowLength(),
          PhotoLayout(COMPRESSION_NONE));
}
void BM_Ours_RgbLzwPredictor(benchmark::State& s) {
  Ours(s, ThePhoto().bitmap, 8, 3, 5);
}
void BM_Libtiff_RgbLzwPredictor(benchmark::State& s) {
  Libtiff(s, ThePhoto().rgb, 6000, 4000, ThePhoto().bitmap.RowLength(),
          PhotoLayout(COMPRESSION_LZW, 2));
}
void BM_Ours_RgbPackBits(benchmark::State& s) {
  Ours(s, ThePhoto().bitmap, 8, 3, 8);
}
void BM_Libtiff_RgbPackBits(benchmark::State& s) {
  Libtiff(s, ThePhoto().rgb, 6000, 4000, ThePhoto().bitmap.RowLength(),
          PhotoLayout(COMPRESSION_PACKBITS));
}
void BM_Ours_A4Group4(benchmark::State& s) {
  Ours(s, TheFax().bitmap, 1, 1, 4);
}
void BM_Libtiff_A4Group4(benchmark::State& s) {
  codecs_support::Layout l;
  l.width = 2480;
  l.height = 3508;
  l.bits = 1;
  l.photometric = PHOTOMETRIC_MINISWHITE;
  l.compression = COMPRESSION_CCITTFAX4;
  Libtiff(s, TheFax().black, 2480, 3508, TheFax().bitmap.RowLength(), l);
}

}  // namespace

BENCHMARK(BM_Ours_RgbNone)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Libtiff_RgbNone)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Ours_RgbLzwPredictor)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Libtiff_RgbLzwPredictor)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Ours_RgbPackBits)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Libtiff_RgbPackBits)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Ours_A4Group4)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Libtiff_A4Group4)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
