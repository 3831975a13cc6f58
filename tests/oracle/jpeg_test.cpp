// JPEG-compressed TIFF against libtiff: the corpus's JPEG files, files libtiff and tiffcp write
// with JPEG compression, an old-style file libtiff's old-JPEG support reads too, and the pages our
// writer compresses with JPEG read back by libtiff.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "io/jpeg/jpeg_testing.h"
#include "io/tiff/write/write_tiff.h"
#include "jpeg_support.h"
#include "reader_support.h"
#include "support/tiff_testfile.h"

namespace {

using jpeg_support::LibtiffImage;
using reader_support::Bytes;
namespace fs = std::filesystem;

// The result of one read. A fresh one is used for each file, so a flag or image from an earlier
// read cannot leak into the next check.
struct Ours {
  bool aborted = false;
  TIEBitmap bitmap;
  TIOParamsVals params;
  jpegtest::Image image;
};

void ReadOurs(const Bytes& file, Ours& o) {
  TMemoryStream stream(file);
  // The progress record is built on the caller's flag, so an abort during the read shows up in
  // `o.aborted`.
  ProgressRecord p(o.aborted);
  int32_t pages = 0;
  std::unique_ptr<TIEMask> mask;
  ReadTIFF(o.bitmap, stream, pages, o.params, p, mask);
  // Only a 24-bit bitmap is converted. For other formats `image` stays as it was constructed, and
  // the size checks in the tests then catch it.
  if (o.bitmap.PixelFormat() == ieRGB24) o.image = jpegtest::RgbOf(o.bitmap);
}

// Both decoders on the same file agree to PSNR >= 40 dB (the same libjpeg does the work).
void ExpectSameAsLibtiff(const Bytes& file) {
  // libtiff goes first: if it cannot read the file there is nothing to compare with, and the test
  // stops with that message. A failed ASSERT leaves only this function, so the calling test
  // carries on.
  const jpegtest::Image want = LibtiffImage(file);
  ASSERT_GT(want.width, 0) << "libtiff cannot read the file";
  Ours ours;
  ReadOurs(file, ours);
  ASSERT_FALSE(ours.aborted) << ours.params.JpegErrorText;
  // The sizes have to match before the two images can be compared sample by sample.
  ASSERT_EQ(ours.image.width, want.width);
  ASSERT_EQ(ours.image.height, want.height);
  // With a peak of 255, 40 dB means a root mean square error of about 2.5 levels. That leaves room
  // for small differences in colour conversion and chroma upsampling, but not for a misplaced
  // strip or swapped channels.
  EXPECT_GE(jpegtest::Psnr(ours.image, want), 40.0);
}

// A file that cannot be opened gives an empty result and no error here; it then fails as a file
// libtiff cannot read.
Bytes FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Samples of a synthetic photo, interleaved, `spp` per pixel.
Bytes Samples(int w, int h, int spp) {
  const jpegtest::Image img = jpegtest::MakeScene(w, h, spp);
  return img.samples;
}

struct LibtiffJpeg {
  const char* name;
  int width, height, spp, photometric;
  bool ycbcrFromRgb;  // JPEGCOLORMODE_RGB: libtiff converts RGB rows to subsampled YCbCr
  int rowsPerStrip;   // 0: tiled
  // Used only when `rowsPerStrip` is 0; striped cases leave both at 0.
  int tileWidth, tileLength;
};

Bytes WriteLibtiffJpeg(const LibtiffJpeg& c) {
  const Bytes samples = Samples(c.width, c.height, c.spp);
  return reader_support::WriteWithLibtiff(1, [&](TIFF* t, int) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, c.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, c.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, c.spp);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The compression has to be set before the JPEG quality and colour mode, because libtiff knows
    // those tags only once the JPEG codec is chosen.
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.photometric);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 150.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 150.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, 85);
    // Without this mode libtiff would expect the rows of a YCbCr page to be converted and
    // subsampled already, while `samples` holds plain RGB.
    if (c.ycbcrFromRgb) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    const size_t rowBytes = size_t(c.width) * c.spp;
    if (c.rowsPerStrip) {
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, c.rowsPerStrip);
      for (int y = 0; y < c.height; ++y)
        TIFFWriteScanline(t, const_cast<uint8_t*>(samples.data() + y * rowBytes), y, 0);
      // Leaves the lambda, not the function: the striped page is complete and the tile code below
      // must not run.
      return;
    }
    TIFFSetField(t, TIFFTAG_TILEWIDTH, c.tileWidth);
    TIFFSetField(t, TIFFTAG_TILELENGTH, c.tileLength);
    Bytes tile(size_t(c.tileWidth) * c.tileLength * c.spp);
    for (int ty = 0; ty < c.height; ty += c.tileLength)
      for (int tx = 0; tx < c.width; tx += c.tileWidth) {
        // The buffer is reused, so it is cleared first. Otherwise the part of an edge tile outside
        // the page would hold pixels of the tile before.
        std::fill(tile.begin(), tile.end(), 0);
        // The copy stops at the page edge. A page 100 wide with tiles of 32 has its last tile at x
        // = 96, with 4 columns of picture.
        for (int y = 0; y < c.tileLength && ty + y < c.height; ++y)
          for (int x = 0; x < c.tileWidth && tx + x < c.width; ++x)
            std::memcpy(&tile[(size_t(y) * c.tileWidth + x) * c.spp],
                        &samples[(size_t(ty + y) * c.width + tx + x) * c.spp], c.spp);
        TIFFWriteTile(t, tile.data(), tx, ty, 0, 0);
      }
  });
}

}  // namespace

