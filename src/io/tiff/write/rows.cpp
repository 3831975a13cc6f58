#include "io/tiff/write/rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "io/samples.h"
#include "io/tiff/tags.h"
#include "platform/cpu.h"

#ifdef TINTWISE_X86
#include <tmmintrin.h>
#endif

namespace {

// The index of an 8-bit grey level on the ramp of 2^bits levels: trunc(level x 2^bits / 256).
uint8_t RampIndex(int level, int bits) {
  return static_cast<uint8_t>(level >> (8 - bits));
}

// The linear RGB of the reader's CIELab conversion from X, Y, Z (white 1, 1, 1), inverted once.
struct TXyzMatrix {
  double m[3][3];
  TXyzMatrix() {
    const double a[3][3] = {{2.69, -1.276, -0.414}, {-1.022, 1.978, 0.044}, {0.061, -0.224, 1.163}};
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        // Cofactor of a[c][r] over the determinant.
        const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
        m[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
      }
  }
};

uint8_t ClampByte(double v) {
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// An alpha sample as a 16-bit word, whatever the channel's depth: 8-bit samples widened (x 257),
// so that the high byte is the 8-bit sample either way.
uint16_t AlphaWord(const uint8_t* alpha, bool wide, int x) {
  return wide ? static_cast<uint16_t>(alpha[2 * x] | alpha[2 * x + 1] << 8)
              : static_cast<uint16_t>(alpha[x] * 257);
}

}  // namespace

namespace {

#ifdef TINTWISE_X86
// The same shuffle of a pixel and of the one before it, the second taken from the first: five
// differences per step from pixel `x` on, with the same bounds.
__attribute__((target("ssse3"))) int DifferenceTriplesSsse3(const uint8_t* src, uint8_t* out, int x,
                                                            int width) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  for (; x + 6 <= width; x += 5) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x - 3));
    const __m128i d = _mm_sub_epi8(_mm_shuffle_epi8(v, order), _mm_shuffle_epi8(before, order));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), d);
  }
  return x;
}

#endif

}  // namespace

void DifferenceTriples(const uint8_t* src, uint8_t* out, int width) {
  if (width <= 0) return;
  out[0] = src[2];
  out[1] = src[1];
  out[2] = src[0];
  int x = 1;
#ifdef TINTWISE_X86
  if (CpuHasSsse3()) x = DifferenceTriplesSsse3(src, out, x, width);
#endif
  for (; x < width; ++x) {
    const uint8_t* p = src + 3 * x;
    uint8_t* o = out + 3 * x;
    o[0] = static_cast<uint8_t>(p[2] - p[-1]);
    o[1] = static_cast<uint8_t>(p[1] - p[-2]);
    o[2] = static_cast<uint8_t>(p[0] - p[-3]);
  }
}

// The exact inverse of the reader's CIELab conversion, so that a page written as CIELab reads
// back as the RGB it was made from, up to the rounding of the three bytes:
// - channels: the reader shows linear light c as trunc(sqrt(c) x 256), so byte v is taken as
//   c = ((v + 0.5) / 256)^2, the middle of the interval that gives v back;
// - X, Y, Z from linear R, G, B through the inverse of the reader's matrix (white 1, 1, 1);
// - L* = 116 cbrt(Y) - 16 and a* = 500 (cbrt(X) - cbrt(Y)), b* = 200 (cbrt(Y) - cbrt(Z)), or
//   below L* 8 the reader's linear segment: L* = 903.3 Y, a* = 3893.5 (X - Y), b* = 1557.4 (Y - Z);
// - bytes: L = L* x 255 / 100; a and b are the reader's mapping of the signed bytes -127..128
//   onto -100..100 reversed (128 is stored as the byte -128).
void BGRToLab(const uint8_t* bgr, uint8_t* lab) {
  static const TXyzMatrix inverse;
  double lin[3];
  for (int i = 0; i < 3; ++i) {
    const double v = (bgr[2 - i] + 0.5) / 256;  // red, green, blue
    lin[i] = v * v;
  }
  double xyz[3];
  for (int r = 0; r < 3; ++r)
    xyz[r] = inverse.m[r][0] * lin[0] + inverse.m[r][1] * lin[1] + inverse.m[r][2] * lin[2];
  const double x = xyz[0], y = xyz[1], z = xyz[2];
  double l, a, b;
  if (y * 903.3 >= 7.9996) {
    const double fy = std::cbrt(y);
    l = 116 * fy - 16;
    a = 500 * (std::cbrt(x) - fy);
    b = 200 * (fy - std::cbrt(z));
  } else {
    l = 903.3 * y;
    a = 3893.5 * (x - y);
    b = 1557.4 * (y - z);
  }
  lab[0] = ClampByte(l * 255 / 100);
  const auto signedByte = [](double v) {
    const long s = std::clamp(std::lround((v + 100) * 255 / 200) - 127, -127L, 128L);
    return static_cast<uint8_t>(s & 0xFF);
  };
  lab[1] = signedByte(a);
  lab[2] = signedByte(b);
}

