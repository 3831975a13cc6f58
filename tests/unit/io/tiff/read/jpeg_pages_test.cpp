// JPEG-compressed TIFF pages through ReadTIFF: old-style pages (one interchange-format stream
// in the file) and new-style strips and tiles, on files assembled here from libjpeg streams.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "imaging/iebitmap.h"
#include "io/ioparams.h"
#include "io/jpeg/jpeg_testing.h"
#include "io/tiff/read/read_tiff.h"
#include "support/old_jpeg_file.h"
#include "support/tiff_testfile.h"

using namespace jpegtest;

namespace {

struct Loaded {
  bool aborted = false;
  TIEBitmap bitmap;
  TIOParamsVals params;
  std::vector<int> reports;
};

void Load(const Bytes& file, Loaded& l) {
  TMemoryStream stream(file);
  ProgressRecord p(l.aborted);
  p.OnProgress = [&l](void*, int per) { l.reports.push_back(per); };
  int32_t pages = 0;
  std::unique_ptr<TIEMask> mask;
  ReadTIFF(l.bitmap, stream, pages, l.params, p, mask);
}

// A page whose image is the first `keep` bytes of `jpeg` at JPEGInterchangeFormat (or, with
// `atStrip`, at the first strip offset and the tag 0), at the end of the file. The tags claim
// another size and a wrong stream length on purpose.
Bytes OldStylePage(const Bytes& jpeg, bool atStrip, size_t keep = SIZE_MAX) {
  auto build = [&](uint32_t at) {
    TiffTestFile f;
    f.Long(kTagImageWidth, 10)
        .Long(kTagImageLength, 10)
        .Tag(kTagBitsPerSample, 3, {8, 8, 8})
        .Short(kTagCompression, kCompressionOldJpeg)
        .Short(kTagPhotometric, kPhotometricYCbCr);
    f.Short(kTagSamplesPerPixel, 3)
        .Long(kTagRowsPerStrip, 10)
        .Rational(kTagXResolution, {{200, 1}})
        .Rational(kTagYResolution, {{100, 1}});
    f.Long(kTagStripOffsets, atStrip ? at : 8)
        .Long(kTagStripByteCounts, 5)
        .Long(kTagJPEGInterchangeFormat, atStrip ? 0 : at)
        .Long(kTagJPEGInterchangeFormatLength, 10);
    return f.Build();
  };
  Bytes file = build(static_cast<uint32_t>(build(0).size()));
  file.insert(file.end(), jpeg.begin(), jpeg.begin() + std::min(keep, jpeg.size()));
  return file;
}

size_t MarkerAt(const Bytes& jpeg, uint8_t code) {
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
  return SIZE_MAX;
}

struct NewStylePage {
  int width = 0, height = 0, photometric = kPhotometricYCbCr;
  int rowsPerStrip = 0;               // strips
  int tileWidth = 0, tileLength = 0;  // tiles, when set
  std::vector<Bytes> chunks;
  Bytes tables;
};

Bytes BuildNewStyle(const NewStylePage& page) {
  TiffTestFile f;
  std::vector<uint32_t> offsets, counts;
  for (const Bytes& c : page.chunks) {
    offsets.push_back(f.AddData(c));
    counts.push_back(static_cast<uint32_t>(c.size()));
  }
  f.Long(kTagImageWidth, page.width)
      .Long(kTagImageLength, page.height)
      .Tag(kTagBitsPerSample, 3, {8, 8, 8})
      .Short(kTagCompression, kCompressionJpeg);
  f.Short(kTagPhotometric, page.photometric).Short(kTagSamplesPerPixel, 3);
  f.Rational(kTagXResolution, {{72, 1}})
      .Rational(kTagYResolution, {{72, 1}})
      .Short(kTagResolutionUnit, kResolutionUnitInch);
  f.Chunks(page.tileWidth, page.tileLength, page.rowsPerStrip, offsets, counts);
  if (!page.tables.empty())
    f.Raw(kTagJPEGTables, 7, static_cast<uint32_t>(page.tables.size()), page.tables);
  return f.Build();
}

Image Crop(const Image& img, int x0, int y0, int w, int h) {
  Image out{w, h, img.components, {}};
  for (int y = y0; y < y0 + h; ++y)
    out.samples.insert(out.samples.end(), img.Row(y) + x0 * img.components,
                       img.Row(y) + (x0 + w) * img.components);
  return out;
}

// Places `part` (red, green, blue) into `whole` at (x0, y0), clipped.
void Paste(Image& whole, const Image& part, int x0, int y0) {
  for (int y = 0; y < part.height && y0 + y < whole.height; ++y)
    for (int x = 0; x < part.width && x0 + x < whole.width; ++x)
      std::memcpy(whole.Row(y0 + y) + 3 * (x0 + x), part.Row(y) + 3 * x, 3);
}

// The page split into strips of `rows` rows, each its own YCbCr 2x2 JFIF stream, and what
// libjpeg decodes from them.
NewStylePage StripPage(const Image& src, int rows, Image& expected) {
  NewStylePage page;
  page.width = src.width;
  page.height = src.height;
  page.rowsPerStrip = rows;
  expected = Image{src.width, src.height, 3, Bytes(src.samples.size())};
  EncodeOptions o;
  o.densityUnit = 1;
  o.xDensity = o.yDensity = 300;
  for (int y = 0; y < src.height; y += rows) {
    const Image strip = Crop(src, 0, y, src.width, std::min(rows, src.height - y));
    page.chunks.push_back(EncodeJpeg(strip, o).full);
    Paste(expected, DecodeJpeg(page.chunks.back(), JCS_RGB), 0, y);
  }
  return page;
}

}  // namespace

