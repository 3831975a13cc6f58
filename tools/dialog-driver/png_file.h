// Pictures of the dialog for a person to look at: a window's
// pixels read back from the screen, written as a PNG file.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dialog_driver {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // red, green, blue; top row first
};

// What the screen shows of the window (its whole rectangle).
RgbImage CaptureWindow(HWND window);
// An 8-bit RGB PNG, its data in stored (uncompressed) deflate blocks.
// Creates the folders above `path` that are missing.
bool WritePng(const std::wstring& path, const RgbImage& image);

}  // namespace dialog_driver
