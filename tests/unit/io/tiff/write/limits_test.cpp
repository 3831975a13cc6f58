// The pages the writer refuses before writing, and the figures its reason gives; BigTIFF lifts
// the classic file's 4 GiB.
#include "io/tiff/write/limits.h"

#include <gtest/gtest.h>

#include "io/tiff/tags.h"

namespace {

TEST(TiffWriteLimits, EachLimitIsNamedWithThePagesSizeAndAPageWithinItPasses) {
  struct Case {
    TPageToWrite page;
    const char* wanted;  // a part of the reason; "" when the page fits
  };
  const Case cases[] = {
      {{65535, 65535, 3, 8, kRecordJpeg}, ""},
      {{8, 65536, 1, 8, kRecordJpeg}, "at most 65535 x 65535 pixels and the page is 8 x 65536"},
      {{65536, 8, 3, 8, kRecordJpeg}, "the page is 65536 x 8 pixels"},
      // 4 GiB less one byte is the most a classic TIFF addresses.
      {{65535, 65537, 1, 8, kRecordNone}, ""},
      {{65536, 65536, 1, 8, kRecordNone}, "is 4.00 GiB (4294967296 bytes)"},
      {{40000, 40000, 3, 8, kRecordNone}, "(40000 x 40000 pixels) is 4.47 GiB (4800000000 bytes)"},
      {{65536, 65536, 1, 1, kRecordNone}, ""},  // 512 MiB of bilevel rows
      {{65536, 65536, 1, 8, kRecordLzw}, ""},   // a compressed size is known only when written
      {{50000, 50000, 1, 8, kRecordJpeg}, ""},
      {{40000, 20000, 1, 8, kRecordNone, 3'500'000'000}, "after 3.26 GiB (3500000000 bytes)"},
      {{40000, 20000, 1, 8, kRecordNone, 1'000'000'000}, ""},
      // Past what 64 bits hold: refused, not wrapped round to a small size.
      {{int64_t{1} << 31, int64_t{1} << 31, 4, 16, kRecordNone}, "classic TIFF file holds"},
      // BigTIFF holds them.
      {{40000, 40000, 3, 8, kRecordNone, 0, true}, ""},
      {{40000, 20000, 1, 8, kRecordNone, 3'500'000'000, true}, ""},
      {{8, 65536, 1, 8, kRecordJpeg, 0, true}, "at most 65535 x 65535 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page.width) + " x " + std::to_string(c.page.height) +
                 " compression " + std::to_string(c.page.compression));
    const std::string problem = TiffWriteLimitProblem(c.page);
    if (*c.wanted == '\0')
      EXPECT_EQ(problem, "");
    else
      EXPECT_NE(problem.find(c.wanted), std::string::npos) << problem;
    // The classic limit, which BigTIFF lifts, is the one the page outgrows.
    TPageToWrite classic = c.page;
    classic.big = false;
    EXPECT_EQ(OutgrowsClassicTiff(c.page),
              TiffWriteLimitProblem(classic).find("classic TIFF") != std::string::npos);
  }
}

}  // namespace
