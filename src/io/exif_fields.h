// The fields of the EXIF sub-directory that the parameter record keeps one for one: the reader
// fills them and the writer writes them by walking this one table (in the writer's order, since
// values that do not fit in an entry are written as they are added).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "io/ioparams.h"
#include "io/tiff/tags.h"

enum class ExifFieldKind : uint8_t {
  Rational,        // RATIONAL; 0 is not written
  SignedRational,  // SRATIONAL; 0 is not written
  Short,           // SHORT; 0 is not written
  Long,            // LONG; 0 is not written
  Byte,            // one UNDEFINED byte; 0 is not written
  Ascii,           // ASCII; empty is not written
  InlineText,      // UNDEFINED bytes without a NUL (a version); empty is not written
};

struct ExifField {
  uint16_t Tag;
  ExifFieldKind Kind;
  std::variant<double TIOParamsVals::*, int TIOParamsVals::*, std::string TIOParamsVals::*> Member;
};

inline constexpr ExifField kExifFields[] = {
    {kExifExposureTime, ExifFieldKind::Rational, &TIOParamsVals::ExifExposureTime},
    {kExifFNumber, ExifFieldKind::Rational, &TIOParamsVals::ExifFNumber},
    {kExifExposureProgram, ExifFieldKind::Short, &TIOParamsVals::ExifExposureProgram},
    {kExifVersion, ExifFieldKind::InlineText, &TIOParamsVals::ExifExifVersion},
    {kExifDateTimeOriginal, ExifFieldKind::Ascii, &TIOParamsVals::ExifDateTimeOriginal},
    {kExifDateTimeDigitized, ExifFieldKind::Ascii, &TIOParamsVals::ExifDateTimeDigitized},
    {kExifCompressedBitsPerPixel, ExifFieldKind::Rational,
     &TIOParamsVals::ExifCompressedBitsPerPixel},
    {kExifShutterSpeedValue, ExifFieldKind::SignedRational, &TIOParamsVals::ExifShutterSpeedValue},
    {kExifApertureValue, ExifFieldKind::Rational, &TIOParamsVals::ExifApertureValue},
    {kExifBrightnessValue, ExifFieldKind::SignedRational, &TIOParamsVals::ExifBrightnessValue},
    {kExifExposureBiasValue, ExifFieldKind::SignedRational, &TIOParamsVals::ExifExposureBiasValue},
    {kExifMaxApertureValue, ExifFieldKind::Rational, &TIOParamsVals::ExifMaxApertureValue},
    {kExifSubjectDistance, ExifFieldKind::Rational, &TIOParamsVals::ExifSubjectDistance},
    {kExifMeteringMode, ExifFieldKind::Short, &TIOParamsVals::ExifMeteringMode},
    {kExifLightSource, ExifFieldKind::Short, &TIOParamsVals::ExifLightSource},
    {kExifFlash, ExifFieldKind::Short, &TIOParamsVals::ExifFlash},
    {kExifFocalLength, ExifFieldKind::Rational, &TIOParamsVals::ExifFocalLength},
    {kExifSubsecTime, ExifFieldKind::Ascii, &TIOParamsVals::ExifSubsecTime},
    {kExifSubsecTimeOriginal, ExifFieldKind::Ascii, &TIOParamsVals::ExifSubsecTimeOriginal},
    {kExifSubsecTimeDigitized, ExifFieldKind::Ascii, &TIOParamsVals::ExifSubsecTimeDigitized},
    {kExifFlashpixVersion, ExifFieldKind::InlineText, &TIOParamsVals::ExifFlashpixVersion},
    {kExifColorSpace, ExifFieldKind::Short, &TIOParamsVals::ExifColorSpace},
    {kExifPixelXDimension, ExifFieldKind::Long, &TIOParamsVals::ExifPixelXDimension},
    {kExifPixelYDimension, ExifFieldKind::Long, &TIOParamsVals::ExifPixelYDimension},
    {kExifRelatedSoundFile, ExifFieldKind::Ascii, &TIOParamsVals::ExifRelatedSoundFile},
    {kExifFocalPlaneXResolution, ExifFieldKind::Rational,
     &TIOParamsVals::ExifFocalPlaneXResolution},
    {kExifFocalPlaneYResolution, ExifFieldKind::Rational,
     &TIOParamsVals::ExifFocalPlaneYResolution},
    {kExifFocalPlaneResolutionUnit, ExifFieldKind::Short,
     &TIOParamsVals::ExifFocalPlaneResolutionUnit},
    {kExifExposureIndex, ExifFieldKind::Rational, &TIOParamsVals::ExifExposureIndex},
    {kExifSensingMethod, ExifFieldKind::Short, &TIOParamsVals::ExifSensingMethod},
    {kExifFileSource, ExifFieldKind::Byte, &TIOParamsVals::ExifFileSource},
    {kExifSceneType, ExifFieldKind::Byte, &TIOParamsVals::ExifSceneType},
};
