// TIOParamsVals: the parameter record that travels with an image through the input/output
// front. A load fills it with what the file says; a save reads it to decide how to write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/iecolor.h"
#include "io/codecs/lzw_procs.h"
#include "io/tiff/tags.h"
#include "io/tiff/tags_handler.h"

// The resolution given to an image whose file states none, and the default of an owned record.
struct TDefaultDpi {
  int X = 300;
  int Y = 300;
};
extern TDefaultDpi DefaultDpi;

// A metadata block kept as the file's raw bytes, so that a save can write it back; nothing
// here parses it.
class TIERawBlock {
 public:
  void LoadFromBuffer(const uint8_t* bytes, size_t count) { data_.assign(bytes, bytes + count); }
  void Clear() { data_.clear(); }
  bool IsEmpty() const { return data_.empty(); }
  const std::vector<uint8_t>& Data() const { return data_; }

 private:
  std::vector<uint8_t> data_;
};

class TIEIPTCInfoList : public TIERawBlock {};  // IPTC records (kTagIPTC)
class TIEICC : public TIERawBlock {};           // an ICC profile (kTagICCProfile)
class TIEImagingAnnot : public TIERawBlock {};  // image annotations (kTagImagingAnnotations)

// JPEG markers kept from a file: the marker code and its payload.
struct TIEMarker {
  uint8_t Code = 0;
  std::vector<uint8_t> Data;
};
using TIEMarkerList = std::vector<TIEMarker>;

// A resolution as a page stores it: the fraction of each axis, and the unit.
struct TStoredResolution {
  bool HasX = false, HasY = false;
  uint32_t XNumerator = 0, XDenominator = 1, YNumerator = 0, YDenominator = 1;
  uint16_t Unit = kResolutionUnitInch;
  bool Stated() const { return HasX || HasY; }
};

// What a record needs of the component that owns it.
class TIOParamsOwner {
 public:
  virtual ~TIOParamsOwner() = default;
  // The size of the system bitmap the owner currently has (the wrapped bitmap of its buffer or
  // one it mirrors); false when it has none.
  virtual bool SystemBitmapSize(int& width, int& height) = 0;
  // Hands a resolution to the attached view, if any (the view ignores 0).
  virtual void SetViewDpiX(int dpi) = 0;
  virtual void SetViewDpiY(int dpi) = 0;
};

class TIOParamsVals {
 public:
  explicit TIOParamsVals(TIOParamsOwner* owner = nullptr);
  TIOParamsVals(const TIOParamsVals&) = delete;
  TIOParamsVals& operator=(const TIOParamsVals&) = delete;

  void SetDefaults();
  // Empties what a load fills besides the format fields.
  void ClearMetadata();
  void ClearExif();
  void SetDpiX(int v);
  void SetDpiY(int v);
  void SetPageIndex(int v);
  void SetImageCount(int v);
  void SetOrientation(int v);
  // Takes from a loaded page's record what a host keeps with the image: its resolution as
  // stored and its ICC profile.
  void TakeImageProperties(TIOParamsVals& loaded);

  // Created on first access.
  TIEImagingAnnot& ImagingAnnotations();
  TIEICC& InputICCProfile();
  TIEICC& OutputICCProfile();
  bool HasImagingAnnotations() const { return imagingAnnotations_ != nullptr; }
  bool HasInputICCProfile() const { return inputICCProfile_ != nullptr; }

  TIOParamsOwner* Owner() const { return owner_; }

  // General image fields.
  int BitsPerSample = 8;
  std::string LoadedFileName;
  int SamplesPerPixel = 3;
  int Width = 0;
  int Height = 0;
  int DpiX = 0;
  int DpiY = 0;
  // The page's own resolution, when it states one; a save writes it in place of DpiX and DpiY.
  TStoredResolution StoredResolution;
  int LoadedFormat = 0;  // 1 = TIFF
  int PageIndex = 0;
  int ImageCount = 0;

  // TIFF group.
  uint8_t TiffCompression = kRecordNone;  // a RecordCompression
  int TiffPageIndex = 0;
  uint8_t TiffPhotometric = kRecordRgb;  // a RecordPhotometric
  int TiffPlanarConfig = kPlanarContiguous;
  int TiffXPos = 0;
  int TiffYPos = 0;
  std::string TiffDocumentName;
  std::string TiffImageDescription;
  std::string TiffPageName;
  int TiffPageNumber = 0;
  int TiffPageCount = 0;
  int TiffOrientation = kOrientationTopLeft;
  TiffLzwDecoderProc TiffLzwDecoder = nullptr;  // none: the global default
  TiffLzwEncoderProc TiffLzwEncoder = nullptr;
  uint8_t AdjustOrientation = 0;
  int TiffJpegQuality = 80;
  int TiffDeflateLevel = 6;        // 1 fastest .. 12 smallest
  int TiffZstdLevel = 9;           // 1 fastest .. 22 smallest
  bool TiffBigTiff = false;        // a new file is BigTIFF (64-bit offsets); else classic
  uint8_t TiffJpegColorSpace = 2;  // 0 RGB, 1 grey, 2 YCbCr, 3 CMYK, 4 unsupported four-channel
  int TiffFillOrder = kFillOrderMsbFirst;

