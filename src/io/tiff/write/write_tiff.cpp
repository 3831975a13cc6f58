/*
 * Writes one TIFF page: settles the encoding, begins a new file or an inserted page, puts tags
 * into a directory, passes the rows to the strip writer and closes the page. The calls come in a
 * fixed order: Begin or BeginBands, then AddImage or AddBand with the rows from the top down, then
 * Finish. The encoding chosen at the start is shared by reference with the strip writer and read
 * again for the closing tags, so it must outlive the strips. A page may also have no rows, in
 * which case the image tags, strips and trailers are left out.
 */
#include "io/tiff/write/write_tiff.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "io/tiff/tags.h"
#include "io/tiff/write/carried_tags.h"
#include "io/tiff/write/directory_builder.h"
#include "io/tiff/write/exif.h"
#include "io/tiff/write/header.h"
#include "io/tiff/write/params.h"
#include "io/tiff/write/strips.h"

namespace {

// With EXIF data, AddExifTags takes the place of the whole list below, description and resolution
// included. Start skips this function when the page has carried tags.
void AddDescriptiveTags(TPendingDirectory& dir, TIOParamsVals& p) {
  if (p.HasExif) {
    AddExifTags(dir, p);
    return;
  }
  dir.AddTagAscii(kTagImageDescription, p.TiffImageDescription);
  // A stored resolution wins over DpiX and DpiY, which are used only when none is stated.
  if (p.StoredResolution.Stated())
    AddStoredResolution(dir, p.StoredResolution);
  else
    AddResolution(dir, p.DpiX, p.DpiY, p.ExifResolutionUnit);
  // The texts a loaded page carried (none in a record at its defaults).
  dir.AddTagAscii(kTagMake, p.ExifMake);
  dir.AddTagAscii(kTagModel, p.ExifModel);
  dir.AddTagAscii(kTagSoftware, p.ExifSoftware);
  dir.AddTagAscii(kTagDateTime, p.ExifDateTime);
  dir.AddTagAscii(kTagArtist, p.ExifArtist);
  dir.AddTagAscii(kTagCopyright, p.ExifCopyright);
}

// BitsPerSample as written: its value and how many samples repeat it (0: no entry).
struct TBitsEntry {
  // These defaults are what BitsEntry returns for a format it doesn't know: Count 0 keeps the tag
  // out, while FormWritten still reports Bits as 1.
  uint16_t Bits = 1;
  size_t Count = 0;  // 1: one SHORT for all samples
};
// The photometric matters as well as the format, since 24-bit buffers can go out as one grey or
// index sample. So ieRGB24 with a palette photometric and BitsPerSample 4 gives {4, 1}, as CMYK
// {8, 4}, and as plain RGB {8, 3}.
TBitsEntry BitsEntry(TIEPixelFormat format, const StripEncoding& enc) {
  switch (format) {
    case ieGray1:
      return {1, 1};
    // One-sample rows are packed at the record's depth.
    case iePalette8:
    case ieGray8:
    case ieGray16:
      return {static_cast<uint16_t>(enc.BitsPerSample), 1};
    case ieRGB24:
      if (enc.Photometric == kRecordBlackIsZero || enc.Photometric == kRecordPalette)
        return {static_cast<uint16_t>(enc.BitsPerSample), 1};
      return {8, enc.Photometric == kRecordCmyk || enc.HasExtraAlpha ? size_t{4} : size_t{3}};
    case ieRGB48:
      return {16, enc.HasExtraAlpha ? size_t{4} : size_t{3}};
    default:
      return {};
  }
}

void AddBitsPerSample(TPendingDirectory& dir, TIEPixelFormat format, const StripEncoding& enc) {
  const TBitsEntry b = BitsEntry(format, enc);
  if (b.Count == 1) {
    dir.AddTagShort(kTagBitsPerSample, b.Bits);
  } else if (b.Count > 1) {
    const std::vector<uint16_t> values(b.Count, b.Bits);
    dir.AddTagShortArray(kTagBitsPerSample, values);
  }
}

// Grey and palette rows count as one sample whatever the buffer format, in step with the
// one-sample cases of BitsEntry.
uint16_t SamplesPerPixel(TIEPixelFormat format, const StripEncoding& enc) {
  const uint8_t ph = enc.Photometric;
  if (format == ieGray1 || ph == kRecordBlackIsZero || ph == kRecordPalette) return 1;
  return ph == kRecordCmyk || enc.HasExtraAlpha ? 4 : 3;
}

// Maps the record's photometric code to the tag's value. CIELab is the code that has to be
// translated, and FormWritten turns it back; white-is-zero is kept only for bilevel pages.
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

void AddImageTags(TPendingDirectory& dir, int width, int height, TIEPixelFormat format,
                  const StripEncoding& enc, const TIOParamsVals& p, bool carried) {
  dir.AddTagLong(kTagImageWidth, static_cast<uint32_t>(width));
  dir.AddTagLong(kTagImageLength, static_cast<uint32_t>(height));
  AddBitsPerSample(dir, format, enc);
  dir.AddTagShort(kTagCompression, static_cast<uint16_t>(enc.Compression));
  dir.AddTagShort(kTagPhotometric, PhotometricTag(format, enc.Photometric));
  // Page name and document name both come from the record only when no tags are carried over from
  // another page.
  if (!carried) dir.AddTagAscii(kTagDocumentName, p.TiffDocumentName);
  // Fill order is stated for fax codings only; FormWritten reports MSB-first for all the others to
  // match.
  if (IsFaxCompression(enc.Compression)) {
    dir.AddTagShort(kTagFillOrder, static_cast<uint16_t>(enc.FillOrder));
    dir.AddTagShort(kTagPlanarConfig, kPlanarContiguous);
    dir.AddTagShort(kTagCleanFaxData, 0);  // no lines were damaged
  }
}

// A raw metadata block as `count` values of `type`, zero-padded to their full size.
void AddBlock(TPendingDirectory& dir, uint16_t tag, uint16_t type,
              const std::vector<uint8_t>& block) {
  if (block.empty()) return;
  // The count is rounded up to whole values: 10 bytes of a 4-byte type give (10 + 3) / 4 = 3
  // values, so the copy grows to 12 bytes, the last two zero. Without the padding the count would
  // promise more bytes than the block holds.
  const size_t size = TiffTypeSize(type);
  const uint32_t count = static_cast<uint32_t>((block.size() + size - 1) / size);
  std::vector<uint8_t> bytes(block);
  bytes.resize(size_t{count} * size, 0);
  dir.AddTagBytes(tag, type, count, bytes);
}

void AddColorMap(TPendingDirectory& dir, const StripEncoding& enc) {
  // Only palette pages have a colour map, and its colours come from the quantizer that also gives
  // the rows their indexes.
  if (enc.Photometric != kRecordPalette || !enc.Quantizer) return;
  const int n = enc.Quantizer->PaletteSize();
  const TBGRTriple* palette = enc.Quantizer->Palette();
  std::vector<uint16_t> map(static_cast<size_t>(3 * n));
  // The map holds all reds, then all greens, then all blues, not triples: with n = 16, entry 2 has
  // its red at 2, green at 18 and blue at 34. Multiplying by 257 spreads 0..255 over the full 16
  // bits, as 255 * 257 = 65535.
  for (int i = 0; i < n; ++i) {
    map[static_cast<size_t>(i)] = static_cast<uint16_t>(palette[i].red * 257);
    map[static_cast<size_t>(n + i)] = static_cast<uint16_t>(palette[i].green * 257);
    map[static_cast<size_t>(2 * n + i)] = static_cast<uint16_t>(palette[i].blue * 257);
  }
  dir.AddTagShortArray(kTagColorMap, map);
}

void AddEncodingTrailer(TPendingDirectory& dir, int samples, const StripEncoding& enc) {
  dir.AddTagShort(kTagSamplesPerPixel, static_cast<uint16_t>(samples));
  // A fourth sample of RGB rows is unassociated alpha; without this entry readers take it for
  // something else.
  if (enc.HasExtraAlpha) dir.AddTagShort(kTagExtraSamples, kExtraSamplesUnassociatedAlpha);
  if (enc.Predictor == kPredictorHorizontal) dir.AddTagShort(kTagPredictor, kPredictorHorizontal);
}

// The record's own trailing tags: every page gets Group3Options, a subfile type and a page
// number.
void AddRecordTrailer(TPendingDirectory& dir, const StripEncoding& enc, TIOParamsVals& p) {
  dir.AddTagAscii(kTagPageName, p.TiffPageName);
  // A position of zero gets no tag. Others are written as a fraction over 10000, so 3 becomes
  // 30000/10000.
  if (p.TiffXPos != 0)
    dir.AddTagRational(kTagXPosition, static_cast<uint32_t>(int64_t{p.TiffXPos} * 10000), 10000);
  if (p.TiffYPos != 0)
    dir.AddTagRational(kTagYPosition, static_cast<uint32_t>(int64_t{p.TiffYPos} * 10000), 10000);
  dir.AddTagLong(kTagT4Options,
                 enc.Compression == kCompressionCcittT4 ? static_cast<uint32_t>(enc.T4Options) : 0);
  if (enc.Compression == kCompressionCcittT6) dir.AddTagLong(kTagT6Options, 0);
  dir.AddTagLong(kTagNewSubfileType, 0);
  // Either value above 1 makes both go out as the record has them; otherwise the pair is 1, 1,
  // even if the record holds zeros.
  const bool numbered = p.TiffPageNumber > 1 || p.TiffPageCount > 1;
  const uint16_t page[2] = {static_cast<uint16_t>(numbered ? p.TiffPageNumber : 1),
                            static_cast<uint16_t>(numbered ? p.TiffPageCount : 1)};
  dir.AddTagShortArray(kTagPageNumber, page);
  // As LONG values the IPTC block is padded by AddBlock to a multiple of four bytes.
  AddBlock(dir, kTagIPTC, ttLong, p.IPTCInfo.Data());
  AddBlock(dir, kTagImagingAnnotations, ttByte, p.ImagingAnnotations().Data());
  if (p.HasInputICCProfile())
    AddBlock(dir, kTagICCProfile, ttUndefined, p.InputICCProfile().Data());
}

// A page with carried tags gets the fax options only where its coding has them.
void AddFaxOptions(TPendingDirectory& dir, const StripEncoding& enc) {
  if (enc.Compression == kCompressionCcittT4)
    dir.AddTagLong(kTagT4Options, static_cast<uint32_t>(enc.T4Options));
  if (enc.Compression == kCompressionCcittT6) dir.AddTagLong(kTagT6Options, 0);
}

TWrittenForm FormOfRecord(const TIOParamsVals& p) {
  return {p.TiffCompression, p.BitsPerSample, p.SamplesPerPixel, p.TiffPhotometric,
          p.TiffFillOrder};
}

// What a reader of the page finds (the record's codes): the tags as written.
TWrittenForm FormWritten(TIEPixelFormat format, const StripEncoding& enc) {
  TWrittenForm f;
  f.Compression = RecordCompressionOf(enc.Compression, enc.T4Options);
  f.Bits = BitsEntry(format, enc).Bits;
  f.Samples = SamplesPerPixel(format, enc);
  const uint16_t photometric = PhotometricTag(format, enc.Photometric);
  // Undoes the CIELab translation of PhotometricTag, so that Written and Asked can be compared in
  // the same codes.
  f.Photometric = photometric == kPhotometricCieLab ? int{kRecordCieLab} : photometric;
  f.FillOrder = IsFaxCompression(enc.Compression) ? enc.FillOrder : kFillOrderMsbFirst;
  return f;
}

}  // namespace

