// Bilevel images: the ordered dither, the threshold at the grey of the average
// colour, the reduction of a two-colour image to bits, and bit inversion.
// Rows of pixels are handed in as blue, green, red bytes (3 per pixel).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "imaging/iebitmap.h"

// The 8 x 8 ordered-dither matrix, indexed [x mod 8][y mod 8], values 0..63.
extern const uint8_t kDitherMatrix[8][8];

// How pixels become bits (bit set = white).
struct TOneBitRule {
  uint8_t method = 1;  // 0: ordered dither on grey8 div 4; otherwise threshold
  int threshold = 0;   // threshold method: a pixel is white when grey8 >= threshold
  // Ordered dither of a system bitmap: red, green and blue all >= 251 is always white.
  bool brightIsWhite = false;
};

// Packs one row of width pixels into bits, most significant bit first; the
// unused bits of the last byte are 0.
void BitsFromBGR(const uint8_t* bgr, int width, int y, const TOneBitRule& rule, uint8_t* bits);

// The grey of the average colour, accumulated one row at a time: each channel's
// row sum divided by the width, those summed over the rows and divided by the height.
class TAverageColour {
 public:
  void AddRow(const uint8_t* bgr, int width);
  int Grey() const;

 private:
  int64_t sums_[3] = {};  // blue, green, red
  int64_t rows_ = 0;
};

// Complements every byte of every row, padding included.
void InvertRows(TIEBitmap& bitmap);

// Splits rows into two colours: bit 0 for the first colour seen (A), 1 for any other.
class TTwoColourScan {
 public:
  // Writes the bits of a whole row; false when the row brought a third colour,
  // after which the scan is over.
  bool AddRow(const uint8_t* bgr, int width, uint8_t* bits);
  int Colours() const { return colours_; }  // 0, 1, 2, or 3 for three or more
  TBGRTriple First() const { return first_; }
  TBGRTriple Second() const { return second_; }

 private:
  int colours_ = 0;
  TBGRTriple first_{}, second_{};
};

// A two-colour image as bits: bit 1 stands for `one`, the colour whose rounded
// grey is the larger (on a tie, the second colour seen); bit 0 for `zero`.
struct TIETwoColours {
  std::unique_ptr<TIEBitmap> bitmap;  // ieGray1, the source's size
  TBGRTriple zero, one;
};

// Nothing when the image does not hold exactly two colours.
std::optional<TIETwoColours> ReduceTwoColours(TIEBitmap& source);

// round((21 r + 71 g + 8 b) / 100), ties to even.
int RoundedGrey(TBGRTriple colour);
