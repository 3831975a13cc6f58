/*
 * Splits the front of a JPEG stream into tables, frame and scan header, and builds such segments
 * anew. ReadHeader walks from marker to marker, checking each length against the bytes left before
 * touching the body, and stops at the scan header or at the first thing that is not a segment. The
 * writing side assembles a body and lets AppendSegment add marker and length. Restart markers
 * inside the coded data are handled separately, on raw bytes.
 */
#include "io/jpeg/segments.h"

namespace jpegseg {

namespace {

// The 16-bit length field counts its own two bytes, so 65535 - 2 remain for the body.
constexpr size_t kMaxBody = 65533;

bool ReadFrame(const uint8_t* body, size_t n, uint8_t marker, Frame& f) {
  if (n < 6) return false;
  f.marker = marker;
  f.precision = body[0];
  f.height = (body[1] << 8) | body[2];
  f.width = (body[3] << 8) | body[4];
  const size_t count = body[5];
  // Six fixed bytes plus three per component: a three-component frame needs at least 15, and
  // surplus bytes are ignored.
  if (count == 0 || n < 6 + 3 * count) return false;
  f.components.clear();
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* c = body + 6 + 3 * i;
    f.components.push_back(
        {c[0], static_cast<uint8_t>(c[1] >> 4), static_cast<uint8_t>(c[1] & 15), c[2]});
  }
  return true;
}

// The Huffman tables a DHT body defines: class and id of each, skipping its counts and values.
bool NoteHuffmanIds(const uint8_t* body, size_t n, Header& h) {
  size_t at = 0;
  while (at < n) {
    // Each table takes one class/id byte, 16 counts and as many values as the counts add up to;
    // counts totalling 12 make it 29 bytes long.
    if (n - at < 17) return false;
    const int kind = body[at] >> 4, id = body[at] & 15;
    size_t values = 0;
    for (int i = 1; i <= 16; ++i) values += body[at + i];
    at += 17 + values;
    if (at > n) return false;
    int& most = kind == 0 ? h.maxDcTable : h.maxAcTable;
    if (id > most) most = id;
  }
  return true;
}

// 0xC4, 0xC8 and 0xCC lie inside the frame marker range but do not start a frame.
bool IsFrameMarker(uint8_t m) {
  return m >= 0xC0 && m <= 0xCF && m != kDHT && m != 0xC8 && m != 0xCC;
}

}  // namespace

// Results are added to h as the walk proceeds: tables are appended and the table maxima only rise,
// so pass a fresh Header. After kCutOff or kMalformed it still holds what was gathered before the
// bad segment.
HeaderRead ReadHeader(const uint8_t* data, size_t size, Header& h) {
  if (size < 2 || data[0] != 0xFF || data[1] != kSOI) return HeaderRead::kMalformed;
  size_t at = 2;
  h.end = at;
  for (;;) {
    if (at >= size || data[at] != 0xFF)
      return HeaderRead::kRead;                  // no further segment: the header ends
    while (at < size && data[at] == 0xFF) ++at;  // fill bytes before a marker
    if (at >= size) return HeaderRead::kRead;
    const uint8_t m = data[at++];
    // These markers carry no length, so the header ends here and h.end stays behind the last
    // complete segment.
    if (m == kEOI || m == kSOI || (m >= kRST0 && m < kRST0 + 8)) return HeaderRead::kRead;
    if (size - at < 2) return HeaderRead::kCutOff;
    const size_t length = (size_t{data[at]} << 8) | data[at + 1];
    if (length < 2) return HeaderRead::kMalformed;
    if (size - at < length) return HeaderRead::kCutOff;
    const uint8_t* body = data + at + 2;
    const size_t n = length - 2;
    const size_t start = at - 2;  // the segment's marker, one fill byte included
    at += length;
    if (m == kDQT || m == kDHT || m == kDRI) {
      if (m == kDHT && !NoteHuffmanIds(body, n, h)) return HeaderRead::kMalformed;
      if (m == kDRI) {
        if (n < 2) return HeaderRead::kMalformed;
        h.restartInterval = (body[0] << 8) | body[1];
      }
      // Copied whole, marker and length included, so the bytes can go unchanged into another
      // stream.
      h.tables.insert(h.tables.end(), data + start, data + at);
    } else if (IsFrameMarker(m)) {
      if (!ReadFrame(body, n, m, h.frame)) return HeaderRead::kMalformed;
      h.hasFrame = true;
    } else if (m == kSOS) {
      h.scan.assign(data + start, data + at);
      // The entropy-coded data starts at this offset.
      h.end = at;
      return HeaderRead::kRead;
    }
    // Dropped segments move the end forward as well.
    h.end = at;
  }
}