TTiffPageWriter::TTiffPageWriter(TStream& stream, bool insertPage, TIOParamsVals& params,
                                 ProgressRecord& progress, const TCarriedTags* carried,
                                 TChainEnd* chain)
    : stream_(stream),
      insert_(insertPage),
      params_(params),
      progress_(progress),
      carried_(carried),
      chain_(chain) {
  // Taken before Begin, so it holds what the caller asked for whatever reconciling does to the
  // record later.
  result_.Asked = FormOfRecord(params);
}

TTiffPageWriter::~TTiffPageWriter() = default;

bool TTiffPageWriter::Begin(TIEBitmap* image) {
  if (image) {
    ReconcileParams(*image, params_, work_);
    enc_ = ChooseEncoding(params_, work_);
  }
  // The rows come from work_.Bitmap, the buffer left by ReconcileParams, which need not be the
  // caller's image. A null image begins a page without rows.
  return Start(image ? work_.Bitmap : nullptr, image ? work_.Bitmap->Height() : 0);
}

bool TTiffPageWriter::BeginBands(TIEBitmap& firstBand, int height) {
  if (!WritesBandByBand(firstBand, params_))
    throw std::logic_error("the page's form needs the whole page at hand");
  ReconcileParams(firstBand, params_, work_);
  enc_ = ChooseEncoding(params_, work_);
  // Start gets the caller's band itself, not work_.Bitmap, so a form that needs a working copy or
  // a quantizer can't be written this way. This is known only after reconciling, hence the second
  // check.
  if (work_.Copy || work_.Quantizer)
    throw std::logic_error("the page's form needs the whole page at hand");
  return Start(&firstBand, height);
}

