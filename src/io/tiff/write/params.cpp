#include "io/tiff/write/params.h"

#include <algorithm>

#include "imaging/iebilevel.h"

namespace {

bool IsWritableDepth(int bits) {
  return (bits >= 1 && bits <= 8) || bits == 16;
}

int QuantizerColours(int bits) {
  return bits >= 8 ? 256 : 1 << bits;
}

void ForceRgb48(TIOParamsVals& p) {
  p.SamplesPerPixel = 3;
  p.BitsPerSample = 16;
  p.TiffPhotometric = 2;
}

uint8_t WorkingPhotometric(TIOParamsVals& p) {
  switch (p.TiffPhotometric) {
    case 0:
    case 1:
      return 1;
    case 3:
      return 3;
    case 5:
      p.SamplesPerPixel = 4;
      return 5;
    case 7:
      return 7;
    default:
      return 2;
  }
}

// Compression and its options (working photometric, bilevel coding) from TiffCompression.
bool ChooseCompression(TIOParamsVals& p, StripEncoding& enc) {
  switch (p.TiffCompression) {
    case 1:
    case 2:
    case 3:
    case 4:
      enc.Compression = p.TiffCompression == 1 ? 2 : p.TiffCompression == 4 ? 4 : 3;
      enc.T4Options = p.TiffCompression == 3 ? 1 : 0;
      enc.Photometric = 0;
      return true;
    case 5:
      enc.Predictor = 2;
      enc.LzwEncoder = p.TiffLzwEncoder ? p.TiffLzwEncoder : DefaultTiffLzwEncoder;
      enc.Compression = enc.LzwEncoder ? 5 : 1;
      if (!enc.LzwEncoder) enc.Predictor = 1;
      return false;
    case 7:
      enc.Compression = 7;
      enc.JpegQuality = p.TiffJpegQuality;
      enc.JpegColorSpace = p.TiffJpegColorSpace;
      switch (p.TiffJpegColorSpace & 0x7F) {
        case 1:
          enc.Photometric = 1;
          break;
        case 2:
          enc.Photometric = 6;
          break;
        case 3:
          enc.Photometric = 5;
          break;
        case 4:
          enc.Photometric = 2;
          enc.JpegColorSpace = 0;
          break;
        default:
          enc.Photometric = 2;
      }
      return false;
    case 8:
      enc.Compression = 32773;
      return false;
    default:
      enc.Compression = 1;
      return false;
  }
}

}  // namespace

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

  const bool bilevelOut = p.BitsPerSample == 1 && p.SamplesPerPixel == 1;
  TIEPixelFormat format = bitmap.PixelFormat();
  if (bilevelOut && format != ieGray1) {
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
    work.Quantizer =
        std::make_unique<TIEQuantizer>(*work.Bitmap, QuantizerColours(p.BitsPerSample));
    if (p.TiffCompression != 5 && p.TiffCompression != 8) p.TiffCompression = 0;
    if (work.Quantizer->IsGrey()) {
      p.TiffPhotometric = 1;
    } else {
      p.TiffPhotometric = 3;
      if (p.BitsPerSample == 16) p.BitsPerSample = 8;
    }
  }
  const bool rgb48 = work.Bitmap->PixelFormat() == ieRGB48;
  if (p.TiffPhotometric == 3 && p.SamplesPerPixel > 1) p.TiffPhotometric = 2;
  if (rgb48) ForceRgb48(p);
  if (p.BitsPerSample > 8 && p.SamplesPerPixel != 1) {
    p.SamplesPerPixel = 3;
    p.BitsPerSample = 8;
    p.TiffPhotometric = 2;
  }
  if (p.TiffPhotometric <= 1 && p.BitsPerSample == 8 && p.SamplesPerPixel == 3)
    p.TiffPhotometric = 2;
  if (p.TiffPhotometric == 2 && p.SamplesPerPixel == 1 && p.BitsPerSample == 1)
    p.TiffPhotometric = 1;
  if (p.TiffPhotometric == 6 && p.TiffCompression != 7) p.TiffPhotometric = 2;
  if (p.TiffPhotometric == 2 && p.SamplesPerPixel > 3) p.SamplesPerPixel = 3;
  if (rgb48) ForceRgb48(p);
}

StripEncoding ChooseEncoding(TIOParamsVals& p, TWorkingImage& work) {
  StripEncoding enc;
  enc.FillOrder = p.TiffFillOrder;
  enc.Params = &p;
  enc.Photometric = WorkingPhotometric(p);
  bool bilevelCoding = ChooseCompression(p, enc);
  // A JPEG stream holds 8-bit samples whatever the record asked for.
  if (enc.Compression == 7) {
    if (work.Bitmap->PixelFormat() == ieGray1) work.CopyAs(ieRGB24);
    enc.BitsPerSample = 8;
  }
  const TIEPixelFormat format = work.Bitmap->PixelFormat();
  if (format != ieGray1 && bilevelCoding) {
    enc.Compression = 1;
    bilevelCoding = false;
  }
  // Bits are white when set unless CCITT coding inverts them: nothing else describes them.
  if (format == ieGray1 && !bilevelCoding) enc.Photometric = 1;

  // A palette page whose record left it without a quantizer (a record that does not match the
  // buffer) gets one now; it indexes bytes.
  if (enc.Photometric == 3 && format != ieGray1 && !work.Quantizer) {
    p.BitsPerSample = std::min(p.BitsPerSample, 8);
    work.Quantizer =
        std::make_unique<TIEQuantizer>(*work.Bitmap, QuantizerColours(p.BitsPerSample));
  }
  enc.Quantizer = work.Quantizer.get();
  if (enc.Compression != 7) enc.BitsPerSample = p.BitsPerSample;

  // Differencing exists for 8-bit RGB rows only.
  const bool predictable = p.BitsPerSample == 8 &&
                           (p.SamplesPerPixel == 1 || p.SamplesPerPixel == 3) &&
                           enc.Photometric != 3 && enc.Photometric != 1 && enc.Photometric != 7 &&
                           !work.Bitmap->HasAlphaChannel();
  if (!predictable) enc.Predictor = 1;

  if (bilevelCoding) {
    if (!work.Copy) work.CopyAs(ieGray1);
    InvertRows(*work.Bitmap);  // set bits black, as WhiteIsZero reads them
  }
  enc.HasExtraAlpha = WritesExtraAlpha(*work.Bitmap, enc);
  return enc;
}
