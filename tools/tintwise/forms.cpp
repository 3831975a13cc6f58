#include "forms.h"

#include "io/tiff/tags.h"

namespace {
bool IsOneSampleKind(int photometric) {
  return photometric == kRecordWhiteIsZero || photometric == kRecordBlackIsZero ||
         photometric == kRecordPalette;
}

// The samples the writer needs in the record for a photometric (alpha comes on its own).
int SamplesFor(int photometric) {
  return IsOneSampleKind(photometric) ? 1 : photometric == kRecordCmyk ? 4 : 3;
}

void Note(std::string& text, const char* setting, const std::string& written,
          const std::string& asked) {
  if (written == asked) return;
  text +=
      (text.empty() ? "" : ", ") + std::string(setting) + " " + written + " (not " + asked + ")";
}
}  // namespace

TForm RequestedForm(const CliOptions& o, const TForm& input) {
  TForm f = input;
  if (o.compression) f.compression = *o.compression;
  if (o.photometric) f.photometric = *o.photometric;
  if (o.fillOrder) f.fillOrder = *o.fillOrder;
  const bool oneSample = f.samples == 1 && IsOneSampleKind(f.photometric);
  if (o.compression && IsFaxRecordCompression(f.compression) && !o.bits && !o.samples) {
    // A fax coding is bilevel.
    if (!o.photometric && (f.bits != 1 || !oneSample)) f.photometric = kRecordWhiteIsZero;
    f.bits = f.samples = 1;
  } else if (o.photometric) {
    f.samples = SamplesFor(f.photometric);
  } else if (o.compression && f.compression == kRecordJpeg) {
    // A JPEG page holds 8-bit samples: grey stays grey, anything else is YCbCr.
    const bool grey = oneSample && f.photometric != kRecordPalette;
    f.photometric = grey ? kRecordBlackIsZero : kRecordYCbCr;
    f.samples = grey ? 1 : 3;
    if (!o.bits) f.bits = 8;
  }
  if (o.bits) {
    f.bits = *o.bits;
    // Rows of fewer than 8 bits a sample are one-sample rows.
    if (f.bits < 8 && !o.samples) f.samples = 1;
  }
  if (o.samples) f.samples = *o.samples;
  // A page the options make bilevel is WhiteIsZero unless they say otherwise.
  const bool madeBilevel = o.bits || o.samples || o.compression;
  if (madeBilevel && f.samples == 1 && f.bits == 1 && !o.photometric &&
      (f.photometric != kRecordWhiteIsZero && f.photometric != kRecordBlackIsZero))
    f.photometric = kRecordWhiteIsZero;
  // One sample of more bits: the writer makes it grey or a palette, as the picture allows.
  if (f.samples == 1 && !IsOneSampleKind(f.photometric) && !o.photometric)
    f.photometric = kRecordPalette;
  // Several samples of a one-sample kind: RGB.
  if (f.samples > 1 && IsOneSampleKind(f.photometric) && !o.photometric) f.photometric = kRecordRgb;
  return f;
}

TForm NearestWritableForm(TForm f, bool blackAndWhite, bool grey) {
  if (f.compression == kRecordOldJpeg) f.compression = kRecordJpeg;
  if (f.compression == kRecordOther) f.compression = kRecordLzw;
  if (f.bits != 1 && f.bits != 2 && f.bits != 4 && f.bits != 8 && f.bits != 16) f.bits = 8;
  const bool bilevel = f.bits == 1 && f.samples == 1 && f.photometric != kRecordPalette;
  if (bilevel && !blackAndWhite) {
    f = TForm{IsFaxRecordCompression(f.compression) ? kRecordLzw : f.compression, 8, 3, kRecordRgb,
              1};
  } else if (!bilevel && IsFaxRecordCompression(f.compression)) {
    f.compression = kRecordLzw;
  }
  // Grey rows hold greys only; a grey page made colourful is written in colour.
  const bool greyRows = f.photometric == kRecordWhiteIsZero || f.photometric == kRecordBlackIsZero;
  if (greyRows && f.bits > 1 && !grey) {
    f.photometric = kRecordRgb;
    f.samples = 3;
  }
  if (f.photometric > kRecordCieLab || f.photometric == kRecordMask) f.photometric = kRecordRgb;
  // Samples the writer has no rows for (grey with alpha): RGB, with its alpha.
  if (f.samples != SamplesFor(f.photometric)) {
    if (IsOneSampleKind(f.photometric) && f.samples > 1) f.photometric = kRecordRgb;
    f.samples = SamplesFor(f.photometric);
  }
  // The writer has 16-bit rows for grey and RGB only.
  if (f.bits == 16 && f.samples != 1 && f.photometric != kRecordRgb) f.bits = 8;
  return f;
}

void ApplyForm(TIOParamsVals& p, const TForm& f) {
  p.TiffCompression = static_cast<uint8_t>(f.compression);
  p.BitsPerSample = f.bits;
  p.SamplesPerPixel = f.samples;
  p.TiffPhotometric = static_cast<uint8_t>(f.photometric);
  p.TiffFillOrder = f.fillOrder;
  if (f.compression != kRecordJpeg) return;
  // The JPEG writer takes RGB rows whatever it stores; the colour space says what.
  p.SamplesPerPixel = 3;
  switch (f.photometric) {
    case kRecordWhiteIsZero:
    case kRecordBlackIsZero:
      p.TiffJpegColorSpace = 1;
      break;
    case kRecordRgb:
      p.TiffJpegColorSpace = 0;
      break;
    case kRecordCmyk:
      p.TiffJpegColorSpace = 3;
      break;
    default:
      p.TiffJpegColorSpace = 2;
  }
}

std::string FormDifferences(const TForm& asked, const TForm& written, const TFormChecks& c) {
  std::string text;
  if (c.compression)
    Note(text, "compression", CompressionName(written.compression),
         CompressionName(asked.compression));
  if (c.bits) Note(text, "bits", std::to_string(written.bits), std::to_string(asked.bits));
  if (c.samples)
    Note(text, "samples", std::to_string(written.samples), std::to_string(asked.samples));
  if (c.photometric)
    Note(text, "photometric", PhotometricName(written.photometric),
         PhotometricName(asked.photometric));
  if (c.fillOrder)
    Note(text, "fill-order", std::to_string(written.fillOrder), std::to_string(asked.fillOrder));
  return text;
}
