// Every kind of page the TIFF writer produces, in classic TIFF and in BigTIFF, read back by
// libtiff (tiffinfo must report nothing but its note on the Group3Options tag every file
// carries, and its decoded samples must be the image written) and by our own reader.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "codecs_support.h"
#include "imaging/iemask.h"
#include "imaging/iequantizer.h"
#include "io/tiff/read/page_state.h"
#include "io/tiff/read/read_tiff.h"
#include "io/tiff/write/write_support.h"
#include "io/tiff/write/write_tiff.h"

using namespace tiffwrite_support;

namespace {

// A pixel as a reader should see it: up to four channels, 8 or 16 bits each.
struct Colour {
  // Channels that an expectation or a decoded page doesn't set stay 0. The defaulted comparison
  // looks at all four, so a three-sample page matches an expectation that names three values.
  uint16_t c[4] = {};
  friend bool operator==(const Colour&, const Colour&) = default;
};
using Expect = std::function<Colour(int x, int y)>;

// What libtiff decodes, interpreted by the file's photometric: RGB(A) samples, grey levels at the
// file's depth (MinIsWhite flipped), palette entries (high bytes of the map), CMYK inks and
// CIELab bytes turned into RGB by our reader's conversion.
std::vector<Colour> LibtiffColours(TIFF* t) {
  // The values read here decide how each row's bytes are taken apart below. The tags asked for
  // with the Defaulted call fall back on the TIFF default when a file leaves them out.
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, photometric = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  uint16_t compression = 1;
  TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
  // In this mode libtiff hands YCbCr JPEG data out as RGB. It has to be set before the scanline
  // size is asked and the first row is read, because it decides the layout of the decoded rows.
  // From here on the page counts as RGB.
  if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR) {
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    photometric = PHOTOMETRIC_RGB;
  }
  // libtiff owns the three colour map arrays, so they are neither copied nor freed here. They stay
  // null for a page that isn't a palette page and are not touched then.
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (photometric == PHOTOMETRIC_PALETTE) TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue);
  std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t)));
  std::vector<Colour> out;
  TIOParamsVals params(nullptr);
  for (uint32_t y = 0; y < h; ++y) {
    // Rows are read strictly from top to bottom, as compressed strips need. A row that fails ends
    // the decoding with a short vector, which the callers' size checks then report before they
    // index into it.
    if (TIFFReadScanline(t, row.data(), y, 0) < 0) {
      ADD_FAILURE() << "libtiff cannot decode row " << y;
      return out;
    }
    for (uint32_t x = 0; x < w; ++x) {
      Colour c;
      if (bps == 16) {
        // libtiff has already put 16-bit samples into the machine's byte order. They are copied
        // with memcpy because the byte buffer promises no alignment for a uint16_t.
        for (int s = 0; s < spp; ++s) std::memcpy(&c.c[s], &row[2 * (x * spp + s)], 2);
      } else if (bps == 8 && photometric == PHOTOMETRIC_SEPARATED) {
        // Each ink is taken from white and then scaled by what black leaves. Cyan 55 with black 51
        // gives 200 * 204 / 255 = 160 for red.
        const uint8_t* k = &row[4 * x];
        for (int s = 0; s < 3; ++s)
          c.c[s] = static_cast<uint16_t>((255 - k[s]) * (255 - k[3]) / 255);
      } else if (bps == 8 && photometric == PHOTOMETRIC_CIELAB) {
        // The conversion comes from the code under test, so a CIELab row checks the stored bytes
        // against the reader's own formula and not against a second one. It puts blue first, hence
        // the turned order in the next assignment.
        uint8_t bgr[3];
        ConvertSamples(&row[3 * x], 4, bgr, params, 1, 1);
        c = {{bgr[2], bgr[1], bgr[0]}};
      } else if (bps == 8) {
        for (int s = 0; s < spp; ++s) c.c[s] = row[x * spp + s];
      } else {
        // Samples of fewer than 8 bits are packed from the top bit of each byte down, and v
        // collects them bit by bit. With 4 bits and x = 3 the sample starts at bit 12, which is
        // the low half of byte 1.
        const uint32_t bit = x * bps;
        uint32_t v = 0;
        for (int b = 0; b < bps; ++b)
          v = v << 1 | ((row[(bit + b) / 8] >> (7 - (bit + b) % 8)) & 1);
        // Flipping MinIsWhite makes the highest level white in both photometrics. A fax page's 0
        // bit becomes 1, so the same WhiteBit expectation serves pages of either kind.
        c.c[0] =
            static_cast<uint16_t>(photometric == PHOTOMETRIC_MINISWHITE ? (1u << bps) - 1 - v : v);
      }
      if (photometric == PHOTOMETRIC_PALETTE) {
        // The sample read above is an index here. It is saved first because the assignment that
        // follows overwrites c. Colour map entries have 16 bits, and their high byte is the 8-bit
        // colour.
        const uint16_t i = c.c[0];
        c = {{static_cast<uint16_t>(red[i] >> 8), static_cast<uint16_t>(green[i] >> 8),
              static_cast<uint16_t>(blue[i] >> 8)}};
      }
      out.push_back(c);
    }
  }
  return out;
}

