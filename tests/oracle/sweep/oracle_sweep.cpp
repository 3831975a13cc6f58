// oracle_sweep FOLDER...: every page of every TIFF file in the folders through our reader and
// libtiff. A page of a kind our reader claims (its verdict shows it) agrees when our picture is
// libtiff's: its RGBA rendering, colour premultiplied by alpha as libtiff shows it, the high
// bytes of libtiff's samples for 16-bit data (the reader keeps those where libtiff rounds), and
// within 40 dB for JPEG data. Prints one line per page that differs and the share that agrees.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../cli_support.h"
#include "../reader_support.h"

namespace {

using namespace reader_support;
namespace fs = std::filesystem;

struct Tally {
  int claimed = 0, agreed = 0, refused = 0, libtiffFails = 0;
  int refusedShown = 0;  // refused pages libtiff renders
};

uint16_t Tag16(TIFF* t, ttag_t tag) {
  uint16_t v = 0;
  TIFFGetFieldDefaulted(t, tag, &v);
  return v;
}

// libtiff's samples of a page its RGBA rendering does not take as we do, made a picture by the
// rules libtiff's rendering has for the depths it takes: 16-bit samples by their high bytes (our
// reader keeps those where libtiff rounds), grey of 3, 5, 6 or 7 bits scaled by v x 255 / (2^bits
// - 1) as libtiff scales 2 and 4 bits. 0xAABBGGRR; empty for layouts without such a rule.
std::vector<uint32_t> FromSamples(TIFF* t) {
  const int ph = Tag16(t, TIFFTAG_PHOTOMETRIC);
  cli_support::Samples s;
  // Floating-point samples have no rendering of libtiff's to compare with.
  if (Tag16(t, TIFFTAG_SAMPLEFORMAT) == SAMPLEFORMAT_IEEEFP || !cli_support::ReadSamples(t, s))
    return {};
  const unsigned range = (1u << s.bits) - 1;
  // The alpha of 16-bit samples, by the rule libtiff's rendering has for 8 bits: the first extra
  // sample, straight RGB colour shown premultiplied.
  uint16_t extras = 0, *extra = nullptr;
  TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extras, &extra);
  const bool hasAlpha = s.bits == 16 && extras > 0 && extras < s.spp &&
                        (extra[0] != EXTRASAMPLE_UNSPECIFIED || s.spp > 3);
  const bool straightRgb = hasAlpha && ph == PHOTOMETRIC_RGB && extra[0] == EXTRASAMPLE_UNASSALPHA;
  std::vector<uint32_t> out(size_t(s.width) * s.height);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      auto sample = [&](int k) {
        const size_t i = size_t(x) * s.spp + k;
        if (s.bits == 16) {
          uint16_t v;
          std::memcpy(&v, s.Row(y) + 2 * i, 2);
          return unsigned(v >> 8);
        }
        unsigned v = 0;
        for (int b = 0; b < s.bits; ++b) {
          const size_t bit = i * s.bits + b;
          v = v << 1 | (s.Row(y)[bit / 8] >> (7 - bit % 8) & 1);
        }
        return v;
      };
      unsigned r, g, b;
      if ((ph == PHOTOMETRIC_MINISBLACK || ph == PHOTOMETRIC_MINISWHITE) && s.bits < 8) {
        const unsigned v = ph == PHOTOMETRIC_MINISWHITE ? range - sample(0) : sample(0);
        r = g = b = v * 255 / range;
      } else if (s.bits != 16) {
        return {};
      } else if (ph == PHOTOMETRIC_MINISBLACK || ph == PHOTOMETRIC_MINISWHITE) {
        r = g = b = ph == PHOTOMETRIC_MINISWHITE ? 255 - sample(0) : sample(0);
      } else if (ph == PHOTOMETRIC_RGB && s.spp >= 3) {
        r = sample(0), g = sample(1), b = sample(2);
      } else if (ph == PHOTOMETRIC_SEPARATED && s.spp >= 4) {
        const unsigned k = 255 - sample(3);
        r = (255 - sample(0)) * k / 255, g = (255 - sample(1)) * k / 255,
        b = (255 - sample(2)) * k / 255;
      } else {
        return {};
      }
      const unsigned a = hasAlpha ? sample(s.spp - extras) : 255;
      if (straightRgb) {
        r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
      }
      out[size_t(y) * s.width + x] = a << 24 | b << 16 | g << 8 | r;
    }
  return out;
}

struct OurPage {
  TIEBitmap bitmap;
  std::unique_ptr<TIEMask> mask;
  TiffVerdict verdict;
};

void ReadOurs(const Bytes& file, int page, OurPage& ours) {
  TMemoryStream stream(file);
  TIOParamsVals params;
  params.SetPageIndex(page);
  bool aborted = false;
  ProgressRecord progress(aborted);
  int32_t pages = 0;
  ours.verdict = ReadTIFF(ours.bitmap, stream, pages, params, progress, ours.mask);
}

