// Compression 1: rows stored as they are, one after the other.
#pragma once

#include "io/codecs/strip_codec.h"

// The decoder hands out rows in the strip itself; a strip that holds less than a whole row more
// has no data for it.
std::unique_ptr<StripDecoder> MakeUncompressedDecoder(const StripCodecSetup& setup);
// The encoder writes each row with one WriteChecked call.
std::unique_ptr<StripEncoder> MakeUncompressedEncoder(const StripCodecSetup& setup);
