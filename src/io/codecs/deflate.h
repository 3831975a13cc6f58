// Compressions 8 and 32946: zlib streams of Deflate data, one a strip, through libdeflate.
#pragma once

#include "io/codecs/strip_codec.h"

std::unique_ptr<StripDecoder> MakeDeflateDecoder(const StripCodecSetup& setup);
// Writes compression 8: the strip's rows gathered and compressed at its end, at setup.Level.
std::unique_ptr<StripEncoder> MakeDeflateEncoder(const StripCodecSetup& setup);