bool TTiffPageWriter::Start(TIEBitmap* rows, int height) {
  // Zero pages means that nothing was begun: dir_ stays empty and Finish returns at once.
  result_.Pages = insert_ ? BeginInsertedPage(stream_, progress_.AbortFlag, params_.TiffPageIndex,
                                              link_, chain_)
                          : BeginNewFile(stream_, progress_.AbortFlag, link_, params_.TiffBigTiff);
  if (result_.Pages == 0) return false;
  // Made only now because it needs link_.Big, which belongs to the file just begun.
  dir_.emplace(stream_, progress_.AbortFlag, link_.Big);
  if (!carried_) AddDescriptiveTags(*dir_, params_);
  if (!rows) return true;
  // Rows of a band stand for the page's: the tags take the page's height.
  AddImageTags(*dir_, rows->Width(), height, rows->PixelFormat(), enc_, params_,
               carried_ != nullptr);
  strips_ = std::make_unique<TStripWriter>(stream_, *dir_, progress_, enc_, *rows, height);
  result_.Written = FormWritten(rows->PixelFormat(), enc_);
  return true;
}

// Zero for a page without rows, or before the page is begun.
int TTiffPageWriter::RowsPerStrip() const {
  return strips_ ? strips_->RowsPerStrip() : 0;
}

