// Support for the tests of the tintwise tool: running it, scratch directories, and libtiff's
// view of a file (its tags, its decoded samples, its picture).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace cli_support {
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Nothing is special to the shell between single quotes except the quote itself, which is written
// by closing, adding an escaped quote and opening again: it's becomes 'it'\''s'. The result can be
// quoted once more for a nested sh -c, and an empty string still makes an argument.
inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A status of -1 means that nothing has run yet. The time is filled in by RunTintwise only.
struct RunResult {
  int status = -1;  // the exit status; 124 when it ran out of time, 128 + n for signal n
  std::string out, err;
  double seconds = 0;
};

// Reads without any newline translation; a file that cannot be opened gives an empty string, the
// same as an empty file.
inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline Bytes FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the contents of an existing file but keeps the file itself, so its mode stays and a
// link is followed.
inline void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A directory of the test's own, removed afterwards.
class Scratch {
 public:
  Scratch() {
    // A random number in the name keeps test processes that run at the same time out of each
    // other's directories.
    std::random_device random;
    path_ = fs::temp_directory_path() / ("tintwise_cli_" + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~Scratch() {
    // A destructor must not throw, so a failed removal is passed over.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Only builds the path and creates nothing. As / binds tighter than +, an expression such as "x:
  // " + dir / "a.tif" + ":" joins the path first and needs no parentheses.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  // Sorted because directory iteration has no fixed order, which lets tests compare with an exact
  // list. Entries of subdirectories are not included.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path path_;
};

// Runs the shell text line(redirect), where `redirect` sends standard output and error to files
// of its own, and gives its status and what it printed.
inline RunResult RunShell(const std::function<std::string(const std::string& redirect)>& line) {
  static const Scratch logs;
  static int counter = 0;
  const std::string out = logs / ("out" + std::to_string(counter)),
                    err = logs / ("err" + std::to_string(counter));
  ++counter;
  const std::string full = line(" >" + Quote(out) + " 2>" + Quote(err));
  const auto start = std::chrono::steady_clock::now();
  const int raw = std::system(("sh -c " + Quote(full)).c_str());
  RunResult r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  r.out = Slurp(out);
  r.err = Slurp(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

// Runs `program` with `args` (each quoted), limited to `limit` seconds. `prefix` is shell text
// run first in the same shell (a ulimit, a trap).
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            int limit = 20, const std::string& prefix = "") {
  return RunShell([&](const std::string& redirect) {
    std::string line = "timeout " + std::to_string(limit) + " " + Quote(program);
    for (const std::string& a : args) line += " " + Quote(a);
    line += redirect + " </dev/null";
    return prefix.empty() ? line : prefix + "; exec " + line;
  });
}

// Runs the tool itself.
inline RunResult RunTintwise(const std::vector<std::string>& args, int limit = 20,
                             const std::string& prefix = "") {
  return RunProgram(std::string(TINTWISE_BIN_DIR) + "/tintwise", args, limit, prefix);
}

// The warnings libtiff's tiffinfo and libvips give on a file, one a line.
inline std::set<std::string> Warnings(const std::string& path) {
  std::set<std::string> warnings;
  for (const RunResult& r : {RunProgram("tiffinfo", {path}), RunProgram("vipsheader", {path})}) {
    std::istringstream lines(r.err);
    // Without the process number and the time libvips puts first.
    static const std::string kVips = "VIPS-WARNING **: ";
    for (std::string line; std::getline(lines, line);) {
      const size_t vips = line.find(kVips);
      if (vips != std::string::npos) {
        const size_t text = line.find(": ", vips + kVips.size());
        line = "vipsheader: " + line.substr(text == std::string::npos ? 0 : text + 2);
      }
      if (!line.empty()) warnings.insert(line);
    }
  }
  return warnings;
}

inline std::string Corpus(const std::string& name) {
  return std::string(TINTWISE_CORPUS) + "/" + name;
}

// ---------------------------------------------------------------------------------------------
// libtiff

struct TiffCloser {
  // For a file being written, TIFFClose also writes the directory still pending, so releasing the
  // handle is what completes such a file. unique_ptr does not call this for a null handle.
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// The tags of an 8-bit RGB page of contiguous samples.
inline void SetRgbTags(TIFF* t, int width, int height, uint16_t compression = COMPRESSION_NONE) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
}

// An uncompressed 8-bit RGB page written by libtiff, in strips of 64 rows, its samples a pattern
// that changes along the row and from row to row (600 x 600 by default: about 1 MiB, more than
// a pipe holds).
inline void WriteRgbPage(const std::string& path, int width = 600, int height = 600, int step = 5) {
  TiffHandle t(TIFFOpen(path.c_str(), "w"));
  ASSERT_TRUE(t);
  SetRgbTags(t.get(), width, height);
  TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, 64);
  Bytes row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * step + y);
    ASSERT_GE(TIFFWriteScanline(t.get(), row.data(), y, 0), 0);
  }
}

// The handlers are global to the process, so libtiff stays silent for every later call too, writes
// included. The handle is null when the file does not open, and otherwise stands on the first
// page.
inline TiffHandle OpenTiff(const std::string& path) {
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
  return TiffHandle(TIFFOpen(path.c_str(), "r"));
}

// libtiff writes through an untyped pointer, so the variable must have the width it uses for the
// tag: 16 bits here, 32 in Tag32. A tag missing from the file gives its TIFF default, and -1 if it
// has none.
inline int Tag16(TIFF* t, ttag_t tag) {
  uint16_t v = 0;
  return TIFFGetFieldDefaulted(t, tag, &v) ? v : -1;
}
inline int Tag32(TIFF* t, ttag_t tag) {
  uint32_t v = 0;
  return TIFFGetFieldDefaulted(t, tag, &v) ? static_cast<int>(v) : -1;
}

// The page's samples as libtiff decompresses them, rows packed as the file packs them
// (contiguous samples only), one image row after the other.
struct Samples {
  int width = 0, height = 0, spp = 0, bits = 0;
  size_t rowBytes = 0;
  Bytes data;
  const uint8_t* Row(int y) const { return data.data() + rowBytes * y; }
};

inline bool ReadSamples(TIFF* t, Samples& s) {
  s.width = Tag32(t, TIFFTAG_IMAGEWIDTH);
  s.height = Tag32(t, TIFFTAG_IMAGELENGTH);
  s.spp = Tag16(t, TIFFTAG_SAMPLESPERPIXEL);
  s.bits = Tag16(t, TIFFTAG_BITSPERSAMPLE);
  s.rowBytes = (static_cast<size_t>(s.width) * s.spp * s.bits + 7) / 8;
  s.data.assign(s.rowBytes * s.height, 0);
  if (!TIFFIsTiled(t) && Tag16(t, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_SEPARATE) {
    // Whole-byte samples of each plane put side by side.
    const int bytes = s.bits / 8;
    if (bytes == 0) return false;
    Bytes plane(static_cast<size_t>(TIFFScanlineSize(t)));
    for (int k = 0; k < s.spp; ++k)
      for (int y = 0; y < s.height; ++y) {
        if (TIFFReadScanline(t, plane.data(), y, uint16_t(k)) < 0) return false;
        for (int x = 0; x < s.width; ++x)
          std::memcpy(s.data.data() + s.rowBytes * y + (size_t(x) * s.spp + k) * bytes,
                      plane.data() + size_t(x) * bytes, size_t(bytes));
      }
    return true;
  }
  if (!TIFFIsTiled(t)) {
    for (int y = 0; y < s.height; ++y)
      if (TIFFReadScanline(t, s.data.data() + s.rowBytes * y, y, 0) < 0) return false;
    return true;
  }
  const int tw = Tag32(t, TIFFTAG_TILEWIDTH), th = Tag32(t, TIFFTAG_TILELENGTH);
  const size_t tileRow = (static_cast<size_t>(tw) * s.spp * s.bits + 7) / 8;
  Bytes tile(TIFFTileSize(t));
  for (int ty = 0; ty < s.height; ty += th)
    for (int tx = 0; tx < s.width; tx += tw) {
      if (TIFFReadTile(t, tile.data(), tx, ty, 0, 0) < 0) return false;
      const size_t offset = static_cast<size_t>(tx) * s.spp * s.bits / 8;  // tiles are byte-aligned
      const size_t n = std::min(tileRow, s.rowBytes - offset);
      for (int y = ty; y < std::min(ty + th, s.height); ++y)
        std::memcpy(s.data.data() + s.rowBytes * y + offset, tile.data() + tileRow * (y - ty), n);
    }
  return true;
}

// A picture as red, green, blue, alpha bytes, row 0 on top.
struct Rgba {
  int width = 0, height = 0;
  Bytes pixels;
  // Widening y first keeps the product out of int, which a large picture would overflow.
  // Coordinates are not checked.
  const uint8_t* At(int x, int y) const { return pixels.data() + 4 * (size_t(y) * width + x); }
  uint8_t* At(int x, int y) { return pixels.data() + 4 * (size_t(y) * width + x); }
};

// libtiff's own picture of the page (its colour conversions, JPEG decoding included).
inline bool ReadRgba(TIFF* t, Rgba& image) {
  image.width = Tag32(t, TIFFTAG_IMAGEWIDTH);
  image.height = Tag32(t, TIFFTAG_IMAGELENGTH);
  // One packed 32-bit word per pixel. The oriented call is needed because libtiff's plain one puts
  // the bottom row first.
  std::vector<uint32_t> raster(size_t(image.width) * image.height);
  if (!TIFFReadRGBAImageOriented(t, image.width, image.height, raster.data(), ORIENTATION_TOPLEFT,
                                 0))
    return false;
  image.pixels.resize(raster.size() * 4);
  for (size_t i = 0; i < raster.size(); ++i) {
    // The macros take the channels out of the word by shifting, so the byte order of the machine
    // does not matter.
    image.pixels[4 * i] = TIFFGetR(raster[i]);
    image.pixels[4 * i + 1] = TIFFGetG(raster[i]);
    image.pixels[4 * i + 2] = TIFFGetB(raster[i]);
    image.pixels[4 * i + 3] = TIFFGetA(raster[i]);
  }
  return true;
}

// A file the tool wrote (8-bit RGB, 3 or 4 samples): its picture, alpha 255 when it has none.
inline bool ReadOutput(const std::string& path, Rgba& image) {
  TiffHandle t = OpenTiff(path);
  Samples s;
  if (!t || !ReadSamples(t.get(), s) || s.bits != 8 || (s.spp != 3 && s.spp != 4)) return false;
  image.width = s.width;
  image.height = s.height;
  // Starts every byte at 255, so that copying 3 samples per pixel leaves the alpha opaque, while 4
  // samples overwrite it.
  image.pixels.assign(size_t(s.width) * s.height * 4, 255);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      std::memcpy(image.At(x, y), s.Row(y) + size_t(x) * s.spp, s.spp);
  return true;
}

// An 8-bit RGBA file with an associated-alpha ExtraSamples entry, written by libtiff.
inline bool WriteRgbaTiff(const std::string& path, const Rgba& image) {
  TiffHandle t(TIFFOpen(path.c_str(), "w"));
  if (!t) return false;
  const uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
  TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t.get(), TIFFTAG_EXTRASAMPLES, 1, extra);
  TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, image.height);
  for (int y = 0; y < image.height; ++y) {
    // A copy of the row, because TIFFWriteScanline takes a writable buffer and the image is const.
    Bytes row(image.At(0, y), image.At(0, y) + 4 * image.width);
    if (TIFFWriteScanline(t.get(), row.data(), y, 0) < 0) return false;
  }
  return true;
}

