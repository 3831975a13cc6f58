/*
 * Checks SetPixelFormat across the pairs of pixel formats, then its harder corners: float
 * wrapping, thresholding, ordered dithering, system bitmaps and the row kernels underneath.
 * WriteSample and ReadSample translate between raw row bytes and plain numbers, so expectations
 * can be given in a format's own terms. The pair test builds an image from kSources, converts it
 * in place and looks the answer up in kMatrix. Tests that need the ordered dither must set
 * ToOneBitMethod to 0 before converting; left alone, it thresholds at the grey of the image's
 * average colour.
 */
#include "imaging/ieconvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "imaging/iebilevel.h"
#include "imaging/ieconvert_kernels.h"

namespace {
// A pixel in its format's own terms: a bit, an index, a grey, a float, r g b,
// c m y k bytes or R G B words. Palette pixels read back as the entry's r g b.
using Sample = std::vector<double>;

// Stores the low byte first, as ieGray16 and ieRGB48 rows do. The value must lie in 0..65535,
// because converting a double outside that range to uint16_t is undefined.
void WriteWord(uint8_t* p, double v) {
  const auto w = static_cast<uint16_t>(v);
  p[0] = static_cast<uint8_t>(w);
  p[1] = static_cast<uint8_t>(w >> 8);
}
double ReadWord(const uint8_t* p) {
  return p[0] | p[1] << 8;
}

// Writes pixel x and leaves its neighbours alone, which for ieGray1 means changing one bit.
// Colours arrive as r, g, b but ieRGB24 rows hold b, g, r, hence the reversed indexes; ieRGB48
// keeps r, g, b. A palette sample is an index here.
void WriteSample(uint8_t* row, int x, TIEPixelFormat format, const Sample& s) {
  switch (format) {
    case ieGray1: {
      // The leftmost pixel is the top bit: x = 10 gives byte 1 and mask 0x20.
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
      row[x / 8] = s[0] ? row[x / 8] | mask : row[x / 8] & ~mask;
      break;
    }
    case iePalette8:
    case ieGray8:
      row[x] = static_cast<uint8_t>(s[0]);
      break;
    case ieGray16:
      WriteWord(row + 2 * x, s[0]);
      break;
    case ieRGB24:
      row[3 * x] = static_cast<uint8_t>(s[2]);
      row[3 * x + 1] = static_cast<uint8_t>(s[1]);
      row[3 * x + 2] = static_cast<uint8_t>(s[0]);
      break;
    case ie32f: {
      const float f = static_cast<float>(s[0]);
      std::memcpy(row + 4 * x, &f, 4);
      break;
    }
    case ieCMYK:
      for (int i = 0; i < 4; ++i) row[4 * x + i] = static_cast<uint8_t>(s[i]);
      break;
    case ieRGB48:
      for (int i = 0; i < 3; ++i) WriteWord(row + 6 * x + 2 * i, s[i]);
      break;
    case ieNoFormat:
      break;
  }
}

// Reverses WriteSample with one difference: a palette pixel comes back as its r, g, b colour, not
// its index, so results compare equal whatever index a conversion chose.
Sample ReadSample(TIEBitmap& bmp, int x, int y) {
  const uint8_t* row = bmp.RowPointer(y);
  switch (bmp.PixelFormat()) {
    case ieGray1:
      return {double((row[x / 8] >> (7 - x % 8)) & 1)};
    case iePalette8: {
      const TBGRTriple t = bmp.PixelAsTriple(x, y);
      return {double(t.red), double(t.green), double(t.blue)};
    }
    case ieGray8:
      return {double(row[x])};
    case ieGray16:
      return {ReadWord(row + 2 * x)};
    case ieRGB24:
      return {double(row[3 * x + 2]), double(row[3 * x + 1]), double(row[3 * x])};
    case ie32f: {
      float f;
      std::memcpy(&f, row + 4 * x, 4);
      return {f};
    }
    case ieCMYK:
      return {double(row[4 * x]), double(row[4 * x + 1]), double(row[4 * x + 2]),
              double(row[4 * x + 3])};
    case ieRGB48:
      return {ReadWord(row + 6 * x), ReadWord(row + 6 * x + 2), ReadWord(row + 6 * x + 4)};
    case ieNoFormat:
      break;
  }
  return {};
}

std::string Show(const Sample& s) {
  std::string text;
  for (double v : s) text += std::to_string(v) + " ";
  return text;
}

// Two distinct pixels per source format (floats as float32 values); a palette
// source holds them at indexes 3 and 7.
struct SourcePixels {
  TIEPixelFormat format;
  Sample first, second;
};
const SourcePixels kSources[] = {
    {ieGray1, {1}, {0}},
    {iePalette8, {3}, {7}},
    {ieGray8, {200}, {10}},
    {ieGray16, {0xC8F0}, {0x0A33}},
    {ieRGB24, {200, 100, 50}, {10, 20, 30}},
    {ie32f, {0.8f}, {0.05f}},
    {ieCMYK, {200, 100, 50, 128}, {10, 20, 30, 255}},
    {ieRGB48, {0xC8F0, 0x64AA, 0x3210}, {0x0A33, 0x1455, 0x1E77}},
};
// Stored as blue, green, red, so these are the colours 200, 100, 50 and 10, 20, 30 of the ieRGB24
// source. That is why the palette and ieRGB24 rows of the matrix agree.
const TBGRTriple kPaletteFirst = {50, 100, 200}, kPaletteSecond = {30, 20, 10};

// What the two pixels become, worked out by hand from the formulas (the
// threshold method is on, so ieGray1 targets split at the grey of the mean).
struct Expected {
  TIEPixelFormat from, to;
  Sample first, second;
};
// Byte to word multiplies by 257 (200 to 51400); word to byte keeps the high byte. Floats
// truncate: 0.05 x 255 = 12.75 gives 12. For ieCMYK the largest channel becomes K and channels
// scale by 255 / K: 200, 100, 50 gives 255, 127, 63, 200. Coming back, 200 x 128 / 255 gives 100.
// Float grey weighs r, g, b by 0.2126, 0.7152, 0.0722: 117.65 / 255 = 0.46137. From ieRGB48,
// ieGray16 and ie32f use the full words, so 30240 differs from ieRGB24's 30184.
const Expected kMatrix[] = {
    {ieGray1, iePalette8, {255, 255, 255}, {0, 0, 0}},
    {ieGray1, ieGray8, {255}, {0}},
    {ieGray1, ieGray16, {65535}, {0}},
    {ieGray1, ieRGB24, {255, 255, 255}, {0, 0, 0}},
    {ieGray1, ie32f, {1.0f}, {0.0f}},
    {ieGray1, ieCMYK, {255, 255, 255, 255}, {0, 0, 0, 1}},
    {ieGray1, ieRGB48, {65535, 65535, 65535}, {0, 0, 0}},
    {iePalette8, ieGray1, {1}, {0}},
    {iePalette8, ieGray8, {117}, {18}},
    {iePalette8, ieGray16, {30184}, {4787}},
    {iePalette8, ieRGB24, {200, 100, 50}, {10, 20, 30}},
    {iePalette8, ie32f, {0.4613725543022156f}, {0.07292549312114716f}},
    {iePalette8, ieCMYK, {255, 127, 63, 200}, {85, 170, 255, 30}},
    {iePalette8, ieRGB48, {51400, 25700, 12850}, {2570, 5140, 7710}},
    {ieGray8, ieGray1, {1}, {0}},
    {ieGray8, iePalette8, {200, 200, 200}, {10, 10, 10}},
    {ieGray8, ieGray16, {51400}, {2570}},
    {ieGray8, ieRGB24, {200, 200, 200}, {10, 10, 10}},
    {ieGray8, ie32f, {0.7843137383460999f}, {0.03921568766236305f}},
    {ieGray8, ieCMYK, {255, 255, 255, 200}, {255, 255, 255, 10}},
    {ieGray8, ieRGB48, {51400, 51400, 51400}, {2570, 2570, 2570}},
    {ieGray16, ieGray1, {1}, {0}},
    {ieGray16, iePalette8, {200, 200, 200}, {10, 10, 10}},
    {ieGray16, ieGray8, {200}, {10}},
    {ieGray16, ieRGB24, {200, 200, 200}, {10, 10, 10}},
    {ieGray16, ie32f, {0.7849240899085999f}, {0.03984130546450615f}},
    {ieGray16, ieCMYK, {255, 255, 255, 200}, {255, 255, 255, 10}},
    {ieGray16, ieRGB48, {51440, 51440, 51440}, {2611, 2611, 2611}},
    {ieRGB24, ieGray1, {1}, {0}},
    {ieRGB24, iePalette8, {200, 100, 50}, {10, 20, 30}},
    {ieRGB24, ieGray8, {117}, {18}},
    {ieRGB24, ieGray16, {30184}, {4787}},
    {ieRGB24, ie32f, {0.4613725543022156f}, {0.07292549312114716f}},
    {ieRGB24, ieCMYK, {255, 127, 63, 200}, {85, 170, 255, 30}},
    {ieRGB24, ieRGB48, {51400, 25700, 12850}, {2570, 5140, 7710}},
    {ie32f, ieGray1, {1}, {0}},
    {ie32f, iePalette8, {204, 204, 204}, {12, 12, 12}},
    {ie32f, ieGray8, {204}, {12}},
    {ie32f, ieGray16, {52428}, {3276}},
    {ie32f, ieRGB24, {204, 204, 204}, {12, 12, 12}},
    {ie32f, ieCMYK, {255, 255, 255, 204}, {255, 255, 255, 12}},
    {ie32f, ieRGB48, {52428, 52428, 52428}, {3276, 3276, 3276}},
    {ieCMYK, ieGray1, {1}, {0}},
    {ieCMYK, iePalette8, {100, 50, 25}, {10, 20, 30}},
    {ieCMYK, ieGray8, {58}, {18}},
    {ieCMYK, ieGray16, {15092}, {4787}},
    {ieCMYK, ieRGB24, {100, 50, 25}, {10, 20, 30}},
    {ieCMYK, ie32f, {0.2306862771511078f}, {0.07292549312114716f}},
    {ieCMYK, ieRGB48, {25700, 12850, 6425}, {2570, 5140, 7710}},
    {ieRGB48, ieGray1, {1}, {0}},
    {ieRGB48, iePalette8, {200, 100, 50}, {10, 20, 30}},
    {ieRGB48, ieGray8, {117}, {18}},
    {ieRGB48, ieGray16, {30240}, {4849}},
    {ieRGB48, ieRGB24, {200, 100, 50}, {10, 20, 30}},
    {ieRGB48, ie32f, {0.4640343487262726f}, {0.07415445148944855f}},
    {ieRGB48, ieCMYK, {255, 127, 63, 200}, {85, 170, 255, 30}},
};

const SourcePixels& SourceOf(TIEPixelFormat f) {
  for (const SourcePixels& s : kSources)
    if (s.format == f) return s;
  throw std::logic_error("no source");
}

// A 2 x 2 image: row 0 holds first, second; row 1 second, first. The alpha
// channel holds 10, 20 / 30, 40.
void MakeSource(TIEBitmap& bmp, TIEPixelFormat format, bool tempFile) {
  if (tempFile) bmp.MemoryThreshold = 0;
  if (format == ieNoFormat) return;  // a new buffer is empty
  bmp.Allocate(2, 2, format);
  if (format == iePalette8) {
    bmp.SetPaletteEntry(3, kPaletteFirst);
    bmp.SetPaletteEntry(7, kPaletteSecond);
  }
  const SourcePixels& s = SourceOf(format);
  for (int y = 0; y < 2; ++y) {
    uint8_t* row = bmp.RowPointer(y);
    // Using x = y for the first pixel and 1 - y for the second puts equal pixels on the diagonals,
    // so a swap of rows or of columns changes the result.
    WriteSample(row, y, format, s.first);
    WriteSample(row, 1 - y, format, s.second);
  }
  TIEBitmap* alpha = bmp.AlphaChannel();
  // The alpha channel is a buffer with a threshold and location of its own, so it has to be sent
  // to a file separately.
  if (tempFile) {
    alpha->MemoryThreshold = 0;
    alpha->SetLocation(ieTempFile);
  }
  for (int y = 0; y < 2; ++y) {
    uint8_t* row = alpha->RowPointer(y);
    row[0] = static_cast<uint8_t>(10 + 20 * y);
    row[1] = static_cast<uint8_t>(20 + 20 * y);
  }
}

// A failed ASSERT leaves only this helper, not the calling test, so the caller goes on to its next
// pair.
void ExpectAlphaKept(TIEBitmap& bmp, const std::string& what) {
  ASSERT_TRUE(bmp.HasAlphaChannel()) << what;
  TIEBitmap& alpha = *bmp.AlphaChannel();
  ASSERT_EQ(alpha.Width(), 2) << what;
  for (int y = 0; y < 2; ++y) {
    const uint8_t* row = alpha.RowPointer(y);
    EXPECT_EQ(row[0], 10 + 20 * y) << what;
    EXPECT_EQ(row[1], 20 + 20 * y) << what;
  }
}

const Expected* Find(TIEPixelFormat from, TIEPixelFormat to) {
  for (const Expected& e : kMatrix)
    if (e.from == from && e.to == to) return &e;
  return nullptr;
}

// Turns a palette source's raw index into the colour ReadSample will report, so an unchanged
// palette image can be compared like the rest. Index 3 means the first colour, and whatever else
// the second.
Sample ReadBack(TIEPixelFormat format, const Sample& raw) {
  if (format != iePalette8) return raw;
  const TBGRTriple t = raw[0] == 3 ? kPaletteFirst : kPaletteSecond;
  return {double(t.red), double(t.green), double(t.blue)};
}

// Mirrors the diagonal layout of MakeSource. The comparison is exact even for floats, because the
// expected values are float32 literals that widen to double just as ReadSample's result does.
void ExpectPixels(TIEBitmap& bmp, const Sample& first, const Sample& second,
                  const std::string& what) {
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(ReadSample(bmp, y, y), first)
        << what << " at " << y << "," << y << ": got " << Show(ReadSample(bmp, y, y));
    EXPECT_EQ(ReadSample(bmp, 1 - y, y), second)
        << what << " at " << 1 - y << "," << y << ": got " << Show(ReadSample(bmp, 1 - y, y));
  }
}

