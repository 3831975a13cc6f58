// Bands of a page: rows decoded from the strips or tiles that hold them, as a page of their own.
#include <algorithm>
#include <stdexcept>

#include "io/tiff/read/tiff_page_state.h"
#include "io/tiff/read/ycbcr.h"

namespace {

// Rounds up for a >= 0: CeilDiv(100, 16) is 115 / 16 = 7. A divisor of zero or less gives 0, so a
// page without a strip or tile size counts no chunks instead of dividing by zero.
int64_t CeilDiv(int64_t a, int64_t b) {
  return b > 0 ? (a + b - 1) / b : 0;
}

// Entries [first, first + count) of each plane of `perPlane` entries, plane after plane.
template <class T>
std::vector<T> PlaneSlices(const std::vector<T>& all, int64_t perPlane, int64_t first,
                           int64_t count, int64_t planes) {
  std::vector<T> out;
  for (int64_t k = 0; k < planes; ++k)
    for (int64_t i = first; i < first + count; ++i) {
      const int64_t at = k * perPlane + i;
      // `at` rises through both loops, so entries a short table lacks fall off the end of the
      // result, and those kept still line up with chunkOfPage.
      if (at < static_cast<int64_t>(all.size())) out.push_back(all[static_cast<size_t>(at)]);
    }
  return out;
}

}  // namespace

int TiffPage::State::BandUnit() const {
  const TTIFFVars& v = Vars;
  if (OldJpegPage(v)) return std::max(v.ImageLength, 1);
  const int unit = TiledPage(v) ? v.TileLength : v.RowsPerStrip;
  // The lower bound lets callers divide by the unit; the upper one makes a page of 100 rows in
  // 256-row tiles a single band of 100.
  return std::clamp(unit, 1, std::max(v.ImageLength, 1));
}

// Copies the page's context, shortens it to the band and cuts its tables to match. chunkOfPage[i]
// becomes the page's index of the band's chunk i. With 100 rows in strips of 16, two separate
// planes and rows 32 to 63 wanted, perPlane is 7, first 2 and count 2, which gives 2, 3, 9, 10.
TTIFFVars BandOf(const TTIFFVars& page, int firstRow, int rows, std::vector<int32_t>& chunkOfPage) {
  TTIFFVars band = page;
  band.ImageLength = std::max(0, std::min(rows, page.ImageLength - firstRow));
  const bool tiled = TiledPage(page);
  std::vector<uint64_t> offsets = tiled ? page.TileOffsets : page.StripOffsets;
  std::vector<uint64_t> counts = tiled ? page.TileByteCounts : page.StripByteCounts;
  // Tiled pages may give their tables as strips (the tile loop reads them there too).
  if (tiled && offsets.empty()) {
    offsets = page.StripOffsets;
    counts = page.StripByteCounts;
  }
  const int64_t unit = tiled ? page.TileLength : page.RowsPerStrip;
  const int64_t across = tiled ? CeilDiv(page.ImageWidth, page.TileWidth) : 1;
  const int64_t perPlane = CeilDiv(page.ImageLength, unit) * across;
  // The plane count comes from the table's length, not from SamplesPerPixel: 21 offsets at 7 a
  // plane are 3 planes. A table shorter than one plane still counts as one.
  const int64_t planes = page.PlanarConfig == kPlanarSeparate && perPlane > 0
                             ? std::max<int64_t>(1, static_cast<int64_t>(offsets.size()) / perPlane)
                             : 1;
  // Whole rows of tiles are skipped: on a page 1000 wide with 256 x 256 tiles, across is 4, so row
  // 512 starts at tile 2 * 4 = 8.
  const int64_t first = firstRow / std::max<int64_t>(unit, 1) * across;
  const int64_t count = CeilDiv(band.ImageLength, unit) * across;
  chunkOfPage.clear();
  for (int64_t k = 0; k < planes; ++k)
    for (int64_t i = first; i < first + count; ++i)
      chunkOfPage.push_back(static_cast<int32_t>(k * perPlane + i));
  (tiled ? band.TileOffsets : band.StripOffsets) =
      PlaneSlices(offsets, perPlane, first, count, planes);
  (tiled ? band.TileByteCounts : band.StripByteCounts) =
      PlaneSlices(counts, perPlane, first, count, planes);
  return band;
}

int TiffPage::BandRows(int wanted) const {
  const int unit = state_->BandUnit();
  // Rounds down to whole units but never below one: with a unit of 16, 40 wanted rows give 32 and
  // 5 give 16. The result may pass the page's end; BandOf trims it.
  return std::max(1, wanted / unit) * unit;
}

namespace {
// While a band is decoded: the band's context stands in the page's place, and the record asks
// for no turn (the page's orientation needs it whole). Both are put back however it ends.
class BandScope {
 public:
  BandScope(TTIFFVars& pageVars, TTIFFVars& bandVars, bool swap, TIOParamsVals& params)
      : page_(pageVars),
        band_(bandVars),
        swapped_(swap),
        params_(params),
        orientation_(params.AdjustOrientation) {
    // Decode works on the state's Vars, so exchanging the contents makes it decode the band. The
    // damage and mask pointer it stores there leave with the band when the destructor swaps back.
    if (swapped_) std::swap(page_, band_);
    params_.AdjustOrientation = 0;
  }
  ~BandScope() {
    if (swapped_) std::swap(page_, band_);
    params_.AdjustOrientation = orientation_;
  }
  // A copy would swap a second time on destruction and leave the band in the page's place.
  BandScope(const BandScope&) = delete;
  BandScope& operator=(const BandScope&) = delete;

