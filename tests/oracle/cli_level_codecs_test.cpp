// Deflate and ZSTD written by the tool: libtiff reads the same samples as from the tool's
// uncompressed output of the same page, at the ends and the middle of each level range, with
// the predictor where the rows take one; a page of either converted without options keeps its
// compression, and the levels make different files.
#include <gtest/gtest.h>

#include <cstdarg>

#include "cli_support.h"

namespace {
using namespace cli_support;

// Whether libtiff said anything (an error or a warning) while it read a file.
bool complained = false;
void Complained(const char*, const char*, va_list) {
  complained = true;
}

Samples SamplesOf(const std::string& path) {
  Samples s;
  const TiffHandle t = OpenTiff(path);
  EXPECT_TRUE(t && ReadSamples(t.get(), s)) << path;
  return s;
}

struct Codec {
  const char* name;
  int tag;  // the Compression libtiff reads
  const char* levelOption;
  const char* levels[3];  // fastest, default, smallest
  const char* pastLast;
};
const Codec kCodecs[] = {
    {"deflate", COMPRESSION_ADOBE_DEFLATE, "--deflate-level", {"1", "6", "12"}, "13"},
    {"zstd", COMPRESSION_ZSTD, "--zstd-level", {"1", "9", "22"}, "23"}};

TEST(TintwiseLevelCodecs, LibtiffReadsTheSamplesOfTheUncompressedOutput) {
  TIFFSetWarningHandler(Complained);
  TIFFSetErrorHandler(Complained);
  const Scratch dir;
  struct Case {
    const char* input;
    int predictor;  // what the writer puts on such rows
  };
  const Case cases[] = {{"rgb-3c-8b.tiff", PREDICTOR_HORIZONTAL},
                        {"minisblack-1c-8b.tiff", PREDICTOR_NONE},
                        {"palette-1c-8b.tiff", PREDICTOR_NONE},
                        {"minisblack-1c-16b.tiff", PREDICTOR_NONE},
                        {"rgb-3c-16b.tiff", PREDICTOR_NONE}};
  for (const Codec& codec : kCodecs) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(codec.name) + " " + c.input);
      const std::string plain = dir / "plain.tif";
      ASSERT_EQ(RunTintwise({"convert", "--compression", "none", Corpus(c.input), plain}).status,
                0);
      const Samples want = SamplesOf(plain);
      for (const char* level : codec.levels) {
        SCOPED_TRACE(std::string("level ") + level);
        const std::string out = dir / "coded.tif";
        const RunResult r = RunTintwise({"convert", "--compression", codec.name, codec.levelOption,
                                         level, Corpus(c.input), out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        complained = false;
        const TiffHandle t = OpenTiff(out);
        ASSERT_TRUE(t);
        EXPECT_EQ(Tag16(t.get(), TIFFTAG_COMPRESSION), codec.tag);
        EXPECT_EQ(Tag16(t.get(), TIFFTAG_PREDICTOR), c.predictor);
        Samples got;
        ASSERT_TRUE(ReadSamples(t.get(), got));
        EXPECT_FALSE(complained);
        EXPECT_EQ(got.data, want.data);
      }
    }
  }
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
}

TEST(TintwiseLevelCodecs, APageKeepsItsCompressionAndTheLevelsDiffer) {
  const Scratch dir;
  const std::string fast = dir / "fast.tif", small = dir / "small.tif", again = dir / "again.tif";
  const std::string in = Corpus("rgb-3c-8b.tiff");
  for (const Codec& codec : kCodecs) {
    SCOPED_TRACE(codec.name);
    ASSERT_EQ(RunTintwise({"convert", "--compression", codec.name, codec.levelOption,
                           codec.levels[0], in, fast})
                  .status,
              0);
    ASSERT_EQ(RunTintwise({"convert", "--compression", codec.name, codec.levelOption,
                           codec.levels[2], in, small})
                  .status,
              0);
    EXPECT_NE(FileBytes(fast), FileBytes(small));
    const RunResult r = RunTintwise({"convert", small, again});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const TiffHandle t = OpenTiff(again);
    ASSERT_TRUE(t);
    EXPECT_EQ(Tag16(t.get(), TIFFTAG_COMPRESSION), codec.tag);
    EXPECT_EQ(SamplesOf(again).data, SamplesOf(small).data);
    EXPECT_EQ(RunTintwise({"convert", codec.levelOption, codec.pastLast, in, again}).status, 1);
  }
}

}  // namespace