TBGRTriple Triple(int r, int g, int b) {
  return {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
}

// One pixel of a 1 x 1 image converted.
Sample ConvertOne(TIEPixelFormat from, const Sample& pixel, TIEPixelFormat to) {
  TIEBitmap bmp;
  bmp.Allocate(1, 1, from);
  WriteSample(bmp.RowPointer(0), 0, from, pixel);
  bmp.SetPixelFormat(to);
  return ReadSample(bmp, 0, 0);
}

int BitAt(TIEBitmap& bmp, int x, int y) {
  return (bmp.RowPointer(y)[x / 8] >> (7 - x % 8)) & 1;
}
}  // namespace

// Each pair starts from a fresh image, since SetPixelFormat converts in place. Besides the pixels,
// a conversion must keep the store, the size and the alpha channel.
TEST(Convert, EveryPairOfFormatsInMemoryAndInTemporaryFiles) {
  for (bool tempFile : {false, true}) {
    for (int f = 0; f < kPixelFormatCount; ++f) {
      for (int t = 0; t < kPixelFormatCount; ++t) {
        const auto from = static_cast<TIEPixelFormat>(f), to = static_cast<TIEPixelFormat>(t);
        const std::string what = std::string(PixelFormatName(from)) + " -> " + PixelFormatName(to) +
                                 (tempFile ? " (temporary file)" : " (memory)");
        TIEBitmap bmp;
        MakeSource(bmp, from, tempFile);
        bmp.SetPixelFormat(to);
        EXPECT_EQ(bmp.PixelFormat(), to) << what;
        // Converting to ieNoFormat empties the image but keeps its alpha channel, and an empty
        // image given a format stays empty. Neither case has pixels to compare.
        if (from == ieNoFormat || to == ieNoFormat) {
          EXPECT_TRUE(bmp.IsEmpty()) << what;
          if (from != ieNoFormat) ExpectAlphaKept(bmp, what);
          continue;
        }
        EXPECT_EQ(bmp.Location(), tempFile ? ieTempFile : ieHeap) << what;
        ASSERT_EQ(bmp.Width(), 2);
        ASSERT_EQ(bmp.Height(), 2);
        if (from == to) {
          const SourcePixels& s = SourceOf(from);
          ExpectPixels(bmp, ReadBack(from, s.first), ReadBack(from, s.second), what);
        } else {
          const Expected* e = Find(from, to);
          ASSERT_NE(e, nullptr) << what;
          ExpectPixels(bmp, e->first, e->second, what);
        }
        ExpectAlphaKept(bmp, what);
      }
    }
  }
}

