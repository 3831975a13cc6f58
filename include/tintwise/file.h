// Reading a TIFF: open the file, list its pages with their forms and tags, decode a page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tintwise/export.h"
#include "tintwise/image.h"

namespace tintwise {

// How a page's samples are stored, as the reader names it (the two one-dimensional CCITT codings
// differ by the T4Options tag, not by the Compression tag).
enum class Compression {
  None,
  CcittHuffman,
  Group3,
  Group3_2D,
  Group4,
  Lzw,
  OldJpeg,  // read only
  Jpeg,
  PackBits,
  Other,  // any other code; PageInfo::reason then says which
};

enum class Photometric {
  WhiteIsZero,
  BlackIsZero,
  Rgb,
  Palette,
  TransparencyMask,
  Cmyk,
  YCbCr,
  CieLab,
};

// One directory entry as the file holds it. The value bytes are in the file's byte order
// (File::LittleEndian), count x the type's size of them; a value that runs past the end of the
// file is cut short there.
struct Tag {
  uint16_t number = 0;
  uint16_t type = 0;  // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, ... 12 DOUBLE
  uint32_t count = 0;
  std::vector<uint8_t> value;
};

struct PageInfo {
  int index = 0;
  int width = 0, height = 0;
  int bitsPerSample = 0, samplesPerPixel = 0;
  Compression compression = Compression::None;
  Photometric photometric = Photometric::Rgb;
  int dpiX = 0, dpiY = 0;  // 0: the page states no resolution
  bool alpha = false;      // the page carries an alpha channel that decoding keeps
  // Whether Decode can decode the page; if not, why (one clause, e.g. "unsupported compression
  // Deflate (8)").
  bool readable = false;
  std::string reason;
  std::vector<Tag> tags;  // in the order of the directory
};

// An open TIFF file. The file stays open until the object goes, under a shared lock that keeps
// out writers who ask for a lock (other readers are welcome). One object is for one thread at a
// time; a File moved from can only be destroyed or assigned to.
class TINTWISE_API File {
 public:
  // Throws Error(Open) when the file cannot be opened, Error(NotTiff) when it is not a TIFF the
  // reader knows or has no page.
  explicit File(const std::string& path);
  ~File();
  File(File&&) noexcept;
  File& operator=(File&&) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  const std::string& Path() const;
  int PageCount() const;
  bool LittleEndian() const;

  // Reads page `index`'s directory; nothing is decoded. Throws Error(NoSuchPage).
  PageInfo Page(int index) const;

  // Decodes page `index` into the format asked for. Colour pages become grey by their
  // luminance; a page without alpha is opaque (alpha 255, or 65535). The reader decodes at 8 bits
  // per sample except for 16-bit grey and 16-bit RGB pages (without alpha) asked for in a 16-bit
  // format: other pages asked for at 16 bits get their 8-bit samples scaled to the full range
  // (x 257), alpha included.
  // Throws Error(NoSuchPage), Error(Unreadable) with the reader's reason, Error(TooLarge).
  Image Decode(int index, PixelFormat format) const;

 private:
  friend class Writer;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tintwise
