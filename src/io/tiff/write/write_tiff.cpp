/*
 * Writes one image as a TIFF page in a fixed order: reconcile the parameters with the bitmap,
 * choose one StripEncoding, start the file or the inserted page, collect tags, encode the strips,
 * then finish the directory. The tag helpers and the strip encoder read the same StripEncoding,
 * which keeps the tags in step with the rows. Tags go into a TPendingDirectory shared by the
 * steps, while strip data goes to the stream. An abort flag set by then skips the trailing tags
 * and the directory.
 */
#include "io/tiff/write/write_tiff.h"

#include <optional>
#include <vector>

#include "io/tiff/tags.h"
#include "io/tiff/write/directory_builder.h"
#include "io/tiff/write/exif.h"
#include "io/tiff/write/header.h"
#include "io/tiff/write/params.h"
#include "io/tiff/write/strips.h"

namespace {

// A record with EXIF data is handed whole to AddExifTags; the early return keeps the plain
// description, resolution and text tags from being added as well. It reads only the record, so it
// also works when there is no bitmap.
void AddDescriptiveTags(TPendingDirectory& dir, TIOParamsVals& p) {
  if (p.HasExif) {
    AddExifTags(dir, p);
    return;
  }
  dir.AddTagAscii(kTagImageDescription, p.TiffImageDescription);
  AddResolution(dir, p.DpiX, p.DpiY, p.ExifResolutionUnit);
  // The texts a loaded page carried (none in a record at its defaults).
  dir.AddTagAscii(kTagMake, p.ExifMake);
  dir.AddTagAscii(kTagModel, p.ExifModel);
  dir.AddTagAscii(kTagSoftware, p.ExifSoftware);
  dir.AddTagAscii(kTagDateTime, p.ExifDateTime);
  dir.AddTagAscii(kTagArtist, p.ExifArtist);
  dir.AddTagAscii(kTagCopyright, p.ExifCopyright);
}

// The tag holds one value per sample, so its count has to match the SamplesPerPixel that
// AddTrailingTags works out from the same encoding. A pixel format without a case adds no tag.
void AddBitsPerSample(TPendingDirectory& dir, TIEPixelFormat format, const StripEncoding& enc) {
  const auto perSample = [&](uint16_t bits, size_t samples) {
    const std::vector<uint16_t> values(samples, bits);
    dir.AddTagShortArray(kTagBitsPerSample, values);
  };
  switch (format) {
    case ieGray1:
      dir.AddTagShort(kTagBitsPerSample, 1);
      break;
    // One-sample rows are packed at the record's depth.
    case iePalette8:
    case ieGray8:
    case ieGray16:
      dir.AddTagShort(kTagBitsPerSample, static_cast<uint16_t>(enc.BitsPerSample));
      break;
    // A 24-bit buffer may still go out as gray or palette rows, which have one sample. Otherwise
    // CMYK or RGB with alpha gives 8, 8, 8, 8 and plain RGB gives 8, 8, 8.
    case ieRGB24:
      if (enc.Photometric == kRecordBlackIsZero || enc.Photometric == kRecordPalette)
        dir.AddTagShort(kTagBitsPerSample, static_cast<uint16_t>(enc.BitsPerSample));
      else
        perSample(8, enc.Photometric == kRecordCmyk || enc.HasExtraAlpha ? 4 : 3);
      break;
    case ieRGB48:
      perSample(16, 3);
      break;
    default:
      break;
  }
}

// The four codes returned unchanged must have the same number in the record as in the TIFF tag;
// CIELab is translated because its codes differ by name. A one-bit buffer ignores every
// photometric but white-is-zero.
uint16_t PhotometricTag(TIEPixelFormat format, uint8_t photometric) {
  if (format == ieGray1)
    return photometric == kRecordWhiteIsZero ? kPhotometricWhiteIsZero : kPhotometricBlackIsZero;
  switch (photometric) {
    case kRecordBlackIsZero:
    case kRecordPalette:
    case kRecordCmyk:
    case kRecordYCbCr:
      return photometric;
    case kRecordCieLab:
      return kPhotometricCieLab;
    default:
      return kPhotometricRgb;
  }
}

void AddImageTags(TPendingDirectory& dir, TIEBitmap& bitmap, const StripEncoding& enc,
                  const TIOParamsVals& p) {
  dir.AddTagLong(kTagImageWidth, static_cast<uint32_t>(bitmap.Width()));
  dir.AddTagLong(kTagImageLength, static_cast<uint32_t>(bitmap.Height()));
  AddBitsPerSample(dir, bitmap.PixelFormat(), enc);
  dir.AddTagShort(kTagCompression, static_cast<uint16_t>(enc.Compression));
  dir.AddTagShort(kTagPhotometric, PhotometricTag(bitmap.PixelFormat(), enc.Photometric));
  dir.AddTagAscii(kTagDocumentName, p.TiffDocumentName);
  // The CCITT schemes have consecutive codes, 2 to 4, so a range test covers them.
  if (enc.Compression >= kCompressionCcittRle && enc.Compression <= kCompressionCcittT6) {
    dir.AddTagShort(kTagFillOrder, static_cast<uint16_t>(enc.FillOrder));
    dir.AddTagShort(kTagPlanarConfig, kPlanarContiguous);
    dir.AddTagShort(kTagCleanFaxData, 0);  // no lines were damaged
  }
}

// A raw metadata block as `count` values of `type`, zero-padded to their full size.
void AddBlock(TPendingDirectory& dir, uint16_t tag, uint16_t type,
              const std::vector<uint8_t>& block) {
  if (block.empty()) return;
  const size_t size = TiffTypeSize(type);
  // Rounds up to whole values: 10 bytes as 4-byte longs give (10 + 3) / 4 = 3 values, so the copy
  // grows to 12 bytes.
  const uint32_t count = static_cast<uint32_t>((block.size() + size - 1) / size);
  std::vector<uint8_t> bytes(block);
  bytes.resize(size_t{count} * size, 0);
  dir.AddTagBytes(tag, type, count, bytes);
}

// Runs only after the strips were written without an abort. It must see the same bitmap and
// encoding as AddImageTags, or the two sets of tags would contradict each other.
void AddTrailingTags(TPendingDirectory& dir, TIEBitmap& bitmap, const StripEncoding& enc,
                     TIOParamsVals& p) {
  const uint8_t ph = enc.Photometric;
  uint16_t samples = 3;
  if (bitmap.PixelFormat() == ieGray1 || ph == kRecordBlackIsZero || ph == kRecordPalette)
    samples = 1;
  else if (ph == kRecordCmyk || enc.HasExtraAlpha)
    samples = 4;
  dir.AddTagShort(kTagSamplesPerPixel, samples);
  // A fourth sample of RGB rows is unassociated alpha; without this entry readers take it for
  // something else.
  if (enc.HasExtraAlpha) dir.AddTagShort(kTagExtraSamples, kExtraSamplesUnassociatedAlpha);
  if (enc.Predictor == kPredictorHorizontal) dir.AddTagShort(kTagPredictor, kPredictorHorizontal);
  dir.AddTagAscii(kTagPageName, p.TiffPageName);
  // Positions become fractions over 10000: 3 is stored as 30000/10000. Zero adds no tag.
  if (p.TiffXPos != 0)
    dir.AddTagRational(kTagXPosition, static_cast<uint32_t>(int64_t{p.TiffXPos} * 10000), 10000);
  if (p.TiffYPos != 0)
    dir.AddTagRational(kTagYPosition, static_cast<uint32_t>(int64_t{p.TiffYPos} * 10000), 10000);
  // T4Options is added whatever the compression, with 0 for anything but T4, whereas T6Options
  // appears for T6 alone.
  dir.AddTagLong(kTagT4Options,
                 enc.Compression == kCompressionCcittT4 ? static_cast<uint32_t>(enc.T4Options) : 0);
  if (enc.Compression == kCompressionCcittT6) dir.AddTagLong(kTagT6Options, 0);
  dir.AddTagLong(kTagNewSubfileType, 0);
  // One value above 1 is enough to take both from the record: page 2 of 5 is stored as 2, 5, while
  // a record with 0 and 0 is stored as 1, 1.
  const bool numbered = p.TiffPageNumber > 1 || p.TiffPageCount > 1;
  const uint16_t page[2] = {static_cast<uint16_t>(numbered ? p.TiffPageNumber : 1),
                            static_cast<uint16_t>(numbered ? p.TiffPageCount : 1)};
  dir.AddTagShortArray(kTagPageNumber, page);
  AddBlock(dir, kTagIPTC, ttLong, p.IPTCInfo.Data());
  AddBlock(dir, kTagImagingAnnotations, ttByte, p.ImagingAnnotations().Data());
  if (p.HasInputICCProfile())
    AddBlock(dir, kTagICCProfile, ttUndefined, p.InputICCProfile().Data());
  if (ph == kRecordPalette && enc.Quantizer) {
    const int n = enc.Quantizer->PaletteSize();
    const TBGRTriple* palette = enc.Quantizer->Palette();
    // The map is stored by colour, not by entry: all reds, then all greens, then all blues. With
    // 256 entries, entry 0 has its green at index 256 and its blue at 512.
    std::vector<uint16_t> map(static_cast<size_t>(3 * n));
    for (int i = 0; i < n; ++i) {
      // Multiplying by 257 stretches 8 bits over the full 16-bit range: 255 becomes 65535 and 128
      // becomes 32896.
      map[static_cast<size_t>(i)] = static_cast<uint16_t>(palette[i].red * 257);
      map[static_cast<size_t>(n + i)] = static_cast<uint16_t>(palette[i].green * 257);
      map[static_cast<size_t>(2 * n + i)] = static_cast<uint16_t>(palette[i].blue * 257);
    }
    dir.AddTagShortArray(kTagColorMap, map);
  }
}

}  // namespace