TEST(Convert, PureRedAndTheCmykTransforms) {
  // The integer greys are not the float grey scaled up: 0.2126 x 255 = 54.2, but the byte result
  // is 53.
  EXPECT_EQ(ConvertOne(ieRGB24, {255, 0, 0}, ieGray8), Sample{53});
  EXPECT_EQ(ConvertOne(ieRGB24, {255, 0, 0}, ieGray16), Sample{13893});
  EXPECT_EQ(ConvertOne(ieRGB24, {255, 0, 0}, ie32f), Sample{0.2126f});
  EXPECT_EQ(RGBToCMYK(255, 128, 0), (TCMYK{255, 128, 0, 255}));
  // K is the largest channel, which would be 0 for black. It is stored as 1 instead, and the pixel
  // still comes back as black.
  EXPECT_EQ(RGBToCMYK(0, 0, 0), (TCMYK{0, 0, 0, 1}));
  EXPECT_EQ(CMYKToRGB({0, 0, 0, 1}), Triple(0, 0, 0));
  EXPECT_EQ(ConvertOne(ieRGB24, {255, 128, 0}, ieCMYK), (Sample{255, 128, 0, 255}));
}

TEST(Convert, CmykGoesThroughRGB24) {
  // Grey of the bytes themselves would be 117; through CMYKToRGB it is the grey of 100, 50, 25.
  EXPECT_EQ(ConvertOne(ieCMYK, {200, 100, 50, 128}, ieGray8), Sample{58});
  EXPECT_EQ(ConvertOne(ieGray8, {200}, ieCMYK), (Sample{255, 255, 255, 200}));
}

