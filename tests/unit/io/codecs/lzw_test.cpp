#include "io/codecs/lzw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kClear = 256;
constexpr int kEnd = 257;

// Width of the next code as a reader of the code stream sees it: one entry is defined per code
// except the first after a clear, and the width grows when 511, 1023 and 2047 codes are defined.
struct CodeWidthModel {
  int next = 258;
  bool first = true;
  int Width() const { return next >= 2047 ? 12 : next >= 1023 ? 11 : next >= 511 ? 10 : 9; }
  void Account(int code) {
    if (code == kClear) {
      next = 258;
      first = true;
    } else if (first) {
      first = false;
    } else {
      ++next;
    }
  }
};

// Packs codes most significant bit first, with the widths the model gives.
Bytes PackCodes(const std::vector<int>& codes) {
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  CodeWidthModel model;
  for (int code : codes) {
    const int width = model.Width();
    acc = (acc << width) | static_cast<uint32_t>(code);
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(acc >> (bits - 8)));
      bits -= 8;
    }
    model.Account(code);
  }
  if (bits > 0) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
  return out;
}

// The inverse of PackCodes: reads codes up to and including the end code.
std::vector<int> UnpackCodes(const Bytes& bytes) {
  std::vector<int> codes;
  CodeWidthModel model;
  size_t bit = 0;
  while (true) {
    const int width = model.Width();
    if (bit + width > bytes.size() * 8) break;
    int code = 0;
    for (int i = 0; i < width; ++i, ++bit)
      code = (code << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1);
    codes.push_back(code);
    if (code == kEnd) break;
    model.Account(code);
  }
  return codes;
}

StripCodecSetup RowsOf(int64_t rowLength) {
  StripCodecSetup setup;
  setup.Compression = 5;
  setup.RowLength = rowLength;
  return setup;
}

// Encodes the data as rows of `rowLength` bytes (the last one may be shorter), as the writer
// hands over rows; `data` holds whole rows.
Bytes Encode(const Bytes& data, size_t rowLength) {
  EXPECT_EQ(data.size() % rowLength, 0u);
  TMemoryStream stream;
  const std::unique_ptr<StripEncoder> encoder =
      MakeLzwEncoder(RowsOf(static_cast<int64_t>(rowLength)));
  for (size_t pos = 0; pos + rowLength <= data.size(); pos += rowLength)
    EXPECT_TRUE(encoder->EncodeRow(data.data() + pos, stream).Ok());
  EXPECT_TRUE(encoder->EndStrip(stream).Ok());
  return stream.Bytes();
}

struct Decoded {
  Bytes bytes;         // all rows, one after the other
  int failedRow = -1;  // first row that was not made
  CodecStatus status;  // after the last row
};

// Decodes with a decoder of its own, or with `reused` (begun on the strip, kept for the next).
Decoded Decode(const Bytes& strip, int32_t rowLength, int rows, StripDecoder* reused = nullptr) {
  Decoded result;
  std::unique_ptr<StripDecoder> own;
  if (!reused) own = MakeLzwDecoder(RowsOf(rowLength));
  StripDecoder& decoder = reused ? *reused : *own;
  // A strip of its own, exactly sized, so that any read past it is caught by the sanitizer.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(strip.size(), 1)]);
  if (!strip.empty()) std::memcpy(exact.get(), strip.data(), strip.size());
  decoder.Begin(exact.get(), static_cast<int64_t>(strip.size()));
  for (int r = 0; r < rows; ++r) {
    const uint8_t* row = nullptr;
    result.status = decoder.DecodeRow(nullptr, row);
    if (!row) {
      result.failedRow = r;
      break;
    }
    result.bytes.insert(result.bytes.end(), row, row + rowLength);
  }
  return result;
}

Bytes RandomBytes(size_t n, uint32_t seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng() % alphabet);
  return b;
}

Bytes Gradient(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i / 7) ^ (i / 1531));
  return b;
}