TEST(JpegCorpusVersusLibtiff, JpegFilesGiveLibtiffsPixels) {
  for (const char* name : {"quad-tile.jpg.tiff", "tiled-jpeg-rgb-u8.tif", "tiled-jpeg-ycbcr.tif"}) {
    SCOPED_TRACE(name);
    const Bytes file = FileBytes(fs::path(TINTWISE_CORPUS) / name);
    ExpectSameAsLibtiff(file);
  }
  // The page's resolution is its tags' (72 per inch), whatever the strips' streams say.
  Ours ours;
  ReadOurs(FileBytes(fs::path(TINTWISE_CORPUS) / "tiled-jpeg-ycbcr.tif"), ours);
  EXPECT_EQ(ours.params.DpiX, 72);
  EXPECT_EQ(ours.params.DpiY, 72);
}

class LibtiffJpegFiles : public ::testing::TestWithParam<LibtiffJpeg> {};

TEST_P(LibtiffJpegFiles, SameAsLibtiff) {
  const Bytes file = WriteLibtiffJpeg(GetParam());
  ExpectSameAsLibtiff(file);
  // The file is read a second time because the comparison above keeps its result to itself, and
  // the resolution is still to be checked.
  Ours ours;
  ReadOurs(file, ours);
  EXPECT_EQ(ours.params.DpiX, 150);
}

// 101 by 75 pixels end inside a 2x2 chroma block in both directions, and the last strip has 11
// rows instead of 16. Strips of subsampled pages need a multiple of 16 rows, while 8 is enough for
// the RGB page without subsampling.
const LibtiffJpeg kLibtiffJpegCases[] = {
    {"ycbcr_2x2_strips", 101, 75, 3, PHOTOMETRIC_YCBCR, true, 16, 0, 0},
    {"ycbcr_2x2_one_strip", 64, 48, 3, PHOTOMETRIC_YCBCR, true, 48, 0, 0},
    {"rgb_with_tables_strips", 90, 70, 3, PHOTOMETRIC_RGB, false, 8, 0, 0},
    {"grey_strips", 77, 61, 1, PHOTOMETRIC_MINISBLACK, false, 16, 0, 0},
    {"cmyk_strips", 60, 40, 4, PHOTOMETRIC_SEPARATED, false, 16, 0, 0},
    {"ycbcr_2x2_tiles", 100, 70, 3, PHOTOMETRIC_YCBCR, true, 0, 32, 32},
    {"rgb_tiles", 70, 50, 3, PHOTOMETRIC_RGB, false, 0, 16, 16},
    {"grey_tiles", 50, 40, 1, PHOTOMETRIC_MINISBLACK, false, 0, 32, 16},
};
INSTANTIATE_TEST_SUITE_P(Jpeg, LibtiffJpegFiles, ::testing::ValuesIn(kLibtiffJpegCases),
                         [](const auto& info) { return std::string(info.param.name); });

