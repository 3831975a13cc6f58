#include "io/codecs/ccitt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "io/codecs/ccitt_tables.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Rows = std::vector<Bytes>;

enum class Scheme { MH, G3OneD, G3TwoD, G4 };

size_t RowBytes(int width) {
  return (static_cast<size_t>(width) + 7) / 8;
}

// Bits of the bytes, most significant first, as '0' and '1'.
std::string BitString(const Bytes& bytes) {
  std::string s;
  for (uint8_t b : bytes)
    for (int i = 7; i >= 0; --i) s += ((b >> i) & 1) ? '1' : '0';
  return s;
}

// Code bits written as text; spaces only separate the code words.
std::string Bits(const std::string& text) {
  std::string bits;
  for (char c : text)
    if (c != ' ') bits += c;
  return bits;
}

Bytes FromBitString(const std::string& text) {
  const std::string bits = Bits(text);
  Bytes out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return out;
}

Bytes Reversed(Bytes bytes) {
  for (auto& b : bytes) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r |= static_cast<uint8_t>(((b >> i) & 1) << (7 - i));
    b = r;
  }
  return bytes;
}

// A row in the encoders' convention from a picture: 'X' black, anything else white.
Bytes Row(const std::string& picture) {
  Bytes row(RowBytes(static_cast<int>(picture.size())), 0);
  for (size_t x = 0; x < picture.size(); ++x)
    if (picture[x] == 'X') row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return row;
}

StripCodecSetup SetupOf(Scheme scheme, int width, int fillOrder, bool fillBits = false) {
  StripCodecSetup setup;
  setup.Compression = scheme == Scheme::MH ? 2 : scheme == Scheme::G4 ? 4 : 3;
  setup.T4Options = (scheme == Scheme::G3TwoD ? 1u : 0u) | (fillBits ? 4u : 0u);
  setup.FillOrder = fillOrder;
  setup.Width = width;
  setup.RowLength = static_cast<int64_t>(RowBytes(width));
  return setup;
}

// Encodes the rows as one strip, twice with the same encoder: the end of a strip leaves it as
// it was at the start, so both strips come out the same.
Bytes Encode(Scheme scheme, const Rows& rows, int width, int fillOrder) {
  const std::unique_ptr<StripEncoder> encoder = MakeStripEncoder(SetupOf(scheme, width, fillOrder));
  Bytes strips[2];
  for (Bytes& strip : strips) {
    TMemoryStream stream;
    for (const Bytes& row : rows) EXPECT_TRUE(encoder->EncodeRow(row.data(), stream).Ok());
    EXPECT_TRUE(encoder->EndStrip(stream).Ok());
    strip = stream.Bytes();
  }
  EXPECT_EQ(strips[0], strips[1]);
  return strips[0];
}

struct Decoded {
  Rows rows;
  CodecStatus status;  // after the last row
};

// Decodes `rows` rows as the reader does, from a buffer of exactly the strip's size. Rows come
// back in the encoders' convention (inverted), with the bits past the width cleared.
Decoded DecodeStrip(Scheme scheme, const Bytes& strip, int width, int rows, int fillOrder,
                    bool fillBits = false) {
  std::unique_ptr<uint8_t[]> data(new uint8_t[std::max<size_t>(strip.size(), 1)]);
  if (!strip.empty()) std::memcpy(data.get(), strip.data(), strip.size());
  const std::unique_ptr<StripDecoder> decoder =
      MakeStripDecoder(SetupOf(scheme, width, fillOrder, fillBits));
  decoder->Begin(data.get(), static_cast<int64_t>(strip.size()));
  Decoded out;
  for (int r = 0; r < rows; ++r) {
    Bytes row(RowBytes(width));
    const uint8_t* decoded = nullptr;
    out.status = decoder->DecodeRow(row.data(), decoded);
    EXPECT_EQ(decoded, row.data());
    for (auto& b : row) b = static_cast<uint8_t>(~b);
    if (width % 8) row.back() &= static_cast<uint8_t>(0xFF << (8 - width % 8));
    out.rows.push_back(row);
  }
  return out;
}

Rows Decode(Scheme scheme, const Bytes& strip, int width, int rows, int fillOrder,
            bool fillBits = false) {
  return DecodeStrip(scheme, strip, width, rows, fillOrder, fillBits).rows;
}

