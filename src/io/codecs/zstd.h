// Compression 50000: one ZSTD frame a strip, through libzstd.
#pragma once

#include "io/codecs/strip_codec.h"

std::unique_ptr<StripDecoder> MakeZstdDecoder(const StripCodecSetup& setup);
// Writes compression 50000: the strip's rows gathered and compressed at its end, at setup.Level.
std::unique_ptr<StripEncoder> MakeZstdEncoder(const StripCodecSetup& setup);