// tiffcp's JPEG output of a corpus file, in YCbCr (its default) and in RGB.
TEST(JpegTiffcpVersusLibtiff, TiffcpJpegOutput) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // files.
  const fs::path dir = fs::temp_directory_path() / ("tintwise-jpeg-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path in = fs::path(TINTWISE_CORPUS) / "rgb-3c-8b.tiff";
  for (const char* opts : {"jpeg:90", "jpeg:r:90"}) {
    SCOPED_TRACE(opts);
    const fs::path out = dir / "out.tif";
    // `-r 16` asks for strips of 16 rows, and the quotes keep paths with spaces in one piece.
    const std::string cmd =
        std::string("tiffcp -c ") + opts + " -r 16 '" + in.string() + "' '" + out.string() + "'";
    // A missing tiffcp also gives a nonzero status, so it fails the test here instead of leaving a
    // stale or absent output to be compared.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    ExpectSameAsLibtiff(FileBytes(out));
  }
  fs::remove_all(dir);
}

// An old-style page built here: a JFIF stream at JPEGInterchangeFormat, which libtiff's
// old-JPEG support decodes as well.
TEST(JpegOldStyleVersusLibtiff, InterchangeFormatStream) {
  const jpegtest::Image src = jpegtest::MakeScene(64, 48);
  const Bytes jpeg = jpegtest::EncodeRgb(src, JCS_YCbCr);
  // Builds the file up to the JPEG data, with `at` as the place where that data will start. The
  // strip and the interchange stream are given the same offset and length, so both sets of tags
  // lead to the same bytes.
  auto build = [&](uint32_t at) {
    TiffTestFile f;
    f.Long(kTagImageWidth, 64)
        .Long(kTagImageLength, 48)
        .Tag(kTagBitsPerSample, 3, {8, 8, 8})
        .Short(kTagCompression, kCompressionOldJpeg)
        .Short(kTagPhotometric, kPhotometricYCbCr);
    f.Short(kTagSamplesPerPixel, 3).Long(kTagRowsPerStrip, 48).Tag(kTagYCbCrSubSampling, 3, {2, 2});
    f.Long(kTagStripOffsets, at).Long(kTagStripByteCounts, static_cast<uint32_t>(jpeg.size()));
    f.Long(kTagJPEGInterchangeFormat, at)
        .Long(kTagJPEGInterchangeFormatLength, static_cast<uint32_t>(jpeg.size()));
    return f.Build();
  };
  // The offset is the size of the file that contains it, so the file is built twice. The first
  // build, with 0, gives the size. The second has the same size, since the offset takes four bytes
  // whatever its value, and the stream appended next starts exactly there.
  Bytes file = build(static_cast<uint32_t>(build(0).size()));
  file.insert(file.end(), jpeg.begin(), jpeg.end());
  ExpectSameAsLibtiff(file);
  Ours ours;
  ReadOurs(file, ours);
  // An infinite ratio means no difference at all: the page must equal the stream decoded directly,
  // a stricter demand than the 40 dB against libtiff.
  EXPECT_EQ(jpegtest::Psnr(ours.image, jpegtest::DecodeJpeg(jpeg, JCS_RGB)), INFINITY);
}

namespace {

// Our writer's JPEG page (kRecordJpeg) of a synthetic photo, at quality 80.
Bytes WriteOurJpegTiff(const jpegtest::Image& src, uint8_t colorSpace) {
  TIEBitmap bitmap;
  jpegtest::FillBitmap(bitmap, src);
  TIOParamsVals params;
  params.TiffCompression = kRecordJpeg;
  params.TiffJpegColorSpace = colorSpace;
  params.TiffJpegQuality = 80;
  params.DpiX = params.DpiY = 300;
  TMemoryStream out;
  bool aborted = false;
  ProgressRecord p(aborted);
  WriteTIFF(out, false, &bitmap, params, p);
  // An EXPECT because an ASSERT returns without a value, which a function returning Bytes does not
  // allow.
  EXPECT_FALSE(aborted);
  return out.Bytes();
}

// Uses the luma weights of JPEG's YCbCr, which add up to 1, so the result stays within 0 to 255:
// (200, 100, 50) gives 124.2 and so 124. The value is stored three times, so the result can be
// compared with RGB images.
jpegtest::Image GreyOf(const jpegtest::Image& rgb) {
  jpegtest::Image g{rgb.width, rgb.height, 3, {}};
  for (size_t i = 0; i < rgb.samples.size(); i += 3) {
    const double y =
        0.299 * rgb.samples[i] + 0.587 * rgb.samples[i + 1] + 0.114 * rgb.samples[i + 2];
    const uint8_t v = static_cast<uint8_t>(std::lround(y));
    g.samples.insert(g.samples.end(), {v, v, v});
  }
  return g;
}

}  // namespace

