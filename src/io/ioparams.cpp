/*
 * Resets the parameter record and keeps values that exist under several names in step.
 * Construction runs the full reset, which goes through the setters so that the linked copies and
 * the owner's view follow; a load runs only the narrower ClearMetadata first. Annotations and
 * colour profiles are held by pointer, created on first access and dropped by a reset.
 */
#include "io/ioparams.h"

#include "io/codecs/lzw.h"

// Read at each reset, and by TImageIO::ApplyDefaultDpi for a resolution below 2; a change here
// does not reach records already filled.
TDefaultDpi DefaultDpi;

TIOParamsVals::TIOParamsVals(TIOParamsOwner* owner) : owner_(owner) {
  SetDefaults();
}

void TIOParamsVals::SetDefaults() {
  ColorMap.clear();
  ColorMapCount = 0;
  LoadedFileName.clear();
  LoadedFormat = 0;
  BitsPerSample = 8;
  SamplesPerPixel = 3;
  NativePixelFormat = 0;
  // Without an owner, size and resolution keep their previous values. With one that has no system
  // bitmap, only Width and Height do.
  if (owner_) {
    int w = 0, h = 0;
    if (owner_->SystemBitmapSize(w, h)) {
      Width = w;
      Height = h;
    }
    SetDpiX(DefaultDpi.X);
    SetDpiY(DefaultDpi.Y);
  }
  SetPageIndex(0);
  SetImageCount(0);

  TiffCompression = kRecordNone;
  TiffPhotometric = kRecordRgb;
  TiffPlanarConfig = kPlanarContiguous;
  TiffXPos = TiffYPos = 0;
  TiffDocumentName.clear();
  TiffImageDescription.clear();
  TiffPageName.clear();
  TiffPageNumber = TiffPageCount = 0;
  SetOrientation(kOrientationTopLeft);
  TiffLzwDecoder = DefaultTiffLzwDecoder;
  TiffLzwEncoder = DefaultTiffLzwEncoder;
  AdjustOrientation = 0;
  TiffJpegQuality = 80;
  TiffDeflateLevel = 6;
  TiffZstdLevel = 9;
  TiffBigTiff = false;
  TiffJpegColorSpace = 2;
  TiffFillOrder = kFillOrderMsbFirst;

  JpegColorSpace = 2;
  JpegQuality = 80;
  JpegDCTMethod = 0;
  JpegScale = 0;
  JpegProgressive = 0;
  JpegOriginalWidth = JpegOriginalHeight = 0;
  JpegErrorText.clear();
  JpegErrorCode = 0;
  JpegMarkerList.clear();

  GIF_Version = "GIF89a";
  GIF_BackgroundColor = GIF_TransparentColor = 0;
  GIF_Comments.clear();
  PNG_TextKeys.clear();
  PNG_TextValues.clear();
  PS_Comments.clear();
  PS_PaperWidth = PDF_PaperWidth = 595;
  PS_PaperHeight = PDF_PaperHeight = 842;
  PS_Title = PDF_Title = "No Title";
  PDF_Author.clear();
  PDF_Subject.clear();
  PDF_Keywords.clear();

  IPTCInfo.Clear();
  // After the setters above, so the EXIF copies of resolution and orientation end at 0.
  ClearExif();
  imagingAnnotations_.reset();
  inputICCProfile_.reset();
  outputICCProfile_.reset();
}

// Runs before a page is read, so it must spare what the caller chose for the load: with
// TiffPageIndex set to 3, page index 3 is still the one fetched. Compression settings, DpiX, DpiY
// and the output profile stay too.
void TIOParamsVals::ClearMetadata() {
  IPTCInfo.Clear();
  imagingAnnotations_.reset();
  JpegMarkerList.clear();
  ClearExif();
  GIF_Comments.clear();
  PNG_TextKeys.clear();
  PNG_TextValues.clear();
  PS_Comments.clear();
  TiffDocumentName.clear();
  TiffImageDescription.clear();
  TiffPageName.clear();
  PDF_Author.clear();
  PDF_Subject.clear();
  PDF_Keywords.clear();
  inputICCProfile_.reset();
  StoredResolution = {};
}

void TIOParamsVals::TakeImageProperties(TIOParamsVals& loaded) {
  StoredResolution = loaded.StoredResolution;
  // Tested first because the accessor would create an empty profile in `loaded`. Without one, the
  // old profile goes, so it cannot be applied to the new image.
  if (loaded.HasInputICCProfile())
    InputICCProfile() = loaded.InputICCProfile();
  else
    inputICCProfile_.reset();
}

