#include "io/tiff/write/exif.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

void AddDouble(TPendingDirectory& dir, uint16_t tag, double value, uint16_t type = ttRational) {
  if (value == 0.0) return;
  const TRationalValue r = DoubleToRational(value);
  dir.AddTagRationalArray(tag, {&r, 1}, type);
}

template <size_t N>
void AddDoubles(TPendingDirectory& dir, uint16_t tag, const double (&values)[N]) {
  if (std::all_of(values, values + N, [](double v) { return v == 0.0; })) return;
  TRationalValue r[N];
  for (size_t i = 0; i < N; ++i) r[i] = DoubleToRational(values[i]);
  dir.AddTagRationalArray(tag, r);
}

void AddShortIfSet(TPendingDirectory& dir, uint16_t tag, int value) {
  if (value != 0) dir.AddTagShort(tag, static_cast<uint16_t>(value));
}

void AddInlineText(TPendingDirectory& dir, uint16_t tag, const std::string& text) {
  if (text.empty()) return;
  dir.AddTagInlineBytes(tag, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// UserComment: the 8-byte character code, the text and a NUL (the reader drops the last byte).
void AddUserComment(TPendingDirectory& dir, const TIOParamsVals& p) {
  if (p.ExifUserCommentCode.empty() && p.ExifUserComment.empty()) return;
  std::vector<uint8_t> bytes(8, 0);
  std::copy_n(p.ExifUserCommentCode.begin(), std::min<size_t>(8, p.ExifUserCommentCode.size()),
              bytes.begin());
  bytes.insert(bytes.end(), p.ExifUserComment.begin(), p.ExifUserComment.end());
  bytes.push_back(0);
  dir.AddTagBytes(37510, ttUndefined, static_cast<uint32_t>(bytes.size()), bytes);
}

uint32_t WriteExifSubDirectory(TPendingDirectory& main, TIOParamsVals& p) {
  TPendingDirectory exif(main.Stream(), main.AbortFlag());
  AddDouble(exif, 33434, p.ExifExposureTime);
  AddDouble(exif, 33437, p.ExifFNumber);
  AddShortIfSet(exif, 34850, p.ExifExposureProgram);
  if (p.ExifISOSpeedRatings[0] != 0 || p.ExifISOSpeedRatings[1] != 0) {
    const uint16_t iso[2] = {static_cast<uint16_t>(p.ExifISOSpeedRatings[0]),
                             static_cast<uint16_t>(p.ExifISOSpeedRatings[1])};
    exif.AddTagShortArray(34855, {iso, p.ExifISOSpeedRatings[1] != 0 ? 2u : 1u});
  }
  AddInlineText(exif, 36864, p.ExifExifVersion);
  exif.AddTagAscii(36867, p.ExifDateTimeOriginal);
  exif.AddTagAscii(36868, p.ExifDateTimeDigitized);
  AddDouble(exif, 37122, p.ExifCompressedBitsPerPixel);
  AddDouble(exif, 37377, p.ExifShutterSpeedValue, ttSRational);
  AddDouble(exif, 37378, p.ExifApertureValue);
  AddDouble(exif, 37379, p.ExifBrightnessValue, ttSRational);
  AddDouble(exif, 37380, p.ExifExposureBiasValue, ttSRational);
  AddDouble(exif, 37381, p.ExifMaxApertureValue);
  AddDouble(exif, 37382, p.ExifSubjectDistance);
  AddShortIfSet(exif, 37383, p.ExifMeteringMode);
  AddShortIfSet(exif, 37384, p.ExifLightSource);
  AddShortIfSet(exif, 37385, p.ExifFlash);
  AddDouble(exif, 37386, p.ExifFocalLength);
  exif.AddTagAscii(37520, p.ExifSubsecTime);
  exif.AddTagAscii(37521, p.ExifSubsecTimeOriginal);
  exif.AddTagAscii(37522, p.ExifSubsecTimeDigitized);
  AddInlineText(exif, 40960, p.ExifFlashpixVersion);
  AddShortIfSet(exif, 40961, p.ExifColorSpace);
  if (p.ExifPixelXDimension != 0)
    exif.AddTagLong(40962, static_cast<uint32_t>(p.ExifPixelXDimension));
  if (p.ExifPixelYDimension != 0)
    exif.AddTagLong(40963, static_cast<uint32_t>(p.ExifPixelYDimension));
  exif.AddTagAscii(40964, p.ExifRelatedSoundFile);
  AddDouble(exif, 41486, p.ExifFocalPlaneXResolution);
  AddDouble(exif, 41487, p.ExifFocalPlaneYResolution);
  AddShortIfSet(exif, 41488, p.ExifFocalPlaneResolutionUnit);
  AddDouble(exif, 41493, p.ExifExposureIndex);
  AddShortIfSet(exif, 41495, p.ExifSensingMethod);
  if (p.ExifFileSource != 0) {
    const uint8_t v = static_cast<uint8_t>(p.ExifFileSource);
    exif.AddTagInlineBytes(41728, {&v, 1});
  }
  if (p.ExifSceneType != 0) {
    const uint8_t v = static_cast<uint8_t>(p.ExifSceneType);
    exif.AddTagInlineBytes(41729, {&v, 1});
  }
  AddUserComment(exif, p);
  exif.AddTagSubDirectory(37500, p.ExifMakerNote);
  return exif.WriteDirectory(0);
}

}  // namespace

TRationalValue DoubleToRational(double value) {
  double d = 1000000;
  while (d > 1 && std::fabs(value) * d > 2147483640.0) d /= 10;
  const double n = std::clamp(std::round(value * d), -2147483648.0, 4294967295.0);
  const int64_t whole = static_cast<int64_t>(n);
  return {static_cast<uint32_t>(whole), static_cast<uint32_t>(d)};
}

void AddResolution(TPendingDirectory& dir, int64_t dpiX, int64_t dpiY, int unit) {
  // dpi / 2.54 exactly: dpi x 50 / 127.
  const bool centimetres = unit == 3;
  const uint32_t numerator = centimetres ? 50 : 1, denominator = centimetres ? 127 : 1;
  if (dpiX != 0) dir.AddTagRational(282, static_cast<uint32_t>(dpiX * numerator), denominator);
  if (dpiY != 0) dir.AddTagRational(283, static_cast<uint32_t>(dpiY * numerator), denominator);
  if (dpiX != 0 || dpiY != 0)
    dir.AddTagShort(296, static_cast<uint16_t>(centimetres || unit == 1 ? unit : 2));
}

void AddExifTags(TPendingDirectory& dir, TIOParamsVals& p) {
  dir.AddTagAscii(270, p.TiffImageDescription);
  AddResolution(dir, TruncToInt(p.ExifXResolution), TruncToInt(p.ExifYResolution),
                p.ExifResolutionUnit);
  AddShortIfSet(dir, 274, p.ExifOrientation);
  dir.AddTagAscii(305, p.ExifSoftware);
  dir.AddTagWideText(40091, p.ExifXPTitle);
  dir.AddTagWideText(40092, p.ExifXPComment);
  dir.AddTagWideText(40093, p.ExifXPAuthor);
  dir.AddTagWideText(40094, p.ExifXPKeywords);
  dir.AddTagWideText(40095, p.ExifXPSubject);
  dir.AddTagAscii(315, p.ExifArtist);
  dir.AddTagAscii(271, p.ExifMake);
  dir.AddTagAscii(272, p.ExifModel);
  dir.AddTagAscii(306, p.ExifDateTime);
  AddDoubles(dir, 318, p.ExifWhitePoint);
  AddShortIfSet(dir, 531, p.ExifYCbCrPositioning);
  AddDoubles(dir, 319, p.ExifPrimaryChromaticities);
  AddDoubles(dir, 529, p.ExifYCbCrCoefficients);
  AddDoubles(dir, 532, p.ExifReferenceBlackWhite);
  dir.AddTagAscii(33432, p.ExifCopyright);
  dir.AddTagLong(34665, WriteExifSubDirectory(dir, p));
}
