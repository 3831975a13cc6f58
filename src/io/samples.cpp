// Row colour conversion of the readers.
#include "io/samples.h"

#include <cmath>

ConvertSamplesProc ConvertSamplesFunction = ConvertSamples;

namespace {

// The square root stands in for a gamma curve: 0.25 gives 0.5 * 256 = 128. Values just below 1
// still truncate to 255, so the cast cannot wrap.
uint8_t LabChannel(double c) {
  if (c <= 0) return 0;
  if (c >= 1) return 255;
  return static_cast<uint8_t>(TruncToInt(std::sqrt(c) * 256));
}

void LabToBGR(const uint8_t* lab, uint8_t* bgr) {
  const double lv = lab[0] / 255.0 * 100;
  int a = static_cast<int8_t>(lab[1]), b = static_cast<int8_t>(lab[2]);
  // The byte 0x80 counts as 128, not -128, so the inputs run from -127 to 128 and scale to -100 ..
  // 100.
  if (a == -128) a = 128;
  if (b == -128) b = 128;
  const double a1 = (a + 127) / 255.0 * 200 - 100;
  const double b1 = (b + 127) / 255.0 * 200 - 100;
  const double fy = (lv + 16) / 116;
  double x, y, z;
  // Near black the cube gives way to a straight line; both yield about 0.008856 at the threshold,
  // so there is no visible step.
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

void ConvertSamples(const uint8_t* src, int srcKind, uint8_t* dst, TIOParamsVals& params, int count,
                    int dstKind) {
  if (dstKind == 0 && srcKind == 1)
    srcKind = 0;  // the swap is its own inverse
  else if (dstKind != 1)
    return;
  switch (srcKind) {
    case 0:
      for (int i = 0; i < count; ++i, src += 3, dst += 3) {
        // All three samples are read before any is written, so a row can be converted in place.
        const uint8_t r = src[0], g = src[1], b = src[2];
        dst[0] = b;
        dst[1] = g;
        dst[2] = r;
      }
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
      // Only the high byte of each sample is kept, at offset 1 in little-endian order: 0x1234
      // becomes 0x12.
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
