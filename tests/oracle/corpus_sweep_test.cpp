// Every file of the shared corpus through `tintwise convert`. A file of a kind the reader decodes
// must come out with the picture libtiff finds in it: its samples as libtiff decompresses them,
// turned into colours by the reader's own rules (exact), or libtiff's picture within 40 dB for
// JPEG data. Every other file must be refused with exit status 2, a reason, and no output. No
// file may crash the tool, hang it or take more than a few seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "cli_support.h"

namespace {
using namespace cli_support;

// Picks the branch of the sweep: Refused stops before any output is read, Jpeg measures against
// ReadRgba of the input, and Exact compares with ExpectedPicture.
enum class Expect { Exact, Jpeg, Refused };

// The name is also searched for in the refusal message and turned into the test's name. The reason
// must not be null for a Refused file, since it is passed to find; the other kinds never read it.
struct CorpusFile {
  const char* name;
  Expect expect;
  const char* reason;  // for Refused: a part of the message that names the cause
};

// clang-format off
const CorpusFile kCorpus[] = {
    {"12bit.cropped.rgb.tiff",      Expect::Refused, "12-bit RGB"},
    {"12bit.cropped.tiff",          Expect::Refused, "12-bit BlackIsZero"},
    {"big_g4.tif",                  Expect::Exact,   nullptr},
    {"cmyk-3c-16b.tiff",            Expect::Exact,   nullptr},
    {"cmyk-3c-32b-float.tiff",      Expect::Exact,   nullptr},
    {"cmyk-3c-8b.tiff",             Expect::Exact,   nullptr},
    {"cmyk-4c-8b.tiff",             Expect::Exact,   nullptr},
    {"extra_bits_gray_8b.tiff",     Expect::Exact,   nullptr},
    {"extra_bits_rgb_8b.tiff",      Expect::Exact,   nullptr},
    {"fax4.tiff",                   Expect::Exact,   nullptr},
    {"gradient-1c-32b-float.tiff",  Expect::Exact,   nullptr},
    {"gradient-1c-32b.tiff",        Expect::Exact,   nullptr},
    {"gradient-1c-64b-float.tiff",  Expect::Exact,   nullptr},
    {"gradient-1c-64b.tiff",        Expect::Exact,   nullptr},
    {"gradient-3c-32b-float.tiff",  Expect::Exact,   nullptr},
    {"gradient-3c-32b.tiff",        Expect::Exact,   nullptr},
    {"gradient-3c-64b.tiff",        Expect::Exact,   nullptr},
    {"hpredict-1c-12b.tiff",        Expect::Refused, "12-bit"},
    {"imagemagick_group4.tiff",     Expect::Exact,   nullptr},
    {"int16.tif",                   Expect::Exact,   nullptr},
    {"int16_rgb.tif",               Expect::Exact,   nullptr},
    {"int16_zstd.tif",              Expect::Exact,   nullptr},
    {"int8.tif",                    Expect::Exact,   nullptr},
    {"int8_rgb.tif",                Expect::Exact,   nullptr},
    {"issue_69_lzw.tiff",           Expect::Exact,   nullptr},
    {"issue_69_packbits.tiff",      Expect::Exact,   nullptr},
    {"logluv-3c-16b.tiff",          Expect::Refused, "compression SGILog"},
    {"minisblack-1c-16b.tiff",      Expect::Exact,   nullptr},
    {"minisblack-1c-3b.tiff",       Expect::Exact,   nullptr},
    {"minisblack-1c-5b.tiff",       Expect::Exact,   nullptr},
    {"minisblack-1c-7b.tiff",       Expect::Exact,   nullptr},
    {"minisblack-1c-8b.tiff",       Expect::Exact,   nullptr},
    {"minisblack-1c-i16b.tiff",     Expect::Exact,   nullptr},
    {"minisblack-1c-i8b.tiff",      Expect::Exact,   nullptr},
    {"minisblack-2c-8b-alpha.tiff", Expect::Exact,   nullptr},
    {"miniswhite-1c-12b.tiff",      Expect::Refused, "12-bit"},
    {"miniswhite-1c-1b.tiff",       Expect::Exact,   nullptr},
    {"miniswhite-1c-3b.tiff",       Expect::Exact,   nullptr},
    {"miniswhite-1c-6b.tiff",       Expect::Exact,   nullptr},
    {"palette-1c-1b.tiff",          Expect::Exact,   nullptr},
    {"palette-1c-4b.tiff",          Expect::Exact,   nullptr},
    {"palette-1c-8b.tiff",          Expect::Exact,   nullptr},
    {"predictor-3-gray-f32.tif",    Expect::Exact,   nullptr},
    {"predictor-3-rgb-f32.tif",     Expect::Exact,   nullptr},
    {"quad-lzw-compat.tiff",        Expect::Exact,   nullptr},
    {"quad-tile.jpg.tiff",          Expect::Jpeg,    nullptr},
    {"random-fp16-pred2.tiff",      Expect::Exact,   nullptr},
    {"random-fp16-pred3.tiff",      Expect::Exact,   nullptr},
    {"random-fp16.tiff",            Expect::Exact,   nullptr},
    {"rgb-3c-16b.tiff",             Expect::Exact,   nullptr},
    {"rgb-3c-8b.tiff",              Expect::Exact,   nullptr},
    {"single-black-fp16.tiff",      Expect::Exact,   nullptr},
    {"tiled-gray-i1.tif",           Expect::Exact,   nullptr},
    {"tiled-jpeg-rgb-u8.tif",       Expect::Jpeg,    nullptr},
    {"tiled-jpeg-ycbcr.tif",        Expect::Jpeg,    nullptr},
    {"tiled-oversize-gray-i8.tif",  Expect::Exact,   nullptr},
    {"white-fp16-pred2.tiff",       Expect::Exact,   nullptr},
    {"white-fp16-pred3.tiff",       Expect::Exact,   nullptr},
    {"white-fp16.tiff",             Expect::Exact,   nullptr},
};
// clang-format on

void PrintTo(const CorpusFile& file, std::ostream* os) {
  *os << file.name;
}

constexpr double kSecondsAllowed = 5;

// Sample i of a row of `bits`-bit samples, most significant bit first.
unsigned SampleAt(const uint8_t* row, size_t i, int bits) {
  if (bits == 8) return row[i];
  if (bits == 16) return row[2 * i] | row[2 * i + 1] << 8;  // libtiff gives host (little) order
  // Gathers the sample bit by bit, so it may straddle bytes: 3-bit sample 2 starts at bit 6, and
  // from the bytes 0x02, 0x80 it takes the bits 1, 0 and 1, giving 5.
  const size_t bit = i * bits;
  unsigned v = 0;
  for (int b = 0; b < bits; ++b) v = v << 1 | ((row[(bit + b) / 8] >> (7 - (bit + b) % 8)) & 1);
  return v;
}

// Sample i of floating-point or 32/64-bit samples (host order, as libtiff gives them) mapped to
// 0..65535 over low..high.
unsigned WideSample(const uint8_t* row, size_t i, int bits, int format, double low, double high) {
  double value = 0;
  if (format == SAMPLEFORMAT_IEEEFP && bits == 16) {
    // Copied with memcpy, here and below, as the row pointer need not be aligned for the wider
    // type and reading through a cast would break the aliasing rules.
    uint16_t h;
    std::memcpy(&h, row + 2 * i, 2);
    const int exponent = h >> 10 & 31, fraction = h & 1023;
    // Half floats have 5 exponent and 10 fraction bits. Exponent 0 means a subnormal, fraction x
    // 2^-24; otherwise the implied leading 1 is the added 1024: 0x3800 has exponent 14 and
    // fraction 0, so it is 1024 x 2^-11 = 0.5.
    value = exponent == 0 ? std::ldexp(fraction, -24) : std::ldexp(fraction + 1024, exponent - 25);
    if (h >> 15) value = -value;
  } else if (format == SAMPLEFORMAT_IEEEFP && bits == 32) {
    float f;
    std::memcpy(&f, row + 4 * i, 4);
    value = f;
  } else if (format == SAMPLEFORMAT_IEEEFP) {
    std::memcpy(&value, row + 8 * i, 8);
  } else if (bits == 32) {
    uint32_t n;
    std::memcpy(&n, row + 4 * i, 4);
    value = format == SAMPLEFORMAT_INT ? double(int32_t(n)) : double(n);
  } else {
    uint64_t n;
    std::memcpy(&n, row + 8 * i, 8);
    value = format == SAMPLEFORMAT_INT ? double(int64_t(n)) : double(n);
  }
  // NaN is turned into 0 first, because clamp would pass it on and lround gives no specified
  // result for it. Values outside low..high saturate. With the range 0..1, 0.5 becomes 32767.5 and
  // rounds to 32768.
  const double scaled = std::isnan(value) ? 0 : std::clamp((value - low) / (high - low), 0.0, 1.0);
  return unsigned(std::lround(scaled * 65535));
}

uint8_t Grey(unsigned v, int bits, bool whiteIsZero, int shift16) {
  // The mask matters for a shift of 4, which takes bits 4 to 11: 0x0ABC gives 0xAB, and for
  // WhiteIsZero 65535 - v is 0xF543, which shifts to 0xF54 and is cut to 0x54, the exact inverse
  // of 0xAB.
  if (bits == 16) return static_cast<uint8_t>(((whiteIsZero ? 65535 - v : v) >> shift16) & 0xFF);
  // libtiff's scale for fewer bits: v x 255 / (2^bits - 1), rounded down.
  const unsigned range = (1u << bits) - 1;
  // Inverting before scaling affects the rounding: the 3-bit value 5 gives 5 x 255 / 7 = 182, and
  // inverted 2 x 255 / 7 = 72, not 255 - 182 = 73.
  return static_cast<uint8_t>((whiteIsZero ? range - v : v) * 255 / range);
}

// The reader's colour for each sample layout of the corpus, from libtiff's decompressed samples.
bool ExpectedPicture(const std::string& path, Rgba& want, std::string& why) {
  TiffHandle t = OpenTiff(path);
  Samples s;
  if (!t || !ReadSamples(t.get(), s)) {
    why = "libtiff cannot decode it";
    return false;
  }
  const int ph = Tag16(t.get(), TIFFTAG_PHOTOMETRIC);
  char* software = nullptr;
  // A Software tag that starts with this text makes 16-bit grey shift by 4 instead of 8 in Grey.
  // The string is read only after the getter succeeds.
  const bool quorvex = TIFFGetField(t.get(), TIFFTAG_SOFTWARE, &software) &&
                       std::string(software).rfind("Quorvexcam v1.1", 0) == 0;
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  std::vector<uint8_t> map;  // r, g, b per entry
  if (ph == PHOTOMETRIC_PALETTE && TIFFGetField(t.get(), TIFFTAG_COLORMAP, &red, &green, &blue)) {
    const size_t n = size_t{1} << s.bits;
    bool wide = false;
    // The whole map is scanned before any entry is converted: a single value of 256 or more marks
    // it as 16-bit and every entry is shifted down, so 0xFF00 gives 255; otherwise the entries are
    // taken as 8-bit values as they stand.
    for (size_t i = 0; i < n; ++i) wide |= red[i] >= 256 || green[i] >= 256 || blue[i] >= 256;
    for (size_t i = 0; i < n; ++i)
      for (const uint16_t* c : {red, green, blue}) map.push_back(wide ? c[i] >> 8 : c[i]);
  }
  // Floating-point and 32/64-bit samples are taken as 16-bit ones, mapped over their range.
  const int format = Tag16(t.get(), TIFFTAG_SAMPLEFORMAT);
  const bool wide = format == SAMPLEFORMAT_IEEEFP || s.bits == 32 || s.bits == 64;
  // Here bits describes the value sample() returns and s.bits the stored one: a 32-bit float is
  // read with s.bits = 32 but coloured as a 16-bit sample.
  const int bits = wide ? 16 : s.bits;
  // The range used when the file states none: 0..1 for floats, -2147483648..2147483647 for 32-bit
  // signed and 0..4294967295 for 32-bit unsigned samples. Only wide samples use it.
  double low = format == SAMPLEFORMAT_INT ? -std::ldexp(1.0, s.bits - 1) : 0;
  double high = format == SAMPLEFORMAT_IEEEFP ? 1
                : format == SAMPLEFORMAT_INT  ? std::ldexp(1.0, s.bits - 1) - 1
                                              : std::ldexp(1.0, s.bits) - 1;
  // Without the tag the getter leaves the variable alone, so the default range above stands.
  TIFFGetField(t.get(), TIFFTAG_SMINSAMPLEVALUE, &low);
  TIFFGetField(t.get(), TIFFTAG_SMAXSAMPLEVALUE, &high);
  want.width = s.width;
  want.height = s.height;
  // Filling with 255 makes each pixel opaque unless a rule below writes out[3].
  want.pixels.assign(size_t(s.width) * s.height * 4, 255);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const uint8_t* row = s.Row(y);
      const size_t i = size_t(x) * s.spp;
      uint8_t* out = want.At(x, y);
      auto sample = [&](int k) {
        return wide ? WideSample(row, i + k, s.bits, format, low, high)
                    : SampleAt(row, i + k, s.bits);
      };
      // Tested before the grey rule, which would match these pages too. For WhiteIsZero a sample
      // of 0 makes both comparisons false, hence equal, and so white.
      if (s.bits == 1 && s.spp == 1 && ph != PHOTOMETRIC_PALETTE) {
        // Samples of 1 are white for BlackIsZero, whatever the compression.
        const bool white = (sample(0) == 1) == (ph == 1);
        out[0] = out[1] = out[2] = white ? 255 : 0;
      } else if (ph == PHOTOMETRIC_MINISBLACK || ph == PHOTOMETRIC_MINISWHITE) {
        out[0] = out[1] = out[2] = Grey(sample(0), bits, ph == 0, quorvex ? 4 : 8);
        // An extra sample is alpha beside grey only when the file says so.
        uint16_t extras = 0, *extra = nullptr;
        TIFFGetField(t.get(), TIFFTAG_EXTRASAMPLES, &extras, &extra);
        // The count is tested before extra is read, as extra stays null without the tag. So out[3]
        // leaves 255 only when extra is valid, which the test for premultiplied grey below relies
        // on.
        if (s.spp == 2 && extras == 1 && extra[0] != EXTRASAMPLE_UNSPECIFIED)
          out[3] = static_cast<uint8_t>(sample(1));
        // Premultiplied grey is written straight: divided by alpha, rounded.
        if (out[3] != 255 && extra[0] == EXTRASAMPLE_ASSOCALPHA) {
          const unsigned a = out[3];
          // Grey 100 under alpha 128 gives (25500 + 64) / 128 = 199. The cap holds grey that
          // exceeds its alpha at 255, and alpha 0 gives black rather than a division by zero.
          const unsigned c = a ? std::min(255u, (out[0] * 255u + a / 2) / a) : 0;
          out[0] = out[1] = out[2] = static_cast<uint8_t>(c);
        }
      } else if (ph == PHOTOMETRIC_RGB) {
        for (int k = 0; k < 3; ++k)
          out[k] = static_cast<uint8_t>(bits == 16 ? sample(k) >> 8 : sample(k));
        if (s.spp == 4 && bits == 8) out[3] = static_cast<uint8_t>(sample(3));
      } else if (ph == PHOTOMETRIC_PALETTE) {
        const size_t index = sample(0);
        // An index past the map, or a page without one, gives black.
        for (int k = 0; k < 3; ++k) out[k] = 3 * index + k < map.size() ? map[3 * index + k] : 0;
      } else if (ph == PHOTOMETRIC_SEPARATED) {
        // This k is the share of light the black ink lets through: with C = 51 and K = 51 the red
        // is 204 x 204 / 255 = 163.
        const unsigned k = 255 - (bits == 16 ? sample(3) >> 8 : sample(3));
        for (int c = 0; c < 3; ++c)
          out[c] =
              static_cast<uint8_t>((255 - (bits == 16 ? sample(c) >> 8 : sample(c))) * k / 255);
      } else {
        why = "no rule for photometric " + std::to_string(ph);
        return false;
      }
    }
  return true;
}

