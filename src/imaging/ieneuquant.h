// The NeuQuant colour quantizer: a one-dimensional self-organising network of
// N neurons learns the colour distribution from a prime-stepped sample of the
// pixels; the trained neurons are the palette. All arithmetic is integer, so
// every platform trains the same network.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/iecolor.h"

// Which pixels the network learns from: `count` samples, sample k being pixel
// number (k x step) mod pixels in row order.
struct TNeuQuantSampling {
  int64_t pixels = 0;
  int factor = 1;  // every factor-th pixel is learned
  int step = 0;    // a prime that does not divide the pixel count (when one of four does)
  int64_t count = 0;

  static TNeuQuantSampling For(int64_t pixels);
  int64_t PixelOf(int64_t sample) const;
};

// 1 below 2000 pixels, else round((pixels - 2000) x 13 / 148000 + 2), ties to even, in 1..30.
int NeuQuantSamplingFactor(int64_t pixels);

class TNeuQuant {
 public:
  explicit TNeuQuant(int neurons);

  // Trains on the samples in order (blue, green, red), with the learning-rate
  // decay that goes with the sampling factor; then builds the search index.
  void Learn(const std::vector<TBGRTriple>& samples, int samplingFactor);

  int Size() const { return static_cast<int>(network_.size()); }
  TBGRTriple Colour(int neuron) const;
  // The neuron nearest to the colour (sum of absolute channel differences),
  // searched outwards from the neurons of similar green.
  int Nearest(TBGRTriple colour) const;

 private:
  struct Neuron {
    int b, g, r;  // scaled up by 16 while learning, 0..255 after
    int index;    // position before sorting by green
  };

  int Contest(int b, int g, int r);
  void MoveNeuron(int neuron, int alpha, int b, int g, int r);
  void MoveNeighbours(int neuron, int radius, int b, int g, int r);
  void Unbias();
  void BuildIndex();

  std::vector<Neuron> network_;
  std::vector<int> bias_, frequency_, radiusPower_;
  std::vector<TBGRTriple> colours_;  // by original neuron position
  int greenIndex_[256] = {};
};
