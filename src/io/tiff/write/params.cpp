/*
 * Fits a parameter record and a bitmap to each other, then derives the strip encoder's settings
 * from the result. ReconcileParams must run first: it sets the working buffer, converts it where
 * needed and rewrites the record, and ChooseEncoding reads both. TWorkingImage carries the buffer
 * and the quantizer between the two steps. The returned StripEncoding points at the record and the
 * quantizer, so both must outlive it.
 */
#include "io/tiff/write/params.h"

#include <algorithm>

#include "imaging/iebilevel.h"
#include "io/tiff/tags.h"

namespace {

bool IsWritableDepth(int bits) {
  return (bits >= 1 && bits <= 8) || bits == 16;
}

// 4 bits give 16 colours; 8 and 16 bits both give 256, since indexes are bytes.
int QuantizerColours(int bits) {
  return bits >= 8 ? 256 : 1 << bits;
}

void ForceRgb48(TIOParamsVals& p) {
  p.SamplesPerPixel = 3;
  p.BitsPerSample = 16;
  p.TiffPhotometric = kRecordRgb;
}

// For CMYK this also sets the record's sample count to 4, so it has to run before ChooseEncoding
// tests that count. YCbCr falls to RGB here; only the JPEG branch of ChooseCompression brings it
// back.
uint8_t WorkingPhotometric(TIOParamsVals& p) {
  switch (p.TiffPhotometric) {
    case kRecordWhiteIsZero:
    case kRecordBlackIsZero:
      return kRecordBlackIsZero;
    case kRecordPalette:
      return kRecordPalette;
    case kRecordCmyk:
      p.SamplesPerPixel = 4;
      return kRecordCmyk;
    case kRecordCieLab:
      return kRecordCieLab;
    default:
      return kRecordRgb;
  }
}

// Compression and its options (working photometric, bilevel coding) from TiffCompression.
bool ChooseCompression(TIOParamsVals& p, StripEncoding& enc) {
  // Returns true only for the CCITT codings, which need bilevel rows. It may replace the
  // photometric already in `enc`, so it runs after WorkingPhotometric.
  switch (p.TiffCompression) {
    case kRecordCcittRle:
    case kRecordGroup3OneD:
    case kRecordGroup3TwoD:
    case kRecordGroup4:
      enc.Compression = p.TiffCompression == kRecordCcittRle ? kCompressionCcittRle
                        : p.TiffCompression == kRecordGroup4 ? kCompressionCcittT6
                                                             : kCompressionCcittT4;
      // Both Group 3 forms share one compression code; this option alone tells them apart.
      enc.T4Options = p.TiffCompression == kRecordGroup3TwoD ? kT4Options2D : 0;
      enc.Photometric = kRecordWhiteIsZero;
      return true;
    case kRecordLzw:
      enc.Predictor = kPredictorHorizontal;
      // The record's encoder comes first, then the default one. With neither, the page is written
      // uncompressed, and the predictor has to go as well.
      enc.LzwEncoder = p.TiffLzwEncoder ? p.TiffLzwEncoder : DefaultTiffLzwEncoder;
      enc.Compression = enc.LzwEncoder ? kCompressionLzw : kCompressionNone;
      if (!enc.LzwEncoder) enc.Predictor = kPredictorNone;
      return false;
    case kRecordDeflate:
      enc.Compression = kCompressionDeflate;
      enc.Predictor = kPredictorHorizontal;
      enc.Level = p.TiffDeflateLevel;
      return false;
    case kRecordZstd:
      enc.Compression = kCompressionZstd;
      enc.Predictor = kPredictorHorizontal;
      enc.Level = p.TiffZstdLevel;
      return false;
    case kRecordJpeg:
      enc.Compression = kCompressionJpeg;
      enc.JpegQuality = p.TiffJpegQuality;
      enc.JpegColorSpace = p.TiffJpegColorSpace;
      // Only the low 7 bits choose the photometric, so 0x82 acts as 2. The full value, with its
      // top bit, still reaches the encoder, except for 4, which is passed on as 0.
      switch (p.TiffJpegColorSpace & 0x7F) {
        case 1:
          enc.Photometric = kRecordBlackIsZero;
          break;
        case 2:
          enc.Photometric = kRecordYCbCr;
          break;
        case 3:
          enc.Photometric = kRecordCmyk;
          break;
        case 4:
          enc.Photometric = kRecordRgb;
          enc.JpegColorSpace = 0;
          break;
        default:
          enc.Photometric = kRecordRgb;
      }
      return false;
    case kRecordPackBits:
      enc.Compression = kCompressionPackBits;
      return false;
    default:
      enc.Compression = kCompressionNone;
      return false;
  }
}

}  // namespace

