#include "page_tags.h"

#include <algorithm>

#include "io/tiff/tags.h"

namespace {
// `n` (1 or 2) SHORTs in the given byte order.
std::vector<uint8_t> Shorts(uint16_t a, uint16_t b, bool littleEndian, size_t n = 2) {
  const auto put = [&](uint16_t v, uint8_t* p) {
    p[littleEndian ? 0 : 1] = static_cast<uint8_t>(v);
    p[littleEndian ? 1 : 0] = static_cast<uint8_t>(v >> 8);
  };
  std::vector<uint8_t> bytes(4);
  put(a, bytes.data());
  put(b, bytes.data() + 2);
  bytes.resize(2 * n);
  return bytes;
}

const char* NameOf(uint16_t tag) {
  switch (tag) {
    case kTagSubIFDs:
      return "SubIFDs";
    case kTagFreeOffsets:
      return "FreeOffsets";
    case kTagFreeByteCounts:
      return "FreeByteCounts";
    case kTagGlobalParametersIFD:
      return "GlobalParametersIFD";
    case kTagExifIFD:
      return "ExifIFD";
    case kTagGpsIFD:
      return "GPSInfo";
    case kExifInteroperabilityIFD:
      return "InteroperabilityIFD";
    default:
      return nullptr;
  }
}
}  // namespace

TCarriedTags CarriedTags(const TiffPage& page, bool littleEndian, int index, int count,
                         bool upright) {
  TCarriedTags tags{page.Tags(), littleEndian};
  std::vector<TiffEntry>& e = tags.Entries;
  if (upright)
    for (TiffEntry& t : e)
      if (t.Tag == kTagOrientation)
        t = {kTagOrientation, ttShort, 1, Shorts(1, 0, littleEndian, 1), {}, false};
  const bool numbered =
      std::any_of(e.begin(), e.end(), [](const TiffEntry& t) { return t.Tag == kTagPageNumber; });
  if (!numbered && count > 1)
    e.push_back({kTagPageNumber,
                 ttShort,
                 2,
                 Shorts(static_cast<uint16_t>(index), static_cast<uint16_t>(count), littleEndian),
                 {},
                 false});
  return tags;
}

std::string DroppedTagsText(const std::vector<uint16_t>& tags) {
  std::string text =
      "tags left out (they point into the input file or their values cannot be read): ";
  for (size_t i = 0; i < tags.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(tags[i]);
    if (const char* name = NameOf(tags[i])) text += std::string(" (") + name + ")";
  }
  return text;
}
