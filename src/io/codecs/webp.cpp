/*
 * Decodes a strip's WebP image in one piece into the buffer of WholeStripDecoder, which then hands
 * out its rows. The image's header is checked against the row layout before room is taken. On a
 * fault the size stays 0, as Begin set it, so no partial rows come out.
 */
#include "io/codecs/webp.h"

#include <webp/decode.h>

#include "io/codecs/whole_strip.h"

namespace {

class WebpDecoder final : public WholeStripDecoder {
 public:
  explicit WebpDecoder(const StripCodecSetup& setup)
      : WholeStripDecoder(setup), width_(setup.Width) {}

 private:
  // The image must be as wide as the rows, with three or four samples a pixel.
  CodecFault Decode(const uint8_t* data, int64_t length, std::vector<uint8_t>& out,
                    int64_t& size) override {
    int width = 0, height = 0;
    const size_t bytes = static_cast<size_t>(length);
    if (!WebPGetInfo(data, bytes, &width, &height)) return CodecFault::kWebpData;
    // The division drops a remainder, which the product below catches: for width 100, a row of 350
    // bytes gives 3 samples, but 3 * 100 is not 350.
    const int64_t samples = width_ > 0 ? RowLength() / width_ : 0;
    if (width != width_ || (samples != 3 && samples != 4) || RowLength() != samples * width_)
      return CodecFault::kWebpData;
    // The height comes from the image itself, as the setup has none.
    out.resize(static_cast<size_t>(RowLength() * height));
    const int stride = static_cast<int>(RowLength());
    const bool decoded =
        samples == 3 ? WebPDecodeRGBInto(data, bytes, out.data(), out.size(), stride) != nullptr
                     : WebPDecodeRGBAInto(data, bytes, out.data(), out.size(), stride) != nullptr;
    if (!decoded) return CodecFault::kWebpData;
    size = static_cast<int64_t>(out.size());
    return CodecFault::kNone;
  }

  const int width_;
};

}  // namespace

std::unique_ptr<StripDecoder> MakeWebpDecoder(const StripCodecSetup& setup) {
  return std::make_unique<WebpDecoder>(setup);
}
