// Between the library's Image and the image buffer the reader, the writer and the colour
// operations work on.
#pragma once

#include "imaging/iebitmap.h"
#include "tintwise/image.h"

namespace tintwise {

// The buffer's pixels in `format`; the buffer is converted in place to the nearest format of its
// own first.
Image ImageFromBitmap(TIEBitmap& bitmap, PixelFormat format);

// A buffer holding the image: ieGray8, ieGray16, ieRGB24 or ieRGB48, with an alpha channel for
// the RGBA formats (of 16 bits for Rgba16).
void BitmapFromImage(const Image& image, TIEBitmap& bitmap);

// The buffer's pixels into an image of the same size whose format matches the buffer's (as
// BitmapFromImage makes it).
void CopyBitmapInto(TIEBitmap& bitmap, Image& image);

}  // namespace tintwise
