// Old-style JPEG pages (Compression 6) in their usual layouts, built here from libjpeg streams,
// against libtiff's old-JPEG support on the same bytes and against libjpeg's decode of the
// stream the page was made from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cli_support.h"
#include "io/jpeg/jpeg_testing.h"
#include "jpeg_support.h"
#include "reader_support.h"
#include "support/old_jpeg_file.h"

namespace {

using jpeg_support::LibtiffImage;
using oldjpeg::Layout;
using reader_support::Bytes;

struct OursRead {
  bool aborted = false;
  jpegtest::Image image;
};

OursRead ReadOurs(const Bytes& file) {
  TIEBitmap bitmap;
  OursRead r;
  r.aborted = reader_support::ReadWithOurs(file, bitmap).aborted;
  if (bitmap.PixelFormat() == ieRGB24) r.image = jpegtest::RgbOf(bitmap);
  return r;
}

// The grey of a one-component decode spread to red, green and blue, as both readers give it.
jpegtest::Image AsRgb(const jpegtest::Image& img) {
  if (img.components == 3) return img;
  jpegtest::Image rgb{img.width, img.height, 3, {}};
  for (uint8_t v : img.samples) rgb.samples.insert(rgb.samples.end(), {v, v, v});
  return rgb;
}

struct Case {
  const char* name;
  Layout layout;
  oldjpeg::Page page;
  size_t intervalsPerStrip;  // restart intervals per strip (SIZE_MAX: one strip)
  bool libtiffDecodes = true;
};

class OldStyleJpeg : public ::testing::TestWithParam<Case> {};

// libjpeg's stream of a scene (one per tile for tiled pages), and what libjpeg decodes from it
// pasted where the page shows it.
struct Source {
  std::vector<Bytes> streams;
  jpegtest::Image want;
};

Source MakeSource(const oldjpeg::Page& page) {
  const int spp = page.photometric <= 1 ? 1 : 3;
  jpegtest::EncodeOptions o;
  o.input = spp == 1 ? JCS_GRAYSCALE : JCS_RGB;
  o.stream = spp == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
  o.hSampling = page.hSampling;
  o.vSampling = page.vSampling;
  o.quality = 85;
  o.restartRows = page.restartInterval ? 1 : 0;
  const int mcuWidth = o.stream == JCS_YCbCr ? 8 * page.hSampling : 8;
  // One restart interval per MCU row: the interval the tags give is a row of MCUs.
  if (page.restartInterval) {
    EXPECT_EQ(page.restartInterval, (page.width + mcuWidth - 1) / mcuWidth);
  }
  Source s;
  s.want = jpegtest::Image{page.width, page.height, 3, Bytes(size_t(page.width) * page.height * 3)};
  const int tw = page.tiled ? page.tileWidth : page.width;
  const int th = page.tiled ? page.tileLength : page.height;
  const jpegtest::Image scene = jpegtest::MakeScene(page.width + tw, page.height + th, spp);
  for (int y = 0; y < page.height; y += th)
    for (int x = 0; x < page.width; x += tw) {
      jpegtest::Image part{tw, th, spp, {}};
      for (int r = 0; r < th; ++r)
        part.samples.insert(part.samples.end(), scene.Row(y + r) + x * spp,
                            scene.Row(y + r) + (x + tw) * spp);
      s.streams.push_back(jpegtest::EncodeJpeg(part, o).full);
      const jpegtest::Image decoded =
          AsRgb(jpegtest::DecodeJpeg(s.streams.back(), spp == 1 ? JCS_GRAYSCALE : JCS_RGB));
      for (int r = 0; r < th && y + r < page.height; ++r)
        for (int c = 0; c < tw && x + c < page.width; ++c)
          std::memcpy(s.want.Row(y + r) + 3 * (x + c), decoded.Row(r) + 3 * c, 3);
    }
  // WhiteIsZero: the samples are shown inverted.
  if (page.photometric == 0)
    for (uint8_t& v : s.want.samples) v = static_cast<uint8_t>(255 - v);
  return s;
}

TEST_P(OldStyleJpeg, SameAsLibtiffAndTheStreamItWasMadeFrom) {
  const Case& c = GetParam();
  const Source source = MakeSource(c.page);
  const Bytes file = oldjpeg::Build(c.layout, c.page, source.streams, c.intervalsPerStrip);
  const OursRead ours = ReadOurs(file);
  ASSERT_FALSE(ours.aborted);
  ASSERT_EQ(ours.image.width, c.page.width);
  ASSERT_EQ(ours.image.height, c.page.height);
  EXPECT_EQ(jpegtest::Psnr(ours.image, source.want), INFINITY);
  if (!c.libtiffDecodes) return;
  const jpegtest::Image theirs = LibtiffImage(file);
  ASSERT_EQ(theirs.width, c.page.width) << "libtiff cannot read the file";
  EXPECT_GE(jpegtest::Psnr(ours.image, theirs), 40.0);
}

oldjpeg::Page StripPage(int w, int h, int photometric, int rows, int restart, bool keep = false) {
  oldjpeg::Page p;
  p.width = w;
  p.height = h;
  p.photometric = photometric;
  p.rowsPerStrip = rows;
  p.restartInterval = restart;
  p.keepRestartMarkers = keep;
  return p;
}

oldjpeg::Page SampledPage(oldjpeg::Page p, int h, int v) {
  p.hSampling = h;
  p.vSampling = v;
  return p;
}

oldjpeg::Page TilePage(int w, int h, int photometric, int tile) {
  oldjpeg::Page p = StripPage(w, h, photometric, 0, 0);
  p.tiled = true;
  p.tileWidth = p.tileLength = tile;
  return p;
}

// Some layouts libtiff does not decode: a header without its scan header ("Invalid component ID
// 0 in SOS"); strips of more than one restart interval, or ending with their restart marker
// (rows out of place from the second interval on); tiles ("Application transferred too many
// scanlines", the first tile's rows again). Those are checked against the streams they were
// made from only.
const Case kCases[] = {
    {"stream_inside_the_first_strip", Layout::kStreamInStrip,
     StripPage(70, 50, kPhotometricYCbCr, 50, 0), SIZE_MAX},
    {"header_then_one_strip", Layout::kHeaderWithScan, StripPage(70, 50, kPhotometricYCbCr, 50, 0),
     SIZE_MAX},
    {"header_then_strips_at_restarts", Layout::kHeaderWithScan,
     StripPage(70, 50, kPhotometricYCbCr, 16, 5), 1},
    {"header_then_strips_of_two_restart_intervals", Layout::kHeaderWithScan,
     StripPage(70, 50, kPhotometricYCbCr, 32, 5), 2, false},
    {"header_then_grey_strips", Layout::kHeaderWithScan,
     StripPage(61, 45, kPhotometricBlackIsZero, 8, 8), 1},
    {"tag_tables_one_strip", Layout::kTagTables, StripPage(70, 50, kPhotometricYCbCr, 50, 0),
     SIZE_MAX},
    {"tag_tables_strips_at_restarts", Layout::kTagTables,
     StripPage(70, 50, kPhotometricYCbCr, 16, 5), 1},
    {"tag_tables_strips_of_two_restart_intervals", Layout::kTagTables,
     StripPage(70, 50, kPhotometricYCbCr, 32, 5), 2, false},
    {"tag_tables_grey_strips", Layout::kTagTables, StripPage(61, 45, kPhotometricBlackIsZero, 8, 8),
     1},
    {"tag_tables_white_is_zero", Layout::kTagTables,
     StripPage(61, 45, kPhotometricWhiteIsZero, 8, 8), 1},
    {"stream_inside_the_first_strip_white_is_zero", Layout::kStreamInStrip,
     StripPage(61, 45, kPhotometricWhiteIsZero, 45, 0), SIZE_MAX},
    {"tag_tables_grey_one_strip", Layout::kTagTables,
     StripPage(61, 45, kPhotometricBlackIsZero, 45, 0), SIZE_MAX},
    // Photometric RGB over YCbCr data, as such pages were written.
    {"tag_tables_rgb_photometric", Layout::kTagTables, StripPage(40, 32, kPhotometricRgb, 16, 3),
     1},
    {"header_then_strips_rgb_photometric", Layout::kHeaderWithScan,
     StripPage(40, 32, kPhotometricRgb, 16, 3), 1},
    {"tag_tables_4x1_subsampling", Layout::kTagTables,
     SampledPage(StripPage(70, 24, kPhotometricYCbCr, 8, 3), 4, 1), 1},
    {"header_without_scan_then_one_strip", Layout::kHeaderAndStrips,
     StripPage(70, 50, kPhotometricYCbCr, 50, 0), SIZE_MAX, false},
    {"header_without_scan_then_strips_at_restarts", Layout::kHeaderAndStrips,
     StripPage(70, 50, kPhotometricYCbCr, 16, 5), 1, false},
    {"header_then_strips_ending_with_their_restart_marker", Layout::kHeaderWithScan,
     StripPage(70, 50, kPhotometricYCbCr, 32, 5, true), 2, false},
    {"tag_tables_strips_ending_with_their_restart_marker", Layout::kTagTables,
     StripPage(70, 50, kPhotometricYCbCr, 16, 5, true), 1, false},
    {"tag_tables_tiles", Layout::kTagTables, TilePage(80, 56, kPhotometricYCbCr, 32), SIZE_MAX,
     false},
    {"tag_tables_grey_tiles", Layout::kTagTables, TilePage(50, 40, kPhotometricBlackIsZero, 16),
     SIZE_MAX, false},
    {"header_then_tiles", Layout::kHeaderWithScan, TilePage(80, 56, kPhotometricYCbCr, 32),
     SIZE_MAX, false},
    {"header_without_scan_then_tiles", Layout::kHeaderAndStrips,
     TilePage(80, 56, kPhotometricYCbCr, 32), SIZE_MAX, false},
};
INSTANTIATE_TEST_SUITE_P(Layouts, OldStyleJpeg, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Lossless pages (kJpegProcLossless), which libjpeg does not decode, and processes that do not
// exist are refused by `tintwise convert` with their reason, and no output.
TEST(OldStyleJpegRefused, JpegProcOtherThanBaseline) {
  using namespace cli_support;
  Scratch dir;
  oldjpeg::Page page = StripPage(40, 32, kPhotometricYCbCr, 32, 0);
  const Source source = MakeSource(page);
  for (const auto& [process, reason] :
       {std::pair{kJpegProcLossless, "lossless old-style JPEG (JPEGProc 14) is not supported"},
        std::pair{3, "unsupported old-style JPEG process 3"}}) {
    SCOPED_TRACE(reason);
    const Bytes file =
        oldjpeg::Build(Layout::kTagTables, page, source.streams, SIZE_MAX,
                       [&](TiffTestFile& f, const auto&) { f.Short(kTagJPEGProc, process); });
    EXPECT_TRUE(ReadOurs(file).aborted);
    WriteFile(dir / "in.tif", file);
    const RunResult r = RunTintwise({"convert", dir / "in.tif", dir / "out.tif"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.tif"));
  }
}

}  // namespace

namespace {

// JPEGInterchangeFormat a few bytes past the start-of-image marker (at the segment after it), as
// some writers left it: the stream is taken from the marker just before.
TEST(OldStyleJpegStart, AnInterchangeOffsetPastTheStartOfImageFindsItsMarker) {
  for (int photometric : {kPhotometricBlackIsZero, kPhotometricYCbCr}) {
    SCOPED_TRACE(photometric);
    const oldjpeg::Page page = StripPage(61, 45, photometric, 45, 0);
    const Source source = MakeSource(page);
    const Bytes file = oldjpeg::Build(Layout::kStreamInStrip, page, source.streams, SIZE_MAX,
                                      [](TiffTestFile& f, const std::vector<uint32_t>& offsets) {
                                        f.Long(kTagJPEGInterchangeFormat, offsets[0] + 4 + 6);
                                      });
    const OursRead ours = ReadOurs(file);
    ASSERT_FALSE(ours.aborted);
    EXPECT_EQ(jpegtest::Psnr(ours.image, source.want), INFINITY);
  }
}

}  // namespace

namespace {

// ReferenceBlackWhite and YCbCrCoefficients on old-style pages: libtiff converts the samples of
// three-component pages by them, labelled YCbCr or RGB; a chroma range of 128 plus or minus 112
// tints them, and that is the picture it shows.
struct ConversionCase {
  const char* name;
  uint16_t tag;  // ReferenceBlackWhite or YCbCrCoefficients
  std::vector<std::pair<int32_t, int32_t>> values;
};

const ConversionCase kConversions[] = {
    {"video range",
     kTagReferenceBlackWhite,
     {{16, 1}, {235, 1}, {128, 1}, {255, 1}, {128, 1}, {255, 1}}},
    {"video range, chroma 128 plus or minus 112",
     kTagReferenceBlackWhite,
     {{16, 1}, {235, 1}, {16, 1}, {240, 1}, {16, 1}, {240, 1}}},
    {"video range, chroma from 128 to 240",
     kTagReferenceBlackWhite,
     {{16, 1}, {235, 1}, {128, 1}, {240, 1}, {128, 1}, {240, 1}}},
    {"full range",
     kTagReferenceBlackWhite,
     {{0, 1}, {255, 1}, {128, 1}, {255, 1}, {128, 1}, {255, 1}}},
    {"fractions",
     kTagReferenceBlackWhite,
     {{31, 2}, {471, 2}, {128, 1}, {255, 1}, {128, 1}, {255, 1}}},
    {"coefficients of HD video",
     kTagYCbCrCoefficients,
     {{2126, 10000}, {7152, 10000}, {722, 10000}}},
};

TEST(OldStyleJpegYCbCrConversion, ReferenceAndCoefficientsAsLibtiffApplies) {
  struct Shape {
    const char* name;
    Layout layout;
    oldjpeg::Page page;
    size_t intervalsPerStrip;
  };
  const Shape shapes[] = {
      {"tag tables, strips", Layout::kTagTables, StripPage(70, 50, kPhotometricYCbCr, 16, 5), 1},
      {"stream in the strip", Layout::kStreamInStrip, StripPage(70, 50, kPhotometricYCbCr, 50, 0),
       SIZE_MAX},
      {"header then strips", Layout::kHeaderWithScan, StripPage(70, 50, kPhotometricYCbCr, 16, 5),
       1},
      {"4x1 subsampling", Layout::kTagTables,
       SampledPage(StripPage(70, 24, kPhotometricYCbCr, 8, 3), 4, 1), 1},
      {"labelled RGB", Layout::kTagTables, StripPage(40, 32, kPhotometricRgb, 16, 3), 1},
  };
  for (const Shape& shape : shapes)
    for (const ConversionCase& conversion : kConversions) {
      SCOPED_TRACE(testing::Message() << shape.name << ", " << conversion.name);
      const Source source = MakeSource(shape.page);
      const Bytes file = oldjpeg::Build(
          shape.layout, shape.page, source.streams, shape.intervalsPerStrip,
          [&](TiffTestFile& f, const auto&) { f.Rational(conversion.tag, conversion.values); });
      const OursRead ours = ReadOurs(file);
      ASSERT_FALSE(ours.aborted);
      const jpegtest::Image theirs = LibtiffImage(file);
      ASSERT_EQ(theirs.width, shape.page.width) << "libtiff cannot read the file";
      EXPECT_GE(jpegtest::Psnr(ours.image, theirs), 40.0);
    }
}

}  // namespace
