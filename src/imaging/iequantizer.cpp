/*
 * Reduces a bitmap to a palette of at most 256 colours and translates pixels into its indexes.
 * Analyse runs in the constructor, picks one of five methods and fills the palette; TripleIndex
 * and IndexRow then look colours up in the way that method needs. Outside the grey ramp, lookups
 * go through a hash table first. Except with an exact palette, a miss adds to that table, so
 * translating pixels changes the object.
 */
#include "imaging/iequantizer.h"

#include <algorithm>

#include "imaging/iehistquant.h"
#include "imaging/ieneuquant.h"

// Colour -> palette index by open addressing. For the exact colours of a small
// image it never fills up; as a cache of searches it starts afresh when half full.
class TIEQuantizer::ColourTable {
 public:
  // The size is a power of two, which Mask relies on to wrap the slot number.
  explicit ColourTable(int bits)
      : bits_(bits), keys_(size_t{1} << bits, 0), values_(keys_.size()) {}

  // Probing ends at a free slot, and Insert keeps at least half of them free, so a missing colour
  // cannot loop forever.
  int Find(uint32_t colour) const {
    for (size_t slot = Slot(colour);; slot = (slot + 1) & Mask()) {
      if (keys_[slot] == colour + 1) return values_[slot];
      if (keys_[slot] == 0) return -1;
    }
  }
  void Insert(uint32_t colour, int index) {
    // With 65536 slots, 32768 colours fit and the next insertion empties the table first. The old
    // values can stay, because a value is read only after its key matches.
    if (2 * (count_ + 1) > keys_.size()) {
      std::fill(keys_.begin(), keys_.end(), 0);
      count_ = 0;
    }
    size_t slot = Slot(colour);
    while (keys_[slot] != 0 && keys_[slot] != colour + 1) slot = (slot + 1) & Mask();
    if (keys_[slot] == 0) ++count_;
    // Colour 0xFFFFFFFF cannot be stored, as its key would wrap to 0.
    keys_[slot] = colour + 1;  // 0 marks a free slot
    values_[slot] = static_cast<uint8_t>(index);
  }

 private:
  size_t Mask() const { return keys_.size() - 1; }
  // The product wraps at 32 bits and its top bits choose the slot, so bits_ must be at least 1.
  size_t Slot(uint32_t colour) const { return (colour * 2654435761u) >> (32 - bits_); }

  int bits_;
  std::vector<uint32_t> keys_;
  std::vector<uint8_t> values_;
  size_t count_ = 0;
};

namespace {
constexpr int kExactTableBits = 10;  // room for 257 colours at a low load
constexpr int kCacheBits = 16;

bool IsGreyTriple(TBGRTriple t) {
  return t.red == t.green && t.green == t.blue;
}

// The learning samples in learning order, read with one pass over the rows:
// the samples are first grouped by the row they fall in.
std::vector<TBGRTriple> GatherSamples(TIEBitmap& rgb24, const TNeuQuantSampling& sampling) {
  const int width = rgb24.Width(), height = rgb24.Height();
  const size_t count = static_cast<size_t>(sampling.count);
  // Counts go one place up, so that the running sum turns them into start positions: rows with 2,
  // 0 and 3 samples give 0, 2, 2, 5.
  std::vector<uint32_t> rowStart(static_cast<size_t>(height) + 1, 0);
  for (size_t k = 0; k < count; ++k)
    ++rowStart[static_cast<size_t>(sampling.PixelOf(static_cast<int64_t>(k)) / width) + 1];
  for (int y = 0; y < height; ++y)
    rowStart[static_cast<size_t>(y) + 1] += rowStart[static_cast<size_t>(y)];
  std::vector<uint32_t> byRow(count);
  // A separate cursor per row, since rowStart is still needed as the row limits below.
  std::vector<uint32_t> next(rowStart.begin(), rowStart.end() - 1);
  for (size_t k = 0; k < count; ++k)
    byRow[next[static_cast<size_t>(sampling.PixelOf(static_cast<int64_t>(k)) / width)]++] =
        static_cast<uint32_t>(k);

  std::vector<TBGRTriple> samples(count);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = rgb24.RowPointer(y);
    for (uint32_t i = rowStart[static_cast<size_t>(y)]; i < rowStart[static_cast<size_t>(y) + 1];
         ++i) {
      const uint32_t k = byRow[i];
      const int64_t x = sampling.PixelOf(k) - int64_t{y} * width;
      // Stored under k, not in reading order: the network's learning rate falls as it goes, so the
      // order affects the result.
      samples[k] = {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    }
  }
  return samples;
}
}  // namespace

// The upper limit of 256 lets an index fit in the byte that IndexRow and the table store.
TIEQuantizer::TIEQuantizer(TIEBitmap& source, int colours)
    : colours_(std::clamp(colours, 1, 256)), palette_(static_cast<size_t>(colours_)) {
  Analyse(source);
}

// Defined here, where ColourTable is a complete type and can be destroyed.
TIEQuantizer::~TIEQuantizer() = default;