TEST(LzwCodec, RoundTripsAcrossContentAndRowLengths) {
  struct Case {
    const char* name;
    Bytes data;
    int32_t rowLength;
  };
  const Case cases[] = {
      {"zeros, rows of 1", Bytes(5000, 0), 1},
      {"zeros, long rows", Bytes(300000, 0), 30000},
      {"random, odd rows", RandomBytes(997 * 120, 1), 997},
      {"few symbols", RandomBytes(18000 * 11, 2, 3), 18000},
      {"gradient", Gradient(400000), 4000},
      {"single byte", Bytes(1, 42), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes strip = Encode(c.data, static_cast<size_t>(c.rowLength));
    const int rows = static_cast<int>(c.data.size() / c.rowLength);
    const Decoded d = Decode(strip, c.rowLength, rows);
    EXPECT_EQ(d.failedRow, -1);
    EXPECT_TRUE(d.status.Ok());
    EXPECT_EQ(d.bytes, c.data);
  }
}

TEST(LzwCodec, ThousandZeroBytesGiveTenRowsOfHundred) {
  const Bytes strip = Encode(Bytes(1000, 0), 1000);
  const Decoded d = Decode(strip, 100, 10);
  EXPECT_EQ(d.failedRow, -1);
  EXPECT_EQ(d.bytes, Bytes(1000, 0));
}

// A clear code, `literals` literals (each defining an entry after the first), then code 300
// (literal 42 followed by literal 43) and the end code, with the bytes they decode to.
struct CodeRun {
  std::vector<int> codes;
  Bytes expected;
};
CodeRun LiteralsThenCode300(int literals) {
  CodeRun run{{kClear}, {}};
  for (int i = 0; i < literals; ++i) {
    run.codes.push_back(i % 200);
    run.expected.push_back(static_cast<uint8_t>(i % 200));
  }
  run.codes.push_back(300);
  run.expected.push_back(42);
  run.expected.push_back(43);
  run.codes.push_back(kEnd);
  return run;
}

TEST(LzwDecoder, WidthSwitchesWhenCode511IsDefined) {
  // A clear code and 254 literals define entries 258 to 510; the next code is read with 10 bits.
  const CodeRun run = LiteralsThenCode300(254);
  const Decoded d = Decode(PackCodes(run.codes), static_cast<int32_t>(run.expected.size()), 1);
  EXPECT_EQ(d.failedRow, -1);
  EXPECT_EQ(d.bytes, run.expected);
}

TEST(LzwDecoder, FullTableWithoutClearDecodesAndOneMoreEntryIsAnError) {
  // After the clear, the first literal defines nothing and the next 3,837 define 258 .. 4094;
  // code 4094 then defines the last entry, 4095.
  std::vector<int> codes = {kClear};
  Bytes expected;
  for (int i = 0; i < 3838; ++i) {
    codes.push_back(i & 0xFF);
    expected.push_back(static_cast<uint8_t>(i));
  }
  codes.push_back(4094);  // literal 3836 followed by literal 3837
  expected.push_back(static_cast<uint8_t>(3836));
  expected.push_back(static_cast<uint8_t>(3837));
  std::vector<int> full = codes;
  full.push_back(kEnd);
  const int32_t rowLength = static_cast<int32_t>(expected.size());
  const Decoded d = Decode(PackCodes(full), rowLength, 1);
  EXPECT_EQ(d.failedRow, -1);
  EXPECT_EQ(d.bytes, expected);

  std::vector<int> overfull = codes;
  overfull.push_back(7);
  overfull.push_back(kEnd);
  const Decoded bad = Decode(PackCodes(overfull), rowLength + 1, 3);
  EXPECT_EQ(bad.failedRow, 0);
  EXPECT_EQ(bad.status.Fault, CodecFault::kLzwTableOverflow);
  EXPECT_EQ(bad.status.Row, 0);
}

TEST(LzwDecoder, RowEndingInsideAStringContinuesWithItsRest) {
  // 'a', 'b', entry 258 ("ab"), then 260, the entry being defined ("ab" + 'a'): "abababa",
  // cut into rows of 2 bytes.
  const Bytes strip = PackCodes({kClear, 'a', 'b', 258, 260, kEnd});
  const Decoded d = Decode(strip, 2, 4);
  EXPECT_EQ(d.failedRow, -1);
  const Bytes expected = {'a', 'b', 'a', 'b', 'a', 'b', 'a', 0};
  EXPECT_EQ(d.bytes, expected);
}

TEST(LzwDecoder, InvalidCodesAreFaultsWhereTheyMustAndTheyStick) {
  struct Case {
    const char* name;
    std::vector<int> codes;
    int32_t rowLength;
    int failedRow;  // -1: decodes
    Bytes expected;
  };
  const Case cases[] = {
      // A code beyond the table stands for the previous string plus its first byte...
      {"code beyond table, then end", {kClear, 'x', 300, kEnd}, 3, -1, {'x', 'x', 'x'}},
      // ...but as the previous code it makes the next definition fail.
      {"code beyond table, then more", {kClear, 'x', 300, 'y', kEnd}, 4, 0, {}},
      {"undefined code after a clear", {kClear, 258, kEnd}, 1, 0, {}},
      // Repeated clear codes are one clear code.
      {"double clear", {kClear, kClear, 'p', 'q', 258, kEnd}, 4, -1, {'p', 'q', 'p', 'q'}},
      // Rows 0 and 1 decode, the code beyond the table is met filling row 2.
      {"in a later row", {kClear, 'a', 'b', 'c', 'd', 'e', 300, 'h', kEnd}, 3, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows the data holds (past them, it ends: a fault of its own).
    const int rows = c.failedRow < 0 ? static_cast<int>(c.expected.size()) / c.rowLength : 3;
    const Decoded d = Decode(PackCodes(c.codes), c.rowLength, rows);
    EXPECT_EQ(d.failedRow, c.failedRow);
    if (c.failedRow < 0) {
      EXPECT_TRUE(d.status.Ok());
      ASSERT_GE(d.bytes.size(), c.expected.size());
      EXPECT_EQ(Bytes(d.bytes.begin(), d.bytes.begin() + c.expected.size()), c.expected);
    } else {
      EXPECT_EQ(d.status.Fault, CodecFault::kLzwCodeOutOfRange);
      EXPECT_EQ(d.status.Row, c.failedRow);
    }
  }
  // Once failed, the strip keeps failing with the same status.
  const std::unique_ptr<StripDecoder> decoder = MakeLzwDecoder(RowsOf(10));
  const Bytes strip = PackCodes({kClear, 'x', 300, 'y', 'z', 'w', kEnd});
  decoder->Begin(strip.data(), static_cast<int64_t>(strip.size()));
  for (int call = 0; call < 2; ++call) {
    const uint8_t* row = nullptr;
    const CodecStatus status = decoder->DecodeRow(nullptr, row);
    EXPECT_EQ(row, nullptr);
    EXPECT_EQ(status.Fault, CodecFault::kLzwCodeOutOfRange);
    EXPECT_EQ(status.Row, 0);
  }
}

TEST(LzwDecoder, DamagedStripsStayInsideTheirBytes) {
  const Bytes data = Gradient(50000);
  const Bytes strip = Encode(data, 500);
  // Truncated: the rows before the cut decode to the original, the one it falls in is the
  // strip's fault (its rest 0), and none is made past it.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, strip.size() / 3, strip.size() - 1}) {
    SCOPED_TRACE(cut);
    const Decoded d = Decode(Bytes(strip.begin(), strip.begin() + cut), 500, 100);
    if (d.status.Ok()) {
      EXPECT_EQ(d.bytes, data);  // only the end code was cut
      continue;
    }
    EXPECT_EQ(d.status.Fault, CodecFault::kDataEnded);
    const size_t whole = static_cast<size_t>(d.status.Row) * 500;
    ASSERT_LE(whole, d.bytes.size());
    EXPECT_TRUE(std::equal(d.bytes.begin(), d.bytes.begin() + whole, data.begin()));
    size_t same = whole;
    while (same < d.bytes.size() && d.bytes[same] == data[same]) ++same;
    EXPECT_TRUE(
        std::all_of(d.bytes.begin() + same, d.bytes.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_LT(d.bytes.size(), data.size());
  }
  // Random bytes and thirty-two 0 bits: no crash, no hang, at worst an error.
  for (uint32_t seed = 0; seed < 200; ++seed) {
    Bytes junk = RandomBytes(1 + seed * 37, seed);
    if (seed % 2 == 0) junk[0] = 0x80;  // starts with a clear code
    Decode(junk, 1 + static_cast<int32_t>(seed % 50), 40);
  }
  // Three 9-bit codes of 0 in four bytes: one row of three zeros, then the data ends.
  const Decoded zeros = Decode(Bytes(4, 0), 3, 2);
  EXPECT_EQ(zeros.failedRow, 1);
  EXPECT_EQ(zeros.bytes, Bytes(3, 0));
  EXPECT_EQ(zeros.status.Fault, CodecFault::kDataEnded);
}

TEST(LzwDecoder, AStripOfNoBytesHasNoRows) {
  // A decoder made ready before its first strip is begun on no data: its first row ends it.
  const Decoded d = Decode({}, 5, 2);
  EXPECT_EQ(d.failedRow, 0);
  EXPECT_EQ(d.status.Fault, CodecFault::kDataEnded);
  EXPECT_EQ(d.status.Row, 0);
  EXPECT_TRUE(d.bytes.empty());
}

TEST(LzwEncoder, RestartsTheTableAboveCode4093) {
  const Bytes data = RandomBytes(100000, 7);
  const Bytes strip = Encode(data, 4000);
  const std::vector<int> codes = UnpackCodes(strip);
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), kClear);
  EXPECT_EQ(codes.back(), kEnd);
  // Between two clear codes: the 3,836 codes that define 258 .. 4093 and the one after them.
  std::vector<size_t> clears;
  for (size_t i = 0; i < codes.size(); ++i)
    if (codes[i] == kClear) clears.push_back(i);
  ASSERT_GE(clears.size(), 3u);
  for (size_t i = 1; i < clears.size(); ++i) EXPECT_EQ(clears[i] - clears[i - 1] - 1, 3837u);
  EXPECT_EQ(Decode(strip, 1000, 100).bytes, data);
}

// Records the size of every write; accepts at most `limit` bytes in all.
class RecordingStream : public TMemoryStream {
 public:
  explicit RecordingStream(int64_t limit = INT64_MAX) : limit_(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    sizes.push_back(count);
    const int64_t accepted = std::min(count, limit_ - Size());
    return accepted > 0 ? TMemoryStream::Write(buffer, accepted) : 0;
  }
  std::vector<int64_t> sizes;

 private:
  int64_t limit_;
};

TEST(LzwEncoder, WritesBlocksOf254BytesAndReportsShortWritesWithTheirRow) {
  const Bytes data = RandomBytes(20000, 3);
  RecordingStream stream;
  const std::unique_ptr<StripEncoder> encoder = MakeLzwEncoder(RowsOf(1000));
  for (size_t pos = 0; pos < data.size(); pos += 1000)
    EXPECT_TRUE(encoder->EncodeRow(data.data() + pos, stream).Ok());
  EXPECT_TRUE(encoder->EndStrip(stream).Ok());
  ASSERT_GE(stream.sizes.size(), 2u);
  for (size_t i = 0; i + 1 < stream.sizes.size(); ++i) EXPECT_EQ(stream.sizes[i], 254);
  EXPECT_LE(stream.sizes.back(), 254);

  // Random bytes hardly compress: row 0 writes four blocks, and the 1,500 bytes the stream takes
  // are full before row 1 ends.
  RecordingStream shortStream(1500);
  const std::unique_ptr<StripEncoder> failing = MakeLzwEncoder(RowsOf(1000));
  EXPECT_TRUE(failing->EncodeRow(data.data(), shortStream).Ok());
  CodecStatus status = failing->EncodeRow(data.data() + 1000, shortStream);
  EXPECT_EQ(status.Fault, CodecFault::kWriteFailed);
  EXPECT_EQ(status.Row, 1);
  status = failing->EndStrip(shortStream);
  EXPECT_EQ(status.Fault, CodecFault::kWriteFailed);
  EXPECT_EQ(status.Row, 1);
  // The next strip starts without the fault.
  TMemoryStream roomy;
  EXPECT_TRUE(failing->EncodeRow(data.data(), roomy).Ok());
  EXPECT_TRUE(failing->EndStrip(roomy).Ok());
}

TEST(LzwEncoder, EmptyStripIsClearAndEndCode) {
  TMemoryStream stream;
  const std::unique_ptr<StripEncoder> encoder = MakeLzwEncoder(RowsOf(1));
  EXPECT_TRUE(encoder->EndStrip(stream).Ok());
  EXPECT_EQ(UnpackCodes(stream.Bytes()), (std::vector<int>{kClear, kEnd}));
}

// The codes of the 5003-slot hashed dictionary, written as plainly as possible: a search probes
// downwards with the step 5003 - home (1 from home 0) while the slot holds a key above 0, so a
// slot that holds key 0 (two zero bytes) away from its home ends it. `zeroStops` counts the
// searches that ended there without a match.
std::vector<int> DictionaryCodes(const Bytes& data, int& zeroStops) {
  std::vector<int> codes = {kClear};
  std::vector<int32_t> keys(5003, -1);
  std::vector<int> values(5003);
  int next = 258;
  int prefix = data.empty() ? -1 : data[0];
  for (size_t i = 1; i < data.size(); ++i) {
    const int c = data[i];
    const int32_t key = c * 4096 + prefix;
    int slot = (c << 4) ^ prefix;
    bool found = keys[slot] == key;
    if (!found && keys[slot] != -1) {
      const int step = slot == 0 ? 1 : 5003 - slot;
      do {
        slot = (slot - step + 5003) % 5003;
        found = keys[slot] == key;
      } while (!found && keys[slot] > 0);
      if (!found && keys[slot] == 0) ++zeroStops;
    }
    if (found) {
      prefix = values[slot];
      continue;
    }
    codes.push_back(prefix);
    prefix = c;
    if (next > 4093) {
      keys.assign(5003, -1);
      next = 258;
      codes.push_back(kClear);
    } else {
      keys[slot] = key;
      values[slot] = next++;
    }
  }
  if (prefix >= 0) codes.push_back(prefix);
  codes.push_back(kEnd);
  return codes;
}

// Bytes drawn from `symbols`.
Bytes RandomOf(const Bytes& symbols, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = symbols[rng() % symbols.size()];
  return b;
}

// Bytes of rows that change little from pixel to pixel, after the horizontal predictor.
Bytes PredictedPhotoRows(int width, int rows, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(static_cast<size_t>(width) * 3 * rows);
  for (size_t i = 0; i < b.size(); ++i) {
    const uint32_t r = rng();
    b[i] = r % 5 == 0 ? static_cast<uint8_t>(r >> 8) % 7 : r % 5 == 1 ? 255 : 0;
  }
  return b;
}

TEST(LzwEncoder, WritesTheCodesOfTheHashedDictionaryInAnyChunks) {
  struct Case {
    const char* name;
    Bytes data;
    bool mustStopAtZeroKey;  // the case must have searches that end at key 0 away from home
  };
  // 16 then 1 add the string whose home is slot 0 before two zero bytes add key 0.
  Bytes zeroAwayFirst = {16, 1, 0, 0};
  const Bytes tail = RandomOf({0, 0, 3, 250, 251}, 60000, 11);
  zeroAwayFirst.insert(zeroAwayFirst.end(), tail.begin(), tail.end());
  const Case cases[] = {
      {"empty", {}, false},
      {"one byte", {7}, false},
      {"zeros", Bytes(100000, 0), false},
      {"random", RandomBytes(150000, 5), false},
      {"predicted photo rows", PredictedPhotoRows(3000, 20, 6), false},
      {"gradient", Gradient(200000), false},
      {"key 0 away from home at the start", zeroAwayFirst, true},
      // Strings whose home is slot 0 ((1, 16), (2, 32)) and key 0 come first in some blocks
      // of codes and not in others.
      {"few symbols with homes at slot 0", RandomOf({0, 1, 2, 16, 32, 77, 200}, 400000, 8), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int zeroStops = 0;
    const Bytes expected = PackCodes(DictionaryCodes(c.data, zeroStops));
    if (c.mustStopAtZeroKey) {
      EXPECT_GT(zeroStops, 0);
    }
    EXPECT_EQ(Encode(c.data, std::max<size_t>(c.data.size(), 1)), expected);
    // Rows of other lengths: the whole rows of the data.
    for (size_t rowLength : {size_t{1}, size_t{777}, size_t{18000}}) {
      SCOPED_TRACE(rowLength);
      const Bytes rows(c.data.begin(), c.data.begin() + c.data.size() / rowLength * rowLength);
      int unused = 0;
      EXPECT_EQ(Encode(rows, rowLength), PackCodes(DictionaryCodes(rows, unused)));
    }
  }
}

TEST(LzwCodec, DefaultProceduresAreTheBuiltInCodec) {
  EXPECT_EQ(DefaultTiffLzwDecoder, &MakeLzwDecoder);
  EXPECT_EQ(DefaultTiffLzwEncoder, &MakeLzwEncoder);
}

}  // namespace

namespace {

// Old-style data: codes least significant bit first; 9 bits until 512 entries are defined (the
// code after the 255th literal following a clear is the first of 10 bits), and so on.
Bytes PackOldStyle(const std::vector<int>& codes) {
  Bytes out;
  uint64_t acc = 0;
  int bits = 0, next = 258;
  bool first = true;
  for (int code : codes) {
    const int width = next >= 2048 ? 12 : next >= 1024 ? 11 : next >= 512 ? 10 : 9;
    acc |= static_cast<uint64_t>(code) << bits;
    for (bits += width; bits >= 8; bits -= 8, acc >>= 8) out.push_back(static_cast<uint8_t>(acc));
    if (code == kClear) {
      next = 258;
      first = true;
    } else if (first) {
      first = false;
    } else {
      next = std::min(next + 1, 4096);
    }
  }
  if (bits > 0) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

}  // namespace

TEST(LzwDecoderOldStyle, RecognisedByItsFirstBytesAndWidthSwitchesOneCodeLater) {
  // One literal more than the new style needs: code 300 is read with 10 bits.
  const CodeRun run = LiteralsThenCode300(255);
  const Bytes strip = PackOldStyle(run.codes);
  ASSERT_EQ(strip[0], 0x00);
  ASSERT_EQ(strip[1] & 1, 1);
  const Decoded d = Decode(strip, static_cast<int32_t>(run.expected.size()), 1);
  EXPECT_EQ(d.failedRow, -1);
  EXPECT_EQ(d.bytes, run.expected);
}

TEST(LzwDecoderOldStyle, CodesPastAFullTableDefineNothingAndAreNoError) {
  // 3,839 literals after the clear define 258 .. 4095; the literals after them add nothing.
  std::vector<int> codes = {kClear};
  Bytes expected;
  for (int i = 0; i < 3845; ++i) {
    codes.push_back(i & 0xFF);
    expected.push_back(static_cast<uint8_t>(i));
  }
  codes.push_back(4095);  // the last entry: literal 3837 followed by literal 3838
  expected.push_back(static_cast<uint8_t>(3837));
  expected.push_back(static_cast<uint8_t>(3838));
  codes.push_back(kEnd);
  const Decoded d = Decode(PackOldStyle(codes), static_cast<int32_t>(expected.size()), 1);
  EXPECT_EQ(d.failedRow, -1);
  EXPECT_EQ(d.bytes, expected);
}

// One decoder begun strip after strip decodes each as a decoder of its own would: after a strip
// that failed, one that ended early, one of more rows than its memory first held, and old-style
// data.
TEST(LzwDecoder, ADecoderBegunAgainDecodesEachStripAsAFreshOne) {
  const int32_t rowLength = 100;
  const Bytes gradient = Gradient(20000);
  const Bytes noise = RandomBytes(30000, 7, 16);
  const struct {
    const char* name;
    Bytes strip;
    int rows;
  } strips[] = {
      {"gradient", Encode(gradient, rowLength), 200},
      {"damaged", PackCodes({kClear, 'x', 300, 'y', kEnd}), 2},
      {"ends early", PackCodes({kClear, 'a', 'b', 258, kEnd}), 3},
      {"more rows than fifty", Encode(noise, rowLength), 300},
      {"old style", PackOldStyle({kClear, 'o', 'l', 'd', 258, kEnd}), 1},
      {"gradient again", Encode(gradient, rowLength), 200},
  };
  const std::unique_ptr<StripDecoder> decoder = MakeLzwDecoder(RowsOf(rowLength));
  for (const auto& s : strips) {
    SCOPED_TRACE(s.name);
    const Decoded fresh = Decode(s.strip, rowLength, s.rows);
    const Decoded again = Decode(s.strip, rowLength, s.rows, decoder.get());
    EXPECT_EQ(again.failedRow, fresh.failedRow);
    EXPECT_EQ(again.status.Fault, fresh.status.Fault);
    EXPECT_EQ(again.status.Row, fresh.status.Row);
    EXPECT_EQ(again.bytes, fresh.bytes);
  }
  EXPECT_EQ(Decode(Encode(noise, rowLength), rowLength, 300, decoder.get()).bytes, noise);
}
