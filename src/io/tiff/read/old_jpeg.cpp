// Old-style JPEG pages. Writers stored them in three ways: one interchange-format stream at
// JPEGInterchangeFormat (or at the first strip), whose strips merely point into it; only the
// stream's header there (tables and frame), the scan data in the strips or tiles; or no stream at
// all, the tables in tags of their own. The last two are made whole here: a header from the file
// or from the tags, sized to the page (or the tile), then the strips' data in order.
#include <algorithm>
#include <vector>

#include "io/jpeg/jpeg_stream.h"
#include "io/jpeg/segments.h"
#include "io/tiff/read/jpeg_pages.h"
#include "io/tiff/read/ycbcr.h"
#include "io/tiff/tags.h"

using jpegseg::Bytes;

namespace {

constexpr int64_t kMaxHeaderBytes = int64_t{1} << 20;
constexpr int kMaxTables = 4;
constexpr int kMaxFrameSide = 65535;

Bytes ReadBytes(const TagDirectory& dir, uint64_t offset, int64_t count) {
  count = std::clamp<int64_t>(count, 0, BytesAvailableAt(dir, offset));
  Bytes out(static_cast<size_t>(count));
  if (count > 0) out.resize(static_cast<size_t>(ReadAt(dir, offset, out.data(), count)));
  return out;
}

const std::vector<uint64_t>& ChunkOffsets(const TTIFFVars& v) {
  return TiledPage(v) && !v.TileOffsets.empty() ? v.TileOffsets : v.StripOffsets;
}
const std::vector<uint64_t>& ChunkCounts(const TTIFFVars& v) {
  return TiledPage(v) && !v.TileOffsets.empty() ? v.TileByteCounts : v.StripByteCounts;
}

// The bytes of strip or tile i as far as the file holds them; a missing or zero count means the
// rest of the file. A trailing end-of-image marker is dropped, one is added after the last piece.
Bytes ChunkData(const TagDirectory& dir, const TTIFFVars& v, size_t i) {
  const std::vector<uint64_t>& counts = ChunkCounts(v);
  const uint64_t offset = ChunkOffsets(v)[i];
  const uint64_t given = i < counts.size() ? counts[i] : 0;
  const int64_t count = given == 0 ? BytesAvailableAt(dir, offset)
                                   : static_cast<int64_t>(std::min<uint64_t>(given, INT64_MAX));
  Bytes data = ReadBytes(dir, offset, count);
  const size_t n = data.size();
  if (n >= 2 && data[n - 2] == 0xFF && data[n - 1] == jpegseg::kEOI) data.resize(n - 2);
  return data;
}

// What a stream decoded to, by the JPEG glue's colour-space codes.
enum Decoded : int { kDecodedRgb = 0, kDecodedGrey = 1, kDecodedYCbCr = 2 };

// Three-component pages (YCbCr data whether labelled YCbCr or RGB) whose coefficients or
// reference black and white are not the JPEG decoder's own are converted here, from the
// unconverted samples, as other readers convert them.
bool ConvertsItsOwnYCbCr(const TTIFFVars& v) {
  static const float kReference[6] = {0, 255, 128, 255, 128, 255};
  static const float kCoefficients[3] = {0.299f, 0.587f, 0.114f};
  return (v.Photometric == kPhotometricYCbCr || v.Photometric == kPhotometricRgb) &&
         (!std::equal(kReference, kReference + 6, v.ReferenceBlackWhite) ||
          !std::equal(kCoefficients, kCoefficients + 3, v.YCbCrCoefficients));
}

// Decodes one stream (`unconverted`: three-component samples as stored, in stream order).
Decoded Decode(Bytes stream, TIEBitmap& bitmap, ProgressRecord& p, bool unconverted,
               const JpegSizeLimit& limit = {}, const JpegPlacement* into = nullptr) {
  TMemoryStream jpeg(std::move(stream));
  TIOParamsVals params;
  ReadJPEGStream(jpeg, nullptr, bitmap, params, p, false, unconverted, false, limit, into);
  if (params.SamplesPerPixel == 1) return kDecodedGrey;
  return params.JpegColorSpace == kDecodedYCbCr ? kDecodedYCbCr : kDecodedRgb;
}

// The page decoded from the one complete stream at `offset`, which gives the page its size. The
// stream is measured, not taken from the length tag; a stream running past the end of the file
// decodes nothing.
Decoded DecodeWholeStream(const TagDirectory& dir, uint64_t offset, TIEBitmap& bitmap,
                          ProgressRecord& p, bool unconverted) {
  const int64_t available = BytesAvailableAt(dir, offset);
  if (available <= 0) return kDecodedRgb;
  dir.Source->SetPosition(dir.Source->Size() - available);  // where ReadAt reads `offset`
  const int64_t length = MeasureJPEGStream(*dir.Source);
  if (length > available) return kDecodedRgb;
  return Decode(ReadBytes(dir, offset, length), bitmap, p, unconverted);
}

int ComponentCount(const TTIFFVars& v) {
  if (v.Photometric == kPhotometricWhiteIsZero || v.Photometric == kPhotometricBlackIsZero)
    return 1;
  if (v.Photometric == kPhotometricRgb || v.Photometric == kPhotometricYCbCr) return 3;
  return 0;
}

// The frame the tags describe: components 1, 2, 3, the luma sampled by YCbCrSubsampling (2 x 2
// unless it says otherwise). Three-component data is YCbCr whatever the page's Photometric says:
// writers of these pages put RGB there for it, and that is how other readers show them.
bool FrameFromTags(const TagDirectory& dir, const TTIFFVars& v, int quantTables,
                   jpegseg::Frame& f) {
  const int count = ComponentCount(v);
  if (count == 0) return false;
  f.components.clear();
  for (int i = 0; i < count; ++i)
    f.components.push_back({static_cast<uint8_t>(i + 1), 1, 1,
                            static_cast<uint8_t>(std::min(i, std::max(quantTables - 1, 0)))});
  if (count == 3) {
    const std::vector<int32_t> s = GetTagIntArray(dir, kTagYCbCrSubSampling);
    const int h = s.size() >= 1 ? s[0] : 2, vert = s.size() >= 2 ? s[1] : 2;
    if (h < 1 || h > 4 || vert < 1 || vert > 4) return false;
    f.components[0].h = static_cast<uint8_t>(h);
    f.components[0].v = static_cast<uint8_t>(vert);
  }
  return true;
}

// The tables the page's tags hold: quantisation tables of 64 values, Huffman tables of 16 counts
// and their values. `quant`, `dc` and `ac` receive how many of each there are.
bool TablesFromTags(const TagDirectory& dir, Bytes& out, int& quant, int& dc, int& ac) {
  const std::vector<int32_t> q = GetTagIntArray(dir, kTagJPEGQTables);
  quant = std::min<int>(static_cast<int>(q.size()), kMaxTables);
  for (int i = 0; i < quant; ++i) {
    Bytes body = {static_cast<uint8_t>(i)};
    const Bytes values = ReadBytes(dir, static_cast<uint32_t>(q[i]), 64);
    if (values.size() != 64) return false;
    body.insert(body.end(), values.begin(), values.end());
    jpegseg::AppendSegment(out, jpegseg::kDQT, body);
  }
  for (int kind = 0; kind < 2; ++kind) {
    const std::vector<int32_t> t =
        GetTagIntArray(dir, kind == 0 ? kTagJPEGDCTables : kTagJPEGACTables);
    int& n = kind == 0 ? dc : ac;
    n = std::min<int>(static_cast<int>(t.size()), kMaxTables);
    for (int i = 0; i < n; ++i) {
      const uint32_t at = static_cast<uint32_t>(t[i]);
      const Bytes counts = ReadBytes(dir, at, 16);
      if (counts.size() != 16) return false;
      size_t values = 0;
      for (uint8_t c : counts) values += c;
      if (values == 0 || values > 256) return false;
      Bytes table = ReadBytes(dir, at, static_cast<int64_t>(16 + values));
      if (table.size() != 16 + values) return false;
      table.insert(table.begin(), static_cast<uint8_t>((kind << 4) | i));
      jpegseg::AppendSegment(out, jpegseg::kDHT, table);
    }
  }
  return true;
}

// Component i takes table i, or the last one there is.
std::vector<int> TableChoice(int components, int tables) {
  std::vector<int> choice;
  for (int i = 0; i < components; ++i) choice.push_back(std::clamp(i, 0, std::max(tables - 1, 0)));
  return choice;
}

// Everything before the scan data: a header read from the file (`fromFile`), completed from the
// tags where it lacks tables, frame or scan header; or one made from the tags alone.
struct StreamHead {
  Bytes tables;
  jpegseg::Frame frame;
  Bytes scan;
  bool restarts = false;