// The lines tiffinfo prints to its error stream, except its note on Group3Options (kTagT4Options).
std::vector<std::string> TiffinfoComplaints(const Bytes& file, const std::string& name) {
  // The name becomes part of a file name and of a quoted shell command, so a case name must hold
  // no slash and no single quote.
  const std::string path = testing::TempDir() + "writer_" + name + ".tif";
  // The stream is a temporary that is destroyed at the end of this statement. The file is
  // therefore flushed and closed before tiffinfo opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // With -D tiffinfo decodes all the image data without printing it, so damaged strips are
  // reported as well as bad tags. The order of the redirections matters: the error stream goes to
  // the pipe first, and only then is the normal output thrown away.
  const std::string command = "/usr/bin/tiffinfo -D '" + path + "' 2>&1 >/dev/null";
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  // Failing to start the command counts as a complaint, so the callers' comparison with an empty
  // list fails and the check isn't skipped in silence.
  if (!pipe) return {"cannot run tiffinfo"};
  char buffer[1024];
  while (fgets(buffer, sizeof buffer, pipe)) {
    const std::string line = buffer;
    if (line.find("tag 292 (0x124)") == std::string::npos) lines.push_back(line);
  }
  // A nonzero status is a complaint of its own, which catches a tiffinfo that fails without
  // printing a line. pclose also waits for the command to end, so the file can be removed after
  // it.
  const int status = pclose(pipe);
  if (status != 0) lines.push_back("tiffinfo exit status " + std::to_string(status));
  std::remove(path.c_str());
  return lines;
}

// One row of the table joined to the image made for it. The expectation holds a reference to that
// image, so the image must outlive the Case.
struct Case {
  std::string name;
  std::function<void(TIOParamsVals&)> setup;
  uint16_t compression, photometric, bits, samples;
  Expect libtiff;  // the colour libtiff must decode
  int tolerance;   // 0 for lossless pages
  uint16_t predictor = 1;
  bool ourReader = true;  // our reader stores no greys of 2, 3, 5, 6 or 7 bits
  bool reduced = false;   // our reader must find the libtiff colours, not the source's
};

// Images.
std::unique_ptr<TIEBitmap> FewColours(int w, int h, int colours) {
  // k runs from 0 to colours - 1 at most, and because 37 is odd, k * 37 modulo 256 differs for
  // every k below 256, so no two values of k share a colour. A small image may not reach them all:
  // 45 by 13 with 200 colours stops at k = 14 + 60 = 74, which makes 75 colours.
  auto b = MakeImage(w, h, ieRGB24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int k = (x / 3 + y * 5) % colours;
      SetPixel(*b, x, y,
               {static_cast<uint8_t>(k * 37), static_cast<uint8_t>(255 - k * 11),
                static_cast<uint8_t>(k * 91)});
    }
  return b;
}
std::unique_ptr<TIEBitmap> Smooth(int w, int h) {
  // At the 64 by 48 used for the JPEG rows no channel wraps: the values stay within 60 to 123, 40
  // to 134 and 90 to 200. A wrap would put a hard edge into the picture and push the JPEG error
  // past its tolerance.
  auto b = MakeImage(w, h, ieRGB24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      SetPixel(*b, x, y,
               {static_cast<uint8_t>(60 + x), static_cast<uint8_t>(40 + 2 * y),
                static_cast<uint8_t>(200 - x - y)});
  return b;
}
std::unique_ptr<TIEBitmap> SmoothGrey(int w, int h) {
  auto b = MakeImage(w, h, ieRGB24);
  // The grey counterpart of Smooth for the JPEG row. At 64 by 48 the highest level is 40 + 63 + 94
  // = 197, so this one doesn't wrap either.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t v = static_cast<uint8_t>(40 + x + 2 * y);
      SetPixel(*b, x, y, {v, v, v});
    }
  return b;
}
std::unique_ptr<TIEBitmap> Grey(int w, int h) {
  auto b = MakeImage(w, h, ieRGB24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Here the level does wrap: at 31 by 11 the sum reaches 390 + 70 = 460. That gives sharp
      // steps as well as ramps, which the lossless rows that use this image must keep exactly.
      const uint8_t v = static_cast<uint8_t>(x * 13 + y * 7);
      SetPixel(*b, x, y, {v, v, v});
    }
  return b;
}
std::unique_ptr<TIEBitmap> Page(int w, int h) {
  auto b = MakeImage(w, h, ieGray1);
  // The scanned page is inverted bit by bit because a 1 bit means white in this bitmap. A width of
  // 203 takes 26 bytes a row and leaves 5 padding bits, so the rows also cover widths that don't
  // end on a byte.
  const Bytes page = codecs_support::ScannedPage(w, h, 7);
  const size_t rowBytes = (static_cast<size_t>(w) + 7) / 8;
  for (int y = 0; y < h; ++y)
    for (size_t i = 0; i < rowBytes; ++i)
      b->RowPointer(y)[i] = static_cast<uint8_t>(~page[y * rowBytes + i]);
  return b;
}
std::unique_ptr<TIEBitmap> WithAlpha(std::unique_ptr<TIEBitmap> b) {
  // The alpha values are written straight through the row pointers, so the AllOpaque flag is
  // cleared by hand to agree with them. They start at 0 in the top left corner and wrap past 255
  // towards the right.
  TIEBitmap* a = b->AlphaChannel();
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x) a->RowPointer(y)[x] = static_cast<uint8_t>(x * 9 + y);
  a->AllOpaque = false;
  return b;
}
std::unique_ptr<TIEBitmap> Rgb48(int w, int h) {
  auto b = MakeImage(w, h, ieRGB48);
  for (int y = 0; y < h; ++y) {
    // The factors make both bytes of a sample change from pixel to pixel, so swapped bytes or a
    // lost low byte would show up in the comparison.
    auto* p = reinterpret_cast<uint16_t*>(b->RowPointer(y));
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        p[3 * x + c] = static_cast<uint16_t>(x * 997 + y * 31 + c * 20011);
  }
  return b;
}
std::unique_ptr<TIEBitmap> Palette(int w, int h) {
  auto b = MakeImage(w, h, iePalette8);
  // The second component is i itself, so all 256 entries differ. At 16 by 16 the index x + 16 * y
  // then uses every entry exactly once, and a wrong entry anywhere shows up.
  for (int i = 0; i < 256; ++i)
    b->SetPaletteEntry(i, {uint8_t(i * 3), uint8_t(i), uint8_t(255 - i)});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->RowPointer(y)[x] = static_cast<uint8_t>(x + 16 * y);
  return b;
}
std::unique_ptr<TIEBitmap> Grey16(int w, int h) {
  auto b = MakeImage(w, h, ieGray16);
  for (int y = 0; y < h; ++y) {
    auto* p = reinterpret_cast<uint16_t*>(b->RowPointer(y));
    for (int x = 0; x < w; ++x) p[x] = static_cast<uint16_t>(x * 1201 + y * 17);
  }
  return b;
}

