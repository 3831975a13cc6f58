// Support for the codec oracle tests and benchmarks: libtiff on an in-memory file through its
// client I/O, strip access, and synthetic images (scanned pages, photographs).
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "libtiff_memory.h"

namespace codecs_support {

using Bytes = std::vector<uint8_t>;

using libtiff_memory::MemoryFile;
using libtiff_memory::TiffPtr;

inline TiffPtr OpenMemory(MemoryFile& f, const char* mode) {
  TiffPtr t = libtiff_memory::OpenMemoryFile(f, mode);
  if (!t) throw std::runtime_error("TIFFClientOpen failed");
  return t;
}

// What a strip image is made of.
struct Layout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rowsPerStrip = 0;  // 0: all rows
  uint16_t samples = 1;
  uint16_t bits = 8;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t predictor = 1;
  uint16_t fillOrder = FILLORDER_MSB2LSB;
  uint32_t group3Options = 0;

  size_t RowBytes() const { return (static_cast<size_t>(width) * samples * bits + 7) / 8; }
  uint32_t Rps() const { return rowsPerStrip ? rowsPerStrip : height; }
  uint32_t Strips() const { return (height + Rps() - 1) / Rps(); }
  uint32_t RowsIn(uint32_t strip) const { return std::min(Rps(), height - strip * Rps()); }
};

inline void SetTags(TIFF* t, const Layout& l) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, l.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, l.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.samples);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.Rps());
  TIFFSetField(t, TIFFTAG_FILLORDER, l.fillOrder);
  TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
  if (l.compression == COMPRESSION_LZW && l.predictor != 1)
    TIFFSetField(t, TIFFTAG_PREDICTOR, l.predictor);
  if (l.compression == COMPRESSION_CCITTFAX3)
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, l.group3Options);
}

// libtiff compresses `pixels` (height x RowBytes) into a TIFF of that layout.
inline MemoryFile WriteWithLibtiff(const Layout& l, const Bytes& pixels) {
  MemoryFile f;
  {
    TiffPtr t = OpenMemory(f, "w");
    SetTags(t.get(), l);
    Bytes strip;
    for (uint32_t s = 0; s < l.Strips(); ++s) {
      const size_t offset = static_cast<size_t>(s) * l.Rps() * l.RowBytes();
      strip.assign(pixels.begin() + offset, pixels.begin() + offset + l.RowsIn(s) * l.RowBytes());
      if (TIFFWriteEncodedStrip(t.get(), s, strip.data(), static_cast<tmsize_t>(strip.size())) < 0)
        throw std::runtime_error("TIFFWriteEncodedStrip failed");
    }
  }
  return f;
}

// A TIFF of that layout holding the given compressed strips as they are.
inline MemoryFile WrapRawStrips(const Layout& l, const std::vector<Bytes>& strips) {
  MemoryFile f;
  {
    TiffPtr t = OpenMemory(f, "w");
    SetTags(t.get(), l);
    for (uint32_t s = 0; s < strips.size(); ++s)
      if (TIFFWriteRawStrip(t.get(), s, const_cast<uint8_t*>(strips[s].data()),
                            static_cast<tmsize_t>(strips[s].size())) < 0)
        throw std::runtime_error("TIFFWriteRawStrip failed");
  }
  return f;
}

inline std::vector<Bytes> RawStrips(TIFF* t, bool tiles = false) {
  std::vector<Bytes> strips;
  uint64_t* counts = nullptr;
  TIFFGetField(t, tiles ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts);
  const uint32_t n = tiles ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  for (uint32_t s = 0; s < n; ++s) {
    Bytes raw(static_cast<size_t>(counts[s]));
    const tmsize_t got =
        tiles ? TIFFReadRawTile(t, s, raw.data(), static_cast<tmsize_t>(raw.size()))
              : TIFFReadRawStrip(t, s, raw.data(), static_cast<tmsize_t>(raw.size()));
    if (got < 0) throw std::runtime_error("raw read failed");
    raw.resize(static_cast<size_t>(got));
    strips.push_back(std::move(raw));
  }
  return strips;
}