int WriteTIFF(TStream& Stream, bool InsertPage, TIEBitmap* Bitmap, TIOParamsVals& Params,
              ProgressRecord& Progress) {
  bool& abortFlag = Progress.AbortFlag;
  TWorkingImage work;
  StripEncoding enc;
  // Both calls come before the stream is touched, and in this order, because the encoding is
  // chosen from the adjusted parameters and the working image.
  if (Bitmap) {
    ReconcileParams(*Bitmap, Params, work);
    enc = ChooseEncoding(Params, work);
  }

  TPageLink link;
  const int pages = InsertPage ? BeginInsertedPage(Stream, abortFlag, Params.TiffPageIndex, link)
                               : BeginNewFile(Stream, abortFlag, link);
  if (pages == 0) return 0;

  TPendingDirectory dir(Stream, abortFlag);
  AddDescriptiveTags(dir, Params);
  if (Bitmap) {
    TIEBitmap& bitmap = *work.Bitmap;
    AddImageTags(dir, bitmap, enc, Params);
    // Read-only rows for the duration of the strips: rows of a temporary file are then never
    // written back.
    const TIEAccessModeScope reading(bitmap, amRead);
    // Optional because a bitmap may have no alpha channel; both scopes end with this block, after
    // the last row.
    std::optional<TIEAccessModeScope> readingAlpha;
    if (bitmap.HasAlphaChannel()) readingAlpha.emplace(*bitmap.AlphaChannel(), amRead);
    WriteStrips(Stream, bitmap, dir, Progress, enc);
  }
  // The page count is returned even after an abort, so callers have to check the flag to know
  // whether the page was completed.
  if (abortFlag) return pages;
  if (Bitmap) AddTrailingTags(dir, *work.Bitmap, enc, Params);
  FinishFile(Stream, dir, link);
  return pages;
}