// Writes the fields directly, so DpiX, TiffOrientation and the view keep their values. A new EXIF
// field must join the list of its type, or its value survives into the next image.
void TIOParamsVals::ClearExif() {
  HasExif = 0;
  for (std::string* s :
       {&ExifMake, &ExifModel, &ExifDateTime, &ExifSoftware, &ExifArtist, &ExifCopyright,
        &ExifExifVersion, &ExifDateTimeOriginal, &ExifDateTimeDigitized, &ExifUserCommentCode,
        &ExifUserComment, &ExifSubsecTime, &ExifSubsecTimeOriginal, &ExifSubsecTimeDigitized,
        &ExifFlashpixVersion, &ExifRelatedSoundFile})
    s->clear();
  for (std::u16string* s :
       {&ExifXPTitle, &ExifXPComment, &ExifXPAuthor, &ExifXPKeywords, &ExifXPSubject})
    s->clear();
  for (int* v :
       {&ExifOrientation, &ExifResolutionUnit, &ExifYCbCrPositioning, &ExifExposureProgram,
        &ExifISOSpeedRatings[0], &ExifISOSpeedRatings[1], &ExifMeteringMode, &ExifLightSource,
        &ExifFlash, &ExifColorSpace, &ExifPixelXDimension, &ExifPixelYDimension,
        &ExifFocalPlaneResolutionUnit, &ExifSensingMethod, &ExifFileSource, &ExifSceneType})
    *v = 0;
  for (double* v : {&ExifXResolution, &ExifYResolution, &ExifExposureTime, &ExifFNumber,
                    &ExifCompressedBitsPerPixel, &ExifShutterSpeedValue, &ExifApertureValue,
                    &ExifBrightnessValue, &ExifExposureBiasValue, &ExifMaxApertureValue,
                    &ExifSubjectDistance, &ExifFocalLength, &ExifFocalPlaneXResolution,
                    &ExifFocalPlaneYResolution, &ExifExposureIndex})
    *v = 0.0;
  for (double& v : ExifWhitePoint) v = 0.0;
  for (double& v : ExifPrimaryChromaticities) v = 0.0;
  for (double& v : ExifYCbCrCoefficients) v = 0.0;
  for (double& v : ExifReferenceBlackWhite) v = 0.0;
  ExifMakerNote.Clear();
}

// Assigning DpiX directly, as AdjustDpi does, leaves the EXIF copy and the view behind; a load
// therefore passes the final value to the view itself.
void TIOParamsVals::SetDpiX(int v) {
  DpiX = v;
  ExifXResolution = v;
  if (owner_) owner_->SetViewDpiX(v);
}

void TIOParamsVals::SetDpiY(int v) {
  DpiY = v;
  ExifYResolution = v;
  if (owner_) owner_->SetViewDpiY(v);
}

// Stores the index unchecked under every format's name; TIFF loads read TiffPageIndex.
void TIOParamsVals::SetPageIndex(int v) {
  PageIndex = TiffPageIndex = v;
  GIF_ImageIndex = DCX_ImageIndex = ICO_ImageIndex = CUR_ImageIndex = v;
}

void TIOParamsVals::SetImageCount(int v) {
  ImageCount = v;
  GIF_ImageCount = DCX_ImageCount = ICO_ImageCount = CUR_ImageCount = v;
}

void TIOParamsVals::SetOrientation(int v) {
  TiffOrientation = ExifOrientation = v;
}

// Asking creates the object, so a mere query leaves an empty one behind. The reference dies at the
// next ClearMetadata or SetDefaults.
TIEImagingAnnot& TIOParamsVals::ImagingAnnotations() {
  if (!imagingAnnotations_) imagingAnnotations_ = std::make_unique<TIEImagingAnnot>();
  return *imagingAnnotations_;
}

TIEICC& TIOParamsVals::InputICCProfile() {
  if (!inputICCProfile_) inputICCProfile_ = std::make_unique<TIEICC>();
  return *inputICCProfile_;
}

// Unlike the input profile, this one outlives ClearMetadata and is dropped by SetDefaults.
TIEICC& TIOParamsVals::OutputICCProfile() {
  if (!outputICCProfile_) outputICCProfile_ = std::make_unique<TIEICC>();
  return *outputICCProfile_;
}