// libtiff's decoding of every strip (or tile), each as many bytes as it decoded.
inline std::vector<Bytes> DecodedStrips(TIFF* t, bool tiles = false) {
  std::vector<Bytes> strips;
  const uint32_t n = tiles ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  const tmsize_t size = tiles ? TIFFTileSize(t) : TIFFStripSize(t);
  for (uint32_t s = 0; s < n; ++s) {
    Bytes out(static_cast<size_t>(size));
    const tmsize_t got = tiles ? TIFFReadEncodedTile(t, s, out.data(), size)
                               : TIFFReadEncodedStrip(t, s, out.data(), size);
    if (got < 0) throw std::runtime_error("decoding failed");
    out.resize(static_cast<size_t>(got));
    strips.push_back(std::move(out));
  }
  return strips;
}

// ---------------------------------------------------------------------------------------------
// Synthetic content

// A bilevel page as a scanner gives it, set bits black, rows of ceil(width / 8) bytes: lines of
// text (words of glyphs drawn from a font of random strokes), ruled lines, a halftone picture and
// scanner speckle.
inline Bytes ScannedPage(int width, int height, uint32_t seed) {
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  Bytes page(rowBytes * height, 0);
  std::mt19937 rng(seed);
  auto set = [&](int x, int y) {
    if (x >= 0 && x < width && y >= 0 && y < height)
      page[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  };
  auto box = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) set(x, y);
  };
  // A font: 40 glyphs of 3 to 5 strokes in a 16 x 24 cell.
  struct Stroke {
    int x0, y0, x1, y1;
  };
  std::vector<std::vector<Stroke>> font(40);
  for (auto& glyph : font) {
    const int strokes = 3 + static_cast<int>(rng() % 3);
    for (int i = 0; i < strokes; ++i) {
      if (rng() % 2) {
        const int x = static_cast<int>(rng() % 13);
        glyph.push_back({x, static_cast<int>(rng() % 8), x + 3, 24});
      } else {
        const int y = static_cast<int>(rng() % 22);
        glyph.push_back({0, y, 10 + static_cast<int>(rng() % 6), y + 3});
      }
    }
  }
  const int margin = width / 12;
  const int pictureTop = height / 2;
  const int pictureBottom = pictureTop + height / 6;
  for (int line = margin; line + 40 < height - margin; line += 50) {
    if (line + 40 > pictureTop && line < pictureBottom) continue;
    int x = margin;
    while (x < width - margin) {
      const int letters = 2 + static_cast<int>(rng() % 9);
      for (int i = 0; i < letters && x + 16 < width - margin; ++i, x += 19)
        for (const Stroke& s : font[rng() % font.size()])
          box(x + s.x0, line + s.y0, x + s.x1, line + s.y1);
      x += 20;
    }
  }
  // Rules: a box around the picture and a line under the header.
  box(margin, margin - 12, width - margin, margin - 9);
  box(margin, pictureTop - 4, width - margin, pictureTop - 2);
  box(margin, pictureBottom + 2, width - margin, pictureBottom + 4);
  // Halftone: ordered dither of a radial ramp.
  static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  for (int y = pictureTop; y < pictureBottom && y < height; ++y)
    for (int x = margin; x < width - margin; ++x) {
      const double dx = (x - width / 2.0) / std::max(width, 1);
      const double dy = (y - (pictureTop + pictureBottom) / 2.0) / std::max(height, 1);
      const int level =
          static_cast<int>(16 * std::min(1.0, 2.5 * std::sqrt(dx * dx + dy * dy) + 0.1));
      if (bayer[y % 4][x % 4] >= level) set(x, y);
    }
  const int speckles = width * height / 3000;
  for (int i = 0; i < speckles; ++i)
    set(static_cast<int>(rng() % width), static_cast<int>(rng() % height));
  return page;
}

