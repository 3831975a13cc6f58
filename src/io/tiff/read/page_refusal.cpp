// Why a page cannot be shown. The reader reports only that it stopped (and for some kinds of
// data not even that: it leaves the rows as allocated), so its callers look at the page's own
// tags first and name what they meet.
#include "io/tiff/read/page_refusal.h"

#include <algorithm>
#include <vector>

#include "io/tiff/directory.h"
#include "platform/files.h"

namespace {
enum : uint16_t {
  kTagImageWidth = 256,
  kTagImageLength = 257,
  kTagBitsPerSample = 258,
  kTagCompression = 259,
  kTagPhotometric = 262,
  kTagStripOffsets = 273,
  kTagStripByteCounts = 279,
  kTagSamplesPerPixel = 277,
  kTagPlanarConfig = 284,
  kTagPredictor = 317,
  kTagTileWidth = 322,
  kTagTileLength = 323,
  kTagTileOffsets = 324,
  kTagTileByteCounts = 325,
  kTagSampleFormat = 339,
  kTagJPEGProc = 512,
};

// Filled once by ReadTags with defaults already applied, so the checks in Refusal need not ask
// again whether a tag was present, JPEGProc aside.
struct PageTags {
  int width, height, bits, samples, photometric, compression, planar, predictor, sampleFormat;
  bool tiled, hasData, mixedDepths;
};

PageTags ReadTags(const TagDirectory& d) {
  PageTags t{};
  t.width = GetTagInt(d, kTagImageWidth, 0);
  t.height = GetTagInt(d, kTagImageLength, 0);
  t.samples = GetTagInt(d, kTagSamplesPerPixel, 1);
  const std::vector<int32_t> bits = GetTagIntArray(d, kTagBitsPerSample);
  // The last entry stands for every sample, and mixedDepths records whether that holds: 8, 8, 8
  // gives 8 and false, while 5, 6, 5 gives 5 and true. Without the tag the depth is 1 and nothing
  // is mixed.
  t.bits = bits.empty() ? 1 : bits.back();
  t.mixedDepths = std::any_of(bits.begin(), bits.end(), [&](int32_t b) { return b != t.bits; });
  // Only the low 16 bits count, the width in which the reader keeps this field, so 65541 compares
  // as 5.
  t.compression = GetTagInt(d, kTagCompression, 1) & 0xFFFF;
  // A missing tag becomes 2 here, so the bilevel step below cannot tell it from a stored 2 and
  // turns both into 0.
  t.photometric = GetTagInt(d, kTagPhotometric, 2) & 0xFFFF;
  // A bilevel page that does not say otherwise is WhiteIsZero, as the reader takes it.
  if (t.samples == 1 && t.bits == 1 && t.compression >= 1 && t.compression <= 4 &&
      t.photometric == 2)
    t.photometric = 0;
  t.planar = GetTagInt(d, kTagPlanarConfig, 1) & 0xFFFF;
  t.predictor = GetTagInt(d, kTagPredictor, 1) & 0xFFFF;
  t.sampleFormat = GetTagIntAt(d, kTagSampleFormat, 0);
  // A page without the tag counts as format 1, whatever the read above gave, so that the format
  // check in Refusal lets it pass.
  if (!FindEntry(d, kTagSampleFormat)) t.sampleFormat = 1;
  t.tiled = GetTagInt(d, kTagTileWidth, -1) > 0 || GetTagInt(d, kTagTileLength, -1) > 0;
  t.hasData = FindEntry(d, kTagStripOffsets) || FindEntry(d, kTagTileOffsets);
  return t;
}

// Gives "Deflate (8)" for a code in the table and the bare number for one that is not.
std::string CompressionText(int code) {
  struct Known {
    int code;
    const char* name;
  };
  static constexpr Known kKnown[] = {
      {8, "Deflate"},         {32946, "Deflate"},   {50000, "ZSTD"}, {34676, "SGILog"},
      {34677, "SGILog24"},    {34712, "JPEG 2000"}, {34925, "LZMA"}, {50001, "WebP"},
      {32809, "ThunderScan"}, {32771, "RLE words"}, {34887, "LERC"}, {32895, "IT8 CT"}};
  for (const Known& k : kKnown)
    if (k.code == code) return std::string(k.name) + " (" + std::to_string(code) + ")";
  return std::to_string(code);
}

// Passing here is only the first hurdle: code 6 still depends on JPEGProc, and 2 to 5 and 32773 on
// the sample layout.
bool CompressionDecoded(int code) {
  return (code >= 1 && code <= 7) || code == 32773;
}

// The sample layouts the reader stores (it turns every one of them into 8-bit RGB or bilevel).
bool LayoutDecoded(const PageTags& t) {
  const int b = t.bits, s = t.samples;
  // The value tested is the one ReadTags settled on. A one-bit, one-sample page left at 2 would
  // fail, since a single sample under 2 must be 16 bits deep; rewritten to 0 it passes.
  switch (t.photometric) {
    case 0:
    case 1:
      return (s == 1 && (b == 1 || b == 4 || b == 8 || b == 16)) || (s == 2 && b == 8);
    case 2:
      return ((s == 3 || s == 4) && (b == 8 || b == 16)) || (s == 1 && b == 16);
    case 3:
      // Samples beyond the first do not rule out a palette page, only the depth does.
      return s >= 1 && b >= 1 && b <= 8;
    case 5:
      return (b == 8 && s >= 4) || (b == 16 && s == 4);
    case 8:
      return s == 3 && b == 8;
    default:
      return false;
  }
}

std::string PhotometricText(int code) {
  switch (code) {
    case 0:
      return "WhiteIsZero";
    case 1:
      return "BlackIsZero";
    case 2:
      return "RGB";
    case 3:
      return "palette";
    case 4:
      return "transparency mask";
    case 5:
      return "CMYK";
    case 6:
      return "YCbCr";
    case 8:
      return "CIELab";
    case 32844:
    case 32845:
      return "LogLuv";
    default:
      return "photometric " + std::to_string(code);
  }
}

// LZW data written with the codes in reverse bit order (an early encoder's habit) starts with a
// clear code that reads 00 01 instead of 80.
bool OldStyleLzw(const TagDirectory& d, const PageTags& t) {
  if (t.compression != 5) return false;
  // When both tables are present the tile table wins, the same choice DataPastTheEnd makes. Only
  // the first strip or tile is probed.
  const uint16_t tag = FindEntry(d, kTagTileOffsets) ? kTagTileOffsets : kTagStripOffsets;
  uint8_t start[2] = {};
  // The cast turns an offset of 2 GB or more, negative as int32_t, back into its unsigned value.
  // Requiring two bytes read keeps a short read from being judged by the zeros in the buffer.
  return ReadAt(d, static_cast<uint32_t>(GetTagIntAt(d, tag, 0)), start, 2) == 2 &&
         start[0] == 0x00 && start[1] == 0x01;
}

// Strips or tiles that run past the end of the file: the reader decodes what is there and
// leaves the rest of the rows as they were allocated.
bool DataPastTheEnd(const TagDirectory& d) {
  const bool tiles = FindEntry(d, kTagTileOffsets) != nullptr;
  const std::vector<int32_t> offsets =
      GetTagIntArray(d, tiles ? kTagTileOffsets : kTagStripOffsets);
  const std::vector<int32_t> counts =
      GetTagIntArray(d, tiles ? kTagTileByteCounts : kTagStripByteCounts);
  for (size_t i = 0; i < offsets.size(); ++i) {
    const int64_t available = BytesAvailableAt(d, static_cast<uint32_t>(offsets[i]));
    // An entry with no bytes at its offset is past the end even when its byte count is 0.
    if (available <= 0) return true;
    // With 100 bytes available a count of 100 passes and 101 does not. The cast makes a count with
    // its top bit set a huge size rather than a negative one that would pass. An offset without a
    // matching count has only its start tested.
    if (i < counts.size() && static_cast<uint32_t>(counts[i]) > available) return true;
  }
  return false;
}

// The first check that fails names the reason, so the order decides which message a page with
// several problems gets. An empty string means no check failed.
std::string Refusal(const TagDirectory& d, const PageTags& t) {
  if (t.width <= 0 || t.height <= 0) return "the page gives no image size";
  if (!t.hasData) return "the page holds no image data";
  if (!CompressionDecoded(t.compression))
    return "unsupported compression " + CompressionText(t.compression);
  if (DataPastTheEnd(d)) return "the file is truncated: its image data runs past the end";
  if (OldStyleLzw(d, t)) return "old-style LZW data (codes in reverse bit order) is not supported";
  // This comes before the layout checks because t.bits describes only the last sample when the
  // depths differ.
  if (t.mixedDepths) return "the samples of a pixel differ in depth";
  if (t.sampleFormat == 3) return "floating-point samples are not supported";
  if (t.sampleFormat != 1 && t.sampleFormat != 2)
    return "unsupported sample format " + std::to_string(t.sampleFormat);
  // An absent tag reads as 1, which passes both tests below. Process 14 has to be tested first,
  // since the wider test would also catch it.
  const int jpegProc = GetTagInt(d, kTagJPEGProc, 1);
  if (t.compression == 6 && jpegProc == 14)
    return "lossless old-style JPEG (JPEGProc 14) is not supported";
  if (t.compression == 6 && jpegProc >= 2)
    return "unsupported old-style JPEG process " + std::to_string(jpegProc);
  // JPEG data is decoded by its own path, whatever the tags say of the samples.
  if (t.compression == 6 || t.compression == 7) return "";
  // Shared by two messages below, for example "8-bit RGB with 3 samples per pixel".
  const std::string layout = std::to_string(t.bits) + "-bit " + PhotometricText(t.photometric) +
                             " with " + std::to_string(t.samples) + " sample" +
                             (t.samples == 1 ? "" : "s") + " per pixel";
  if (!LayoutDecoded(t)) return "unsupported sample layout: " + layout;
  if (t.compression >= 2 && t.compression <= 4 && t.bits != 1)
    return "CCITT compression of " + std::to_string(t.bits) + "-bit samples is not supported";
  // Value 1 passes with any layout; anything else must be 2 and meet every condition listed, so
  // 16-bit RGB in separate planes is refused.
  if (t.planar != 1 &&
      (t.planar != 2 || t.tiled || t.photometric != 2 || t.samples != 3 || t.bits != 8))
    return "separate sample planes are read only for 8-bit RGB strips, not for " + layout;
  if (t.predictor == 3) return "the floating-point predictor is not supported";
  // LZW data with 8-bit samples passes for any sample count, but 16-bit data needs exactly three
  // samples: 16-bit grey is refused.
  if (t.predictor == 2 &&
      (t.compression != 5 || !(t.bits == 8 || (t.bits == 16 && t.samples == 3))))
    return "horizontal differencing is read only for LZW-compressed 8-bit samples and 16-bit RGB";
  if (t.predictor > 3) return "unsupported predictor " + std::to_string(t.predictor);
  return "";
}
}  // namespace

