/*
 * Decodes one narrow kind of TIFF into a 24-bit system bitmap by loading the whole file into
 * memory and following the offsets inside it. Bytes wraps that memory, takes the byte order from
 * the first byte and checks ranges on request. ReadPlainRgbTiff gathers the first directory's
 * short and long tags in a map, rejects what does not match the expected layout, then copies the
 * pixels row by row through the strip offsets.
 */
#include "plain_tiff.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace e2e {
namespace {

class Bytes {
 public:
  explicit Bytes(std::vector<uint8_t> data) : data_(std::move(data)) {
    big_ = data_.size() >= 2 && data_[0] == 'M';
  }
  bool Has(uint64_t at, uint64_t n) const { return at + n <= data_.size(); }
  uint32_t U16(uint64_t at) const {
    if (!Has(at, 2)) return 0;
    return big_ ? (data_[at] << 8 | data_[at + 1]) : (data_[at + 1] << 8 | data_[at]);
  }
  uint32_t U32(uint64_t at) const {
    return big_ ? (U16(at) << 16 | U16(at + 2)) : (U16(at + 2) << 16 | U16(at));
  }
  // Unchecked, unlike U16: call Has for the whole range first.
  const uint8_t* At(uint64_t at) const { return data_.data() + at; }

 private:
  std::vector<uint8_t> data_;
  bool big_ = false;
};

}  // namespace

bool ReadPlainRgbTiff(const std::string& path, SystemBitmap& bitmap) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const Bytes file(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
  if (!file.Has(0, 8) || file.U16(2) != 42) return false;
  const uint32_t ifd = file.U32(4);
  const uint32_t count = file.U16(ifd);
  // Each tag's values: short or long, inline when they fit in four bytes.
  std::map<uint32_t, std::vector<uint32_t>> tags;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t entry = ifd + 2 + 12ull * i;
    if (!file.Has(entry, 12)) return false;
    const uint32_t type = file.U16(entry + 2), n = file.U32(entry + 4);
    const uint32_t size = type == 3 ? 2 : type == 4 ? 4 : 0;
    if (size == 0 || n > 1u << 20) continue;
    // Three shorts take 6 bytes, so the entry holds their offset; one short takes 2 and sits in
    // the entry itself, at byte 8.
    const uint64_t values = uint64_t{size} * n <= 4 ? entry + 8 : file.U32(entry + 8);
    if (!file.Has(values, uint64_t{size} * n)) return false;
    auto& v = tags[file.U16(entry)];
    for (uint32_t k = 0; k < n; ++k)
      v.push_back(size == 2 ? file.U16(values + 2 * k) : file.U32(values + 4 * k));
  }
  const auto one = [&](uint32_t tag, uint32_t fallback) {
    return tags.count(tag) ? tags[tag].at(0) : fallback;
  };
  const uint32_t width = one(256, 0), height = one(257, 0);
  if (width == 0 || height == 0 || width > 10000 || height > 10000) return false;
  if (one(259, 1) != 1 || one(262, 0) != 2 || one(277, 1) != 3 || one(258, 8) != 8 ||
      one(284, 1) != 1)
    return false;
  const std::vector<uint32_t>& offsets = tags[273];
  const uint32_t rowsPerStrip = one(278, height);
  // Rounds up to the strips needed: 150 rows at 64 a strip give (150 + 63) / 64 = 3.
  if (rowsPerStrip == 0 || offsets.size() < (height + rowsPerStrip - 1) / rowsPerStrip)
    return false;
  bitmap.SetPixelFormat(SysPixelFormat::Bit24);
  bitmap.SetSize(static_cast<int>(width), static_cast<int>(height));
  for (uint32_t y = 0; y < height; ++y) {
    // Row 70 at 64 rows a strip is row 6 of strip 1; with width 200 it starts 6 * 200 * 3 = 3600
    // bytes into it.
    const uint64_t at = offsets[y / rowsPerStrip] + uint64_t{y % rowsPerStrip} * width * 3;
    if (!file.Has(at, uint64_t{width} * 3)) return false;
    const uint8_t* from = file.At(at);
    uint8_t* to = bitmap.ScanLine(static_cast<int>(y));
    for (uint32_t x = 0; x < width; ++x) {
      to[3 * x] = from[3 * x + 2];  // stored blue, green, red
      to[3 * x + 1] = from[3 * x + 1];
      to[3 * x + 2] = from[3 * x];
    }
  }
  return true;
}

}  // namespace e2e
