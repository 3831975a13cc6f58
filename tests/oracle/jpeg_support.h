// libtiff's rendering of a page as the JPEG tests compare it.
#pragma once

#include "io/jpeg/jpeg_testing.h"
#include "reader_support.h"

namespace jpeg_support {

// libtiff's rendering of page 0 as red, green, blue (empty when libtiff cannot render it).
inline jpegtest::Image LibtiffImage(const reader_support::Bytes& file) {
  int w = 0, h = 0;
  const std::vector<uint32_t> rgba = reader_support::LibtiffRgba(file, 0, w, h);
  jpegtest::Image img{w, h, 3, {}};
  for (uint32_t v : rgba)
    img.samples.insert(img.samples.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
  return img;
}

}  // namespace jpeg_support
