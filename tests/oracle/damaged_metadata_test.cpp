// Damaged or unusually typed metadata costs the metadata, never the image: pages whose EXIF data
// points past the end of the file, whose maker note is cut short or whose tags come in other
// integer types than usual decode to libtiff's pixels, and what is sound is still read (as
// libtiff reads it).
#include <gtest/gtest.h>

#include <bit>
#include <functional>

#include "reader_pages.h"
#include "reader_support.h"
#include "support/tiff_testfile.h"
#include "support/tiff_testread.h"

namespace {

using namespace reader_support;
using namespace reader_pages;

constexpr int kWidth = 13, kHeight = 7;
constexpr uint32_t kFarAway = 0x00FFFF00;  // an offset far past the end of the file

// An EXIF directory appended to the file: ISO 200 inline (sound) and the given entries, each
// {tag, type, count, value field}.
uint32_t exifAt = 0;  // where AddExif put the directory last

uint32_t AddExif(TiffTestFile& f, const std::vector<std::array<uint32_t, 4>>& extra) {
  std::vector<std::array<uint32_t, 4>> entries = {{34855, 3, 1, 200}};
  entries.insert(entries.end(), extra.begin(), extra.end());
  std::sort(entries.begin(), entries.end());
  const bool le = f.LittleEndian();
  std::vector<uint8_t> b;
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (le ? 8 * i : 8 * (bytes - 1 - i))));
  };
  put(uint32_t(entries.size()), 2);
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
    if (e[1] == 3 && e[2] == 1)
      put(e[3], 2), put(0, 2);  // an inline SHORT sits first in the value field
    else
      put(e[3], 4);
  }
  put(0, 4);
  return exifAt = f.AddData(b);
}

struct MetadataCase {
  const char* name;
  std::function<void(TiffTestFile&)> damage;
  std::function<void(const TIOParamsVals&, TIFF*)> check;  // libtiff's handle on the same file
  // Changes to the built file, when its own size is part of the damage.
  std::function<void(Bytes&, uint32_t exif, bool littleEndian)> patch = nullptr;
};

void PrintTo(const MetadataCase& c, std::ostream* os) {
  *os << c.name;
}

class DamagedMetadata : public ::testing::TestWithParam<std::tuple<MetadataCase, bool>> {};

TEST_P(DamagedMetadata, TheImageIsLibtiffsAndTheSoundMetadataIsRead) {
  const auto& [c, littleEndian] = GetParam();
  TiffTestFile f(littleEndian);
  const Bytes pixels = Photo(kWidth, kHeight, 1);
  f.Image(kWidth, kHeight, 1, 8, kPhotometricBlackIsZero, pixels);
  f.Rational(kTagXResolution, {{72, 1}})
      .Rational(kTagYResolution, {{72, 1}})
      .Short(kTagResolutionUnit, kResolutionUnitInch);
  c.damage(f);
  Bytes file = f.Build();
  if (c.patch) c.patch(file, exifAt, littleEndian);
  ExpectFromScanlines(file, [](const uint8_t* row, int x) { return Grey(row[x]); });
  TIEBitmap ours;
  TIOParamsVals params;
  ASSERT_FALSE(ReadTiffBytes(file, ours, params).aborted);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      ASSERT_EQ(Bgr(ours, x, y).red, pixels[size_t(y) * kWidth + x]) << x << "," << y;
  MemoryFile m{file};
  TiffPtr t = OpenMemoryFile(m, "r");
  ASSERT_NE(t, nullptr);
  c.check(params, t.get());
}

float LibtiffFloat(TIFF* t, ttag_t tag) {
  float v = 0;
  TIFFGetField(t, tag, &v);
  return v;
}

