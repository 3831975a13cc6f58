// The store step: each decoded row into the buffer's pixel format, alpha samples into the mask.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "io/tiff/read/jpeg_pages.h"
#include "io/tiff/read/page_state.h"
#include "io/tiff/read/rows.h"
#include "io/tiff/read/wide_samples.h"
#include "io/tiff/read/ycbcr.h"

namespace {

enum class StoreCase {
  kNone,
  kRGB8,               // 8-bit RGB(A) into ieRGB24
  kRGB16Native,        // 16-bit RGB(A) into ieRGB48, alpha into a 16-bit mask
  kRGB16,              // 16-bit RGB into ieRGB24
  kRGB555,             // one 16-bit 5-5-5 word per pixel
  kPaletteAlpha,       // 8-bit index and alpha
  kPaletteIndex,       // index into iePalette8
  kPalette,            // index through the colour map
  kPalette16,          // 16-bit index through the colour map
  kGreyNative,         // ieGray8
  kGrey,               // 2- to 8-bit grey into ieRGB24
  kGreyAlpha,          // 8-bit grey and extra samples (alpha among them or not)
  kGreyAlpha16,        // 16-bit grey and extra samples
  kGreyAlpha16Native,  // the same into ieRGB48, alpha into a 16-bit mask
  kGrey16Native,       // ieGray16
  kGrey16,             // 16-bit grey into ieRGB24
  kGrey16To8,          // 16-bit grey into a buffer that holds ieGray8 instead of ieGray16
  kBilevel,            // ieGray1
  kCMYKNative,         // 8-bit CMYK into ieCMYK
  kCMYK,               // 8-bit CMYK into ieRGB24
  kCMYK16Native,       // 16-bit CMYK into ieCMYK
  kCMYK16,             // 16-bit CMYK into ieRGB24
  kLab,                // 8-bit CIELab into ieRGB24
};

// The store table: the first row that matches the page and the buffer's actual format.
StoreCase ChooseStore(const TTIFFVars& v, TIEPixelFormat f) {
  const int ph = v.Photometric, spp = v.SamplesPerPixel, bits = v.BitsPerSample;
  const bool rgb24 = f == ieRGB24;
  if (ph == kPhotometricRgb && spp >= 3 && bits == 8)
    return rgb24 ? StoreCase::kRGB8 : StoreCase::kNone;
  if (ph == kPhotometricRgb && spp >= 3 && bits == 16) {
    if (f == ieRGB48) return StoreCase::kRGB16Native;
    return rgb24 ? StoreCase::kRGB16 : StoreCase::kNone;
  }
  if (ph == kPhotometricRgb && spp == 1 && bits == 16)
    return rgb24 ? StoreCase::kRGB555 : StoreCase::kNone;
  if (ph == kPhotometricPalette && spp == 2 && bits == 8)
    return rgb24 ? StoreCase::kPaletteAlpha : StoreCase::kNone;
  if (ph == kPhotometricPalette && bits >= 1 && bits <= 8) {
    if (f == iePalette8) return StoreCase::kPaletteIndex;
    return rgb24 ? StoreCase::kPalette : StoreCase::kNone;
  }
  if (ph == kPhotometricPalette && bits == 16)
    return rgb24 ? StoreCase::kPalette16 : StoreCase::kNone;
  const bool grey = ph == kPhotometricWhiteIsZero || ph == kPhotometricBlackIsZero;
  if (grey && spp == 1 && bits >= 2 && bits <= 8) {
    if (f == ieGray8) return StoreCase::kGreyNative;
    return rgb24 ? StoreCase::kGrey : StoreCase::kNone;
  }
  if (grey && spp >= 2 && bits == 8) return rgb24 ? StoreCase::kGreyAlpha : StoreCase::kNone;
  if (grey && spp >= 2 && bits == 16) {
    if (f == ieRGB48) return StoreCase::kGreyAlpha16Native;
    return rgb24 ? StoreCase::kGreyAlpha16 : StoreCase::kNone;
  }
  if (grey && spp == 1 && bits == 16) {
    if (f == ieGray16) return StoreCase::kGrey16Native;
    if (f == ieGray8) return StoreCase::kGrey16To8;
    return rgb24 ? StoreCase::kGrey16 : StoreCase::kNone;
  }
  if (grey && spp == 1 && bits == 1) return f == ieGray1 ? StoreCase::kBilevel : StoreCase::kNone;
  if (ph == kPhotometricSeparated && spp >= 4 && bits == 8) {
    if (f == ieCMYK) return StoreCase::kCMYKNative;
    return rgb24 ? StoreCase::kCMYK : StoreCase::kNone;
  }
  if (ph == kPhotometricSeparated && spp >= 4 && bits == 16) {
    if (f == ieCMYK) return StoreCase::kCMYK16Native;
    return rgb24 ? StoreCase::kCMYK16 : StoreCase::kNone;
  }
  if (ph == kPhotometricCieLab && spp == 3 && bits == 8)
    return rgb24 ? StoreCase::kLab : StoreCase::kNone;
  return StoreCase::kNone;
}

// Software that stores 12-bit samples in 16-bit words: their top 8 bits are bits 4 to 11.
int Grey16Shift(const std::string& software) {
  static constexpr char kTwelveBitSoftware[] = "Quorvexcam v1.1";
  return software.compare(0, sizeof kTwelveBitSoftware - 1, kTwelveBitSoftware) == 0 ? 4 : 8;
}

void PutTriple(uint8_t* dst, TBGRTriple t) {
  dst[0] = t.blue;
  dst[1] = t.green;
  dst[2] = t.red;
}

void PutGrey(uint8_t* dst, uint8_t g) {
  dst[0] = dst[1] = dst[2] = g;
}

// A colour sample premultiplied by alpha (associated alpha) as straight colour: divided by
// alpha, rounded, at most the sample's maximum; nothing is left of it where alpha is 0.
template <typename Sample = uint8_t>
Sample Unpremultiplied(uint32_t c, uint32_t a) {
  constexpr uint32_t kMax = std::numeric_limits<Sample>::max();
  return a == 0 ? 0 : static_cast<Sample>(std::min(kMax, (c * kMax + a / 2) / a));
}

class RowStorer {
 public:
  RowStorer(const TTIFFVars& v, StoreCase store, int64_t byteOffset, TIEPixelFormat format)
      : v_(v), store_(store), shift_(Grey16Shift(v.Software)) {
    const int bpp = BytesPerPixelOf(format);
    column_ = bpp > 0 ? static_cast<int>(byteOffset / bpp) : static_cast<int>(byteOffset * 8);
  }

