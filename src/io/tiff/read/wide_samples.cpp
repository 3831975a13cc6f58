/*
 * Turns decoded rows of wide integer or floating-point samples into 16-bit unsigned ones.
 * WideSamples picks the pages that need it, WideFormOf then fixes the black and white ends and a
 * description of the converted rows once per page, and MappedRow uses that form for each row.
 * Within a row, bytes are assembled into a raw integer, read as a double by sample format, and
 * scaled between the two ends.
 */
#include "io/tiff/read/wide_samples.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Builds the value from its lowest byte up, whatever the machine's own byte order. Big-endian
// bytes 12 34 (hex) give 34 first, then 12 shifted by 8: 0x1234. Widening before the shift is
// needed, as shifts reach 56.
uint64_t Raw(const uint8_t* p, int bytes, bool littleEndian) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= uint64_t{p[littleEndian ? i : bytes - 1 - i]} << (8 * i);
  return value;
}

// A half-precision number.
double FromHalf(uint16_t h) {
  // The exponent is biased by 15 and the fraction has 10 bits, hence the 25 below: 0x3C00 has
  // exponent 15 and fraction 0, so 1024 * 2^-10 = 1. Exponent 0 has no implied leading bit.
  const int sign = h >> 15, exponent = h >> 10 & 31, fraction = h & 1023;
  double value;
  if (exponent == 0)
    value = std::ldexp(fraction, -24);
  else if (exponent == 31)
    value = fraction ? NAN : INFINITY;
  else
    value = std::ldexp(fraction + 1024, exponent - 25);
  return sign ? -value : value;
}

double SampleValue(uint64_t raw, int bits, int format) {
  if (format == kSampleFormatFloat) {
    if (bits == 16) return FromHalf(static_cast<uint16_t>(raw));
    if (bits == 32) return std::bit_cast<float>(static_cast<uint32_t>(raw));
    return std::bit_cast<double>(raw);
  }
  // The cast to a signed type of the sample's own width restores the sign: 0xFFFFFFFF becomes -1
  // rather than 4294967295.
  if (format == kSampleFormatInt)
    return bits == 32 ? static_cast<double>(static_cast<int32_t>(raw))
                      : static_cast<double>(static_cast<int64_t>(raw));
  return static_cast<double>(raw);
}

// The floating-point predictor: the bytes of a row were differenced across it, most significant
// bytes of all samples first; undone into samples in little-endian order.
void UndoFloatPredictor(const uint8_t* row, int64_t samples, int bytes, int stride,
                        std::vector<uint8_t>& out) {
  const int64_t n = samples * bytes;
  std::vector<uint8_t> sums(row, row + n);
  // Runs forward so that each byte adds one already summed; sums wrap modulo 256.
  for (int64_t i = stride; i < n; ++i) sums[i] = static_cast<uint8_t>(sums[i] + sums[i - stride]);
  out.resize(static_cast<size_t>(n));
  // With 2 samples of 4 bytes, sample 1 has its top byte at sums[1], which goes to out[7], and its
  // lowest at sums[7], which goes to out[4].
  for (int64_t s = 0; s < samples; ++s)
    for (int b = 0; b < bytes; ++b) out[s * bytes + b] = sums[(bytes - 1 - b) * samples + s];
}

}  // namespace

bool WideSamples(const TTIFFVars& v) {
  const int bits = v.BitsPerSample;
  if (v.SampleFormat == kSampleFormatFloat) return bits == 16 || bits == 32 || bits == 64;
  return (v.SampleFormat == kSampleFormatUInt || v.SampleFormat == kSampleFormatInt) &&
         (bits == 32 || bits == 64);
}

WideForm WideFormOf(const TTIFFVars& v, double low, double high, bool lowGiven, bool highGiven) {
  // The copy must describe what MappedRow writes, not what the file holds: 16-bit little-endian
  // samples with no predictor left to undo.
  WideForm form{v, 0, 1};
  TTIFFVars& s = form.stored;
  s.BitsPerSample = 16;
  s.SampleFormat = kSampleFormatUInt;
  s.LittleEndian = true;
  s.Predictor = kPredictorNone;
  s.StripOffsets = {};
  s.StripByteCounts = {};
  s.TileOffsets = {};
  s.TileByteCounts = {};
  if (v.SampleFormat != kSampleFormatFloat) {
    const int bits = v.BitsPerSample;
    const bool isSigned = v.SampleFormat == kSampleFormatInt;
    // Signed 32-bit samples run from -2147483648 to 2147483647, unsigned ones from 0 to
    // 4294967295.
    form.low = isSigned ? -std::ldexp(1.0, bits - 1) : 0;
    form.high = isSigned ? std::ldexp(1.0, bits - 1) - 1 : std::ldexp(1.0, bits) - 1;
  }
  if (lowGiven) form.low = low;
  if (highGiven) form.high = high;
  return form;
}

const uint8_t* MappedRow(const TTIFFVars& v, const WideForm& form, const uint8_t* row, int width,
                         std::vector<uint8_t>& out) {
  const int bytes = v.BitsPerSample / 8;
  const int spp = v.PlanarConfig == kPlanarSeparate ? 1 : v.SamplesPerPixel;
  const int64_t samples = int64_t{width} * spp;
  bool littleEndian = v.LittleEndian;
  // Declared outside the branch because row points into it until the loop ends.
  std::vector<uint8_t> undone;
  if (v.Predictor == kPredictorFloatingPoint && PredictedCompression(v.Compression)) {
    UndoFloatPredictor(row, samples, bytes, spp, undone);
    row = undone.data();
    littleEndian = true;
  }
  out.resize(static_cast<size_t>(samples) * 2);
  // Equal ends would divide by zero, so the span then counts as 1.
  const double span = form.high - form.low != 0 ? form.high - form.low : 1;
  for (int64_t i = 0; i < samples; ++i) {
    const double value =
        SampleValue(Raw(row + i * bytes, bytes, littleEndian), v.BitsPerSample, v.SampleFormat);
    // NaN passes through clamp and has no defined rounding, so it becomes black; infinities clamp
    // to an end. Over 0..1, a value of 0.5 scales to 32767.5 and rounds to 32768, stored as bytes
    // 00 80 (hex).
    const double scaled = std::isnan(value) ? 0 : std::clamp((value - form.low) / span, 0.0, 1.0);
    const auto mapped = static_cast<uint16_t>(std::lround(scaled * 65535));
    out[2 * i] = static_cast<uint8_t>(mapped);
    out[2 * i + 1] = static_cast<uint8_t>(mapped >> 8);
  }
  return out.data();
}
