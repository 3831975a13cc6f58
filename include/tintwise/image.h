// An image in memory: rows of 8- or 16-bit samples, grey or red-green-blue, with or without
// alpha. The library decodes pages into it, adjusts it and writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tintwise/export.h"

namespace tintwise {

// Samples in each pixel's order: grey; red, green, blue; then alpha (unassociated: the colour
// samples are not multiplied by it; 0 transparent). 16-bit samples are uint16_t in the host's
// byte order.
enum class PixelFormat { Grey8, Grey16, Rgb8, Rgba8, Rgb16, Rgba16 };

TINTWISE_API int ChannelsOf(PixelFormat format);
TINTWISE_API int BytesPerSampleOf(PixelFormat format);

class TINTWISE_API Image {
 public:
  Image() = default;
  // Every sample 0. Throws Error(TooLarge) when width x height would not fit in memory's
  // address range, Error(Argument) for a negative size.
  Image(int width, int height, PixelFormat format);

  int Width() const noexcept { return width_; }
  int Height() const noexcept { return height_; }
  PixelFormat Format() const noexcept { return format_; }
  bool Empty() const noexcept { return width_ == 0 || height_ == 0; }
  // Rows follow each other with no padding: Width() x channels x bytes per sample.
  size_t RowBytes() const noexcept { return rowBytes_; }

  // Row 0 is the top row; y must be in 0..Height()-1.
  uint8_t* Row(int y) noexcept { return Bytes() + rowBytes_ * static_cast<size_t>(y); }
  const uint8_t* Row(int y) const noexcept { return Bytes() + rowBytes_ * static_cast<size_t>(y); }
  // The same row as 16-bit samples (for the 16-bit formats).
  uint16_t* Row16(int y) noexcept { return reinterpret_cast<uint16_t*>(Row(y)); }
  const uint16_t* Row16(int y) const noexcept { return reinterpret_cast<const uint16_t*>(Row(y)); }

 private:
  uint8_t* Bytes() noexcept { return reinterpret_cast<uint8_t*>(words_.data()); }
  const uint8_t* Bytes() const noexcept { return reinterpret_cast<const uint8_t*>(words_.data()); }

  int width_ = 0, height_ = 0;
  PixelFormat format_ = PixelFormat::Rgb8;
  size_t rowBytes_ = 0;
  // Held as words so that 16-bit rows are aligned for uint16_t.
  std::vector<uint16_t> words_;
};

}  // namespace tintwise
