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
  WriteRgbPage(dir / "plain.tif", 1500, 1100, 3);
  const struct {
    const char* name;
    const char* make;
  } inputs[] = {
      {"plain.tif", "true"},
      {"lzw.tif", "tiffcp -c lzw:2 -r 16 plain.tif lzw.tif"},
      {"zip.tif", "tiffcp -c zip -r 40 plain.tif zip.tif"},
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

// The last strip damaged: the bands before it are written by then, yet the run fails naming that
// strip, and OUT keeps its old content with nothing left beside it.
TEST(TintwiseBands, ADamagedStripMetLateLeavesOutAsItWas) {
  const Scratch dir;
  WriteRgbPage(dir / "plain.tif", 1500, 1100, 3);
  ASSERT_EQ(ShellIn(dir, "tiffcp -c lzw -r 100 plain.tif in.tif").status, 0);
  uint64_t last = 0;
  {
    const TiffHandle t = OpenTiff(dir / "in.tif");
    uint64_t* offsets = nullptr;
    ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_STRIPOFFSETS, &offsets));
    ASSERT_EQ(TIFFNumberOfStrips(t.get()), 11u);
    last = offsets[10];
  }
  Bytes file = FileBytes(dir / "in.tif");
  // LZW codes that no table holds yet.
  for (size_t i = 0; i < 64; ++i) file[last + 8 + i] = 0xFF;
  WriteFile(dir / "in.tif", file);
  for (const char* command : {"convert --compression none", "adjust --hsl 10,0,0"})
    for (const char* threads : kThreads) {
      SCOPED_TRACE(std::string(threads) + command);
      ASSERT_EQ(ShellIn(dir, "echo old > out.tif").status, 0);
      const RunResult r = ShellIn(dir, std::string(threads) + "$T " + command + " in.tif out.tif");
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_NE(r.err.find("strip 10"), std::string::npos) << r.err;
      EXPECT_EQ(Slurp(dir / "out.tif"), "old\n");
      std::vector<std::string> names;
      for (const auto& e : std::filesystem::directory_iterator(dir / ""))
        names.push_back(e.path().filename().string());
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"in.tif", "out.tif", "plain.tif"}));
    }
}