// Bitmap may already point into Copy, so the new bitmap is filled completely before the move
// releases the old one.
void TWorkingImage::CopyAs(TIEPixelFormat format) {
  auto copy = std::make_unique<TIEBitmap>();
  copy->MemoryThreshold = Bitmap->MemoryThreshold;
  copy->Assign(*Bitmap);
  copy->SetPixelFormat(format);
  Copy = std::move(copy);
  Bitmap = Copy.get();
}

void ReconcileParams(TIEBitmap& bitmap, TIOParamsVals& p, TWorkingImage& work) {
  work.Bitmap = &bitmap;
  // Depths the rows cannot be packed at are written as bytes.
  if (!IsWritableDepth(p.BitsPerSample)) p.BitsPerSample = 8;

  // Taken after the depth is corrected and held from here on; it decides whether the buffer must
  // become one-bit or must stop being so.
  const bool bilevelOut = p.BitsPerSample == 1 && p.SamplesPerPixel == 1;
  TIEPixelFormat format = bitmap.PixelFormat();
  if (bilevelOut && format != ieGray1) {
    // A picture that ReduceTwoColours can handle uses its result; otherwise the pixel format
    // conversion makes the one-bit copy.
    if (auto two = ReduceTwoColours(bitmap)) {
      work.Copy = std::move(two->bitmap);
      work.Bitmap = work.Copy.get();
    } else {
      work.CopyAs(ieGray1);
    }
  } else if (!bilevelOut && format == ieGray1) {
    work.CopyAs(ieRGB24);
  }
  // Formats without rows of their own, and one-sample buffers asked for colour samples, are
  // written from an RGB copy.
  format = work.Bitmap->PixelFormat();
  const bool oneSample = format == iePalette8 || format == ieGray8 || format == ieGray16;
  if (format == ieCMYK || format == ie32f || (oneSample && p.SamplesPerPixel != 1))
    work.CopyAs(ieRGB24);

  if (p.SamplesPerPixel == 1 && p.BitsPerSample >= 2) {
    // Built after the conversions above, so its colours come from the buffer that is actually
    // written.
    work.Quantizer =
        std::make_unique<TIEQuantizer>(*work.Bitmap, QuantizerColours(p.BitsPerSample));
    // Indexed and grey pages keep only these four compressions; JPEG and CCITT requests become
    // uncompressed.
    if (p.TiffCompression != kRecordLzw && p.TiffCompression != kRecordPackBits &&
        p.TiffCompression != kRecordDeflate && p.TiffCompression != kRecordZstd)
      p.TiffCompression = kRecordNone;
    // The picture's colours, not the record, decide between grey and palette.
    if (work.Quantizer->IsGrey()) {
      p.TiffPhotometric = kRecordBlackIsZero;
    } else {
      p.TiffPhotometric = kRecordPalette;
      // Palette indexes are bytes, so 16 bits are possible only for grey.
      if (p.BitsPerSample == 16) p.BitsPerSample = 8;
    }
  }
  const bool rgb48 = work.Bitmap->PixelFormat() == ieRGB48;
  if (p.TiffPhotometric == kRecordPalette && p.SamplesPerPixel > 1) p.TiffPhotometric = kRecordRgb;
  if (rgb48) ForceRgb48(p);
  // 16-bit colour samples exist only for an ieRGB48 buffer. This rule lowers that case too, which
  // the second ForceRgb48 below undoes.
  if (p.BitsPerSample > 8 && p.SamplesPerPixel != 1) {
    p.SamplesPerPixel = 3;
    p.BitsPerSample = 8;
    p.TiffPhotometric = kRecordRgb;
  }
  if (p.TiffPhotometric <= kRecordBlackIsZero && p.BitsPerSample == 8 && p.SamplesPerPixel == 3)
    p.TiffPhotometric = kRecordRgb;
  if (p.TiffPhotometric == kRecordRgb && p.SamplesPerPixel == 1 && p.BitsPerSample == 1)
    p.TiffPhotometric = kRecordBlackIsZero;
  if (p.TiffPhotometric == kRecordYCbCr && p.TiffCompression != kRecordJpeg)
    p.TiffPhotometric = kRecordRgb;
  // Alpha is not counted in the record's samples; WritesExtraAlpha settles it later.
  if (p.TiffPhotometric == kRecordRgb && p.SamplesPerPixel > 3) p.SamplesPerPixel = 3;
  // Must stay last: without it a 48-bit buffer would be recorded with 8 bits per sample.
  if (rgb48) ForceRgb48(p);
}

