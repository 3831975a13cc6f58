/*
 * Checks the reduction of an image with exactly two colours to one bit per pixel, where the
 * brighter colour gets the 1. The result is tested as a whole, with images in memory and in a
 * temporary file. The pieces are tested on their own as well: the row scan that tells the colours
 * apart, the rounded grey that measures brightness, and the inversion of rows that swaps the two
 * values.
 */
#include "imaging/iebilevel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
TBGRTriple Triple(int r, int g, int b) {
  return {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
}

// An ieRGB24 image whose pixel (x, y) is colours[pattern[y][x]].
void Paint(TIEBitmap& bmp, const std::vector<std::vector<int>>& pattern,
           const std::vector<TBGRTriple>& colours) {
  const int height = static_cast<int>(pattern.size()), width = static_cast<int>(pattern[0].size());
  bmp.Allocate(width, height, ieRGB24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      std::memcpy(bmp.RowPointer(y) + 3 * x, &colours[static_cast<size_t>(pattern[y][x])], 3);
}

// The leftmost pixel is the highest bit: x 10 is bit 5 of byte 1.
int BitAt(TIEBitmap& bmp, int x, int y) {
  return (bmp.RowPointer(y)[x / 8] >> (7 - x % 8)) & 1;
}

// Eleven columns reach into a second byte. The pattern starts with 0, so the first colour passed
// to Paint is the first one scanned.
const std::vector<std::vector<int>> kPattern = {
    {0, 1, 1, 0, 0, 0, 1, 0, 1, 1, 0},
    {1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1},
    {0, 0, 0, 1, 1, 1, 0, 1, 1, 0, 0},
};
}  // namespace

TEST(Bilevel, TwoColoursBecomeBitsWithTheBrighterColourSet) {
  const TBGRTriple dark = Triple(10, 20, 30), bright = Triple(200, 100, 50);
  struct Case {
    TBGRTriple seenFirst, seenSecond, zero, one;
  } cases[] = {
      {dark, bright, dark, bright},
      {bright, dark, dark, bright},  // the bits are inverted so that 1 stays bright
      // Greys 22.5 and 22.4 both round to 22: on a tie the second colour seen is 1.
      {Triple(0, 30, 15), Triple(12, 28, 0), Triple(0, 30, 15), Triple(12, 28, 0)},
      {Triple(12, 28, 0), Triple(0, 30, 15), Triple(12, 28, 0), Triple(0, 30, 15)},
  };
  for (bool tempFile : {false, true}) {
    for (const Case& c : cases) {
      TIEBitmap bmp;
      // Has to be set before Paint, which allocates the image.
      if (tempFile) bmp.MemoryThreshold = 0;
      Paint(bmp, kPattern, {c.seenFirst, c.seenSecond});
      std::optional<TIETwoColours> two = ReduceTwoColours(bmp);
      ASSERT_TRUE(two);
      EXPECT_EQ(two->zero, c.zero);
      EXPECT_EQ(two->one, c.one);
      TIEBitmap& bits = *two->bitmap;
      ASSERT_EQ(bits.PixelFormat(), ieGray1);
      ASSERT_EQ(bits.Width(), 11);
      ASSERT_EQ(bits.Height(), 3);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 11; ++x) {
          // The expected bit follows from the colour and not from the pattern, since the bits are
          // the other way round if the first colour is the brighter.
          const TBGRTriple colour = kPattern[y][x] ? c.seenSecond : c.seenFirst;
          EXPECT_EQ(BitAt(bits, x, y), colour == c.one ? 1 : 0) << x << "," << y;
        }
    }
  }
}

TEST(Bilevel, OneOrThreeColoursGiveNothing) {
  TIEBitmap one;
  Paint(one, {{0, 0, 0}, {0, 0, 0}}, {Triple(1, 2, 3)});
  EXPECT_FALSE(ReduceTwoColours(one));

  const std::vector<TBGRTriple> three = {Triple(0, 0, 0), Triple(255, 255, 255), Triple(9, 9, 9)};
  // The third colour comes in the first row of one image and in the very last pixel of the other,
  // so an early find and a late one are both covered.
  TIEBitmap early, last;
  Paint(early, {{0, 2, 1}, {0, 1, 1}}, three);
  Paint(last, {{0, 1, 1}, {0, 1, 1}, {1, 1, 2}}, three);
  EXPECT_FALSE(ReduceTwoColours(early));
  EXPECT_FALSE(ReduceTwoColours(last));

  TIEBitmap empty;
  EXPECT_FALSE(ReduceTwoColours(empty));
}

