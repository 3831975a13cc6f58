/*
 * Chooses a small palette for a 24-bit bitmap from colour statistics. One pass over the pixels
 * fills the histogram; after that the work is done on its cells, so its cost does not grow with
 * the image. Boxes of cells are cut in two until there are enough of them or none can be cut.
 * Their means then go through Refine, which ignores the box borders and lets a cell join a nearer
 * entry.
 */
#include "imaging/iehistquant.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {
constexpr int kSide = 32;  // cells per channel: 5 bits of each
constexpr int kRefineRounds = 4;

// Holds sums that can be added and subtracted, so a box's mean and error follow without going back
// to its pixels.
struct Stats {
  uint64_t count = 0;
  uint64_t sum[3] = {};  // red, green, blue
  uint64_t squares = 0;  // of all three channels together

  void Add(const Stats& o) {
    count += o.count;
    for (int c = 0; c < 3; ++c) sum[c] += o.sum[c];
    squares += o.squares;
  }
  // The counters are unsigned, so o must be a part of this set; otherwise they wrap round.
  Stats Minus(const Stats& o) const {
    Stats s = *this;
    s.count -= o.count;
    for (int c = 0; c < 3; ++c) s.sum[c] -= o.sum[c];
    s.squares -= o.squares;
    return s;
  }
  // Sum of squared distances of the colours to their mean.
  double Error() const {
    // Computed as squares - sum * sum / count over the channels. Reds 10 and 20 without green or
    // blue give 500 - 900 / 2 = 50, which is 25 + 25 around the mean 15.
    if (count == 0) return 0;
    double e = static_cast<double>(squares);
    for (int c = 0; c < 3; ++c)
      e -= static_cast<double>(sum[c]) * static_cast<double>(sum[c]) / count;
    return std::max(e, 0.0);
  }
  TBGRTriple Mean() const {
    const auto channel = [this](int c) {
      // Adding half the count rounds to nearest: a sum of 5 over 2 pixels gives 3. The count must
      // not be zero.
      return static_cast<uint8_t>((sum[c] + count / 2) / count);
    };
    return {channel(2), channel(1), channel(0)};
  }
};

class Histogram {
 public:
  explicit Histogram(TIEBitmap& rgb24) : cells_(kSide * kSide * kSide) {
    const int width = rgb24.Width(), height = rgb24.Height();
    for (int y = 0; y < height; ++y) {
      const uint8_t* p = rgb24.RowPointer(y);
      for (int x = 0; x < width; ++x, p += 3) {
        // Pixels lie blue, green, red, while cells and sums run red first. Cell (1, 2, 3) is
        // number (1 * 32 + 2) * 32 + 3 = 1091.
        Stats& s = cells_[static_cast<size_t>(Cell(p[2] >> 3, p[1] >> 3, p[0] >> 3))];
        ++s.count;
        s.sum[0] += p[2];
        s.sum[1] += p[1];
        s.sum[2] += p[0];
        s.squares += uint64_t{p[2]} * p[2] + uint64_t{p[1]} * p[1] + uint64_t{p[0]} * p[0];
      }
    }
  }
  static int Cell(int r, int g, int b) { return (r * kSide + g) * kSide + b; }
  const Stats& At(int r, int g, int b) const { return cells_[static_cast<size_t>(Cell(r, g, b))]; }
  const std::vector<Stats>& Cells() const { return cells_; }

 private:
  std::vector<Stats> cells_;
};

struct Box {
  int lo[3], hi[3];  // inclusive cell ranges of red, green, blue
  Stats stats;
  bool splittable = false;
};

template <class F>
void ForEachCell(const Histogram& h, const Box& box, F f) {
  for (int r = box.lo[0]; r <= box.hi[0]; ++r)
    for (int g = box.lo[1]; g <= box.hi[1]; ++g)
      for (int b = box.lo[2]; b <= box.hi[2]; ++b)
        if (const Stats& s = h.At(r, g, b); s.count) f(r, g, b, s);
}

// The statistics of a box, its bounds shrunk to the occupied cells.
Box Measure(const Histogram& h, const Box& range) {
  // The bounds start inside out so that the first occupied cell sets them all. Without one they
  // stay so, and the count stays 0.
  Box box{{kSide, kSide, kSide}, {-1, -1, -1}, {}, false};
  ForEachCell(h, range, [&](int r, int g, int b, const Stats& s) {
    const int at[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
      box.lo[c] = std::min(box.lo[c], at[c]);
      box.hi[c] = std::max(box.hi[c], at[c]);
    }
    box.stats.Add(s);
  });
  box.splittable = box.stats.count > 0 &&
                   (box.lo[0] < box.hi[0] || box.lo[1] < box.hi[1] || box.lo[2] < box.hi[2]);
  return box;
}