  Bytes For(int width, int height) const {
    jpegseg::Frame f = frame;
    f.width = width;
    f.height = height;
    Bytes out;
    jpegseg::AppendMarker(out, jpegseg::kSOI);
    out.insert(out.end(), tables.begin(), tables.end());
    const Bytes sof = jpegseg::FrameSegment(f);
    out.insert(out.end(), sof.begin(), sof.end());
    out.insert(out.end(), scan.begin(), scan.end());
    return out;
  }
};

bool MakeHead(const TagDirectory& dir, const TTIFFVars& v, const jpegseg::Header* fromFile,
              StreamHead& head) {
  // The tables of a header in the file stand for themselves; the tags' are read without one.
  int quant = 0, dc = 0, ac = 0;
  if (fromFile && !fromFile->tables.empty()) {
    head.tables = fromFile->tables;
    dc = fromFile->maxDcTable + 1;
    ac = fromFile->maxAcTable + 1;
  } else if (!TablesFromTags(dir, head.tables, quant, dc, ac)) {
    return false;
  }
  const int restart = GetTagInt(dir, kTagJPEGRestartInterval, 0);
  if (restart > 0 && restart <= 0xFFFF)
    jpegseg::AppendSegment(head.tables, jpegseg::kDRI,
                           {static_cast<uint8_t>(restart >> 8), static_cast<uint8_t>(restart)});
  head.restarts = (restart > 0 && restart <= 0xFFFF) || (fromFile && fromFile->restartInterval > 0);

  if (fromFile && fromFile->hasFrame)
    head.frame = fromFile->frame;
  else if (!FrameFromTags(dir, v, quant, head.frame))
    return false;
  const int components = static_cast<int>(head.frame.components.size());
  if (fromFile && !fromFile->scan.empty())
    head.scan = fromFile->scan;
  else
    head.scan =
        jpegseg::ScanSegment(head.frame, TableChoice(components, dc), TableChoice(components, ac));
  return dc > 0 && ac > 0;
}

// The strips' scan data one after the other, as one stream of the page's size. With restarts,
// each strip starts a restart interval: a restart marker goes between strips that lack one, and
// all of them are numbered in turn. The data taken stays within the size of the file, however
// the strips overlap.
Decoded DecodeStrips(const TagDirectory& dir, const TTIFFVars& v, const StreamHead& head,
                     TIEBitmap& bitmap, ProgressRecord& p) {
  Bytes stream = head.For(v.ImageWidth, v.ImageLength);
  const size_t scanStart = stream.size();
  const int64_t budget = dir.Source->Size();
  const int64_t rows = v.RowsPerStrip > 0 ? v.RowsPerStrip : v.ImageLength;
  const size_t strips = static_cast<size_t>(
      std::min<int64_t>(v.StripOffsetsCount(), (int64_t{v.ImageLength} + rows - 1) / rows));
  for (size_t i = 0; i < strips; ++i) {
    const Bytes data = ChunkData(dir, v, i);
    if (static_cast<int64_t>(stream.size() - scanStart + data.size()) > budget) break;
    if (head.restarts && i > 0 && !data.empty() && !jpegseg::EndsWithRestart(stream) &&
        !(data.size() >= 2 && data[0] == 0xFF && data[1] >= jpegseg::kRST0 &&
          data[1] < jpegseg::kRST0 + 8))
      jpegseg::AppendMarker(stream, jpegseg::kRST0);
    stream.insert(stream.end(), data.begin(), data.end());
  }
  if (head.restarts) {
    int next = 0;
    jpegseg::RenumberRestarts(stream.data() + scanStart, stream.size() - scanStart, next);
  }
  jpegseg::AppendMarker(stream, jpegseg::kEOI);
  return Decode(std::move(stream), bitmap, p, ConvertsItsOwnYCbCr(v),
                {v.ImageWidth, v.ImageLength});
}

// Tile i: a stream of its own, its header sized to the tile, stored at its place in the page
// (clipped at the page's edges). Tiles are independent of each other.
Decoded DecodeTile(const TagDirectory& dir, const TTIFFVars& v, const StreamHead& head, size_t i,
                   int64_t across, TIEBitmap& bitmap, ProgressRecord& p) {
  const int x = static_cast<int>(static_cast<int64_t>(i) % across * v.TileWidth);
  const int y = static_cast<int>(static_cast<int64_t>(i) / across * v.TileLength);
  Bytes stream = head.For(v.TileWidth, v.TileLength);
  const Bytes data = ChunkData(dir, v, i);
  stream.insert(stream.end(), data.begin(), data.end());
  jpegseg::AppendMarker(stream, jpegseg::kEOI);
  const JpegPlacement into{x, y, v.TileWidth, v.TileLength, false};
  return Decode(std::move(stream), bitmap, p, ConvertsItsOwnYCbCr(v), {v.TileWidth, v.TileLength},
                &into);
}

Decoded DecodeTiles(const TagDirectory& dir, const TTIFFVars& v, const StreamHead& head,
                    TIEBitmap& bitmap, ProgressRecord& p) {
  if (v.TileWidth <= 0 || v.TileLength <= 0 || v.TileWidth > kMaxFrameSide ||
      v.TileLength > kMaxFrameSide) {
    p.AbortFlag = true;
    return kDecodedRgb;
  }
  bitmap.Allocate(v.ImageWidth, v.ImageLength, ieRGB24);
  const std::vector<uint64_t>& offsets = ChunkOffsets(v);
  const int64_t across = (int64_t{v.ImageWidth} + v.TileWidth - 1) / v.TileWidth;
  const int64_t down = (int64_t{v.ImageLength} + v.TileLength - 1) / v.TileLength;
  const size_t count = static_cast<size_t>(std::min<int64_t>(offsets.size(), across * down));
  ProgressRecord quiet(p.AbortFlag);
  Decoded decoded = kDecodedRgb;
  // A row of a buffer kept in a file is written whole when it is released: with several tiles
  // across, it is loaded first to keep the tiles stored before (ReadTIFF restores the mode).
  bitmap.AccessMode = amRead | amWrite;
  for (size_t i = 0; i < count && !p.AbortFlag; ++i) {
    decoded = DecodeTile(dir, v, head, i, across, bitmap, quiet);
    p.Counter = static_cast<int>(i + 1);
    p.Report(100.0 / static_cast<double>(count));
  }
  return decoded;
}

// A WhiteIsZero page of greyscale data shows its samples inverted.
void ApplyWhiteIsZero(const TTIFFVars& v, bool grey, TIEBitmap& bitmap) {
  if (v.Photometric != kPhotometricWhiteIsZero || !grey || bitmap.PixelFormat() != ieRGB24) return;
  bitmap.AccessMode = amRead | amWrite;  // rows kept in a file are read back (ReadTIFF restores)
  const size_t bytes = static_cast<size_t>(bitmap.Width()) * 3;
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* row = bitmap.RowPointer(y);
    for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(255 - row[i]);
  }
}