  // JPEG group (as the JPEG-compressed TIFF paths use it).
  uint8_t JpegColorSpace = 2;
  int JpegQuality = 80;
  int JpegDCTMethod = 0;  // 0 accurate integer, 1 fast integer, 2 floating point
  int JpegScale = 0;      // 0 automatic, else 1, 2, 4 or 8
  uint8_t JpegProgressive = 0;
  int JpegOriginalWidth = 0;
  int JpegOriginalHeight = 0;
  std::string JpegErrorText;
  int JpegErrorCode = 0;
  TIEMarkerList JpegMarkerList;

  // GIF group.
  std::string GIF_Version = "GIF89a";
  int GIF_ImageIndex = 0;
  int GIF_ImageCount = 0;
  uint32_t GIF_BackgroundColor = 0;
  uint32_t GIF_TransparentColor = 0;
  std::vector<std::string> GIF_Comments;

  // Multipage PCX, icon and cursor groups: page index and count.
  int DCX_ImageIndex = 0;
  int DCX_ImageCount = 0;
  int ICO_ImageIndex = 0;
  int ICO_ImageCount = 0;
  int CUR_ImageIndex = 0;
  int CUR_ImageCount = 0;

  // PNG text chunks.
  std::vector<std::string> PNG_TextKeys;
  std::vector<std::string> PNG_TextValues;
  std::vector<std::string> PS_Comments;

  // PostScript and PDF output.
  int PS_PaperWidth = 595;
  int PS_PaperHeight = 842;
  std::string PS_Title = "No Title";
  int PDF_PaperWidth = 595;
  int PDF_PaperHeight = 842;
  std::string PDF_Title = "No Title";
  std::string PDF_Author;
  std::string PDF_Subject;
  std::string PDF_Keywords;

  // Metadata.
  TIEIPTCInfoList IPTCInfo;
  uint8_t HasExif = 0;
  std::string ExifMake, ExifModel, ExifDateTime, ExifSoftware, ExifArtist, ExifCopyright;
  int ExifOrientation = 0;
  double ExifXResolution = 0.0;
  double ExifYResolution = 0.0;
  int ExifResolutionUnit = 0;
  double ExifWhitePoint[2] = {};
  double ExifPrimaryChromaticities[6] = {};
  double ExifYCbCrCoefficients[3] = {};
  int ExifYCbCrPositioning = 0;
  double ExifReferenceBlackWhite[6] = {};
  std::u16string ExifXPTitle, ExifXPComment, ExifXPAuthor, ExifXPKeywords, ExifXPSubject;
  double ExifExposureTime = 0.0;
  double ExifFNumber = 0.0;
  int ExifExposureProgram = 0;
  int ExifISOSpeedRatings[2] = {};
  std::string ExifExifVersion;
  std::string ExifDateTimeOriginal, ExifDateTimeDigitized;
  double ExifCompressedBitsPerPixel = 0.0;
  double ExifShutterSpeedValue = 0.0;
  double ExifApertureValue = 0.0;
  double ExifBrightnessValue = 0.0;
  double ExifExposureBiasValue = 0.0;
  double ExifMaxApertureValue = 0.0;
  double ExifSubjectDistance = 0.0;
  int ExifMeteringMode = 0;
  int ExifLightSource = 0;
  int ExifFlash = 0;
  double ExifFocalLength = 0.0;
  TIETagsHandler ExifMakerNote;
  std::string ExifUserCommentCode;  // the first 8 characters of UserComment
  std::string ExifUserComment;
  std::string ExifSubsecTime, ExifSubsecTimeOriginal, ExifSubsecTimeDigitized;
  std::string ExifFlashpixVersion;
  int ExifColorSpace = 0;
  int ExifPixelXDimension = 0;
  int ExifPixelYDimension = 0;
  std::string ExifRelatedSoundFile;
  double ExifFocalPlaneXResolution = 0.0;
  double ExifFocalPlaneYResolution = 0.0;
  int ExifFocalPlaneResolutionUnit = 0;
  double ExifExposureIndex = 0.0;
  int ExifSensingMethod = 0;
  int ExifFileSource = 0;
  int ExifSceneType = 0;

  uint8_t NativePixelFormat = 0;
  std::vector<TBGRTriple> ColorMap;  // empty: none
  int ColorMapCount = 0;

 private:
  TIOParamsOwner* owner_;
  std::unique_ptr<TIEImagingAnnot> imagingAnnotations_;
  std::unique_ptr<TIEICC> inputICCProfile_;
  std::unique_ptr<TIEICC> outputICCProfile_;
};