// A decoder state on `strip` (which must outlive it).
FaxDecoderState StateOn(const Bytes& strip, int width, bool endOfLineWithFill = true) {
  FaxDecoderState s;
  s.width = width;
  s.endOfLineWithFill = endOfLineWithFill;
  BeginFaxStrip(s, strip.data(), static_cast<int64_t>(strip.size()));
  return s;
}

// Scanned-page-like content and edge rows, in the encoders' convention.
Rows PageRows(int width, int height, uint32_t seed) {
  std::mt19937 rng(seed);
  Rows rows(height, Bytes(RowBytes(width), 0));
  auto set = [&](int x, int y) {
    if (x >= 0 && x < width && y >= 0 && y < height)
      rows[y][x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  };
  for (int y = 0; y < height; ++y) {
    const int band = y % 40;
    for (int x = 0; x < width; ++x) {
      if (y < 20) {  // text-like blobs
        if ((rng() % 100) < 30 && ((x / 5) % 3 != 2)) set(x, y);
      } else if (y < 30) {  // halftone: ordered dither of a ramp
        static const int bayer[4][4] = {
            {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
        if (bayer[y % 4][x % 4] < (x * 16) / std::max(width, 1)) set(x, y);
      } else if (band == 30) {  // horizontal rule
        if (x > width / 10 && x < width - width / 10) set(x, y);
      } else if (x % 97 == 3) {  // vertical rules
        set(x, y);
      }
    }
  }
  if (height > 4) {
    rows[height - 4].assign(RowBytes(width), 0);            // all white
    rows[height - 3].assign(RowBytes(width), 0xFF);         // all black
    for (int x = 0; x < width; x += 2) set(x, height - 2);  // alternating
    for (int x = 0; x < width; ++x)
      if (rng() % 2) set(x, height - 1);  // noise
  }
  for (Bytes& row : rows)
    if (width % 8) row.back() &= static_cast<uint8_t>(0xFF << (8 - width % 8));
  return rows;
}

const Scheme kSchemes[] = {Scheme::MH, Scheme::G3OneD, Scheme::G3TwoD, Scheme::G4};

TEST(FaxTables, CodesFormACompleteTreeAndTheLookupAgreesWithIt) {
  const ccitt::Tables& t = ccitt::FaxTables();
  for (int colour : {ccitt::kWhite, ccitt::kBlack}) {
    SCOPED_TRACE(colour);
    // Kraft sum of a complete prefix code but for the thirty-two 0 bits.
    long double sum = 0;
    for (const ccitt::RunCode& c : t.runCodes[colour]) sum += std::ldexp(1.0L, -c.length);
    EXPECT_EQ(sum, 1.0L - std::ldexp(1.0L, -32));
    // Every 13-bit prefix with several continuations, and every run of zero bits.
    std::vector<uint32_t> patterns;
    for (uint32_t p = 0; p < 8192; ++p)
      for (uint32_t tail : {0u, 0x7FFFFu, 0x5A5A5u, 1u}) patterns.push_back((p << 19) | tail);
    for (int zeros = 0; zeros <= 32; ++zeros)
      patterns.push_back(zeros == 32 ? 0 : 0x80000000u >> zeros);
    for (uint32_t bits : patterns) {
      const ccitt::RunMatch tree = ccitt::MatchRunByTree(t, colour, bits);
      const ccitt::RunMatch table = ccitt::MatchRun(t, colour, bits);
      ASSERT_EQ(tree.index, table.index) << std::hex << bits;
      ASSERT_EQ(tree.length, table.length) << std::hex << bits;
      ASSERT_EQ(tree.run, table.run) << std::hex << bits;
    }
    EXPECT_EQ(ccitt::MatchRunByTree(t, colour, 0).index, -1);
  }
}

TEST(FaxEncoder, WritesTheStandardCodes) {
  const Bytes white8 = Row("........");
  const Bytes blackFirst = Row("X.......");
  const Bytes white3000 = Row(std::string(3000, '.'));
  struct Case {
    const char* name;
    Scheme scheme;
    Rows rows;
    int width;
    const char* bits;  // EOL: 000000000001
  };
  const Case cases[] = {
      {"white 8, Modified Huffman", Scheme::MH, {white8}, 8, "10011 000"},
      {"black start", Scheme::MH, {blackFirst}, 8, "00110101 010 1111 0"},
      {"3000 white", Scheme::MH, {white3000}, 3000, "000000011111 00110111 01011001 0000"},
      {"one-dimensional rows, not aligned, last byte filled",
       Scheme::G3OneD,
       {white8, blackFirst},
       8,
       "000000000001 10011 000000000001 00110101 010 1111 0000"},
      {"Group 4 end of facsimile block",
       Scheme::G4,
       {white8},
       8,
       "1 000000000001 000000000001 0000000"},
      // Row 0 one-dimensional; row 1 against row 0: V0; row 2: horizontal (white 0, black 3)
      // and V0; then one more end of line and the fill.
      {"Group 3 two-dimensional, three rows",
       Scheme::G3TwoD,
       {white8, white8, Row("XXX.....")},
       8,
       "000000000001 1 10011  000000000001 0 1  000000000001 0 001 00110101 10 1"
       "  000000000001 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes strip = Encode(c.scheme, c.rows, c.width, 1);
    EXPECT_EQ(BitString(strip), Bits(c.bits));
    EXPECT_EQ(Encode(c.scheme, c.rows, c.width, 2), Reversed(strip));
  }
}

TEST(FaxEncoder, KeepsUnfinishedBitsPendingBetweenRows) {
  const Bytes white8 = Row("........");
  for (int fillOrder : {1, 2}) {
    TMemoryStream stream;
    FaxEncoderState s;
    s.width = 8;
    s.fillOrder = fillOrder;
    // End of line and 10011: two whole bytes written, one bit pending.
    EXPECT_EQ(FaxEncodeRow1D(s, white8.data(), stream), CodecFault::kNone);
    EXPECT_EQ(stream.Size(), 2);
    EXPECT_EQ(s.pendingBits, 1);
    EXPECT_EQ(s.pendingByte, fillOrder == 1 ? 0x80 : 0x01);
    // 17 more bits: 18, two more bytes, two bits pending.
    FaxEncodeRow1D(s, white8.data(), stream);
    EXPECT_EQ(stream.Size(), 4);
    EXPECT_EQ(s.pendingBits, 2);
    FaxEncodeRow1D(s, nullptr, stream);
    const Bytes expected = FromBitString("000000000001 10011 000000000001 10011 000000");
    EXPECT_EQ(stream.Bytes(), fillOrder == 1 ? expected : Reversed(expected));
    EXPECT_EQ(s.pendingBits, 0);
  }
}

TEST(FaxCodec, RoundTripsPagesAndEdgeRowsInBothBitOrders) {
  for (int width : {1, 7, 8, 13, 64, 65, 200, 1728, 2600}) {
    const int height = 48;
    const Rows rows = PageRows(width, height, static_cast<uint32_t>(width));
    for (Scheme scheme : kSchemes) {
      for (int fillOrder : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "width " << width << " scheme "
                                        << static_cast<int>(scheme) << " fill " << fillOrder);
        const Bytes strip = Encode(scheme, rows, width, fillOrder);
        const Decoded decoded = DecodeStrip(scheme, strip, width, height, fillOrder);
        EXPECT_TRUE(decoded.status.Ok());
        ASSERT_EQ(decoded.rows.size(), rows.size());
        for (int y = 0; y < height; ++y) ASSERT_EQ(decoded.rows[y], rows[y]) << "row " << y;
      }
    }
  }
}

TEST(FaxDecoder, FillOrderTwoIsTheSameCodesWithEachByteReversed) {
  const int width = 300;
  const Rows rows = PageRows(width, 40, 5);
  for (Scheme scheme : kSchemes) {
    const Bytes strip = Encode(scheme, rows, width, 1);
    EXPECT_EQ(Decode(scheme, Reversed(strip), width, 40, 2), rows) << static_cast<int>(scheme);
  }
}

TEST(FaxDecoder, EndOfLineHandling) {
  Bytes row(2);
  // The bit position after the row; an end of line that ends a row early is a fault of the row.
  auto decode1D = [&](const Bytes& strip, int64_t from, int width, CodecFault fault) {
    FaxDecoderState s = StateOn(strip, width);
    s.bitPosition = from;
    EXPECT_EQ(FaxDecodeRow1D(s, row.data()), fault);
    return s.bitPosition;
  };
  // An end of line at the row start is skipped; a second one ends the row: all white.
  const Bytes twoEols = FromBitString("000000000001 000000000001 10011");
  EXPECT_EQ(decode1D(twoEols, 0, 8, CodecFault::kFaxRowLength), 24);
  EXPECT_EQ(row[0], 0xFF);
  // Fill bits in front of the end of line are skipped with it.
  const Bytes filled = FromBitString("0000 000000000001 00110101 010 1111");
  EXPECT_EQ(decode1D(filled, 0, 8, CodecFault::kNone), 31);
  EXPECT_EQ(row[0], 0x7F);
  // An end of line inside a one-dimensional row ends it; when black is due (after white 2),
  // black reaches to the row end.
  const Bytes early = FromBitString("0111 000000000001");
  EXPECT_EQ(decode1D(early, 0, 16, CodecFault::kFaxRowLength), 16);
  EXPECT_EQ(BitString(row), "1100000000000000");

  // Two-dimensional: an end of line inside the row ends it in the current colour (black after
  // VL3) and is left for the next row, whose tag bit 1 makes it one-dimensional (white 16).
  const Bytes strip = FromBitString("000000000001 0 0000010  000000000001 1 101010");
  FaxDecoderState s = StateOn(strip, 16);
  EXPECT_EQ(FaxDecodeRow2D(s, row.data()), CodecFault::kFaxRowLength);
  EXPECT_EQ(s.bitPosition, 20);
  EXPECT_EQ(BitString(row), "1111111111111000");
  EXPECT_EQ(s.referenceRow, row);
  EXPECT_EQ(FaxDecodeRow2D(s, row.data()), CodecFault::kNone);
  EXPECT_EQ(s.bitPosition, 39);
  EXPECT_EQ(BitString(row), "1111111111111111");
}

TEST(FaxDecoder, DataThatStopsInsideARowLeavesItsRestWhite) {
  // White 2, then the strip ends where black is due: unlike an end of line, the end of the data
  // paints nothing, in both one-dimensional coders.
  const Bytes strip = FromBitString("0111 0000");
  const int64_t bits = 8 * static_cast<int64_t>(strip.size());
  Bytes row(2);
  FaxDecoderState s = StateOn(strip, 16);
  EXPECT_EQ(FaxDecodeRowMH(s, row.data()), CodecFault::kFaxDataEnded);
  EXPECT_EQ(s.bitPosition, bits);
  EXPECT_EQ(BitString(row), "1111111111111111");
  row.assign(2, 0);
  s = StateOn(strip, 16);
  EXPECT_EQ(FaxDecodeRow1D(s, row.data()), CodecFault::kFaxDataEnded);
  EXPECT_GE(s.bitPosition, bits);
  EXPECT_EQ(BitString(row), "1111111111111111");
  // White 2 and black 3 decoded before the end are kept.
  const Bytes partly = FromBitString("0111 10 00");
  s = StateOn(partly, 16);
  EXPECT_EQ(FaxDecodeRow1D(s, row.data()), CodecFault::kFaxDataEnded);
  EXPECT_GE(s.bitPosition, 8);
  EXPECT_EQ(BitString(row), "1100011111111111");
}

// Three rows of 8 pixels, the middle one damaged: eight 0 bits and a 1 (no run code) where a
// run code is due, or a run that reaches past the width. The strip reports it at row 1 and
// decodes on, the damaged code skipped, the run clipped.
TEST(FaxDecoder, DamagedRowsAreReportedWithTheirRow) {
  struct Case {
    const char* name;
    Scheme scheme;
    const char* bits;
    const char* clean;  // the same rows undamaged
    CodecFault fault;
  };
  const CodecFault noCode = CodecFault::kFaxNoCode, length = CodecFault::kFaxRowLength;
  const Case cases[] = {
      {"Modified Huffman", Scheme::MH, "10011 000  000000001 10011 00  10011 000",
       "10011 000  10011 000  10011 000", noCode},
      {"Modified Huffman, white 9", Scheme::MH, "10011 000  10100 000  10011 000",
       "10011 000  10011 000  10011 000", length},
      {"Group 3, one-dimensional", Scheme::G3OneD,
       "000000000001 10011  000000000001 000000001 10011  000000000001 10011",
       "000000000001 10011  000000000001 10011  000000000001 10011", noCode},
      {"Group 3, one-dimensional, white 9", Scheme::G3OneD,
       "000000000001 10011  000000000001 10100  000000000001 10011",
       "000000000001 10011  000000000001 10011  000000000001 10011", length},
      // Row 1: horizontal mode whose first run is the damage; the mode is dropped, and V0
      // reaches to the width.
      {"Group 3, two-dimensional", Scheme::G3TwoD,
       "000000000001 1 10011  000000000001 0 001 000000001 1  000000000001 0 1",
       "000000000001 1 10011  000000000001 0 1  000000000001 0 1", noCode},
      {"Group 3, two-dimensional, VR1 past the width", Scheme::G3TwoD,
       "000000000001 1 10011  000000000001 0 011  000000000001 0 1",
       "000000000001 1 10011  000000000001 0 1  000000000001 0 1", length},
      {"Group 4", Scheme::G4, "1  001 000000001 1  1  000000000001 000000000001",
       "1  1  1  000000000001 000000000001", noCode},
      {"Group 4, VR1 past the width", Scheme::G4, "1  011  1  000000000001 000000000001",
       "1  1  1  000000000001 000000000001", length},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = DecodeStrip(c.scheme, FromBitString(c.bits), 8, 3, 1);
    EXPECT_EQ(d.status.Fault, c.fault);
    EXPECT_EQ(d.status.Row, 1);
    EXPECT_EQ(d.rows, Rows(3, Bytes{0}));  // all white
    const Decoded undamaged = DecodeStrip(c.scheme, FromBitString(c.clean), 8, 3, 1);
    EXPECT_TRUE(undamaged.status.Ok());
    EXPECT_EQ(undamaged.rows, d.rows);
  }
}

// A strip cut short: the row the data ends in is reported, for a cut inside a row and one at a
// row's end (the next row has no data at all).
TEST(FaxDecoder, AStripCutShortReportsTheRowItEndsIn) {
  const int width = 200;
  const Rows rows = PageRows(width, 12, 21);
  for (Scheme scheme : kSchemes) {
    SCOPED_TRACE(static_cast<int>(scheme));
    // The whole bytes written after each row: row y's last bits may wait in the next byte.
    const std::unique_ptr<StripEncoder> encoder = MakeStripEncoder(SetupOf(scheme, width, 1));
    TMemoryStream stream;
    std::vector<size_t> ends;
    for (const Bytes& row : rows) {
      encoder->EncodeRow(row.data(), stream);
      ends.push_back(static_cast<size_t>(stream.Size()));
    }
    encoder->EndStrip(stream);
    const Bytes& strip = stream.Bytes();
    // Cut one byte into row 7 (row 6 ends in the byte after its whole ones).
    const Decoded inside =
        DecodeStrip(scheme, Bytes(strip.begin(), strip.begin() + ends[6] + 1), width, 12, 1);
    EXPECT_EQ(inside.status.Fault, CodecFault::kFaxDataEnded);
    EXPECT_EQ(inside.status.Row, 7);
    for (int y = 0; y < 7; ++y) EXPECT_EQ(inside.rows[y], rows[y]) << "row " << y;
    if (scheme == Scheme::MH) {
      // Rows end on bytes: cut after row 4, row 5 is the first without data.
      const Decoded atEnd =
          DecodeStrip(scheme, Bytes(strip.begin(), strip.begin() + ends[4]), width, 12, 1);
      EXPECT_EQ(atEnd.status.Fault, CodecFault::kFaxDataEnded);
      EXPECT_EQ(atEnd.status.Row, 5);
    }
  }
}

TEST(FaxDecoder, HorizontalModeWithAnEndOfLineInARunIsDropped) {
  // Horizontal: white 2, black make-up 64 and an end of line instead of a terminating code.
  // Dropped, so the following V0 (to b1 = the width) leaves the row white.
  const Bytes strip = FromBitString("001 0111 0000001111 000000000001 1");
  for (bool withFill : {false, true}) {
    Bytes row(13);
    FaxDecoderState s = StateOn(strip, 100, withFill);
    EXPECT_EQ(FaxDecodeRow2D(s, row.data()), CodecFault::kFaxNoCode);
    EXPECT_EQ(row, Bytes(13, 0xFF));
  }
}

TEST(FaxDecoder, UncompressedModeExtension) {
  // Black pixel 0; white 1 and black 2; five white; exit after one white pixel with tag 1
  // (black next); V0 then paints black to b1 = the width.
  const Bytes strip = FromBitString("0000001111 1 01 000001 00000001 1 1");
  Bytes row(2);
  FaxDecoderState s = StateOn(strip, 16, false);
  EXPECT_EQ(FaxDecodeRow2D(s, row.data()), CodecFault::kNone);
  EXPECT_EQ(BitString(row), "0101111110000000");
}

// Two-dimensional rows reuse what the previous row recorded about its changing elements when
// their reference row is that row; decoding with a reference that moves between two buffers
// (so nothing is reused) must give the same rows, for valid and for damaged data.
TEST(FaxDecoder, ReusedReferenceChangesGiveTheSameRows) {
  const int width = 333;
  const Bytes valid = Encode(Scheme::G4, PageRows(width, 60, 3), width, 1);
  std::vector<Bytes> strips = {valid, Encode(Scheme::G3TwoD, PageRows(width, 60, 4), width, 1)};
  std::mt19937 rng(5);
  for (int i = 0; i < 40; ++i) {
    Bytes junk(1 + rng() % 600);
    for (auto& b : junk) b = static_cast<uint8_t>(rng());
    strips.push_back(junk);
  }
  Bytes damaged = valid;  // valid rows, then a burst of damage
  for (size_t i = damaged.size() / 3; i < damaged.size() / 3 + 8; ++i) damaged[i] ^= 0x5A;
  strips.push_back(damaged);
  for (size_t cut = 1; cut < valid.size(); cut += valid.size() / 23)  // data ending mid-row
    strips.emplace_back(valid.begin(), valid.begin() + cut);
  const size_t bytes = RowBytes(width);
  // Path one: the state's reference row for every row; path two: the reference row moved
  // between two buffers before each row.
  auto decodeStrip = [&](const Bytes& strip, bool withFill, bool moving) {
    FaxDecoderState s = StateOn(strip, width, withFill);
    Bytes spare(bytes), row(bytes);
    Rows rows;
    for (int r = 0; r < 60; ++r) {
      if (moving) {
        spare = s.referenceRow;  // same size: into the spare's own buffer
        std::swap(s.referenceRow, spare);
      }
      const CodecFault fault = FaxDecodeRow2D(s, row.data());
      rows.push_back(row);
      rows.push_back(
          Bytes(reinterpret_cast<const uint8_t*>(&s.bitPosition),
                reinterpret_cast<const uint8_t*>(&s.bitPosition) + sizeof s.bitPosition));
      rows.push_back({static_cast<uint8_t>(fault)});
    }
    return rows;
  };
  // Each path over all strips in turn, so that the other path leaves nothing in between.
  std::vector<Rows> reused, scanned;
  for (bool moving : {false, true})
    for (const Bytes& strip : strips)
      for (bool withFill : {false, true})
        (moving ? scanned : reused).push_back(decodeStrip(strip, withFill, moving));
  ASSERT_EQ(reused.size(), scanned.size());
  for (size_t i = 0; i < reused.size(); ++i) ASSERT_EQ(reused[i], scanned[i]) << "strip " << i / 2;
}

TEST(FaxDecoder, DamagedDataStaysInsideItsBytesAndEnds) {
  const int width = 200;
  const Rows rows = PageRows(width, 30, 9);
  std::mt19937 rng(11);
  for (Scheme scheme : kSchemes) {
    SCOPED_TRACE(static_cast<int>(scheme));
    const Bytes strip = Encode(scheme, rows, width, 1);
    for (size_t cut : {size_t{0}, size_t{1}, strip.size() / 2, strip.size() - 1})
      Decode(scheme, Bytes(strip.begin(), strip.begin() + cut), width, 40, 1);
    for (int i = 0; i < 50; ++i) {
      Bytes junk(1 + rng() % 400);
      for (auto& b : junk) b = static_cast<uint8_t>(rng());
      Decode(scheme, junk, 1 + static_cast<int>(rng() % 300), 30, 1 + i % 2, i % 3 == 0);
    }
    // Thirty-two 0 bits are fill: every row comes out white, and the data ends in the first.
    const Decoded zeros = DecodeStrip(scheme, Bytes(4, 0), 50, 3, 1);
    for (const Bytes& row : zeros.rows) EXPECT_EQ(row, Bytes(RowBytes(50), 0));
    EXPECT_EQ(zeros.status.Fault, CodecFault::kFaxDataEnded);
    EXPECT_EQ(zeros.status.Row, 0);
  }
}

}  // namespace
