// The TIFF vocabulary: tag numbers, the codes of the fields that steer decoding, and the codes
// the parameter record keeps for them. The reader, the writer and the tests all speak it.
#pragma once

#include <cstdint>

// The header's version word.
inline constexpr uint16_t kTiffVersion = 42;
// BigTIFF widens the header's offset to 8 bytes and moves it from byte 4 to byte 8, so the version
// word has to be known before the first directory can be found.
inline constexpr uint16_t kBigTiffVersion = 43;

// A directory entry stores its tag in 16 bits, hence the underlying type. The enumerators do not
// run in numeric order, so nothing may rely on their sequence here;
// TPendingDirectory::WriteDirectory sorts by value. Tag 700 has two spellings, and a switch can
// name only one of them as a case.
enum TiffTag : uint16_t {
  kTagNewSubfileType = 254,
  kTagImageWidth = 256,
  kTagImageLength = 257,
  kTagBitsPerSample = 258,
  kTagCompression = 259,
  kTagPhotometric = 262,
  kTagFillOrder = 266,
  kTagDocumentName = 269,
  kTagImageDescription = 270,
  kTagMake = 271,
  kTagModel = 272,
  kTagStripOffsets = 273,
  kTagOrientation = 274,
  kTagSamplesPerPixel = 277,
  kTagRowsPerStrip = 278,
  kTagStripByteCounts = 279,
  kTagXResolution = 282,
  kTagYResolution = 283,
  kTagPlanarConfig = 284,
  kTagPageName = 285,
  kTagXPosition = 286,
  kTagYPosition = 287,
  kTagT4Options = 292,
  kTagT6Options = 293,
  kTagResolutionUnit = 296,
  kTagPageNumber = 297,
  kTagSoftware = 305,
  kTagDateTime = 306,
  kTagArtist = 315,
  kTagPredictor = 317,
  kTagWhitePoint = 318,
  kTagPrimaryChromaticities = 319,
  // The free-space offsets and their byte counts describe positions in one particular file, so
  // AddCarriedTags reports both as dropped instead of copying them.
  kTagFreeOffsets = 288,
  kTagFreeByteCounts = 289,
  kTagColorMap = 320,
  kTagTileWidth = 322,
  kTagTileLength = 323,
  kTagTileOffsets = 324,
  kTagTileByteCounts = 325,
  kTagBadFaxLines = 326,
  kTagCleanFaxData = 327,
  kTagConsecutiveBadFaxLines = 328,
  kTagSubIFDs = 330,
  kTagExtraSamples = 338,
  kTagSampleFormat = 339,
  kTagSMinSampleValue = 340,
  kTagSMaxSampleValue = 341,
  kTagJPEGTables = 347,
  kTagGlobalParametersIFD = 400,
  kTagXMP = 700,
  // Tags 512 to 521 belong to the old JPEG scheme (compression 6). Several hold file offsets
  // rather than data, which is why PointsIntoFile in carried_tags.cpp lists them one by one.
  kTagJPEGProc = 512,
  kTagJPEGInterchangeFormat = 513,
  kTagJPEGInterchangeFormatLength = 514,
  kTagJPEGRestartInterval = 515,
  kTagJPEGLosslessPredictors = 517,
  kTagJPEGPointTransforms = 518,
  kTagJPEGQTables = 519,
  kTagJPEGDCTables = 520,
  kTagJPEGACTables = 521,
  kTagYCbCrCoefficients = 529,
  kTagYCbCrSubSampling = 530,
  kTagYCbCrPositioning = 531,
  kTagReferenceBlackWhite = 532,
  kTagXmp = 700,
  kTagImagingAnnotations = 32932,
  kTagCopyright = 33432,
  kTagIPTC = 33723,
  kTagPhotoshop = 34377,
  kTagExifIFD = 34665,
  kTagICCProfile = 34675,
  kTagGpsIFD = 34853,
  // The XP tags hold UTF-16LE text in BYTE entries, the form TPendingDirectory::AddTagWideText
  // produces.
  kTagXPTitle = 40091,
  kTagXPComment = 40092,
  kTagXPAuthor = 40093,
  kTagXPKeywords = 40094,
  kTagXPSubject = 40095,
};

