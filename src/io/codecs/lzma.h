// Compression 34925: one .xz stream of LZMA2 data a strip, through liblzma.
#pragma once

#include "io/codecs/strip_codec.h"

std::unique_ptr<StripDecoder> MakeLzmaDecoder(const StripCodecSetup& setup);
