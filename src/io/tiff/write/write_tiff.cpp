#include "io/tiff/write/write_tiff.h"

#include <optional>
#include <vector>

#include "io/tiff/write/directory_builder.h"
#include "io/tiff/write/exif.h"
#include "io/tiff/write/header.h"
#include "io/tiff/write/params.h"
#include "io/tiff/write/strips.h"

namespace {

void AddDescriptiveTags(TPendingDirectory& dir, TIOParamsVals& p) {
  if (p.HasExif) {
    AddExifTags(dir, p);
    return;
  }
  dir.AddTagAscii(270, p.TiffImageDescription);
  AddResolution(dir, p.DpiX, p.DpiY, p.ExifResolutionUnit);
  // The texts a loaded page carried (none in a record at its defaults).
  dir.AddTagAscii(271, p.ExifMake);
  dir.AddTagAscii(272, p.ExifModel);
  dir.AddTagAscii(305, p.ExifSoftware);
  dir.AddTagAscii(306, p.ExifDateTime);
  dir.AddTagAscii(315, p.ExifArtist);
  dir.AddTagAscii(33432, p.ExifCopyright);
}

void AddBitsPerSample(TPendingDirectory& dir, TIEPixelFormat format, const StripEncoding& enc) {
  const auto perSample = [&](uint16_t bits, size_t samples) {
    const std::vector<uint16_t> values(samples, bits);
    dir.AddTagShortArray(258, values);
  };
  switch (format) {
    case ieGray1:
      dir.AddTagShort(258, 1);
      break;
    // One-sample rows are packed at the record's depth.
    case iePalette8:
    case ieGray8:
    case ieGray16:
      dir.AddTagShort(258, static_cast<uint16_t>(enc.BitsPerSample));
      break;
    case ieRGB24:
      if (enc.Photometric == 1 || enc.Photometric == 3)
        dir.AddTagShort(258, static_cast<uint16_t>(enc.BitsPerSample));
      else
        perSample(8, enc.Photometric == 5 || enc.HasExtraAlpha ? 4 : 3);
      break;
    case ieRGB48:
      perSample(16, 3);
      break;
    default:
      break;
  }
}

uint16_t PhotometricTag(TIEPixelFormat format, uint8_t photometric) {
  if (format == ieGray1) return photometric == 0 ? 0 : 1;
  switch (photometric) {
    case 1:
    case 3:
    case 5:
    case 6:
      return photometric;
    case 7:
      return 8;  // CIELab
    default:
      return 2;
  }
}

void AddImageTags(TPendingDirectory& dir, TIEBitmap& bitmap, const StripEncoding& enc,
                  const TIOParamsVals& p) {
  dir.AddTagLong(256, static_cast<uint32_t>(bitmap.Width()));
  dir.AddTagLong(257, static_cast<uint32_t>(bitmap.Height()));
  AddBitsPerSample(dir, bitmap.PixelFormat(), enc);
  dir.AddTagShort(259, static_cast<uint16_t>(enc.Compression));
  dir.AddTagShort(262, PhotometricTag(bitmap.PixelFormat(), enc.Photometric));
  dir.AddTagAscii(269, p.TiffDocumentName);
  if (enc.Compression >= 2 && enc.Compression <= 4) {
    dir.AddTagShort(266, static_cast<uint16_t>(enc.FillOrder));
    dir.AddTagShort(284, 1);
    dir.AddTagShort(327, 0);
  }
}

// A raw metadata block as `count` values of `type`, zero-padded to their full size.
void AddBlock(TPendingDirectory& dir, uint16_t tag, uint16_t type,
              const std::vector<uint8_t>& block) {
  if (block.empty()) return;
  const size_t size = TiffTypeSize(type);
  const uint32_t count = static_cast<uint32_t>((block.size() + size - 1) / size);
  std::vector<uint8_t> bytes(block);
  bytes.resize(size_t{count} * size, 0);
  dir.AddTagBytes(tag, type, count, bytes);
}

void AddTrailingTags(TPendingDirectory& dir, TIEBitmap& bitmap, const StripEncoding& enc,
                     TIOParamsVals& p) {
  const uint8_t ph = enc.Photometric;
  uint16_t samples = 3;
  if (bitmap.PixelFormat() == ieGray1 || ph == 1 || ph == 3)
    samples = 1;
  else if (ph == 5 || enc.HasExtraAlpha)
    samples = 4;
  dir.AddTagShort(277, samples);
  // A fourth sample of RGB rows is unassociated alpha; without this entry readers take it for
  // something else.
  if (enc.HasExtraAlpha) dir.AddTagShort(338, 2);
  if (enc.Predictor == 2) dir.AddTagShort(317, 2);
  dir.AddTagAscii(285, p.TiffPageName);
  if (p.TiffXPos != 0)
    dir.AddTagRational(286, static_cast<uint32_t>(int64_t{p.TiffXPos} * 10000), 10000);
  if (p.TiffYPos != 0)
    dir.AddTagRational(287, static_cast<uint32_t>(int64_t{p.TiffYPos} * 10000), 10000);
  dir.AddTagLong(292, enc.Compression == 3 ? static_cast<uint32_t>(enc.T4Options) : 0);
  if (enc.Compression == 4) dir.AddTagLong(293, 0);
  dir.AddTagLong(254, 0);
  const bool numbered = p.TiffPageNumber > 1 || p.TiffPageCount > 1;
  const uint16_t page[2] = {static_cast<uint16_t>(numbered ? p.TiffPageNumber : 1),
                            static_cast<uint16_t>(numbered ? p.TiffPageCount : 1)};
  dir.AddTagShortArray(297, page);
  AddBlock(dir, 33723, ttLong, p.IPTCInfo.Data());
  AddBlock(dir, 32932, ttByte, p.ImagingAnnotations().Data());
  if (p.HasInputICCProfile()) AddBlock(dir, 34675, ttUndefined, p.InputICCProfile().Data());
  if (ph == 3 && enc.Quantizer) {
    const int n = enc.Quantizer->PaletteSize();
    const TBGRTriple* palette = enc.Quantizer->Palette();
    std::vector<uint16_t> map(static_cast<size_t>(3 * n));
    for (int i = 0; i < n; ++i) {
      map[static_cast<size_t>(i)] = static_cast<uint16_t>(palette[i].red * 257);
      map[static_cast<size_t>(n + i)] = static_cast<uint16_t>(palette[i].green * 257);
      map[static_cast<size_t>(2 * n + i)] = static_cast<uint16_t>(palette[i].blue * 257);
    }
    dir.AddTagShortArray(320, map);
  }
}

}  // namespace

int WriteTIFF(TStream& Stream, bool InsertPage, TIEBitmap* Bitmap, TIOParamsVals& Params,
              ProgressRecord& Progress) {
  bool& abortFlag = Progress.AbortFlag;
  TWorkingImage work;
  StripEncoding enc;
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
    std::optional<TIEAccessModeScope> readingAlpha;
    if (bitmap.HasAlphaChannel()) readingAlpha.emplace(*bitmap.AlphaChannel(), amRead);
    WriteStrips(Stream, bitmap, dir, Progress, enc);
  }
  if (abortFlag) return pages;
  if (Bitmap) AddTrailingTags(dir, *work.Bitmap, enc, Params);
  FinishFile(Stream, dir, link);
  return pages;
}
