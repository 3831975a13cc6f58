// JPEG streams for the JPEG glue's tests, made and decoded with libjpeg directly, and the
// comparisons the tests make.
#pragma once

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "imaging/iebitmap.h"

namespace jpegtest {

using Bytes = std::vector<uint8_t>;

// Interleaved samples, top row first.
struct Image {
  int width = 0, height = 0, components = 3;
  Bytes samples;
  uint8_t* Row(int y) { return samples.data() + size_t(y) * width * components; }
  const uint8_t* Row(int y) const { return samples.data() + size_t(y) * width * components; }
};

// Smooth gradients with a few soft shapes: what a photo looks like to a DCT coder.
inline Image MakeScene(int w, int h, int components = 3) {
  Image img{w, h, components, Bytes(size_t(w) * h * components)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double fx = double(x) / w, fy = double(y) / h;
      const double blob = std::exp(-((fx - 0.6) * (fx - 0.6) + (fy - 0.4) * (fy - 0.4)) * 12);
      const double v[4] = {40 + 170 * fx + 40 * blob, 30 + 150 * fy + 60 * blob,
                           200 - 120 * fx * fy + 30 * std::sin(fx * 6), 60 + 100 * blob};
      for (int c = 0; c < components; ++c)
        img.Row(y)[x * components + c] = static_cast<uint8_t>(std::lround(v[c]));
    }
  return img;
}

struct EncodeOptions {
  J_COLOR_SPACE input = JCS_RGB;     // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK samples
  J_COLOR_SPACE stream = JCS_YCbCr;  // the stream's colour space
  int quality = 90;
  int hSampling = 2, vSampling = 2;  // of the first component (YCbCr, YCCK)
  int densityUnit = 1, xDensity = 300, yDensity = 300;
  bool componentIdsFromZero = false;  // ids 0, 1, 2 and no JFIF / Adobe marker
  bool progressive = false;
  int restartRows = 0;                // a restart interval of this many MCU rows, when not 0
  std::vector<jpeg_scan_info> scans;  // a scan script of its own, when not empty
  std::vector<std::pair<int, Bytes>> markers;  // written after the headers
};

struct JpegJump {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
inline void JumpOnError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegJump*>(cinfo->err)->jump, 1);
}

// A complete stream, or (abbreviated) the tables stream and the image stream without tables.
struct Encoded {
  Bytes full;    // complete stream, or the image part when abbreviated
  Bytes tables;  // only when abbreviated
};

inline Encoded EncodeJpeg(const Image& img, const EncodeOptions& o, bool abbreviated = false) {
  jpeg_compress_struct c{};
  JpegJump err;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JumpOnError;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  unsigned char* tablesOut = nullptr;
  unsigned long tablesSize = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    throw std::runtime_error("test encoder failed");
  }
  jpeg_create_compress(&c);
  c.image_width = img.width;
  c.image_height = img.height;
  c.input_components = img.components;
  c.in_color_space = o.input;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, o.stream);
  if (o.stream == JCS_YCbCr || o.stream == JCS_YCCK) {
    c.comp_info[0].h_samp_factor = o.hSampling;
    c.comp_info[0].v_samp_factor = o.vSampling;
  }
  if (o.componentIdsFromZero) {
    for (int i = 0; i < c.num_components; ++i) c.comp_info[i].component_id = i;
    c.write_JFIF_header = FALSE;
    c.write_Adobe_marker = FALSE;
  }
  c.density_unit = static_cast<UINT8>(o.densityUnit);
  c.X_density = static_cast<UINT16>(o.xDensity);
  c.Y_density = static_cast<UINT16>(o.yDensity);
  jpeg_set_quality(&c, o.quality, TRUE);
  if (o.progressive) jpeg_simple_progression(&c);
  c.restart_in_rows = o.restartRows;
  if (!o.scans.empty()) {
    c.scan_info = o.scans.data();
    c.num_scans = static_cast<int>(o.scans.size());
  }
  if (abbreviated) {
    jpeg_mem_dest(&c, &tablesOut, &tablesSize);
    jpeg_write_tables(&c);
  }
  jpeg_mem_dest(&c, &out, &size);
  jpeg_start_compress(&c, abbreviated ? FALSE : TRUE);
  for (const auto& [code, data] : o.markers)
    jpeg_write_marker(&c, code, data.data(), static_cast<unsigned>(data.size()));
  for (int y = 0; y < img.height; ++y) {
    JSAMPROW row = const_cast<uint8_t*>(img.Row(y));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Encoded e;
  e.full.assign(out, out + size);
  std::free(out);
  if (tablesOut) {
    e.tables.assign(tablesOut, tablesOut + tablesSize);
    std::free(tablesOut);
  }
  return e;
}