// Pages our writer compresses with JPEG: libtiff and our reader both read them back, within
// 35 dB of the image written (of its grey for the grey colour space).
TEST(JpegWriterVersusLibtiff, PagesReadBackByLibtiffAndOurReader) {
  const jpegtest::Image src = jpegtest::MakeScene(120, 90);
  struct Case {
    const char* name;
    uint8_t colorSpace;
    uint16_t photometric;
  } cases[] = {{"rgb", 0, PHOTOMETRIC_RGB},
               {"grey", 1, PHOTOMETRIC_MINISBLACK},
               {"ycbcr", 2, PHOTOMETRIC_YCBCR},
               {"cmyk", 3, PHOTOMETRIC_SEPARATED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = WriteOurJpegTiff(src, c.colorSpace);
    reader_support::MemoryFile mf{file};
    reader_support::TiffPtr t = reader_support::OpenMemoryFile(mf, "r");
    ASSERT_TRUE(t);
    // Starting from 0 makes a missing tag fail the checks below. The variables must be 16 bits
    // wide, since libtiff writes through the pointers without knowing their type.
    uint16_t photometric = 0, compression = 0;
    TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(t.get(), TIFFTAG_COMPRESSION, &compression);
    EXPECT_EQ(photometric, c.photometric);
    EXPECT_EQ(compression, COMPRESSION_JPEG);

    // Colour is lost on purpose in the grey case, so measuring it against the coloured source
    // would fail even for a perfect file.
    const jpegtest::Image want = c.colorSpace == 1 ? GreyOf(src) : src;
    const jpegtest::Image theirs = LibtiffImage(file);
    ASSERT_EQ(theirs.width, src.width);
    // The bound is lower than between decoders because it includes what quality 80 loses. The last
    // check compares two decodings of the same file, where that loss is in both, and so can ask
    // for 40 dB.
    EXPECT_GE(jpegtest::Psnr(theirs, want), 35.0);
    Ours ours;
    ReadOurs(file, ours);
    ASSERT_FALSE(ours.aborted) << ours.params.JpegErrorText;
    EXPECT_GE(jpegtest::Psnr(ours.image, want), 35.0);
    EXPECT_GE(jpegtest::Psnr(ours.image, theirs), 40.0);
  }
}

namespace {

// A libtiff JPEG file rewritten from its raw strips and tables after `damage` changed them.
Bytes RewriteRaw(const Bytes& file,
                 const std::function<void(std::vector<Bytes>&, Bytes&)>& damage) {
  reader_support::MemoryFile mf{file};
  reader_support::TiffPtr in = reader_support::OpenMemoryFile(mf, "r");
  uint32_t w = 0, h = 0, rows = 0;
  uint16_t photometric = 0;
  TIFFGetField(in.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(in.get(), TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(in.get(), TIFFTAG_ROWSPERSTRIP, &rows);
  TIFFGetField(in.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  uint32_t tablesSize = 0;
  void* tablesData = nullptr;
  TIFFGetField(in.get(), TIFFTAG_JPEGTABLES, &tablesSize, &tablesData);
  // The tables belong to the handle, so they are copied before `damage` may change or resize them.
  Bytes tables(static_cast<uint8_t*>(tablesData), static_cast<uint8_t*>(tablesData) + tablesSize);
  std::vector<Bytes> strips(TIFFNumberOfStrips(in.get()));
  for (uint32_t i = 0; i < strips.size(); ++i) {
    strips[i].resize(static_cast<size_t>(TIFFRawStripSize(in.get(), i)));
    TIFFReadRawStrip(in.get(), i, strips[i].data(), static_cast<tmsize_t>(strips[i].size()));
  }
  // Works on the copies in place and may alter lengths too; the strips are then written with their
  // new sizes.
  damage(strips, tables);
  return reader_support::WriteWithLibtiff(1, [&](TIFF* t, int) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    // Fixed at three samples of 8 bits, so this suits only files of that kind, such as the YCbCr
    // one the test below makes.
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
    TIFFSetField(t, TIFFTAG_JPEGTABLES, static_cast<uint32_t>(tables.size()), tables.data());
    // Raw writes store the bytes without encoding them, so the damage reaches the new file
    // unchanged.
    for (uint32_t i = 0; i < strips.size(); ++i)
      TIFFWriteRawStrip(t, i, strips[i].data(), static_cast<tmsize_t>(strips[i].size()));
  });
}

}  // namespace

// Damaged libtiff strips: a strip cut short still decodes (the strips before it exactly); a strip
// without its start of image, a garbage strip and garbage tables set the abort flag. Cut short or
// damaged anywhere, the file never brings the reader down.
TEST(JpegDamagedFiles, DamagedStripsAndTables) {
  // 64 rows in strips of 16 give four strips, and the cases below damage the third, s[2].
  const Bytes file = WriteLibtiffJpeg({"", 64, 64, 3, PHOTOMETRIC_YCBCR, true, 16, 0, 0});
  Ours good;
  ReadOurs(file, good);
  ASSERT_FALSE(good.aborted);
  struct Case {
    const char* name;
    std::function<void(std::vector<Bytes>&, Bytes&)> damage;
    bool aborts;
  } cases[] = {
      {"strip cut short", [](std::vector<Bytes>& s, Bytes&) { s[2].resize(s[2].size() / 2); },
       false},
      {"no start of image", [](std::vector<Bytes>& s, Bytes&) { s[2].erase(s[2].begin()); }, true},
      {"garbage strip", [](std::vector<Bytes>& s, Bytes&) { s[2].assign(300, 0x3C); }, true},
      {"garbage tables", [](std::vector<Bytes>&, Bytes& t) { t.assign(40, 0xA5); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ours ours;
    ReadOurs(RewriteRaw(file, c.damage), ours);
    EXPECT_EQ(ours.aborted, c.aborts);
    if (!c.aborts) {
      ASSERT_EQ(ours.image.height, 64);
      // 64 pixels x 3 bytes x 32 rows covers strips 0 and 1, the ones before the damaged strip.
      // The rows from 32 on may differ.
      EXPECT_EQ(std::memcmp(ours.image.Row(0), good.image.Row(0), 64 * 3 * 32), 0);
    }
  }
  // Nothing is compared here: the loop passes if each read returns. The cuts start just after the
  // 8-byte TIFF header and fall in the directory as well as in the strip data, wherever those lie.
  for (size_t cut = 8; cut < file.size(); cut += 37) {
    Ours ours;
    ReadOurs(Bytes(file.begin(), file.begin() + cut), ours);
  }
  // Damage inside a strip leaves the strips before it as they were: each strip is decoded on
  // its own.
  reader_support::MemoryFile mf{file};
  reader_support::TiffPtr t = reader_support::OpenMemoryFile(mf, "r");
  uint64_t *offsets = nullptr, *counts = nullptr;
  ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_STRIPOFFSETS, &offsets));
  ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_STRIPBYTECOUNTS, &counts));
  const uint32_t strips = TIFFNumberOfStrips(t.get());
  ASSERT_EQ(strips, 4u);
  for (uint32_t k = 0; k < strips; ++k) {
    for (size_t at = offsets[k]; at < offsets[k] + counts[k]; at += 5) {
      // Starts from the whole file each time, so just one byte is damaged per read.
      Bytes bad = file;
      // This always changes the byte: x 31 + 17 turns an even value odd and an odd value even.
      bad[at] = static_cast<uint8_t>(bad[at] * 31 + 17);
      Ours ours;
      ReadOurs(bad, ours);
      // The height is checked whether or not the read was aborted: damage inside a strip must
      // still leave a page of full height, and the comparison below needs its rows.
      ASSERT_EQ(ours.image.height, 64) << at;
      // Compares the 16 x k rows ahead of damaged strip k: none for the first strip, 48 rows or
      // 9216 bytes for the last.
      EXPECT_EQ(std::memcmp(ours.image.Row(0), good.image.Row(0), 64 * 3 * 16 * k), 0) << at;
    }
  }
}
