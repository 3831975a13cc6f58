// Builds small TIFF files in memory for the reader's tests: any tags, either byte order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "io/tiff/tags.h"
#include "platform/stream.h"

class TiffTestFile {
 public:
  explicit TiffTestFile(bool littleEndian = true) : le_(littleEndian) {
    bytes_ = {uint8_t(le_ ? 'I' : 'M'), uint8_t(le_ ? 'I' : 'M')};
    Put16(bytes_, kTiffVersion);
    Put32(bytes_, 0);  // first IFD, patched by Build
    pages_.emplace_back();
  }

  // Appends raw bytes (strip data, values) and returns their offset.
  uint32_t AddData(const std::vector<uint8_t>& data) {
    const uint32_t at = static_cast<uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    if (bytes_.size() % 2) bytes_.push_back(0);
    return at;
  }

  // A tag of numbers of a 1-, 2- or 4-byte type, written in the file's byte order.
  TiffTestFile& Tag(uint16_t tag, uint16_t type, const std::vector<uint32_t>& values) {
    std::vector<uint8_t> raw;
    for (uint32_t v : values) {
      if (type == 3 || type == 8)
        Put16(raw, v);
      else if (type == 4 || type == 9)
        Put32(raw, v);
      else
        raw.push_back(static_cast<uint8_t>(v));
    }
    return Raw(tag, type, static_cast<uint32_t>(values.size()), raw);
  }
  TiffTestFile& Short(uint16_t tag, uint32_t v) { return Tag(tag, 3, {v}); }
  TiffTestFile& Long(uint16_t tag, uint32_t v) { return Tag(tag, 4, {v}); }
  TiffTestFile& Ascii(uint16_t tag, const std::string& s) {
    std::vector<uint8_t> raw(s.begin(), s.end());
    raw.push_back(0);
    return Raw(tag, 2, static_cast<uint32_t>(raw.size()), raw);
  }
  TiffTestFile& Rational(uint16_t tag, const std::vector<std::pair<int32_t, int32_t>>& values) {
    std::vector<uint8_t> raw;
    for (auto [n, d] : values) {
      Put32(raw, static_cast<uint32_t>(n));
      Put32(raw, static_cast<uint32_t>(d));
    }
    return Raw(tag, 5, static_cast<uint32_t>(values.size()), raw);
  }
  // Value bytes as they stand in the file (already in its byte order).
  // A tag given again replaces the earlier entry.
  TiffTestFile& Raw(uint16_t tag, uint16_t type, uint32_t count, const std::vector<uint8_t>& raw) {
    return Put({tag, type, count, raw});
  }
  // An entry whose value field is given as is (an offset, or a deliberately odd value).
  TiffTestFile& Field(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    std::vector<uint8_t> raw;
    Put32(raw, value);
    return Put({tag, type, count, raw, true});
  }

  // The usual tags of an image whose data is one strip.
  TiffTestFile& Image(int width, int height, int spp, int bits, int photometric,
                      const std::vector<uint8_t>& strip, int compression = kCompressionNone) {
    const uint32_t at = AddData(strip);
    Long(kTagImageWidth, width).Long(kTagImageLength, height);
    Tag(kTagBitsPerSample, 3, std::vector<uint32_t>(spp, bits));
    Short(kTagCompression, compression).Short(kTagPhotometric, photometric);
    Long(kTagStripOffsets, at).Short(kTagSamplesPerPixel, spp).Long(kTagRowsPerStrip, height);
    Long(kTagStripByteCounts, static_cast<uint32_t>(strip.size()));
    return *this;
  }

  // Where the page's data stands: tiles of tileWidth x tileLength when tileWidth is set,
  // otherwise strips of rowsPerStrip rows.
  TiffTestFile& Chunks(int tileWidth, int tileLength, int rowsPerStrip,
                       const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& counts) {
    if (tileWidth)
      return Long(kTagTileWidth, tileWidth)
          .Long(kTagTileLength, tileLength)
          .Tag(kTagTileOffsets, 4, offsets)
          .Tag(kTagTileByteCounts, 4, counts);
    return Long(kTagRowsPerStrip, rowsPerStrip)
        .Tag(kTagStripOffsets, 4, offsets)
        .Tag(kTagStripByteCounts, 4, counts);
  }

  TiffTestFile& NextPage() {
    pages_.emplace_back();
    return *this;
  }

  // The file; `link` (when set) replaces the next-IFD offset of the last page.
  std::vector<uint8_t> Build(const uint32_t* link = nullptr) const {
    std::vector<uint8_t> out = bytes_;
    std::vector<uint32_t> nextSlots;
    for (size_t p = 0; p < pages_.size(); ++p) {
      std::vector<Entry> entries = pages_[p];
      std::stable_sort(entries.begin(), entries.end(),
                       [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
      const uint32_t ifd = static_cast<uint32_t>(out.size());
      if (p == 0)
        Patch32(out, 4, ifd);
      else
        Patch32(out, nextSlots.back(), ifd);
      uint32_t values = ifd + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
      std::vector<uint8_t> area;
      Put16(out, static_cast<uint32_t>(entries.size()));
      for (const Entry& e : entries) {
        Put16(out, e.tag);
        Put16(out, e.type);
        Put32(out, e.count);
        if (e.asIs || e.raw.size() <= 4) {
          std::vector<uint8_t> field = e.raw;
          field.resize(4, 0);
          out.insert(out.end(), field.begin(), field.end());
        } else {
          Put32(out, values + static_cast<uint32_t>(area.size()));
          area.insert(area.end(), e.raw.begin(), e.raw.end());
          if (area.size() % 2) area.push_back(0);
        }
      }
      nextSlots.push_back(static_cast<uint32_t>(out.size()));
      Put32(out, 0);
      out.insert(out.end(), area.begin(), area.end());
    }
    if (link) Patch32(out, nextSlots.back(), *link);
    return out;
  }

  // Offset of page `p`'s directory in the built file.
  static uint32_t DirectoryOffset(const std::vector<uint8_t>& file, bool le) {
    return le ? uint32_t{file[4]} | file[5] << 8 | file[6] << 16 | uint32_t{file[7]} << 24
              : uint32_t{file[4]} << 24 | file[5] << 16 | file[6] << 8 | file[7];
  }

  bool LittleEndian() const { return le_; }

 private:
  struct Entry {
    uint16_t tag, type;
    uint32_t count;
    std::vector<uint8_t> raw;
    bool asIs = false;
  };

  TiffTestFile& Put(const Entry& e) {
    std::vector<Entry>& page = pages_.back();
    auto same =
        std::find_if(page.begin(), page.end(), [&](const Entry& x) { return x.tag == e.tag; });
    if (same != page.end())
      *same = e;
    else
      page.push_back(e);
    return *this;
  }

  void Put16(std::vector<uint8_t>& b, uint32_t v) const {
    if (le_)
      b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
    else
      b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
  }
  void Put32(std::vector<uint8_t>& b, uint32_t v) const {
    if (le_)
      b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    else
      b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  }
  void Patch32(std::vector<uint8_t>& b, size_t at, uint32_t v) const {
    std::vector<uint8_t> t;
    Put32(t, v);
    std::copy(t.begin(), t.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  }

  bool le_;
  std::vector<uint8_t> bytes_;
  std::vector<std::vector<Entry>> pages_;
};
