// Strips and tiles decoded and encoded on one thread and on many: the same pixels, the same
// bytes and the same progress, for every compression; an abort part-way stops the work and a
// save stopped so leaves the file it was to replace as it was.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "io/imageio.h"
#include "io/jpeg/jpeg_testing.h"
#include "io/samples.h"
#include "io/tiff/write/write_support.h"
#include "platform/ordered_run.h"
#include "reader_support.h"
#include "support/tiff_testfile.h"

namespace {
using reader_support::Bytes;
namespace fs = std::filesystem;

constexpr int kMany = 8;

class WithWorkers {
 public:
  explicit WithWorkers(int count) { LimitOrderedRunThreads(count); }
  ~WithWorkers() { LimitOrderedRunThreads(0); }
};

// A page as libtiff writes it: strips of `rows` rows, or tiles of `tile` pixels when set.
struct PageKind {
  const char* name;
  int compression;
  int bits;  // 1: bilevel, 8: RGB
  int rows = 0;
  int tile = 0;
  bool planes = false;
  int predictor = 1;
  int photometric = -1;  // by the depth when not set: WhiteIsZero or RGB
};

int SamplesOf(const PageKind& k) {
  return k.bits == 1 ? 1 : k.photometric == PHOTOMETRIC_SEPARATED ? 4 : 3;
}

uint8_t Sample(int x, int y, int s) {
  // Smooth areas and edges, as in a photograph or a page, with a little grain.
  const int grain = ((x * 7919 + y * 104729 + s * 31) >> 3) & 7;
  return static_cast<uint8_t>(((x / 9) * 13 + (y / 5) * 7 + s * 70 + grain) & 255);
}

bool Ink(int x, int y) {
  return ((x / 6 + y / 10) % 5 == 0) || ((x * y) % 97 == 0);
}

Bytes MakePage(const PageKind& k, int width, int height) {
  return reader_support::WriteWithLibtiff(1, [&](TIFF* t, int) {
    const int spp = SamplesOf(k);
    const int photometric = k.photometric >= 0 ? k.photometric
                            : k.bits == 1      ? PHOTOMETRIC_MINISWHITE
                                               : PHOTOMETRIC_RGB;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, k.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, k.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, k.compression);
    if (k.predictor != 1) TIFFSetField(t, TIFFTAG_PREDICTOR, k.predictor);
    if (k.compression == COMPRESSION_CCITTFAX3 && k.name[3] == '2')
      TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
    if (k.compression == COMPRESSION_JPEG) TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
    // YCbCr pages are given RGB rows, which libtiff converts.
    if (photometric == PHOTOMETRIC_YCBCR) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    const int rowBytes = k.bits == 1 ? (width + 7) / 8 : width * spp;
    auto row = [&](int y, int plane, std::vector<uint8_t>& out) {
      out.assign(static_cast<size_t>(k.planes ? width : rowBytes), 0);
      for (int x = 0; x < width; ++x) {
        if (k.bits == 1) {
          if (Ink(x, y)) out[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        } else if (k.planes) {
          out[static_cast<size_t>(x)] = Sample(x, y, plane);
        } else {
          for (int s = 0; s < spp; ++s) out[static_cast<size_t>(spp * x + s)] = Sample(x, y, s);
        }
      }
    };
    std::vector<uint8_t> line;
    if (k.tile) {
      TIFFSetField(t, TIFFTAG_TILEWIDTH, k.tile);
      TIFFSetField(t, TIFFTAG_TILELENGTH, k.tile);
      // Tile rows in bytes (bilevel tiles are a whole number of bytes wide), and the bytes of a
      // page row from pixel x on.
      const size_t tileRow = k.bits == 1 ? k.tile / 8 : static_cast<size_t>(k.tile) * spp;
      auto byteAt = [&](int x) { return k.bits == 1 ? x / 8 : x * spp; };
      std::vector<uint8_t> tile(tileRow * k.tile);
      for (int ty = 0; ty < height; ty += k.tile)
        for (int tx = 0; tx < width; tx += k.tile) {
          std::fill(tile.begin(), tile.end(), 0);
          const size_t from = static_cast<size_t>(byteAt(tx));
          const size_t n = std::min(tileRow, static_cast<size_t>(rowBytes) - from);
          for (int y = ty; y < std::min(height, ty + k.tile); ++y) {
            row(y, 0, line);
            std::memcpy(&tile[static_cast<size_t>(y - ty) * tileRow], &line[from], n);
          }
          TIFFWriteTile(t, tile.data(), static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), 0, 0);
        }
      return;
    }
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, k.rows);
    for (int plane = 0; plane < (k.planes ? 3 : 1); ++plane)
      for (int y = 0; y < height; ++y) {
        row(y, plane, line);
        TIFFWriteScanline(t, line.data(), static_cast<uint32_t>(y), static_cast<uint16_t>(plane));
      }
  });
}