inline Bytes EncodeRgb(const Image& img, J_COLOR_SPACE stream, int quality = 90) {
  EncodeOptions o;
  o.input = img.components == 1 ? JCS_GRAYSCALE : img.components == 4 ? JCS_CMYK : JCS_RGB;
  o.stream = stream;
  o.quality = quality;
  return EncodeJpeg(img, o).full;
}

// What libjpeg makes of a stream with the given output colour space; the stream's own colour
// space in `streamSpace`. Throws on a libjpeg error.
inline Image DecodeJpeg(const Bytes& data, J_COLOR_SPACE out, J_COLOR_SPACE* streamSpace = nullptr,
                        const Bytes* tables = nullptr) {
  jpeg_decompress_struct c{};
  JpegJump err;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JumpOnError;
  Image img;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&c);
    throw std::runtime_error("test decoder failed");
  }
  jpeg_create_decompress(&c);
  if (tables) {
    jpeg_mem_src(&c, tables->data(), static_cast<unsigned long>(tables->size()));
    jpeg_read_header(&c, FALSE);
  }
  jpeg_mem_src(&c, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&c, TRUE);
  if (streamSpace) *streamSpace = c.jpeg_color_space;
  c.out_color_space = out;
  jpeg_start_decompress(&c);
  img.width = static_cast<int>(c.output_width);
  img.height = static_cast<int>(c.output_height);
  img.components = c.output_components;
  img.samples.resize(size_t(img.width) * img.height * img.components);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = img.Row(static_cast<int>(c.output_scanline));
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return img;
}

// The pixels of an ieRGB24 buffer as red, green, blue.
inline Image RgbOf(TIEBitmap& b) {
  Image img{b.Width(), b.Height(), 3, {}};
  img.samples.resize(size_t(img.width) * img.height * 3);
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* p = b.RowPointer(y);
    for (int x = 0; x < img.width; ++x) {
      img.Row(y)[3 * x] = p[3 * x + 2];
      img.Row(y)[3 * x + 1] = p[3 * x + 1];
      img.Row(y)[3 * x + 2] = p[3 * x];
    }
  }
  return img;
}

// An ieRGB24 buffer holding the red, green, blue image.
inline void FillBitmap(TIEBitmap& b, const Image& rgb) {
  b.Allocate(rgb.width, rgb.height, ieRGB24);
  for (int y = 0; y < rgb.height; ++y) {
    uint8_t* p = b.RowPointer(y);
    for (int x = 0; x < rgb.width; ++x) {
      p[3 * x] = rgb.Row(y)[3 * x + 2];
      p[3 * x + 1] = rgb.Row(y)[3 * x + 1];
      p[3 * x + 2] = rgb.Row(y)[3 * x];
    }
  }
}

// Peak signal-to-noise ratio in dB over all samples (infinity when equal); the images must
// agree in size and components.
inline double Psnr(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height || a.components != b.components) return -1;
  double sum = 0;
  for (size_t i = 0; i < a.samples.size(); ++i) {
    const double d = double(a.samples[i]) - b.samples[i];
    sum += d * d;
  }
  if (sum == 0) return INFINITY;
  return 10 * std::log10(255.0 * 255.0 / (sum / a.samples.size()));
}

}  // namespace jpegtest
