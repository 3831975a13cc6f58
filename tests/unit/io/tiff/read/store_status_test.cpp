// The status the store steps return: a strip's first fault, its row counted in the page.
#include <gtest/gtest.h>

#include <vector>

#include "io/codecs/lzw.h"
#include "io/tiff/read/page_state.h"
#include "io/tiff/read/planes.h"
#include "io/tiff/read/rows.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 9-bit LZW codes, most significant bit first (no code stream here reaches 511 entries).
Bytes NineBitCodes(const std::vector<int>& codes) {
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  for (int code : codes) {
    acc = acc << 9 | static_cast<uint32_t>(code);
    for (bits += 9; bits >= 8; bits -= 8) out.push_back(static_cast<uint8_t>(acc >> (bits - 8)));
  }
  if (bits > 0) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
  return out;
}

// Rows of 4 bytes: "abcd", "efgh", then code 400, beyond the table, which makes the next
// definition fail in row 2.
const Bytes kDamagedLzw = NineBitCodes({256, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 400, 'i'});
const Bytes kGoodLzw =
    NineBitCodes({256, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 257});

// Group 4 rows of 8 pixels, all white; row 1 has eight 0 bits and a 1 where a run is due.
Bytes Bits(const std::string& text) {
  Bytes out;
  int n = 0;
  for (char c : text) {
    if (c == ' ') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return out;
}
const Bytes kDamagedG4 = Bits("1  001 000000001 1  1  000000000001 000000000001");

TTIFFVars PageOf(int compression, int width, int height, int samples, uint16_t photometric,
                 int bits) {
  TTIFFVars v;
  v.ImageWidth = width;
  v.ImageLength = height;
  v.SamplesPerPixel = samples;
  v.BitsPerSample = bits;
  v.Photometric = photometric;
  v.Compression = static_cast<uint16_t>(compression);
  v.LzwDecoder = DefaultTiffLzwDecoder;
  return v;
}

TEST(StoreRows, ReturnsTheStripsFirstFaultInPageRowsAndAbortsWhenTheStripStops) {
  struct Case {
    const char* name;
    int compression;
    uint16_t photometric;
    int bits;
    TIEPixelFormat format;
    Bytes strip;
    CodecFault fault;
    int row;  // of the page; the strip starts at row 5
    bool aborts;
  };
  const Case cases[] = {
      {"LZW, code out of range", kCompressionLzw, kPhotometricBlackIsZero, 8, ieRGB24, kDamagedLzw,
       CodecFault::kLzwCodeOutOfRange, 7, true},
      {"LZW, undamaged", kCompressionLzw, kPhotometricBlackIsZero, 8, ieRGB24, kGoodLzw,
       CodecFault::kNone, 0, false},
      {"Group 4, no code", kCompressionCcittT6, kPhotometricWhiteIsZero, 1, ieGray1, kDamagedG4,
       CodecFault::kFaxNoCode, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int width = c.bits == 8 ? 4 : 8;
    TTIFFVars v = PageOf(c.compression, width, 8, 1, c.photometric, c.bits);
    TIEBitmap bitmap;
    bitmap.Allocate(width, 8, c.format);
    bool aborted = false;
    ProgressRecord progress(aborted);
    const CodecStatus status = StoreRows(v, bitmap, 5, progress, 3, width, c.strip.data(),
                                         static_cast<int64_t>(c.strip.size()), 0);
    EXPECT_EQ(status.Fault, c.fault);
    if (c.fault != CodecFault::kNone) {
      EXPECT_EQ(status.Row, c.row);
    }
    EXPECT_EQ(aborted, c.aborts);
    // The rows before a fault that stops the strip are stored.
    if (c.compression == kCompressionLzw) {
      EXPECT_EQ(bitmap.RowPointer(5)[0], 'a');
      EXPECT_EQ(bitmap.RowPointer(6)[0], 'e');
    }
  }
}

TEST(StorePlanes, ReturnsTheFirstFaultOfItsPlanes) {
  TTIFFVars v = PageOf(kCompressionLzw, 4, 8, 3, kPhotometricRgb, 8);
  v.PlanarConfig = kPlanarSeparate;
  TIOParamsVals params;
  v.Params = &params;
  PlaneForms forms = PlaneFormsOf(v);
  TIEBitmap bitmap;
  bitmap.Allocate(4, 8, ieRGB24);
  bool aborted = false;
  ProgressRecord progress(aborted);
  const ByteSpan planes[3] = {{kGoodLzw.data(), static_cast<int64_t>(kGoodLzw.size())},
                              {kDamagedLzw.data(), static_cast<int64_t>(kDamagedLzw.size())},
                              {kGoodLzw.data(), static_cast<int64_t>(kGoodLzw.size())}};
  const CodecStatus status = StorePlanes(forms, bitmap, 2, progress, 3, 4, planes, 0);
  EXPECT_EQ(status.Fault, CodecFault::kLzwCodeOutOfRange);
  EXPECT_EQ(status.Row, 4);
  EXPECT_TRUE(aborted);
  // The rows before the fault are stored: green of row 1 of the strip.
  EXPECT_EQ(bitmap.RowPointer(3)[1], 'e');
}

}  // namespace