// Expectations read from the source image.
Expect Rgb(TIEBitmap& b) {
  // The expectations in this group capture the bitmap by reference and read it when they are
  // called. The fourth channel stays 0, as it does in a decoded page of three samples.
  return [&b](int x, int y) {
    const TBGRTriple t = PixelOf(b, x, y);
    return Colour{{t.red, t.green, t.blue}};
  };
}
Expect Rgba(TIEBitmap& b) {
  return [&b](int x, int y) {
    const TBGRTriple t = PixelOf(b, x, y);
    return Colour{{t.red, t.green, t.blue, b.AlphaChannel()->RowPointer(y)[x]}};
  };
}
Expect Words(TIEBitmap& b, int samples) {
  return [&b, samples](int x, int y) {
    Colour c;
    // Copies the pixel's 16-bit samples in the order the buffer holds them, with no conversion.
    // The samples argument can be 4 at most, the size of Colour.
    std::memcpy(c.c, b.RowPointer(y) + 2 * samples * x, 2 * samples);
    return c;
  };
}
Expect WhiteBit(TIEBitmap& b) {
  // The leftmost pixel sits in the top bit. For x = 10 this reads byte 1 and shifts it by 5.
  return [&b](int x, int y) {
    return Colour{{static_cast<uint16_t>((b.RowPointer(y)[x / 8] >> (7 - x % 8)) & 1)}};
  };
}
Expect RedLevel(TIEBitmap& b, int bits) {
  // Multiplying by 257 repeats the byte in both halves of the word, so 255 becomes 65535 and 0
  // stays 0. Smaller depths keep the top bits: 200 at 4 bits is 12. Red stands for all channels
  // because the images used here are grey.
  return [&b, bits](int x, int y) {
    return Colour{{static_cast<uint16_t>(bits == 16 ? PixelOf(b, x, y).red * 257
                                                    : PixelOf(b, x, y).red >> (8 - bits))}};
  };
}
// The colour the quantizer gives a pixel: what a page of fewer entries than colours holds.
std::function<Expect(TIEBitmap&)> Quantized(int colours) {
  // The quantizer is built once for an image and shared, because a std::function must be copyable
  // and its copies have to use the same palette. The lambda keeps it alive for as long as the
  // expectation exists.
  return [colours](TIEBitmap& b) {
    auto q = std::make_shared<TIEQuantizer>(b, colours);
    return Expect([&b, q](int x, int y) {
      const TBGRTriple t = q->Palette()[q->TripleIndex(PixelOf(b, x, y))];
      return Colour{{t.red, t.green, t.blue}};
    });
  };
}
Expect PaletteColour(TIEBitmap& b) {
  return [&b](int x, int y) {
    TBGRTriple t;
    b.GetPaletteEntry(b.RowPointer(y)[x], t);
    return Colour{{t.red, t.green, t.blue}};
  };
}

