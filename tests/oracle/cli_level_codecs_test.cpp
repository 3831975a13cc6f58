// Deflate written by the tool: libtiff reads the same samples as from the tool's uncompressed
// output of the same page, every level, with the predictor where the rows take one; a Deflate
// page converted without options stays Deflate.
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

TEST(TintwiseDeflate, LibtiffReadsTheSamplesOfTheUncompressedOutput) {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string plain = dir / "plain.tif";
    ASSERT_EQ(RunTintwise({"convert", "--compression", "none", Corpus(c.input), plain}).status, 0);
    const Samples want = SamplesOf(plain);
    for (const char* level : {"1", "6", "12"}) {
      SCOPED_TRACE(std::string("level ") + level);
      const std::string out = dir / "deflate.tif";
      const RunResult r = RunTintwise(
          {"convert", "--compression", "deflate", "--deflate-level", level, Corpus(c.input), out});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      complained = false;
      const TiffHandle t = OpenTiff(out);
      ASSERT_TRUE(t);
      EXPECT_EQ(Tag16(t.get(), TIFFTAG_COMPRESSION), COMPRESSION_ADOBE_DEFLATE);
      EXPECT_EQ(Tag16(t.get(), TIFFTAG_PREDICTOR), c.predictor);
      Samples got;
      ASSERT_TRUE(ReadSamples(t.get(), got));
      EXPECT_FALSE(complained);
      EXPECT_EQ(got.data, want.data);
    }
  }
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
}

TEST(TintwiseDeflate, ADeflatePageStaysDeflateAndTheLevelsDiffer) {
  const Scratch dir;
  const std::string fast = dir / "fast.tif", small = dir / "small.tif", again = dir / "again.tif";
  const std::string in = Corpus("rgb-3c-8b.tiff");
  ASSERT_EQ(
      RunTintwise({"convert", "--compression", "deflate", "--deflate-level", "1", in, fast}).status,
      0);
  ASSERT_EQ(RunTintwise({"convert", "--compression", "deflate", "--deflate-level", "12", in, small})
                .status,
            0);
  EXPECT_NE(FileBytes(fast), FileBytes(small));
  const RunResult r = RunTintwise({"convert", small, again});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const TiffHandle t = OpenTiff(again);
  ASSERT_TRUE(t);
  EXPECT_EQ(Tag16(t.get(), TIFFTAG_COMPRESSION), COMPRESSION_ADOBE_DEFLATE);
  EXPECT_EQ(SamplesOf(again).data, SamplesOf(small).data);
  EXPECT_EQ(RunTintwise({"convert", "--deflate-level", "13", in, again}).status, 1);
}

}  // namespace
