#include "io/codecs/strip_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "io/codecs/lzw.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Compression {
  const char* name;
  int code;
  uint32_t t4Options;
};

const Compression kCompressions[] = {
    {"none", 1, 0},         {"Modified Huffman", 2, 0}, {"Group 3", 3, 0},
    {"Group 3 2-D", 3, 1},  {"Group 4", 4, 0},          {"LZW", 5, 0},
    {"PackBits", 32773, 0},
};

StripCodecSetup SetupFor(const Compression& c, int width) {
  StripCodecSetup setup;
  setup.Compression = c.code;
  setup.T4Options = c.t4Options;
  setup.Width = width;
  setup.RowLength = (width + 7) / 8;
  setup.LzwDecoder = DefaultTiffLzwDecoder;
  setup.LzwEncoder = DefaultTiffLzwEncoder;
  return setup;
}

// Bilevel rows of speckle, which every compression can hold.
std::vector<Bytes> SpeckleRows(int width, int rows) {
  std::mt19937 rng(3);
  std::vector<Bytes> out(rows, Bytes((width + 7) / 8));
  for (Bytes& row : out)
    for (uint8_t& b : row) b = static_cast<uint8_t>(rng() % 16 == 0 ? rng() : 0);
  return out;
}

// Accepts `limit` bytes in all.
class ShortStream : public TMemoryStream {
 public:
  explicit ShortStream(int64_t limit) : limit_(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t accepted = std::clamp<int64_t>(limit_ - Size(), 0, count);
    return accepted > 0 ? TMemoryStream::Write(buffer, accepted) : 0;
  }

 private:
  int64_t limit_;
};

// Every compression through the factories: two strips written with one encoder read back with
// one decoder (the fax decoders give white as 1 bits, the others the bytes as written).
TEST(StripCodec, EveryCompressionRoundTripsStripAfterStrip) {
  const int width = 120;
  const std::vector<Bytes> rows = SpeckleRows(width, 9);
  for (const Compression& c : kCompressions) {
    SCOPED_TRACE(c.name);
    const StripCodecSetup setup = SetupFor(c, width);
    const std::unique_ptr<StripEncoder> encoder = MakeStripEncoder(setup);
    const std::unique_ptr<StripDecoder> decoder = MakeStripDecoder(setup);
    ASSERT_TRUE(encoder && decoder);
    const bool fax = c.code >= 2 && c.code <= 4;
    for (int strip = 0; strip < 2; ++strip) {
      TMemoryStream stream;
      for (const Bytes& row : rows) EXPECT_TRUE(encoder->EncodeRow(row.data(), stream).Ok());
      EXPECT_TRUE(encoder->EndStrip(stream).Ok());
      decoder->Begin(stream.Memory(), stream.Size());
      Bytes room(static_cast<size_t>(setup.RowLength));
      for (const Bytes& expected : rows) {
        const uint8_t* row = nullptr;
        EXPECT_TRUE(decoder->DecodeRow(room.data(), row).Ok());
        ASSERT_NE(row, nullptr);
        Bytes got(row, row + setup.RowLength);
        if (fax)
          for (uint8_t& b : got) b = static_cast<uint8_t>(~b);
        EXPECT_EQ(got, expected);
      }
    }
  }
}

// For every compression (the fax row encoders among them).
TEST(StripCodec, AShortWriteGivesWriteFailedWithTheRowItFellShortIn) {
  const int width = 800;
  const std::vector<Bytes> rows = SpeckleRows(width, 40);
  for (const Compression& c : kCompressions) {
    SCOPED_TRACE(c.name);
    // The bytes written after each row and after the end of the strip; the stream takes half
    // of them.
    const std::unique_ptr<StripEncoder> sizing = MakeStripEncoder(SetupFor(c, width));
    TMemoryStream all;
    std::vector<int64_t> after;
    for (const Bytes& row : rows) {
      sizing->EncodeRow(row.data(), all);
      after.push_back(all.Size());
    }
    sizing->EndStrip(all);
    after.push_back(all.Size());
    const int64_t limit = all.Size() / 2;
    // The first row whose writes pass the limit (the end of the strip counts as the row after
    // the last).
    const int32_t expected = static_cast<int32_t>(
        std::find_if(after.begin(), after.end(), [&](int64_t n) { return n > limit; }) -
        after.begin());
    ShortStream stream(limit);
    const std::unique_ptr<StripEncoder> encoder = MakeStripEncoder(SetupFor(c, width));
    for (int32_t y = 0; y < static_cast<int32_t>(rows.size()); ++y)
      EXPECT_EQ(encoder->EncodeRow(rows[y].data(), stream).Ok(), y < expected) << y;
    const CodecStatus status = encoder->EndStrip(stream);
    EXPECT_EQ(status.Fault, CodecFault::kWriteFailed);
    EXPECT_EQ(status.Row, expected);
  }
}

TEST(StripCodec, RowDecodersWithoutDataLeftSayNoRowAndNoFault) {
  for (const int code : {1, 32773}) {
    SCOPED_TRACE(code);
    const std::unique_ptr<StripDecoder> decoder = MakeStripDecoder(SetupFor({"", code, 0}, 16));
    const Bytes strip = {0x01, 0x02, 0x03};  // one uncompressed row and a byte; a PackBits row
    decoder->Begin(strip.data(), static_cast<int64_t>(strip.size()));
    Bytes room(2);
    const uint8_t* row = nullptr;
    EXPECT_TRUE(decoder->DecodeRow(room.data(), row).Ok());
    EXPECT_NE(row, nullptr);
    EXPECT_TRUE(decoder->DecodeRow(room.data(), row).Ok());
    EXPECT_EQ(row, nullptr);
  }
}

// A replacement of the LZW procedures is what the factory makes.
int made = 0;
std::unique_ptr<StripDecoder> CountingLzwDecoder(const StripCodecSetup& setup) {
  ++made;
  return MakeLzwDecoder(setup);
}

TEST(StripCodec, TheFactoryMakesWhatTheSetupNamesAndNothingElse) {
  StripCodecSetup setup = SetupFor({"LZW", 5, 0}, 8);
  setup.LzwDecoder = CountingLzwDecoder;
  EXPECT_NE(MakeStripDecoder(setup), nullptr);
  EXPECT_EQ(made, 1);
  setup.LzwDecoder = nullptr;
  setup.LzwEncoder = nullptr;
  EXPECT_EQ(MakeStripDecoder(setup), nullptr);
  EXPECT_EQ(MakeStripEncoder(setup), nullptr);
  for (const int unknown : {6, 7, 34676, 0}) {
    setup.Compression = unknown;
    EXPECT_EQ(MakeStripDecoder(setup), nullptr) << unknown;
    EXPECT_EQ(MakeStripEncoder(setup), nullptr) << unknown;
  }
}

}  // namespace