// The ASSERT macros leave only this function, so a failure here doesn't stop the remaining rows of
// the table.
void CheckOurReader(const Case& c, TIEBitmap& source, const Bytes& file) {
  TMemoryStream s(file);
  TIEBitmap back;
  TIOParamsVals p(nullptr);
  bool aborted = false;
  ProgressRecord progress(aborted);
  int32_t pages = 0;
  std::unique_ptr<TIEMask> alpha;
  ReadTIFF(back, s, pages, p, progress, alpha);
  ASSERT_FALSE(aborted) << c.name;
  ASSERT_EQ(back.Width(), source.Width()) << c.name;
  ASSERT_EQ(back.Height(), source.Height()) << c.name;
  const TIEPixelFormat f = source.PixelFormat();
  int worst = 0;
  for (int y = 0; y < source.Height(); ++y)
    for (int x = 0; x < source.Width(); ++x) {
      // The expected colour comes from one of three places: the source pixel, libtiff's colour for
      // a reduced palette, or the high bytes of a 48-bit source. TBGRTriple lists blue first, so
      // the channel indexes run 2, 1, 0.
      TBGRTriple want = f == ieRGB48 ? TBGRTriple{} : source.PixelAsTriple(x, y);
      if (c.reduced) {
        const Colour l = c.libtiff(x, y);
        want = {static_cast<uint8_t>(l.c[2]), static_cast<uint8_t>(l.c[1]),
                static_cast<uint8_t>(l.c[0])};
      }
      if (f == ieRGB48) {
        const auto* w = reinterpret_cast<const uint16_t*>(source.RowPointer(y)) + 3 * x;
        want = {static_cast<uint8_t>(w[2] >> 8), static_cast<uint8_t>(w[1] >> 8),
                static_cast<uint8_t>(w[0] >> 8)};
      }
      const TBGRTriple got = back.PixelAsTriple(x, y);
      worst = std::max({worst, std::abs(got.red - want.red), std::abs(got.green - want.green),
                        std::abs(got.blue - want.blue)});
    }
  // A two-colour source becomes black and white on a bilevel page, so its own colours can't be
  // compared. Only whiteness is checked, and the difference gathered above goes unused.
  if (c.bits == 1) {  // bits: compare whiteness with what libtiff found
    for (int y = 0; y < source.Height(); ++y)
      for (int x = 0; x < source.Width(); ++x)
        ASSERT_EQ(back.PixelAsTriple(x, y).red == 255, c.libtiff(x, y).c[0] == 1)
            << c.name << ": our reader at " << x << "," << y;
    return;
  }
  // Grey levels of fewer than 8 bits come back as the level's own grey.
  int allowed = c.tolerance;
  // At 4 bits this allows 255 >> 4 = 15. Level 15 stands for 240 to 255 and comes back as 255, so
  // a source grey of 240 is off by exactly 15.
  if (c.photometric == 1 && c.bits > 1 && c.bits < 8) allowed = std::max(allowed, 255 >> c.bits);
  EXPECT_LE(worst, allowed) << c.name << ": our reader";
  // CMYK pages have four samples too, so the photometric is needed to pick out the pages whose
  // fourth sample is alpha.
  if (c.samples == 4 && c.photometric == 2) {
    ASSERT_TRUE(alpha) << c.name;
    for (int y = 0; y < source.Height(); ++y)
      for (int x = 0; x < source.Width(); ++x)
        ASSERT_EQ(alpha->RowAddress(y)[x], source.AlphaChannel()->RowPointer(y)[x]) << c.name;
  }
}