void TTiffPageWriter::AddBand(TIEBitmap& band, int first, const TBandRowsStep& step) {
  if (!strips_) throw std::logic_error("a band of a page that has no rows");
  strips_->AddBand(band, first, step);
}

void TTiffPageWriter::AddImage() {
  // Needs a Begin that was given an image and returned true. The whole page goes in as one band at
  // row 0, the form that JPEG pages require.
  TIEBitmap& bitmap = *work_.Bitmap;
  // Read-only rows for the duration of the strips: rows of a temporary file are then never
  // written back.
  const TIEAccessModeScope reading(bitmap, amRead);
  // Declared outside the condition so that the alpha channel's read-only scope lasts until the
  // strips are done.
  std::optional<TIEAccessModeScope> readingAlpha;
  if (bitmap.HasAlphaChannel()) readingAlpha.emplace(*bitmap.AlphaChannel(), amRead);
  AddBand(bitmap, 0);
}

TWrittenPage TTiffPageWriter::Finish() {
  if (result_.Pages == 0 || !dir_) return result_;
  // Waits for strips still being written and adds the strip tags, so the abort flag is final for
  // the rows only after this call.
  if (strips_) strips_->Finish();
  // Read before the abort check so that a page given up still reports it, and again after
  // FinishFile, which can change the answer.
  result_.OutgrewClassic = dir_->OutgrewClassic();
  if (progress_.AbortFlag) return result_;
  if (strips_) {
    // The sample count is the one FormWritten stored, so the tag and the reported form agree.
    AddEncodingTrailer(*dir_, result_.Written.Samples, enc_);
    if (carried_) {
      AddFaxOptions(*dir_, enc_);
      AddCarriedTags(*dir_, *carried_, result_.Dropped);
    } else {
      AddRecordTrailer(*dir_, enc_, params_);
    }
    AddColorMap(*dir_, enc_);
  }
  // Reached only without an abort; a page given up is never finished here.
  FinishFile(stream_, *dir_, link_, result_.Pages, chain_);
  result_.OutgrewClassic = dir_->OutgrewClassic();
  return result_;
}

TWrittenPage WriteTiffPage(TStream& Stream, bool InsertPage, TIEBitmap* Bitmap,
                           TIOParamsVals& Params, ProgressRecord& Progress,
                           const TCarriedTags* carried, TChainEnd* chain) {
  TTiffPageWriter page(Stream, InsertPage, Params, Progress, carried, chain);
  // Finish is called even when Begin fails, and then just returns the result with zero pages.
  if (page.Begin(Bitmap) && Bitmap) page.AddImage();
  return page.Finish();
}

int WriteTIFF(TStream& Stream, bool InsertPage, TIEBitmap* Bitmap, TIOParamsVals& Params,
              ProgressRecord& Progress) {
  // An abort while the rows are written does not reset this count; Progress.AbortFlag tells of it.
  return WriteTiffPage(Stream, InsertPage, Bitmap, Params, Progress).Pages;
}