// Old-style pages: the stream at JPEGInterchangeFormat, or at the first strip when that tag is
// 0; the JPEG decides the page size, the TIFF tags the resolution, and the length tag is ignored.
TEST(TiffJpegOldStyle, StreamAtTheInterchangeOffsetOrTheFirstStrip) {
  const Image src = MakeScene(40, 24);
  EncodeOptions o;
  o.xDensity = o.yDensity = 72;
  const Bytes jpeg = EncodeJpeg(src, o).full;
  const Image want = DecodeJpeg(jpeg, JCS_RGB);
  for (bool atStrip : {false, true}) {
    SCOPED_TRACE(atStrip ? "first strip" : "interchange offset");
    Loaded l;
    Load(OldStylePage(jpeg, atStrip), l);
    ASSERT_FALSE(l.aborted);
    ASSERT_EQ(l.bitmap.Width(), 40);
    ASSERT_EQ(l.bitmap.Height(), 24);
    EXPECT_EQ(Psnr(RgbOf(l.bitmap), want), INFINITY);
    EXPECT_EQ(l.params.DpiX, 200);
    EXPECT_EQ(l.params.DpiY, 100);
    EXPECT_EQ(l.reports.size(), 24u);              // per JPEG row
    EXPECT_TRUE(l.params.JpegMarkerList.empty());  // the stream's header stays out of the record
  }
}

TEST(TiffJpegOldStyle, StreamRunningPastTheFileDecodesNothing) {
  const Bytes jpeg = EncodeRgb(MakeScene(40, 24), JCS_YCbCr);
  const size_t dht = MarkerAt(jpeg, 0xC4);
  ASSERT_NE(dht, SIZE_MAX);
  Loaded l;
  l.bitmap.Allocate(2, 2, ieRGB24);
  Load(OldStylePage(jpeg, false, dht + 10), l);
  EXPECT_FALSE(l.aborted);
  EXPECT_EQ(l.bitmap.Width(), 2);

  // Cut inside the scan data instead, the stream ends with the file and decodes.
  Loaded cut;
  Load(OldStylePage(jpeg, false, jpeg.size() - 40), cut);
  EXPECT_FALSE(cut.aborted);
  EXPECT_EQ(cut.bitmap.Width(), 40);
}

TEST(TiffJpegOldStyle, NoStreamAtTheOffsetAborts) {
  const Bytes jpeg = EncodeRgb(MakeScene(8, 8), JCS_YCbCr);
  Bytes junk = jpeg;
  junk.insert(junk.begin(), 120, 0x55);
  Loaded l;
  Load(OldStylePage(junk, false), l);
  EXPECT_TRUE(l.aborted);
}

