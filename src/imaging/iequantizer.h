// TIEQuantizer: a palette of at most N colours for an image, and for any colour
// the index of the palette entry that stands for it.
//
// - Grey images (an ieRGB24 image whose every pixel has red = green = blue, a
//   palette image whose every entry is grey, and every other format that is not
//   ieRGB24 or iePalette8) get the ramp: entry i = trunc(256 / N x i) in all
//   three channels, and a colour's index is trunc(red x N / 256).
// - A colour iePalette8 image keeps its own first N palette entries.
// - A colour ieRGB24 image with at most N distinct colours gets exactly those,
//   in order of first appearance (rows top to bottom, pixels left to right).
// - Otherwise a reducing quantizer builds N colours: the neural network for
//   N >= 128, splitting of the colour histogram below that.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/iebitmap.h"

class TNeuQuant;

class TIEQuantizer {
 public:
  enum class Method { GreyRamp, SourcePalette, Exact, NeuralNet, Histogram };

  // Reads the rows of source; colours is clamped to 1..256.
  TIEQuantizer(TIEBitmap& source, int colours);
  ~TIEQuantizer();
  TIEQuantizer(const TIEQuantizer&) = delete;
  TIEQuantizer& operator=(const TIEQuantizer&) = delete;

  Method Kind() const { return method_; }
  bool IsGrey() const { return grey_; }
  // N entries; those past UsedColours() are black and stand for no colour.
  int PaletteSize() const { return static_cast<int>(palette_.size()); }
  int UsedColours() const { return used_; }
  const TBGRTriple* Palette() const { return palette_.data(); }

  // The palette index for a colour (red in bits 16-23, green 8-15, blue 0-7).
  int ColourIndex(uint32_t colour) { return TripleIndex(ColorToTriple(colour)); }
  int TripleIndex(TBGRTriple colour);
  // The indexes of a row of blue, green, red pixels.
  void IndexRow(const uint8_t* bgr, int width, uint8_t* indexes);

 private:
  class ColourTable;

  void Analyse(TIEBitmap& source);
  bool ScanColours(TIEBitmap& source);
  int Search(TBGRTriple colour) const;
  int NearestEntry(TBGRTriple colour) const;

  Method method_ = Method::GreyRamp;
  bool grey_ = true;
  int colours_;
  int used_ = 0;
  std::vector<TBGRTriple> palette_;
  std::unique_ptr<TNeuQuant> network_;
  std::unique_ptr<ColourTable> table_;  // exact colours, then a cache of searches
};
