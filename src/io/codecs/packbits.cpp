#include "io/codecs/packbits.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "io/codecs/write_checked.h"

int64_t DecodePackBitsRow(PackBitsStrip& strip, uint8_t* row, int64_t rowLength) {
  const uint8_t* const data = strip.data;
  const int64_t count = strip.length;
  int64_t pos = strip.pos;
  int64_t out = 0;
  while (out < rowLength && pos < count) {
    if (pos + 129 <= count && out + 128 <= rowLength) {
      // Room for the longest literal or run on both sides: copy or fill 128 bytes whatever the
      // length (a fixed size the compiler turns into a few moves); the surplus is overwritten.
      const int n = static_cast<int8_t>(data[pos]);
      if (n >= 0) {
        std::memcpy(row + out, data + pos + 1, 128);
        out += n + 1;
        pos += n + 2;
      } else if (n != -128) {
        std::memset(row + out, data[pos + 1], 128);
        out += 1 - n;
        pos += 2;
      } else {
        pos += 1;
      }
      continue;
    }
    const int n = static_cast<int8_t>(data[pos++]);
    if (n >= 0) {
      const int64_t literal = n + 1;
      const int64_t available = std::min(literal, count - pos);
      const int64_t kept = std::min(available, rowLength - out);
      std::memcpy(row + out, data + pos, static_cast<size_t>(kept));
      out += kept;
      pos += available;
    } else if (n != -128) {
      if (pos >= count) break;
      const int64_t kept = std::min<int64_t>(1 - n, rowLength - out);
      std::memset(row + out, data[pos++], static_cast<size_t>(kept));
      out += kept;
    }
  }
  strip.pos = pos;
  if (out < rowLength) std::memset(row + out, 0, static_cast<size_t>(rowLength - out));
  return out;
}

namespace {

// Length of the run of bytes equal to row[pos], at most 128.
int64_t RunAt(const uint8_t* row, int64_t count, int64_t pos) {
  const int64_t limit = std::min<int64_t>(count - pos, 128);
  const uint8_t b = row[pos];
  int64_t run = 1;
  while (run < limit && row[pos + run] == b) ++run;
  return run;
}

uint8_t* FlushLiteral(uint8_t* out, const uint8_t* start, int64_t length) {
  if (length == 0) return out;
  *out++ = static_cast<uint8_t>(length - 1);
  std::memcpy(out, start, static_cast<size_t>(length));
  return out + length;
}

}  // namespace

CodecFault EncodePackBitsRow(const uint8_t* row, int64_t count, TStream& stream) {
  if (count <= 0) return CodecFault::kNone;
  // Worst case: all literals, one control byte per 128 bytes.
  thread_local std::vector<uint8_t> buffer;
  buffer.resize(static_cast<size_t>(count + count / 128 + 1));
  uint8_t* out = buffer.data();
  int64_t pos = 0;
  int64_t literalStart = 0;
  while (pos < count) {
    const int64_t run = RunAt(row, count, pos);
    if (run >= 4) {
      out = FlushLiteral(out, row + literalStart, pos - literalStart);
      *out++ = static_cast<uint8_t>(1 - run);
      *out++ = row[pos];
      pos += run;
      literalStart = pos;
      continue;
    }
    // The bytes of a run shorter than 4 all start runs shorter than 4, so they join the literal
    // together, up to the literal's limit of 128.
    const int64_t step = std::min(run, literalStart + 128 - pos);
    pos += step;
    if (pos - literalStart == 128) {
      out = FlushLiteral(out, row + literalStart, 128);
      literalStart = pos;
    }
  }
  out = FlushLiteral(out, row + literalStart, pos - literalStart);
  return WriteChecked(stream, buffer.data(), out - buffer.data()) ? CodecFault::kNone
                                                                  : CodecFault::kWriteFailed;
}

namespace {

class PackBitsDecoder final : public StripDecoder {
 public:
  explicit PackBitsDecoder(const StripCodecSetup& setup) : rowLength_(setup.RowLength) {}

  void Begin(const uint8_t* data, int64_t length) override {
    strip_ = {data, length, 0};
    status_.Restart();
  }

  // Data that ends inside a row is the row's fault (its rest 0); past the data there is none.
  CodecStatus DecodeRow(uint8_t* room, const uint8_t*& row) override {
    if (strip_.pos >= strip_.length) {
      row = nullptr;
      return status_.Status();
    }
    const int64_t made = DecodePackBitsRow(strip_, room, rowLength_);
    row = room;
    return status_.RowDone(made < rowLength_ ? CodecFault::kDataEnded : CodecFault::kNone);
  }

 private:
  const int64_t rowLength_;
  PackBitsStrip strip_;
  StripStatus status_;
};

class PackBitsEncoder final : public StripEncoder {
 public:
  explicit PackBitsEncoder(const StripCodecSetup& setup) : rowLength_(setup.RowLength) {}

  CodecStatus EncodeRow(const uint8_t* row, TStream& stream) override {
    return status_.RowDone(EncodePackBitsRow(row, rowLength_, stream));
  }

  CodecStatus EndStrip(TStream&) override { return status_.Finish(); }

 private:
  const int64_t rowLength_;
  StripStatus status_;
};

}  // namespace

std::unique_ptr<StripDecoder> MakePackBitsDecoder(const StripCodecSetup& setup) {
  return std::make_unique<PackBitsDecoder>(setup);
}

std::unique_ptr<StripEncoder> MakePackBitsEncoder(const StripCodecSetup& setup) {
  return std::make_unique<PackBitsEncoder>(setup);
}
