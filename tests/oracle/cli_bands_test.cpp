// convert and adjust band by band: a page of RGB rows goes through in bands, and the output is
// the one the whole-page path writes (--allow-damaged keeps a page on that path) byte for byte,
// over the corpus and pages of every layout, on one thread and on all. A damaged strip met after
// bands have been written fails the run and leaves OUT as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {
using namespace cli_support;

RunResult ShellIn(const Scratch& dir, const std::string& line) {
  const std::string tool = Quote(std::string(TINTWISE_BIN_DIR) + "/tintwise");
  return RunShell([&](const std::string& redirect) {
    return "cd " + Quote(dir / "") + " && T=" + tool + " && (" + line + ")" + redirect;
  });
}

// The commands, each run band by band and whole; `%s` is where the whole run's option goes.
const char* const kCommands[] = {
    "convert",
    "convert --compression none",
    "convert --compression lzw",
    "convert --compression packbits",
    "convert --compression deflate",
    "convert --bits 16 --compression lzw",
    "adjust --hsl 30,10,-5",
    "adjust --rgb 20,-10,5 --compression deflate",
};
const char* const kThreads[] = {"taskset -c 0 ", ""};

// The commands for small pages, of one band mostly: a compression of each kind.
const char* const kFewCommands[] = {
    "convert",
    "convert --compression lzw",
    "convert --compression packbits",
    "adjust --hsl 30,10,-5",
    "adjust --rgb 20,-10,5 --compression deflate",
};

// Runs every command on `input` (a path the shell takes as it is) both ways and compares.
void ExpectSameBothWays(const Scratch& dir, const std::string& input,
                        std::span<const char* const> commands = kCommands) {
  for (const char* command : commands)
    for (const char* threads : kThreads) {
      SCOPED_TRACE(std::string(threads) + command + " " + input);
      const std::string run = std::string(threads) + "$T " + command;
      const RunResult banded = ShellIn(dir, run + " " + input + " banded.tif");
      const RunResult whole = ShellIn(dir, run + " --allow-damaged " + input + " whole.tif");
      ASSERT_EQ(banded.status, whole.status) << banded.err << whole.err;
      if (banded.status != 0) continue;
      EXPECT_TRUE(FileBytes(dir / "banded.tif") == FileBytes(dir / "whole.tif"));
    }
}

}  // namespace

TEST(TintwiseBands, EveryCorpusFileGivesTheWholePagesBytes) {
  const Scratch dir;
  for (const auto& entry : std::filesystem::directory_iterator(TINTWISE_CORPUS))
    ExpectSameBothWays(dir, Quote(entry.path().string()), kFewCommands);
}

// Pages of many bands: strips and tiles of every compression libtiff writes, 16-bit samples,
// two pages, standard input and output.
TEST(TintwiseBands, PagesOfManyBandsInEveryLayoutGiveTheWholePagesBytes) {
  const Scratch dir;
  // 18 MB of rows: two bands, the first ending inside a strip of the input and of the output.
  WriteRgbPage(dir / "plain.tif", 256, 24000, 3);
  const struct {
    const char* name;
    const char* make;
  } inputs[] = {
      {"plain.tif", "true"},
      {"lzw.tif", "tiffcp -c lzw:2 -r 16 plain.tif lzw.tif"},
      {"zip.tif", "tiffcp -c zip -r 40 plain.tif zip.tif"},
      // A first strip taller than a band: the band is that strip, decoded once.
      {"tall.tif", "tiffcp -c lzw -r 20000 plain.tif tall.tif"},
      {"packbits.tif", "tiffcp -c packbits plain.tif packbits.tif"},
      {"jpeg.tif", "tiffcp -c jpeg -r 16 plain.tif jpeg.tif"},
      {"tiled.tif", "tiffcp -c lzw -t -w 256 -l 128 plain.tif tiled.tif"},
      {"wide.tif", "$T convert --bits 16 --compression none plain.tif wide.tif"},
      {"two.tif", "tiffcp lzw.tif tiled.tif two.tif"},
  };
  for (const auto& in : inputs) {
    ASSERT_EQ(ShellIn(dir, in.make).status, 0) << in.make;
    ExpectSameBothWays(dir, in.name);
  }
  ExpectSameBothWays(dir, "--page all two.tif");
  ExpectSameBothWays(dir, "- < lzw.tif");
  const RunResult out =
      ShellIn(dir, "$T convert lzw.tif - > piped.tif && $T convert lzw.tif file.tif");
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_TRUE(FileBytes(dir / "piped.tif") == FileBytes(dir / "file.tif"));
}