// In decibels over the colour bytes alone. If each differs by 1, the mean square is 1 and the
// result about 48.1. Equal pictures would divide by zero, so they get 1e9. The second picture must
// be at least as large as the first.
inline double Psnr(const Rgba& a, const Rgba& b) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = double(a.pixels[i]) - b.pixels[i];
    sum += d * d;
    ++n;
  }
  return sum == 0 ? 1e9 : 10 * std::log10(255.0 * 255.0 / (sum / n));
}

// The first pixel where two pictures differ, as text ("" when they agree).
inline std::string FirstDifference(const Rgba& got, const Rgba& want) {
  // Sizes come first, as the loops below use the same coordinates in both pictures.
  if (got.width != want.width || got.height != want.height)
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + " instead of " +
           std::to_string(want.width) + "x" + std::to_string(want.height);
  // Goes row by row from the top, so the pixel reported is the first in reading order. Alpha
  // counts as well, unlike in Psnr.
  for (int y = 0; y < got.height; ++y)
    for (int x = 0; x < got.width; ++x)
      if (std::memcmp(got.At(x, y), want.At(x, y), 4) != 0) {
        const uint8_t *g = got.At(x, y), *w = want.At(x, y);
        char text[160];
        std::snprintf(text, sizeof text, "pixel (%d, %d) is %d,%d,%d,%d instead of %d,%d,%d,%d", x,
                      y, g[0], g[1], g[2], g[3], w[0], w[1], w[2], w[3]);
        return text;
      }
  return "";
}

}  // namespace cli_support