TRowPreparer::TRowPreparer(TIEBitmap& bitmap, const StripEncoding& enc)
    : bitmap_(bitmap),
      format_(bitmap.PixelFormat()),
      width_(bitmap.Width()),
      bits_(enc.BitsPerSample),
      quantizer_(enc.Quantizer),
      invertBits_(enc.InvertBits) {
  const int64_t w = width_;
  switch (format_) {
    case ieGray1:
      kind_ = Kind::Bits;
      rowBytes_ = (w + 7) / 8;
      break;
    case iePalette8:
    case ieGray8:
    case ieGray16:
      kind_ = bits_ == 16 ? Kind::Grey16 : Kind::Indexed;
      break;
    case ieRGB24:
      switch (enc.Photometric) {
        case kRecordBlackIsZero:
        case kRecordPalette:
          kind_ = bits_ == 16 ? Kind::Grey16 : Kind::Indexed;
          break;
        case kRecordCmyk:
          kind_ = Kind::Cmyk;
          break;
        case kRecordCieLab:
          kind_ = Kind::Lab;
          break;
        default:
          kind_ = enc.Predictor == kPredictorHorizontal ? Kind::RgbPredicted
                  : enc.HasExtraAlpha                   ? Kind::Rgba
                                                        : Kind::Rgb;
      }
      break;
    case ieRGB48:
      kind_ = enc.HasExtraAlpha ? Kind::Rgba48 : Kind::Rgb48;
      break;
    default:
      kind_ = Kind::None;
  }
  wideAlpha_ = enc.HasExtraAlpha && bitmap.AlphaChannel()->PixelFormat() == ieGray16;
  switch (kind_) {
    case Kind::Indexed:
      rowBytes_ = (w * bits_ + 7) / 8;
      break;
    case Kind::Grey16:
      rowBytes_ = 2 * w;
      break;
    case Kind::Cmyk:
    case Kind::Rgba:
      rowBytes_ = 4 * w;
      break;
    case Kind::Lab:
    case Kind::Rgb:
    case Kind::RgbPredicted:
      rowBytes_ = 3 * w;
      break;
    case Kind::Rgb48:
      rowBytes_ = 6 * w;
      break;
    case Kind::Rgba48:
      rowBytes_ = 8 * w;
      break;
    default:
      break;
  }
  row_.assign(static_cast<size_t>(rowBytes_) + 4, 0);

  if (kind_ != Kind::Indexed && kind_ != Kind::Grey16) return;
  paletteOut_ = enc.Photometric == kRecordPalette;
  if (format_ == ieRGB24 && paletteOut_ && !quantizer_) {
    kind_ = Kind::None;  // no palette to index into
    return;
  }
  indexes_.resize(static_cast<size_t>(w));
  // Every 8-bit value a pixel of a one-sample source holds (palette index, grey, high byte of a
  // 16-bit grey) maps to one written index: a grey output takes the grey of the colour on the
  // ramp of 2^bits levels (for a grey colour that is its red), a palette output the quantizer's
  // entry for the colour.
  const int levelBits = kind_ == Kind::Grey16 ? 8 : bits_;
  for (int i = 0; i < 256; ++i) {
    TBGRTriple c{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    if (format_ == iePalette8) bitmap.GetPaletteEntry(i, c);
    levelIndex_[i] = paletteOut_ && quantizer_
                         ? static_cast<uint8_t>(quantizer_->TripleIndex(c))
                         : RampIndex(Grey8(c.red, c.green, c.blue), levelBits);
  }
}

void TRowPreparer::PackIndexes(const uint8_t* indexes) {
  uint8_t* out = row_.data();
  if (bits_ == 8) {
    std::memcpy(out, indexes, static_cast<size_t>(width_));
    return;
  }
  std::memset(out, 0, static_cast<size_t>(rowBytes_));
  const uint32_t mask = (1u << bits_) - 1;
  int64_t bit = 0;
  for (int x = 0; x < width_; ++x, bit += bits_) {
    // Most significant bit first; with 3, 5, 6 or 7 bits a value may straddle two bytes.
    const int offset = static_cast<int>(bit % 8);
    const uint32_t placed = (indexes[x] & mask) << (16 - bits_ - offset);
    out[bit / 8] |= static_cast<uint8_t>(placed >> 8);
    if (offset + bits_ > 8) out[bit / 8 + 1] |= static_cast<uint8_t>(placed);
  }
}

// The 8-bit indexes of one row (for 16-bit output, the 8-bit levels).
void TRowPreparer::IndexRow(const uint8_t* src) {
  uint8_t* idx = indexes_.data();
  const int w = width_;
  if (format_ == ieRGB24) {
    if (paletteOut_) {
      quantizer_->IndexRow(src, w, idx);
      return;
    }
    const int levelBits = kind_ == Kind::Grey16 ? 8 : bits_;
    for (int x = 0; x < w; ++x, src += 3)
      idx[x] = RampIndex(Grey8(src[2], src[1], src[0]), levelBits);
    return;
  }
  const int step = format_ == ieGray16 ? 2 : 1;
  src += step - 1;  // the high byte of a 16-bit grey
  for (int x = 0; x < w; ++x, src += step) idx[x] = levelIndex_[*src];
}

const uint8_t* TRowPreparer::Prepare(int y) {
  const uint8_t* src = bitmap_.RowPointer(y);
  uint8_t* out = row_.data();
  const int w = width_;
  switch (kind_) {
    case Kind::None:
      break;
    case Kind::Bits:
      if (!invertBits_) return src;
      for (int64_t i = 0; i < rowBytes_; ++i) out[i] = static_cast<uint8_t>(~src[i]);
      return out;
    case Kind::Indexed:
      IndexRow(src);
      PackIndexes(indexes_.data());
      return row_.data();
    case Kind::Grey16:
      if (format_ == ieGray16) {
        std::memcpy(out, src, static_cast<size_t>(rowBytes_));
        return row_.data();
      }
      IndexRow(src);
      for (int x = 0; x < w; ++x, out += 2) Put16(out, static_cast<uint16_t>(indexes_[x] * 257));
      return row_.data();
    case Kind::Cmyk:
      for (int x = 0; x < w; ++x, src += 3, out += 4) {
        const TCMYK k = RGBToCMYK(src[2], src[1], src[0]);
        out[0] = static_cast<uint8_t>(255 - k.c);
        out[1] = static_cast<uint8_t>(255 - k.m);
        out[2] = static_cast<uint8_t>(255 - k.y);
        out[3] = static_cast<uint8_t>(255 - k.k);
      }
      return row_.data();
    case Kind::Lab:
      for (int x = 0; x < w; ++x, src += 3, out += 3) BGRToLab(src, out);
      return row_.data();
    case Kind::Rgb:
      ReverseTriples(src, out, w);
      return row_.data();
    case Kind::RgbPredicted:
      DifferenceTriples(src, out, w);
      return row_.data();
    case Kind::Rgba: {
      // Two rows of two different buffers may be held at once.
      const uint8_t* alpha = bitmap_.AlphaChannel()->RowPointer(y);
      for (int x = 0; x < w; ++x, src += 3, out += 4) {
        out[0] = src[2];
        out[1] = src[1];
        out[2] = src[0];
        out[3] = static_cast<uint8_t>(AlphaWord(alpha, wideAlpha_, x) >> 8);
      }
      return row_.data();
    }
    case Kind::Rgb48:
      std::memcpy(out, src, static_cast<size_t>(rowBytes_));
      return row_.data();
    case Kind::Rgba48: {
      const uint8_t* alpha = bitmap_.AlphaChannel()->RowPointer(y);
      for (int x = 0; x < w; ++x, src += 6, out += 8) {
        std::memcpy(out, src, 6);
        Put16(out + 6, AlphaWord(alpha, wideAlpha_, x));
      }
      return row_.data();
    }
  }
  return row_.data();
}
