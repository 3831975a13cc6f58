// 16-bit pages stay 16 bits: adjust works on the 16-bit samples (the RGB offset in steps of 257,
// the HSL arithmetic on value / 65535) and convert keeps every distinct value; --bits 16 widens
// 8-bit samples by 257. 16-bit RGBA keeps its alpha at 16 bits, associated alpha un-premultiplied.
#include <gtest/gtest.h>

#include <set>

#include "cli_support.h"
#include "reader_pages.h"

namespace {
using namespace cli_support;

// 64 x 48 is 3072 pixels, few enough that Word gives the first sample of every pixel a value of
// its own. A larger width or height could lose that, and the count ConvertKeepsEveryValue asks for
// rests on it.
constexpr int kWidth = 64, kHeight = 48;

// The cast wraps modulo 65536. Sample 0 stays below that (at most 63 * 1009 + 47 * 13 = 64178),
// and because 47 * 13 = 611 is less than 1009, no two pixels share its value. The later samples do
// wrap: Word(63, 47, 2) is 106200, stored as 40664.
uint16_t Word(int x, int y, int c) {
  return static_cast<uint16_t>(x * 1009 + y * 13 + c * 21011);
}

// A 16-bit page through libtiff: one grey sample or red, green, blue.
void WriteWide(const std::string& path, int spp) {
  TiffHandle t(TIFFOpen(path.c_str(), "w"));
  ASSERT_TRUE(t);
  TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, spp == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t.get(), TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, 16);
  // One interleaved row in host byte order, which is how libtiff expects 16-bit samples; it packs
  // them for the file itself.
  std::vector<uint16_t> row(static_cast<size_t>(kWidth * spp));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < spp; ++c) row[static_cast<size_t>(x * spp + c)] = Word(x, y, c);
    ASSERT_GE(TIFFWriteScanline(t.get(), row.data(), y, 0), 0);
  }
}

// The page's samples as words, one pixel's samples after the other.
struct Words {
  // v holds width * height * spp entries, so sample c of pixel i is v[i * spp + c]. The zero
  // defaults are what a failed read leaves.
  int spp = 0, bits = 0, width = 0, height = 0;
  std::vector<uint32_t> v;
};

// A file that cannot be opened or read gives the default Words, with bits 0 and no values. The
// tests therefore check bits, spp or the size of v before they index into it.
Words ReadWords(const std::string& path) {
  Words w;
  TiffHandle t = OpenTiff(path);
  Samples s;
  if (!t || !ReadSamples(t.get(), s)) return w;
  w = {s.spp, s.bits, s.width, s.height, {}};
  // Row(y) is bytes. At 16 bits two of them, low byte first, make one value (0x34, 0x12 gives
  // 0x1234); otherwise each byte is a value, so 8-bit results stay in 0..255 and can be compared
  // after scaling by 257.
  for (int y = 0; y < s.height; ++y)
    for (size_t i = 0; i < size_t(s.width) * s.spp; ++i)
      w.v.push_back(s.bits == 16 ? s.Row(y)[2 * i] | s.Row(y)[2 * i + 1] << 8 : s.Row(y)[i]);
  return w;
}

// The HSL variation written out on value / 65535, the reference of a 16-bit pixel.
double HueToChannel(double m1, double m2, double h) {
  // The callers pass a hue in 0..1 shifted by at most a third, so one turn either way brings h
  // back into range.
  if (h < 0)
    h += 1;
  else if (h > 1)
    h -= 1;
  // Around the hue circle the channel climbs from m1 to m2 over the first sixth, stays at m2 up to
  // a half, falls back by two thirds and rests at m1 for the remainder. At h = 1/12, for instance,
  // it is halfway between m1 and m2.
  if (6 * h < 1) return m1 + (m2 - m1) * h * 6;
  if (2 * h < 1) return m2;
  if (3 * h < 2) return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6;
  return m1;
}

