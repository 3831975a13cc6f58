// The EXIF group of the TIFF writer: the descriptive tags of the main directory that a file with
// EXIF data carries, and the EXIF sub-directory, written at once and linked by kTagExifIFD.
#pragma once

#include "io/ioparams.h"
#include "io/tiff/write/directory_builder.h"

// A double as a rational: the denominator starts at 1000000 and is divided by 10 until
// |value| x denominator <= 2147483640; the numerator is value x denominator rounded.
TRationalValue DoubleToRational(double value);

// XResolution, YResolution and ResolutionUnit from a resolution in dots per inch, written in the
// unit a loaded page stated (3 centimetres, 1 none; anything else inches). A resolution of 0 is
// one the page did not state and is not written (nor the unit, when neither is stated): a zero
// resolution would mean nothing to a reader.
void AddResolution(TPendingDirectory& dir, int64_t dpiX, int64_t dpiY, int unit);

// The resolution a loaded page stored, its fractions and unit as they were.
void AddStoredResolution(TPendingDirectory& dir, const TStoredResolution& r);

// Adds the main-directory tags of the EXIF group to `dir`, writes the EXIF sub-directory at the
// stream's position and adds the ExifIFD entry that points at it.
void AddExifTags(TPendingDirectory& dir, TIOParamsVals& p);
