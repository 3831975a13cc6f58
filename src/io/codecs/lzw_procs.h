// The shape of the replaceable LZW codec the parameter record holds: procedures that make its
// strip decoder and encoder (strip_codec.h). All the record needs to know of the codec.
#pragma once

#include <memory>

struct StripCodecSetup;
class StripDecoder;
class StripEncoder;

using TiffLzwDecoderProc = std::unique_ptr<StripDecoder> (*)(const StripCodecSetup& setup);
using TiffLzwEncoderProc = std::unique_ptr<StripEncoder> (*)(const StripCodecSetup& setup);