TEST(Convert, FloatsWrapInsteadOfClamping) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float f;
    double gray8, gray16;
  } cases[] = {
      {1.5f, 126, 32766},   // trunc(382.5) = 382, trunc(98302.5) = 98302, low bits kept
      {-0.5f, 129, 32769},  // trunc(-127.5) = -127, trunc(-32767.5) = -32767
      {2.0f, 254, 65534},   // 510 and 131070
      {nan, 0, 0},          // NaN reads as 0
      {1e30f, 0, 0},        // huge values saturate to a multiple of 65536
  };
  // Only the low 8 or 16 bits of the truncated product survive: 382 - 256 = 126, 98302 - 65536 =
  // 32766, and -127 becomes 256 - 127 = 129. Colour targets repeat the same value in all three
  // channels.
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertOne(ie32f, {c.f}, ieGray8), Sample{c.gray8}) << c.f;
    EXPECT_EQ(ConvertOne(ie32f, {c.f}, ieGray16), Sample{c.gray16}) << c.f;
    EXPECT_EQ(ConvertOne(ie32f, {c.f}, ieRGB24), (Sample{c.gray8, c.gray8, c.gray8})) << c.f;
    EXPECT_EQ(ConvertOne(ie32f, {c.f}, ieRGB48), (Sample{c.gray16, c.gray16, c.gray16})) << c.f;
  }
}

