/*
 * Passes rows through unchanged. The decoder steps a position through the caller's strip and
 * returns pointers into it, so the strip's bytes must outlive the rows; the encoder sends each row
 * straight to the stream and leaves the fault keeping to StripStatus.
 */
#include "io/codecs/uncompressed.h"

#include "io/codecs/write_checked.h"

namespace {

class UncompressedDecoder final : public StripDecoder {
 public:
  explicit UncompressedDecoder(const StripCodecSetup& setup) : rowLength_(setup.RowLength) {}

  void Begin(const uint8_t* data, int64_t length) override {
    data_ = data;
    length_ = length;
    pos_ = 0;
  }

  CodecStatus DecodeRow(uint8_t*, const uint8_t*& row) override {
    // A row length of 0 would never advance the position, and rows would come without end. With
    // rows of 100 bytes, a strip of 250 gives rows at 0 and 100; the last 50 bytes are left and
    // the status stays Ok.
    if (rowLength_ <= 0 || length_ - pos_ < rowLength_) {
      row = nullptr;
      return {};
    }
    row = data_ + pos_;
    pos_ += rowLength_;
    return {};
  }

 private:
  const int64_t rowLength_;
  const uint8_t* data_ = nullptr;
  int64_t length_ = 0;
  int64_t pos_ = 0;
};

class UncompressedEncoder final : public StripEncoder {
 public:
  explicit UncompressedEncoder(const StripCodecSetup& setup) : rowLength_(setup.RowLength) {}

  CodecStatus EncodeRow(const uint8_t* row, TStream& stream) override {
    return status_.RowDone(WriteChecked(stream, row, rowLength_) ? CodecFault::kNone
                                                                 : CodecFault::kWriteFailed);
  }

  CodecStatus EndStrip(TStream&) override { return status_.Finish(); }

 private:
  const int64_t rowLength_;
  StripStatus status_;
};

}  // namespace

std::unique_ptr<StripDecoder> MakeUncompressedDecoder(const StripCodecSetup& setup) {
  return std::make_unique<UncompressedDecoder>(setup);
}

std::unique_ptr<StripEncoder> MakeUncompressedEncoder(const StripCodecSetup& setup) {
  return std::make_unique<UncompressedEncoder>(setup);
}
