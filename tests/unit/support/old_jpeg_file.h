// Old-style JPEG TIFF pages (Compression 6) made from baseline streams that libjpeg wrote: the
// stream is taken apart into its tables, frame, scan header and scan data, and the parts placed
// as each of the usual old-style layouts has them.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/tiff_testfile.h"

namespace oldjpeg {

using Bytes = std::vector<uint8_t>;

// A baseline stream taken apart.
struct Parts {
  Bytes header;                  // start of image up to the frame, without the scan header
  Bytes sos;                     // the scan header segment
  std::vector<Bytes> quant;      // 64 values each, by table id
  std::vector<Bytes> dc, ac;     // 16 counts and the values, by table id
  std::vector<Bytes> intervals;  // the scan data split at its restart markers (markers left out)
  std::vector<Bytes> markers;    // the restart marker after each interval but the last
};

inline Parts Split(const Bytes& jpeg) {
  Parts p;
  size_t at = 2;
  for (;;) {
    if (at + 4 > jpeg.size() || jpeg[at] != 0xFF) throw std::runtime_error("not a baseline stream");
    const uint8_t m = jpeg[at + 1];
    const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    const Bytes segment(jpeg.begin() + at, jpeg.begin() + at + 2 + length);
    const uint8_t* body = jpeg.data() + at + 4;
    at += 2 + length;
    if (m == 0xDA) {
      p.header.assign(jpeg.begin(), jpeg.begin() + (at - segment.size()));
      p.sos = segment;
      break;
    }
    if (m == 0xDB) {
      for (size_t k = 0; k + 65 <= length - 2; k += 65) {
        const size_t id = body[k] & 15;
        if (p.quant.size() <= id) p.quant.resize(id + 1);
        p.quant[id].assign(body + k + 1, body + k + 65);
      }
    }
    if (m == 0xC4) {
      for (size_t k = 0; k < length - 2;) {
        size_t n = 0;
        for (int i = 1; i <= 16; ++i) n += body[k + i];
        std::vector<Bytes>& tables = (body[k] >> 4) == 0 ? p.dc : p.ac;
        const size_t id = body[k] & 15;
        if (tables.size() <= id) tables.resize(id + 1);
        tables[id].assign(body + k + 1, body + k + 17 + n);
        k += 17 + n;
      }
    }
  }
  Bytes interval;
  for (; at + 1 < jpeg.size(); ++at) {
    if (jpeg[at] == 0xFF && jpeg[at + 1] >= 0xD0 && jpeg[at + 1] <= 0xD9) {
      p.intervals.push_back(interval);
      interval.clear();
      if (jpeg[at + 1] == 0xD9) break;
      p.markers.push_back({0xFF, jpeg[at + 1]});
      ++at;
      continue;
    }
    interval.push_back(jpeg[at]);
  }
  return p;
}

enum class Layout {
  kStreamInStrip,    // the whole stream inside the one strip, after a few bytes of its own
  kHeaderAndStrips,  // tables and frame at JPEGInterchangeFormat, the scan data in the strips
  kHeaderWithScan,   // the same with the scan header too
  kTagTables,        // no JPEGInterchangeFormat: tables in JPEGQTables, -DCTables, -ACTables
};

struct Page {
  int width = 0, height = 0, photometric = kPhotometricYCbCr;
  int rowsPerStrip = 0;     // rows each strip's data covers
  int restartInterval = 0;  // JPEGRestartInterval, in MCUs
  int hSampling = 2, vSampling = 2;
  bool keepRestartMarkers = false;  // strips end with the restart marker that follows them
  bool tiled = false;
  int tileWidth = 0, tileLength = 0;
};

// The page of `jpeg` (or, for tiles, of one stream per tile) laid out as `layout` says. Strips
// take `intervalsPerStrip` restart intervals each (all of them: one strip). `change`, when set,
// may replace tags last; it gets the offsets of the strips or tiles.
inline Bytes Build(
    Layout layout, const Page& page, const std::vector<Bytes>& streams,
    size_t intervalsPerStrip = SIZE_MAX,
    const std::function<void(TiffTestFile&, const std::vector<uint32_t>&)>& change = {}) {
  TiffTestFile f;
  const Parts first = Split(streams.front());
  std::vector<uint32_t> offsets, counts;
  auto addChunk = [&](const Bytes& data) {
    offsets.push_back(f.AddData(data));
    counts.push_back(static_cast<uint32_t>(data.size()));
  };
  // A header comes before the strips it is completed by.
  if (layout == Layout::kHeaderAndStrips || layout == Layout::kHeaderWithScan) {
    Bytes header = first.header;
    if (layout == Layout::kHeaderWithScan)
      header.insert(header.end(), first.sos.begin(), first.sos.end());
    const uint32_t at = f.AddData(header);
    f.Long(kTagJPEGInterchangeFormat, at)
        .Long(kTagJPEGInterchangeFormatLength, static_cast<uint32_t>(header.size()));
  }
  if (layout == Layout::kStreamInStrip) {
    Bytes strip = {0x00, 0x11, 0x22, 0x33};
    strip.insert(strip.end(), streams.front().begin(), streams.front().end());
    addChunk(strip);
    f.Long(kTagJPEGInterchangeFormat, offsets[0] + 4)
        .Long(kTagJPEGInterchangeFormatLength, static_cast<uint32_t>(streams.front().size()));
  } else {
    for (const Bytes& stream : streams) {
      const Parts parts = Split(stream);
      for (size_t i = 0; i < parts.intervals.size(); i += intervalsPerStrip) {
        Bytes chunk;
        for (size_t k = i; k < std::min(parts.intervals.size(), i + intervalsPerStrip); ++k) {
          chunk.insert(chunk.end(), parts.intervals[k].begin(), parts.intervals[k].end());
          const bool last = k + 1 == std::min(parts.intervals.size(), i + intervalsPerStrip);
          if (k < parts.markers.size() && (!last || page.keepRestartMarkers))
            chunk.insert(chunk.end(), parts.markers[k].begin(), parts.markers[k].end());
        }
        addChunk(chunk);
      }
    }
  }
  if (layout == Layout::kTagTables) {
    auto offsetsOf = [&](const std::vector<Bytes>& tables) {
      std::vector<uint32_t> at;
      for (const Bytes& t : tables) at.push_back(f.AddData(t));
      return at;
    };
    const size_t components = page.photometric <= kPhotometricBlackIsZero ? 1 : 3;
    auto perComponent = [&](const std::vector<Bytes>& tables) {
      std::vector<Bytes> out;
      for (size_t i = 0; i < components; ++i) out.push_back(tables[std::min(i, tables.size() - 1)]);
      return out;
    };
    f.Tag(kTagJPEGQTables, 4, offsetsOf(perComponent(first.quant)));
    f.Tag(kTagJPEGDCTables, 4, offsetsOf(perComponent(first.dc)));
    f.Tag(kTagJPEGACTables, 4, offsetsOf(perComponent(first.ac)));
    f.Short(kTagJPEGProc, kJpegProcBaseline);
    if (page.restartInterval) f.Short(kTagJPEGRestartInterval, page.restartInterval);
  }
  const int spp = page.photometric <= kPhotometricBlackIsZero ? 1 : 3;
  f.Long(kTagImageWidth, page.width)
      .Long(kTagImageLength, page.height)
      .Tag(kTagBitsPerSample, 3, std::vector<uint32_t>(spp, 8));
  f.Short(kTagCompression, kCompressionOldJpeg)
      .Short(kTagPhotometric, page.photometric)
      .Short(kTagSamplesPerPixel, spp);
  if (page.photometric == kPhotometricYCbCr)
    f.Tag(kTagYCbCrSubSampling, 3, {uint32_t(page.hSampling), uint32_t(page.vSampling)});
  f.Chunks(page.tiled ? page.tileWidth : 0, page.tileLength, page.rowsPerStrip, offsets, counts);
  if (change) change(f, offsets);
  return f.Build();
}

}  // namespace oldjpeg