TEST(Convert, OneBitSourcesBecomeBlackAndWhite) {
  TIEBitmap bmp;
  bmp.Allocate(11, 3, ieGray1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 11; ++x)
      WriteSample(bmp.RowPointer(y), x, ieGray1, {double((x + y) % 3 == 0)});
  TIEBitmap palette;
  palette.Assign(bmp);
  bmp.SetPixelFormat(ieRGB24);
  palette.SetPixelFormat(iePalette8);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 11; ++x) {
      const bool white = (x + y) % 3 == 0;
      EXPECT_EQ(bmp.PixelAsTriple(x, y), white ? Triple(255, 255, 255) : Triple(0, 0, 0));
      // Palette indexes equal the source bits, so entry 0 has to be black and entry 1 white for
      // the picture to look the same.
      EXPECT_EQ(palette.RowPointer(y)[x], white ? 1 : 0);
    }
  }
  TBGRTriple entry{};
  palette.GetPaletteEntry(0, entry);
  EXPECT_EQ(entry, Triple(0, 0, 0));
  palette.GetPaletteEntry(1, entry);
  EXPECT_EQ(entry, Triple(255, 255, 255));
}

// With entry i set to i, i, i, a pixel's index is itself its grey value.
TEST(Convert, GreyPaletteTargetsGetTheRamp) {
  for (TIEPixelFormat from : {ieGray8, ieGray16, ie32f}) {
    TIEBitmap bmp;
    bmp.Allocate(1, 1, from);
    bmp.SetPixelFormat(iePalette8);
    for (int i : {0, 1, 128, 255}) {
      TBGRTriple entry{};
      bmp.GetPaletteEntry(i, entry);
      EXPECT_EQ(entry, Triple(i, i, i)) << PixelFormatName(from);
    }
  }
}