// Three-component samples decoded unconverted made blue, green, red: YCbCr by the page's
// conversion, RGB streams put in the buffer's order.
void ConvertUnconverted(const TTIFFVars& v, Decoded decoded, TIEBitmap& bitmap) {
  if (decoded == kDecodedGrey || bitmap.PixelFormat() != ieRGB24) return;
  bitmap.AccessMode = amRead | amWrite;  // rows kept in a file are read back (ReadTIFF restores)
  const YCbCrToRgb toRgb(v);
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* px = bitmap.RowPointer(y);
    for (int x = 0; x < bitmap.Width(); ++x, px += 3) {
      if (decoded == kDecodedRgb) {
        std::swap(px[0], px[2]);
        continue;
      }
      const TBGRTriple c = toRgb(px[0], px[1], px[2]);
      px[0] = c.blue;
      px[1] = c.green;
      px[2] = c.red;
    }
  }
}

// Writers have pointed JPEGInterchangeFormat a few bytes past the start-of-image marker (at the
// segment after it): the stream is taken from a marker found just before, when the offset holds
// none itself.
uint64_t StreamStartNear(const TagDirectory& dir, uint64_t offset) {
  constexpr int64_t kLookBack = 64;
  const int64_t back = static_cast<int64_t>(std::min<uint64_t>(offset, kLookBack));
  const Bytes b = ReadBytes(dir, offset - static_cast<uint64_t>(back), back + 3);
  const auto startsAt = [&](int64_t i) {
    return i + 2 < static_cast<int64_t>(b.size()) && b[i] == 0xFF && b[i + 1] == jpegseg::kSOI &&
           b[i + 2] == 0xFF;
  };
  if (startsAt(back)) return offset;
  for (int64_t i = back - 1; i >= 0; --i)
    if (startsAt(i)) return offset - static_cast<uint64_t>(back - i);
  return offset;
}