struct Decoded {
  std::vector<Bytes> rows;
  std::vector<int> progress;
  bool aborted = false;
  std::string record;
};

// What a read leaves in the parameter record that decoding strips can change, as text.
std::string RecordOf(TIOParamsVals& p) {
  std::ostringstream s;
  s << p.Width << "x" << p.Height << " bits " << p.BitsPerSample << " samples " << p.SamplesPerPixel
    << " dpi " << p.DpiX << "," << p.DpiY << " colour map " << p.ColorMapCount << " jpeg "
    << int{p.JpegColorSpace} << " progressive " << int{p.JpegProgressive} << " original "
    << p.JpegOriginalWidth << "x" << p.JpegOriginalHeight << " error " << p.JpegErrorCode << " '"
    << p.JpegErrorText << "'";
  for (const TIEMarker& m : p.JpegMarkerList)
    s << " marker " << int{m.Code} << " " << std::string(m.Data.begin(), m.Data.end());
  if (p.HasInputICCProfile()) {
    const Bytes& icc = p.InputICCProfile().Data();
    s << " profile " << std::string(icc.begin(), icc.end());
  }
  return s.str();
}

// Our reader on the bytes; `stopAt` (when set) aborts from the progress handler at that percent.
Decoded Decode(const Bytes& file, int stopAt = -1) {
  TMemoryStream stream(file);
  TIOParamsVals params;
  TIEBitmap bitmap;
  Decoded d;
  ProgressRecord progress(d.aborted);
  progress.OnProgress = [&](void*, int per) {
    d.progress.push_back(per);
    if (stopAt >= 0 && per >= stopAt) d.aborted = true;
  };
  int32_t pages = 0;
  std::unique_ptr<TIEMask> mask;
  ReadTIFF(bitmap, stream, pages, params, progress, mask, {.BaseAtStreamPosition = true});
  for (int y = 0; y < bitmap.Height(); ++y)
    d.rows.emplace_back(bitmap.RowPointer(y), bitmap.RowPointer(y) + bitmap.RowLength());
  d.record = RecordOf(params);
  return d;
}

// The same file on one thread and on many.
void DecodeBoth(const Bytes& file, Decoded& one, Decoded& many, int stopAt = -1) {
  {
    WithWorkers workers(1);
    one = Decode(file, stopAt);
  }
  WithWorkers workers(kMany);
  many = Decode(file, stopAt);
}

