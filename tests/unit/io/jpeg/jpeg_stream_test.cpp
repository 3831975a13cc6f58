// The JPEG glue: ReadJPEGStream against libjpeg's own decoding of the same streams, the stream
// scans, the writer read back by libjpeg, and corrupt input.
#include "io/jpeg/jpeg_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/iebitmap.h"
#include "io/ioparams.h"
#include "io/jpeg/jpeg_testing.h"
#include "io/progress.h"
#include "platform/stream.h"

using namespace jpegtest;

namespace {

struct ReadResult {
  bool aborted = false;
  TIEBitmap bitmap;
  TIOParamsVals params;
  std::vector<int> reports;
};

void Read(const Bytes& data, ReadResult& r, const Bytes* tables = nullptr,
          bool noConversion = false, bool invertCMYK = false, const JpegSizeLimit& limit = {}) {
  TMemoryStream stream(data);
  TMemoryStream tablesStream(tables ? *tables : Bytes{});
  ProgressRecord p(r.aborted);
  p.OnProgress = [&r](void*, int per) { r.reports.push_back(per); };
  ReadJPEGStream(stream, tables ? &tablesStream : nullptr, r.bitmap, r.params, p, false,
                 noConversion, invertCMYK, limit);
}

// What our buffer should hold for a CMYK stream: libjpeg's raw samples through the CMYK transform
// of the image buffer (samples that are complements of the inks), optionally inverted first.
Image ExpectedFromCMYK(const Image& cmyk, bool invert) {
  Image rgb{cmyk.width, cmyk.height, 3, Bytes(size_t(cmyk.width) * cmyk.height * 3)};
  for (size_t i = 0; i < size_t(cmyk.width) * cmyk.height; ++i) {
    uint8_t s[4];
    for (int k = 0; k < 4; ++k) {
      s[k] = cmyk.samples[4 * i + k];
      if (invert) s[k] = static_cast<uint8_t>(255 - s[k]);
    }
    const TBGRTriple t = CMYKToRGB({s[0], s[1], s[2], s[3]});
    rgb.samples[3 * i] = t.red;
    rgb.samples[3 * i + 1] = t.green;
    rgb.samples[3 * i + 2] = t.blue;
  }
  return rgb;
}

Bytes Prefixed(size_t junk, const Bytes& data) {
  Bytes out(junk, 0x11);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace

// Every colour space the decoder knows lands in the buffer exactly as libjpeg decodes it (the
// same library does the work), in blue-green-red order, with the record describing the stream.
TEST(JpegReadStream, ColourSpacesMatchLibjpeg) {
  struct Case {
    const char* name;
    int components;
    J_COLOR_SPACE stream;
    int spp, code;
  } cases[] = {{"grey", 1, JCS_GRAYSCALE, 1, 1},
               {"ycbcr", 3, JCS_YCbCr, 3, 2},
               {"rgb", 3, JCS_RGB, 3, 0},
               {"cmyk", 4, JCS_CMYK, 4, 3},
               {"ycck", 4, JCS_YCCK, 4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image src = MakeScene(37, 29, c.components);
    const Bytes jpeg = EncodeRgb(src, c.stream);
    ReadResult r;
    r.params.ColorMap.resize(4);
    r.params.ColorMapCount = 4;
    r.params.BitsPerSample = 1;
    Read(jpeg, r);
    ASSERT_FALSE(r.aborted);
    ASSERT_EQ(r.bitmap.PixelFormat(), ieRGB24);
    const Image got = RgbOf(r.bitmap);
    Image want;
    if (c.components == 4) {
      want = ExpectedFromCMYK(DecodeJpeg(jpeg, JCS_CMYK), false);
    } else {
      want = DecodeJpeg(jpeg, c.components == 1 ? JCS_GRAYSCALE : JCS_RGB);
      if (c.components == 1) {
        Image grey = want;
        want = Image{grey.width, grey.height, 3, {}};
        for (uint8_t v : grey.samples) want.samples.insert(want.samples.end(), {v, v, v});
      }
    }
    EXPECT_EQ(Psnr(got, want), INFINITY);
    EXPECT_EQ(r.params.SamplesPerPixel, c.spp);
    EXPECT_EQ(r.params.JpegColorSpace, c.code);
    EXPECT_EQ(r.params.BitsPerSample, 8);
    EXPECT_EQ(r.params.Width, 37);
    EXPECT_EQ(r.params.Height, 29);
    EXPECT_EQ(r.params.JpegOriginalWidth, 37);
    EXPECT_TRUE(r.params.ColorMap.empty());
    EXPECT_EQ(r.params.ColorMapCount, 0);
  }
}

TEST(JpegReadStream, NativeFormatsAndInvertedCMYK) {
  {
    const Image grey = MakeScene(20, 10, 1);
    ReadResult r;
    r.params.NativePixelFormat = 1;
    Read(EncodeRgb(grey, JCS_GRAYSCALE), r);
    ASSERT_EQ(r.bitmap.PixelFormat(), ieGray8);
    const Image want = DecodeJpeg(EncodeRgb(grey, JCS_GRAYSCALE), JCS_GRAYSCALE);
    for (int y = 0; y < 10; ++y) EXPECT_EQ(std::memcmp(r.bitmap.RowPointer(y), want.Row(y), 20), 0);
  }
  const Image cmyk = MakeScene(20, 10, 4);
  const Bytes jpeg = EncodeRgb(cmyk, JCS_CMYK);
  const Image raw = DecodeJpeg(jpeg, JCS_CMYK);
  {
    ReadResult r;
    r.params.NativePixelFormat = 1;
    Read(jpeg, r, nullptr, false, true);
    ASSERT_EQ(r.bitmap.PixelFormat(), ieCMYK);
    // Inverted ink amounts are the complements an ieCMYK pixel holds.
    for (int y = 0; y < 10; ++y)
      for (int i = 0; i < 80; ++i)
        ASSERT_EQ(r.bitmap.RowPointer(y)[i], 255 - raw.Row(y)[i]) << y << "," << i;
  }
  {
    ReadResult r;
    Read(jpeg, r, nullptr, false, true);
    EXPECT_EQ(Psnr(RgbOf(r.bitmap), ExpectedFromCMYK(raw, true)), INFINITY);
  }
}

// Without colour conversion, three-component streams come out in file order: a YCbCr stream as
// its Y, Cb, Cr samples, an RGB-flagged one as red, green, blue.
TEST(JpegReadStream, NoColourConversionKeepsFileOrder) {
  const Image src = MakeScene(24, 16);
  for (J_COLOR_SPACE space : {JCS_YCbCr, JCS_RGB}) {
    const Bytes jpeg = EncodeRgb(src, space);
    ReadResult r;
    Read(jpeg, r, nullptr, true);
    ASSERT_FALSE(r.aborted) << r.params.JpegErrorText;
    const Image want = DecodeJpeg(jpeg, space);
    for (int y = 0; y < 16; ++y)
      EXPECT_EQ(std::memcmp(r.bitmap.RowPointer(y), want.Row(y), 24 * 3), 0) << space << " " << y;
  }
}

// The JPEGTables way: the tables come from their own stream, the image stream has none; an
// RGB image whose stream names no colour space is left unconverted.
TEST(JpegReadStream, TablesStreamReadFirst) {
  const Image src = MakeScene(40, 24);
  EncodeOptions o;
  o.stream = JCS_RGB;
  o.componentIdsFromZero = true;
  const Encoded e = EncodeJpeg(src, o, true);
  ASSERT_FALSE(e.tables.empty());
  const Image want = DecodeJpeg(e.full, JCS_YCbCr, nullptr, &e.tables);  // null conversion
  ReadResult r;
  Read(e.full, r, &e.tables, true);
  ASSERT_FALSE(r.aborted) << r.params.JpegErrorText;
  for (int y = 0; y < 24; ++y) EXPECT_EQ(std::memcmp(r.bitmap.RowPointer(y), want.Row(y), 120), 0);
  EXPECT_GT(Psnr(want, src), 35);

  // Without its tables the image stream cannot be decoded, and libjpeg's text says why.
  ReadResult bare;
  Read(e.full, bare);
  EXPECT_TRUE(bare.aborted);
  EXPECT_NE(bare.params.JpegErrorCode, 0);
  EXPECT_NE(bare.params.JpegErrorText.find("table"), std::string::npos)
      << bare.params.JpegErrorText;
}

TEST(JpegReadStream, BrokenInputSetsTheAbortFlag) {
  const Bytes jpeg = EncodeRgb(MakeScene(16, 16), JCS_YCbCr);
  const Bytes noSoi(jpeg.begin() + 2, jpeg.end());
  Bytes badFrame = jpeg;
  const Bytes garbageTables = {0x00, 0x12, 0x34, 0xFF, 0x00, 0x99};
  const Bytes emptyTables;
  struct Case {
    const char* name;
    Bytes data;
    const Bytes* tables;
  } cases[] = {{"empty stream", {}, nullptr},
               {"no start of image", noSoi, nullptr},
               {"only a start of image", {0xFF, 0xD8, 0xFF}, nullptr},
               {"garbage tables", jpeg, &garbageTables},
               {"empty tables", jpeg, &emptyTables},
               {"start 100 bytes in", Prefixed(100, jpeg), nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult r;
    Read(c.data, r, c.tables);
    EXPECT_TRUE(r.aborted);
  }
  ReadResult found;
  Read(Prefixed(99, jpeg), found);
  EXPECT_FALSE(found.aborted);
  EXPECT_EQ(found.bitmap.Width(), 16);
}

// A stream cut short still gives a whole image: the missing rest decodes as if the data ended
// there, with no abort. Every cut and every damaged byte leaves the decoder standing.
TEST(JpegReadStream, TruncatedAndDamagedStreams) {
  const Image src = MakeScene(48, 40);
  const Bytes jpeg = EncodeRgb(src, JCS_YCbCr);
  {
    // Cut halfway through the entropy-coded data that follows the scan header.
    size_t sos = 0;
    while (sos + 1 < jpeg.size() && !(jpeg[sos] == 0xFF && jpeg[sos + 1] == 0xDA)) ++sos;
    const size_t data = sos + 2 + (jpeg[sos + 2] << 8 | jpeg[sos + 3]);
    ASSERT_LT(data + 100, jpeg.size());
    ReadResult r;
    Read(Bytes(jpeg.begin(), jpeg.begin() + (data + jpeg.size()) / 2), r);
    EXPECT_FALSE(r.aborted) << r.params.JpegErrorText;
    ASSERT_EQ(r.bitmap.Height(), 40);
    const Image got = RgbOf(r.bitmap), want = DecodeJpeg(jpeg, JCS_RGB);
    EXPECT_EQ(std::memcmp(got.Row(0), want.Row(0), 48 * 3), 0);
    EXPECT_EQ(r.reports.size(), 40u);
  }
  for (size_t cut = 0; cut < jpeg.size(); cut += 7) {
    ReadResult r;
    Read(Bytes(jpeg.begin(), jpeg.begin() + cut), r);
    if (!r.aborted) {
      EXPECT_EQ(r.bitmap.Height(), 40) << cut;
    }
  }
  for (size_t at = 0; at < jpeg.size(); at += 3) {
    Bytes bad = jpeg;
    bad[at] ^= static_cast<uint8_t>(0x5A + at);
    ReadResult r;
    Read(bad, r);
    if (!r.aborted) {
      EXPECT_GT(r.bitmap.Height(), 0) << at;
    }
  }
}

TEST(JpegReadStream, ResolutionFromTheJfifDensity) {
  struct Case {
    int unit, x, y, dpiX, dpiY;
  } cases[] = {{1, 72, 96, 72, 96}, {2, 100, 50, 254, 127}, {0, 1, 1, 11, 22}};
  for (const Case& c : cases) {
    EncodeOptions o;
    o.densityUnit = c.unit;
    o.xDensity = c.x;
    o.yDensity = c.y;
    ReadResult r;
    r.params.DpiX = 11;
    r.params.DpiY = 22;
    Read(EncodeJpeg(MakeScene(8, 8), o).full, r);
    EXPECT_EQ(r.params.DpiX, c.dpiX) << c.unit;
    EXPECT_EQ(r.params.DpiY, c.dpiY) << c.unit;
  }
}

// Markers are kept but the first APP0 (the JFIF header); an ICC profile in APP2 segments is put
// together by sequence number, whatever order the segments come in.
TEST(JpegReadStream, MarkersAndICCProfile) {
  const Bytes head = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
  auto part = [&](int seq, int count, Bytes data) {
    Bytes m = head;
    m.push_back(static_cast<uint8_t>(seq));
    m.push_back(static_cast<uint8_t>(count));
    m.insert(m.end(), data.begin(), data.end());
    return m;
  };
  EncodeOptions o;
  o.markers = {{JPEG_COM, {'h', 'i'}},
               {JPEG_APP0 + 2, part(2, 2, {4, 5, 6})},
               {JPEG_APP0 + 1, {'E', 'x', 'i', 'f', 0, 0}},
               {JPEG_APP0 + 2, part(1, 2, {1, 2, 3})}};
  ReadResult r;
  Read(EncodeJpeg(MakeScene(8, 8), o).full, r);
  ASSERT_FALSE(r.aborted);
  ASSERT_TRUE(r.params.HasInputICCProfile());
  EXPECT_EQ(r.params.InputICCProfile().Data(), (Bytes{1, 2, 3, 4, 5, 6}));
  std::vector<int> codes;
  for (const TIEMarker& m : r.params.JpegMarkerList) codes.push_back(m.Code);
  EXPECT_EQ(codes, (std::vector<int>{JPEG_COM, JPEG_APP0 + 2, JPEG_APP0 + 1, JPEG_APP0 + 2}));
  EXPECT_EQ(r.params.JpegMarkerList[0].Data, (Bytes{'h', 'i'}));

  // A set with a part missing gives no profile.
  o.markers.pop_back();
  ReadResult partial;
  Read(EncodeJpeg(MakeScene(8, 8), o).full, partial);
  EXPECT_FALSE(partial.params.HasInputICCProfile());
}

TEST(JpegReadStream, ScaleSettings) {
  const Bytes jpeg = EncodeRgb(MakeScene(64, 48), JCS_YCbCr);
  struct Case {
    int scale, width, height, outW, outH;
  } cases[] = {{2, 0, 0, 32, 24},   {8, 0, 0, 8, 6},     {0, 0, 0, 64, 48},
               {0, 16, 12, 16, 12}, {0, 17, 12, 32, 24}, {0, 64, 48, 64, 48}};
  for (const Case& c : cases) {
    ReadResult r;
    r.params.JpegScale = c.scale;
    r.params.Width = c.width;
    r.params.Height = c.height;
    Read(jpeg, r);
    EXPECT_EQ(r.bitmap.Width(), c.outW) << c.scale << " " << c.width;
    EXPECT_EQ(r.bitmap.Height(), c.outH) << c.scale << " " << c.width;
    EXPECT_EQ(r.params.JpegOriginalWidth, 64);
  }
}

TEST(JpegReadStream, HeaderOnlyLeavesTheBuffer) {
  const Bytes jpeg = EncodeRgb(MakeScene(30, 20), JCS_YCbCr);
  TMemoryStream stream(jpeg);
  bool aborted = false;
  ProgressRecord p(aborted);
  TIEBitmap bitmap;
  bitmap.Allocate(3, 3, ieGray8);
  TIOParamsVals params;
  ReadJPEGStream(stream, nullptr, bitmap, params, p, true, false, false);
  EXPECT_FALSE(aborted);
  EXPECT_EQ(params.Width, 30);
  EXPECT_EQ(params.Height, 20);
  EXPECT_EQ(bitmap.Width(), 3);
  EXPECT_EQ(bitmap.PixelFormat(), ieGray8);
}

// Progress after every row: Trunc(rows x 100 / height). A handler that sets the abort byte stops
// the decoder after that row, and the short image keeps the flag.
TEST(JpegReadStream, ProgressPerRowAndAbortFromTheHandler) {
  const Bytes jpeg = EncodeRgb(MakeScene(10, 7), JCS_YCbCr);
  ReadResult r;
  Read(jpeg, r);
  EXPECT_EQ(r.reports, (std::vector<int>{14, 28, 42, 57, 71, 85, 100}));

  TMemoryStream stream(jpeg);
  bool aborted = false;
  ProgressRecord p(aborted);
  int calls = 0;
  p.OnProgress = [&](void*, int per) {
    ++calls;
    if (per >= 40) aborted = true;
  };
  TIEBitmap bitmap;
  TIOParamsVals params;
  ReadJPEGStream(stream, nullptr, bitmap, params, p, false, false, false);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(p.Counter, 3);
}

// A progressive stream decodes as libjpeg decodes it; one with more scans than any encoder
// writes, or whose whole-image buffers would take more memory than allowed, is refused.
TEST(JpegReadStream, ProgressiveStreamsAndTheirLimits) {
  const Image src = MakeScene(40, 32, 1);
  EncodeOptions o;
  o.input = o.stream = JCS_GRAYSCALE;
  o.progressive = true;
  const Bytes progressive = EncodeJpeg(src, o).full;
  ReadResult r;
  Read(progressive, r);
  ASSERT_FALSE(r.aborted) << r.params.JpegErrorText;
  EXPECT_EQ(r.params.JpegProgressive, 1);
  const Image want = DecodeJpeg(progressive, JCS_GRAYSCALE);
  for (int y = 0; y < 32; ++y) EXPECT_EQ(RgbOf(r.bitmap).Row(y)[3 * 7], want.Row(y)[7]);

  // Every coefficient band in its own scan, each sent one bit at a time: 11 x 64 scans.
  o.progressive = false;
  for (int band = 0; band < 64; ++band)
    for (int al = 10; al >= 0; --al)
      o.scans.push_back({1, {0}, band, band, al == 10 ? 0 : al + 1, al});
  const Bytes manyScans = EncodeJpeg(src, o).full;
  EXPECT_EQ(DecodeJpeg(manyScans, JCS_GRAYSCALE).height, 32);
  ReadResult refused;
  Read(manyScans, refused);
  EXPECT_TRUE(refused.aborted);
  EXPECT_NE(refused.params.JpegErrorText.find("scans"), std::string::npos);

  // The same progressive stream declaring 20000 x 20000 pixels.
  Bytes huge = progressive;
  const size_t sof = [&] {
    for (size_t i = 0; i + 1 < huge.size(); ++i)
      if (huge[i] == 0xFF && huge[i + 1] == 0xC2) return i;
    return huge.size();
  }();
  ASSERT_LT(sof + 9, huge.size());
  for (size_t at : {sof + 5, sof + 7}) {
    huge[at] = 20000 >> 8;
    huge[at + 1] = 20000 & 0xFF;
  }
  ReadResult tooBig;
  Read(huge, tooBig);
  EXPECT_TRUE(tooBig.aborted);
  EXPECT_TRUE(tooBig.bitmap.IsEmpty());
}

// Once every row is in, trouble in what follows (here a marker no decoder knows in place of the
// end of image) no longer counts.
TEST(JpegReadStream, ErrorsAfterTheLastRowAreIgnored) {
  Bytes jpeg = EncodeRgb(MakeScene(24, 16), JCS_YCbCr);
  ASSERT_EQ(jpeg[jpeg.size() - 1], 0xD9);
  jpeg[jpeg.size() - 1] = 0xC8;  // reserved
  jpeg.insert(jpeg.end(), {0x00, 0x04, 0x00, 0x00});
  ReadResult r;
  Read(jpeg, r);
  EXPECT_FALSE(r.aborted);
  EXPECT_EQ(r.bitmap.Height(), 16);
  EXPECT_EQ(r.params.JpegErrorCode, 0);
}

TEST(JpegReadStream, SizeLimitRefusesBeforeAllocating) {
  const Bytes jpeg = EncodeRgb(MakeScene(30, 20), JCS_YCbCr);
  for (JpegSizeLimit limit : {JpegSizeLimit{29, 100}, JpegSizeLimit{100, 19}}) {
    ReadResult r;
    Read(jpeg, r, nullptr, false, false, limit);
    EXPECT_TRUE(r.aborted);
    EXPECT_TRUE(r.bitmap.IsEmpty());
  }
  ReadResult exact;
  Read(jpeg, exact, nullptr, false, false, JpegSizeLimit{30, 20});
  EXPECT_FALSE(exact.aborted);
}

// Rows written in place: the part of the output that fits the placement and the buffer lands at
// its column and row, every other pixel keeps its value; a buffer of another format is left
// alone; swapped pixels trade their first and third samples.
TEST(JpegReadStream, PlacementInAnExistingBuffer) {
  const Image src = MakeScene(30, 20);
  const Bytes jpeg = EncodeRgb(src, JCS_YCbCr);
  const Image decoded = DecodeJpeg(jpeg, JCS_RGB);
  struct Case {
    const char* name;
    JpegPlacement into;
    TIEPixelFormat format;
    int storedWidth, storedHeight;
  } cases[] = {
      {"inside", {4, 3, 30, 20, false}, ieRGB24, 30, 20},
      {"narrower and lower than the output", {0, 0, 12, 7, false}, ieRGB24, 12, 7},
      {"clipped by the buffer's right and bottom edges", {25, 20, 30, 20, false}, ieRGB24, 15, 8},
      {"swapped", {1, 1, 30, 20, true}, ieRGB24, 30, 20},
      {"another format", {0, 0, 30, 20, false}, ieGray8, 0, 0},
      {"outside the buffer", {40, 0, 30, 20, false}, ieRGB24, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bitmap;
    bitmap.Allocate(40, 28, c.format);
    bitmap.Fill(0x102030);
    TIEBitmap before;
    before.Assign(bitmap);
    TMemoryStream stream(jpeg);
    bool aborted = false;
    ProgressRecord p(aborted);
    TIOParamsVals params;
    ReadJPEGStream(stream, nullptr, bitmap, params, p, false, false, false, {}, &c.into);
    EXPECT_FALSE(aborted);
    ASSERT_EQ(bitmap.Width(), 40);
    ASSERT_EQ(bitmap.Height(), 28);
    const int bpp = BytesPerPixelOf(c.format);
    for (int y = 0; y < 28; ++y)
      for (int x = 0; x < 40; ++x) {
        const int dx = x - c.into.Column, dy = y - c.into.Row;
        const uint8_t* got = bitmap.RowPointer(y) + x * bpp;
        if (dx >= 0 && dy >= 0 && dx < c.storedWidth && dy < c.storedHeight) {
          const uint8_t* rgb = decoded.Row(dy) + 3 * dx;
          const uint8_t want[3] = {c.into.SwapRedBlue ? rgb[0] : rgb[2], rgb[1],
                                   c.into.SwapRedBlue ? rgb[2] : rgb[0]};
          ASSERT_EQ(std::memcmp(got, want, 3), 0) << x << "," << y;
        } else {
          ASSERT_EQ(std::memcmp(got, before.RowPointer(y) + x * bpp, bpp), 0) << x << "," << y;
        }
      }
  }
}

TEST(JpegScan, MeasureFollowsSegmentsToTheEndOfImage) {
  const Bytes jpeg = EncodeRgb(MakeScene(20, 20), JCS_YCbCr);
  Bytes withTail = Prefixed(5, jpeg);
  withTail.insert(withTail.end(), {0xFF, 0xD9, 1, 2, 3});
  TMemoryStream s(withTail);
  s.SetPosition(5);
  EXPECT_EQ(MeasureJPEGStream(s), static_cast<int64_t>(jpeg.size()));
  EXPECT_EQ(s.Position(), 5);

  // Without an end-of-image marker: up to the end of the stream.
  TMemoryStream cut(Bytes(jpeg.begin(), jpeg.end() - 2));
  EXPECT_EQ(MeasureJPEGStream(cut), static_cast<int64_t>(jpeg.size() - 2));

  // A segment whose length runs past the end makes the stream reach past it.
  TMemoryStream over(Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x10, 0x00, 1, 2});
  EXPECT_EQ(MeasureJPEGStream(over), 4 + 0x1000);

  // Stuffed bytes, restart markers and a lone start of image do not end it.
  TMemoryStream plain(Bytes{0xFF, 0xD8, 0x12, 0xFF, 0x00, 0xFF, 0xD0, 0xFF, 0xD8, 0xFF, 0xD9, 7});
  EXPECT_EQ(MeasureJPEGStream(plain), 11);
}

TEST(JpegScan, FindStartWithinOneHundredBytes) {
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0};
  for (size_t junk : {0, 1, 57, 99}) {
    TMemoryStream s(Prefixed(junk, jpeg));
    s.SetPosition(0);
    EXPECT_TRUE(FindJPEGStart(s)) << junk;
    EXPECT_EQ(s.Position(), static_cast<int64_t>(junk));
  }
  TMemoryStream far(Prefixed(100, jpeg));
  EXPECT_FALSE(FindJPEGStart(far));
  TMemoryStream partial(Bytes{0x00, 0xFF, 0xD8});
  EXPECT_FALSE(FindJPEGStart(partial));
}

namespace {

struct WriteResult {
  bool aborted = false;
  Bytes bytes;
  std::vector<int> reports;
};

WriteResult Write(TIEBitmap& bitmap, TIOParamsVals& params) {
  WriteResult w;
  TMemoryStream out;
  ProgressRecord p(w.aborted);
  p.OnProgress = [&w](void*, int per) { w.reports.push_back(per); };
  WriteJPEGStream(out, bitmap, params, p);
  w.bytes = out.Bytes();
  return w;
}

// A stream that takes only `limit` bytes.
class ShortStream : public TMemoryStream {
 public:
  explicit ShortStream(int64_t limit) : limit_(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t n = std::min(count, std::max<int64_t>(0, limit_ - Size()));
    return TMemoryStream::Write(buffer, n);
  }

 private:
  int64_t limit_;
};

}  // namespace

// The writer's colour spaces, read back by libjpeg: the stream's colour space, its density and
// the pixels (PSNR at quality 80). CMYK streams hold ink amounts (0 = no ink).
TEST(JpegWriteStream, ColourSpacesReadBackByLibjpeg) {
  const Image src = MakeScene(64, 48);
  TIEBitmap bitmap;
  FillBitmap(bitmap, src);
  struct Case {
    uint8_t code;
    J_COLOR_SPACE stream;
  } cases[] = {{0, JCS_RGB}, {1, JCS_GRAYSCALE}, {2, JCS_YCbCr}, {3, JCS_CMYK}, {4, JCS_YCCK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.code));
    TIOParamsVals params;
    params.JpegColorSpace = c.code;
    params.DpiX = 150;
    const WriteResult w = Write(bitmap, params);
    ASSERT_FALSE(w.aborted);
    J_COLOR_SPACE space = JCS_UNKNOWN;
    Image back;
    if (c.code == 3 || c.code == 4) {
      const Image ink = DecodeJpeg(w.bytes, JCS_CMYK, &space);
      back = ExpectedFromCMYK(ink, true);
    } else {
      back = DecodeJpeg(w.bytes, c.code == 1 ? JCS_GRAYSCALE : JCS_RGB, &space);
    }
    EXPECT_EQ(space, c.stream);
    Image want = src;
    if (c.code == 1) {
      want = Image{src.width, src.height, 1, {}};
      for (size_t i = 0; i < src.samples.size(); i += 3)
        want.samples.push_back(static_cast<uint8_t>(std::lround(
            0.299 * src.samples[i] + 0.587 * src.samples[i + 1] + 0.114 * src.samples[i + 2])));
    }
    EXPECT_GE(Psnr(back, want), 35);

    jpeg_decompress_struct d{};
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, w.bytes.data(), static_cast<unsigned long>(w.bytes.size()));
    jpeg_read_header(&d, TRUE);
    if (d.saw_JFIF_marker) {
      EXPECT_EQ(d.density_unit, 1);
      EXPECT_EQ(d.X_density, 150);
      EXPECT_EQ(d.Y_density, DefaultDpi.Y);
    }
    jpeg_destroy_decompress(&d);
  }
}

TEST(JpegWriteStream, ProgressAndMarkers) {
  const Image src = MakeScene(32, 8);
  TIEBitmap bitmap;
  FillBitmap(bitmap, src);
  TIOParamsVals params;
  params.JpegMarkerList = {{JPEG_COM, {'o', 'k'}}, {JPEG_APP0 + 14, {'A', 'd', 'o', 'b', 'e'}}};
  const WriteResult w = Write(bitmap, params);
  ASSERT_FALSE(w.aborted);
  EXPECT_EQ(w.reports, (std::vector<int>{12, 25, 37, 50, 62, 75, 87, 100}));
  EXPECT_GE(Psnr(DecodeJpeg(w.bytes, JCS_RGB), src), 30);  // eight rows of steep gradient
  ReadResult r;
  Read(w.bytes, r);
  ASSERT_EQ(r.params.JpegMarkerList.size(), 1u);  // YCbCr: a JFIF APP0 (dropped), our COM
  EXPECT_EQ(r.params.JpegMarkerList[0].Code, JPEG_COM);
}

TEST(JpegWriteStream, RoundTripThroughOurReader) {
  const Image src = MakeScene(50, 30);
  TIEBitmap bitmap;
  FillBitmap(bitmap, src);
  for (uint8_t code : {0, 2, 3}) {
    TIOParamsVals params;
    params.JpegColorSpace = code;
    const WriteResult w = Write(bitmap, params);
    ReadResult r;
    Read(w.bytes, r, nullptr, false, code == 3);
    ASSERT_FALSE(r.aborted);
    EXPECT_GE(Psnr(RgbOf(r.bitmap), src), 35) << int(code);
  }
}

TEST(JpegWriteStream, BilevelBufferIsWidened) {
  TIEBitmap bitmap;
  bitmap.Allocate(16, 8, ieGray1);
  for (int y = 0; y < 8; ++y) std::memset(bitmap.RowPointer(y), y < 4 ? 0xFF : 0x00, 2);
  TIOParamsVals params;
  const WriteResult w = Write(bitmap, params);
  ASSERT_FALSE(w.aborted);
  EXPECT_EQ(bitmap.PixelFormat(), ieGray1);
  const Image back = DecodeJpeg(w.bytes, JCS_RGB);
  EXPECT_GT(back.Row(0)[0], 240);
  EXPECT_LT(back.Row(7)[0], 15);
}

TEST(JpegWriteStream, FailuresSetTheAbortFlag) {
  TIEBitmap bitmap;
  FillBitmap(bitmap, MakeScene(300, 300));
  TIOParamsVals params;
  params.JpegQuality = 100;
  {
    TIEBitmap empty;
    const WriteResult w = Write(empty, params);
    EXPECT_TRUE(w.aborted);
    EXPECT_TRUE(w.bytes.empty());
  }
  {
    ShortStream out(1000);
    bool aborted = false;
    ProgressRecord p(aborted);
    WriteJPEGStream(out, bitmap, params, p);
    EXPECT_TRUE(aborted);
  }
  {
    // A handler stopping the writer leaves the stream without its end-of-image marker.
    TMemoryStream out;
    bool aborted = false;
    ProgressRecord p(aborted);
    p.OnProgress = [&](void*, int per) { aborted = per >= 50; };
    WriteJPEGStream(out, bitmap, params, p);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(p.Counter, 150);
    const Bytes& b = out.Bytes();
    EXPECT_FALSE(b.size() >= 2 && b[b.size() - 2] == 0xFF && b.back() == 0xD9);
  }
}

// The TIFF writer's JPEG strip: a record without owner has no resolution, so the default goes in.
TEST(JpegWriteStream, StripWriterUsesTheDefaultDensity) {
  TIEBitmap bitmap;
  FillBitmap(bitmap, MakeScene(16, 16));
  TMemoryStream out;
  bool aborted = false;
  ProgressRecord p(aborted);
  TIOParamsVals params(nullptr);
  params.JpegColorSpace = 1;
  WriteJPEGStream(out, bitmap, params, p);
  ASSERT_FALSE(aborted);
  ReadResult r;
  Read(out.Bytes(), r);
  EXPECT_EQ(r.params.JpegColorSpace, 1);
  EXPECT_EQ(r.params.DpiX, 300);
  EXPECT_EQ(r.params.DpiY, 300);
}
