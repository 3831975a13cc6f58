/*
 * Turns rows of blue, green, red bytes into grey bytes, packed threshold bits or per-channel sums.
 * The three public functions at the end take the vector path if it is compiled in and CpuHasSsse3
 * agrees, and the scalar path otherwise. A vector loop handles 16 pixels (48 bytes) at a time and
 * passes the remaining 0 to 15 to its scalar twin, so both must round and pack alike. The only
 * shared data are two constant tables built at compile time.
 */
#include "imaging/ieconvert_kernels.h"

#include "platform/cpu.h"

#ifdef TINTWISE_X86
#include <tmmintrin.h>
#endif

namespace {
// The weights add up to 100, so the sum is at most 25500; the 16-bit vector arithmetic depends on
// that bound.
int WeightedSum(const uint8_t* p) {
  return 21 * p[2] + 71 * p[1] + 8 * p[0];
}

void GreyScalar(const uint8_t* bgr, int width, uint8_t* grey) {
  for (int x = 0; x < width; ++x, bgr += 3) grey[x] = static_cast<uint8_t>(WeightedSum(bgr) / 100);
}

// grey8 >= t is the same as 21 r + 71 g + 8 b >= 100 t: no division per pixel.
void ThresholdScalar(const uint8_t* bgr, int width, int threshold, uint8_t* bits) {
  // With threshold 128 the limit is 12800: a sum of 12799 is grey 127 and leaves the bit clear.
  const int limit = 100 * threshold;
  int x = 0;
  for (; x + 8 <= width; x += 8, bgr += 24) {
    unsigned byte = 0;
    for (int i = 0; i < 8; ++i) byte = byte << 1 | unsigned{WeightedSum(bgr + 3 * i) >= limit};
    *bits++ = static_cast<uint8_t>(byte);
  }
  // For a width divisible by 8 the output is complete, and bits already points past the last byte,
  // which must not be written.
  if (x == width) return;
  unsigned byte = 0;
  // The rest is placed from the top bit down: width 11 leaves 3 pixels in bits 7, 6 and 5, with
  // the lower five 0.
  for (int i = 0; x + i < width; ++i)
    byte |= unsigned{WeightedSum(bgr + 3 * i) >= limit} << (7 - i);
  *bits = static_cast<uint8_t>(byte);
}

// Adds to what sums already holds, so a caller can run over many rows but must set the totals to
// zero first.
void SumsScalar(const uint8_t* bgr, int width, uint64_t sums[3]) {
  for (int x = 0; x < width; ++x, bgr += 3) {
    sums[0] += bgr[0];
    sums[1] += bgr[1];
    sums[2] += bgr[2];
  }
}

#ifdef TINTWISE_X86
// Enables SSSE3 for the marked functions alone, so the rest of the file still runs on older
// processors. These functions may be called only after the CpuHasSsse3 check.
#define VECTOR_TARGET __attribute__((target("ssse3")))

// Byte shuffles that gather one channel of 16 pixels (48 bytes in three
// registers) from each of the three registers; -128 clears a byte.
struct ShuffleMasks {
  alignas(16) int8_t mask[3][3][16];  // [register][channel][pixel]
  constexpr ShuffleMasks() : mask{} {
    for (int reg = 0; reg < 3; ++reg)
      for (int channel = 0; channel < 3; ++channel)
        for (int pixel = 0; pixel < 16; ++pixel) {
          // Position of the wanted byte relative to this register. Blue of pixel 6 is byte 18:
          // index 2 in register 1, while registers 0 and 2 get 18 and -14, both out of range and
          // so cleared.
          const int at = 3 * pixel + channel - 16 * reg;
          mask[reg][channel][pixel] = static_cast<int8_t>(at >= 0 && at < 16 ? at : -128);
        }
  }
};
constexpr ShuffleMasks kShuffles;

// movemask numbers pixel 0 as bit 0; rows want it as the top bit of its byte.
struct BitReversal {
  uint8_t table[256];
  constexpr BitReversal() : table{} {
    for (int v = 0; v < 256; ++v)
      for (int bit = 0; bit < 8; ++bit)
        if (v & (1 << bit)) table[v] = static_cast<uint8_t>(table[v] | (0x80 >> bit));
  }
};
constexpr BitReversal kReversed;

struct Channels {
  __m128i blue, green, red;
};

inline __m128i Mask(int reg, int channel) {
  // The aligned load needs the table's alignas(16); each mask is 16 bytes long, so all nine stay
  // aligned.
  return _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffles.mask[reg][channel]));
}

// Each output byte comes from exactly one register and is zero in the other two, so OR merges them
// without mixing.
VECTOR_TARGET inline __m128i Gather(const __m128i* regs, int channel) {
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(regs[0], Mask(0, channel)),
                                   _mm_shuffle_epi8(regs[1], Mask(1, channel))),
                      _mm_shuffle_epi8(regs[2], Mask(2, channel)));
}

// Reads exactly 48 bytes at any alignment, so 16 whole pixels must remain in the row.
VECTOR_TARGET inline Channels Split(const uint8_t* bgr) {
  const __m128i regs[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 16)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 32))};
  return {Gather(regs, 0), Gather(regs, 1), Gather(regs, 2)};
}

