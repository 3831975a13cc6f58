/*
 * Copies a window's pixels from the screen into an RgbImage, and encodes such an image as a PNG
 * with no compression library. The two halves share just the image: packed RGB rows, top row
 * first. The encoder builds the whole file in memory, each chunk framed and checksummed by the
 * helpers, and touches the disk only at the end.
 */
#include "dialog-driver/png_file.h"

#include <array>
#include <cstdio>

#include "dialog-driver/folders.h"

namespace dialog_driver {
namespace {

// Table-driven CRC-32, lowest bit first. The value is inverted on entry and on return, so passing
// an earlier result as `crc` continues it over more data.
uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc = 0) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < length; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Both sums are reduced after every byte, so they stay below 65521 and each fits its 16-bit half
// of the result. Empty data gives 1.
uint32_t Adler32(const std::vector<uint8_t>& data) {
  uint32_t a = 1, b = 0;
  for (uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  // The length counts the data alone, while the CRC covers type and data but not the length; hence
  // the start is taken after the length.
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBigEndian(out, Crc32(out.data() + start, out.size() - start));
}

}  // namespace

RgbImage CaptureWindow(HWND window) {
  RECT r{};
  ::GetWindowRect(window, &r);
  RgbImage image;
  image.width = r.right - r.left;
  image.height = r.bottom - r.top;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = image.width;
  info.bmiHeader.biHeight = -image.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP dib = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // The old bitmap goes back before the cleanup, because a bitmap still selected into a DC cannot
  // be deleted.
  HGDIOBJ old = ::SelectObject(memory, dib);
  ::BitBlt(memory, 0, 0, image.width, image.height, screen, r.left, r.top, SRCCOPY);
  ::GdiFlush();
  // GDI may batch its drawing, so the flush has to come before the bits are read directly. At 32
  // bits a pixel the rows have no padding, and one index runs through the whole picture.
  const auto* bgrx = static_cast<const uint8_t*>(bits);
  image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
  for (size_t i = 0; i < static_cast<size_t>(image.width) * image.height; ++i) {
    image.rgb[3 * i] = bgrx[4 * i + 2];
    image.rgb[3 * i + 1] = bgrx[4 * i + 1];
    image.rgb[3 * i + 2] = bgrx[4 * i];
  }
  ::SelectObject(memory, old);
  ::DeleteObject(dib);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return image;
}

bool WritePng(const std::wstring& path, const RgbImage& image) {
  // Each row: filter type 0, then its pixels.
  std::vector<uint8_t> raw;
  const size_t rowBytes = static_cast<size_t>(image.width) * 3;
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), image.rgb.begin() + y * rowBytes, image.rgb.begin() + (y + 1) * rowBytes);
  }
  std::vector<uint8_t> zlib = {0x78, 0x01};
  // A stored block holds at most 65535 bytes: 70000 bytes become a block of 65535 and a last one
  // of 4465. With no data the loop still writes one empty last block.
  for (size_t at = 0; at < raw.size() || at == 0;) {
    const size_t n = std::min<size_t>(raw.size() - at, 65535);
    zlib.push_back(at + n == raw.size() ? 1 : 0);  // the last block says so
    zlib.push_back(static_cast<uint8_t>(n));
    zlib.push_back(static_cast<uint8_t>(n >> 8));
    // The length, low byte first, is followed by its complement, as the stored block format
    // requires.
    zlib.push_back(static_cast<uint8_t>(~n));
    zlib.push_back(static_cast<uint8_t>(~n >> 8));
    zlib.insert(zlib.end(), raw.begin() + at, raw.begin() + at + n);
    at += n;
    if (n == 0) break;
  }
  PutBigEndian(zlib, Adler32(raw));

  std::vector<uint8_t> header;
  PutBigEndian(header, static_cast<uint32_t>(image.width));
  PutBigEndian(header, static_cast<uint32_t>(image.height));
  header.insert(header.end(),
                {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter choice, no interlace
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutChunk(file, "IHDR", header);
  PutChunk(file, "IDAT", zlib);
  PutChunk(file, "IEND", {});

  if (!MakeParentFolders(path)) return false;
  FILE* out = ::_wfopen(path.c_str(), L"wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  // fclose comes first so that the file is closed even after a short write; its result also tells
  // whether the buffered bytes got out.
  return std::fclose(out) == 0 && written;
}

}  // namespace dialog_driver