const PageKind kPages[] = {
    {"rgb-none", COMPRESSION_NONE, 8, 7},
    {"rgb-lzw", COMPRESSION_LZW, 8, 7},
    {"rgb-lzw-predictor", COMPRESSION_LZW, 8, 7, 0, false, PREDICTOR_HORIZONTAL},
    {"rgb-packbits", COMPRESSION_PACKBITS, 8, 7},
    {"rgb-jpeg", COMPRESSION_JPEG, 8, 16},
    {"rgb-none-one-strip", COMPRESSION_NONE, 8, 100000},
    {"rgb-lzw-row-strips", COMPRESSION_LZW, 8, 1},
    {"rgb-planes-none", COMPRESSION_NONE, 8, 9, 0, true},
    {"rgb-planes-lzw", COMPRESSION_LZW, 8, 9, 0, true},
    {"rgb-tiles-none", COMPRESSION_NONE, 8, 0, 64},
    {"rgb-tiles-lzw-predictor", COMPRESSION_LZW, 8, 0, 64, false, PREDICTOR_HORIZONTAL},
    {"rgb-tiles-packbits", COMPRESSION_PACKBITS, 8, 0, 64},
    {"rgb-tiles-jpeg", COMPRESSION_JPEG, 8, 0, 64},
    {"ycbcr-jpeg", COMPRESSION_JPEG, 8, 16, 0, false, 1, PHOTOMETRIC_YCBCR},
    {"ycbcr-tiles-jpeg", COMPRESSION_JPEG, 8, 0, 64, false, 1, PHOTOMETRIC_YCBCR},
    {"cmyk-jpeg", COMPRESSION_JPEG, 8, 16, 0, false, 1, PHOTOMETRIC_SEPARATED},
    {"bilevel-none", COMPRESSION_NONE, 1, 13},
    {"bilevel-mh", COMPRESSION_CCITTRLE, 1, 13},
    {"bilevel-g3", COMPRESSION_CCITTFAX3, 1, 13},
    {"bilevel-g3-2d", COMPRESSION_CCITTFAX3, 1, 13},
    {"bilevel-g4", COMPRESSION_CCITTFAX4, 1, 13},
    {"bilevel-packbits", COMPRESSION_PACKBITS, 1, 13},
    {"bilevel-lzw", COMPRESSION_LZW, 1, 13},
    {"bilevel-tiles-g4", COMPRESSION_CCITTFAX4, 1, 0, 64},
};
}  // namespace

TEST(StripsAcrossThreads, OneThreadAndManyDecodeThePagesAlike) {
  for (const PageKind& k : kPages) {
    SCOPED_TRACE(k.name);
    // Uncompressed rows of the one-strip page come in pieces: it is made larger than one. The
    // page of one-row strips has more strips than are decoded at a time.
    const bool oneStrip = k.rows == 100000, rowStrips = k.rows == 1;
    const int width = oneStrip ? 1500 : rowStrips ? 40 : 1001;
    const int height = oneStrip ? 400 : rowStrips ? 9000 : 700;
    const Bytes file = MakePage(k, width, height);
    Decoded one, many;
    DecodeBoth(file, one, many);
    ASSERT_FALSE(one.aborted);
    ASSERT_FALSE(many.aborted);
    ASSERT_EQ(one.rows.size(), static_cast<size_t>(height));
    EXPECT_TRUE(one.rows == many.rows) << "pixels differ";
    EXPECT_EQ(one.progress, many.progress);
    EXPECT_EQ(one.record, many.record);
    // The pixels are the page's (lossless pages): what libtiff renders of it.
    if (k.bits == 8 && k.compression != COMPRESSION_JPEG) {
      int w = 0, h = 0;
      const std::vector<uint32_t> rgba = reader_support::LibtiffRgba(file, 0, w, h);
      ASSERT_EQ(h, height);
      for (int y = 0; y < height; y += 37)
        for (int x = 0; x < width; x += 11) {
          const uint32_t p = rgba[static_cast<size_t>(y) * w + x];
          const uint8_t* ours = &many.rows[static_cast<size_t>(y)][static_cast<size_t>(3 * x)];
          ASSERT_EQ(ours[2], p & 255) << x << "," << y;
          ASSERT_EQ(ours[1], p >> 8 & 255) << x << "," << y;
          ASSERT_EQ(ours[0], p >> 16 & 255) << x << "," << y;
        }
    }
  }
}

namespace {
// The threads the store step converted rows on, through the replaceable conversion.
std::mutex convertersMutex;
std::set<std::thread::id> converters;
ConvertSamplesProc convertBefore = nullptr;

void NotedConversion(const uint8_t* src, int srcKind, uint8_t* dst, TIOParamsVals& params,
                     int count, int dstKind) {
  {
    const std::lock_guard<std::mutex> hold(convertersMutex);
    converters.insert(std::this_thread::get_id());
  }
  // A slow row, so that each thread finds pieces left to take.
  std::this_thread::sleep_for(std::chrono::microseconds(100));
  convertBefore(src, srcKind, dst, params, count, dstKind);
}

class NoteConverters {
 public:
  NoteConverters() {
    converters.clear();
    convertBefore = ConvertSamplesFunction;
    ConvertSamplesFunction = NotedConversion;
  }
  ~NoteConverters() { ConvertSamplesFunction = convertBefore; }
};
}  // namespace

