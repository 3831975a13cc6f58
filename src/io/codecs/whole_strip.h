// The shape of the strip codecs whose libraries code a strip at once (Deflate, ZSTD, LZMA,
// WebP). Decoders: Begin decodes the strip, and its rows are handed out of the decoded bytes.
// Data that does not decode keeps the bytes decoded before the fault; the fault is the strip's
// where its rows run out, so a strip whose rows are all there is whole whatever follows them.
// Encoders: the rows are gathered, then compressed and written at once when the strip ends.
#pragma once

#include <cstdint>
#include <vector>

#include "io/codecs/strip_codec.h"
#include "io/codecs/write_checked.h"

class WholeStripDecoder : public StripDecoder {
 public:
  explicit WholeStripDecoder(const StripCodecSetup& setup) : rowLength_(setup.RowLength) {}

  void Begin(const uint8_t* data, int64_t length) final {
    status_.Restart();
    fault_ = CodecFault::kNone;
    pos_ = size_ = 0;
    if (length > 0 && rowLength_ > 0) fault_ = Decode(data, length, out_, size_);
  }

  CodecStatus DecodeRow(uint8_t*, const uint8_t*& row) final {
    row = nullptr;
    if (rowLength_ <= 0) return status_.Note(CodecFault::kRowUnusable);
    if (size_ - pos_ < rowLength_) return status_.Note(fault_);
    row = out_.data() + pos_;
    pos_ += rowLength_;
    return status_.RowDone(CodecFault::kNone);
  }

 protected:
  int64_t RowLength() const { return rowLength_; }
  // Decodes the strip into `out`, `size` bytes of it; the fault of data that does not decode.
  virtual CodecFault Decode(const uint8_t* data, int64_t length, std::vector<uint8_t>& out,
                            int64_t& size) = 0;

 private:
  const int64_t rowLength_;
  std::vector<uint8_t> out_;
  int64_t pos_ = 0, size_ = 0;
  CodecFault fault_ = CodecFault::kNone;
  StripStatus status_;
};

class WholeStripEncoder : public StripEncoder {
 public:
  explicit WholeStripEncoder(const StripCodecSetup& setup) : rowLength_(setup.RowLength) {}

  CodecStatus EncodeRow(const uint8_t* row, TStream&) final {
    rows_.insert(rows_.end(), row, row + rowLength_);
    return status_.RowDone(CodecFault::kNone);
  }

  CodecStatus EndStrip(TStream& stream) final {
    const size_t made = Compress(rows_, out_);
    rows_.clear();
    if (!WriteChecked(stream, out_.data(), static_cast<int64_t>(made)))
      status_.Note(CodecFault::kWriteFailed);
    return status_.Finish();
  }

 protected:
  // Compresses the strip's rows into `out` (sized as needed); returns the bytes made. Room is
  // taken from the library's bound, so only running out of memory can fail, and throws.
  virtual size_t Compress(const std::vector<uint8_t>& rows, std::vector<uint8_t>& out) = 0;

 private:
  const int64_t rowLength_;
  std::vector<uint8_t> rows_, out_;
  StripStatus status_;
};