void AppendMarker(Bytes& out, uint8_t code) {
  out.push_back(0xFF);
  out.push_back(code);
}

bool AppendSegment(Bytes& out, uint8_t code, const Bytes& body) {
  // Tested before anything is written, so a refusal leaves out as it was.
  if (body.size() > kMaxBody) return false;
  AppendMarker(out, code);
  const size_t length = body.size() + 2;
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.push_back(static_cast<uint8_t>(length));
  out.insert(out.end(), body.begin(), body.end());
  return true;
}

// Height and width are stored as two bytes each, high byte first, and so must fit in 16 bits.
// Sampling factors share a byte: h 2 and v 1 give 0x21.
Bytes FrameSegment(const Frame& f) {
  Bytes body = {f.precision,
                static_cast<uint8_t>(f.height >> 8),
                static_cast<uint8_t>(f.height),
                static_cast<uint8_t>(f.width >> 8),
                static_cast<uint8_t>(f.width),
                static_cast<uint8_t>(f.components.size())};
  for (const FrameComponent& c : f.components)
    body.insert(body.end(), {c.id, static_cast<uint8_t>((c.h << 4) | c.v), c.quantTable});
  Bytes out;
  AppendSegment(out, f.marker, body);
  return out;
}

Bytes ScanSegment(const Frame& f, const std::vector<int>& dcTable,
                  const std::vector<int>& acTable) {
  Bytes body = {static_cast<uint8_t>(f.components.size())};
  for (size_t i = 0; i < f.components.size(); ++i) {
    // A component without an entry in the lists uses table 0; DC table 1 with AC table 1 is
    // written as 0x11.
    const int dc = i < dcTable.size() ? dcTable[i] : 0;
    const int ac = i < acTable.size() ? acTable[i] : 0;
    body.insert(body.end(), {f.components[i].id, static_cast<uint8_t>((dc << 4) | ac)});
  }
  body.insert(body.end(), {0, 63, 0});  // the whole spectrum, no successive approximation
  Bytes out;
  AppendSegment(out, kSOS, body);
  return out;
}

// With next at 6, three markers become 0xD6, 0xD7 and 0xD0, and next is left at 1. Next must start
// within 0 to 7.
void RenumberRestarts(uint8_t* data, size_t size, int& next) {
  for (size_t i = 0; i + 1 < size; ++i) {
    if (data[i] != 0xFF) continue;
    const uint8_t m = data[i + 1];
    if (m >= kRST0 && m < kRST0 + 8) {
      data[i + 1] = static_cast<uint8_t>(kRST0 + next);
      next = (next + 1) % 8;
      ++i;
    } else if (m != 0xFF) {
      ++i;  // stuffed zero or another marker: not a restart
    }
  }
}

// Looks at the final two bytes alone; shorter data gives false.
bool EndsWithRestart(const Bytes& data) {
  const size_t n = data.size();
  return n >= 2 && data[n - 2] == 0xFF &&
         ((data[n - 1] >= kRST0 && data[n - 1] < kRST0 + 8) || data[n - 1] == kEOI);
}

}  // namespace jpegseg
