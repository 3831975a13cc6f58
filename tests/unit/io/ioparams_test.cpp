// The parameter record: defaults with and without an owner, the clearing operations, setters.
#include "io/ioparams.h"

#include <gtest/gtest.h>

#include "io/codecs/lzw.h"

namespace {

// These tests pin down the parameter record's contract: what a new record holds, what SetDefaults
// and ClearMetadata reset, and which copies of a value each setter updates. The fake owner stands
// in for the host. It supplies a 640 x 480 bitmap size when asked and stores the view resolution
// the record pushes back. Tests change fields first and then call a clearing operation, so a
// surviving value can be told from a reset one.
class FakeOwner : public TIOParamsOwner {
 public:
  // On false the references stay untouched, so a caller's previous width and height survive.
  bool SystemBitmapSize(int& width, int& height) override {
    if (!hasBitmap) return false;
    width = 640;
    height = 480;
    return true;
  }
  void SetViewDpiX(int dpi) override { viewDpiX = dpi; }
  void SetViewDpiY(int dpi) override { viewDpiY = dpi; }

  bool hasBitmap = true;
  // No test sends -1, so a 300, 150 or 0 found here proves that the record called the setter.
  int viewDpiX = -1, viewDpiY = -1;
};

TEST(TIOParamsVals, WithoutAnOwnerSizesAndResolutionStayZero) {
  TIOParamsVals p;
  EXPECT_EQ(p.DpiX, 0);
  EXPECT_EQ(p.DpiY, 0);
  EXPECT_EQ(p.Width, 0);
  EXPECT_EQ(p.Height, 0);
  EXPECT_EQ(p.BitsPerSample, 8);
  EXPECT_EQ(p.SamplesPerPixel, 3);
  EXPECT_EQ(p.TiffPhotometric, kRecordRgb);
  EXPECT_EQ(p.TiffJpegQuality, 80);
  EXPECT_EQ(p.TiffJpegColorSpace, 2);
  EXPECT_EQ(p.TiffLzwDecoder, DefaultTiffLzwDecoder);
  EXPECT_EQ(p.TiffLzwEncoder, DefaultTiffLzwEncoder);
  EXPECT_EQ(p.GIF_Version, "GIF89a");
  EXPECT_EQ(p.PDF_PaperWidth, 595);
  EXPECT_EQ(p.PS_PaperHeight, 842);
  EXPECT_EQ(p.PS_Title, "No Title");
}

TEST(TIOParamsVals, AnOwnedRecordTakesTheDefaultResolutionButNotItsExifCopies) {
  FakeOwner owner;
  TIOParamsVals p(&owner);
  EXPECT_EQ(p.DpiX, 300);
  EXPECT_EQ(p.DpiY, 300);
  // Construction fills DpiX without its EXIF copy, whereas SetDpiX writes both.
  EXPECT_EQ(p.ExifXResolution, 0.0);
  EXPECT_EQ(p.ExifYResolution, 0.0);
  EXPECT_EQ(p.TiffOrientation, kOrientationTopLeft);
  EXPECT_EQ(p.ExifOrientation, 0);
  EXPECT_EQ(p.Width, 640);
  EXPECT_EQ(p.Height, 480);
  EXPECT_EQ(owner.viewDpiX, 300);

  owner.hasBitmap = false;
  // 5 is neither the zero of an ownerless record nor the owner's 640, so a reset or a stale bitmap
  // size would show.
  p.Width = 5;
  p.SetDefaults();
  EXPECT_EQ(p.Width, 5);  // unchanged without a system bitmap
}

TEST(TIOParamsVals, SetDefaultsFreesTheColourMapAndTheCreatedObjects) {
  TIOParamsVals p;
  p.ColorMap.resize(4);
  p.ColorMapCount = 4;
  // Calling the accessor brings the profile into being, so the later checks go through
  // HasInputICCProfile, which only asks.
  p.InputICCProfile().LoadFromBuffer(reinterpret_cast<const uint8_t*>("icc"), 3);
  p.ImagingAnnotations();
  p.NativePixelFormat = 1;
  p.SetOrientation(6);
  p.SetDefaults();
  EXPECT_TRUE(p.ColorMap.empty());
  EXPECT_EQ(p.ColorMapCount, 0);
  EXPECT_FALSE(p.HasInputICCProfile());
  EXPECT_FALSE(p.HasImagingAnnotations());
  EXPECT_EQ(p.NativePixelFormat, 0);
  EXPECT_EQ(p.TiffOrientation, kOrientationTopLeft);
}

TEST(TIOParamsVals, ClearMetadataKeepsTheFormatFields) {
  FakeOwner owner;
  TIOParamsVals p(&owner);
  p.BitsPerSample = 16;
  p.SamplesPerPixel = 1;
  // This also sets ExifXResolution to 72; after the clearing, DpiX must still be 72 while that
  // copy is back at 0.
  p.SetDpiX(72);
  p.SetDpiY(96);
  p.TiffCompression = kRecordLzw;
  p.TiffPhotometric = kRecordBlackIsZero;
  p.SetPageIndex(2);
  p.TiffDocumentName = "doc";
  p.HasExif = 1;
  p.ExifFNumber = 2.8;
  p.ExifXPTitle = u"t";
  p.IPTCInfo.LoadFromBuffer(reinterpret_cast<const uint8_t*>("ab"), 2);
  p.InputICCProfile();
  p.ExifMakerNote.Data.Write("x", 1);
  p.ClearMetadata();
  EXPECT_EQ(p.BitsPerSample, 16);
  EXPECT_EQ(p.SamplesPerPixel, 1);
  EXPECT_EQ(p.DpiX, 72);
  EXPECT_EQ(p.DpiY, 96);
  EXPECT_EQ(p.TiffCompression, kRecordLzw);
  EXPECT_EQ(p.TiffPhotometric, kRecordBlackIsZero);
  EXPECT_EQ(p.TiffPageIndex, 2);
  // The TIFF fields are split: descriptive text goes, while compression, photometric and page
  // index stay.
  EXPECT_EQ(p.TiffDocumentName, "");
  EXPECT_EQ(p.HasExif, 0);
  EXPECT_EQ(p.ExifFNumber, 0.0);
  EXPECT_EQ(p.ExifXResolution, 0.0);  // the EXIF copy goes with the EXIF group
  EXPECT_TRUE(p.ExifXPTitle.empty());
  EXPECT_TRUE(p.IPTCInfo.IsEmpty());
  EXPECT_FALSE(p.HasInputICCProfile());
  EXPECT_EQ(p.ExifMakerNote.Data.Size(), 0);
}

TEST(TIOParamsVals, SettersWriteEveryCopy) {
  FakeOwner owner;
  TIOParamsVals p(&owner);
  p.SetPageIndex(3);
  EXPECT_EQ(p.PageIndex, 3);
  EXPECT_EQ(p.TiffPageIndex, 3);
  EXPECT_EQ(p.GIF_ImageIndex, 3);
  p.SetImageCount(4);
  EXPECT_EQ(p.ImageCount, 4);
  EXPECT_EQ(p.DCX_ImageCount, 4);
  p.SetOrientation(8);
  EXPECT_EQ(p.TiffOrientation, kOrientationLeftBottom);
  EXPECT_EQ(p.ExifOrientation, kOrientationLeftBottom);
  p.SetDpiX(150);
  // Zero is passed on to the owner as it is, not replaced by the default 300.
  p.SetDpiY(0);
  EXPECT_EQ(p.DpiX, 150);
  EXPECT_DOUBLE_EQ(p.ExifXResolution, 150.0);
  EXPECT_EQ(owner.viewDpiX, 150);
  EXPECT_EQ(owner.viewDpiY, 0);
}

}  // namespace