// Rounds to the nearest word and clamps before the cast, since converting a negative or too large
// double to an unsigned integer is undefined. With the default rounding mode ties go to the even
// value: 0.5 * 65535 = 32767.5 becomes 32768.
uint32_t ToWord(double v) {
  const double x = std::nearbyint(v * 65535);
  return static_cast<uint32_t>(x < 0 ? 0 : x > 65535 ? 65535 : x);
}

// Changes the three words in place and leaves anything after them alone, so it also serves pixels
// of four words whose last is alpha. Hue is in degrees, saturation and lightness in percent, all
// added to the pixel's own values.
void HslWords(uint32_t* p, int hue, int saturation, int lightness) {
  const double r = p[0] / 65535.0, g = p[1] / 65535.0, b = p[2] / 65535.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  double H = 0, S = 0, L = (mx + mn) / 2;
  // A grey pixel keeps hue 0 and saturation 0; the formulas below would divide by d = 0. Black and
  // white are covered too, where a saturation divisor would be 0 as well.
  if (mx != mn) {
    const double d = mx - mn;
    S = L < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    H = r == mx ? (g - b) / d : g == mx ? 2 + (b - r) / d : 4 + (r - g) / d;
    H /= 6;
    // Only the red-is-largest branch can go negative, when blue exceeds green: (g - b) / d = -0.6
    // gives H = -0.1, which is hue 0.9.
    if (H < 0) H += 1;
  }
  // The variation is added rather than scaled, so a grey pixel given +20 saturation becomes
  // coloured, with the hue counted from 0. One wrap is enough for shifts of up to a full turn.
  H += hue / 360.0;
  S += saturation / 100.0;
  L += lightness / 100.0;
  if (H < 0)
    H += 1;
  else if (H > 1)
    H -= 1;
  S = std::clamp(S, 0.0, 1.0);
  L = std::clamp(L, 0.0, 1.0);
  // Without saturation the hue has no effect, and all three words come from the same L, so they
  // are exactly equal. The grey check in the adjust test relies on that equality.
  if (S == 0) {
    p[0] = p[1] = p[2] = ToWord(L);
    return;
  }
  // m2 is the highest and m1 the lowest channel value, with L midway between them. For L = 0.5, S
  // = 1 and H = 0 they are 1 and 0: red looks up hue 1/3 and gets 1, green looks up 0 and gets 0.
  const double m2 = L <= 0.5 ? L * (1 + S) : L + S - L * S, m1 = 2 * L - m2;
  p[0] = ToWord(HueToChannel(m1, m2, H + 1.0 / 3.0));
  p[1] = ToWord(HueToChannel(m1, m2, H));
  p[2] = ToWord(HueToChannel(m1, m2, H - 1.0 / 3.0));
}

// An offset counts in 8-bit steps, and 257 = 65535 / 255 makes one such step in 16 bits: 10 adds
// 2570, -5 takes away 1285. The sum is made in signed 64 bits because an unsigned one would wrap
// below 0 instead of clamping to it.
void RgbWords(uint32_t* p, int r, int g, int b) {
  const int shift[3] = {r, g, b};
  for (int c = 0; c < 3; ++c)
    p[c] = static_cast<uint32_t>(std::clamp<int64_t>(int64_t{p[c]} + shift[c] * 257, 0, 65535));
}

// Counts values over all samples together, not per channel. A page that passed through 8 bits
// could show at most 256.
size_t Distinct(const Words& w) {
  return std::set<uint32_t>(w.v.begin(), w.v.end()).size();
}

