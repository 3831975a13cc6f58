// Bit-row helpers of the CCITT fax codec: changing-element search and run painting on rows of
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

// The first pixel at or after `start` (>= 0) whose bit is `bit`, or `width` when there is none
// before the width. Whole bytes, and words of eight bytes, of the other bit are skipped at once.
inline int64_t FindBit(const uint8_t* row, int width, int64_t start, int bit) {
  if (start >= width) return width;
  const int64_t bytes = RowBytes(width);
  const unsigned flip = bit ? 0u : 0xFFu;
  int64_t i = start >> 3;
  unsigned v = (row[i] ^ flip) & (0xFFu >> (start & 7));
  if (v) return std::min<int64_t>(width, i * 8 + __builtin_clz(v) - 24);
  ++i;
  const uint64_t flip64 = bit ? 0 : ~uint64_t{0};
  for (; i + 8 <= bytes; i += 8) {
    const uint64_t w = LoadBigEndian64(row + i) ^ flip64;
    if (w) return std::min<int64_t>(width, i * 8 + __builtin_clzll(w));
  }
  for (; i < bytes; ++i) {
    v = row[i] ^ flip;
    if (v) return std::min<int64_t>(width, i * 8 + __builtin_clz(v) - 24);
  }
  return width;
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
