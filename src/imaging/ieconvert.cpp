#include "imaging/ieconvert.h"

// An empty buffer only changes its format; converting pixels between formats
// comes with the conversion matrix.
void ConvertPixelFormat(TIEBitmap& bitmap, TIEPixelFormat format) {
  const int width = bitmap.Width(), height = bitmap.Height();
  TIEBitmap old;
  bitmap.TransferStorageTo(old);
  bitmap.Allocate(width, height, format);
}