// Rows that stress run coding: all white, all black, alternating pixels, alternating pairs,
// random noise, a single black pixel at the start and at the end. The alternating row starts
// white: libtiff keeps one run per pixel, and one more (a leading white run of 0) overflows its
// decoder at widths that are multiples of 32.
inline Bytes EdgeRows(int width, uint32_t seed) {
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  std::mt19937 rng(seed);
  const int rows = 7;
  Bytes out(rowBytes * rows, 0);
  auto set = [&](int x, int y) {
    out[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  };
  for (int x = 0; x < width; ++x) {
    set(x, 1);
    if (x % 2 == 1) set(x, 2);
    if ((x / 2) % 2 == 1) set(x, 3);
    if (rng() % 2) set(x, 4);
  }
  set(0, 5);
  set(width - 1, 6);
  return out;
}

// Rows whose runs take every length that has a code of its own, in both colours: runs of
// 1, 2, 3, ... pixels (each row in both starting colours), and for every multiple m x 64 up to
// 2560 and past it a run of that length plus m pixels, white then black and black then white.
inline Bytes RunLadder(int width) {
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  Bytes out;
  auto addRow = [&](const std::vector<int>& runs, bool blackFirst) {
    out.resize(out.size() + rowBytes, 0);
    uint8_t* row = out.data() + out.size() - rowBytes;
    int x = 0;
    bool black = blackFirst;
    for (int run : runs) {
      for (int i = 0; i < run && x < width; ++i, ++x)
        if (black) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      black = !black;
    }
  };
  std::vector<int> ladder;
  for (int run = 1, total = 0; total < width; total += run, ++run) ladder.push_back(run);
  addRow(ladder, false);
  addRow(ladder, true);
  for (int m = 1; m <= 41; ++m) {
    const int run = 64 * m + m % 64;
    if (run >= width) break;
    addRow({run, width}, false);
    addRow({run, width}, true);
  }
  return out;
}

// A photograph-like 8-bit RGB image: smooth shading, edges, flat areas and sensor noise.
inline Bytes Photo(int width, int height, uint32_t seed) {
  Bytes img(static_cast<size_t>(width) * height * 3);
  std::mt19937 rng(seed);
  uint8_t* p = img.data();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x, p += 3) {
      const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
      double r = 128 + 90 * std::sin(6.0 * u + 2.0 * v);
      double g = 120 + 80 * std::cos(4.0 * v - 3.0 * u);
      double b = 100 + 60 * std::sin(9.0 * u * v);
      if (u > 0.6 && v < 0.3) r = g = b = 240;   // sky: flat
      if ((x / 64 + y / 64) % 7 == 0) r *= 0.5;  // edges
      const int noise = static_cast<int>(rng() % 7) - 3;
      p[0] = static_cast<uint8_t>(std::clamp(r + noise, 0.0, 255.0));
      p[1] = static_cast<uint8_t>(std::clamp(g + noise, 0.0, 255.0));
      p[2] = static_cast<uint8_t>(std::clamp(b - noise, 0.0, 255.0));
    }
  }
  return img;
}

inline Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

// Horizontal differencing of 8-bit samples (kPredictorHorizontal) from a row into another, as the
// writer prepares rows, and its undoing in place.
inline void DifferenceInto(uint8_t* __restrict out, const uint8_t* __restrict in, size_t pixels,
                           int samples) {
  const size_t n = pixels * samples;
  for (size_t i = 0; i < static_cast<size_t>(samples) && i < n; ++i) out[i] = in[i];
  for (size_t i = samples; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] - in[i - samples]);
}
inline void Accumulate(uint8_t* row, size_t pixels, int samples) {
  for (size_t i = samples; i < pixels * samples; ++i)
    row[i] = static_cast<uint8_t>(row[i] + row[i - samples]);
}

}  // namespace codecs_support
