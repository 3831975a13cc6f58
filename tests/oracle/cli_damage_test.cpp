// Damaged image data on the command line: the run fails with the strip and the row where the
// data went wrong, on the strip libtiff complains of too, and nothing is written.
#include <gtest/gtest.h>

#include <cstdarg>

#include "cli_support.h"

namespace {
using namespace cli_support;

struct Damaged {
  const char* fixture;
  uint32_t strip;  // the strip libtiff fails on too
  const char* where;
};

const Damaged kDamaged[] = {
    {"damaged-lzw-strip2.tif", 2, "strip 2, row 36: LZW code out of range"},
    {"damaged-jpeg-strip3.tif", 3,
     "strip 3, row 48: JPEG data cannot be decoded (Unsupported marker type 0x7f)"},
    {"damaged-g4-strip2.tif", 2, "strip 2, row 69: no code matches"},
};

std::string Fixture(const std::string& name) {
  return std::string(TINTWISE_TEST_DATA) + "/reader/" + name;
}

TEST(TintwiseDamage, TheCommandsNameTheStripAndRowAndWriteNothing) {
  const Scratch dir;
  for (const Damaged& d : kDamaged) {
    SCOPED_TRACE(d.fixture);
    const std::string in = Fixture(d.fixture), out = dir / "out.tif";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"convert", in, out},
          std::vector<std::string>{"adjust", "--hsl", "10,0,0", in, out}}) {
      const RunResult r = RunTintwise(args);
      EXPECT_EQ(r.status, 2) << args[0];
      EXPECT_EQ(r.err,
                "tintwise: " + in + ": the image data could not be decoded: " + d.where + "\n")
          << args[0];
      EXPECT_FALSE(fs::exists(out));
    }
  }
}

// Whether libtiff complained (an error or a warning) while it read a strip.
bool complained = false;
void Complained(const char*, const char*, va_list) {
  complained = true;
}

TEST(TintwiseDamage, LibtiffComplainsOfTheSameStripAlone) {
  TIFFSetWarningHandler(Complained);
  TIFFSetErrorHandler(Complained);
  for (const Damaged& d : kDamaged) {
    SCOPED_TRACE(d.fixture);
    const TiffHandle t(TIFFOpen(Fixture(d.fixture).c_str(), "r"));
    ASSERT_TRUE(t);
    Bytes strip(static_cast<size_t>(TIFFStripSize(t.get())));
    for (uint32_t s = 0; s < TIFFNumberOfStrips(t.get()); ++s) {
      complained = false;
      const bool failed = TIFFReadEncodedStrip(t.get(), s, strip.data(), -1) < 0;
      EXPECT_EQ(failed || complained, s == d.strip) << "strip " << s;
    }
  }
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
}

}  // namespace
