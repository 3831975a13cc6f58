// The page's descriptive data into the parameter record: TIFF fields, resolution, the EXIF
// sub-directory with its maker note, and the raw IPTC, ICC and annotation blocks.
#include <algorithm>
#include <cstring>

#include "io/exif_fields.h"
#include "io/tiff/read/page_state.h"
#include "io/tiff/tags.h"

namespace {

int TruncDpi(double v) {
  return static_cast<int>(TruncToInt(v));
}

// The fraction a RATIONAL tag stores; false when the page has none.
bool StoredFraction(const TagDirectory& d, uint16_t tag, uint32_t& numerator,
                    uint32_t& denominator) {
  // Only an entry typed RATIONAL with at least one value counts. On a false return both outputs
  // stay as the caller had them.
  const TagEntry* e = FindEntry(d, tag);
  if (!e || e->Type != ttRational || e->Count < 1) return false;
  const std::vector<uint8_t> b = GetTagValueBytes(d, tag);
  if (b.size() < 8) return false;
  numerator = ToHost32(b.data(), d.LittleEndian);
  denominator = ToHost32(b.data() + 4, d.LittleEndian);
  return true;
}

// The fractions are kept exactly as stored, with no unit conversion and no default, unlike the
// whole-number DPI that FillParams works out. HasX and HasY tell a missing tag from a stored zero.
TStoredResolution StoredResolutionOf(const TagDirectory& d, int unit) {
  TStoredResolution r;
  r.HasX = StoredFraction(d, kTagXResolution, r.XNumerator, r.XDenominator);
  r.HasY = StoredFraction(d, kTagYResolution, r.YNumerator, r.YDenominator);
  r.Unit = static_cast<uint16_t>(unit);
  return r;
}

// The table entry names the tag, the kind and the record member to fill. The member pointer is
// held in a variant, so Kind must match the type it holds: a Short entry pointing at a double
// member makes std::get throw.
void FillExifField(const TagDirectory& e, const ExifField& f, TIOParamsVals& p) {
  switch (f.Kind) {
    case ExifFieldKind::Rational:
    case ExifFieldKind::SignedRational:
      p.*std::get<double TIOParamsVals::*>(f.Member) = GetTagRational(e, f.Tag);
      break;
    case ExifFieldKind::Short:
    case ExifFieldKind::Long:
    case ExifFieldKind::Byte:
      p.*std::get<int TIOParamsVals::*>(f.Member) = GetTagInt(e, f.Tag, 0);
      break;
    case ExifFieldKind::Ascii:
      p.*std::get<std::string TIOParamsVals::*>(f.Member) = GetTagString(e, f.Tag);
      break;
    case ExifFieldKind::InlineText:
      p.*std::get<std::string TIOParamsVals::*>(f.Member) = GetTagInlineString(e, f.Tag);
      break;
  }
}

void FillExifFields(const TagDirectory& e, TIOParamsVals& p) {
  for (const ExifField& f : kExifFields) FillExifField(e, f, p);
  p.ExifISOSpeedRatings[0] = GetTagIntAt(e, kExifISOSpeedRatings, 0);
  p.ExifISOSpeedRatings[1] = GetTagIntAt(e, kExifISOSpeedRatings, 1);
  LoadMakerNote(e, p.ExifMakerNote);
  // The first 8 characters are the character code and the rest is the text, so 13 characters split
  // into 8 and 5.
  const std::string comment = GetTagString(e, kExifUserComment);
  p.ExifUserCommentCode = comment.substr(0, 8);
  // Without the length test, substr(8) would throw on a comment of fewer than 8 characters.
  p.ExifUserComment = comment.size() > 8 ? comment.substr(8) : std::string();
}

// Low byte first whatever the host's order; bits above the lowest 16 are dropped, which
// PutLittle32 relies on for its lower half.
void PutLittle16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLittle32(uint8_t* p, uint32_t v) {
  PutLittle16(p, v);
  PutLittle16(p + 2, v >> 16);
}

}  // namespace