class CorpusSweep : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(CorpusSweep, ConvertGivesLibtiffsPictureOrAClearRefusal) {
  const CorpusFile& file = GetParam();
  const std::string input = Corpus(file.name);
  Scratch dir;
  const std::string output = dir / "out.tif";
  // 8-bit RGB, which libtiff's picture of the input is compared with.
  const RunResult run =
      RunTintwise({"convert", "--photometric", "rgb", "--bits", "8", input, output});
  EXPECT_LT(run.seconds, kSecondsAllowed);
  // A status of 124 or more is taken as a crash or a time-out; ASSERT ends the test here, since
  // checking the output would say nothing more.
  ASSERT_LT(run.status, 124) << "crashed or hung: " << run.err;

  if (file.expect == Expect::Refused) {
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(file.name), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(file.reason), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
    EXPECT_TRUE(dir.Names().empty()) << "no output may be left";
    return;
  }
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.tif"});
  Rgba got, want;
  ASSERT_TRUE(ReadOutput(output, got)) << "libtiff cannot read the output";
  if (file.expect == Expect::Jpeg) {
    // JPEG decoders may round differently, so the output is held to a PSNR against libtiff's own
    // RGBA reading; the sizes must agree before the pixels are compared.
    TiffHandle t = OpenTiff(input);
    ASSERT_TRUE(t && ReadRgba(t.get(), want));
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    EXPECT_GE(Psnr(got, want), 40.0);
    return;
  }
  std::string why;
  ASSERT_TRUE(ExpectedPicture(input, want, why)) << why;
  EXPECT_EQ(FirstDifference(got, want), "");
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusSweep, ::testing::ValuesIn(kCorpus),
                         [](const ::testing::TestParamInfo<CorpusFile>& info) {
                           std::string name = info.param.name;
                           // Test names may hold only letters, digits and underscores, so int8.tif
                           // becomes int8_tif. The cast is needed because isalnum is undefined for
                           // negative char values.
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(CorpusSweepTable, NamesEveryFileOfTheCorpus) {
  // Comparing the two sets catches both a file added without a row in the table and a row whose
  // file is gone.
  std::set<std::string> listed, present;
  for (const CorpusFile& f : kCorpus) listed.insert(f.name);
  for (const auto& e : fs::directory_iterator(TINTWISE_CORPUS))
    if (e.path().extension() != ".md") present.insert(e.path().filename());
  EXPECT_EQ(listed, present);
}

}  // namespace