TEST(Convert, ThresholdAtTheGreyOfTheAverageColour) {
  // Half black, half white: the average colour is 127, 127, 127.
  TIEBitmap bmp;
  bmp.Allocate(10, 4, ieRGB24);
  // Fills the 30 pixel bytes of a row. Half of the pixels at 255 average 127.5, which truncates to
  // 127.
  for (int y = 0; y < 4; ++y) std::memset(bmp.RowPointer(y), y < 2 ? 0 : 255, 30);
  TAverageColour average;
  for (int y = 0; y < 4; ++y) average.AddRow(bmp.RowPointer(y), 10);
  EXPECT_EQ(average.Grey(), 127);
  bmp.SetPixelFormat(ieGray1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(BitAt(bmp, x, y), y < 2 ? 0 : 1);

  // Rows of 0, 255, 126, 127 average to 127 as well: 126 falls below, 127 does not.
  TIEBitmap edge;
  edge.Allocate(4, 3, ieGray8);
  for (int y = 0; y < 3; ++y) {
    // The sum 508 over 4 is exactly 127. Only 255 and 127 reach it, giving bits 0101 and then four
    // clear padding bits, or 0x50.
    const uint8_t row[4] = {0, 255, 126, 127};
    std::memcpy(edge.RowPointer(y), row, 4);
  }
  edge.SetPixelFormat(ieGray1);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(edge.RowPointer(y)[0], 0x50) << y;  // bits 0 1 0 1
}

TEST(Convert, ThresholdRowsOfOddWidthLeaveThePaddingClear) {
  // 13 pixels, 7 white: every row averages to 137, so each pixel keeps its colour.
  for (bool tempFile : {false, true}) {
    TIEBitmap bmp;
    if (tempFile) bmp.MemoryThreshold = 0;
    bmp.Allocate(13, 5, ieRGB24);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x) {
        // The white run moves one column left per row and wraps, so rows differ while the count of
        // 7 and the average, 1785 / 13 = 137.3, stay the same.
        const double v = (x + y) % 13 < 7 ? 255 : 0;
        WriteSample(bmp.RowPointer(y), x, ieRGB24, {v, v, v});
      }
    bmp.SetPixelFormat(ieGray1);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 13; ++x)
        EXPECT_EQ(BitAt(bmp, x, y), (x + y) % 13 < 7 ? 1 : 0) << x << "," << y;
      const uint8_t* row = bmp.RowPointer(y);
      // 13 pixels use 5 bits of byte 1, so its low 3 bits are padding, as are bytes 2 and 3 of the
      // 4-byte row.
      EXPECT_EQ(row[1] & 0x07, 0);
      EXPECT_EQ(row[2] | row[3], 0);
    }
  }
}

TEST(Convert, OrderedDitherOfLevel32SetsTheBitsWhereTheMatrixIsBelow32) {
  // Each source reaches level 32 its own way: grey 128, w div 1024 = 32, trunc(f x 255) = 128.
  const SourcePixels sources[] = {
      {ieGray8, {128}, {}},
      {ieGray16, {0x80FF}, {}},
      {ieRGB24, {128, 128, 128}, {}},
      {ie32f, {0.5025f}, {}},
      {ieRGB48, {0x80FF, 0x8001, 0x80AA}, {}},
  };
  for (const SourcePixels& s : sources) {
    TIEBitmap bmp;
    // 19 by 17 covers two full 8 by 8 tiles each way and part of a third, so the pattern has to
    // repeat across tile and byte edges.
    bmp.Allocate(19, 17, s.format);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 19; ++x) WriteSample(bmp.RowPointer(y), x, s.format, s.first);
    bmp.ToOneBitMethod = 0;
    bmp.SetPixelFormat(ieGray1);
    int inFirstTile = 0;
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 19; ++x) {
        // The matrix is indexed column first; swapping x and y would transpose the pattern. A bit
        // is set where the pixel's level is greater than the cell.
        const int expected = kDitherMatrix[x % 8][y % 8] < 32 ? 1 : 0;
        ASSERT_EQ(BitAt(bmp, x, y), expected) << PixelFormatName(s.format) << " " << x << "," << y;
        if (x < 8 && y < 8) inFirstTile += expected;
      }
    EXPECT_EQ(inFirstTile, 32);
  }
}

