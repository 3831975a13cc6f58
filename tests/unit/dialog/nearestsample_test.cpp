// Sampling a bitmap to a view's size: each pixel the one under its centre,
// in every format the views hold.
#include "dialog/nearestsample.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A 24-bit bitmap whose pixel (x, y) is blue x, green y, red 7.
SystemBitmap Numbered(int width, int height) {
  SystemBitmap b(width, height, SysPixelFormat::Bit24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = b.ScanLine(y) + 3 * x;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 7;
    }
  return b;
}

TEST(SampleNearest, EachPixelIsTheSourcePixelUnderItsCentre) {
  struct Case {
    int fromW, fromH, toW, toH;
    std::vector<int> columns, rows;  // source column and row of each target pixel
  };
  const Case cases[] = {
      {6, 4, 3, 2, {1, 3, 5}, {1, 3}},                 // halved
      {7, 3, 2, 3, {1, 5}, {0, 1, 2}},                 // odd widths
      {2, 2, 5, 3, {0, 0, 1, 1, 1}, {0, 1, 1}},        // enlarged
      {6000, 4000, 3, 1, {1000, 3000, 5000}, {2000}},  // a photograph in a few pixels
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.fromW << "x" << c.fromH << " to " << c.toW << "x" << c.toH);
    const SystemBitmap from = Numbered(c.fromW, c.fromH);
    const SystemBitmap to = SampleNearest(from, c.toW, c.toH);
    ASSERT_EQ(to.Width(), c.toW);
    ASSERT_EQ(to.Height(), c.toH);
    EXPECT_EQ(to.PixelFormat(), SysPixelFormat::Bit24);
    for (int y = 0; y < c.toH; ++y)
      for (int x = 0; x < c.toW; ++x) {
        const uint8_t* p = to.ScanLine(y) + 3 * x;
        const uint8_t* expected = from.ScanLine(c.rows[y]) + 3 * c.columns[x];
        EXPECT_EQ(std::vector<uint8_t>(p, p + 3), std::vector<uint8_t>(expected, expected + 3))
            << "at " << x << ", " << y;
      }
  }
}

TEST(SampleNearest, BilevelAndPaletteImagesKeepTheirBitsAndPalette) {
  SystemBitmap bits(16, 2, SysPixelFormat::Bit1);
  bits.ScanLine(0)[0] = 0b10110000;  // columns 0, 2, 3 set
  bits.ScanLine(1)[1] = 0b00000001;  // column 15 set
  const SystemBitmap halved = SampleNearest(bits, 8, 2);
  // Columns 1, 3, 5, ... 15 are sampled.
  EXPECT_EQ(halved.ScanLine(0)[0], 0b01000000);
  EXPECT_EQ(halved.ScanLine(1)[0], 0b00000001);

  SystemBitmap palette(4, 1, SysPixelFormat::Bit8);
  for (int x = 0; x < 4; ++x) palette.ScanLine(0)[x] = static_cast<uint8_t>(10 * x);
  palette.Palette()[20] = {1, 2, 3, 0};
  const SystemBitmap sample = SampleNearest(palette, 2, 1);
  EXPECT_EQ(sample.ScanLine(0)[0], 10);
  EXPECT_EQ(sample.ScanLine(0)[1], 30);
  EXPECT_EQ(sample.Palette()[20].green, 2);
}

TEST(SampleNearest, AnEmptyImageOrSizeGivesAnEmptyBitmap) {
  EXPECT_TRUE(SampleNearest(SystemBitmap(0, 0, SysPixelFormat::Bit24), 10, 10).Empty());
  EXPECT_TRUE(SampleNearest(Numbered(5, 5), 0, 3).Empty());
  EXPECT_TRUE(SampleNearest(Numbered(5, 5), 3, -1).Empty());
}

}  // namespace