TEST(Tintwise16Bit, AdjustWorksOnTheSixteenBitSamples) {
  Scratch dir;
  const std::string in = dir / "in.tif", out = dir / "out.tif";
  struct Case {
    std::vector<std::string> options;
    void (*reference)(uint32_t* rgb);
  };
  // The second case drives red to 65535 and green to 0 whatever they were, which exercises both
  // clamps. Hue 181 carries hues from the upper half of the circle past 1, and the last case
  // changes lightness alone, so a grey page stays grey.
  const Case cases[] = {
      {{"--rgb", "10,-5,3"}, [](uint32_t* p) { RgbWords(p, 10, -5, 3); }},
      {{"--rgb", "255,-255,0"}, [](uint32_t* p) { RgbWords(p, 255, -255, 0); }},
      {{"--hsl", "181,20,-10"}, [](uint32_t* p) { HslWords(p, 181, 20, -10); }},
      {{"--hsl", "0,0,15"}, [](uint32_t* p) { HslWords(p, 0, 0, 15); }},
  };
  for (int spp : {1, 3}) {
    WriteWide(in, spp);
    // The expected values start from the file as libtiff reads it back, so the comparison covers
    // the tool's work and not the way the fixture was written.
    const Words before = ReadWords(in);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(spp) + " samples " + c.options[0] + " " + c.options[1]);
      std::vector<std::string> args = {"adjust"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.insert(args.end(), {in, out});
      const RunResult r = RunTintwise(args);
      ASSERT_EQ(r.status, 0) << r.err;
      const Words after = ReadWords(out);
      ASSERT_EQ(after.bits, 16);
      ASSERT_EQ(after.width, kWidth);
      // A grey page that stays grey stays one sample.
      std::vector<uint32_t> want;
      // Holds for the page as a whole: a single pixel whose channels differ means the output needs
      // three samples.
      bool grey = true;
      for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
        uint32_t p[3];
        // A grey input is spread over three equal channels before the reference runs, so one
        // reference serves both sample counts.
        for (int ch = 0; ch < 3; ++ch) p[ch] = before.v[i * spp + (spp == 3 ? ch : 0)];
        c.reference(p);
        grey = grey && p[0] == p[1] && p[1] == p[2];
        want.insert(want.end(), p, p + 3);
      }
      ASSERT_EQ(after.spp, grey && spp == 1 ? 1 : 3);
      // want always has three words per pixel; for a one-sample output they are equal, and the
      // first of each three is compared.
      if (after.spp == 1)
        for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) ASSERT_EQ(after.v[i], want[3 * i]);
      else
        EXPECT_EQ(after.v, want);
    }
  }
}

TEST(Tintwise16Bit, ConvertKeepsEveryValue) {
  Scratch dir;
  const std::string in = dir / "in.tif", out = dir / "out.tif";
  for (int spp : {1, 3}) {
    SCOPED_TRACE(spp);
    WriteWide(in, spp);
    const Words before = ReadWords(in);
    // Guards the fixture itself: sample 0 alone brings 3072 distinct values, so a loss of
    // precision in the conversion could not go unnoticed.
    EXPECT_GT(Distinct(before), 3000u);
    // All three are lossless, so the samples must match exactly.
    for (const char* compression : {"none", "lzw", "packbits"}) {
      ASSERT_EQ(RunTintwise({"convert", "--compression", compression, in, out}).status, 0);
      const Words after = ReadWords(out);
      EXPECT_EQ(after.bits, 16);
      EXPECT_EQ(after.spp, spp);
      EXPECT_EQ(after.v, before.v) << compression;
    }
  }
}

