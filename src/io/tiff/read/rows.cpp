#include "io/tiff/read/rows.h"

#include <algorithm>
#include <cstring>

#include "platform/cpu.h"

#ifdef TINTWISE_X86
#include <tmmintrin.h>
#endif

namespace {

constexpr int64_t kMaxRowLength = 2147483647;

// Grey samples of 2 to 7 bits, unpacked to one byte each, as 8-bit grey the way other readers
// scale them (v x 255 / (2^bits - 1), rounded down). WhiteIsZero values come out such that the
// store's 255 - v gives (2^bits - 1 - v) x 255 / (2^bits - 1).
bool ScalesGrey(const TTIFFVars& v) {
  return (v.Photometric == kPhotometricWhiteIsZero || v.Photometric == kPhotometricBlackIsZero) &&
         v.BitsPerSample >= 2 && v.BitsPerSample <= 7 && !IsFax(v.Compression);
}

}  // namespace

bool IsFax(int compression) {
  return compression >= kCompressionCcittRle && compression <= kCompressionCcittT6;
}

ByteSpan MostSignificantBitFirst(const TTIFFVars& v, ByteSpan bytes, std::vector<uint8_t>& own) {
  // The fax decoders read either order themselves; JPEG data is never reversed.
  const bool reversed =
      v.FillOrder == kFillOrderLsbFirst &&
      (v.Compression == kCompressionNone || v.Compression == kCompressionLzw ||
       v.Compression == kCompressionPackBits || v.Compression == kCompressionDeflate ||
       v.Compression == kCompressionAdobeDeflate);
  if (!reversed || bytes.length <= 0) return bytes;
  own.resize(static_cast<size_t>(bytes.length));
  for (int64_t i = 0; i < bytes.length; ++i) {
    unsigned b = bytes.data[i];
    b = (b & 0xF0) >> 4 | (b & 0x0F) << 4;
    b = (b & 0xCC) >> 2 | (b & 0x33) << 2;
    b = (b & 0xAA) >> 1 | (b & 0x55) << 1;
    own[static_cast<size_t>(i)] = static_cast<uint8_t>(b);
  }
  return {own.data(), bytes.length};
}

bool UnpacksToBytes(const TTIFFVars& v) {
  const int bits = v.BitsPerSample;
  if (bits == 2 || bits == 3 || (bits >= 5 && bits <= 7)) return !IsFax(v.Compression);
  // Palette indexes of one bit are looked up a byte per pixel like the deeper ones.
  return bits == 1 && v.Photometric == kPhotometricPalette;
}

RowDecoder::RowDecoder(const TTIFFVars& v, const uint8_t* data, int64_t length, int width,
                       bool planar, RowScratch* scratch)
    : v_(v), width_(width), planar_(planar), row_(scratch ? scratch->row : own_.row) {
  // A scratch's rows may hold another strip's: none is used unless set up here.
  row_.clear();
  if (width <= 0 || v.BitsPerSample <= 0 || v.SamplesPerPixel <= 0) return;
  const int64_t samples = planar ? 1 : v.SamplesPerPixel;
  const int64_t bitsPerRow = samples * width * v.BitsPerSample;
  const int64_t length_of_row = (bitsPerRow + 7) / 8;
  if (length_of_row > kMaxRowLength) return;
  rowLength_ = length_of_row;
  const int bits = v.BitsPerSample;
  const bool inPlace = v.Compression == kCompressionNone && bits >= 8;
  if (!inPlace) {
    int64_t size = rowLength_;
    if (bits == 4) size = 2 * rowLength_;
    if (bits < 8) size = std::max<int64_t>(size, width);
    row_.assign(static_cast<size_t>(size), 0);
  }
  // The strip decoder is made once for the rows of a page and begun on each of its strips.
  RowScratch& held = scratch ? *scratch : own_;
  const StripCodecSetup setup{.Compression = v.Compression,
                              .T4Options = static_cast<uint32_t>(v.T4Options),
                              .FillOrder = v.FillOrder,
                              .Width = width,
                              .RowLength = rowLength_,
                              .LzwDecoder = v.LzwDecoder};
  if (!held.codec || !(held.setup == setup)) {
    held.codec = MakeStripDecoder(setup);
    held.setup = setup;
  }
  codec_ = held.codec.get();
  if (codec_) codec_->Begin(data, length);
  if (ScalesGrey(v)) {
    const int range = (1 << bits) - 1;
    for (int x = 0; x <= range; ++x)
      greyScale_[x] = static_cast<uint8_t>(v.Photometric == kPhotometricWhiteIsZero
                                               ? 255 - (range - x) * 255 / range
                                               : x * 255 / range);
  }
}

// Sub-byte samples to one byte each, right-aligned, most significant bits first; worked from
// the end so that it can be done in place.
void RowDecoder::Unpack() {
  uint8_t* r = row_.data();
  const int bits = v_.BitsPerSample;
  if (bits == 4) {
    for (int64_t i = rowLength_ - 1; i >= 0; --i) {
      const uint8_t b = r[i];
      r[2 * i] = b >> 4;
      r[2 * i + 1] = b & 15;
    }
    return;
  }
  if (!UnpacksToBytes(v_)) return;
  const unsigned mask = (1u << bits) - 1;
  for (int64_t x = width_ - 1; x >= 0; --x) {
    const int64_t bit = x * bits;
    const int64_t byte = bit >> 3;
    const unsigned window = unsigned{r[byte]} << 8 | (byte + 1 < rowLength_ ? r[byte + 1] : 0);
    r[x] = static_cast<uint8_t>((window >> (16 - bits - (bit & 7))) & mask);
  }
}

