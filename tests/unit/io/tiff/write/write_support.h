// Support for the TIFF writer's tests: images to write, a call of the writer on memory, and an
// independent little-endian directory parser to look at what it wrote.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "imaging/iebitmap.h"
#include "io/ioparams.h"
#include "io/progress.h"
#include "io/tiff/write/write_tiff.h"
#include "platform/stream.h"

namespace tiffwrite_support {

using Bytes = std::vector<uint8_t>;

inline uint16_t Get16(const Bytes& b, size_t at) {
  return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0;
}
inline uint32_t Get32(const Bytes& b, size_t at) {
  return at + 4 <= b.size() ? static_cast<uint32_t>(Get16(b, at) | uint32_t{Get16(b, at + 2)} << 16)
                            : 0;
}

struct Entry {
  uint16_t type = 0;
  uint32_t count = 0;
  uint32_t field = 0;  // the value field as it stands
  size_t fieldAt = 0;  // where the value field is in the file
};

inline size_t TypeSize(uint16_t type) {
  static const size_t sizes[] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type < 13 ? sizes[type] : 0;
}

// One directory of a file, with the rule every reader uses: a value of up to four bytes is in
// the entry, a longer one at the offset.
struct Directory {
  const Bytes* file = nullptr;
  uint32_t offset = 0;
  std::vector<uint16_t> order;  // tags in file order
  std::map<uint16_t, Entry> entries;
  uint32_t next = 0;

  bool Has(uint16_t tag) const { return entries.count(tag) != 0; }
  const Entry& At(uint16_t tag) const { return entries.at(tag); }
  size_t ValueAt(uint16_t tag) const {
    const Entry& e = At(tag);
    return e.count * TypeSize(e.type) <= 4 ? e.fieldAt : e.field;
  }
  // Value i of a SHORT or LONG tag.
  uint32_t Int(uint16_t tag, size_t i = 0) const {
    const Entry& e = At(tag);
    const size_t at = ValueAt(tag) + i * TypeSize(e.type);
    return e.type == 3 ? Get16(*file, at) : Get32(*file, at);
  }
  std::vector<uint32_t> Ints(uint16_t tag) const {
    std::vector<uint32_t> v;
    for (size_t i = 0; i < At(tag).count; ++i) v.push_back(Int(tag, i));
    return v;
  }
  std::pair<uint32_t, uint32_t> Rational(uint16_t tag, size_t i = 0) const {
    const size_t at = At(tag).field + 8 * i;
    return {Get32(*file, at), Get32(*file, at + 4)};
  }
  Bytes Raw(uint16_t tag) const {
    const Entry& e = At(tag);
    const size_t at = ValueAt(tag), n = e.count * TypeSize(e.type);
    return Bytes(file->begin() + at, file->begin() + at + n);
  }
  std::string Text(uint16_t tag) const {
    Bytes r = Raw(tag);
    return std::string(r.begin(), r.end() - 1);
  }
};

inline Directory ParseDirectory(const Bytes& file, uint32_t offset) {
  Directory d;
  d.file = &file;
  d.offset = offset;
  const uint16_t n = Get16(file, offset);
  for (uint16_t i = 0; i < n; ++i) {
    const size_t at = offset + 2 + 12 * size_t{i};
    Entry e{Get16(file, at + 2), Get32(file, at + 4), Get32(file, at + 8), at + 8};
    d.order.push_back(Get16(file, at));
    d.entries[Get16(file, at)] = e;
  }
  d.next = Get32(file, offset + 2 + 12 * size_t{n});
  return d;
}

// Every directory of the chain.
inline std::vector<Directory> ParseFile(const Bytes& file) {
  std::vector<Directory> pages;
  for (uint32_t at = Get32(file, 4); at != 0 && pages.size() < 100; at = pages.back().next)
    pages.push_back(ParseDirectory(file, at));
  return pages;
}

// The bytes of all strips of a page, in order.
inline Bytes StripData(const Directory& d) {
  Bytes out;
  const std::vector<uint32_t> offsets = d.Ints(kTagStripOffsets),
                              counts = d.Ints(kTagStripByteCounts);
  for (size_t s = 0; s < offsets.size(); ++s)
    out.insert(out.end(), d.file->begin() + offsets[s], d.file->begin() + offsets[s] + counts[s]);
  return out;
}

// Images.
inline std::unique_ptr<TIEBitmap> MakeImage(int w, int h, TIEPixelFormat f) {
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(w, h, f);
  for (int y = 0; y < h; ++y) std::memset(b->RowPointer(y), 0, static_cast<size_t>(b->RowLength()));
  return b;
}
inline void SetPixel(TIEBitmap& b, int x, int y, TBGRTriple c) {
  std::memcpy(b.RowPointer(y) + 3 * x, &c, 3);
}
// A many-coloured RGB image: a different colour at almost every pixel.
inline std::unique_ptr<TIEBitmap> ColourImage(int w, int h, uint32_t seed = 1) {
  auto b = MakeImage(w, h, ieRGB24);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      SetPixel(*b, x, y,
               {static_cast<uint8_t>(x * 7 + rng() % 16), static_cast<uint8_t>(y * 5 + rng() % 16),
                static_cast<uint8_t>((x + y) * 3 + rng() % 16)});
  return b;
}
inline TBGRTriple PixelOf(TIEBitmap& b, int x, int y) {
  TBGRTriple t;
  std::memcpy(&t, b.RowPointer(y) + 3 * x, 3);
  return t;
}

// A stream that accepts only `limit` bytes in all.
class ShortStream : public TMemoryStream {
 public:
  explicit ShortStream(int64_t limit) : limit_(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t n = std::max<int64_t>(0, std::min(count, limit_ - written_));
    written_ += n;
    return n ? TMemoryStream::Write(buffer, n) : 0;
  }

 private:
  int64_t limit_;
  int64_t written_ = 0;
};

struct Written {
  Bytes file;
  int result = 0;
  bool aborted = false;
};

// Writes with a record of the defaults (an owned record's: 300 dpi), changed by `setup`.
template <class Setup>
Written Write(TIEBitmap* bitmap, Setup setup) {
  TIOParamsVals p(nullptr);
  p.SetDpiX(300);
  p.SetDpiY(300);
  p.ClearExif();
  setup(p);
  TMemoryStream s;
  Written w;
  ProgressRecord progress(w.aborted);
  w.result = WriteTIFF(s, false, bitmap, p, progress);
  w.file = s.Bytes();
  return w;
}
inline Written Write(TIEBitmap* bitmap) {
  return Write(bitmap, [](TIOParamsVals&) {});
}

}  // namespace tiffwrite_support
