// A 4.5 GiB output: a small Deflate input of three pages of 26000 x 20650 RGB pixels (1.5 GiB
// uncompressed each: a page buffer holds at most 2 GiB) converted uncompressed by the tool.
// The third page would take a classic file past 4 GiB, so the output is written again from its
// start as BigTIFF; libtiff reads every page back, rows sampled across each and on both sides
// of 4 GiB into the file. It takes about 2 GiB of memory and 10 GiB of disk, and runs alone.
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

// Whether libtiff's rows of the page at the current directory are the pattern, at `rows`.
void ExpectRows(TIFF* t, uint32_t page, const std::vector<uint32_t>& rows) {
  Bytes want, got(static_cast<size_t>(TIFFScanlineSize(t)));
  ASSERT_EQ(got.size(), kRowBytes);
  for (uint32_t y : rows) {
    ASSERT_GE(TIFFReadScanline(t, got.data(), y, 0), 0) << "page " << page << " row " << y;
    RowOf(page, y, want);
    ASSERT_EQ(got, want) << "page " << page << " row " << y;
  }
}

// The row of the page at the current directory that holds the file's byte at 4 GiB, or none.
std::optional<uint32_t> RowAt4Gib(TIFF* t) {
  uint64_t* offsets = nullptr;
  uint32_t rowsPerStrip = 0;
  if (!TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets) ||
      !TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip))
    return std::nullopt;
  const uint32_t strips = TIFFNumberOfStrips(t);
  for (uint32_t s = 0; s < strips; ++s) {
    const uint64_t end = offsets[s] + kRowBytes * rowsPerStrip;
    if (offsets[s] <= k4Gib && k4Gib < end)
      return static_cast<uint32_t>(s * rowsPerStrip + (k4Gib - offsets[s]) / kRowBytes);
  }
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
  const RunResult r =
      RunTintwise({"convert", "--all-pages", "--compression", "none", in, out}, 600);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "tintwise: " + out +
                       ": written as BigTIFF: a classic TIFF file holds at most "
                       "4 GiB\n");
  EXPECT_GT(fs::file_size(out), uint64_t{9} << 29);  // 4.5 GiB

  const RunResult info = RunProgram("tiffinfo", {out});
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.err, "");
  EXPECT_NE(info.out.find("Image Width: 26000 Image Length: 20650"), std::string::npos) << info.out;

  TIFFSetWarningHandler(Complained);
  TIFFSetErrorHandler(Complained);
  {
    TiffHandle t(TIFFOpen(out.c_str(), "r"));
    ASSERT_TRUE(t);
    EXPECT_TRUE(TIFFIsBigTIFF(t.get()));
    EXPECT_EQ(TIFFNumberOfDirectories(t.get()), kPages);
    std::optional<uint32_t> across;
    for (uint32_t page = 0; page < kPages; ++page) {
      ASSERT_TRUE(TIFFSetDirectory(t.get(), static_cast<tdir_t>(page)));
      EXPECT_EQ(Tag16(t.get(), TIFFTAG_COMPRESSION), COMPRESSION_NONE);
      ExpectRows(t.get(), page, {0, 1, kHeight / 2, kHeight - 1});
      if (const std::optional<uint32_t> row = RowAt4Gib(t.get())) {
        across = row;
        ExpectRows(t.get(), page, {*row - 1, *row, *row + 1});
      }
    }
    EXPECT_TRUE(across) << "no page's data crosses 4 GiB";
  }
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
  EXPECT_FALSE(complained);
}

}  // namespace