void CheckCase(const Case& c, TIEBitmap& source, bool big) {
  SCOPED_TRACE(c.name + (big ? " (BigTIFF)" : ""));
  TIEBitmap* image = &source;
  // The form is set after the row's own setup, so no row can override the classic or BigTIFF
  // choice of the test's outer loop.
  const Written w = Write(image, [&](TIOParamsVals& p) {
    c.setup(p);
    p.TiffBigTiff = big;
  });
  ASSERT_FALSE(w.aborted);
  EXPECT_EQ(TiffinfoComplaints(w.file, c.name), std::vector<std::string>{});

  // The memory file is declared before the handle that reads from it, so it is still there when
  // the handle is closed.
  codecs_support::MemoryFile f{w.file};
  // The warning handler belongs to the whole process and isn't restored. Warnings are judged by
  // the tiffinfo run above, so here they would only clutter the output.
  TIFFSetWarningHandler(nullptr);
  auto t = codecs_support::OpenMemory(f, "r");
  EXPECT_EQ(TIFFIsBigTIFF(t.get()) != 0, big);
  // TIFFGetField leaves its variable alone when a tag is absent. Zero therefore makes a missing
  // required tag fail, while a predictor of 1 is the right answer for a page without that tag.
  uint16_t compression = 0, photometric = 0, bits = 0, samples = 0, predictor = 1;
  TIFFGetField(t.get(), TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(t.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(t.get(), TIFFTAG_PREDICTOR, &predictor);
  EXPECT_EQ(compression, c.compression);
  EXPECT_EQ(photometric, c.photometric);
  EXPECT_EQ(bits, c.bits);
  EXPECT_EQ(samples, c.samples);
  EXPECT_EQ(predictor, c.predictor);

  const std::vector<Colour> got = LibtiffColours(t.get());
  ASSERT_EQ(got.size(), size_t(image->Width()) * image->Height());
  int worst = 0;
  for (int y = 0; y < image->Height(); ++y)
    for (int x = 0; x < image->Width(); ++x) {
      // A lossless page stops at its first wrong pixel, which keeps one bad strip from printing
      // thousands of failures. Lossy pages gather the largest difference and are judged once at
      // the end.
      const Colour want = c.libtiff(x, y), have = got[size_t(y) * image->Width() + x];
      for (int s = 0; s < 4; ++s)
        worst = std::max(worst, std::abs(int(want.c[s]) - int(have.c[s])));
      if (c.tolerance == 0 && !(want == have)) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << have.c[0] << " " << have.c[1] << " "
                      << have.c[2] << " " << have.c[3] << " instead of " << want.c[0] << " "
                      << want.c[1] << " " << want.c[2] << " " << want.c[3];
        return;
      }
    }
  EXPECT_LE(worst, c.tolerance);
  // Our reader comes last, after libtiff has confirmed the file, so a failure here points at the
  // reader and not at the writer.
  if (c.ourReader) CheckOurReader(c, *image, w.file);
}

// The compression arguments of these helpers are the record's numbers, not the values of the TIFF
// tag. In the table 1 gives tag value 2, both 2 and 3 give 3, and 8 gives 32773.
auto Bilevel(uint8_t compression, int fillOrder = 1) {
  return [=](TIOParamsVals& p) {
    p.BitsPerSample = 1;
    p.SamplesPerPixel = 1;
    p.TiffCompression = compression;
    p.TiffFillOrder = fillOrder;
  };
}
// Whether the page becomes grey or palette depends on the image: the table expects photometric 1
// for grey images and 3 for coloured ones.
auto OneSample(int bits, uint8_t compression = 0) {
  return [=](TIOParamsVals& p) {
    p.BitsPerSample = bits;
    p.SamplesPerPixel = 1;
    p.TiffCompression = compression;
  };
}
auto Jpeg(uint8_t colourSpace) {
  // The table pairs colour space 0 with an RGB page, 1 with a grey page of one sample and 2 with
  // YCbCr.
  return [=](TIOParamsVals& p) {
    p.TiffCompression = kRecordJpeg;
    p.TiffJpegColorSpace = colourSpace;
    p.TiffJpegQuality = 90;
  };
}
auto Compressed(uint8_t compression, uint8_t photometric = 2) {
  // The photometric is the record's number as well: 5 gives CMYK with the same value in the file,
  // but 7 gives CIELab, which the file stores as 8.
  return [=](TIOParamsVals& p) {
    p.TiffCompression = compression;
    p.TiffPhotometric = photometric;
  };
}

}  // namespace