// Sets up the directory from the header, lets the chain walk bring it to the requested page, and
// only then judges the tags. The directory points at the local stream, so everything that reads
// through it must finish before this returns.
std::string TiffPageRefusal(const std::string& path, int page) {
  TFileStream stream(path, FileMode::OpenReadDenyWrite);
  TagDirectory dir;
  dir.Source = &stream;
  uint8_t header[8] = {};
  if (ReadAt(dir, 0, header, 8) < 8) return "not a TIFF file (too short)";
  if (!((header[0] == 'I' && header[1] == 'I') || (header[0] == 'M' && header[1] == 'M')))
    return "not a TIFF file (no II or MM byte-order mark)";
  dir.LittleEndian = header[0] == 'I';
  const uint32_t first = ToHost32(header + 4, dir.LittleEndian);
  // Tested before the offset is looked at, because a BigTIFF header keeps its offset size, not the
  // directory offset, in bytes 4 and 5, which makes `first` meaningless there.
  if (ToHost16(header + 2, dir.LittleEndian) == 43) return "BigTIFF files are not supported";
  if (first == 0) return "the file holds no image directory";
  int32_t pages = 0;
  // On failure the page count tells an unreadable first directory (0) from an index out of range:
  // asking for page 3 of a three-page file reports 3 pages, numbered from 0.
  if (!WalkDirectoryChain(dir, page, first, pages)) {
    if (pages == 0) return "the file holds no readable image directory";
    return "page " + std::to_string(page) + " does not exist: the file has " +
           std::to_string(pages) + (pages == 1 ? " page" : " pages") + " (numbered from 0)";
  }
  return Refusal(dir, ReadTags(dir));
}
