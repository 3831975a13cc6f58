/*
 * Checks how an image is reduced to a palette: which method the quantizer picks for a given source
 * and colour count, what palette it builds, and how pixels are mapped to entries. Tests build a
 * bitmap with known colours, construct a quantizer on it and query that directly; several then
 * convert the bitmap itself and compare it with a copy taken beforehand. The last two tests cover
 * the arithmetic that chooses which pixels the neural network samples.
 */
#include "imaging/iequantizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imaging/ieneuquant.h"
#include "support/synthetic_scene.h"

namespace {
// Takes red, green, blue, while the struct is filled blue first; raw copies into pixel rows depend
// on that order.
TBGRTriple Triple(int r, int g, int b) {
  return {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
}

// An ieRGB24 image of `count` colours, each a run of pixels, in a scrambled but
// fixed order; colour i is Colour(i).
TBGRTriple Colour(int i) {
  // 37 is odd, so i * 37 % 256 differs for every i below 256 and no two colours coincide. i must
  // not exceed 255, or 255 - i turns negative. Colour(1) is 37, 11, 254.
  return Triple(i * 37 % 256, i * 11 % 256, 255 - i);
}
void PaintColours(TIEBitmap& bmp, int count, int width, int height) {
  bmp.Allocate(width, height, ieRGB24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The pixel number runs on across row ends. With 200 colours, pixels 0 to 2 get colour 0,
      // pixels 3 to 5 colour 1, and pixel 600 starts again at colour 0, so colours first appear in
      // index order.
      const TBGRTriple c = Colour((y * width + x) / 3 % count);
      std::memcpy(bmp.RowPointer(y) + 3 * x, &c, 3);
    }
}

double Psnr(TIEBitmap& original, TIEBitmap& palette) {
  double squares = 0;
  const int width = original.Width(), height = original.Height();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const TBGRTriple a = original.PixelAsTriple(x, y), b = palette.PixelAsTriple(x, y);
      const double dr = a.red - b.red, dg = a.green - b.green, db = a.blue - b.blue;
      squares += dr * dr + dg * dg + db * db;
    }
  // The mean is over three channels per pixel. Identical images would give zero here and an
  // infinite result.
  const double mse = squares / (3.0 * width * height);
  return 10 * std::log10(255.0 * 255.0 / mse);
}

int Distance(TBGRTriple a, TBGRTriple b) {
  return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}
int SquaredDistance(TBGRTriple a, TBGRTriple b) {
  const int dr = a.red - b.red, dg = a.green - b.green, db = a.blue - b.blue;
  return dr * dr + dg * dg + db * db;
}
}  // namespace

TEST(Quantizer, FewColoursArePaletteInOrderOfFirstAppearance) {
  struct Case {
    int colours, quantize;
    bool tempFile;
  } cases[] = {{200, 256, false}, {200, 256, true}, {16, 16, false}, {1, 2, false}};
  for (const Case& c : cases) {
    TIEBitmap bmp;
    // Has to precede PaintColours, which allocates the image.
    if (c.tempFile) bmp.MemoryThreshold = 0;
    PaintColours(bmp, c.colours, 50, 40);
    TIEBitmap original;
    // The conversion below replaces the pixels of bmp, so the reference copy is taken first.
    original.Assign(bmp);
    {
      TIEQuantizer q(bmp, c.quantize);
      EXPECT_EQ(q.Kind(), TIEQuantizer::Method::Exact);
      EXPECT_FALSE(q.IsGrey());
      EXPECT_EQ(q.UsedColours(), c.colours);
      // The palette has the requested size even when fewer colours occur: one colour quantized to
      // 2 gives one used entry in a palette of two.
      EXPECT_EQ(q.PaletteSize(), c.quantize);
      for (int i = 0; i < c.colours; ++i) {
        EXPECT_EQ(q.Palette()[i], Colour(i));
        EXPECT_EQ(q.ColourIndex(TripleToColor(Colour(i))), i);
      }
    }
    bmp.QuantizeColours = c.quantize;
    bmp.SetPixelFormat(iePalette8);
    ASSERT_EQ(bmp.PixelFormat(), iePalette8);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 50; ++x)
        ASSERT_EQ(bmp.PixelAsTriple(x, y), original.PixelAsTriple(x, y)) << x << "," << y;
  }
}