// Chooses the layout and decodes.
Decoded DecodePage(const TagDirectory& dir, const TTIFFVars& v, TIEBitmap& bitmap,
                   ProgressRecord& p) {
  const std::vector<uint64_t>& offsets = ChunkOffsets(v);
  const uint64_t interchange = static_cast<uint32_t>(v.JPEGInterchangeFormat);
  const uint64_t first = offsets.empty() ? 0 : offsets[0];
  const uint64_t at = interchange != 0 ? StreamStartNear(dir, interchange) : first;
  const Bytes bytes = at != 0 ? ReadBytes(dir, at, kMaxHeaderBytes) : Bytes{};
  const int start = FindJPEGStartIn(bytes.data(), static_cast<int64_t>(bytes.size()));

  StreamHead head;
  bool made = false;
  if (start >= 0) {
    jpegseg::Header header;
    const jpegseg::HeaderRead read =
        jpegseg::ReadHeader(bytes.data() + start, bytes.size() - start, header);
    // A header cut off by the end of the file decodes nothing, as a cut-off stream does.
    if (read == jpegseg::HeaderRead::kCutOff && int64_t(bytes.size()) < kMaxHeaderBytes)
      return kDecodedRgb;
    if (read != jpegseg::HeaderRead::kRead) {
      p.AbortFlag = true;
      return kDecodedRgb;
    }
    // The stream is taken as it stands at the first strip, and at JPEGInterchangeFormat when it
    // holds its scan and the strips do not follow it (they lie within it, or are no data).
    const uint64_t headerEnd = at + static_cast<uint64_t>(start) + header.end;
    if (interchange == 0 || (!header.scan.empty() && (offsets.empty() || first < headerEnd)))
      return DecodeWholeStream(dir, at + static_cast<uint64_t>(start), bitmap, p,
                               ConvertsItsOwnYCbCr(v));
    made = MakeHead(dir, v, &header, head);
  } else if (interchange == 0 && !offsets.empty()) {
    made = MakeHead(dir, v, nullptr, head);
  }
  if (!made || offsets.empty() || v.ImageWidth > kMaxFrameSide || v.ImageLength > kMaxFrameSide ||
      v.ImageWidth <= 0 || v.ImageLength <= 0) {
    p.AbortFlag = true;
    return kDecodedRgb;
  }
  return TiledPage(v) ? DecodeTiles(dir, v, head, bitmap, p)
                      : DecodeStrips(dir, v, head, bitmap, p);
}

}  // namespace

void ReadOldJPEG(const TagDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap, ProgressRecord& p) {
  const Decoded decoded = DecodePage(dir, v, bitmap, p);
  if (p.AbortFlag) return;
  if (ConvertsItsOwnYCbCr(v)) ConvertUnconverted(v, decoded, bitmap);
  ApplyWhiteIsZero(v, decoded == kDecodedGrey, bitmap);
}
