// The library's plain types: the image, the error and the version.
#include "tintwise/image.h"

#include <cstdint>
#include <limits>

#include "tintwise/error.h"
#include "tintwise/version.h"

namespace tintwise {

Error::Error(ErrorKind kind, const std::string& message)
    : std::runtime_error(message), kind_(kind) {}
Error::~Error() = default;

const char* Version() {
  return TINTWISE_VERSION;
}

int ChannelsOf(PixelFormat format) {
  switch (format) {
    case PixelFormat::Grey8:
    case PixelFormat::Grey16:
      return 1;
    case PixelFormat::Rgb8:
    case PixelFormat::Rgb16:
      return 3;
    case PixelFormat::Rgba8:
    case PixelFormat::Rgba16:
      return 4;
  }
  // A value that is none of the enumerators above has no channels, which makes the row size
  // computed in the Image constructor zero.
  return 0;
}

int BytesPerSampleOf(PixelFormat format) {
  return format == PixelFormat::Grey16 || format == PixelFormat::Rgb16 ||
                 format == PixelFormat::Rgba16
             ? 2
             : 1;
}

// The size is checked for negatives before it is cast to unsigned, and the members are set only
// after the storage exists.
Image::Image(int width, int height, PixelFormat format) : format_(format) {
  if (width < 0 || height < 0)
    throw Error(ErrorKind::Argument, "an image cannot have a negative size");
  const uint64_t rowBytes =
      uint64_t{static_cast<uint32_t>(width)} * ChannelsOf(format) * BytesPerSampleOf(format);
  // The product of two 31-bit numbers and at most 8 fits in 64 bits.
  const uint64_t bytes = rowBytes * static_cast<uint32_t>(height);
  if (bytes / 2 + 1 > std::numeric_limits<size_t>::max() / sizeof(uint16_t))
    throw Error(ErrorKind::TooLarge, "the image is too large to hold: " + std::to_string(width) +
                                         " x " + std::to_string(height) + " pixels");
  // The pixels are held in 16-bit words, so 16-bit samples are aligned. An odd byte count is
  // rounded up: a 3 x 3 Rgb8 image has rows of 9 bytes, 27 in all, and takes 14 words. Samples
  // start at zero.
  words_.assign(static_cast<size_t>((bytes + 1) / 2), 0);
  width_ = width;
  height_ = height;
  rowBytes_ = static_cast<size_t>(rowBytes);
}

}  // namespace tintwise