TEST(Tintwise16Bit, BitsSixteenWidensEightBitSamples) {
  Scratch dir;
  const std::string out = dir / "out.tif";
  for (const char* input : {"rgb-3c-8b.tiff", "minisblack-1c-8b.tiff"}) {
    SCOPED_TRACE(input);
    const RunResult r = RunTintwise({"convert", "--bits", "16", Corpus(input), out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Words before = ReadWords(Corpus(input)), after = ReadWords(out);
    ASSERT_EQ(after.bits, 16);
    ASSERT_EQ(after.spp, before.spp);
    ASSERT_EQ(after.v.size(), before.v.size());
    // 257 repeats the byte in both halves of the word (0xAB becomes 0xABAB) and takes 0 to 0 and
    // 255 to 65535, so black and full scale stay exact.
    for (size_t i = 0; i < before.v.size(); ++i) ASSERT_EQ(after.v[i], before.v[i] * 257) << i;
  }
}

// ---------------------------------------------------------------------------------------------
// 16-bit RGBA

constexpr int kAlphaWidth = 40, kAlphaHeight = 24;

// Straight colour and alpha of the RGBA pages: column 0 opaque, column 1 transparent, the rest
// alpha of every size.
uint32_t StraightWord(int x, int y, int c) {
  return static_cast<uint32_t>((x * 1009 + y * 13 + c * 21011) & 0xFFFF);
}
uint32_t AlphaWord(int x, int y) {
  // The two fixed columns make sure the extremes occur, including alpha 0, where the colour cannot
  // be recovered. Elsewhere the value wraps: x = 39, y = 23 gives 128983, kept as 63447.
  if (x < 2) return x == 0 ? 65535 : 0;
  return static_cast<uint32_t>((x * 2731 + y * 977 + 3) & 0xFFFF);
}

// A colour sample premultiplied by alpha, as an associated-alpha page stores it, and back.
uint32_t Premultiplied(uint32_t c, uint32_t a) {
  // Adding 32767 rounds to nearest. The largest case, 65535 * 65535 + 32767 = 4294868992, still
  // fits in 32 bits, so no wider type is needed.
  return (c * a + 32767) / 65535;
}
uint32_t Unpremultiplied(uint32_t c, uint32_t a) {
  // Alpha 0 gives colour 0 and avoids the division, and the minimum caps a colour stored larger
  // than its alpha. With alpha 40000, colour 30000 is stored as 18311 and comes back as 30000;
  // with alpha 3 it is stored as 1 and comes back as 21845.
  return a == 0 ? 0 : std::min<uint32_t>(65535, (c * 65535 + a / 2) / a);
}

// The members with defaults come last so that a row of the page table can leave them out and mean
// three colours in one plane.
struct AlphaPage {
  const char* name;
  int extra;  // EXTRASAMPLE_ASSOCALPHA or EXTRASAMPLE_UNASSALPHA
  int compression;
  int tile;  // 0: strips
  bool bigEndian;
  int colours = 3;        // 1: grey and alpha
  bool separate = false;  // each sample in a plane of its own
};

// The page through libtiff, and the red, green, blue, alpha words it stands for (the colour
// straight, as an image without premultiplication holds it; grey as three equal colours).
std::vector<uint32_t> WriteRgba16(const std::string& path, const AlphaPage& page,
                                  int orientation = ORIENTATION_TOPLEFT) {
  reader_pages::Layout l;
  l.width = kAlphaWidth;
  l.height = kAlphaHeight;
  l.spp = page.colours + 1;
  l.photometric = page.colours == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
  l.bits = 16;
  l.compression = page.compression;
  l.tile = page.tile;
  // 24 rows do not divide by 5, so a page in strips ends with a short one of 4 rows.
  l.rowsPerStrip = 5;
  l.extraSample = page.extra;
  const bool associated = page.extra == EXTRASAMPLE_ASSOCALPHA;
  Bytes rows;
  std::vector<uint32_t> want;
  for (int y = 0; y < kAlphaHeight; ++y)
    for (int x = 0; x < kAlphaWidth; ++x) {
      const uint32_t a = AlphaWord(x, y);
      uint32_t straight[4] = {0, 0, 0, a};
      for (int c = 0; c < page.colours; ++c) {
        uint32_t stored = StraightWord(x, y, c);
        // The expected colour is worked out from the rounded stored value, not from StraightWord,
        // since the stored value is all a reader has. Comparing with the original would fail at
        // low alpha, where many colours share one stored value.
        if (associated) stored = Premultiplied(stored, a);
        straight[c] = associated ? Unpremultiplied(stored, a) : stored;
        // libtiff takes the samples in the host's order (little-endian here).
        rows.insert(rows.end(), {uint8_t(stored), uint8_t(stored >> 8)});
      }
      rows.insert(rows.end(), {uint8_t(a), uint8_t(a >> 8)});
      if (page.colours == 1) straight[1] = straight[2] = straight[0];
      want.insert(want.end(), straight, straight + 4);
    }
  // Only the file's byte order changes; rows stays in host order and libtiff swaps on writing when
  // needed.
  TiffHandle t(TIFFOpen(path.c_str(), page.bigEndian ? "wb" : "wl"));
  // A fatal assertion can stand only in a function returning void, so this one records the failure
  // and the check further down returns before the null handle is used.
  EXPECT_TRUE(t);
  // Regroups the interleaved samples into whole planes, one after the other. With spp 4, plane 1
  // takes samples 1, 5, 9 and so on, two bytes each.
  if (page.separate) {
    l.planar = PLANARCONFIG_SEPARATE;
    Bytes planes;
    const size_t samples = rows.size() / 2;
    for (int s = 0; s < l.spp; ++s)
      for (size_t i = size_t(s); i < samples; i += size_t(l.spp))
        planes.insert(planes.end(), {rows[2 * i], rows[2 * i + 1]});
    rows = planes;
  }
  if (!t) return want;
  // The tag only describes the page. Neither the rows nor the returned words are turned, so the
  // result is in stored order whatever the orientation.
  TIFFSetField(t.get(), TIFFTAG_ORIENTATION, orientation);
  reader_pages::WritePage(t.get(), l, rows);
  return want;
}

// Empty both when the file does not open and when the tag is absent. The array belongs to the TIFF
// handle, so it is copied before the handle goes away.
std::vector<int> ExtraSamplesOf(const std::string& path) {
  TiffHandle t = OpenTiff(path);
  uint16_t count = 0;
  uint16_t* values = nullptr;
  if (!t || !TIFFGetField(t.get(), TIFFTAG_EXTRASAMPLES, &count, &values)) return {};
  return std::vector<int>(values, values + count);
}

TEST(Tintwise16BitAlpha, AdjustAndConvertKeepSixteenBitAlphaAndUnpremultiply) {
  Scratch dir;
  const std::string in = dir / "in.tif", out = dir / "out.tif";
  const AlphaPage pages[] = {
      {"unassociated strips", EXTRASAMPLE_UNASSALPHA, COMPRESSION_NONE, 0, false},
      {"associated strips big-endian lzw", EXTRASAMPLE_ASSOCALPHA, COMPRESSION_LZW, 0, true},
      {"unassociated tiles big-endian", EXTRASAMPLE_UNASSALPHA, COMPRESSION_NONE, 16, true},
      {"associated tiles packbits", EXTRASAMPLE_ASSOCALPHA, COMPRESSION_PACKBITS, 16, false},
      {"associated grey big-endian lzw", EXTRASAMPLE_ASSOCALPHA, COMPRESSION_LZW, 0, true, 1},
      {"unassociated grey tiles", EXTRASAMPLE_UNASSALPHA, COMPRESSION_NONE, 16, false, 1},
      {"unassociated strips deflate", EXTRASAMPLE_UNASSALPHA, COMPRESSION_ADOBE_DEFLATE, 0, false},
      {"associated separate planes", EXTRASAMPLE_ASSOCALPHA, COMPRESSION_LZW, 0, true, 3, true},
      {"associated grey separate tiles", EXTRASAMPLE_ASSOCALPHA, COMPRESSION_NONE, 16, false, 1,
       true},
  };
  struct Run {
    std::vector<std::string> options;
    void (*colour)(uint32_t* rgb);  // the expected change of the colour; null: none
  };
  const Run runs[] = {
      {{"convert"}, nullptr},
      {{"adjust", "--rgb", "0,0,0"}, nullptr},
      {{"adjust", "--rgb", "10,-5,3"}, [](uint32_t* p) { RgbWords(p, 10, -5, 3); }},
      {{"adjust", "--hsl", "30,10,-5"}, [](uint32_t* p) { HslWords(p, 30, 10, -5); }},
  };
  for (const AlphaPage& page : pages) {
    const std::vector<uint32_t> straight = WriteRgba16(in, page);
    for (const Run& run : runs) {
      // options[2] is the value after --rgb or --hsl; convert has one option only, hence the size
      // check.
      SCOPED_TRACE(std::string(page.name) + ": " + run.options[0] +
                   (run.options.size() > 1 ? " " + run.options[2] : ""));
      std::vector<std::string> args = run.options;
      args.insert(args.end(), {in, out});
      const RunResult r = RunTintwise(args);
      ASSERT_EQ(r.status, 0) << r.err;
      // Grey with alpha is written as RGB with alpha, as at 8 bits, and the tool says so.
      if (page.colours == 3)
        EXPECT_EQ(r.err, "");
      else
        EXPECT_NE(r.err.find("written with samples 4 (not 2)"), std::string::npos) << r.err;
      const Words after = ReadWords(out);
      ASSERT_EQ(after.bits, 16);
      ASSERT_EQ(after.spp, 4);
      // The colour is written straight, whatever the input stored.
      EXPECT_EQ(ExtraSamplesOf(out), std::vector<int>{EXTRASAMPLE_UNASSALPHA});
      EXPECT_EQ(Warnings(out), std::set<std::string>{});
      // The change applies to the straight colour, so it is made after un-premultiplying. The
      // references write the first three words of each group of four, which leaves the expected
      // alpha as it was.
      std::vector<uint32_t> want = straight;
      if (run.colour)
        for (size_t i = 0; i < want.size(); i += 4) run.colour(&want[i]);
      ASSERT_EQ(after.v.size(), want.size());
      int mismatches = 0;
      for (size_t i = 0; i < want.size(); ++i) {
        // The count goes up only when the values differ, as the right side is skipped on a match.
        // The first five differences are reported one by one, and the total is checked after the
        // loop, so a wholly wrong page does not flood the log.
        if (after.v[i] == want[i] || ++mismatches > 5) continue;
        ADD_FAILURE() << "pixel " << i / 4 % kAlphaWidth << "," << i / 4 / kAlphaWidth << " sample "
                      << i % 4 << ": " << after.v[i] << ", want " << want[i];
      }
      EXPECT_EQ(mismatches, 0);
    }
  }
}

// The premultiplied colour comes back as the colour it was made from, to the rounding the
// alpha allows, so the picture keeps its brightness.
TEST(Tintwise16BitAlpha, AssociatedAlphaComesBackAsTheStraightColour) {
  Scratch dir;
  const std::string in = dir / "in.tif", out = dir / "out.tif";
  WriteRgba16(in, {"associated", EXTRASAMPLE_ASSOCALPHA, COMPRESSION_NONE, 0, false});
  ASSERT_EQ(RunTintwise({"convert", in, out}).status, 0);
  const Words after = ReadWords(out);
  ASSERT_EQ(after.v.size(), size_t{4} * kAlphaWidth * kAlphaHeight);
  for (int y = 0; y < kAlphaHeight; ++y)
    for (int x = 0; x < kAlphaWidth; ++x) {
      const uint32_t a = AlphaWord(x, y);
      const uint32_t* p = &after.v[4 * (size_t(y) * kAlphaWidth + x)];
      ASSERT_EQ(p[3], a);
      for (int c = 0; c < 3; ++c) {
        // Storing rounds by up to half a unit, which dividing by alpha magnifies to 0.5 * 65535 /
        // a; the 1 covers the rounding on the way back. Opaque pixels may differ by 1.5, those
        // with alpha 3 by 10923.5, and transparent ones must be exactly 0.
        const double tolerance = a == 0 ? 0 : 0.5 * 65535 / a + 1;
        const double straight = a == 0 ? 0 : StraightWord(x, y, c);
        ASSERT_LE(std::abs(p[c] - straight), tolerance) << x << "," << y << " sample " << c;
      }
    }
}

// Between depths the alpha goes with the colour: --bits 8 keeps the high bytes of 16-bit RGBA,
// --bits 16 widens 8-bit RGBA by 257.
TEST(Tintwise16BitAlpha, ChangingTheDepthChangesTheAlphaWithTheColour) {
  Scratch dir;
  const std::string in = dir / "in.tif", out = dir / "out.tif", in8 = dir / "in8.tif",
                    same = dir / "same.tif";
  const std::vector<uint32_t> straight =
      WriteRgba16(in, {"unassociated", EXTRASAMPLE_UNASSALPHA, COMPRESSION_LZW, 0, false});
  RunResult r = RunTintwise({"convert", "--bits", "8", in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  Words narrow = ReadWords(out);
  ASSERT_EQ(narrow.bits, 8);
  ASSERT_EQ(narrow.spp, 4);
  ASSERT_EQ(narrow.v.size(), straight.size());
  // The low byte is dropped, not rounded: 0x12FF becomes 0x12.
  for (size_t i = 0; i < straight.size(); ++i) ASSERT_EQ(narrow.v[i], straight[i] >> 8) << i;

  // An 8-bit associated-alpha page: widened, it is its 8-bit conversion times 257.
  Rgba picture;
  picture.width = 16;
  picture.height = 4;
  // Each colour stays at or below its alpha (3i against 4i + 3), as premultiplied samples must.
  // The last pixel, i = 63, is 189, 126, 63 with alpha 255, so nothing overflows a byte.
  for (int i = 0; i < 16 * 4; ++i)
    picture.pixels.insert(picture.pixels.end(),
                          {uint8_t(i * 3), uint8_t(i * 2), uint8_t(i), uint8_t(i * 4 + 3)});
  ASSERT_TRUE(WriteRgbaTiff(in8, picture));
  // The tool's own 8-bit conversion serves as the reference, so the test does not depend on how
  // the 8-bit un-premultiplication rounds; it asks that --bits 16 widens that same result.
  ASSERT_EQ(RunTintwise({"convert", in8, same}).status, 0);
  r = RunTintwise({"convert", "--bits", "16", in8, out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Words eight = ReadWords(same), wide = ReadWords(out);
  ASSERT_EQ(eight.spp, 4);
  ASSERT_EQ(wide.bits, 16);
  ASSERT_EQ(wide.spp, 4);
  EXPECT_EQ(ExtraSamplesOf(out), std::vector<int>{EXTRASAMPLE_UNASSALPHA});
  ASSERT_EQ(wide.v.size(), eight.v.size());
  for (size_t i = 0; i < eight.v.size(); ++i) ASSERT_EQ(wide.v[i], eight.v[i] * 257) << i;
  EXPECT_EQ(Warnings(out), std::set<std::string>{});
}

// Turned upright, the 16-bit alpha turns with the colour.
TEST(Tintwise16BitAlpha, AutoOrientTurnsTheAlphaWithTheColour) {
  Scratch dir;
  const std::string in = dir / "in.tif", out = dir / "out.tif";
  // Orientation 6: stored row 0 is the right-hand column, stored column 0 the top row.
  const std::vector<uint32_t> stored =
      WriteRgba16(in, {"unassociated", EXTRASAMPLE_UNASSALPHA, COMPRESSION_NONE, 0, false},
                  ORIENTATION_RIGHTTOP);
  const RunResult r = RunTintwise({"convert", "--auto-orient", in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  const Words after = ReadWords(out);
  // A quarter turn swaps the sides: 40 x 24 stored becomes 24 x 40.
  ASSERT_EQ(after.width, kAlphaHeight);
  ASSERT_EQ(after.height, kAlphaWidth);
  ASSERT_EQ(after.spp, 4);
  ASSERT_EQ(after.v.size(), stored.size());
  // Output column x comes from stored row 23 - x and output row y from stored column y. The top
  // right pixel (23, 0) is thus the first one stored, and the bottom left (0, 39) the last. Alpha
  // is compared as the fourth sample, so it must move with its colour.
  for (int y = 0; y < after.height; ++y)
    for (int x = 0; x < after.width; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(after.v[4 * (size_t(y) * after.width + x) + c],
                  stored[4 * (size_t(kAlphaHeight - 1 - x) * kAlphaWidth + y) + c])
            << x << "," << y << " sample " << c;
}

}  // namespace