// Old-style pages put together from tables in tags and scan data in strips: what is damaged
// sets the abort flag, whatever the tags claim stays within the file.
TEST(TiffJpegOldStyle, DamagedTablesAndStrips) {
  const Image src = MakeScene(40, 32);
  EncodeOptions o;
  o.restartRows = 1;
  const Bytes jpeg = EncodeJpeg(src, o).full;
  const Image want = DecodeJpeg(jpeg, JCS_RGB);
  oldjpeg::Page page;
  page.width = 40;
  page.height = 32;
  page.rowsPerStrip = 16;
  page.restartInterval = 3;
  using Change = std::function<void(TiffTestFile&, const std::vector<uint32_t>&)>;
  const uint32_t pastTheEnd = 1u << 30;
  struct Case {
    const char* name;
    Change change;
    bool aborts;
    size_t intervalsPerStrip = 1;
  } cases[] = {
      {"as made", {}, false},
      {"a quantisation table past the end of the file",
       [&](TiffTestFile& f, const auto&) {
         f.Tag(kTagJPEGQTables, 4, {pastTheEnd, pastTheEnd, pastTheEnd});
       },
       true},
      {"a Huffman table past the end of the file",
       [&](TiffTestFile& f, const auto&) {
         f.Tag(kTagJPEGACTables, 4, {8, pastTheEnd});
       },
       true},
      {"a Huffman table of no codes",
       [&](TiffTestFile& f, const auto&) {
         f.Tag(kTagJPEGDCTables, 4, {f.AddData(Bytes(16, 0)), f.AddData(Bytes(16, 0))});
       },
       true},
      {"no tables at all",
       [&](TiffTestFile& f, const auto&) {
         f.Tag(kTagJPEGQTables, 4, {}).Tag(kTagJPEGDCTables, 4, {}).Tag(kTagJPEGACTables, 4, {});
       },
       true},
      {"lossless coding (JPEGProc 14), which is not decoded",
       [&](TiffTestFile& f, const auto&) { f.Short(kTagJPEGProc, kJpegProcLossless); }, true},
      {"a page too wide for a JPEG frame",
       [&](TiffTestFile& f, const auto&) {
         f.Long(kTagImageWidth, 70000).Long(kTagImageLength, 1);
       },
       true},
      {"subsampling no JPEG frame can have",
       [&](TiffTestFile& f, const auto&) {
         f.Tag(kTagYCbCrSubSampling, 3, {5, 1});
       },
       true},
      // Each of many strips claims the whole rest of the file: the first one holds all of the
      // scan, and no more than the file's size is taken.
      {"many strips claiming the whole file",
       [&](TiffTestFile& f, const std::vector<uint32_t>& at) {
         f.Tag(kTagStripOffsets, 4, std::vector<uint32_t>(4000, at[0]))
             .Tag(kTagStripByteCounts, 4, {0});
         f.Long(kTagRowsPerStrip, 1);
       },
       false, SIZE_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l;
    Load(oldjpeg::Build(oldjpeg::Layout::kTagTables, page, {jpeg}, c.intervalsPerStrip, c.change),
         l);
    EXPECT_EQ(l.aborted, c.aborts);
    if (!c.aborts) {
      EXPECT_EQ(Psnr(RgbOf(l.bitmap), want), INFINITY);
    }
  }
}

// A header at JPEGInterchangeFormat that makes no sense sets the abort flag; one without a scan
// header is completed with one (component i coded with Huffman tables i, or the last there are).
TEST(TiffJpegOldStyle, HeaderAtTheInterchangeOffset) {
  const Image src = MakeScene(40, 32);
  const Bytes jpeg = EncodeRgb(src, JCS_YCbCr);
  oldjpeg::Page page;
  page.width = 40;
  page.height = 32;
  page.rowsPerStrip = 32;
  Loaded good;
  Load(oldjpeg::Build(oldjpeg::Layout::kHeaderAndStrips, page, {jpeg}), good);
  ASSERT_FALSE(good.aborted);
  EXPECT_EQ(Psnr(RgbOf(good.bitmap), DecodeJpeg(jpeg, JCS_RGB)), INFINITY);

  Bytes bad = jpeg;
  const size_t sof = MarkerAt(bad, 0xC0);
  ASSERT_NE(sof, SIZE_MAX);
  bad[sof + 9] = 0;  // no components
  Loaded l;
  Load(oldjpeg::Build(oldjpeg::Layout::kHeaderAndStrips, page, {bad}), l);
  EXPECT_TRUE(l.aborted);
}

// Tiles land at their places whether the page is kept in memory or in a file, and report once
// per tile; a WhiteIsZero page is inverted in either.
TEST(TiffJpegOldStyle, TilesInMemoryAndInAFile) {
  const Image scene = MakeScene(64, 48);
  std::vector<Bytes> tiles;
  for (int y = 0; y < 48; y += 16)
    for (int x = 0; x < 64; x += 16) {
      Image part{16, 16, 3, {}};
      for (int r = 0; r < 16; ++r)
        part.samples.insert(part.samples.end(), scene.Row(y + r) + 3 * x,
                            scene.Row(y + r) + 3 * (x + 16));
      tiles.push_back(EncodeRgb(part, JCS_YCbCr));
    }
  oldjpeg::Page page;
  page.width = 60;
  page.height = 40;
  page.tiled = true;
  page.tileWidth = page.tileLength = 16;
  const Bytes file = oldjpeg::Build(oldjpeg::Layout::kTagTables, page, tiles);
  Loaded inMemory, inFile;
  Load(file, inMemory);
  inFile.bitmap.MemoryThreshold = 1000;
  Load(file, inFile);
  ASSERT_FALSE(inMemory.aborted);
  ASSERT_FALSE(inFile.aborted);
  EXPECT_EQ(inFile.bitmap.Location(), ieTempFile);
  ASSERT_EQ(inMemory.bitmap.Width(), 60);
  const Image want = RgbOf(inMemory.bitmap);
  EXPECT_EQ(Psnr(RgbOf(inFile.bitmap), want), INFINITY);
  // The tile at the second column of the second row.
  const Image tile = DecodeJpeg(tiles[5], JCS_RGB);
  for (int r = 0; r < 16; ++r)
    EXPECT_EQ(std::memcmp(want.Row(16 + r) + 3 * 16, tile.Row(r), 16 * 3), 0) << r;
  EXPECT_EQ(inMemory.reports.size(), 12u);
  EXPECT_EQ(inMemory.reports.back(), 100);

  // A WhiteIsZero page, inverted after decoding, the same way.
  const Image grey = MakeScene(40, 24, 1);
  oldjpeg::Page white;
  white.width = 40;
  white.height = 24;
  white.photometric = kPhotometricWhiteIsZero;
  white.rowsPerStrip = 24;
  const Bytes jpeg = EncodeRgb(grey, JCS_GRAYSCALE);
  const Bytes whiteFile = oldjpeg::Build(oldjpeg::Layout::kTagTables, white, {jpeg});
  Loaded whiteInMemory, whiteInFile;
  Load(whiteFile, whiteInMemory);
  whiteInFile.bitmap.MemoryThreshold = 1000;
  Load(whiteFile, whiteInFile);
  ASSERT_FALSE(whiteInFile.aborted);
  EXPECT_EQ(whiteInFile.bitmap.Location(), ieTempFile);
  const Image decoded = DecodeJpeg(jpeg, JCS_GRAYSCALE);
  ASSERT_EQ(whiteInMemory.bitmap.Width(), 40);
  EXPECT_EQ(whiteInMemory.bitmap.RowPointer(5)[3 * 7], 255 - decoded.Row(5)[7]);
  EXPECT_EQ(Psnr(RgbOf(whiteInFile.bitmap), RgbOf(whiteInMemory.bitmap)), INFINITY);
}

// Several strips report once per strip, Trunc(strips x 100 / count), and decode each through
// libjpeg's own 2x2 upsampling; one strip reports per JPEG row. The page keeps the resolution
// of its tags, not the strips' JFIF density.
TEST(TiffJpegNewStyle, StripsProgressAndResolution) {
  const Image src = MakeScene(45, 50);
  Image want;
  {
    const NewStylePage page = StripPage(src, 16, want);
    Loaded l;
    Load(BuildNewStyle(page), l);
    ASSERT_FALSE(l.aborted) << l.params.JpegErrorText;
    EXPECT_EQ(Psnr(RgbOf(l.bitmap), want), INFINITY);
    EXPECT_EQ(l.reports, (std::vector<int>{25, 50, 75, 100}));
    EXPECT_EQ(l.params.DpiX, 72);
    EXPECT_EQ(l.params.DpiY, 72);
  }
  {
    const NewStylePage page = StripPage(src, 50, want);
    Loaded l;
    Load(BuildNewStyle(page), l);
    ASSERT_FALSE(l.aborted);
    EXPECT_EQ(Psnr(RgbOf(l.bitmap), want), INFINITY);
    EXPECT_EQ(l.reports.size(), 50u);
    EXPECT_EQ(l.reports.back(), 100);
    EXPECT_EQ(l.params.DpiX, 72);
  }
}

// RGB photometric with JPEGTables: strips that name no colour space pass through libjpeg
// unconverted and have red and blue swapped once.
TEST(TiffJpegNewStyle, RgbWithTablesKeepsItsColours) {
  const Image src = MakeScene(33, 20);
  EncodeOptions o;
  o.stream = JCS_RGB;
  o.componentIdsFromZero = true;
  NewStylePage page;
  page.width = 33;
  page.height = 20;
  page.photometric = kPhotometricRgb;
  page.rowsPerStrip = 8;
  Image want{33, 20, 3, Bytes(src.samples.size())};
  for (int y = 0; y < 20; y += 8) {
    const Encoded e = EncodeJpeg(Crop(src, 0, y, 33, std::min(8, 20 - y)), o, true);
    page.tables = e.tables;  // the same tables for every strip
    page.chunks.push_back(e.full);
    Paste(want, DecodeJpeg(e.full, JCS_YCbCr, nullptr, &e.tables), 0, y);
  }
  Loaded l;
  Load(BuildNewStyle(page), l);
  ASSERT_FALSE(l.aborted) << l.params.JpegErrorText;
  EXPECT_EQ(Psnr(RgbOf(l.bitmap), want), INFINITY);
  EXPECT_GT(Psnr(RgbOf(l.bitmap), src), 35);
}

// Tiles land at their column and row; the tiles at the right and bottom edges are clipped.
TEST(TiffJpegNewStyle, TilesClippedAtThePageEdges) {
  const int w = 40, h = 24, tw = 32, th = 16;
  const Image src = MakeScene(64, 32);
  NewStylePage page;
  page.width = w;
  page.height = h;
  page.tileWidth = tw;
  page.tileLength = th;
  Image want{w, h, 3, Bytes(size_t(w) * h * 3)};
  for (int y = 0; y < h; y += th)
    for (int x = 0; x < w; x += tw) {
      page.chunks.push_back(EncodeRgb(Crop(src, x, y, tw, th), JCS_YCbCr));
      Paste(want, DecodeJpeg(page.chunks.back(), JCS_RGB), x, y);
    }
  Loaded l;
  Load(BuildNewStyle(page), l);
  ASSERT_FALSE(l.aborted) << l.params.JpegErrorText;
  ASSERT_EQ(l.bitmap.Width(), w);
  EXPECT_EQ(Psnr(RgbOf(l.bitmap), want), INFINITY);
  EXPECT_EQ(l.reports, (std::vector<int>{25, 50, 75, 100}));
}

// Damaged strips: what the reader can decode it keeps, the rest sets the abort flag; nothing
// crashes.
TEST(TiffJpegNewStyle, DamagedStrips) {
  const Image src = MakeScene(40, 32);
  Image want;
  const NewStylePage good = StripPage(src, 16, want);
  struct Case {
    const char* name;
    std::function<void(NewStylePage&)> damage;
    bool aborts;
  } cases[] = {
      {"strip cut in its scan data",
       [](NewStylePage& p) {
         Bytes& c = p.chunks[1];
         c.resize((MarkerAt(c, 0xDA) + c.size()) / 2);
       },
       false},
      {"missing start of image", [](NewStylePage& p) { p.chunks[1].erase(p.chunks[1].begin()); },
       true},
      {"garbage tables",
       [](NewStylePage& p) {
         p.tables = {1, 2, 3, 0xFF, 0xD8};
       },
       true},
      {"strip taller than the page",
       [&](NewStylePage& p) { p.chunks[1] = EncodeRgb(MakeScene(40, 40), JCS_YCbCr); }, true},
      {"strip wider than the page",
       [&](NewStylePage& p) { p.chunks[0] = EncodeRgb(MakeScene(41, 16), JCS_YCbCr); }, true},
      {"zero-length strip: read to the end of the file, which holds the next strip",
       [](NewStylePage& p) { p.chunks[0].clear(); }, false},
      {"only a start of image",
       [](NewStylePage& p) {
         p.chunks[0] = {0xFF, 0xD8, 0xFF};
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewStylePage page = good;
    c.damage(page);
    Loaded l;
    Load(BuildNewStyle(page), l);
    EXPECT_EQ(l.aborted, c.aborts) << l.params.JpegErrorText;
    if (!c.aborts) {
      // The strip before the damaged one, or the one the empty strip ran into.
      const Image got = RgbOf(l.bitmap);
      const int from = page.chunks[0].empty() ? 16 : 0;
      EXPECT_EQ(std::memcmp(got.Row(0), want.Row(from), 40 * 3 * 16), 0);
    }
  }
}
