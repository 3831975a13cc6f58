// Compression 50001: one WebP image a strip or tile of 8-bit RGB or RGBA, through libwebp.
#pragma once

#include "io/codecs/strip_codec.h"

std::unique_ptr<StripDecoder> MakeWebpDecoder(const StripCodecSetup& setup);