TEST(Bilevel, OtherFormatsAreReadAsTriples) {
  TIEBitmap grey;
  grey.Allocate(9, 2, ieGray8);
  // Pixel 0,0 is 200, so the brighter colour is seen first and the bits end up inverted.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 9; ++x) grey.RowPointer(y)[x] = (x + y) % 2 ? 40 : 200;
  std::optional<TIETwoColours> two = ReduceTwoColours(grey);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->zero, Triple(40, 40, 40));
  EXPECT_EQ(two->one, Triple(200, 200, 200));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(BitAt(*two->bitmap, x, y), (x + y) % 2 ? 0 : 1);
}

TEST(Bilevel, TheScanFinishesTheRowOfTheThirdColourAndStops) {
  const uint8_t a[3] = {1, 1, 1}, b[3] = {2, 2, 2}, c[3] = {3, 3, 3};
  const auto row = [](std::initializer_list<const uint8_t*> pixels) {
    std::vector<uint8_t> bytes;
    for (const uint8_t* p : pixels) bytes.insert(bytes.end(), p, p + 3);
    return bytes;
  };
  TTwoColourScan scan;
  uint8_t bits[2];
  EXPECT_TRUE(scan.AddRow(row({a, a, b}).data(), 3, bits));
  EXPECT_EQ(bits[0], 0x20);
  EXPECT_TRUE(scan.AddRow(row({b, a, b}).data(), 3, bits));
  EXPECT_EQ(scan.Colours(), 2);
  // The third colour turns up in the middle; the rest of the row still gets its bits.
  std::memset(bits, 0xAA, sizeof bits);
  // The third colour gets a 1 like the second: a c b a b a a a gives 01101000, and the ninth pixel
  // opens the second byte.
  EXPECT_FALSE(scan.AddRow(row({a, c, b, a, b, a, a, a, b}).data(), 9, bits));
  EXPECT_EQ(bits[0], 0x68);  // 0110 1000
  EXPECT_EQ(bits[1], 0x80);
  EXPECT_EQ(scan.Colours(), 3);
  EXPECT_EQ(scan.First(), (TBGRTriple{1, 1, 1}));
  EXPECT_EQ(scan.Second(), (TBGRTriple{2, 2, 2}));
}

TEST(Bilevel, RoundedGreyTiesToEven) {
  // The expected values fit weights of 0.21 for red, 0.71 for green and 0.08 for blue: 30 * 0.71 +
  // 15 * 0.08 is 22.5.
  EXPECT_EQ(RoundedGrey(Triple(0, 30, 15)), 22);  // 22.5
  EXPECT_EQ(RoundedGrey(Triple(0, 0, 1)), 0);     // 0.08
  EXPECT_EQ(RoundedGrey(Triple(50, 0, 0)), 10);   // 10.5
  EXPECT_EQ(RoundedGrey(Triple(0, 1, 0)), 1);     // 0.71
  EXPECT_EQ(RoundedGrey(Triple(255, 255, 255)), 255);
}

TEST(Bilevel, InvertRowsComplementsThePaddingToo) {
  for (bool tempFile : {false, true}) {
    TIEBitmap bmp;
    if (tempFile) bmp.MemoryThreshold = 0;
    bmp.Allocate(5, 3, ieGray1);  // 4 bytes per row, 3 of them padding
    for (int y = 0; y < 3; ++y) {
      const uint8_t row[4] = {static_cast<uint8_t>(0xA8 + y), 0, 0x0F, 0xFF};
      std::memcpy(bmp.RowPointer(y), row, 4);
    }
    InvertRows(bmp);
    for (int y = 0; y < 3; ++y) {
      const uint8_t* row = bmp.RowPointer(y);
      // The complement is computed as an int, so it is cut back to a byte: 0xA8 becomes 0x57.
      EXPECT_EQ(row[0], static_cast<uint8_t>(~(0xA8 + y)));
      EXPECT_EQ(row[1], 0xFF);
      EXPECT_EQ(row[2], 0xF0);
      EXPECT_EQ(row[3], 0x00);
    }
  }
}
