// Compression 50000: one ZSTD frame a strip, through libzstd.
#pragma once

#include "io/codecs/strip_codec.h"

std::unique_ptr<StripDecoder> MakeZstdDecoder(const StripCodecSetup& setup);