// The table: each row says what to write and what libtiff must find.
TEST(WriterOracle, EveryOutputReadsBack) {
  // Images and expectations are held as functions because an expectation needs the very image that
  // is written, and that image is made afresh for each run of a row.
  struct Row {
    std::string name;
    std::function<std::unique_ptr<TIEBitmap>()> make;
    std::function<void(TIOParamsVals&)> setup;
    uint16_t compression, photometric, bits, samples;
    std::function<Expect(TIEBitmap&)> expect;
    int tolerance = 0;
    uint16_t predictor = 1;
    bool ourReader = true;
  };
  // The end of a row's name has an effect: "-reduced" makes our reader answer to libtiff's
  // expected colours and not to the source's. A new row with more colours than palette entries
  // needs this ending.
  const auto reduced = [](const std::string& name) { return name.ends_with("-reduced"); };
  const auto none = [](TIOParamsVals&) {};
  const auto colours = [] { return ColourImage(61, 23); };
  // The four numbers after the setup are compression, photometric, bits and samples as the file
  // must hold them, which can differ from what was asked: "rgb-ccitt-asked" comes out uncompressed
  // and "palette16-asked" with 8 bits. Predictor 2 is expected just for 8-bit RGB with LZW or
  // Zstandard, and photometric 0 just for the fax codings.
  const std::vector<Row> rows = {
      {"rgb", colours, none, 1, 2, 8, 3, Rgb},
      {"rgb-multistrip", [] { return ColourImage(700, 400); }, none, 1, 2, 8, 3, Rgb},
      {"rgb-lzw", colours, Compressed(5), 5, 2, 8, 3, Rgb, 0, 2},
      {"rgb-lzw-multistrip", [] { return ColourImage(700, 400); }, Compressed(5), 5, 2, 8, 3, Rgb,
       0, 2},
      {"rgb-packbits", colours, Compressed(8), 32773, 2, 8, 3, Rgb},
      {"rgb-ccitt-asked", colours, Compressed(4), 1, 2, 8, 3, Rgb},
      {"rgba", [] { return WithAlpha(ColourImage(33, 9)); }, none, 1, 2, 8, 4, Rgba},
      {"rgba-lzw", [] { return WithAlpha(ColourImage(33, 9)); }, Compressed(5), 5, 2, 8, 4, Rgba},
      {"rgba-packbits", [] { return WithAlpha(ColourImage(33, 9)); }, Compressed(8), 32773, 2, 8, 4,
       Rgba},
      {"rgba-deflate", [] { return WithAlpha(ColourImage(33, 9)); }, Compressed(kRecordDeflate), 8,
       2, 8, 4, Rgba},
      {"rgba-zstd", [] { return WithAlpha(ColourImage(33, 9)); }, Compressed(kRecordZstd), 50000, 2,
       8, 4, Rgba},
      {"rgb48", [] { return Rgb48(40, 7); }, none, 1, 2, 16, 3,
       [](TIEBitmap& b) { return Words(b, 3); }},
      {"rgb48-lzw", [] { return Rgb48(40, 7); }, Compressed(5), 5, 2, 16, 3,
       [](TIEBitmap& b) { return Words(b, 3); }},
      {"rgb48-packbits", [] { return Rgb48(40, 7); }, Compressed(8), 32773, 2, 16, 3,
       [](TIEBitmap& b) { return Words(b, 3); }},
      {"bilevel", [] { return Page(203, 61); }, Bilevel(0), 1, 1, 1, 1, WhiteBit},
      {"bilevel-lzw", [] { return Page(203, 61); }, Bilevel(5), 5, 1, 1, 1, WhiteBit},
      {"bilevel-packbits", [] { return Page(203, 61); }, Bilevel(8), 32773, 1, 1, 1, WhiteBit},
      {"bilevel-mh", [] { return Page(203, 61); }, Bilevel(1), 2, 0, 1, 1, WhiteBit},
      {"bilevel-mh-fill2", [] { return Page(203, 61); }, Bilevel(1, 2), 2, 0, 1, 1, WhiteBit},
      {"bilevel-g3", [] { return Page(203, 61); }, Bilevel(2), 3, 0, 1, 1, WhiteBit},
      {"bilevel-g3-fill2", [] { return Page(203, 61); }, Bilevel(2, 2), 3, 0, 1, 1, WhiteBit},
      {"bilevel-g3-2d", [] { return Page(203, 61); }, Bilevel(3), 3, 0, 1, 1, WhiteBit},
      {"bilevel-g3-2d-fill2", [] { return Page(203, 61); }, Bilevel(3, 2), 3, 0, 1, 1, WhiteBit},
      {"bilevel-g4", [] { return Page(203, 61); }, Bilevel(4), 4, 0, 1, 1, WhiteBit},
      {"bilevel-g4-fill2", [] { return Page(203, 61); }, Bilevel(4, 2), 4, 0, 1, 1, WhiteBit},
      {"bilevel-g4-a4", [] { return Page(2480, 3508); }, Bilevel(4), 4, 0, 1, 1, WhiteBit},
      {"bilevel-g3-2d-a4", [] { return Page(2480, 3508); }, Bilevel(3), 3, 0, 1, 1, WhiteBit},
      {"two-colours-g4", [] { return FewColours(50, 20, 2); }, Bilevel(4), 4, 0, 1, 1,
       [](TIEBitmap& b) {
         // FewColours with two colours gives red 0 for k = 0 and 37 for k = 1. The first must come
         // out black and the second white.
         return Expect(
             [&b](int x, int y) { return Colour{{uint16_t(PixelOf(b, x, y).red == 0 ? 0 : 1)}}; });
       }},
      {"grey8", [] { return Grey(31, 11); }, OneSample(8), 1, 1, 8, 1,
       [](TIEBitmap& b) { return RedLevel(b, 8); }},
      {"grey8-lzw", [] { return Grey(31, 11); }, OneSample(8, 5), 5, 1, 8, 1,
       [](TIEBitmap& b) { return RedLevel(b, 8); }},
      {"grey8-packbits", [] { return Grey(31, 11); }, OneSample(8, 8), 32773, 1, 8, 1,
       [](TIEBitmap& b) { return RedLevel(b, 8); }},
      {"grey4", [] { return Grey(31, 11); }, OneSample(4), 1, 1, 4, 1,
       [](TIEBitmap& b) { return RedLevel(b, 4); }},
      {"grey2", [] { return Grey(31, 11); }, OneSample(2), 1, 1, 2, 1,
       [](TIEBitmap& b) { return RedLevel(b, 2); }, 0, 1, false},
      {"grey2-lzw", [] { return Grey(31, 11); }, OneSample(2, 5), 5, 1, 2, 1,
       [](TIEBitmap& b) { return RedLevel(b, 2); }, 0, 1, false},
      {"grey16", [] { return Grey(31, 11); }, OneSample(16), 1, 1, 16, 1,
       [](TIEBitmap& b) { return RedLevel(b, 16); }},
      {"grey16-buffer", [] { return Grey16(31, 11); }, OneSample(16), 1, 1, 16, 1,
       [](TIEBitmap& b) { return Words(b, 1); }},
      {"palette8", [] { return FewColours(45, 13, 200); }, OneSample(8), 1, 3, 8, 1, Rgb},
      {"palette8-lzw", [] { return FewColours(45, 13, 200); }, OneSample(8, 5), 5, 3, 8, 1, Rgb},
      {"palette4-packbits", [] { return FewColours(45, 13, 16); }, OneSample(4, 8), 32773, 3, 4, 1,
       Rgb},
      {"palette2", [] { return FewColours(45, 13, 3); }, OneSample(2), 1, 3, 2, 1, Rgb},
      {"palette16-asked", [] { return FewColours(45, 13, 40); }, OneSample(16), 1, 3, 8, 1, Rgb},
      // More colours than entries: the reducing quantizers' nearest colours.
      {"palette8-reduced", colours, OneSample(8), 1, 3, 8, 1, Quantized(256)},
      {"palette4-reduced", colours, OneSample(4), 1, 3, 4, 1, Quantized(16)},
      {"palette-buffer", [] { return Palette(16, 16); }, OneSample(8), 1, 3, 8, 1, PaletteColour},
      {"cmyk", colours, Compressed(0, 5), 1, 5, 8, 4, Rgb, 2},
      {"cmyk-lzw", colours, Compressed(5, 5), 5, 5, 8, 4, Rgb, 2},
      // JPEG pages: lossy; the JPEG group's own tests cover the codec.
      {"jpeg-ycbcr", [] { return Smooth(64, 48); }, Jpeg(2), 7, 6, 8, 3, Rgb, 12},
      {"jpeg-rgb", [] { return Smooth(64, 48); }, Jpeg(0), 7, 2, 8, 3, Rgb, 12},
      {"jpeg-grey", [] { return SmoothGrey(64, 48); }, Jpeg(1), 7, 1, 8, 1,
       [](TIEBitmap& b) { return RedLevel(b, 8); }, 12},
      // CIELab bytes are steps of 0.4 in L and 0.8 in a and b, which the reader's gamma of 2
      // widens in dark, saturated colours.
      {"cielab", colours, Compressed(0, 7), 1, 8, 8, 3, Rgb, 12},
      {"cielab-lzw", colours, Compressed(5, 7), 5, 8, 8, 3, Rgb, 12},
      {"rgb-zstd", colours, Compressed(kRecordZstd), 50000, 2, 8, 3, Rgb, 0, 2},
      {"rgb-zstd-multistrip", [] { return ColourImage(700, 400); }, Compressed(kRecordZstd), 50000,
       2, 8, 3, Rgb, 0, 2},
      {"rgb48-zstd", [] { return Rgb48(40, 7); }, Compressed(kRecordZstd), 50000, 2, 16, 3,
       [](TIEBitmap& b) { return Words(b, 3); }},
      {"grey8-zstd", [] { return Grey(31, 11); }, OneSample(8, kRecordZstd), 50000, 1, 8, 1,
       [](TIEBitmap& b) { return RedLevel(b, 8); }},
      {"grey16-zstd", [] { return Grey16(31, 11); }, OneSample(16, kRecordZstd), 50000, 1, 16, 1,
       [](TIEBitmap& b) { return Words(b, 1); }},
      {"palette8-zstd", [] { return FewColours(45, 13, 200); }, OneSample(8, kRecordZstd), 50000, 3,
       8, 1, Rgb},
      {"bilevel-zstd", [] { return Page(203, 61); }, Bilevel(kRecordZstd), 50000, 1, 1, 1,
       WhiteBit},
  };
  for (const bool big : {false, true})
    for (const Row& r : rows) {
      // A new image for each row and each form keeps one write from affecting the next. It is
      // declared before the Case, whose expectation refers to it.
      auto image = r.make();
      const Case c{r.name,      r.setup,     r.compression,    r.photometric,
                   r.bits,      r.samples,   r.expect(*image), r.tolerance,
                   r.predictor, r.ourReader, reduced(r.name)};
      CheckCase(c, *image, big);
    }
}

