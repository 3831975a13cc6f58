// Strips and tiles decoded and encoded on one thread and on many: the same pixels, the same
// bytes and the same progress, for every compression; an abort part-way stops the work and a
// save stopped so leaves the file it was to replace as it was.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "io/imageio.h"
#include "io/tiff/write/write_support.h"
#include "platform/ordered_run.h"
#include "reader_support.h"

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
};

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
    const int spp = k.bits == 1 ? 1 : 3;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, k.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, k.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, k.compression);
    if (k.predictor != 1) TIFFSetField(t, TIFFTAG_PREDICTOR, k.predictor);
    if (k.compression == COMPRESSION_CCITTFAX3 && k.name[3] == '2')
      TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
    if (k.compression == COMPRESSION_JPEG) TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
    const int rowBytes = k.bits == 1 ? (width + 7) / 8 : width * spp;
    auto row = [&](int y, int plane, std::vector<uint8_t>& out) {
      out.assign(static_cast<size_t>(k.planes ? width : rowBytes), 0);
      for (int x = 0; x < width; ++x) {
        if (k.bits == 1) {
          if (Ink(x, y)) out[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        } else if (k.planes) {
          out[static_cast<size_t>(x)] = Sample(x, y, plane);
        } else {
          for (int s = 0; s < 3; ++s) out[static_cast<size_t>(3 * x + s)] = Sample(x, y, s);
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
};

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
  return d;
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
    {
      WithWorkers workers(1);
      one = Decode(file);
    }
    {
      WithWorkers workers(kMany);
      many = Decode(file);
    }
    ASSERT_FALSE(one.aborted);
    ASSERT_FALSE(many.aborted);
    ASSERT_EQ(one.rows.size(), static_cast<size_t>(height));
    EXPECT_TRUE(one.rows == many.rows) << "pixels differ";
    EXPECT_EQ(one.progress, many.progress);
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
