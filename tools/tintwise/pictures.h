// tintwise: what a loaded picture holds, and the changes of buffer the forms ask for. The
// buffers are bilevel, or 8-bit or 16-bit RGB.
#pragma once

#include "imaging/iebitmap.h"

bool IsBlackAndWhite(TIEBitmap& image);
bool IsGrey(TIEBitmap& image);
// Each pixel becomes the grey of its luminance, so that grey rows hold the image.
void MakeGrey(TIEBitmap& image);
// A 16-bit RGB buffer whose pixels are all grey becomes the 16-bit grey buffer of the same
// values (the writer would otherwise index them through a palette of 256 greys).
void NarrowToGrey16(TIEBitmap& image);