#ifdef TINTWISE_X86
// The running sums of three-sample pixels four at a time: the 16 bytes from pixel x hold the
// differences of pixels x .. x + 3 in their first 12; adding them shifted by one pixel and then
// by two sums each over the four, and the pixel before x (the last of the step before) is added
// to all. Each step reads 16 bytes and writes 12, so the row may be read while it is written and
// no byte past the row is read while two pixels follow. Returns the pixels done; a, b, c are
// the last one's samples.
__attribute__((target("ssse3"))) int64_t AccumulateTriplesSsse3(const uint8_t*& in, uint8_t*& out,
                                                                int64_t pixels, uint8_t& a,
                                                                uint8_t& b, uint8_t& c) {
  const __m128i last = _mm_setr_epi8(9, 10, 11, 9, 10, 11, 9, 10, 11, 9, 10, 11, -1, -1, -1, -1);
  __m128i sums = _mm_setzero_si128();
  int64_t x = 0;
  for (; x + 6 <= pixels; x += 4, in += 12, out += 12) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 3));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 6));
    sums = _mm_add_epi8(v, _mm_shuffle_epi8(sums, last));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), sums);
    const int high = _mm_extract_epi16(sums, 4) | _mm_extract_epi16(sums, 5) << 16;
    std::memcpy(out + 8, &high, 4);
  }
  if (x > 0) {
    a = out[-3];
    b = out[-2];
    c = out[-1];
  }
  return x;
}
#endif

// Common strides keep their running sums in registers.
void Accumulate8(const uint8_t* in, uint8_t* out, int64_t pixels, int64_t stride) {
  if (stride == 3) {
    uint8_t a = 0, b = 0, c = 0;
    int64_t x = 0;
#ifdef TINTWISE_X86
    if (CpuHasSsse3()) x = AccumulateTriplesSsse3(in, out, pixels, a, b, c);
#endif
    for (; x < pixels; ++x, in += 3, out += 3) {
      out[0] = a = static_cast<uint8_t>(a + in[0]);
      out[1] = b = static_cast<uint8_t>(b + in[1]);
      out[2] = c = static_cast<uint8_t>(c + in[2]);
    }
    return;
  }
  if (stride == 1) {
    uint8_t a = 0;
    for (int64_t x = 0; x < pixels; ++x) out[x] = a = static_cast<uint8_t>(a + in[x]);
    return;
  }
  const int64_t n = stride * pixels;
  for (int64_t i = 0; i < std::min(stride, n); ++i) out[i] = in[i];
  for (int64_t i = stride; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] + out[i - stride]);
}

// The same on 16-bit samples in the file's byte order.
void Accumulate16(uint8_t* r, int64_t pixels, int64_t stride, bool le) {
  const int64_t n = stride * pixels;
  for (int64_t i = stride; i < n; ++i) {
    uint8_t* p = r + 2 * i;
    const uint16_t value = static_cast<uint16_t>(ToHost16(p, le) + ToHost16(p - 2 * stride, le));
    p[le ? 0 : 1] = static_cast<uint8_t>(value);
    p[le ? 1 : 0] = static_cast<uint8_t>(value >> 8);
  }
}

CodecStatus RowDecoder::DecodeRow(const uint8_t*& row, uint8_t* faxTarget) {
  row = nullptr;
  if (!codec_) return {};
  const CodecStatus status = codec_->DecodeRow(faxTarget ? faxTarget : row_.data(), row);
  if (!row || row_.empty() || row == faxTarget) return status;
  const int bits = v_.BitsPerSample;
  const bool predicted =
      v_.Predictor == kPredictorHorizontal && PredictedCompression(v_.Compression);
  const bool predict8 = predicted && bits == 8;
  const bool predict16 = predicted && bits == 16;
  // The fax decoders mark white runs as 1 bits, where a palette index (the sample) is 0.
  const bool faxIndexes = IsFax(v_.Compression) && v_.Photometric == kPhotometricPalette;
  const bool unpack = bits == 4 || UnpacksToBytes(v_);
  if (!predict8 && !predict16 && !unpack) return status;
  const int64_t stride = planar_ ? 1 : v_.SamplesPerPixel;
  uint8_t* r = row_.data();
  if (predict8) {
    Accumulate8(row, r, width_, stride);
  } else {
    if (row != r) std::memcpy(r, row, static_cast<size_t>(rowLength_));
    if (faxIndexes)
      for (int64_t i = 0; i < rowLength_; ++i) r[i] = static_cast<uint8_t>(~r[i]);
    Unpack();
    if (predict16) Accumulate16(r, width_, stride, v_.LittleEndian);
    if (ScalesGrey(v_))
      for (int64_t x = 0; x < width_; ++x) r[x] = greyScale_[r[x]];
  }
  row = r;
  return status;
}
