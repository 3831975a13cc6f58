/*
 * Maps a setup's TIFF compression code to a newly made codec behind the strip interface. Both
 * factories pass the whole setup on to the maker they choose, and an unlisted code gives nullptr,
 * so callers must test the result before use. The two switches differ: more compressions can be
 * decoded than encoded.
 */
#include "io/codecs/strip_codec.h"

#include "io/codecs/ccitt.h"
#include "io/codecs/deflate.h"
#include "io/codecs/lzma.h"
#include "io/codecs/packbits.h"
#include "io/codecs/uncompressed.h"
#include "io/codecs/webp.h"
#include "io/codecs/zstd.h"
#include "io/tiff/tags.h"

std::unique_ptr<StripDecoder> MakeStripDecoder(const StripCodecSetup& setup) {
  switch (setup.Compression) {
    case kCompressionNone:
      return MakeUncompressedDecoder(setup);
    case kCompressionCcittRle:
    case kCompressionCcittT4:
    case kCompressionCcittT6:
      return MakeFaxDecoder(setup);
    case kCompressionLzw:
      // LZW is the one codec made through a procedure in the setup; when that is null the result
      // is nullptr, just as for an unknown code.
      return setup.LzwDecoder ? setup.LzwDecoder(setup) : nullptr;
    case kCompressionPackBits:
      return MakePackBitsDecoder(setup);
    case kCompressionDeflate:
    case kCompressionAdobeDeflate:
      return MakeDeflateDecoder(setup);
    case kCompressionZstd:
      return MakeZstdDecoder(setup);
    case kCompressionLzma:
      return MakeLzmaDecoder(setup);
    case kCompressionWebp:
      return MakeWebpDecoder(setup);
    default:
      return nullptr;
  }
}

// Adobe Deflate, LZMA and WebP have no case here, so asking to write them gives nullptr although
// MakeStripDecoder accepts them.
std::unique_ptr<StripEncoder> MakeStripEncoder(const StripCodecSetup& setup) {
  switch (setup.Compression) {
    case kCompressionNone:
      return MakeUncompressedEncoder(setup);
    case kCompressionCcittRle:
    case kCompressionCcittT4:
    case kCompressionCcittT6:
      return MakeFaxEncoder(setup);
    case kCompressionLzw:
      return setup.LzwEncoder ? setup.LzwEncoder(setup) : nullptr;
    case kCompressionPackBits:
      return MakePackBitsEncoder(setup);
    case kCompressionDeflate:
      return MakeDeflateEncoder(setup);
    case kCompressionZstd:
      return MakeZstdEncoder(setup);
    default:
      return nullptr;
  }
}