namespace {

// Writes a one-row page of the given width (and colour) into `file`, new (BigTIFF when `big`)
// or inserted.
int WritePage(Bytes& file, bool insert, int width, int pageIndex, bool big) {
  // The page is three rows high. Its width is also the seed of its picture, so ExpectPages can
  // rebuild the same image from the width alone.
  auto img = ColourImage(width, 3, static_cast<uint32_t>(width));
  TMemoryStream s(file);
  TIOParamsVals p(nullptr);
  p.SetDpiX(300);
  p.SetDpiY(300);
  p.TiffPageIndex = pageIndex;
  p.TiffBigTiff = big;
  bool aborted = false;
  ProgressRecord progress(aborted);
  const int pages = WriteTIFF(s, insert, img.get(), p, progress);
  EXPECT_FALSE(aborted);
  // The caller's bytes are replaced by the whole new file, so the next call inserts into the
  // result of this one.
  file = s.Bytes();
  return pages;
}

// The four pages of InsertedPagesReadBack, in their order.
void ExpectPages(const Bytes& file, bool big) {
  codecs_support::MemoryFile f{file};
  auto t = codecs_support::OpenMemory(f, "r");
  EXPECT_EQ(TIFFIsBigTIFF(t.get()) != 0, big);
  EXPECT_EQ(TIFFNumberOfDirectories(t.get()), 4);
  // The order follows from the inserts: 11 alone, then 12 at index 0 gives 12, 11. Page 13 at
  // index 9 lies past the end and goes last, and 14 at index 1 gives 12, 14, 11, 13.
  const int widths[] = {12, 14, 11, 13};
  for (int page = 0; page < 4; ++page) {
    // Each page is made current before LibtiffColours runs, since that function reads the tags and
    // rows of the current directory.
    ASSERT_TRUE(TIFFSetDirectory(t.get(), static_cast<tdir_t>(page)));
    auto img = ColourImage(widths[page], 3, static_cast<uint32_t>(widths[page]));
    const std::vector<Colour> got = LibtiffColours(t.get());
    ASSERT_EQ(got.size(), size_t(widths[page]) * 3);
    const Expect want = Rgb(*img);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < widths[page]; ++x)
        ASSERT_EQ(got[size_t(y) * widths[page] + x], want(x, y)) << "page " << page;
  }
}

}  // namespace