 private:
  TTIFFVars& page_;
  TTIFFVars& band_;
  const bool swapped_;
  TIOParamsVals& params_;
  const uint8_t orientation_;
};
}  // namespace

TiffVerdict TiffPage::DecodeBand(int firstRow, int rows, TIEBitmap& band,
                                 std::unique_ptr<TIEMask>& alpha, TIOParamsVals& params,
                                 ProgressRecord& progress, const TiffDecodeOptions& options) {
  State& s = *state_;
  if (firstRow < 0 || firstRow % s.BandUnit() != 0)
    throw std::invalid_argument("a band must start on the first row of a strip or a tile");
  // A whole page is decoded from its own context: nothing is swapped, chunkOfPage stays empty and
  // the damage needs no renumbering.
  const bool whole = OldJpegPage(s.Vars) || (firstRow == 0 && rows >= s.Vars.ImageLength);
  std::vector<int32_t> chunkOfPage;
  TTIFFVars bandVars = whole ? TTIFFVars{} : BandOf(s.Vars, firstRow, rows, chunkOfPage);
  // Must follow BandOf, which reads the page's context, and be declared after bandVars, so that
  // the swap back happens while bandVars still exists.
  const BandScope scope(s.Vars, bandVars, !whole, params);
  TiffVerdict verdict = Decode(band, alpha, params, progress, options);
  // The band's strips and rows as the page's.
  const auto inPage = [&](TiffDamage& d) {
    if (d.Chunk >= 0 && d.Chunk < static_cast<int32_t>(chunkOfPage.size()))
      d.Chunk = chunkOfPage[static_cast<size_t>(d.Chunk)];
    d.Row += firstRow;
    d.EndRow += firstRow;
  };
  // Without a fault the record has no place to shift, and adding firstRow would invent one.
  if (!whole && verdict.Damage.Fault != CodecFault::kNone) inPage(verdict.Damage);
  if (!whole)
    for (TiffDamage& d : verdict.Damaged) inPage(d);
  return verdict;
}

bool TiffPage::ReadsRowsAlone() const {
  const State& s = *state_;
  const TTIFFVars& v = s.Vars;
  if (!s.Verdict.Shown() || TiledPage(v) || OldJpegPage(v) || RawYCbCr(v) ||
      v.Compression != kCompressionNone || v.PlanarConfig == kPlanarSeparate)
    return false;
  const int64_t rowBytes = StoredRowBytes(v);
  const int unit = s.BandUnit();
  const int64_t strips = CeilDiv(v.ImageLength, unit);
  if (rowBytes <= 0 || static_cast<int64_t>(v.StripOffsets.size()) < strips ||
      static_cast<int64_t>(v.StripByteCounts.size()) < strips)
    return false;
  for (int64_t i = 0; i < strips; ++i) {
    // The last strip needs just the rows left: with 100 rows in strips of 16, strip 6 needs 100 -
    // 96 = 4 rows.
    const int64_t need = std::min<int64_t>(unit, v.ImageLength - i * unit) * rowBytes;
    const auto at = static_cast<size_t>(i);
    if (v.StripByteCounts[at] < static_cast<uint64_t>(need) ||
        BytesAvailableAt(s.Dir, v.StripOffsets[at]) < need)
      return false;
  }
  return true;
}

TiffVerdict TiffPage::DecodeRows(const std::vector<int>& rows, TIEBitmap& picked,
                                 std::unique_ptr<TIEMask>& alpha, TIOParamsVals& params,
                                 ProgressRecord& progress) {
  if (!ReadsRowsAlone()) throw std::invalid_argument("the page's rows cannot be read alone");
  State& s = *state_;
  const int unit = s.BandUnit();
  const int64_t rowBytes = StoredRowBytes(s.Vars);
  // A page of one-row strips, one for each row asked for: a few hundred small reads, which
  // cost more to hand to the workers one by one than to decode here.
  TTIFFVars rowsVars = s.Vars;
  rowsVars.InTurn = true;
  rowsVars.ImageLength = static_cast<int>(rows.size());
  rowsVars.RowsPerStrip = 1;
  rowsVars.StripOffsets.clear();
  rowsVars.StripByteCounts.assign(rows.size(), static_cast<uint64_t>(rowBytes));
  // Rows may come in any order or repeat, since each gets its own offset. With strips of 16, row
  // 37 lies in strip 2, 5 rows in, so 5 * rowBytes is added to that strip's offset. A bad row
  // throws before the swap, with the page's context untouched.
  for (const int y : rows) {
    if (y < 0 || y >= s.Vars.ImageLength) throw std::invalid_argument("no such row in the page");
    rowsVars.StripOffsets.push_back(s.Vars.StripOffsets[static_cast<size_t>(y / unit)] +
                                    static_cast<uint64_t>(y % unit * rowBytes));
  }
  const BandScope scope(s.Vars, rowsVars, true, params);
  // Runs with default options, so damage refuses the result. The verdict's damage counts strips
  // and rows of `picked`, not of the page.
  return Decode(picked, alpha, params, progress);
}
