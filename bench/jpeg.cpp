// JPEG-compressed TIFF against libtiff on the same bytes in memory, a 12-megapixel photograph
// (4000 x 3000): reading a YCbCr page of 64-row strips at quality 85 that libtiff wrote (ours
// through ReadTIFF into a new heap buffer, on every core and on one or two threads; libtiff
// through TIFFReadEncodedStrip with its RGB colour mode into a buffer it reuses, or a new one
// each time), and compressing the image as one JPEG strip at quality 80 (ours through
// WriteJPEGStream, libtiff writing a YCbCr JPEG page from RGB rows). Both sides drive the same
// libjpeg.
#include <benchmark/benchmark.h>

#include <memory>

#include "../tests/oracle/reader_support.h"
#include "io/jpeg/jpeg_stream.h"
#include "io/jpeg/jpeg_testing.h"
#include "platform/ordered_run.h"

namespace {

using reader_support::Bytes;

constexpr int kWidth = 4000, kHeight = 3000, kRows = 64;

const jpegtest::Image& Scene() {
  static const jpegtest::Image img = jpegtest::MakeScene(kWidth, kHeight);
  return img;
}

Bytes LibtiffJpeg(int quality, int rowsPerStrip) {
  const jpegtest::Image& img = Scene();
  return reader_support::WriteWithLibtiff(1, [&](TIFF* t, int) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, quality);
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    for (int y = 0; y < kHeight; ++y) TIFFWriteScanline(t, const_cast<uint8_t*>(img.Row(y)), y, 0);
  });
}

const Bytes& ReadWorkload() {
  static const Bytes file = LibtiffJpeg(85, kRows);
  return file;
}

// Ours on every core, or with `state.range(0)` threads.
void BM_ReadOurs(benchmark::State& state) {
  const Bytes& file = ReadWorkload();
  LimitOrderedRunThreads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TIEBitmap bitmap;
    bitmap.SetLocation(ieHeap);
    bitmap.MemoryThreshold = 1 << 30;
    TMemoryStream stream(file);
    TIOParamsVals params;
    bool aborted = false;
    ProgressRecord p(aborted);
    int32_t pages = 0;
    std::unique_ptr<TIEMask> mask;
    ReadTIFF(bitmap, stream, pages, params, p, mask);
    if (aborted) state.SkipWithError("our reader aborted");
    benchmark::DoNotOptimize(bitmap.RowPointer(0));
  }
  LimitOrderedRunThreads(0);
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

// libtiff's strips into one image buffer; with `fresh`, a new buffer each time, as our reader
// makes one (whose first touch costs page faults), else the same buffer over and over.
void ReadLibtiff(benchmark::State& state, bool fresh) {
  const Bytes& file = ReadWorkload();
  const size_t imageBytes = size_t{kWidth} * kHeight * 3;
  auto image = std::make_unique_for_overwrite<uint8_t[]>(imageBytes);
  for (auto _ : state) {
    if (fresh) image = std::make_unique_for_overwrite<uint8_t[]>(imageBytes);
    reader_support::MemoryFile f{file};
    reader_support::TiffPtr t = reader_support::OpenMemoryFile(f, "r");
    TIFFSetField(t.get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    const tmsize_t stripBytes = TIFFStripSize(t.get());
    for (uint32_t s = 0; s < TIFFNumberOfStrips(t.get()); ++s)
      TIFFReadEncodedStrip(t.get(), s, image.get() + s * stripBytes, -1);
    benchmark::DoNotOptimize(image.get());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

void BM_ReadLibtiff(benchmark::State& state) {
  ReadLibtiff(state, false);
}
void BM_ReadLibtiffFreshImage(benchmark::State& state) {
  ReadLibtiff(state, true);
}

void BM_WriteOurs(benchmark::State& state) {
  TIEBitmap bitmap;
  bitmap.SetLocation(ieHeap);
  bitmap.MemoryThreshold = 1 << 30;
  jpegtest::FillBitmap(bitmap, Scene());
  for (auto _ : state) {
    TMemoryStream out;
    TIOParamsVals params(nullptr);
    bool aborted = false;
    ProgressRecord p(aborted);
    WriteJPEGStream(out, bitmap, params, p);
    if (aborted) state.SkipWithError("our writer aborted");
    benchmark::DoNotOptimize(out.Bytes().data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

void BM_WriteLibtiff(benchmark::State& state) {
  Scene();
  for (auto _ : state) benchmark::DoNotOptimize(LibtiffJpeg(80, kHeight).data());
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

BENCHMARK(BM_ReadOurs)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLibtiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLibtiffFreshImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLibtiff)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
