// Finding and measuring a JPEG stream inside a file, before libjpeg sees it.
#include <cstring>

#include "io/jpeg/jpeg_stream.h"

namespace {

constexpr int kSearchPositions = 100;
constexpr int kMeasureBuffer = 8192;

// Bytes of the stream one at a time through a buffer; Skip may move the position past the end,
// where every read fails.
class ByteReader {
 public:
  explicit ByteReader(TStream& stream)
      : stream_(stream), size_(stream.Size()), pos_(stream.Position()) {}

  bool Next(uint8_t& b) {
    if (pos_ < bufferStart_ || pos_ >= bufferStart_ + have_) {
      if (pos_ >= size_) return false;
      stream_.SetPosition(pos_);
      bufferStart_ = pos_;
      have_ = stream_.Read(buffer_, kMeasureBuffer);
      if (have_ <= 0) {
        have_ = 0;
        return false;
      }
    }
    b = buffer_[pos_ - bufferStart_];
    ++pos_;
    return true;
  }

  void Skip(int64_t count) { pos_ += count; }
  int64_t Position() const { return pos_; }

 private:
  TStream& stream_;
  const int64_t size_;
  int64_t pos_;
  int64_t bufferStart_ = 0;
  int64_t have_ = 0;
  uint8_t buffer_[kMeasureBuffer];
};

// Markers followed by a 16-bit segment length: the frame, table and scan headers and every
// APPn / COM segment; the rest stand alone (or, 0x00, are stuffing in entropy-coded data).
bool HasSegment(uint8_t m) {
  return (m >= 0xC0 && m <= 0xCF) || (m >= 0xDA && m <= 0xFE);
}

}  // namespace

int FindJPEGStartIn(const uint8_t* data, int64_t size) {
  for (int i = 0; i + 2 < size && i < kSearchPositions; ++i)
    if (data[i] == 0xFF && data[i + 1] == 0xD8 && data[i + 2] == 0xFF) return i;
  return -1;
}

bool FindJPEGStart(TStream& stream) {
  const int64_t start = stream.Position();
  uint8_t bytes[kSearchPositions + 2];
  const int at = FindJPEGStartIn(bytes, stream.Read(bytes, sizeof bytes));
  if (at < 0) return false;
  stream.SetPosition(start + at);
  return true;
}

int64_t MeasureJPEGStream(TStream& stream) {
  const int64_t start = stream.Position();
  ByteReader r(stream);
  uint8_t b = 0, m = 0;
  while (r.Next(b)) {
    if (b != 0xFF || !r.Next(m)) continue;
    if (m == 0xD9) break;
    if (!HasSegment(m)) continue;
    uint8_t hi = 0, lo = 0;
    if (!r.Next(hi) || !r.Next(lo)) break;
    const int length = (hi << 8) | lo;
    if (length > 2) r.Skip(length - 2);
  }
  stream.SetPosition(start);
  return r.Position() - start;
}
