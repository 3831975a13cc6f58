/*
 * Decodes and encodes a strip as one zlib stream held whole in memory. Each libdeflate call takes
 * the full input and needs room for the full result, so the decoder retries with a growing buffer,
 * while the encoder asks for an upper bound first. A libdeflate handle that could not be allocated
 * shows only at first use, as std::bad_alloc.
 */
#include "io/codecs/deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <new>
#include <vector>

#include "io/codecs/whole_strip.h"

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
    // For 100 bytes and rows of 50, room starts at 400, doubles up to 102400 and stops at 103250.
    // Adding RowLength keeps the upper limit from falling below the lower one, which clamp
    // requires, even when length is 0.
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
      // Only lack of room is worth another try, which decodes again from the first byte; at the
      // limit, no valid stream could need more.
      if (result != LIBDEFLATE_INSUFFICIENT_SPACE || room >= most) return CodecFault::kDeflateData;
      room = std::min(2 * room, most);
    }
  }

  libdeflate_decompressor* decompressor_;
};

class DeflateEncoder final : public WholeStripEncoder {
 public:
  // Level 0 becomes 1 and 20 becomes 12.
  explicit DeflateEncoder(const StripCodecSetup& setup)
      : WholeStripEncoder(setup),
        compressor_(libdeflate_alloc_compressor(std::clamp(setup.Level, 1, 12))) {}
  ~DeflateEncoder() override { libdeflate_free_compressor(compressor_); }
  DeflateEncoder(const DeflateEncoder&) = delete;
  DeflateEncoder& operator=(const DeflateEncoder&) = delete;

 private:
  // zlib framing, as compression 8 has it.
  size_t Compress(const std::vector<uint8_t>& rows, std::vector<uint8_t>& out) override {
    if (!compressor_) throw std::bad_alloc();
    // The bound covers the worst case, so out is usually longer than the stream and the returned
    // count marks its end.
    out.resize(libdeflate_zlib_compress_bound(compressor_, rows.size()));
    const size_t made =
        libdeflate_zlib_compress(compressor_, rows.data(), rows.size(), out.data(), out.size());
    if (made == 0) throw std::bad_alloc();
    return made;
  }

  libdeflate_compressor* compressor_;
};

}  // namespace

std::unique_ptr<StripDecoder> MakeDeflateDecoder(const StripCodecSetup& setup) {
  return std::make_unique<DeflateDecoder>(setup);
}

std::unique_ptr<StripEncoder> MakeDeflateEncoder(const StripCodecSetup& setup) {
  return std::make_unique<DeflateEncoder>(setup);
}
