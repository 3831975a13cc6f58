// Compressions 8 and 32946: zlib streams of Deflate data, one a strip, through libdeflate.
#pragma once

#include "io/codecs/strip_codec.h"

std::unique_ptr<StripDecoder> MakeDeflateDecoder(const StripCodecSetup& setup);