// Bilevel pages of many bands (90000 rows of 1728 pixels, 19 MB; a band is 24 strips of 2432
// rows): Group 3 one- and two-dimensional, Group 4 and PackBits strips of 64 rows, converted into
// each compression a bilevel page takes.
TEST(TintwiseBands, BilevelPagesOfManyBandsGiveTheWholePagesBytes) {
  const Scratch dir;
  {
    const int width = 1728, height = 90000;
    TiffHandle t(TIFFOpen((dir / "plain.tif").c_str(), "w"));
    ASSERT_TRUE(t);
    TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, 64);
    Bytes row(width / 8);
    // Runs that change from row to row, as text and lines do.
    for (int y = 0; y < height; ++y) {
      for (size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<uint8_t>((i + y / 7) % 11 < 3 ? 0xFF : (y % 5 == 0 ? 0x0F : 0));
      ASSERT_GE(TIFFWriteScanline(t.get(), row.data(), y, 0), 0);
    }
  }
  const char* const commands[] = {
      "convert",
      "convert --compression none",
      "convert --compression g3",
      "convert --compression g3-2d",
      "convert --compression g4",
      "convert --compression lzw",
  };
  const struct {
    const char* name;
    const char* make;
  } inputs[] = {
      {"g4.tif", "tiffcp -c g4 plain.tif g4.tif"},
      {"g3.tif", "tiffcp -c g3:1d plain.tif g3.tif"},
      {"g3-2d.tif", "tiffcp -c g3:2d:fill plain.tif g3-2d.tif"},
      {"packbits.tif", "tiffcp -c packbits plain.tif packbits.tif"},
  };
  for (const auto& in : inputs) {
    ASSERT_EQ(ShellIn(dir, in.make).status, 0) << in.make;
    ExpectSameBothWays(dir, in.name, commands);
  }
}

// A run stopped after bands have been written (the page of 43 MB of rows is five bands), by the
// last strip damaged or by a write that fails (files may grow to 30000 blocks, or to 20000,
// while later bands are decoded; the output needs 43 MB): the run fails naming why, and OUT
// keeps its old content with nothing left beside it.
TEST(TintwiseBands, ARunStoppedPartWayLeavesOutAsItWas) {
  const Scratch dir;
  WriteRgbPage(dir / "plain.tif", 4000, 3600, 3);
  ASSERT_EQ(ShellIn(dir, "tiffcp -c lzw -r 360 plain.tif in.tif").status, 0);
  uint64_t last = 0;
  {
    const TiffHandle t = OpenTiff(dir / "in.tif");
    uint64_t* offsets = nullptr;
    ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_STRIPOFFSETS, &offsets));
    ASSERT_EQ(TIFFNumberOfStrips(t.get()), 10u);
    last = offsets[9];
  }
  Bytes file = FileBytes(dir / "in.tif");
  ASSERT_EQ(ShellIn(dir, "cp in.tif sound.tif").status, 0);
  // LZW codes that no table holds yet.
  for (size_t i = 0; i < 64; ++i) file[last + 8 + i] = 0xFF;
  WriteFile(dir / "in.tif", file);
  const struct {
    const char* command;
    int status;
    const char* says;
  } cases[] = {
      {"$T convert --compression none in.tif out.tif", 2, "strip 9"},
      {"$T adjust --hsl 10,0,0 in.tif out.tif", 2, "strip 9"},
      {"trap '' XFSZ; ulimit -f 30000; $T convert --compression none sound.tif out.tif", 3,
       "could not be written completely"},
      {"trap '' XFSZ; ulimit -f 30000; $T adjust --rgb 5,0,0 --compression none sound.tif out.tif",
       3, "could not be written completely"},
      {"trap '' XFSZ; ulimit -f 20000; $T convert --compression none sound.tif out.tif", 3,
       "could not be written completely"},
  };
  for (const auto& c : cases)
    for (const char* threads : kThreads) {
      SCOPED_TRACE(std::string(threads) + c.command);
      ASSERT_EQ(ShellIn(dir, "echo old > out.tif").status, 0);
      std::string line = c.command;
      line.replace(line.find("$T"), 2, std::string(threads) + "$T");
      const RunResult r = ShellIn(dir, line);
      EXPECT_EQ(r.status, c.status) << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_EQ(Slurp(dir / "out.tif"), "old\n");
      std::vector<std::string> names;
      for (const auto& e : std::filesystem::directory_iterator(dir / ""))
        names.push_back(e.path().filename().string());
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"in.tif", "out.tif", "plain.tif", "sound.tif"}));
    }
}