const MetadataCase kMetadataCases[] = {
    {"ExifDirectoryPastTheEnd", [](TiffTestFile& f) { f.Field(kTagExifIFD, 4, 1, kFarAway); },
     [](const TIOParamsVals& p, TIFF*) { EXPECT_EQ(p.ExifISOSpeedRatings[0], 0); }},
    {"ExifValuesPastTheEnd",
     [](TiffTestFile& f) {
       f.Field(
           34665, 4, 1,
           AddExif(f,
                   {{33434, 5, 1, kFarAway}, {36867, 2, 20, kFarAway}, {37510, 7, 40, kFarAway}}));
     },
     [](const TIOParamsVals& p, TIFF*) {
       EXPECT_EQ(p.ExifISOSpeedRatings[0], 200);
       EXPECT_EQ(p.ExifExposureTime, 0.0);
     }},
    {"MakerNoteCutShort",
     [](TiffTestFile& f) {
       f.Field(kTagExifIFD, 4, 1, AddExif(f, {{37500, 7, 2 + 12 * 6, 0}}));
     },
     [](const TIOParamsVals& p, TIFF*) { EXPECT_EQ(p.ExifISOSpeedRatings[0], 200); },
     // The note of 6 entries starts 20 bytes before the end of the file: its count and one
     // entry and a half are there.
     [](Bytes& file, uint32_t exif, bool le) {
       const uint32_t at = uint32_t(file.size() - 20);
       file[file.size() - 20] = le ? 6 : 0;
       file[file.size() - 19] = le ? 0 : 6;
       uint8_t* field = file.data() + exif + 2 + 12 + 8;  // the note is the second entry
       for (int i = 0; i < 4; ++i) field[i] = uint8_t(at >> (le ? 8 * i : 8 * (3 - i)));
     }},
    {"OrientationAsByte",
     [](TiffTestFile& f) { f.Tag(kTagOrientation, 1, {kOrientationBottomRight}); },
     [](const TIOParamsVals& p, TIFF* t) {
       uint16_t o = 0;
       ASSERT_TRUE(TIFFGetField(t, TIFFTAG_ORIENTATION, &o));
       EXPECT_EQ(p.TiffOrientation, o);
       EXPECT_EQ(p.TiffOrientation, kOrientationBottomRight);
     }},
    {"OrientationAsLong",
     [](TiffTestFile& f) { f.Tag(kTagOrientation, 4, {kOrientationRightTop}); },
     [](const TIOParamsVals& p, TIFF*) { EXPECT_EQ(p.TiffOrientation, kOrientationRightTop); }},
    {"ResolutionAsLong",
     [](TiffTestFile& f) { f.Tag(kTagXResolution, 4, {300}).Tag(kTagYResolution, 4, {200}); },
     [](const TIOParamsVals& p, TIFF* t) {
       EXPECT_EQ(p.DpiX, int(LibtiffFloat(t, TIFFTAG_XRESOLUTION)));
       EXPECT_EQ(p.DpiX, 300);
       EXPECT_EQ(p.DpiY, 200);
     }},
    {"ResolutionAsShort",
     [](TiffTestFile& f) { f.Tag(kTagXResolution, 3, {150}).Tag(kTagYResolution, 3, {150}); },
     [](const TIOParamsVals& p, TIFF*) { EXPECT_EQ(p.DpiY, 150); }},
    {"ResolutionAsFloatAndDouble",
     [](TiffTestFile& f) {
       // The value's bytes in the file's order.
       auto bytes = [le = f.LittleEndian()](uint64_t v, int n) {
         std::vector<uint8_t> raw;
         for (int i = 0; i < n; ++i) raw.push_back(uint8_t(v >> 8 * (le ? i : n - 1 - i)));
         return raw;
       };
       f.Raw(kTagXResolution, 11, 1, bytes(std::bit_cast<uint32_t>(240.5f), 4));
       f.Raw(kTagYResolution, 12, 1, bytes(std::bit_cast<uint64_t>(120.25), 8));
     },
     [](const TIOParamsVals& p, TIFF* t) {
       EXPECT_EQ(p.DpiX, int(LibtiffFloat(t, TIFFTAG_XRESOLUTION)));
       EXPECT_EQ(p.DpiX, 240);
       EXPECT_EQ(p.DpiY, 120);
     }},
    {"GeometryInOtherIntegerTypes",
     [](TiffTestFile& f) {
       f.Tag(kTagImageWidth, 3, {kWidth})
           .Tag(kTagImageLength, 1, {kHeight})
           .Tag(kTagBitsPerSample, 1, {8})
           .Tag(kTagCompression, 4, {kCompressionNone});
       f.Tag(kTagPhotometric, 1, {kPhotometricBlackIsZero})
           .Tag(kTagSamplesPerPixel, 4, {1})
           .Tag(kTagRowsPerStrip, 3, {kHeight})
           .Tag(kTagStripByteCounts, 3, {kWidth * kHeight});
     },
     [](const TIOParamsVals& p, TIFF*) {
       EXPECT_EQ(p.Width, kWidth);
       EXPECT_EQ(p.Height, kHeight);
     }},
};

INSTANTIATE_TEST_SUITE_P(Reader, DamagedMetadata,
                         ::testing::Combine(::testing::ValuesIn(kMetadataCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Little" : "Big") + "Endian";
                         });

}  // namespace
