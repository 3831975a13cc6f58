#include "io/codecs/deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <new>
#include <vector>

#include "io/codecs/whole_strip.h"
#include "io/codecs/write_checked.h"

namespace {

// Deflate makes at most 1032 bytes of one.
constexpr int64_t kMostRatio = 1032;

class DeflateDecoder final : public WholeStripDecoder {
 public:
  explicit DeflateDecoder(const StripCodecSetup& setup)
      : WholeStripDecoder(setup), decompressor_(libdeflate_alloc_decompressor()) {}
  ~DeflateDecoder() override { libdeflate_free_decompressor(decompressor_); }
  DeflateDecoder(const DeflateDecoder&) = delete;
  DeflateDecoder& operator=(const DeflateDecoder&) = delete;

 private:
  // The strip's size is not known before it is decoded: room is doubled until it holds it.
  CodecFault Decode(const uint8_t* data, int64_t length, std::vector<uint8_t>& out,
                    int64_t& size) override {
    if (!decompressor_) throw std::bad_alloc();
    const int64_t most = kMostRatio * length + RowLength();
    int64_t room = std::clamp<int64_t>(4 * length, RowLength(), most);
    for (;;) {
      out.resize(static_cast<size_t>(room));
      size_t made = 0;
      const libdeflate_result result = libdeflate_zlib_decompress(
          decompressor_, data, static_cast<size_t>(length), out.data(), out.size(), &made);
      if (result == LIBDEFLATE_SUCCESS) {
        size = static_cast<int64_t>(made);
        return CodecFault::kNone;
      }
      if (result != LIBDEFLATE_INSUFFICIENT_SPACE || room >= most) return CodecFault::kDeflateData;
      room = std::min(2 * room, most);
    }
  }

  libdeflate_decompressor* decompressor_;
};

// libdeflate compresses whole buffers: the rows of a strip are gathered, then compressed and
// written at once when the strip ends.
class DeflateEncoder final : public StripEncoder {
 public:
  explicit DeflateEncoder(const StripCodecSetup& setup)
      : rowLength_(setup.RowLength),
        compressor_(libdeflate_alloc_compressor(std::clamp(setup.Level, 1, 12))) {}
  ~DeflateEncoder() override { libdeflate_free_compressor(compressor_); }
  DeflateEncoder(const DeflateEncoder&) = delete;
  DeflateEncoder& operator=(const DeflateEncoder&) = delete;

  CodecStatus EncodeRow(const uint8_t* row, TStream&) override {
    rows_.insert(rows_.end(), row, row + rowLength_);
    return status_.RowDone(CodecFault::kNone);
  }

  CodecStatus EndStrip(TStream& stream) override {
    if (!compressor_) throw std::bad_alloc();
    out_.resize(libdeflate_zlib_compress_bound(compressor_, rows_.size()));
    const size_t made =
        libdeflate_zlib_compress(compressor_, rows_.data(), rows_.size(), out_.data(), out_.size());
    rows_.clear();
    // The bound holds every compressed size; no room is the library's own failure.
    if (made == 0) throw std::bad_alloc();
    if (!WriteChecked(stream, out_.data(), static_cast<int64_t>(made)))
      status_.Note(CodecFault::kWriteFailed);
    return status_.Finish();
  }

 private:
  const int64_t rowLength_;
  libdeflate_compressor* compressor_;
  std::vector<uint8_t> rows_, out_;
  StripStatus status_;
};

}  // namespace

std::unique_ptr<StripDecoder> MakeDeflateDecoder(const StripCodecSetup& setup) {
  return std::make_unique<DeflateDecoder>(setup);
}

std::unique_ptr<StripEncoder> MakeDeflateEncoder(const StripCodecSetup& setup) {
  return std::make_unique<DeflateEncoder>(setup);
}
