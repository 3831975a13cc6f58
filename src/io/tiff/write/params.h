// How the TIFF writer fits the parameter record to what it can write: the record's samples,
// bits, photometric and compression are forced into a writable combination (and keep the
// adjusted values), and the settings of the strip encoder follow from them.
#pragma once

#include <memory>

#include "imaging/iebitmap.h"
#include "imaging/iequantizer.h"
#include "io/ioparams.h"
#include "io/tiff/write/strips.h"

// The buffer the writer works from: the caller's, or a copy it owns.
struct TWorkingImage {
  TIEBitmap* Bitmap = nullptr;
  std::unique_ptr<TIEBitmap> Copy;
  std::unique_ptr<TIEQuantizer> Quantizer;

  // Replaces the working buffer by a copy of it in `format`.
  void CopyAs(TIEPixelFormat format);
};

// Reconciles the record with the buffer (which becomes the working buffer, or a converted copy
// of it); the record keeps the adjusted values.
void ReconcileParams(TIEBitmap& bitmap, TIOParamsVals& p, TWorkingImage& work);

// The strip encoder's settings for the reconciled record: working photometric, compression and
// its options, predictor; a bilevel page coded by CCITT gets an inverted copy of its rows.
StripEncoding ChooseEncoding(TIOParamsVals& p, TWorkingImage& work);

// Whether a page of rows of this form is written as the record asks without the whole page at
// hand: 8-bit or 16-bit RGB rows without alpha, colour samples and a compression of rows (no
// palette or grey levels chosen from the whole picture, no JPEG stream of the whole page), or
// bilevel rows written as bilevel rows in a compression of rows or a CCITT coding.
bool WritesBandByBand(TIEBitmap& rows, const TIOParamsVals& p);