// The tags of the EXIF sub-directory.
enum ExifTag : uint16_t {
  kExifExposureTime = 33434,
  kExifFNumber = 33437,
  kExifExposureProgram = 34850,
  kExifISOSpeedRatings = 34855,
  kExifVersion = 36864,
  kExifDateTimeOriginal = 36867,
  kExifDateTimeDigitized = 36868,
  kExifCompressedBitsPerPixel = 37122,
  kExifShutterSpeedValue = 37377,
  kExifApertureValue = 37378,
  kExifBrightnessValue = 37379,
  kExifExposureBiasValue = 37380,
  kExifMaxApertureValue = 37381,
  kExifSubjectDistance = 37382,
  kExifMeteringMode = 37383,
  kExifLightSource = 37384,
  kExifFlash = 37385,
  kExifFocalLength = 37386,
  kExifMakerNote = 37500,
  kExifUserComment = 37510,
  kExifSubsecTime = 37520,
  kExifSubsecTimeOriginal = 37521,
  kExifSubsecTimeDigitized = 37522,
  kExifFlashpixVersion = 40960,
  kExifColorSpace = 40961,
  kExifPixelXDimension = 40962,
  kExifPixelYDimension = 40963,
  kExifRelatedSoundFile = 40964,
  // The value is the offset of a further directory, so a copy has to lay that directory out again;
  // the old number would point to unrelated bytes in the new file.
  kExifInteroperabilityIFD = 40965,
  kExifFocalPlaneXResolution = 41486,
  kExifFocalPlaneYResolution = 41487,
  kExifFocalPlaneResolutionUnit = 41488,
  kExifExposureIndex = 41493,
  kExifSensingMethod = 41495,
  kExifFileSource = 41728,
  kExifSceneType = 41729,
};

// Codes 1 to 7 are consecutive, and the range tests below depend on it. A new code outside that
// run needs its own case in IsDecodedCompression and RecordCompressionOf.
enum TiffCompression : uint16_t {
  kCompressionNone = 1,
  kCompressionCcittRle = 2,  // Modified Huffman
  kCompressionCcittT4 = 3,   // Group 3
  kCompressionCcittT6 = 4,   // Group 4
  kCompressionLzw = 5,
  kCompressionOldJpeg = 6,
  kCompressionJpeg = 7,
  kCompressionDeflate = 8,
  kCompressionPackBits = 32773,
  kCompressionAdobeDeflate = 32946,
  kCompressionLzma = 34925,
  kCompressionZstd = 50000,
  kCompressionWebp = 50001,
};

// The codes skip 7, which the parameter record uses for CIELab, so a file code and a record code
// must not be mixed.
enum TiffPhotometric : uint16_t {
  kPhotometricWhiteIsZero = 0,
  kPhotometricBlackIsZero = 1,
  kPhotometricRgb = 2,
  kPhotometricPalette = 3,
  kPhotometricMask = 4,
  kPhotometricSeparated = 5,  // CMYK
  kPhotometricYCbCr = 6,
  kPhotometricCieLab = 8,
  kPhotometricLogL = 32844,
  kPhotometricLogLuv = 32845,
};

// Contiguous keeps a pixel's samples side by side (RGBRGB); separate stores each sample as its own
// plane, so three samples need three times as many strips or tiles.
enum TiffPlanarConfig : uint16_t { kPlanarContiguous = 1, kPlanarSeparate = 2 };
// The horizontal predictor stores differences from the pixel to the left: samples 10, 12, 15
// become 10, 2, 3. Decoding has to add them up again after decompression.
enum TiffPredictor : uint16_t {
  kPredictorNone = 1,
  kPredictorHorizontal = 2,
  kPredictorFloatingPoint = 3,
};
// Associated alpha means the colour samples are already multiplied by it; blending them as
// unassociated would apply the alpha twice.
enum TiffExtraSamples : uint16_t {
  kExtraSamplesUnspecified = 0,
  kExtraSamplesAssociatedAlpha = 1,
  kExtraSamplesUnassociatedAlpha = 2,
};
enum TiffSampleFormat : uint16_t {
  kSampleFormatUInt = 1,
  kSampleFormatInt = 2,
  kSampleFormatFloat = 3,
};
enum TiffResolutionUnit : uint16_t {
  kResolutionUnitNone = 1,
  kResolutionUnitInch = 2,
  kResolutionUnitCentimetre = 3,
};
enum TiffFillOrder : uint16_t { kFillOrderMsbFirst = 1, kFillOrderLsbFirst = 2 };
// Where the 0th row and the 0th column of the stored image lie in the picture.
enum TiffOrientation : uint16_t {
  kOrientationTopLeft = 1,
  kOrientationTopRight = 2,
  kOrientationBottomRight = 3,
  kOrientationBottomLeft = 4,
  // From 5 on, stored rows become picture columns, so width and height change places: a stored 600
  // x 400 image with orientation 6 is shown as 400 x 600.
  kOrientationLeftTop = 5,
  kOrientationRightTop = 6,
  kOrientationRightBottom = 7,
  kOrientationLeftBottom = 8,
};
// The T4 options are bit flags and may be combined: 5 means two-dimensional coding with fill bits.
// Test them with a mask, not by equality.
inline constexpr uint32_t kT4Options2D = 1;        // two-dimensional coding
inline constexpr uint32_t kT4OptionsFillBits = 4;  // EOLs byte-aligned by fill bits
inline constexpr int kJpegProcBaseline = 1;
inline constexpr int kJpegProcLossless = 14;

