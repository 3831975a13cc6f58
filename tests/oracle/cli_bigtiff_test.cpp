// BigTIFF through the tool: the output keeps the input's form (classic or BigTIFF) unless
// --bigtiff or --no-bigtiff asks for one, in convert and adjust; libtiff reads every page with
// the input's samples and without a warning; pages kept as stored (their tiles too) are copied
// into the output's form. (A classic output past 4 GiB becoming BigTIFF is the large test's.)
#include <gtest/gtest.h>

#include <cstdarg>

#include "cli_support.h"

namespace {
using namespace cli_support;

constexpr int kPages = 3, kWidth = 45, kHeight = 37;

// A page of RGB samples that tells pages apart, in strips or 16 x 16 tiles, LZW.
void WritePage(TIFF* t, int page, bool tiled) {
  SetRgbTags(t, kWidth, kHeight, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  TIFFSetField(t, TIFFTAG_PAGENUMBER, page, kPages);
  Bytes pixels(size_t{kWidth} * kHeight * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + page * 50);
  const size_t rowBytes = size_t{kWidth} * 3;
  if (tiled) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    Bytes tile(static_cast<size_t>(TIFFTileSize(t)));
    for (int ty = 0; ty < kHeight; ty += 16)
      for (int tx = 0; tx < kWidth; tx += 16) {
        std::fill(tile.begin(), tile.end(), 0);
        for (int y = ty; y < std::min(ty + 16, kHeight); ++y)
          for (int x = tx; x < std::min(tx + 16, kWidth); ++x)
            std::memcpy(&tile[(size_t(y - ty) * 16 + size_t(x - tx)) * 3],
                        &pixels[size_t(y) * rowBytes + size_t(x) * 3], 3);
        ASSERT_GE(TIFFWriteTile(t, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0), 0);
      }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
    for (int y = 0; y < kHeight; ++y)
      ASSERT_GE(TIFFWriteScanline(t, &pixels[size_t(y) * rowBytes], uint32_t(y), 0), 0);
  }
  ASSERT_TRUE(TIFFWriteDirectory(t));
}

void WriteFixture(const std::string& path, bool big, bool tiled) {
  TiffHandle t(TIFFOpen(path.c_str(), big ? "w8" : "w"));
  ASSERT_TRUE(t);
  for (int page = 0; page < kPages; ++page) WritePage(t.get(), page, tiled);
}

bool complained = false;
void Complained(const char*, const char*, va_list) {
  complained = true;
}

// libtiff's view of a file: its form, and each page's samples and whether it is tiled.
struct Read {
  bool big = false;
  std::vector<Samples> pages;
  std::vector<bool> tiled;
  bool complained = false;
};
Read ReadBack(const std::string& path) {
  Read r;
  TIFFSetWarningHandler(Complained);
  TIFFSetErrorHandler(Complained);
  complained = false;
  {
    TiffHandle t(TIFFOpen(path.c_str(), "r"));
    if (t) {
      r.big = TIFFIsBigTIFF(t.get());
      do {
        Samples s;
        EXPECT_TRUE(ReadSamples(t.get(), s)) << path;
        r.pages.push_back(s);
        r.tiled.push_back(TIFFIsTiled(t.get()));
      } while (TIFFReadDirectory(t.get()));
    }
  }
  r.complained = complained;
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
  return r;
}

TEST(TintwiseBigTiff, TheOutputKeepsTheInputsFormUnlessOneIsAskedFor) {
  const Scratch dir;
  const std::string classic = dir / "classic.tif", big = dir / "big.tif", out = dir / "out.tif";
  WriteFixture(classic, false, false);
  WriteFixture(big, true, false);
  struct Case {
    std::vector<std::string> args;
    bool bigInput, bigOutput;
  };
  const Case cases[] = {
      {{"convert"}, false, false},
      {{"convert"}, true, true},
      {{"convert", "--bigtiff"}, false, true},
      {{"convert", "--no-bigtiff"}, true, false},
      {{"convert", "--compression", "zstd"}, true, true},
      {{"convert", "--compression", "none", "--bigtiff"}, false, true},
      {{"adjust", "--rgb", "0,0,0"}, true, true},
      {{"adjust", "--rgb", "0,0,0", "--no-bigtiff"}, true, false},
      {{"adjust", "--rgb", "0,0,0", "--bigtiff"}, false, true},
  };
  const Read want = ReadBack(classic);
  ASSERT_EQ(want.pages.size(), size_t{kPages});
  ASSERT_FALSE(want.complained);
  for (const Case& c : cases) {
    std::string label = c.bigInput ? "BigTIFF input:" : "classic input:";
    for (const std::string& a : c.args) label += " " + a;
    SCOPED_TRACE(label);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {c.bigInput ? big : classic, out});
    const RunResult r = RunTintwise(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Read got = ReadBack(out);
    EXPECT_EQ(got.big, c.bigOutput);
    EXPECT_FALSE(got.complained);
    ASSERT_EQ(got.pages.size(), want.pages.size());
    for (size_t page = 0; page < want.pages.size(); ++page)
      EXPECT_EQ(got.pages[page].data, want.pages[page].data) << "page " << page;
    const RunResult info = RunProgram("tiffinfo", {out});
    EXPECT_EQ(info.err, "");
  }
}

// adjust --page 1 decodes and writes page 1 only; pages 0 and 2 keep their stored tiles, whose
// offsets the output's form gives (LONG8 in a BigTIFF input, LONG in a classic output).
TEST(TintwiseBigTiff, PagesKeptAsStoredAreCopiedIntoTheOutputsForm) {
  const Scratch dir;
  const std::string in = dir / "in.tif", out = dir / "out.tif";
  WriteFixture(in, true, true);
  const Read want = ReadBack(in);
  ASSERT_TRUE(want.big);
  for (const char* form : {"", "--no-bigtiff", "--bigtiff"}) {
    SCOPED_TRACE(form);
    std::vector<std::string> args = {"adjust", "--rgb", "0,0,0", "--page", "1"};
    if (*form) args.push_back(form);
    args.insert(args.end(), {in, out});
    const RunResult r = RunTintwise(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Read got = ReadBack(out);
    EXPECT_EQ(got.big, std::string(form) != "--no-bigtiff");
    EXPECT_FALSE(got.complained);
    ASSERT_EQ(got.pages.size(), size_t{kPages});
    EXPECT_EQ(got.tiled, (std::vector<bool>{true, false, true}));
    for (size_t page = 0; page < want.pages.size(); ++page)
      EXPECT_EQ(got.pages[page].data, want.pages[page].data) << "page " << page;
  }
}

}  // namespace
