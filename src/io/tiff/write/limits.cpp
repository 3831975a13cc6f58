/*
 * Estimates a page's size from its dimensions alone and compares it with what JPEG and classic
 * TIFF can hold. The yes-or-no test and the message share one estimate, so they cannot disagree.
 */
#include "io/tiff/write/limits.h"

#include <cstdio>
#include <limits>

#include "io/tiff/tags.h"

namespace {
constexpr int64_t kJpegSide = 65535;
constexpr int64_t kClassicTiffBytes = std::numeric_limits<uint32_t>::max();

std::string GiB(int64_t bytes) {
  char gib[32];
  std::snprintf(gib, sizeof gib, "%.2f", static_cast<double>(bytes) / (1 << 30));
  return std::string(gib) + " GiB (" + std::to_string(bytes) + " bytes)";
}

// The page's rows as they are stored uncompressed (past what 64 bits hold: the most they do).
int64_t UncompressedBytes(const TPageToWrite& page) {
  // Rows are padded to whole bytes: 10 one-bit pixels take 2 bytes.
  const int64_t rowBytes = (page.width * page.samples * page.bits + 7) / 8;
  const int64_t most = std::numeric_limits<int64_t>::max();
  // Dividing the maximum first detects an overflow without causing one.
  return rowBytes > 0 && page.height > most / rowBytes ? most : rowBytes * page.height;
}
}  // namespace

bool OutgrowsClassicTiff(const TPageToWrite& page) {
  // The earlier bytes are subtracted from the limit, since adding them to a saturated size would
  // overflow.
  return page.compression == kRecordNone &&
         UncompressedBytes(page) > kClassicTiffBytes - page.fileBefore;
}

std::string TiffWriteLimitProblem(const TPageToWrite& page) {
  const std::string size = std::to_string(page.width) + " x " + std::to_string(page.height);
  // Tested before `big`, because BigTIFF does not lift the JPEG limit.
  if (page.compression == kRecordJpeg && (page.width > kJpegSide || page.height > kJpegSide))
    return "JPEG holds at most 65535 x 65535 pixels and the page is " + size +
           " pixels; choose another compression";
  if (page.big || !OutgrowsClassicTiff(page)) return "";
  const int64_t data = UncompressedBytes(page);
  std::string problem =
      "a classic TIFF file holds at most 4 GiB and the page's uncompressed "
      "data (" +
      size + " pixels) is " + GiB(data);
  if (page.fileBefore > 0) problem += " after " + GiB(page.fileBefore) + " of pages before it";
  return problem + "; choose a compression, or BigTIFF";
}
