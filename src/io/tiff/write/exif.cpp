/*
 * Turns the EXIF values of a parameter record into TIFF directory entries. AddExifTags fills the
 * main directory and, as its last step, has the sub-directory built from the kExifFields table,
 * written to the stream and linked by the offset that comes back. Zero numbers stand for values
 * that were never set and mostly produce no entry. Fractional values pass through
 * DoubleToRational, while resolutions have two routes of their own, one from whole dots per inch
 * and one from stored fractions.
 */
#include "io/tiff/write/exif.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "io/exif_fields.h"
#include "io/tiff/tags.h"

namespace {

// A value of exactly 0 counts as unset, so a genuine zero cannot be recorded. With ttSRational the
// same 32 numerator bits are read as signed, which is how negative values come through.
void AddDouble(TPendingDirectory& dir, uint16_t tag, double value, uint16_t type = ttRational) {
  if (value == 0.0) return;
  const TRationalValue r = DoubleToRational(value);
  dir.AddTagRationalArray(tag, {&r, 1}, type);
}

template <size_t N>
void AddDoubles(TPendingDirectory& dir, uint16_t tag, const double (&values)[N]) {
  // The array is dropped only when all its values are 0. A single zero among others is kept as
  // 0/1000000, since a reader finds the components by position.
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
  // The bytes go in exactly as the string holds them, with no terminating NUL added here.
  dir.AddTagInlineBytes(tag, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// UserComment: the 8-byte character code, the text and a NUL (the reader drops the last byte).
void AddUserComment(TPendingDirectory& dir, const TIOParamsVals& p) {
  // Either part alone is enough for an entry; a comment without a code gets eight zero bytes in
  // front.
  if (p.ExifUserCommentCode.empty() && p.ExifUserComment.empty()) return;
  std::vector<uint8_t> bytes(8, 0);
  // A short code keeps the zero padding and a long one is cut at 8 bytes: a 5-character code is
  // followed by three zeros.
  std::copy_n(p.ExifUserCommentCode.begin(), std::min<size_t>(8, p.ExifUserCommentCode.size()),
              bytes.begin());
  bytes.insert(bytes.end(), p.ExifUserComment.begin(), p.ExifUserComment.end());
  bytes.push_back(0);
  dir.AddTagBytes(kExifUserComment, ttUndefined, static_cast<uint32_t>(bytes.size()), bytes);
}

// Kind selects both the TIFF type and the member-pointer type that std::get asks of Member, so the
// two must agree in each kExifFields row.
void AddExifField(TPendingDirectory& dir, const ExifField& f, const TIOParamsVals& p) {
  switch (f.Kind) {
    case ExifFieldKind::Rational:
      AddDouble(dir, f.Tag, p.*std::get<double TIOParamsVals::*>(f.Member));
      break;
    case ExifFieldKind::SignedRational:
      AddDouble(dir, f.Tag, p.*std::get<double TIOParamsVals::*>(f.Member), ttSRational);
      break;
    case ExifFieldKind::Short:
      AddShortIfSet(dir, f.Tag, p.*std::get<int TIOParamsVals::*>(f.Member));
      break;
    case ExifFieldKind::Long:
      if (const int v = p.*std::get<int TIOParamsVals::*>(f.Member); v != 0)
        dir.AddTagLong(f.Tag, static_cast<uint32_t>(v));
      break;
    case ExifFieldKind::Byte:
      if (const int v = p.*std::get<int TIOParamsVals::*>(f.Member); v != 0) {
        const uint8_t byte = static_cast<uint8_t>(v);
        dir.AddTagInlineBytes(f.Tag, {&byte, 1});
      }
      break;
    case ExifFieldKind::Ascii:
      dir.AddTagAscii(f.Tag, p.*std::get<std::string TIOParamsVals::*>(f.Member));
      break;
    case ExifFieldKind::InlineText:
      AddInlineText(dir, f.Tag, p.*std::get<std::string TIOParamsVals::*>(f.Member));
      break;
  }
}

uint64_t WriteExifSubDirectory(TPendingDirectory& main, TIOParamsVals& p) {
  TPendingDirectory exif = main.SubDirectory();
  if (p.ExifISOSpeedRatings[0] != 0 || p.ExifISOSpeedRatings[1] != 0) {
    const uint16_t iso[2] = {static_cast<uint16_t>(p.ExifISOSpeedRatings[0]),
                             static_cast<uint16_t>(p.ExifISOSpeedRatings[1])};
    // The second speed decides the count: {100, 0} is written as one value, {0, 200} as two with
    // the leading 0 kept.
    exif.AddTagShortArray(kExifISOSpeedRatings, {iso, p.ExifISOSpeedRatings[1] != 0 ? 2u : 1u});
  }
  for (const ExifField& f : kExifFields) AddExifField(exif, f, p);
  AddUserComment(exif, p);
  exif.AddTagSubDirectory(kExifMakerNote, p.ExifMakerNote);
  // All entries must be added before this call. The 0 is the next-directory link: nothing is
  // chained after the sub-directory.
  return exif.WriteDirectory(0);
}

}  // namespace

TRationalValue DoubleToRational(double value) {
  // 5000 x 1000000 exceeds the limit, so one division gives 500000000/100000. The denominator
  // never drops below 1.
  double d = 1000000;
  while (d > 1 && std::fabs(value) * d > 2147483640.0) d /= 10;
  // The clamp spans both the signed and the unsigned 32-bit ranges, as the caller picks the type
  // later. -1.5 becomes -1500000 and is stored modulo 2^32 as 4293467296.
  const double n = std::clamp(std::round(value * d), -2147483648.0, 4294967295.0);
  const int64_t whole = static_cast<int64_t>(n);
  return {static_cast<uint32_t>(whole), static_cast<uint32_t>(d)};
}

void AddResolution(TPendingDirectory& dir, int64_t dpiX, int64_t dpiY, int unit) {
  // dpi / 2.54 exactly: dpi x 50 / 127.
  const bool centimetres = unit == kResolutionUnitCentimetre;
  // 300 dpi in centimetres gives 15000/127, about 118.11 dots per centimetre.
  const uint32_t numerator = centimetres ? 50 : 1, denominator = centimetres ? 127 : 1;
  if (dpiX != 0)
    dir.AddTagRational(kTagXResolution, static_cast<uint32_t>(dpiX * numerator), denominator);
  if (dpiY != 0)
    dir.AddTagRational(kTagYResolution, static_cast<uint32_t>(dpiY * numerator), denominator);
  const bool stated = centimetres || unit == kResolutionUnitNone;
  if (dpiX != 0 || dpiY != 0)
    dir.AddTagShort(kTagResolutionUnit, static_cast<uint16_t>(stated ? unit : kResolutionUnitInch));
}

// Unlike AddResolution, this writes the unit even when neither axis is present.
void AddStoredResolution(TPendingDirectory& dir, const TStoredResolution& r) {
  if (r.HasX) dir.AddTagRational(kTagXResolution, r.XNumerator, r.XDenominator);
  if (r.HasY) dir.AddTagRational(kTagYResolution, r.YNumerator, r.YDenominator);
  dir.AddTagShort(kTagResolutionUnit, r.Unit);
}

void AddExifTags(TPendingDirectory& dir, TIOParamsVals& p) {
  dir.AddTagAscii(kTagImageDescription, p.TiffImageDescription);
  // AddResolution takes whole numbers, so fractions of a dot per inch are lost here.
  AddResolution(dir, TruncToInt(p.ExifXResolution), TruncToInt(p.ExifYResolution),
                p.ExifResolutionUnit);
  AddShortIfSet(dir, kTagOrientation, p.ExifOrientation);
  dir.AddTagAscii(kTagSoftware, p.ExifSoftware);
  dir.AddTagWideText(kTagXPTitle, p.ExifXPTitle);
  dir.AddTagWideText(kTagXPComment, p.ExifXPComment);
  dir.AddTagWideText(kTagXPAuthor, p.ExifXPAuthor);
  dir.AddTagWideText(kTagXPKeywords, p.ExifXPKeywords);
  dir.AddTagWideText(kTagXPSubject, p.ExifXPSubject);
  dir.AddTagAscii(kTagArtist, p.ExifArtist);
  dir.AddTagAscii(kTagMake, p.ExifMake);
  dir.AddTagAscii(kTagModel, p.ExifModel);
  dir.AddTagAscii(kTagDateTime, p.ExifDateTime);
  AddDoubles(dir, kTagWhitePoint, p.ExifWhitePoint);
  AddShortIfSet(dir, kTagYCbCrPositioning, p.ExifYCbCrPositioning);
  AddDoubles(dir, kTagPrimaryChromaticities, p.ExifPrimaryChromaticities);
  AddDoubles(dir, kTagYCbCrCoefficients, p.ExifYCbCrCoefficients);
  AddDoubles(dir, kTagReferenceBlackWhite, p.ExifReferenceBlackWhite);
  dir.AddTagAscii(kTagCopyright, p.ExifCopyright);
  // The argument is evaluated first, so the sub-directory is already in the stream when its offset
  // is entered in `dir`.
  dir.AddTagIfd(kTagExifIFD, WriteExifSubDirectory(dir, p));
}