void LoadExifDirectory(const TagDirectory& main, TagDirectory& exif, TIOParamsVals& params) {
  const std::vector<uint64_t> offsets = GetTagOffsets(main, kTagExifIFD);
  const uint64_t at = offsets.empty() ? 0 : offsets.front();
  // (A classic offset with its top bit set counts as none, as a negative one did.)
  if (at == 0 || (!main.Big && at >= 0x80000000u)) return;
  // The walk reads through these, so they have to be set before it starts: the sub-directory
  // shares the main directory's byte order, format, source and base.
  exif.LittleEndian = main.LittleEndian;
  exif.Big = main.Big;
  exif.Source = main.Source;
  exif.Base = main.Base;
  int32_t count = 0;
  WalkDirectoryChain(exif, 0, at, count);
  // Set once there is a usable offset, whatever number of entries the walk finds.
  params.HasExif = 1;
}

void FillParams(const TagDirectory& d, const TagDirectory& exif, const TTIFFVars& v,
                int32_t pageCount, TIOParamsVals& p) {
  p.BitsPerSample = v.BitsPerSample;
  p.SamplesPerPixel = v.SamplesPerPixel;
  p.Width = v.ImageWidth;
  p.Height = v.ImageLength;
  p.SetImageCount(pageCount);
  p.SetOrientation(v.Orientation);
  p.TiffCompression = RecordCompressionOf(v.Compression, v.T4Options);
  // Values up to YCbCr are recorded as they are and CIELab gets the record's own code; for other
  // values the field keeps what it held.
  if (v.Photometric <= kPhotometricYCbCr) p.TiffPhotometric = static_cast<uint8_t>(v.Photometric);
  if (v.Photometric == kPhotometricCieLab) p.TiffPhotometric = kRecordCieLab;
  p.TiffPlanarConfig = v.PlanarConfig;
  p.TiffFillOrder = v.FillOrder;
  p.TiffDocumentName = GetTagString(d, kTagDocumentName);
  p.TiffImageDescription = GetTagString(d, kTagImageDescription);
  p.TiffPageName = GetTagString(d, kTagPageName);
  p.TiffPageNumber = GetTagIntAt(d, kTagPageNumber, 0);
  p.TiffPageCount = GetTagIntAt(d, kTagPageNumber, 1);
  p.ExifMake = GetTagString(d, kTagMake);
  p.ExifModel = GetTagString(d, kTagModel);
  p.ExifDateTime = GetTagString(d, kTagDateTime);
  p.ExifSoftware = GetTagString(d, kTagSoftware);
  p.ExifArtist = GetTagString(d, kTagArtist);
  p.ExifCopyright = GetTagString(d, kTagCopyright);
  p.ExifResolutionUnit = v.ResolutionUnit;
  p.ExifXPTitle = GetTagWideString(d, kTagXPTitle);
  p.ExifXPComment = GetTagWideString(d, kTagXPComment);
  p.ExifXPAuthor = GetTagWideString(d, kTagXPAuthor);
  p.ExifXPKeywords = GetTagWideString(d, kTagXPKeywords);
  p.ExifXPSubject = GetTagWideString(d, kTagXPSubject);
  for (uint32_t i = 0; i < 2; ++i) p.ExifWhitePoint[i] = GetTagRationalAt(d, kTagWhitePoint, i);
  for (uint32_t i = 0; i < 6; ++i)
    p.ExifPrimaryChromaticities[i] = GetTagRationalAt(d, kTagPrimaryChromaticities, i);
  for (uint32_t i = 0; i < 3; ++i)
    p.ExifYCbCrCoefficients[i] = GetTagRationalAt(d, kTagYCbCrCoefficients, i);
  for (uint32_t i = 0; i < 6; ++i)
    p.ExifReferenceBlackWhite[i] = GetTagRationalAt(d, kTagReferenceBlackWhite, i);
  p.ExifYCbCrPositioning = GetTagInt(d, kTagYCbCrPositioning, 0);
  p.ColorMap = v.ColorMap;
  p.ColorMapCount = v.ColorMapCount();

  // Dots per centimetre become dots per inch: 118 per centimetre is 299.72, recorded as 299.
  const double f = v.ResolutionUnit == kResolutionUnitCentimetre ? 2.54 : 1.0;
  const int dpiX = TruncDpi(v.XResolution * f), dpiY = TruncDpi(v.YResolution * f);
  // The test comes after truncation, so a resolution below 1, such as 0.5, also takes the default.
  p.SetDpiX(dpiX != 0 ? dpiX : DefaultDpi.X);
  p.SetDpiY(dpiY != 0 ? dpiY : DefaultDpi.Y);
  p.StoredResolution = StoredResolutionOf(d, v.ResolutionUnit);
  p.TiffXPos = TruncDpi(v.XPosition * f);
  p.TiffYPos = TruncDpi(v.YPosition * f);

  if (FindEntry(d, kTagIPTC)) {
    const std::vector<uint8_t> b = GetTagValueBytes(d, kTagIPTC);
    p.IPTCInfo.LoadFromBuffer(b.data(), b.size());
  } else {
    p.IPTCInfo.Clear();
  }
  // Without the tag the record's profile stays as it is, whereas the IPTC block above is cleared.
  if (FindEntry(d, kTagICCProfile)) {
    const std::vector<uint8_t> b = GetTagValueBytes(d, kTagICCProfile);
    p.InputICCProfile().LoadFromBuffer(b.data(), b.size());
  }
  if (FindEntry(d, kTagImagingAnnotations)) {
    const std::vector<uint8_t> b = GetTagValueBytes(d, kTagImagingAnnotations);
    p.ImagingAnnotations().LoadFromBuffer(b.data(), b.size());
  }
  FillExifFields(exif, p);
}

