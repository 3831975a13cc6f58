#include "imaging/ieneuquant.h"

#include <algorithm>
#include <cstdlib>

namespace {
constexpr int kCycles = 100;       // learning cycles over the samples
constexpr int kNetBiasShift = 4;   // colour values are learned 16 times larger
constexpr int kIntBiasShift = 16;  // frequency and bias fixed point
constexpr int kIntBias = 1 << kIntBiasShift;
constexpr int kGammaShift = 10;
constexpr int kBetaShift = 10;
constexpr int kBeta = kIntBias >> kBetaShift;  // frequency gain of the winner
constexpr int kBetaGamma = kIntBias << (kGammaShift - kBetaShift);
constexpr int kRadiusBiasShift = 6;  // the radius is held 64 times larger
constexpr int kRadiusDecrease = 30;  // the radius shrinks by 1/30 per cycle
constexpr int kAlphaBiasShift = 10;  // learning rate fixed point
constexpr int kInitialAlpha = 1 << kAlphaBiasShift;
constexpr int kRadBiasShift = 8;
constexpr int kRadBias = 1 << kRadBiasShift;
constexpr int kAlphaRadBias = 1 << (kAlphaBiasShift + kRadBiasShift);
constexpr int kPrimes[] = {499, 491, 487};
constexpr int kLastPrime = 503;
}  // namespace

int NeuQuantSamplingFactor(int64_t pixels) {
  if (pixels < 2000) return 1;
  // (pixels - 2000) x 13 / 148000 + 2 as one exact fraction, rounded half to even.
  const int64_t denominator = 148000;
  const int64_t numerator = (pixels - 2000) * 13 + 2 * denominator;
  int64_t factor = numerator / denominator;
  const int64_t twiceRest = 2 * (numerator % denominator);
  if (twiceRest > denominator || (twiceRest == denominator && (factor & 1))) ++factor;
  return static_cast<int>(std::clamp<int64_t>(factor, 1, 30));
}

TNeuQuantSampling TNeuQuantSampling::For(int64_t pixels) {
  TNeuQuantSampling s;
  s.pixels = pixels;
  s.factor = NeuQuantSamplingFactor(pixels);
  s.count = pixels / s.factor;
  s.step = kLastPrime;
  for (int prime : kPrimes) {
    if (pixels % prime != 0) {
      s.step = prime;
      break;
    }
  }
  return s;
}

// The walk wraps around the image; an image smaller than the step wraps more
// than once per sample, which the remainder handles.
int64_t TNeuQuantSampling::PixelOf(int64_t sample) const {
  return pixels > 0 ? sample * step % pixels : 0;
}

TNeuQuant::TNeuQuant(int neurons)
    : network_(static_cast<size_t>(neurons)),
      bias_(static_cast<size_t>(neurons), 0),
      frequency_(static_cast<size_t>(neurons), kIntBias / neurons),
      radiusPower_(static_cast<size_t>(std::max(neurons >> 3, 1)), 0),
      colours_(static_cast<size_t>(neurons)) {
  // The neurons start on the grey diagonal from black to white.
  for (int i = 0; i < neurons; ++i) {
    const int v = (i << (kNetBiasShift + 8)) / neurons;
    network_[static_cast<size_t>(i)] = {v, v, v, i};
  }
}

// Finds the neuron closest to the colour and, among all, the one whose distance
// minus its bias is smallest; that one learns. Rarely winning neurons build up
// bias so that every neuron gets a share of the colours.
int TNeuQuant::Contest(int b, int g, int r) {
  int bestDistance = INT32_MAX, bestBiasDistance = INT32_MAX;
  int best = 0, bestBiased = 0;
  const int size = Size();
  for (int i = 0; i < size; ++i) {
    const Neuron& n = network_[static_cast<size_t>(i)];
    const int distance = std::abs(n.b - b) + std::abs(n.g - g) + std::abs(n.r - r);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
    const int biasDistance =
        distance - (bias_[static_cast<size_t>(i)] >> (kIntBiasShift - kNetBiasShift));
    if (biasDistance < bestBiasDistance) {
      bestBiasDistance = biasDistance;
      bestBiased = i;
    }
    const int betaFrequency = frequency_[static_cast<size_t>(i)] >> kBetaShift;
    frequency_[static_cast<size_t>(i)] -= betaFrequency;
    bias_[static_cast<size_t>(i)] += betaFrequency << kGammaShift;
  }
  frequency_[static_cast<size_t>(best)] += kBeta;
  bias_[static_cast<size_t>(best)] -= kBetaGamma;
  return bestBiased;
}

void TNeuQuant::MoveNeuron(int neuron, int alpha, int b, int g, int r) {
  Neuron& n = network_[static_cast<size_t>(neuron)];
  n.b -= alpha * (n.b - b) / kInitialAlpha;
  n.g -= alpha * (n.g - g) / kInitialAlpha;
  n.r -= alpha * (n.r - r) / kInitialAlpha;
}

