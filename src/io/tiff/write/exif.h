// The EXIF group of the TIFF writer: the descriptive tags of the main directory that a file with
// EXIF data carries, and the EXIF sub-directory, written at once and linked by kTagExifIFD.
#pragma once

#include "io/ioparams.h"
#include "io/tiff/write/directory_builder.h"

// A double as a rational: the denominator starts at 1000000 and is divided by 10 until
// |value| x denominator <= 2147483640; the numerator is value x denominator rounded.
TRationalValue DoubleToRational(double value);

// Adds the main-directory tags of the EXIF group to `dir`, writes the EXIF sub-directory at the
// stream's position and adds the ExifIFD entry that points at it.
void AddExifTags(TPendingDirectory& dir, TIOParamsVals& p);