// The form of an inserted page is its file's, whatever the record says.
TEST(WriterOracle, InsertedPagesReadBack) {
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big ? "BigTIFF" : "classic");
    Bytes file;
    EXPECT_EQ(WritePage(file, false, 11, 0, big), 1);
    // The inserts ask for the opposite form through !big, so a writer that followed the record and
    // not the existing file would be caught here or in ExpectPages.
    EXPECT_EQ(WritePage(file, true, 12, 0, !big), 2);  // into a file of one page
    EXPECT_EQ(TiffinfoComplaints(file, "two-pages"), std::vector<std::string>{});
    EXPECT_EQ(WritePage(file, true, 13, 9, !big), 3);
    EXPECT_EQ(WritePage(file, true, 14, 1, !big), 4);  // into a file of several pages
    EXPECT_EQ(TiffinfoComplaints(file, "four-pages"), std::vector<std::string>{});
    ExpectPages(file, big);
  }
}

// The EXIF sub-directory of the record, in both forms.
TEST(WriterOracle, ExifAndDescriptiveTagsReadBack) {
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big ? "BigTIFF" : "classic");
    auto img = ColourImage(8, 8);
    const Written w = Write(img.get(), [&](TIOParamsVals& p) {
      p.TiffBigTiff = big;
      p.HasExif = 1;
      // The resolution is given only in the EXIF fields of the record, yet it is read back below
      // from the page's own XResolution tag, so this also checks that the value gets there.
      p.ExifXResolution = 240;
      p.ExifYResolution = 240;
      p.ExifOrientation = kOrientationTopLeft;
      p.ExifMake = "Maker";
      p.ExifModel = "Model 7";
      p.ExifDateTime = "2024:01:02 03:04:05";
      p.ExifExposureTime = 0.01;
      p.ExifFNumber = 2.8;
      p.ExifISOSpeedRatings[0] = 400;
      p.ExifExifVersion = "0230";
      p.ExifDateTimeOriginal = "2024:01:02 03:04:05";
      p.ExifPixelXDimension = 8;
      p.TiffPageName = "first";
      p.TiffDocumentName = "document";
    });
    EXPECT_EQ(TiffinfoComplaints(w.file, "exif"), std::vector<std::string>{});
    codecs_support::MemoryFile f{w.file};
    auto t = codecs_support::OpenMemory(f, "r");
    // libtiff keeps ownership of the strings it returns, so each one is compared at once, before
    // the current directory changes.
    char* text = nullptr;
    ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_MAKE, &text));
    EXPECT_STREQ(text, "Maker");
    ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_PAGENAME, &text));
    EXPECT_STREQ(text, "first");
    float resolution = 0;
    ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_XRESOLUTION, &resolution));
    EXPECT_EQ(resolution, 240.0f);
    toff_t exif = 0;
    ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_EXIFIFD, &exif));
    // This makes the EXIF directory the current one. The page's own tags have to be read before
    // this call, and the EXIF tags after it.
    ASSERT_TRUE(TIFFReadEXIFDirectory(t.get(), exif));
    float exposure = 0;  // libtiff hands EXIF rationals out as floats
    ASSERT_TRUE(TIFFGetField(t.get(), EXIFTAG_EXPOSURETIME, &exposure));
    EXPECT_NEAR(exposure, 0.01, 1e-7);
    ASSERT_TRUE(TIFFGetField(t.get(), EXIFTAG_DATETIMEORIGINAL, &text));
    EXPECT_STREQ(text, "2024:01:02 03:04:05");
    uint16_t count = 0;
    uint16_t* iso = nullptr;
    // This tag is handed out as a count and a pointer to libtiff's array. Just the first rating
    // was set in the record, so exactly one must be stored.
    ASSERT_TRUE(TIFFGetField(t.get(), EXIFTAG_ISOSPEEDRATINGS, &count, &iso));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(iso[0], 400);
  }
}
