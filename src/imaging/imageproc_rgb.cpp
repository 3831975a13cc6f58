#include <algorithm>

#include "imaging/imageproc_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// An offset at or beyond +-255 saturates every byte, so the offsets are
// limited to that range first: the sums then never overflow.
uint8_t AddPart(int offset) {
  return static_cast<uint8_t>(std::clamp(offset, 0, 255));
}
uint8_t SubPart(int offset) {
  return static_cast<uint8_t>(-std::clamp(offset, -255, 0));
}

uint8_t ShiftByte(uint8_t v, uint8_t add, uint8_t sub) {
  const int up = std::min(v + add, 255);
  return static_cast<uint8_t>(std::max(up - sub, 0));
}
}  // namespace

TRGBShift::TRGBShift(int r, int g, int b) {
  const int offsets[3] = {b, g, r};  // the byte order of a pixel
  for (int i = 0; i < 48; ++i) {
    add[i] = AddPart(offsets[i % 3]);
    sub[i] = SubPart(offsets[i % 3]);
  }
}

void IntensityRGBRun(uint8_t* pixels, int count, const TRGBShift& shift) {
  const int bytes = 3 * count;
  int i = 0;
#if defined(__SSE2__)
  // 48 bytes are 16 whole pixels: the add and subtract patterns line up with
  // the channels at every step. At most one of the two is non-zero per channel.
  const __m128i* add = reinterpret_cast<const __m128i*>(shift.add);
  const __m128i* sub = reinterpret_cast<const __m128i*>(shift.sub);
  const __m128i a0 = _mm_load_si128(add), a1 = _mm_load_si128(add + 1),
                a2 = _mm_load_si128(add + 2);
  const __m128i s0 = _mm_load_si128(sub), s1 = _mm_load_si128(sub + 1),
                s2 = _mm_load_si128(sub + 2);
  for (; i + 48 <= bytes; i += 48) {
    __m128i* p = reinterpret_cast<__m128i*>(pixels + i);
    const __m128i v0 = _mm_loadu_si128(p), v1 = _mm_loadu_si128(p + 1), v2 = _mm_loadu_si128(p + 2);
    _mm_storeu_si128(p, _mm_subs_epu8(_mm_adds_epu8(v0, a0), s0));
    _mm_storeu_si128(p + 1, _mm_subs_epu8(_mm_adds_epu8(v1, a1), s1));
    _mm_storeu_si128(p + 2, _mm_subs_epu8(_mm_adds_epu8(v2, a2), s2));
  }
#endif
  for (; i < bytes; ++i) pixels[i] = ShiftByte(pixels[i], shift.add[i % 48], shift.sub[i % 48]);
}
