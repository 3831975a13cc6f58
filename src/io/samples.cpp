// Row colour conversion of the readers.
#include "io/samples.h"

#include <cmath>

#include "platform/cpu.h"

#ifdef TINTWISE_X86
#include <tmmintrin.h>
#endif

// Converts rows of decoded samples to 24-bit blue, green, red. ConvertSamples picks a loop by the
// source kind: byte swaps go through ReverseTriples, which does most of a row with SSSE3 where the
// processor has it and the rest one pixel at a time, and CIELab goes pixel by pixel through
// LabToBGR. Callers go through this pointer, so a replacement must accept the same kinds and
// arguments.
ConvertSamplesProc ConvertSamplesFunction = ConvertSamples;

namespace {

#ifdef TINTWISE_X86
// Five pixels per byte shuffle. Each 16-byte load and store stays inside the row while a sixth
// pixel follows; the 16th byte stored is the byte loaded there (so the swap may be in place),
// and the next step's first.
__attribute__((target("ssse3"))) int ReverseTriplesSsse3(const uint8_t*& src, uint8_t*& out,
                                                         int width) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  int x = 0;
  // With width 11 the steps start at pixels 0 and 5, and 10 is returned; the pointers are
  // references, so the caller's loop finishes pixel 10 from where they stand.
  for (; x + 6 <= width; x += 5, src += 15, out += 15) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, order));
  }
  return x;
}
#endif

uint8_t LabChannel(double c) {
  if (c <= 0) return 0;
  if (c >= 1) return 255;
  // Below 1 the root times 256 stays under 256, so the result fits a byte: 0.25 gives 128.
  return static_cast<uint8_t>(TruncToInt(std::sqrt(c) * 256));
}

void LabToBGR(const uint8_t* lab, uint8_t* bgr) {
  const double lv = lab[0] / 255.0 * 100;
  int a = static_cast<int8_t>(lab[1]), b = static_cast<int8_t>(lab[2]);
  // Moves the range to -127 .. 128, which the next step maps exactly onto -100 .. 100.
  if (a == -128) a = 128;
  if (b == -128) b = 128;
  const double a1 = (a + 127) / 255.0 * 200 - 100;
  const double b1 = (b + 127) / 255.0 * 200 - 100;
  const double fy = (lv + 16) / 116;
  double x, y, z;
  // The cube and the straight line meet here, both giving y of about 0.008856.
  if (lv >= 7.9996) {
    const double fx = fy + a1 / 500, fz = fy - b1 / 200;
    x = fx * fx * fx;
    y = fy * fy * fy;
    z = fz * fz * fz;
  } else {
    y = lv / 903.3;
    x = y + a1 / 3893.5;
    z = y - b1 / 1557.4;
  }
  bgr[2] = LabChannel(2.69 * x - 1.276 * y - 0.414 * z);
  bgr[1] = LabChannel(-1.022 * x + 1.978 * y + 0.044 * z);
  bgr[0] = LabChannel(0.061 * x - 0.224 * y + 1.163 * z);
}

}  // namespace

void ReverseTriples(const uint8_t* src, uint8_t* out, int width) {
  int x = 0;
#ifdef TINTWISE_X86
  if (CpuHasSsse3()) x = ReverseTriplesSsse3(src, out, width);
#endif
  for (; x < width; ++x, src += 3, out += 3) {
    // Saved first because out[0] overwrites it when converting in place.
    const uint8_t first = src[0];
    out[0] = src[2];
    out[1] = src[1];
    out[2] = first;
  }
}

void ConvertSamples(const uint8_t* src, int srcKind, uint8_t* dst, TIOParamsVals& params, int count,
                    int dstKind) {
  if (dstKind == 0 && srcKind == 1)
    srcKind = 0;  // the swap is its own inverse
  else if (dstKind != 1)
    return;
  switch (srcKind) {
    case 0:
      ReverseTriples(src, dst, count);
      break;
    case 2:
      for (int i = 0; i < count; ++i, src += 4, dst += 3) {
        const TBGRTriple t = CMYKToRGB({src[0], src[1], src[2], src[3]});
        dst[0] = t.blue;
        dst[1] = t.green;
        dst[2] = t.red;
      }
      break;
    case 4:
      for (int i = 0; i < count; ++i, src += 3, dst += 3) LabToBGR(src, dst);
      break;
    case 6:
    case 7: {
      // Offset of the high byte in each 16-bit sample; the low byte is dropped, so 0x1234 becomes
      // 0x12.
      const int high = srcKind == 6 ? 1 : 0;
      for (int i = 0; i < count; ++i, src += 6, dst += 3) {
        const uint8_t r = src[high], g = src[2 + high], b = src[4 + high];
        dst[0] = b;
        dst[1] = g;
        dst[2] = r;
      }
      break;
    }
    default:
      break;
  }
}
