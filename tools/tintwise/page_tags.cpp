/*
 * Gathers the tags an input page hands on to the output and words the message listing those left
 * out. Values stay as raw bytes, so the byte order travels with them.
 */
#include "page_tags.h"

#include "io/tiff/tags.h"

namespace {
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

TCarriedTags CarriedTags(const TiffPage& page, bool littleEndian, bool upright) {
  TCarriedTags tags{page.Tags(), littleEndian};
  if (upright)
    for (TiffEntry& t : tags.Entries)
      if (t.Tag == kTagOrientation) {
        // The value 1 as a SHORT is 01 00 in little-endian order and 00 01 in big-endian order. A
        // page without an Orientation tag gets none added.
        const uint8_t one[2] = {static_cast<uint8_t>(littleEndian ? 1 : 0),
                                static_cast<uint8_t>(littleEndian ? 0 : 1)};
        t = {kTagOrientation, ttShort, 1, {one, one + 2}, {}, false};
      }
  return tags;
}

std::string DroppedTagsText(const std::vector<uint16_t>& tags) {
  std::string text =
      "tags left out (they point into the input file or their values cannot be read): ";
  for (size_t i = 0; i < tags.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(tags[i]);
    // A tag NameOf does not know returns null and is listed by its number alone.
    if (const char* name = NameOf(tags[i])) text += std::string(" (") + name + ")";
  }
  return text;
}
