// The reader takes every kind of file the writer makes: each depth and sample count that
// `tintwise convert` writes is read back by the tool to libtiff's picture of the written file.
#include <gtest/gtest.h>

#include "cli_support.h"

namespace {
using namespace cli_support;

struct WrittenKind {
  const char* input;
  int bits;
  int samples;
};

// GoogleTest finds this function by its name and namespace and uses it to show the parameter, so a
// failing case reads like the options it was run with.
void PrintTo(const WrittenKind& k, std::ostream* os) {
  *os << k.input << " --bits " << k.bits << " --samples " << k.samples;
}

class WrittenDepths : public ::testing::TestWithParam<WrittenKind> {};

// The tool runs twice. libtiff's RGBA view of the first output is the reference, so whatever the
// first conversion loses in depth doesn't count; the second run must only match that view, as
// 8-bit RGB.
TEST_P(WrittenDepths, ReadBackAsLibtiffShowsThem) {
  const WrittenKind& k = GetParam();
  Scratch dir;
  const std::string written = dir / "written.tif", back = dir / "back.tif";
  const RunResult write = RunTintwise({"convert", "--bits", std::to_string(k.bits), "--samples",
                                       std::to_string(k.samples), Corpus(k.input), written});
  ASSERT_EQ(write.status, 0) << write.err;
  TiffHandle t = OpenTiff(written);
  ASSERT_TRUE(t);
  Rgba want;
  ASSERT_TRUE(ReadRgba(t.get(), want));
  const RunResult read =
      RunTintwise({"convert", "--photometric", "rgb", "--bits", "8", written, back});
  ASSERT_EQ(read.status, 0) << read.err;
  Rgba got;
  ASSERT_TRUE(ReadOutput(back, got));
  EXPECT_EQ(FirstDifference(got, want), "");
}

// Two inputs, five depths and two sample counts make 20 cases.
std::vector<WrittenKind> Kinds() {
  std::vector<WrittenKind> kinds;
  for (const char* input : {"minisblack-1c-8b.tiff", "rgb-3c-8b.tiff"})
    for (int bits : {1, 2, 4, 8, 16})
      for (int samples : {1, 3}) kinds.push_back({input, bits, samples});
  return kinds;
}

INSTANTIATE_TEST_SUITE_P(Tintwise, WrittenDepths, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<WrittenKind>& info) {
                           // Test names may hold only letters, digits and underscores, so the file
                           // name can't be used. Its first letter tells the two inputs apart, as
                           // in GreyBits1Samples3; a third input would need its own word to keep
                           // the names unique.
                           return std::string(info.param.input[0] == 'm' ? "Grey" : "Rgb") +
                                  "Bits" + std::to_string(info.param.bits) + "Samples" +
                                  std::to_string(info.param.samples);
                         });

}  // namespace