// Rebuilds the note as a self-contained little-endian block: a 2-byte count, 12-byte entries, then
// the values, with offsets counted from the block's start. Nothing is written to the handler until
// all entries have been gone through, so each early return leaves it empty.
void LoadMakerNote(const TagDirectory& exif, TIETagsHandler& handler) {
  handler.Clear();
  const TagEntry* note = FindEntry(exif, kExifMakerNote);
  if (!note) return;
  std::vector<uint8_t> b = GetTagValueBytes(exif, kExifMakerNote);
  if (b.size() < 2) return;
  const uint32_t n = ToHost16(b.data(), exif.LittleEndian);
  // A note that does not begin with an entry count is mostly caught here: the letters AB read as
  // 16706 or 16961. The limit also keeps the padding below to at most 3074 bytes.
  if (n > 256 || note->Count < 12 * n) return;
  // The note may end inside its last entry; what is missing reads as 0.
  if (b.size() < 2 + 12 * n) b.resize(2 + 12 * n, 0);

  const int64_t streamSize = exif.Source->Size();
  std::vector<uint8_t> entries(12 * n);
  std::vector<uint8_t> values;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const TagEntry e = ParseTagEntry(b.data() + 2 + 12 * i, exif.LittleEndian);
    // One type above 12 gives up the whole note, while an entry whose values are out of reach is
    // merely skipped.
    if (e.Type > 12) return;
    // Worked out in 64 bits, since a 32-bit count times the type size can pass 32 bits.
    const int64_t size = int64_t{e.Count} * TiffTypeSize(e.Type);
    const bool within = exif.Base + static_cast<int64_t>(e.Value) + size <= streamSize;
    // Values of up to 4 bytes sit in the entry itself, so only longer ones must lie within the
    // source.
    if (!(within || size <= 4) || e.Count >= streamSize) continue;
    // The values of all entries together are never more than the file itself.
    if (size > 4 && static_cast<int64_t>(values.size()) + size > streamSize) continue;
    uint32_t value = static_cast<uint32_t>(e.Value);
    if (size > 4) {
      // The new offset skips the count and all n slots, kept or not. With n = 3 the values begin
      // at 38; if the first takes 10 bytes, the next starts at 48.
      value = static_cast<uint32_t>(2 + 12 * n + values.size());
      const size_t at = values.size();
      values.resize(at + static_cast<size_t>(size));
      // The resize has zeroed this room, so bytes that a short read does not deliver stay 0.
      ReadAt(exif, e.Value, values.data() + at, size);
    }
    // The slot number advances only for kept entries, so they stand together at the front, as the
    // reduced count requires.
    uint8_t* slot = entries.data() + 12 * kept++;
    PutLittle16(slot, e.Tag);
    PutLittle16(slot + 2, e.Type);
    PutLittle32(slot + 4, e.Count);
    PutLittle32(slot + 8, value);
  }
  // Entries that were dropped leave their slots unused at the end of the entry area, so the
  // value offsets computed above stay right.
  uint8_t count[2];
  PutLittle16(count, kept);
  handler.Data.Write(count, 2);
  handler.Data.Write(entries.data(), static_cast<int64_t>(entries.size()));
  handler.Data.Write(values.data(), static_cast<int64_t>(values.size()));
  // Comes last because the handler's Data must hold the count, entries and values before it is
  // loaded from them.
  handler.Reload();
}