// The fax codings: Modified Huffman, Group 3 and Group 4.
constexpr bool IsFaxCompression(int compression) {
  // Relies on the three fax codes being adjacent (2, 3, 4).
  return compression >= kCompressionCcittRle && compression <= kCompressionCcittT6;
}
// The compressions the reader decodes.
constexpr bool IsDecodedCompression(int compression) {
  // Takes the file's code, not the record's. The scattered codes are listed as cases and the
  // consecutive ones are left to the range test in the default branch.
  switch (compression) {
    case kCompressionPackBits:
    case kCompressionDeflate:
    case kCompressionAdobeDeflate:
    case kCompressionLzma:
    case kCompressionZstd:
    case kCompressionWebp:
      return true;
    default:
      // Accepts 1 to 7, old-style JPEG included; 0 or an unlisted code such as 9 gives false.
      return compression >= kCompressionNone && compression <= kCompressionJpeg;
  }
}

// The parameter record's own compression codes (TIOParamsVals::TiffCompression).
enum RecordCompression : uint8_t {
  // These numbers agree with the file's codes only in places: uncompressed is 0 here but 1 in the
  // file, while LZW is 5 in both. Convert with RecordCompressionOf rather than by a cast.
  kRecordNone = 0,
  kRecordCcittRle = 1,
  kRecordGroup3OneD = 2,
  kRecordGroup3TwoD = 3,
  kRecordGroup4 = 4,
  kRecordLzw = 5,
  kRecordOldJpeg = 6,
  kRecordJpeg = 7,
  kRecordPackBits = 8,
  kRecordOther = 9,
  kRecordDeflate = 10,
  kRecordZstd = 11,
};

// The record's code of a file's compression (Group 3 by its options).
constexpr uint8_t RecordCompressionOf(int compression, int t4Options) {
  // The mapping loses detail: both Deflate codes become one, and LZMA and WebP fall to
  // kRecordOther, so the file's code cannot always be recovered from the record's.
  switch (compression) {
    case kCompressionNone:
      return kRecordNone;
    case kCompressionCcittRle:
      return kRecordCcittRle;
    case kCompressionCcittT4:
      // Only the lowest option bit decides: options 5 give two-dimensional, options 4 (fill bits
      // alone) one-dimensional.
      return (t4Options & kT4Options2D) ? kRecordGroup3TwoD : kRecordGroup3OneD;
    case kCompressionCcittT6:
      return kRecordGroup4;
    case kCompressionLzw:
      return kRecordLzw;
    case kCompressionOldJpeg:
      return kRecordOldJpeg;
    case kCompressionJpeg:
      return kRecordJpeg;
    case kCompressionPackBits:
      return kRecordPackBits;
    case kCompressionDeflate:
    case kCompressionAdobeDeflate:
      return kRecordDeflate;
    case kCompressionZstd:
      return kRecordZstd;
    default:
      return kRecordOther;
  }
}

constexpr bool IsFaxRecordCompression(int compression) {
  // Expects a record code. The file's code for no compression, 1, would pass here as Modified
  // Huffman.
  return compression >= kRecordCcittRle && compression <= kRecordGroup4;
}

// The record's compressions of rows of any form, each strip coded on its own: none, LZW,
// PackBits, Deflate, ZSTD.
constexpr bool IsRowRecordCompression(int compression) {
  // Fax and JPEG codes are left out, and so is kRecordOther, which does not tell which compression
  // it stands for.
  return compression == kRecordNone || compression == kRecordLzw ||
         compression == kRecordPackBits || compression == kRecordDeflate ||
         compression == kRecordZstd;
}

// The parameter record's photometric codes (TIOParamsVals::TiffPhotometric): the file's codes,
// except CIELab, which the record keeps as 7.
enum RecordPhotometric : uint8_t {
  kRecordWhiteIsZero = 0,
  kRecordBlackIsZero = 1,
  kRecordRgb = 2,
  kRecordPalette = 3,
  kRecordMask = 4,
  kRecordCmyk = 5,
  kRecordYCbCr = 6,
  // The file's code is 8, so CIELab needs translating in both directions; the codes 0 to 6 carry
  // over unchanged.
  kRecordCieLab = 7,
};
