// JPEG marker segments as bytes: reading the header of an interchange-format stream into its
// parts, and writing the parts of a baseline stream (tables, frame, scan) from scratch. The TIFF
// reader builds the streams of old-style JPEG pages with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jpegseg {

using Bytes = std::vector<uint8_t>;

enum Marker : uint8_t {
  kSOF0 = 0xC0,
  kDHT = 0xC4,
  kRST0 = 0xD0,
  kSOI = 0xD8,
  kEOI = 0xD9,
  kSOS = 0xDA,
  kDQT = 0xDB,
  kDRI = 0xDD,
};

struct FrameComponent {
  uint8_t id = 0, h = 1, v = 1, quantTable = 0;
};

// A frame header: its marker (the coding process), size and components.
struct Frame {
  uint8_t marker = kSOF0;
  uint8_t precision = 8;
  int width = 0, height = 0;
  std::vector<FrameComponent> components;
};

// What a header holds up to its scan: the table and restart segments as they stand (markers
// included), the frame, the scan header (empty when the header stops before one), and where the
// header ends (after the scan header, or after its last segment).
struct Header {
  Bytes tables;
  bool hasFrame = false;
  Frame frame;
  Bytes scan;
  size_t end = 0;
  int maxDcTable = -1, maxAcTable = -1;  // the highest Huffman table ids defined
  int restartInterval = 0;               // of the last DRI segment
};

enum class HeaderRead { kRead, kCutOff, kMalformed };

// Reads the header starting with the start-of-image marker at data[0]. Cut off: a segment runs
// past the end of the data. Malformed: no start of image, or a segment it keeps makes no sense.
// APPn and COM segments are dropped.
HeaderRead ReadHeader(const uint8_t* data, size_t size, Header& header);

void AppendMarker(Bytes& out, uint8_t code);
// A segment: marker, 16-bit length, body. False (nothing appended) when the body is too long.
bool AppendSegment(Bytes& out, uint8_t code, const Bytes& body);

Bytes FrameSegment(const Frame& frame);
// A scan of all the frame's components in order, component i coded with Huffman tables
// dcTable[i] and acTable[i].
Bytes ScanSegment(const Frame& frame, const std::vector<int>& dcTable,
                  const std::vector<int>& acTable);
// Numbers the restart markers of entropy-coded data 0 to 7 in turn from `next` on, as a decoder
// expects them after data was put together from pieces; `next` is left for the piece after.
void RenumberRestarts(uint8_t* data, size_t size, int& next);

// True when the data ends with a restart marker or the end-of-image marker.
bool EndsWithRestart(const Bytes& data);

}  // namespace jpegseg