// Pulls the neighbours within the radius towards the colour, less the further
// they are, alternating above and below the winner.
void TNeuQuant::MoveNeighbours(int neuron, int radius, int b, int g, int r) {
  const int low = std::max(neuron - radius, -1);
  const int high = std::min(neuron + radius, Size());
  int above = neuron + 1, below = neuron - 1, distance = 0;
  const auto pull = [&](int index, int power) {
    Neuron& n = network_[static_cast<size_t>(index)];
    n.b -= power * (n.b - b) / kAlphaRadBias;
    n.g -= power * (n.g - g) / kAlphaRadBias;
    n.r -= power * (n.r - r) / kAlphaRadBias;
  };
  while (above < high || below > low) {
    const int power = radiusPower_[static_cast<size_t>(++distance)];
    if (above < high) pull(above++, power);
    if (below > low) pull(below--, power);
  }
}

void TNeuQuant::Learn(const std::vector<TBGRTriple>& samples, int samplingFactor) {
  const int64_t count = static_cast<int64_t>(samples.size());
  const int alphaDecrease = 30 + (samplingFactor - 1) / 3;
  const int64_t delta = std::max<int64_t>(count / kCycles, 1);
  int alpha = kInitialAlpha;
  int radiusScaled = (Size() >> 3) << kRadiusBiasShift;
  int radius = 0;
  const auto setRadius = [&]() {
    radius = radiusScaled >> kRadiusBiasShift;
    if (radius <= 1) radius = 0;
    for (int j = 0; j < radius; ++j)
      radiusPower_[static_cast<size_t>(j)] =
          alpha * (((radius * radius - j * j) * kRadBias) / (radius * radius));
  };
  setRadius();
  for (int64_t i = 0; i < count;) {
    const TBGRTriple& s = samples[static_cast<size_t>(i)];
    const int b = s.blue << kNetBiasShift, g = s.green << kNetBiasShift, r = s.red << kNetBiasShift;
    const int winner = Contest(b, g, r);
    MoveNeuron(winner, alpha, b, g, r);
    if (radius) MoveNeighbours(winner, radius, b, g, r);
    if (++i % delta == 0) {
      alpha -= alpha / alphaDecrease;
      radiusScaled -= radiusScaled / kRadiusDecrease;
      setRadius();
    }
  }
  Unbias();
  BuildIndex();
}

void TNeuQuant::Unbias() {
  const auto unscale = [](int v) {
    return std::clamp((v + (1 << (kNetBiasShift - 1))) >> kNetBiasShift, 0, 255);
  };
  for (size_t i = 0; i < network_.size(); ++i) {
    Neuron& n = network_[i];
    n = {unscale(n.b), unscale(n.g), unscale(n.r), static_cast<int>(i)};
    colours_[i] = {static_cast<uint8_t>(n.b), static_cast<uint8_t>(n.g), static_cast<uint8_t>(n.r)};
  }
}

// Sorts the neurons by green and records, for each green value, where the
// search for it starts.
void TNeuQuant::BuildIndex() {
  const int size = Size();
  int previous = 0, start = 0;
  for (int i = 0; i < size; ++i) {
    int smallest = i;
    for (int j = i + 1; j < size; ++j)
      if (network_[static_cast<size_t>(j)].g < network_[static_cast<size_t>(smallest)].g)
        smallest = j;
    std::swap(network_[static_cast<size_t>(i)], network_[static_cast<size_t>(smallest)]);
    const int green = network_[static_cast<size_t>(i)].g;
    if (green != previous) {
      greenIndex_[previous] = (start + i) >> 1;
      for (int j = previous + 1; j < green; ++j) greenIndex_[j] = i;
      previous = green;
      start = i;
    }
  }
  greenIndex_[previous] = (start + size - 1) >> 1;
  for (int j = previous + 1; j < 256; ++j) greenIndex_[j] = size - 1;
}

TBGRTriple TNeuQuant::Colour(int neuron) const {
  return colours_[static_cast<size_t>(neuron)];
}

int TNeuQuant::Nearest(TBGRTriple colour) const {
  const int b = colour.blue, g = colour.green, r = colour.red;
  const int size = Size();
  int bestDistance = 1000, best = 0;
  int up = greenIndex_[g], down = up - 1;
  // Both directions stop once the green difference alone is no better.
  const auto consider = [&](const Neuron& n, int greenDistance) {
    int distance = greenDistance + std::abs(n.b - b);
    if (distance >= bestDistance) return;
    distance += std::abs(n.r - r);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = n.index;
    }
  };
  while (up < size || down >= 0) {
    if (up < size) {
      const Neuron& n = network_[static_cast<size_t>(up)];
      const int greenDistance = n.g - g;
      if (greenDistance >= bestDistance) {
        up = size;
      } else {
        ++up;
        consider(n, std::abs(greenDistance));
      }
    }
    if (down >= 0) {
      const Neuron& n = network_[static_cast<size_t>(down)];
      const int greenDistance = g - n.g;
      if (greenDistance >= bestDistance) {
        down = -1;
      } else {
        --down;
        consider(n, std::abs(greenDistance));
      }
    }
  }
  return best;
}