void TIEQuantizer::Analyse(TIEBitmap& source) {
  const TIEPixelFormat format = source.PixelFormat();
  if (format == iePalette8) {
    method_ = Method::SourcePalette;
    grey_ = true;
    for (int i = 0; i < source.PaletteCount(); ++i) {
      TBGRTriple entry{};
      source.GetPaletteEntry(i, entry);
      // Entries past the limit are dropped, though they still count towards grey_. Their colours
      // later map to the nearest entry kept.
      if (i < colours_) palette_[static_cast<size_t>(i)] = entry;
      grey_ = grey_ && IsGreyTriple(entry);
    }
    used_ = std::min(colours_, source.PaletteCount());
    table_ = std::make_unique<ColourTable>(kCacheBits);
    return;
  }
  // A grey 24-bit image makes ScanColours return false and falls through to the ramp, as do the
  // remaining formats, whose pixels are not examined.
  if (format == ieRGB24 && ScanColours(source)) return;
  // Grey: the ramp.
  method_ = Method::GreyRamp;
  grey_ = true;
  for (int i = 0; i < colours_; ++i) {
    // Four colours give 0, 64, 128 and 192. TripleIndex is the counterpart: a red of 200 gives 200
    // * 4 / 256 = 3, the entry 192.
    const uint8_t v = static_cast<uint8_t>(TruncToInt(256.0 / colours_ * i));
    palette_[static_cast<size_t>(i)] = {v, v, v};
  }
  used_ = colours_;
}

// One pass finds out both whether the image is grey and whether it has at most
// N colours; it ends as soon as neither question is open. False when grey.
bool TIEQuantizer::ScanColours(TIEBitmap& source) {
  const int width = source.Width(), height = source.Height();
  auto exact = std::make_unique<ColourTable>(kExactTableBits);
  bool grey = true, few = true;
  int found = 0;
  uint32_t previous = 0xFFFFFFFF;
  for (int y = 0; y < height && (grey || few); ++y) {
    const uint8_t* p = source.RowPointer(y);
    for (int x = 0; x < width && (grey || few); ++x, p += 3) {
      const TBGRTriple t{p[0], p[1], p[2]};
      grey = grey && IsGreyTriple(t);
      const uint32_t colour = TripleToColor(t);
      // Runs of one colour skip the table. The grey test has to come before this, as it must go on
      // after few has become false.
      if (!few || colour == previous) continue;
      previous = colour;
      if (exact->Find(colour) >= 0) continue;
      // Here a colour beyond the limit has turned up, for instance the 17th of 16.
      if (found == colours_) {
        few = false;
        continue;
      }
      exact->Insert(colour, found);
      palette_[static_cast<size_t>(found++)] = t;
    }
  }
  // Grey wins over few, so an image of two greys still gets the ramp. An image without pixels ends
  // here too.
  if (grey) {
    std::fill(palette_.begin(), palette_.end(), TBGRTriple{});
    return false;
  }
  grey_ = false;
  if (few) {
    method_ = Method::Exact;
    used_ = found;
    // The table already maps each colour to its palette position, in order of first appearance, so
    // it serves the lookups as it is.
    table_ = std::move(exact);
    return true;
  }
  std::fill(palette_.begin(), palette_.end(), TBGRTriple{});
  if (colours_ >= 128) {
    method_ = Method::NeuralNet;
    const TNeuQuantSampling sampling = TNeuQuantSampling::For(int64_t{width} * height);
    // The network is kept after training because Search asks it for the nearest neuron. There is
    // one neuron per entry, so a neuron's original position is the palette index.
    network_ = std::make_unique<TNeuQuant>(colours_);
    network_->Learn(GatherSamples(source, sampling), sampling.factor);
    for (int i = 0; i < colours_; ++i) palette_[static_cast<size_t>(i)] = network_->Colour(i);
    used_ = colours_;
  } else {
    method_ = Method::Histogram;
    const std::vector<TBGRTriple> chosen = HistogramPalette(source, colours_);
    std::copy(chosen.begin(), chosen.end(), palette_.begin());
    // The histogram may yield fewer colours than asked for; used_ keeps the blank entries behind
    // them out of the search.
    used_ = static_cast<int>(chosen.size());
  }
  table_ = std::make_unique<ColourTable>(kCacheBits);
  return true;
}

int TIEQuantizer::NearestEntry(TBGRTriple c) const {
  // On equal distances the lower index wins, and an empty palette gives 0.
  int best = 0, bestDistance = INT32_MAX;
  for (int i = 0; i < used_; ++i) {
    const TBGRTriple& e = palette_[static_cast<size_t>(i)];
    const int dr = e.red - c.red, dg = e.green - c.green, db = e.blue - c.blue;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

int TIEQuantizer::Search(TBGRTriple colour) const {
  return method_ == Method::NeuralNet ? network_->Nearest(colour) : NearestEntry(colour);
}

int TIEQuantizer::TripleIndex(TBGRTriple colour) {
  // Must come first, as Analyse creates no table for the ramp. Red alone is enough for a grey
  // colour.
  if (method_ == Method::GreyRamp) return colour.red * colours_ / 256;
  const uint32_t key = TripleToColor(colour);
  const int known = table_->Find(key);
  if (known >= 0) return known;
  // A colour outside an exact palette is rare: searched but not remembered,
  // so that the exact table stays exact.
  if (method_ == Method::Exact) return NearestEntry(colour);
  const int index = Search(colour);
  // This may empty a half-full cache, which costs repeated searches but does not change the
  // indexes.
  table_->Insert(key, index);
  return index;
}

void TIEQuantizer::IndexRow(const uint8_t* bgr, int width, uint8_t* indexes) {
  TBGRTriple previous{};
  // No index yet, so the first pixel is looked up even if it equals the initial previous. After
  // that, a run of equal pixels costs one lookup.
  int index = -1;
  for (int x = 0; x < width; ++x, bgr += 3) {
    const TBGRTriple t{bgr[0], bgr[1], bgr[2]};
    if (index < 0 || !(t == previous)) {
      index = TripleIndex(t);
      previous = t;
    }
    indexes[x] = static_cast<uint8_t>(index);
  }
}