// CMYK JPEG rows are converted by the store step: the threads that convert them are the threads
// that decode the strips and tiles.
TEST(StripsAcrossThreads, JpegStripsAndTilesDecodeSideBySide) {
  const PageKind kinds[] = {
      {"cmyk-jpeg", COMPRESSION_JPEG, 8, 16, 0, false, 1, PHOTOMETRIC_SEPARATED},
      {"cmyk-tiles-jpeg", COMPRESSION_JPEG, 8, 0, 64, false, 1, PHOTOMETRIC_SEPARATED},
  };
  for (const PageKind& k : kinds) {
    SCOPED_TRACE(k.name);
    const Bytes file = MakePage(k, 300, 320);
    for (const int threads : {1, kMany}) {
      NoteConverters noting;
      WithWorkers workers(threads);
      const Decoded d = Decode(file);
      ASSERT_FALSE(d.aborted) << d.record;
      if (threads == 1)
        EXPECT_EQ(converters.size(), 1u);
      else
        EXPECT_GT(converters.size(), 1u) << "the strips were decoded on one thread";
    }
  }
}

namespace {
// A YCbCr page of 16-row strips, each a complete JPEG stream of its own with the markers, the
// resolution and the scan mode `strip` gives it.
struct JpegStrip {
  std::vector<std::pair<int, Bytes>> markers;
  int dpi = 300;
  bool progressive = false;
};

Bytes Text(const std::string& s) {
  return {s.begin(), s.end()};
}

Bytes IccMarker(const std::string& profile) {
  Bytes m = Text("ICC_PROFILE");
  m.insert(m.end(), {0, 1, 1});
  m.insert(m.end(), profile.begin(), profile.end());
  return m;
}

Bytes PageOfStreams(const std::vector<JpegStrip>& strips) {
  constexpr int kWidth = 96, kRows = 16;
  const int height = kRows * static_cast<int>(strips.size());
  const jpegtest::Image scene = jpegtest::MakeScene(kWidth, height);
  TiffTestFile f;
  std::vector<uint32_t> offsets, counts;
  for (size_t i = 0; i < strips.size(); ++i) {
    jpegtest::Image part{kWidth, kRows, 3, {}};
    part.samples.assign(scene.Row(static_cast<int>(i) * kRows),
                        scene.Row(static_cast<int>(i) * kRows) + kWidth * kRows * 3);
    jpegtest::EncodeOptions o;
    o.markers = strips[i].markers;
    o.xDensity = o.yDensity = strips[i].dpi;
    o.progressive = strips[i].progressive;
    const Bytes stream = jpegtest::EncodeJpeg(part, o).full;
    offsets.push_back(f.AddData(stream));
    counts.push_back(static_cast<uint32_t>(stream.size()));
  }
  f.Long(kTagImageWidth, kWidth).Long(kTagImageLength, static_cast<uint32_t>(height));
  f.Tag(kTagBitsPerSample, 3, {8, 8, 8}).Short(kTagSamplesPerPixel, 3);
  f.Short(kTagCompression, kCompressionJpeg).Short(kTagPhotometric, kPhotometricYCbCr);
  f.Long(kTagRowsPerStrip, kRows).Tag(kTagStripOffsets, 4, offsets);
  f.Tag(kTagStripByteCounts, 4, counts);
  return f.Build();
}

// The bytes of strip `i` of a file our test builder or libtiff wrote, as (offset, count).
std::pair<size_t, size_t> StripAt(const Bytes& file, uint32_t i) {
  reader_support::MemoryFile mf{file};
  reader_support::TiffPtr t = reader_support::OpenMemoryFile(mf, "r");
  uint64_t *offsets = nullptr, *counts = nullptr;
  TIFFGetField(t.get(), TIFFTAG_STRIPOFFSETS, &offsets);
  TIFFGetField(t.get(), TIFFTAG_STRIPBYTECOUNTS, &counts);
  return {static_cast<size_t>(offsets[i]), static_cast<size_t>(counts[i])};
}
}  // namespace