// 21 r + 71 g + 8 b of 8 pixels in 16-bit lanes (at most 25500).
VECTOR_TARGET inline __m128i Weighted(__m128i b, __m128i g, __m128i r) {
  return _mm_add_epi16(
      _mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(21)), _mm_mullo_epi16(g, _mm_set1_epi16(71))),
      _mm_slli_epi16(b, 3));
}

// Interleaving with zero widens bytes to 16-bit lanes: low takes pixels 0-7, high takes 8-15.
VECTOR_TARGET inline void WeightedHalves(const Channels& c, __m128i& low, __m128i& high) {
  const __m128i zero = _mm_setzero_si128();
  low = Weighted(_mm_unpacklo_epi8(c.blue, zero), _mm_unpacklo_epi8(c.green, zero),
                 _mm_unpacklo_epi8(c.red, zero));
  high = Weighted(_mm_unpackhi_epi8(c.blue, zero), _mm_unpackhi_epi8(c.green, zero),
                  _mm_unpackhi_epi8(c.red, zero));
}

// v div 100 = (v x 5243) >> 19 for every v up to 25500.
VECTOR_TARGET inline __m128i DivideBy100(__m128i v) {
  // The high half of the product is already a shift by 16, and 3 more make 19. For 25500 the high
  // half is 2040, giving 255; 99 gives 0 and 100 gives 1.
  return _mm_srli_epi16(_mm_mulhi_epu16(v, _mm_set1_epi16(5243)), 3);
}

VECTOR_TARGET void GreyVector(const uint8_t* bgr, int width, uint8_t* grey) {
  int x = 0;
  for (; x + 16 <= width; x += 16, bgr += 48) {
    __m128i low, high;
    WeightedHalves(Split(bgr), low, high);
    // Packing low before high restores pixel order, and no quotient exceeds 255, so saturation
    // never alters a value.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(grey + x),
                     _mm_packus_epi16(DivideBy100(low), DivideBy100(high)));
  }
  // bgr has moved along with the loop but grey has not, hence the offset on grey alone.
  GreyScalar(bgr, width - x, grey + x);
}

VECTOR_TARGET void ThresholdVector(const uint8_t* bgr, int width, int threshold, uint8_t* bits) {
  // The weighted sums stay below 32768, so a signed compare with limit - 1 is >=.
  const __m128i below = _mm_set1_epi16(static_cast<int16_t>(100 * threshold - 1));
  int x = 0;
  for (; x + 16 <= width; x += 16, bgr += 48, bits += 2) {
    __m128i low, high;
    WeightedHalves(Split(bgr), low, high);
    // Each comparison lane is 0 or -1, and signed packing keeps that as a 0 or 0xFF byte, so
    // movemask returns one bit per pixel.
    const int set = _mm_movemask_epi8(
        _mm_packs_epi16(_mm_cmpgt_epi16(low, below), _mm_cmpgt_epi16(high, below)));
    bits[0] = kReversed.table[set & 0xFF];
    bits[1] = kReversed.table[set >> 8];
  }
  // Each step fills two whole bytes, so the tail always starts on a byte boundary.
  ThresholdScalar(bgr, width - x, threshold, bits);
}

VECTOR_TARGET void SumsVector(const uint8_t* bgr, int width, uint64_t sums[3]) {
  const __m128i zero = _mm_setzero_si128();
  __m128i blue = zero, green = zero, red = zero;
  int x = 0;
  for (; x + 16 <= width; x += 16, bgr += 48) {
    const Channels c = Split(bgr);
    // The sum of absolute differences from zero adds up 8 bytes into each 64-bit half, at most
    // 2040 per step, so the totals have ample room.
    blue = _mm_add_epi64(blue, _mm_sad_epu8(c.blue, zero));
    green = _mm_add_epi64(green, _mm_sad_epu8(c.green, zero));
    red = _mm_add_epi64(red, _mm_sad_epu8(c.red, zero));
  }
  alignas(16) uint64_t lanes[3][2];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), blue);
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), green);
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), red);
  // Each register holds two partial sums, one per half, which are joined before the scalar tail
  // adds its pixels.
  for (int c = 0; c < 3; ++c) sums[c] += lanes[c][0] + lanes[c][1];
  SumsScalar(bgr, width - x, sums);
}

#endif
}  // namespace

void GreyRowFromBGR(const uint8_t* bgr, int width, uint8_t* grey) {
#ifdef TINTWISE_X86
  if (CpuHasSsse3()) return GreyVector(bgr, width, grey);
#endif
  GreyScalar(bgr, width, grey);
}

void ThresholdRowFromBGR(const uint8_t* bgr, int width, int threshold, uint8_t* bits) {
#ifdef TINTWISE_X86
  if (CpuHasSsse3()) return ThresholdVector(bgr, width, threshold, bits);
#endif
  ThresholdScalar(bgr, width, threshold, bits);
}

void AddChannelSums(const uint8_t* bgr, int width, uint64_t sums[3]) {
#ifdef TINTWISE_X86
  if (CpuHasSsse3()) return SumsVector(bgr, width, sums);
#endif
  SumsScalar(bgr, width, sums);
}
