// A 4.5 GiB output: a small Deflate input of three pages of 26000 x 20650 RGB pixels (1.5 GiB
// uncompressed each: a page buffer holds at most 2 GiB) converted by the tool, uncompressed and
// with PackBits. The third page takes a classic file past 4 GiB, so the output is written again
// from its start as BigTIFF; libtiff reads every page back, rows sampled across each and the
// rows of the strip at 4 GiB into the file. With --no-bigtiff it is refused. It takes about
// 2 GiB of memory and 10 GiB of disk, and runs alone.
#include <gtest/gtest.h>

#include <optional>

#include "cli_support.h"

namespace {
using namespace cli_support;

constexpr uint32_t kWidth = 26000, kHeight = 20650, kPages = 3;
constexpr uint64_t k4Gib = uint64_t{1} << 32, kRowBytes = uint64_t{kWidth} * 3;

// The samples of row y of a page: a pattern that tells pages, rows and columns apart.
void RowOf(uint32_t page, uint32_t y, Bytes& row) {
  row.resize(kRowBytes);
  for (size_t i = 0; i < row.size(); ++i)
    row[i] = static_cast<uint8_t>((i / 3) * 7 + y * 13 + i % 3 + page * 101);
}

void WritePage(TIFF* t, uint32_t page) {
  SetRgbTags(t, kWidth, kHeight, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_ZIPQUALITY, 1);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
  Bytes row;
  for (uint32_t y = 0; y < kHeight; ++y) {
    RowOf(page, y, row);
    ASSERT_GE(TIFFWriteScanline(t, row.data(), y, 0), 0);
  }
  ASSERT_TRUE(TIFFWriteDirectory(t));
}

// Whether libtiff decodes the strips of the page at the current directory that hold `rows` as
// the pattern, every row of them (whole strips: a compressed strip is read from its start).
void ExpectStrips(TIFF* t, uint32_t page, const std::vector<uint32_t>& rows) {
  uint32_t rowsPerStrip = 0;
  ASSERT_TRUE(TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip));
  Bytes strip(static_cast<size_t>(TIFFStripSize(t))), want;
  for (const uint32_t row : rows) {
    const uint32_t s = TIFFComputeStrip(t, row, 0), first = s * rowsPerStrip;
    const tmsize_t got = TIFFReadEncodedStrip(t, s, strip.data(), -1);
    const uint32_t end = std::min(first + rowsPerStrip, kHeight);
    ASSERT_EQ(got, static_cast<tmsize_t>(kRowBytes * (end - first))) << "page " << page;
    for (uint32_t y = first; y < end; ++y) {
      RowOf(page, y, want);
      ASSERT_TRUE(std::equal(want.begin(), want.end(), strip.begin() + kRowBytes * (y - first)))
          << "page " << page << " row " << y;
    }
  }
}

// The first row of the strip of the page at the current directory that holds the file's byte at
// 4 GiB, or none.
std::optional<uint32_t> RowAcross4Gib(TIFF* t) {
  uint64_t *offsets = nullptr, *counts = nullptr;
  uint32_t rowsPerStrip = 0;
  if (!TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets) ||
      !TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts) ||
      !TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip))
    return std::nullopt;
  for (uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s)
    if (offsets[s] <= k4Gib && k4Gib < offsets[s] + counts[s]) return s * rowsPerStrip;
  return std::nullopt;
}

bool complained = false;
void Complained(const char*, const char*, va_list) {
  complained = true;
}

TEST(TintwiseLarge, AnOutputPastFourGibIsWrittenAsBigTiffAndLibtiffReadsIt) {
  const Scratch dir;
  const std::string in = dir / "in.tif", out = dir / "out.tif";
  {
    TiffHandle t(TIFFOpen(in.c_str(), "w"));
    ASSERT_TRUE(t);
    for (uint32_t page = 0; page < kPages; ++page) WritePage(t.get(), page);
  }
  // Uncompressed, the third page is known to outgrow classic TIFF before it is written; PackBits
  // (which stores these rows in 129 bytes of 128) only once its strips pass 4 GiB.
  for (const uint16_t compression : {COMPRESSION_NONE, COMPRESSION_PACKBITS}) {
    const char* name = compression == COMPRESSION_NONE ? "none" : "packbits";
    SCOPED_TRACE(name);
    const RunResult r = RunTintwise({"convert", "--compression", name, in, out}, 600);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "tintwise: " + out +
                         ": written as BigTIFF: a classic TIFF file holds at most 4 GiB\n");
    EXPECT_GT(fs::file_size(out), uint64_t{9} << 29);  // 4.5 GiB

    const RunResult info = RunProgram("tiffinfo", {out}, 60);
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.err, "");
    EXPECT_NE(info.out.find("Image Width: 26000 Image Length: 20650"), std::string::npos);

    TIFFSetWarningHandler(Complained);
    TIFFSetErrorHandler(Complained);
    complained = false;
    {
      TiffHandle t(TIFFOpen(out.c_str(), "r"));
      ASSERT_TRUE(t);
      EXPECT_TRUE(TIFFIsBigTIFF(t.get()));
      EXPECT_EQ(TIFFNumberOfDirectories(t.get()), kPages);
      bool across = false;
      for (uint32_t page = 0; page < kPages; ++page) {
        ASSERT_TRUE(TIFFSetDirectory(t.get(), static_cast<tdir_t>(page)));
        EXPECT_EQ(Tag16(t.get(), TIFFTAG_COMPRESSION), compression);
        ExpectStrips(t.get(), page, {0, kHeight / 2, kHeight - 1});
        if (const std::optional<uint32_t> row = RowAcross4Gib(t.get())) {
          across = true;
          ExpectStrips(t.get(), page, {*row});
        }
      }
      EXPECT_TRUE(across) << "no strip holds the byte at 4 GiB";
    }
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    EXPECT_FALSE(complained);
  }
  // Classic asked for: refused once the strips pass 4 GiB, the old file (BigTIFF) kept.
  const RunResult r =
      RunTintwise({"convert", "--no-bigtiff", "--compression", "packbits", in, out}, 600);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "tintwise: " + out +
                       ": not written: a classic TIFF file holds at most 4 GiB and the output "
                       "passes it (--no-bigtiff); the file was not changed\n");
  TiffHandle kept(TIFFOpen(out.c_str(), "r"));
  ASSERT_TRUE(kept);
  EXPECT_TRUE(TIFFIsBigTIFF(kept.get()));
}

}  // namespace
