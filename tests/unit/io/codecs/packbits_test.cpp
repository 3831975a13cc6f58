#include "io/codecs/packbits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "io/codecs/write_checked.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

Bytes Encode(const Bytes& row) {
  TMemoryStream stream;
  EXPECT_EQ(EncodePackBitsRow(row.data(), static_cast<int64_t>(row.size()), stream),
            CodecFault::kNone);
  return stream.Bytes();
}

// Decodes rows from a buffer of exactly the data's size.
std::vector<Bytes> Decode(const Bytes& data, int64_t rowLength, int rows,
                          std::vector<int64_t>* produced = nullptr) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(data.size(), 1)]);
  if (!data.empty()) std::memcpy(exact.get(), data.data(), data.size());
  std::vector<Bytes> out;
  PackBitsStrip strip{exact.get(), static_cast<int64_t>(data.size())};
  for (int r = 0; r < rows; ++r) {
    Bytes row(static_cast<size_t>(rowLength), 0xAA);
    const int64_t n = DecodePackBitsRow(strip, row.data(), rowLength);
    if (produced) produced->push_back(n);
    EXPECT_LE(strip.pos, static_cast<int64_t>(data.size()));
    out.push_back(row);
  }
  return out;
}

TEST(PackBitsEncoder, RunsOfFourOrMoreAndLiteralsOfAtMost128) {
  struct Case {
    const char* name;
    Bytes row;
    Bytes expected;
  };
  const Case cases[] = {
      {"literal", B("AB"), {0x01, 'A', 'B'}},
      {"run of 4", B("AAAA"), {0xFD, 'A'}},
      {"run of 3 stays literal", B("AAAB"), {0x03, 'A', 'A', 'A', 'B'}},
      {"run of 2 stays literal", B("AABBBB"), {0x01, 'A', 'A', 0xFD, 'B'}},
      {"run between literals", B("ABBBBC"), {0x00, 'A', 0xFD, 'B', 0x00, 'C'}},
      {"run longer than 128", Bytes(130, 'A'), {0x81, 'A', 0x01, 'A', 'A'}},
      {"single byte", B("Z"), {0x00, 'Z'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c.row), c.expected);
  }
  // 129 bytes without runs: a literal of 128, then one of 1.
  Bytes distinct(129);
  for (size_t i = 0; i < distinct.size(); ++i) distinct[i] = static_cast<uint8_t>(i);
  Bytes expected = {0x7F};
  for (int i = 0; i < 128; ++i) expected.push_back(static_cast<uint8_t>(i));
  expected.push_back(0x00);
  expected.push_back(128);
  EXPECT_EQ(Encode(distinct), expected);
}

TEST(PackBitsDecoder, OvershootingRunsAreDroppedAndTheNextRowStartsClean) {
  // Row 1: literal "ab", then a run of four 'c' of which two fit; row 2 starts at the next
  // control byte: a no-op, literal "xyz", then a run of three 'q' of which one fits.
  const Bytes data = {0x01, 'a', 'b', 0xFD, 'c', 0x80, 0x02, 'x', 'y', 'z', 0xFE, 'q'};
  const std::vector<Bytes> rows = Decode(data, 4, 3);
  EXPECT_EQ(rows[0], B("abcc"));
  EXPECT_EQ(rows[1], (Bytes{'x', 'y', 'z', 'q'}));
  // Nothing is left for row 3.
  EXPECT_EQ(rows[2], Bytes(4, 0));
}

TEST(PackBitsDecoder, TruncatedDataFillsTheRestWithZeros) {
  std::vector<int64_t> produced;
  // A literal of 5 with only 2 bytes left; a run without its byte.
  const std::vector<Bytes> rows = Decode({0x04, 'a', 'b'}, 4, 1, &produced);
  EXPECT_EQ(rows[0], (Bytes{'a', 'b', 0, 0}));
  EXPECT_EQ(produced[0], 2);
  produced.clear();
  EXPECT_EQ(Decode({0xFD}, 3, 1, &produced)[0], Bytes(3, 0));
  EXPECT_EQ(produced[0], 0);
  // Random bytes: every read stays inside the data.
  std::mt19937 rng(4);
  for (int i = 0; i < 200; ++i) {
    Bytes junk(rng() % 300);
    for (auto& b : junk) b = static_cast<uint8_t>(rng());
    Decode(junk, 1 + rng() % 100, 10);
  }
}

TEST(PackBitsCodec, RowsRoundTrip) {
  std::mt19937 rng(8);
  for (int i = 0; i < 100; ++i) {
    const size_t length = 1 + rng() % 1000;
    Bytes row(length);
    for (size_t x = 0; x < length;) {  // runs of random lengths, some of them single bytes
      const size_t run = std::min<size_t>(length - x, 1 + rng() % (i % 2 ? 3 : 300));
      std::fill(row.begin() + x, row.begin() + x + run, static_cast<uint8_t>(rng() % 4));
      x += run;
    }
    Bytes two = Encode(row);
    const Bytes second = Encode(row);
    two.insert(two.end(), second.begin(), second.end());
    const std::vector<Bytes> rows = Decode(two, static_cast<int64_t>(length), 2);
    EXPECT_EQ(rows[0], row);
    EXPECT_EQ(rows[1], row);
  }
}

// Accepts at most `limit` bytes per write.
class ShortStream : public TMemoryStream {
 public:
  explicit ShortStream(int64_t limit) : limit_(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    return TMemoryStream::Write(buffer, std::min(count, limit_));
  }

 private:
  int64_t limit_;
};

class ThrowingStream : public TMemoryStream {
 public:
  int64_t Write(const void*, int64_t) override { throw std::runtime_error("disk full"); }
};

TEST(WriteChecked, ShortOrFailingWritesAreFaults) {
  const Bytes row = B("ABCDEFGH");
  ShortStream roomy(100);
  EXPECT_EQ(EncodePackBitsRow(row.data(), 8, roomy), CodecFault::kNone);
  ShortStream tight(3);
  EXPECT_EQ(EncodePackBitsRow(row.data(), 8, tight), CodecFault::kWriteFailed);
  // The flag of the writer's own steps stays set.
  bool abort = false;
  WriteChecked(tight, abort, row.data(), 8);
  EXPECT_TRUE(abort);
  WriteChecked(roomy, abort, row.data(), 1);
  EXPECT_TRUE(abort);
  ThrowingStream throwing;
  bool written = true;
  EXPECT_NO_THROW(written = WriteChecked(throwing, row.data(), 8));
  EXPECT_FALSE(written);
}

}  // namespace