TEST(Convert, RGB48ToOneBitDithersDirectlyOrThresholdsThroughRGB24) {
  // The low bytes would lift 0x7FFF to 128 if they were rounded in; the high bytes say 127.
  TIEBitmap dither, threshold;
  for (TIEBitmap* bmp : {&dither, &threshold}) {
    bmp->Allocate(8, 8, ieRGB48);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        WriteSample(bmp->RowPointer(y), x, ieRGB48,
                    x < 4 ? Sample{0x7FFF, 0x7FFF, 0x7FFF} : Sample{0, 0, 0});
  }
  dither.ToOneBitMethod = 0;
  dither.SetPixelFormat(ieGray1);
  threshold.SetPixelFormat(ieGray1);  // average 63: the grey half is white
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // The high byte 127 gives level 127 / 4 = 31; rounding up to 128 would make it 32 and light
      // one more cell value. Black is level 0 and sets no bit.
      EXPECT_EQ(BitAt(dither, x, y), x < 4 && kDitherMatrix[x][y] < 31 ? 1 : 0) << x << "," << y;
      EXPECT_EQ(BitAt(threshold, x, y), x < 4 ? 1 : 0);
    }
}

// The two stores do not dither alike, so the same image gives different bits depending on its
// location. Code that compares converted images has to allow for that.
TEST(Convert, WhiteDithersWithHolesInMemoryButNotInASystemBitmap) {
  TIEBitmap heap, tbitmap;
  tbitmap.SetLocation(ieTBitmap);
  for (TIEBitmap* bmp : {&heap, &tbitmap}) {
    bmp->Allocate(8, 8, ieRGB24);
    for (int y = 0; y < 8; ++y) std::memset(bmp->RowPointer(y), 252, 24);
    bmp->ToOneBitMethod = 0;
    bmp->SetPixelFormat(ieGray1);
    ASSERT_EQ(bmp->PixelFormat(), ieGray1);
  }
  // Level 63 leaves the matrix's 63 black; the system bitmap rule makes 251 and up white.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(BitAt(heap, x, y), kDitherMatrix[x][y] < 63 ? 1 : 0);
      EXPECT_EQ(BitAt(tbitmap, x, y), 1);
    }
}

TEST(Convert, SystemBitmapConvertsOnlyBetweenOneAndTwentyFourBits) {
  SystemBitmap sys(6, 3, SysPixelFormat::Bit24);
  TIEBitmap bmp;
  bmp.WrapSystemBitmap(&sys, true);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) {
      const double v = x < 3 ? 0 : 240;
      WriteSample(sys.ScanLine(y), x, ieRGB24, {v, v, double(x)});
    }
  TIEBitmap* alpha = bmp.AlphaChannel();
  alpha->RowPointer(1)[4] = 77;

  // The request is dropped without an error, leaving both the buffer and the wrapped bitmap in 24
  // bits, so callers have to check PixelFormat afterwards.
  bmp.SetPixelFormat(ieGray8);  // not a conversion a system bitmap makes
  EXPECT_EQ(bmp.PixelFormat(), ieRGB24);
  EXPECT_EQ(sys.PixelFormat(), SysPixelFormat::Bit24);
  EXPECT_EQ(bmp.PixelAsTriple(4, 2), Triple(240, 240, 4));
  EXPECT_EQ(bmp.AlphaChannel()->RowPointer(1)[4], 77);

  bmp.SetPixelFormat(ieGray1);  // threshold at the average: the dark half is black
  EXPECT_EQ(bmp.PixelFormat(), ieGray1);
  EXPECT_EQ(sys.PixelFormat(), SysPixelFormat::Bit1);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(bmp.RowPointer(y)[0], 0x1C) << y;  // 000111
  EXPECT_EQ(bmp.AlphaChannel()->RowPointer(1)[4], 77);

  // One bit per pixel cannot bring the old colours back: 240, 240, 5 returns as pure white.
  bmp.SetPixelFormat(ieRGB24);
  EXPECT_EQ(bmp.PixelFormat(), ieRGB24);
  EXPECT_EQ(sys.PixelFormat(), SysPixelFormat::Bit24);
  EXPECT_EQ(bmp.PixelAsTriple(1, 0), Triple(0, 0, 0));
  EXPECT_EQ(bmp.PixelAsTriple(5, 2), Triple(255, 255, 255));
  EXPECT_EQ(bmp.AlphaChannel()->RowPointer(1)[4], 77);

  SystemBitmap empty;
  TIEBitmap none;
  none.WrapSystemBitmap(&empty, true);
  none.SetPixelFormat(ieGray1);
  EXPECT_EQ(empty.PixelFormat(), SysPixelFormat::Bit1);
  EXPECT_EQ(none.PixelFormat(), ieGray1);
}

