// Bit-row helpers of the CCITT fax codec: changing elements and run painting on rows of
// ceil(width / 8) bytes, pixel 0 in the most significant bit. Internal to the codec.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ccitt {

inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

inline int64_t RowBytes(int width) {
  return (static_cast<int64_t>(width) + 7) >> 3;
}

// Which bit value is black: decoded rows have set bits white, rows to encode set bits black.
enum BlackBit : bool { kBlackIsClear = false, kBlackIsSet = true };

// The changing elements of a row: the pixels whose colour differs from the pixel before (the one
// before the row is white), in order, then the width three times, so that the changes that
// follow any of them always exist. Changes at even indexes turn black, at odd indexes white. A
// row of width w has at most w changes: `out` takes w + 3 entries. Bits past the width do not
// count. The row is read a word of 64 pixels at a time.
inline void ScanChanges(const uint8_t* row, int width, BlackBit blackBit, int32_t* out) {
  const int64_t bytes = RowBytes(width);
  const uint64_t flip = blackBit == kBlackIsSet ? 0 : ~uint64_t{0};
  int n = 0;
  uint64_t before = 0;  // 1 when the pixel before the word is black
  for (int64_t i = 0; i < bytes; i += 8) {
    uint64_t word = 0;
    if (i + 8 <= bytes) {
      word = LoadBigEndian64(row + i);
    } else {
      for (int64_t j = i; j < bytes; ++j)
        word |= static_cast<uint64_t>(row[j]) << (56 - 8 * (j - i));
      word |= flip >> (8 * (bytes - i));  // white past the row's bytes
    }
    const uint64_t black = word ^ flip;
    uint64_t changed = black ^ ((black >> 1) | (before << 63));
    before = black & 1;
    while (changed) {
      const int z = __builtin_clzll(changed);
      const int64_t x = i * 8 + z;
      if (x >= width) break;
      out[n++] = static_cast<int32_t>(x);
      changed ^= (uint64_t{1} << 63) >> z;
    }
  }
  for (int i = 0; i < 3; ++i) out[n++] = width;
}

// Clears the bits of pixels from .. to - 1 (painting them black in the decoders' convention),
// clipped to 0 .. width - 1.
inline void ClearBits(uint8_t* row, int width, int64_t from, int64_t to) {
  from = std::max<int64_t>(from, 0);
  to = std::min<int64_t>(to, width);
  if (from >= to) return;
  const int64_t first = from >> 3;
  const int64_t last = (to - 1) >> 3;
  const unsigned firstMask = 0xFFu >> (from & 7);
  const unsigned lastMask = (0xFFu << (7 - ((to - 1) & 7))) & 0xFFu;
  if (first == last) {
    row[first] &= static_cast<uint8_t>(~(firstMask & lastMask));
    return;
  }
  row[first] &= static_cast<uint8_t>(~firstMask);
  std::memset(row + first + 1, 0, static_cast<size_t>(last - first - 1));
  row[last] &= static_cast<uint8_t>(~lastMask);
}

}  // namespace ccitt
