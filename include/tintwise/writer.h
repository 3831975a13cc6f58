// Writing a TIFF: pages with the writer's options, through a safe save. The file is written
// beside the target and moved over it only once it is complete, so a failed write leaves an
// existing file as it was and no partial file behind.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tintwise/export.h"
#include "tintwise/file.h"
#include "tintwise/image.h"

namespace tintwise {

// The form a page is asked to be written in. Unset fields follow the image: its depth (8 or 16
// bits), its channels (1, or 3; alpha adds a fourth sample to 8-bit RGB) and black-is-zero or
// RGB. What the writer cannot write as asked it changes, and AddPage returns what it wrote.
struct WriteOptions {
  Compression compression = Compression::None;  // not OldJpeg or Other
  std::optional<int> bitsPerSample;             // 1, 2, 4, 8 or 16
  std::optional<int> samplesPerPixel;           // 1, 3 or 4
  std::optional<Photometric> photometric;
  int jpegQuality = 80;    // 1..100, for Compression::Jpeg
  int fillOrder = 1;       // 1 or 2: the bit order of CCITT-coded bytes
  int dpiX = 0, dpiY = 0;  // 0: no resolution is written (unless a source page gives one)
};

// What was written.
struct WrittenForm {
  Compression compression = Compression::None;
  int bitsPerSample = 8, samplesPerPixel = 3;
  Photometric photometric = Photometric::Rgb;
  int fillOrder = 1;
};

class TINTWISE_API Writer {
 public:
  // Prepares the save of `path`. Throws Error(Write) when it cannot be written there.
  explicit Writer(const std::string& path);
  // Without Commit the target stays as it was, and nothing written is left behind.
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Appends a page. Throws Error(Argument) for options out of range, Error(Write) when the page
  // could not be written.
  WrittenForm AddPage(const Image& image, const WriteOptions& options = {});
  // The same, keeping what `source`'s page `sourcePage` says beside its pixels: its resolution
  // (unless the options give one), ICC profile, EXIF data and descriptive texts.
  WrittenForm AddPage(const Image& image, const WriteOptions& options, const File& source,
                      int sourcePage);

  // Puts the complete file in place. Throws Error(Write) when there is no page yet or the file
  // could not be completed or moved (the target is then unchanged).
  void Commit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A file of one page: Writer, AddPage, Commit.
TINTWISE_API WrittenForm Save(const std::string& path, const Image& image,
                              const WriteOptions& options = {});

}  // namespace tintwise
