#include "io/tiff/write/carried_tags.h"

#include <algorithm>

#include "io/tiff/tags.h"

bool IsEncodingTag(uint16_t tag) {
  switch (tag) {
    case kTagImageWidth:
    case kTagImageLength:
    case kTagBitsPerSample:
    case kTagCompression:
    case kTagPhotometric:
    case kTagFillOrder:
    case kTagStripOffsets:
    case kTagSamplesPerPixel:
    case kTagRowsPerStrip:
    case kTagStripByteCounts:
    case kTagPlanarConfig:
    case kTagT4Options:
    case kTagT6Options:
    case kTagPredictor:
    case kTagColorMap:
    case kTagTileWidth:
    case kTagTileLength:
    case kTagTileOffsets:
    case kTagTileByteCounts:
    case kTagBadFaxLines:
    case kTagCleanFaxData:
    case kTagConsecutiveBadFaxLines:
    case kTagExtraSamples:
    case kTagSampleFormat:
    case kTagSMinSampleValue:
    case kTagSMaxSampleValue:
    case kTagJPEGTables:
    case kTagJPEGProc:
    case kTagJPEGInterchangeFormat:
    case kTagJPEGInterchangeFormatLength:
    case kTagJPEGRestartInterval:
    case kTagJPEGLosslessPredictors:
    case kTagJPEGPointTransforms:
    case kTagJPEGQTables:
    case kTagJPEGDCTables:
    case kTagJPEGACTables:
    case kTagYCbCrCoefficients:
    case kTagYCbCrSubSampling:
    case kTagYCbCrPositioning:
    case kTagReferenceBlackWhite:
      return true;
    default:
      return false;
  }
}

namespace {

// Tags whose values are positions in their own file (or go with such positions).
bool PointsIntoFile(const TiffEntry& e) {
  return e.Type == ttIfd || e.Type == ttIfd8 || e.Tag == kTagSubIFDs || e.Tag == kTagFreeOffsets ||
         e.Tag == kTagStripOffsets || e.Tag == kTagTileOffsets ||
         e.Tag == kTagJPEGInterchangeFormat || e.Tag == kTagJPEGQTables ||
         e.Tag == kTagJPEGDCTables || e.Tag == kTagJPEGACTables || e.Tag == kTagFreeByteCounts ||
         e.Tag == kTagGlobalParametersIFD || e.Tag == kTagExifIFD || e.Tag == kTagGpsIFD ||
         e.Tag == kExifInteroperabilityIFD;
}

// The value in little-endian order; false when its type is unknown (BigTIFF's 64-bit numbers
// are known only to a BigTIFF output) or the file cut it off.
bool LittleEndianValue(const TiffEntry& e, bool littleEndian, bool big, std::vector<uint8_t>& out) {
  const bool known = (e.Type >= ttByte && e.Type <= ttDouble) ||
                     (big && (e.Type == ttLong8 || e.Type == ttSLong8));
  if (!known) return false;
  const int size = TiffTypeSize(e.Type);
  if (static_cast<uint64_t>(e.Count) * static_cast<uint64_t>(size) != e.Bytes.size()) return false;
  out = e.Bytes;
  // A rational is two LONGs, each turned on its own.
  const size_t unit = e.Type == ttRational || e.Type == ttSRational ? 4 : static_cast<size_t>(size);
  if (!littleEndian && unit > 1)
    for (size_t at = 0; at + unit <= out.size(); at += unit)
      std::reverse(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + unit));
  return true;
}

void AddEntries(TPendingDirectory& dir, const std::vector<TiffEntry>& entries, bool littleEndian,
                bool skipEncoding, std::vector<uint16_t>& dropped);

// Writes a sub-directory (its values, then its entries) and returns where it starts.
uint64_t WriteSubDirectory(TPendingDirectory& parent, const std::vector<TiffEntry>& entries,
                           bool littleEndian, std::vector<uint16_t>& dropped) {
  TPendingDirectory sub = parent.SubDirectory();
  AddEntries(sub, entries, littleEndian, false, dropped);
  return sub.WriteDirectory(0);
}

void AddEntries(TPendingDirectory& dir, const std::vector<TiffEntry>& entries, bool littleEndian,
                bool skipEncoding, std::vector<uint16_t>& dropped) {
  std::vector<uint8_t> value;
  // The tags the directory holds: the first entry of a tag is the one carried.
  std::vector<bool> held(65536);
  for (const TagEntry& e : dir.Entries()) held[e.Tag] = true;
  for (const TiffEntry& e : entries) {
    if ((skipEncoding && IsEncodingTag(e.Tag)) || held[e.Tag]) continue;
    held[e.Tag] = true;
    if (e.IsSubDirectory) {
      // A BigTIFF input's IFD8 is a LONG in a classic output.
      const uint16_t classicType = e.Type == ttIfd ? ttIfd : ttLong;
      dir.AddTagIfd(e.Tag, WriteSubDirectory(dir, e.Sub, littleEndian, dropped), classicType);
    } else if (PointsIntoFile(e) || !LittleEndianValue(e, littleEndian, dir.Big(), value)) {
      dropped.push_back(e.Tag);
    } else {
      dir.AddTagBytes(e.Tag, e.Type, e.Count, value);
    }
  }
}

}  // namespace

void AddCarriedTags(TPendingDirectory& dir, const TCarriedTags& carried,
                    std::vector<uint16_t>& dropped, bool encodingToo) {
  AddEntries(dir, carried.Entries, carried.LittleEndian, !encodingToo, dropped);
}