  // Whether a bilevel row goes into the buffer exactly as the fax decoders deliver it (white
  // as 1, which is what WhiteIsZero samples mean).
  bool TakesFaxRowsAsTheyAre() const {
    return store_ == StoreCase::kBilevel && IsFax(v_.Compression) &&
           v_.Photometric == kPhotometricWhiteIsZero;
  }

  // Stores n pixels of `src` (one decoded row) at `dst`, buffer row y.
  void Store(const uint8_t* src, uint8_t* dst, int n, int64_t bytes, int y) {
    const int spp = v_.SamplesPerPixel;
    const bool le = v_.LittleEndian;
    const bool white = v_.Photometric == kPhotometricWhiteIsZero;
    const bool associated = v_.AssociatedAlpha;
    const int alphaAt = v_.AlphaSample;
    TIEMask* mask = v_.AlphaMask;
    switch (store_) {
      case StoreCase::kNone:
        break;
      case StoreCase::kRGB8:
        if (alphaAt >= 3 && !v_.IgnoreAlpha && mask) {
          mask->AllOpaque = false;
          for (int x = 0; x < n; ++x, src += spp, dst += 3) {
            const uint8_t a = src[alphaAt];
            if (associated)
              PutTriple(dst, {Unpremultiplied(src[2], a), Unpremultiplied(src[1], a),
                              Unpremultiplied(src[0], a)});
            else
              PutTriple(dst, {src[2], src[1], src[0]});
            mask->SetSample(column_ + x, y, a);
          }
        } else {
          ConvertSamplesFunction(Packed(src, n, spp, 3), 0, dst, *v_.Params, n, 1);
        }
        break;
      case StoreCase::kRGB16Native:
      case StoreCase::kGreyAlpha16Native: {
        // A grey sample stands for all three colours.
        const bool grey = store_ == StoreCase::kGreyAlpha16Native;
        const bool alpha = alphaAt >= (grey ? 1 : 3) && !v_.IgnoreAlpha && mask;
        if (alpha) mask->AllOpaque = false;
        for (int x = 0; x < n; ++x, src += 2 * spp, dst += 6) {
          const uint16_t a = alpha ? ToHost16(src + 2 * alphaAt, le) : 0;
          for (int s = 0; s < 3; ++s) {
            uint16_t value = ToHost16(src + (grey ? 0 : 2 * s), le);
            if (alpha && associated) value = Unpremultiplied<uint16_t>(value, a);
            if (grey && white) value = static_cast<uint16_t>(65535 - value);
            std::memcpy(dst + 2 * s, &value, 2);
          }
          if (alpha) mask->SetSample(column_ + x, y, a);
        }
        break;
      }
      case StoreCase::kRGB16:
        if (alphaAt >= 3 && !v_.IgnoreAlpha && mask) {
          // The high bytes, as for the colours without alpha.
          const int high = le ? 1 : 0;
          mask->AllOpaque = false;
          for (int x = 0; x < n; ++x, src += 2 * spp, dst += 3) {
            const uint8_t a = src[2 * alphaAt + high];
            const uint8_t r = src[high], g = src[2 + high], b = src[4 + high];
            if (associated)
              PutTriple(dst, {Unpremultiplied(b, a), Unpremultiplied(g, a), Unpremultiplied(r, a)});
            else
              PutTriple(dst, {b, g, r});
            mask->SetSample(column_ + x, y, a);
          }
        } else {
          ConvertSamplesFunction(Packed(src, n, 2 * spp, 6), le ? 6 : 7, dst, *v_.Params, n, 1);
        }
        break;
      case StoreCase::kRGB555:
        for (int x = 0; x < n; ++x, src += 2, dst += 3) {
          const unsigned w = ToHost16(src, le);
          PutTriple(dst,
                    {static_cast<uint8_t>((w & 31) * 8), static_cast<uint8_t>((w >> 5 & 31) * 8),
                     static_cast<uint8_t>((w >> 10 & 31) * 8)});
        }
        break;
      case StoreCase::kPaletteAlpha:
        for (int x = 0; x < n; ++x, src += 2, dst += 3) {
          PutTriple(dst, Colour(src[0]));
          if (mask) mask->SetSample(column_ + x, y, src[1]);
        }
        break;
      case StoreCase::kPaletteIndex:
      case StoreCase::kGreyNative:
        std::memcpy(dst, src, static_cast<size_t>(n));
        break;
      case StoreCase::kPalette:
        for (int x = 0; x < n; ++x, dst += 3) PutTriple(dst, Colour(src[x]));
        break;
      case StoreCase::kPalette16:
        for (int x = 0; x < n; ++x, src += 2 * spp, dst += 3)
          PutTriple(dst, Colour(ToHost16(src, le)));
        break;
      case StoreCase::kGrey:
        for (int x = 0; x < n; ++x, dst += 3) PutGrey(dst, white ? 255 - src[x] : src[x]);
        break;
      case StoreCase::kGreyAlpha:
      case StoreCase::kGreyAlpha16: {
        // 16-bit samples by their high bytes.
        const int size = store_ == StoreCase::kGreyAlpha16 ? 2 : 1;
        const int high = size == 2 && le ? 1 : 0;
        const bool alpha = alphaAt >= 1 && !v_.IgnoreAlpha && mask;
        if (alpha) mask->AllOpaque = false;
        for (int x = 0; x < n; ++x, src += size * spp, dst += 3) {
          const uint8_t a = alpha ? src[size * alphaAt + high] : 255;
          const uint8_t g = alpha && associated ? Unpremultiplied(src[high], a) : src[high];
          PutGrey(dst, white ? 255 - g : g);
          if (alpha) mask->SetSample(column_ + x, y, a);
        }
        break;
      }
      case StoreCase::kGrey16Native:
        for (int x = 0; x < n; ++x, src += 2, dst += 2) {
          uint16_t value = ToHost16(src, le);
          if (white) value = static_cast<uint16_t>(65535 - value);
          std::memcpy(dst, &value, 2);
        }
        break;
      case StoreCase::kGrey16:
        for (int x = 0; x < n; ++x, src += 2, dst += 3) PutGrey(dst, Grey16(src));
        break;
      case StoreCase::kGrey16To8:
        for (int x = 0; x < n; ++x, src += 2) dst[x] = Grey16(src);
        break;
      case StoreCase::kBilevel: {
        // Samples of 1 are white for WhiteIsZero; the fax decoders deliver white as 1 whatever
        // the photometric says, so their rows are the samples' complement.
        const bool fax = IsFax(v_.Compression);
        const bool invert = (v_.Photometric == kPhotometricWhiteIsZero) != fax;
        if (invert)
          for (int64_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
        else if (dst != src)
          std::memcpy(dst, src, static_cast<size_t>(bytes));
        break;
      }
      case StoreCase::kCMYKNative:
        for (int x = 0; x < n; ++x, src += spp, dst += 4)
          for (int s = 0; s < 4; ++s) dst[s] = static_cast<uint8_t>(255 - src[s]);
        break;
      case StoreCase::kCMYK:
        ConvertSamplesFunction(InvertedCMYK(src, n, 1, 0), 2, dst, *v_.Params, n, 1);
        break;
      case StoreCase::kCMYK16Native: {
        const uint8_t* c = InvertedCMYK(src, n, 2, le ? 1 : 0);
        std::memcpy(dst, c, static_cast<size_t>(4) * n);
        break;
      }
      case StoreCase::kCMYK16:
        ConvertSamplesFunction(InvertedCMYK(src, n, 2, le ? 1 : 0), 2, dst, *v_.Params, n, 1);
        break;
      case StoreCase::kLab:
        ConvertSamplesFunction(src, 4, dst, *v_.Params, n, 1);
        break;
    }
  }

 private:
  // Palette indexes beyond the colour map show black.
  TBGRTriple Colour(unsigned index) const {
    return index < v_.ColorMap.size() ? v_.ColorMap[index] : TBGRTriple{0, 0, 0};
  }

  uint8_t Grey16(const uint8_t* src) const {
    unsigned value = ToHost16(src, v_.LittleEndian);
    if (v_.Photometric == kPhotometricWhiteIsZero) value = 65535 - value;
    return static_cast<uint8_t>(value >> shift_);
  }

  // The first `keep` bytes of every `step` bytes, contiguous.
  const uint8_t* Packed(const uint8_t* src, int n, int step, int keep) {
    if (step == keep) return src;
    scratch_.resize(static_cast<size_t>(keep) * n);
    for (int x = 0; x < n; ++x)
      std::memcpy(scratch_.data() + static_cast<size_t>(keep) * x,
                  src + static_cast<size_t>(step) * x, static_cast<size_t>(keep));
    return scratch_.data();
  }

  // Four inverted bytes per pixel: byte `pick` of each of the first four samples of
  // `sampleBytes` bytes (the most significant byte of 16-bit samples).
  const uint8_t* InvertedCMYK(const uint8_t* src, int n, int sampleBytes, int pick) {
    scratch_.resize(static_cast<size_t>(4) * n);
    const size_t step = static_cast<size_t>(v_.SamplesPerPixel) * sampleBytes;
    for (int x = 0; x < n; ++x)
      for (int s = 0; s < 4; ++s)
        scratch_[4 * static_cast<size_t>(x) + s] =
            static_cast<uint8_t>(255 - src[step * x + static_cast<size_t>(sampleBytes) * s + pick]);
    return scratch_.data();
  }

  const TTIFFVars& v_;
  StoreCase store_;
  int shift_;
  int column_ = 0;
  std::vector<uint8_t> scratch_;
};

// Counts a stored row and reports it; true when the loop is to stop.
bool RowDone(ProgressRecord& p) {
  ++p.Counter;
  p.Report(p.RowFraction);
  return p.AbortFlag;
}

}  // namespace

namespace {

// A decoder's status with its row counted in the page: the decoder's rows start at `firstRow`.
CodecStatus InPage(CodecStatus status, int firstRow) {
  if (!status.Ok()) status.Row += firstRow;
  return status;
}

}  // namespace

CodecStatus StoreRows(TTIFFVars& v, TIEBitmap& bitmap, int firstRow, ProgressRecord& p,
                      int rowCount, int width, const uint8_t* data, int64_t length,
                      int64_t byteOffset, RowScratch* scratch) {
  if (v.Compression == kCompressionJpeg) {
    StoreJpegRows(v, bitmap, firstRow, p, rowCount, width, data, length, byteOffset);
    if (p.AbortFlag) return {CodecFault::kJpegData, firstRow};
    return {};
  }
  if (RawYCbCr(v))
    return StoreYCbCrRows(v, bitmap, firstRow, p, rowCount, width, data, length, byteOffset);
  const TIEPixelFormat format = bitmap.PixelFormat();
  // The samples as the store step takes them.
  const TTIFFVars& stored = v.Wide ? v.Wide->stored : v;
  const StoreCase store = ChooseStore(stored, format);
  if (store == StoreCase::kNone || !StripCodecCompression(v.Compression) || firstRow < 0) return {};
  std::vector<uint8_t> ownReversed;
  const ByteSpan strip =
      MostSignificantBitFirst(v, {data, length}, scratch ? scratch->reversed : ownReversed);
  RowDecoder decoder(v, strip.data, strip.length, width, false, scratch);
  if (!decoder.Usable()) {
    p.AbortFlag = true;
    return {CodecFault::kRowUnusable, firstRow};
  }
  // Never more than the buffer holds, whatever the strip or tile geometry says.
  const int rows = std::min<int64_t>(rowCount, int64_t{bitmap.Height()} - firstRow);
  const int bpp = BytesPerPixelOf(format);
  const int64_t rowBytes = bitmap.RowLength();
  if (byteOffset >= rowBytes) return {};
  const int64_t fit = bpp > 0 ? (int64_t{bitmap.Width()} * bpp - byteOffset) / bpp : 0;
  const int n = static_cast<int>(std::clamp<int64_t>(fit, 0, width));
  const int64_t bytes = std::min(decoder.RowLength(), rowBytes - byteOffset);
  RowStorer storer(stored, store, byteOffset, format);
  std::vector<uint8_t> mapped;
  // Fax rows are decoded straight into the buffer when they are stored unchanged.
  const bool direct =
      storer.TakesFaxRowsAsTheyAre() && byteOffset == 0 && decoder.RowLength() <= rowBytes;
  CodecStatus status;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* row = nullptr;
    uint8_t* const dst = bitmap.RowPointer(firstRow + r) + byteOffset;
    status = decoder.DecodeRow(row, direct ? dst : nullptr);
    if (!row) {
      // A fault that stops the strip, or no data left for the row: the strip ends short.
      if (!status.Ok())
        p.AbortFlag = true;
      else
        status = {CodecFault::kDataEnded, r};
      break;
    }
    if (v.Wide) row = MappedRow(v, *v.Wide, row, width, mapped);
    storer.Store(row, dst, n, bytes, firstRow + r);
    if (RowDone(p)) break;
  }
  return InPage(status, firstRow);
}
