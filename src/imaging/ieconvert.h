// In-place pixel format conversion of a TIEBitmap (the PixelFormat setter).
#pragma once

#include "imaging/iebitmap.h"

void ConvertPixelFormat(TIEBitmap& bitmap, TIEPixelFormat format);