// Why our page differs from libtiff's ("" when it agrees).
std::string Compare(const Bytes& file, int page, OurPage& r) {
  MemoryFile f{file};
  TiffPtr t = OpenMemoryFile(f, "r");
  if (!t || !TIFFSetDirectory(t.get(), tdir_t(page))) return "libtiff cannot open the page";
  const int bits = Tag16(t.get(), TIFFTAG_BITSPERSAMPLE),
            compression = Tag16(t.get(), TIFFTAG_COMPRESSION);
  const int w = int(cli_support::Tag32(t.get(), TIFFTAG_IMAGEWIDTH)),
            h = int(cli_support::Tag32(t.get(), TIFFTAG_IMAGELENGTH));
  const bool samples = bits == 16 || bits == 3 || (bits >= 5 && bits <= 7);
  int rw = 0, rh = 0;
  const std::vector<uint32_t> want =
      samples ? FromSamples(t.get()) : LibtiffRgba(file, page, rw, rh);
  if (want.empty()) return samples ? "libtiff cannot decode it" : "libtiff cannot render it";
  TIEBitmap& ours = r.bitmap;
  if (ours.Width() != w || ours.Height() != h)
    return "size " + std::to_string(ours.Width()) + "x" + std::to_string(ours.Height());
  const bool jpeg = compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG;
  // libtiff premultiplies straight RGB colour by alpha and shows associated alpha as stored; grey
  // with alpha it shows as stored.
  uint16_t extras = 0, *extra = nullptr;
  TIFFGetField(t.get(), TIFFTAG_EXTRASAMPLES, &extras, &extra);
  const bool associated = extras > 0 && extra[0] == EXTRASAMPLE_ASSOCALPHA;
  const bool alpha = r.mask && !r.mask->AllOpaque;
  const bool premultiply =
      alpha && (associated || Tag16(t.get(), TIFFTAG_PHOTOMETRIC) == PHOTOMETRIC_RGB);
  double squares = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = want[size_t(y) * w + x];
      const TBGRTriple c = ours.PixelAsTriple(x, y);
      const int a = alpha ? r.mask->GetSample(x, y) : 255, m = premultiply ? a : 255;
      const int got[4] = {(c.red * m + 127) / 255, (c.green * m + 127) / 255,
                          (c.blue * m + 127) / 255, a};
      for (int k = 0; k < 4; ++k) {
        const int d = got[k] - int(p >> (8 * k) & 255);
        if (jpeg) {
          squares += k < 3 ? d * d : 0;
        } else if (d != 0) {
          char text[120];
          std::snprintf(text, sizeof text, "pixel (%d, %d) sample %d is %d, libtiff %d", x, y, k,
                        got[k], int(p >> (8 * k) & 255));
          return text;
        }
      }
    }
  if (jpeg && squares > 0) {
    const double psnr = 10 * std::log10(255.0 * 255 / (squares / (3.0 * w * h)));
    if (psnr < 40) return "JPEG data at " + std::to_string(psnr) + " dB";
  }
  return "";
}

void Sweep(const fs::path& path, Tally& tally) {
  std::ifstream in(path, std::ios::binary);
  const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  MemoryFile f{file};
  TiffPtr t = OpenMemoryFile(f, "r");
  const int pages = t ? TIFFNumberOfDirectories(t.get()) : 1;
  for (int page = 0; page < pages; ++page) {
    const std::string name = path.string() + (pages > 1 ? "#" + std::to_string(page) : "");
    OurPage ours;
    ReadOurs(file, page, ours);
    if (!ours.verdict.Shown()) {
      ++tally.refused;
      int w = 0, h = 0;
      const bool shown = !LibtiffRgba(file, page, w, h).empty();
      tally.refusedShown += shown;
      std::printf("refused  %s: %s%s\n", name.c_str(), TiffVerdictText(ours.verdict).c_str(),
                  shown ? " (libtiff shows it)" : "");
      continue;
    }
    const std::string why = Compare(file, page, ours);
    if (why.find("libtiff cannot") == 0) {
      ++tally.libtiffFails;
      std::printf("no oracle %s: %s\n", name.c_str(), why.c_str());
      continue;
    }
    ++tally.claimed;
    if (why.empty()) {
      ++tally.agreed;
    } else {
      std::printf("DIFFERS  %s: %s\n", name.c_str(), why.c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
  Tally tally;
  for (int i = 1; i < argc; ++i)
    for (const auto& e : fs::recursive_directory_iterator(argv[i])) {
      const std::string ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".tif" || ext == ".tiff" || ext == ".TIF"))
        Sweep(e.path(), tally);
    }
  std::printf(
      "pages claimed %d, agreeing with libtiff %d (%.1f %%); refused %d; claimed but not "
      "rendered by libtiff %d\n",
      tally.claimed, tally.agreed, tally.claimed ? 100.0 * tally.agreed / tally.claimed : 0.0,
      tally.refused, tally.libtiffFails);
  // The pages libtiff shows: those it agrees on, those that differ and those refused it renders.
  const int libtiffShows = tally.claimed + tally.refusedShown;
  std::printf("of the %d pages libtiff shows, the same picture for %d (%.1f %%)\n", libtiffShows,
              tally.agreed, libtiffShows ? 100.0 * tally.agreed / libtiffShows : 0.0);
  return tally.agreed == tally.claimed ? 0 : 1;
}