StripEncoding ChooseEncoding(TIOParamsVals& p, TWorkingImage& work) {
  StripEncoding enc;
  enc.FillOrder = p.TiffFillOrder;
  enc.Params = &p;
  enc.Photometric = WorkingPhotometric(p);
  bool bilevelCoding = ChooseCompression(p, enc);
  // A JPEG stream holds 8-bit samples whatever the record asked for.
  if (enc.Compression == kCompressionJpeg) {
    // One-bit rows are expanded to RGB first, as JPEG cannot code them.
    if (work.Bitmap->PixelFormat() == ieGray1) work.CopyAs(ieRGB24);
    enc.BitsPerSample = 8;
  }
  const TIEPixelFormat format = work.Bitmap->PixelFormat();
  // CCITT codes one-bit rows only, so other buffers are stored uncompressed.
  if (format != ieGray1 && bilevelCoding) {
    enc.Compression = kCompressionNone;
    bilevelCoding = false;
  }
  // Bits are white when set unless CCITT coding inverts them: nothing else describes them.
  if (format == ieGray1 && !bilevelCoding) enc.Photometric = kRecordBlackIsZero;

  // A palette page whose record left it without a quantizer (a record that does not match the
  // buffer) gets one now; it indexes bytes.
  if (enc.Photometric == kRecordPalette && format != ieGray1 && !work.Quantizer) {
    p.BitsPerSample = std::min(p.BitsPerSample, 8);
    work.Quantizer =
        std::make_unique<TIEQuantizer>(*work.Bitmap, QuantizerColours(p.BitsPerSample));
  }
  enc.Quantizer = work.Quantizer.get();
  // The JPEG depth set above stays at 8 even if the record says otherwise.
  if (enc.Compression != kCompressionJpeg) enc.BitsPerSample = p.BitsPerSample;

  // Differencing exists for 8-bit RGB rows only.
  const bool predictable =
      p.BitsPerSample == 8 && (p.SamplesPerPixel == 1 || p.SamplesPerPixel == 3) &&
      enc.Photometric != kRecordPalette && enc.Photometric != kRecordBlackIsZero &&
      enc.Photometric != kRecordCieLab && !work.Bitmap->HasAlphaChannel();
  // ChooseCompression sets the predictor from the compression alone; it is withdrawn here once the
  // row form is known.
  if (!predictable) enc.Predictor = kPredictorNone;

  // Set bits black, as WhiteIsZero reads them: inverted as each row is prepared.
  enc.InvertBits = bilevelCoding;
  // Runs last because it is handed `enc` and needs the other settings in place.
  enc.HasExtraAlpha = WritesExtraAlpha(*work.Bitmap, enc);
  return enc;
}

bool WritesBandByBand(TIEBitmap& rows, const TIOParamsVals& p) {
  const TIEPixelFormat format = rows.PixelFormat();
  if (rows.HasAlphaChannel()) return false;
  const bool rowCoded = IsRowRecordCompression(p.TiffCompression);
  // A one-bit buffer is decided here and never reaches the colour test: with colour samples
  // requested it would need the RGB copy that ReconcileParams makes of the whole page.
  if (format == ieGray1)
    return p.SamplesPerPixel == 1 && p.BitsPerSample == 1 &&
           (rowCoded || IsFaxRecordCompression(p.TiffCompression));
  return (format == ieRGB24 || format == ieRGB48) && p.SamplesPerPixel != 1 && rowCoded;
}