// Cuts the box across one channel where the halves' summed error is least.
std::optional<std::pair<Box, Box>> Split(const Histogram& h, const Box& box) {
  // Totals per slice let a running sum try the cuts without visiting the cells again.
  Stats slices[3][kSide];
  ForEachCell(h, box, [&](int r, int g, int b, const Stats& s) {
    slices[0][r].Add(s);
    slices[1][g].Add(s);
    slices[2][b].Add(s);
  });
  double bestError = -1;
  int bestAxis = -1, bestCut = 0;
  for (int axis = 0; axis < 3; ++axis) {
    Stats left;
    // cut is the last slice of the low half, so it stops before hi: a range of 3 to 6 is tried
    // after 3, 4 and 5.
    for (int cut = box.lo[axis]; cut < box.hi[axis]; ++cut) {
      left.Add(slices[axis][cut]);
      const Stats right = box.stats.Minus(left);
      if (left.count == 0 || right.count == 0) continue;
      const double error = left.Error() + right.Error();
      if (bestAxis < 0 || error < bestError) {
        bestError = error;
        bestAxis = axis;
        bestCut = cut;
      }
    }
  }
  if (bestAxis < 0) return std::nullopt;
  Box low = box, high = box;
  low.hi[bestAxis] = bestCut;
  high.lo[bestAxis] = bestCut + 1;
  return std::make_pair(Measure(h, low), Measure(h, high));
}

int SquaredDistance(const int a[3], TBGRTriple b) {
  const int dr = a[0] - b.red, dg = a[1] - b.green, db = a[2] - b.blue;
  return dr * dr + dg * dg + db * db;
}

// Moves each entry to the mean of the cells nearest to it.
void Refine(const Histogram& h, std::vector<TBGRTriple>& palette) {
  std::vector<Stats> clusters(palette.size());
  for (int round = 0; round < kRefineRounds; ++round) {
    std::fill(clusters.begin(), clusters.end(), Stats{});
    for (const Stats& s : h.Cells()) {
      if (!s.count) continue;
      // A cell moves as a whole, judged by its mean colour, so its pixels are never parted between
      // entries.
      const int mean[3] = {static_cast<int>(s.sum[0] / s.count),
                           static_cast<int>(s.sum[1] / s.count),
                           static_cast<int>(s.sum[2] / s.count)};
      size_t nearest = 0;
      int best = SquaredDistance(mean, palette[0]);
      for (size_t i = 1; i < palette.size(); ++i) {
        const int d = SquaredDistance(mean, palette[i]);
        if (d < best) {
          best = d;
          nearest = i;
        }
      }
      clusters[nearest].Add(s);
    }
    // An entry that attracted no cells keeps its colour, since Mean would divide by zero.
    for (size_t i = 0; i < palette.size(); ++i)
      if (clusters[i].count) palette[i] = clusters[i].Mean();
  }
}
}  // namespace

std::vector<TBGRTriple> HistogramPalette(TIEBitmap& rgb24, int colours) {
  const Histogram histogram(rgb24);
  std::vector<Box> boxes{Measure(histogram, Box{{0, 0, 0}, {kSide - 1, kSide - 1, kSide - 1}, {}})};
  // Without pixels there is no mean to take, and Refine needs at least one entry.
  if (boxes[0].stats.count == 0) return {};
  while (static_cast<int>(boxes.size()) < colours) {
    size_t worst = boxes.size();
    double worstError = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      const double error = boxes[i].stats.Error();
      // The first splittable box is taken whatever its error; later ones must exceed it.
      if (boxes[i].splittable && (worst == boxes.size() || error > worstError)) {
        worst = i;
        worstError = error;
      }
    }
    if (worst == boxes.size()) break;
    auto halves = Split(histogram, boxes[worst]);
    if (!halves) {
      // Without this mark the same box would be picked again and the loop would not end.
      boxes[worst].splittable = false;
      continue;
    }
    boxes[worst] = halves->first;
    boxes.push_back(halves->second);
  }
  std::vector<TBGRTriple> palette;
  for (const Box& box : boxes) palette.push_back(box.stats.Mean());
  Refine(histogram, palette);
  return palette;
}