TEST(Quantizer, GreyImagesGetTheRamp) {
  TIEBitmap rgb;
  rgb.Allocate(64, 4, ieRGB24);
  // x * 4 + y takes each value from 0 to 255 exactly once, with the three channels equal.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 64; ++x) std::memset(rgb.RowPointer(y) + 3 * x, x * 4 + y, 3);
  TIEQuantizer q(rgb, 4);
  EXPECT_TRUE(q.IsGrey());
  EXPECT_EQ(q.Kind(), TIEQuantizer::Method::GreyRamp);
  ASSERT_EQ(q.PaletteSize(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(q.Palette()[i], Triple(64 * i, 64 * i, 64 * i));
  // With four entries each covers 64 levels: 0x3F is 63 and falls in entry 0, 0x40 is 64 and opens
  // entry 1, 0xFF lands in entry 3. Red is the highest byte of the colour value.
  EXPECT_EQ(q.ColourIndex(0x3F3F3F), 0);
  EXPECT_EQ(q.ColourIndex(0x400000), 1);  // only red counts
  EXPECT_EQ(q.ColourIndex(0xFF0000), 3);

  TIEQuantizer three(rgb, 3);  // trunc(256 / 3 x i)
  EXPECT_EQ(three.Palette()[1], Triple(85, 85, 85));
  EXPECT_EQ(three.Palette()[2], Triple(170, 170, 170));

  TIEBitmap grey16;
  grey16.Allocate(2, 2, ieGray16);
  EXPECT_TRUE(TIEQuantizer(grey16, 16).IsGrey());

  // Converting a grey ieRGB24 image at 256 colours keeps every grey.
  rgb.SetPixelFormat(iePalette8);
  // With 256 entries the ramp step is 1, so the index equals the grey level.
  for (int x = 0; x < 64; ++x) EXPECT_EQ(rgb.RowPointer(2)[x], x * 4 + 2);
}

TEST(Quantizer, PaletteSourcesKeepTheirEntries) {
  TIEBitmap bmp;
  bmp.Allocate(2, 2, iePalette8);
  for (int i = 0; i < 256; ++i) bmp.SetPaletteEntry(i, Triple(i, i, i));
  EXPECT_TRUE(TIEQuantizer(bmp, 256).IsGrey());
  // Entry 200 lies beyond the 16 entries requested next, yet it makes the source count as
  // coloured: greyness is judged on the whole source palette.
  bmp.SetPaletteEntry(200, Triple(1, 2, 3));
  TIEQuantizer q(bmp, 16);
  EXPECT_FALSE(q.IsGrey());
  EXPECT_EQ(q.Kind(), TIEQuantizer::Method::SourcePalette);
  ASSERT_EQ(q.PaletteSize(), 16);
  EXPECT_EQ(q.Palette()[15], Triple(15, 15, 15));
  EXPECT_EQ(q.ColourIndex(0x0C0C0C), 12);
}

TEST(Quantizer, PhotographTo256ColoursByTheNetwork) {
  TIEBitmap bmp;
  synthetic::Paint(bmp, 320, 240);
  TIEBitmap original;
  original.Assign(bmp);
  {
    TIEQuantizer q(bmp, 256);
    ASSERT_EQ(q.Kind(), TIEQuantizer::Method::NeuralNet);
    EXPECT_EQ(q.UsedColours(), 256);
  }
  bmp.SetPixelFormat(iePalette8);
  const double psnr = Psnr(original, bmp);
  // 30 dB corresponds to a mean squared error of about 65, or roughly 8 levels per channel.
  EXPECT_GE(psnr, 30.0);
  RecordProperty("psnr", std::to_string(psnr));
}

TEST(Quantizer, PhotographTo16ColoursByTheHistogram) {
  TIEBitmap bmp;
  synthetic::Paint(bmp, 320, 240);
  TIEBitmap original;
  original.Assign(bmp);
  {
    TIEQuantizer q(bmp, 16);
    ASSERT_EQ(q.Kind(), TIEQuantizer::Method::Histogram);
    EXPECT_EQ(q.UsedColours(), 16);
  }
  bmp.QuantizeColours = 16;
  bmp.SetPixelFormat(iePalette8);
  const double psnr = Psnr(original, bmp);
  // 22 dB allows a mean squared error of about 410, roughly 20 levels per channel, as 16 entries
  // have to cover the whole picture.
  EXPECT_GE(psnr, 22.0);
  RecordProperty("psnr", std::to_string(psnr));
}

TEST(Quantizer, EveryPixelGetsTheNearestEntry) {
  // 65536 distinct colours: the search cache is refilled several times.
  TIEBitmap bmp;
  bmp.Allocate(256, 256, ieRGB24);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      // Red and green hold x and y, which alone makes every pixel's colour unique; blue merely
      // spreads the colours through the cube.
      const TBGRTriple c = Triple(x, y, (x * 7 + y * 13) % 256);
      std::memcpy(bmp.RowPointer(y) + 3 * x, &c, 3);
    }
  for (int colours : {256, 40}) {
    TIEQuantizer q(bmp, colours);
    const bool network = q.Kind() == TIEQuantizer::Method::NeuralNet;
    // Of the two counts, 256 has to select the network and 40 the histogram, so both search
    // routines run.
    ASSERT_EQ(network, colours >= 128);
    std::vector<uint8_t> indexes(256);
    for (int y = 0; y < 256; y += 3) {
      q.IndexRow(bmp.RowPointer(y), 256, indexes.data());
      for (int x = 0; x < 256; ++x) {
        const TBGRTriple c = bmp.PixelAsTriple(x, y);
        const TBGRTriple chosen = q.Palette()[indexes[static_cast<size_t>(x)]];
        // The network's search is by the sum of absolute differences, the histogram's by squares.
        int best = INT32_MAX;
        // Brute force over the used entries; unused palette slots are no candidates.
        for (int i = 0; i < q.UsedColours(); ++i)
          best = std::min(
              best, network ? Distance(c, q.Palette()[i]) : SquaredDistance(c, q.Palette()[i]));
        // Compares distances and not indexes, because two entries may be equally near and either
        // is a correct answer.
        ASSERT_EQ(network ? Distance(c, chosen) : SquaredDistance(c, chosen), best)
            << x << "," << y;
      }
    }
  }
}

TEST(Quantizer, SamplingFactorRoundsHalfToEvenWithinOneToThirty) {
  struct Case {
    int64_t pixels;
    int factor;
  } cases[] = {
      {1999, 1},  {2000, 2},      {75999, 8},   {76000, 8},  // 8.5 goes down to 8
      {76001, 9}, {224000, 22},                              // 21.5 goes up to 22
      {76800, 9}, {24000000, 30}, {350000, 30}, {300000, 28},
  };
  // 1999 pixels still give 1 and 2000 give 2. One pixel past the tie at 76000 is enough for 9,
  // while 350000 and 24000000 both stop at the ceiling of 30.
  for (const Case& c : cases) EXPECT_EQ(NeuQuantSamplingFactor(c.pixels), c.factor) << c.pixels;
}

TEST(Quantizer, SamplesStepByTheFirstPrimeThatDoesNotDivideTheCount) {
  struct Case {
    int64_t pixels;
    int step;
  } cases[] = {
      {1000, 499}, {499 * 4, 491}, {499 * 491, 487}, {int64_t{499} * 491 * 487, 503}, {491, 499},
  };
  // Candidates come in the order 499, 491, 487, 503. 499 * 4 is divisible by 499, so 491 is taken.
  // A prime that does not divide the count shares no factor with it, so the steps reach every
  // pixel before one repeats.
  for (const Case& c : cases) EXPECT_EQ(TNeuQuantSampling::For(c.pixels).step, c.step) << c.pixels;
  const TNeuQuantSampling s = TNeuQuantSampling::For(24000000);
  EXPECT_EQ(s.factor, 30);
  EXPECT_EQ(s.count, 800000);
  EXPECT_EQ(s.PixelOf(0), 0);
  EXPECT_EQ(s.PixelOf(1), 499);
  // The first sample to wrap: 48097 * 499 is 24000403, which becomes pixel 403.
  EXPECT_EQ(s.PixelOf(48097), 48097 * 499 % 24000000);
  // An image smaller than the step still stays inside the image.
  EXPECT_EQ(TNeuQuantSampling::For(300).PixelOf(1), 199);
}
