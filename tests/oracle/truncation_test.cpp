// A file cut short anywhere is either refused (exit 2) or, when everything the page needs lies
// before the cut, converted to exactly the picture of the whole file: never a picture with
// black rows, never a success made of nothing. Files of several kinds, written by libtiff with
// their directory last (libtiff's habit) and first (the strip tables deferred to the end).
#include <gtest/gtest.h>

#include <set>

#include "cli_support.h"
#include "codecs_support.h"

namespace {
using namespace cli_support;

struct Kind {
  const char* name;
  codecs_support::Layout layout;
  bool tiled;  // tiles of 16 x 16 instead of strips
  bool palette;
};

// Sample bytes of one strip or tile (row-major, packed as the file packs them): a pattern that
// compresses but changes from row to row, so that a lost strip shows.
Bytes Pattern(size_t rowBytes, int rows, int firstRow) {
  Bytes data(rowBytes * rows);
  for (int y = 0; y < rows; ++y)
    for (size_t i = 0; i < rowBytes; ++i)
      data[rowBytes * y + i] = static_cast<uint8_t>((i / 3) * 5 + (firstRow + y) * 11 + (i % 3));
  return data;
}

bool WriteKind(const std::string& path, const Kind& k, bool directoryFirst) {
  TiffHandle t(TIFFOpen(path.c_str(), "w"));
  if (!t) return false;
  TIFF* f = t.get();
  const codecs_support::Layout& l = k.layout;
  codecs_support::SetTags(f, l);
  TIFFSetField(f, TIFFTAG_XRESOLUTION, 150.0);
  TIFFSetField(f, TIFFTAG_YRESOLUTION, 150.0);
  TIFFSetField(f, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(f, TIFFTAG_SOFTWARE, "truncation fixture");
  std::vector<uint16_t> map(3 << l.bits);
  if (k.palette) {
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint16_t>(i * 997);
    const size_t n = size_t{1} << l.bits;
    TIFFSetField(f, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
  }
  if (k.tiled) {
    TIFFUnsetField(f, TIFFTAG_ROWSPERSTRIP);
    TIFFSetField(f, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(f, TIFFTAG_TILELENGTH, 16);
  }
  if (directoryFirst) {
    TIFFDeferStrileArrayWriting(f);
    if (!TIFFWriteCheck(f, k.tiled, "truncation") || !TIFFWriteDirectory(f) ||
        !TIFFSetDirectory(f, 0))
      return false;
  }
  if (!k.tiled) {
    for (uint32_t s = 0; s < l.Strips(); ++s) {
      Bytes data = Pattern(l.RowBytes(), l.RowsIn(s), s * l.Rps());
      if (TIFFWriteEncodedStrip(f, s, data.data(), tmsize_t(data.size())) < 0) return false;
    }
  } else {
    const size_t tileRow = size_t(16) * l.samples * l.bits / 8;
    for (uint32_t y = 0; y < l.height; y += 16)
      for (uint32_t x = 0; x < l.width; x += 16) {
        Bytes data = Pattern(tileRow, 16, y + x);
        if (TIFFWriteTile(f, data.data(), x, y, 0, 0) < 0) return false;
      }
  }
  return !directoryFirst || TIFFForceStrileArrayWriting(f);
}

// The layout of a kind: width, height, samples, bits, photometric, compression, rows per strip.
codecs_support::Layout Shape(uint32_t width, uint32_t height, uint16_t samples, uint16_t bits,
                             uint16_t photometric, uint16_t compression, uint32_t rowsPerStrip) {
  codecs_support::Layout l;
  l.width = width;
  l.height = height;
  l.samples = samples;
  l.bits = bits;
  l.photometric = photometric;
  l.compression = compression;
  l.rowsPerStrip = rowsPerStrip;
  return l;
}

uint32_t Little32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

// Where to cut: the header byte by byte, the directory every other byte, the last bytes (the
// directory or the strip tables) every other byte, and points spread over the whole file.
std::set<size_t> CutPoints(const Bytes& file) {
  std::set<size_t> cuts;
  for (size_t i = 0; i < 12; ++i) cuts.insert(i);
  const size_t ifd = Little32(file, 4);
  const size_t entries = file[ifd] | file[ifd + 1] << 8;
  for (size_t i = ifd; i < std::min(file.size(), ifd + 2 + 12 * entries + 4); i += 2)
    cuts.insert(i);
  for (size_t i = file.size() > 64 ? file.size() - 64 : 0; i < file.size(); i += 2) cuts.insert(i);
  for (size_t i = 1; i < 50; ++i) cuts.insert(file.size() * i / 50);
  cuts.insert(file.size() - 1);
  return cuts;
}

TEST(TintwiseTruncation, EveryCutIsRefusedOrGivesThePictureOfTheWholeFile) {
  const Kind kinds[] = {
      {"8-bit RGB, LZW strips", Shape(40, 30, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW, 8), false,
       false},
      {"bilevel, Group 4 strips",
       Shape(72, 40, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 16), false, false},
      {"8-bit palette, PackBits strips",
       Shape(40, 30, 1, 8, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS, 10), false, true},
      {"8-bit RGB, uncompressed tiles", Shape(40, 30, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, 0),
       true, false},
  };
  Scratch dir;
  const std::string whole = dir / "whole.tif", cut = dir / "cut.tif", out = dir / "out.tif";
  for (const Kind& k : kinds)
    for (const bool directoryFirst : {false, true}) {
      SCOPED_TRACE(std::string(k.name) +
                   (directoryFirst ? ", directory first" : ", directory last"));
      ASSERT_TRUE(WriteKind(whole, k, directoryFirst));
      const Bytes file = FileBytes(whole);
      ASSERT_EQ(Little32(file, 4) == 8, directoryFirst);
      const RunResult full = RunTintwise({"convert", whole, out});
      ASSERT_EQ(full.status, 0) << full.err;
      Rgba expected, libtiffs;
      {
        TiffHandle t = OpenTiff(out);
        ASSERT_TRUE(t && ReadRgba(t.get(), expected));
        TiffHandle source = OpenTiff(whole);
        ASSERT_TRUE(source && ReadRgba(source.get(), libtiffs));
      }
      ASSERT_EQ(FirstDifference(expected, libtiffs), "");
      int refused = 0, shown = 0;
      for (const size_t at : CutPoints(file)) {
        fs::remove(out);
        WriteFile(cut, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at)));
        const RunResult r = RunTintwise({"convert", cut, out});
        if (r.status == 2) {
          ++refused;
          EXPECT_FALSE(fs::exists(out)) << "cut at " << at;
          continue;
        }
        ASSERT_EQ(r.status, 0) << "cut at " << at << ": " << r.err;
        ++shown;
        Rgba got;
        TiffHandle t = OpenTiff(out);
        ASSERT_TRUE(t && ReadRgba(t.get(), got)) << "cut at " << at;
        EXPECT_EQ(FirstDifference(got, expected), "") << "cut at " << at << " of " << file.size();
      }
      // A cut in the data or the tables costs the page; with the directory last, a cut in the
      // metadata values behind it costs only those.
      EXPECT_GT(refused, 0);
      if (!directoryFirst) {
        EXPECT_GT(shown, 0);
      }
    }
}

}  // namespace