// What the strips of a JPEG page leave in the record (markers, profile, colour space, scan mode,
// an error's text) and how far the page gets are the same on one thread and on many, for pages
// read whole, damaged part-way and stopped part-way by the progress handler.
TEST(StripsAcrossThreads, JpegPagesLeaveTheRecordAsOneThreadDoes) {
  std::vector<JpegStrip> strips(7);
  for (size_t i = 0; i < strips.size(); ++i)
    strips[i].markers = {{JPEG_COM, Text("strip " + std::to_string(i))}};
  strips[2].markers.push_back({JPEG_APP0 + 2, IccMarker("the profile of strip 2")});
  strips[3].dpi = 72;
  strips[6].progressive = true;
  const Bytes streams = PageOfStreams(strips);
  // Strips enough to be read several at a time.
  const Bytes libtiff =
      MakePage({"ycbcr-jpeg", COMPRESSION_JPEG, 8, 16, 0, false, 1, PHOTOMETRIC_YCBCR}, 200, 1600);
  // Strip `strip` with the byte `offset` bytes past its first `marker` (0 0xFF: its start of
  // image) set to `value`.
  auto damaged = [](Bytes file, uint32_t strip, uint8_t marker, size_t offset, uint8_t value) {
    const auto [at, count] = StripAt(file, strip);
    for (size_t i = at; i + 1 < at + count; ++i)
      if (file[i] == 0xFF && file[i + 1] == (marker ? marker : 0xD8)) {
        file[i + offset] = value;
        break;
      }
    return file;
  };
  const struct {
    const char* name;
    Bytes file;
    int stopAt;
    bool aborts;
  } cases[] = {
      {"strips of their own", streams, -1, false},
      {"libtiff strips", libtiff, -1, false},
      {"12-bit samples in strip 4", damaged(streams, 4, 0xC0, 4, 12), -1, true},
      {"an undefined table in strip 33", damaged(libtiff, 33, 0xDA, 6, 0x33), -1, true},
      {"no start of image in strip 57", damaged(libtiff, 57, 0, 1, 0), -1, true},
      {"the handler stops at 50 %", streams, 50, true},
      {"the handler stops at 40 %", libtiff, 40, true},
      {"the handler stops at the first strip", libtiff, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded one, many;
    DecodeBoth(c.file, one, many, c.stopAt);
    EXPECT_EQ(one.aborted, c.aborts);
    EXPECT_EQ(many.aborted, c.aborts);
    EXPECT_EQ(one.progress, many.progress);
    EXPECT_EQ(one.record, many.record);
    if (!c.aborts) {
      EXPECT_TRUE(one.rows == many.rows) << "pixels differ";
    }
  }
  // The record ends as the last strip leaves it, with the one profile the strips had, and the
  // page's size.
  Decoded one, many;
  DecodeBoth(streams, one, many);
  EXPECT_NE(many.record.find("96x112 "), std::string::npos) << many.record;
  EXPECT_NE(many.record.find("progressive 1 "), std::string::npos) << many.record;
  EXPECT_NE(many.record.find("marker 254 strip 6"), std::string::npos) << many.record;
  EXPECT_EQ(many.record.find("strip 5"), std::string::npos) << many.record;
  EXPECT_NE(many.record.find("profile the profile of strip 2"), std::string::npos) << many.record;
  EXPECT_NE(many.record.find("dpi 300,300"), std::string::npos) << many.record;
}

TEST(StripsAcrossThreads, AnAbortPartWayStopsTheRemainingStrips) {
  const Bytes file = MakePage({"rgb-lzw", COMPRESSION_LZW, 8, 4}, 400, 400);
  WithWorkers workers(kMany);
  const Decoded d = Decode(file, 30);
  EXPECT_TRUE(d.aborted);
  ASSERT_FALSE(d.progress.empty());
  // Nothing is reported after the report the handler stopped at.
  EXPECT_GE(d.progress.back(), 30);
  EXPECT_LT(d.progress.back(), 32);
}

namespace {
struct Encoded {
  Bytes file;
  std::vector<int> progress;
};

Encoded Encode(TIEBitmap& bitmap, int compression, int threads) {
  WithWorkers workers(threads);
  Encoded e;
  TIOParamsVals p(nullptr);
  p.TiffCompression = static_cast<uint8_t>(compression);
  if (bitmap.PixelFormat() == ieGray1) p.BitsPerSample = p.SamplesPerPixel = 1;
  TMemoryStream s;
  bool aborted = false;
  ProgressRecord progress(aborted);
  progress.OnProgress = [&](void*, int per) { e.progress.push_back(per); };
  WriteTIFF(s, false, &bitmap, p, progress);
  EXPECT_FALSE(aborted);
  e.file = s.Bytes();
  return e;
}
}  // namespace

TEST(StripsAcrossThreads, OneThreadAndManyEncodeTheSameBytes) {
  // Several strips of about 512 KiB each.
  std::unique_ptr<TIEBitmap> colour = tiffwrite_support::ColourImage(700, 900);
  auto bilevel = tiffwrite_support::MakeImage(4000, 3000, ieGray1);
  for (int y = 0; y < 3000; ++y)
    for (int x = 0; x < 4000; ++x)
      if (Ink(x, y)) bilevel->RowPointer(y)[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  const struct {
    const char* name;
    TIEBitmap* bitmap;
    int compression;  // the record's TiffCompression
  } cases[] = {
      {"rgb-none", colour.get(), 0},       {"rgb-lzw-predictor", colour.get(), 5},
      {"rgb-packbits", colour.get(), 8},   {"bilevel-none", bilevel.get(), 0},
      {"bilevel-mh", bilevel.get(), 1},    {"bilevel-g3", bilevel.get(), 2},
      {"bilevel-g3-2d", bilevel.get(), 3}, {"bilevel-g4", bilevel.get(), 4},
      {"bilevel-lzw", bilevel.get(), 5},   {"bilevel-packbits", bilevel.get(), 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Encoded one = Encode(*c.bitmap, c.compression, 1);
    const Encoded many = Encode(*c.bitmap, c.compression, kMany);
    const std::vector<tiffwrite_support::Directory> pages = tiffwrite_support::ParseFile(one.file);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_GT(pages[0].Ints(kTagStripOffsets).size(), 1u) << "one strip only";
    EXPECT_TRUE(one.file == many.file) << "bytes differ";
    EXPECT_EQ(one.progress, many.progress);
    // And what was written reads back as the image, on many threads.
    WithWorkers workers(kMany);
    const Decoded back = Decode(many.file);
    ASSERT_EQ(back.rows.size(), static_cast<size_t>(c.bitmap->Height()));
    const size_t used = c.bitmap->PixelFormat() == ieGray1 ? 500 : 2100;
    for (int y = 0; y < c.bitmap->Height(); ++y)
      ASSERT_EQ(
          std::memcmp(back.rows[static_cast<size_t>(y)].data(), c.bitmap->RowPointer(y), used), 0)
          << "row " << y;
  }
}

TEST(StripsAcrossThreads, ASaveStoppedPartWayLeavesTheFileAsItWas) {
  const fs::path dir = fs::temp_directory_path() / ("tintwise-abort-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "page.tif").string();
  {
    std::ofstream out(path, std::ios::binary);
    out << "the file as it was";
  }
  WithWorkers workers(kMany);
  TImageIO io;
  std::unique_ptr<TIEBitmap> colour = tiffwrite_support::ColourImage(700, 900);
  io.Bitmap().Assign(*colour);
  io.Params.TiffCompression = kRecordLzw;
  int last = -1;
  io.OnProgress = [&](void*, int per) {
    last = per;
    if (per >= 40 && per < 100) io.Aborted = true;
  };
  io.SaveTiffFile(path);
  EXPECT_TRUE(io.Aborted);
  EXPECT_GE(last, 40);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the file as it was");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
      << "a temporary file was left";
  fs::remove_all(dir);
}
