// The size and pixel rows of a TIFF file as the plug-in loads it, optionally
// through one of the dialog's operations: what the run tests compare.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "dialog/imageview.h"

inline std::vector<uint8_t> LoadedPixels(const std::filesystem::path& path,
                                         const std::function<void(TImageProc&)>& op = {}) {
  TImageView view;
  view.IO().LoadTiffFile(path.string());
  if (op) op(view.Proc());
  const SystemBitmap& b = *view.Bitmap();
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(b.Width()), static_cast<uint8_t>(b.Height())};
  for (int y = 0; y < b.Height(); ++y)
    bytes.insert(bytes.end(), b.ScanLine(y), b.ScanLine(y) + b.Width() * 3);
  return bytes;
}