TEST(Convert, LargerImagesMatchThePixelFormulasInBothStores) {
  for (bool tempFile : {false, true}) {
    TIEBitmap rgb;
    if (tempFile) rgb.MemoryThreshold = 0;
    rgb.Allocate(37, 23, ieRGB24);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x)
        WriteSample(rgb.RowPointer(y), x, ieRGB24,
                    {double(x * 7 % 256), double(y * 11 % 256), double((x * y) % 256)});
    TIEBitmap grey, cmyk;
    grey.Assign(rgb);
    cmyk.Assign(rgb);
    grey.SetPixelFormat(ieGray8);
    cmyk.SetPixelFormat(ieCMYK);
    cmyk.SetPixelFormat(ieGray16);  // through ieRGB24 again, from a temporary copy
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        const TBGRTriple t = rgb.PixelAsTriple(x, y);
        EXPECT_EQ(grey.RowPointer(y)[x], Grey8(t.red, t.green, t.blue));
        // Truncation makes the ieCMYK round trip lossy, so the expected grey starts from the
        // colours that come back, not from the original ones.
        const TBGRTriple back = CMYKToRGB(RGBToCMYK(t.red, t.green, t.blue));
        EXPECT_EQ(ReadSample(cmyk, x, y),
                  Sample{double(Grey16From8(back.red, back.green, back.blue))});
      }
  }
}

TEST(Convert, RowKernelsAgreeWithTheFormulasAtEveryWidth) {
  // Widths around the 16-pixel vector step, bytes that reach the extremes.
  std::vector<uint8_t> bgr(3 * 70);
  for (size_t i = 0; i < bgr.size(); ++i)
    bgr[i] = static_cast<uint8_t>(i % 7 == 0 ? 255 : i * 97 % 256);
  // Widths just below, at and above 16 and 32 exercise full vector steps, a leftover tail and both
  // together.
  for (int width : {1, 7, 15, 16, 17, 31, 32, 33, 64, 70}) {
    std::vector<uint8_t> grey(static_cast<size_t>(width));
    GreyRowFromBGR(bgr.data(), width, grey.data());
    // Nonzero starting values show that AddChannelSums adds to what is there instead of
    // overwriting it. The sums run in byte order: blue, green, red.
    uint64_t sums[3] = {5, 6, 7};
    AddChannelSums(bgr.data(), width, sums);
    uint64_t expected[3] = {5, 6, 7};
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &bgr[static_cast<size_t>(3 * x)];
      ASSERT_EQ(grey[static_cast<size_t>(x)], Grey8(p[2], p[1], p[0])) << width << " " << x;
      for (int c = 0; c < 3; ++c) expected[c] += p[c];
    }
    for (int c = 0; c < 3; ++c) EXPECT_EQ(sums[c], expected[c]) << width;
    // A pixel is set when its grey is at or above the threshold, so 0 sets every bit and 255 only
    // those of grey 255.
    for (int threshold : {0, 1, 100, 128, 254, 255}) {
      // Starting from 0xAA exposes a kernel that merges into old bits or leaves the padding
      // unwritten.
      std::vector<uint8_t> bits(static_cast<size_t>((width + 7) / 8), 0xAA);
      ThresholdRowFromBGR(bgr.data(), width, threshold, bits.data());
      for (int x = 0; x < width; ++x) {
        const int bit = (bits[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
        ASSERT_EQ(bit, grey[static_cast<size_t>(x)] >= threshold ? 1 : 0) << width << " " << x;
      }
      if (width % 8) {
        // For width 17 the last byte carries one pixel, and 0xFF >> 1 selects the seven padding
        // bits that must be 0.
        EXPECT_EQ(bits.back() & (0xFF >> (width % 8)), 0) << width;
      }
    }
  }
}
