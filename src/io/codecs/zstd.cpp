/*
 * Decodes and encodes strips with libzstd contexts that each codec object owns and reuses from
 * strip to strip. Decoding streams into a growing buffer and keeps what was made before a fault;
 * encoding compresses the gathered rows in a single call.
 */
#include "io/codecs/zstd.h"

#include <zstd.h>

#include <algorithm>
#include <new>
#include <vector>

#include "io/codecs/whole_strip.h"

namespace {

class ZstdDecoder final : public WholeStripDecoder {
 public:
  explicit ZstdDecoder(const StripCodecSetup& setup)
      : WholeStripDecoder(setup), stream_(ZSTD_createDStream()) {}
  ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }
  // The context is a raw pointer freed in the destructor, so a copy would free it twice.
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

 private:
  // Decoded a piece at a time, so that what comes before damage is kept.
  CodecFault Decode(const uint8_t* data, int64_t length, std::vector<uint8_t>& out,
                    int64_t& size) override {
    // A failed creation in the constructor shows up only here, at the first strip with data.
    if (!stream_) throw std::bad_alloc();
    // Drops whatever state a damaged or cut-off previous strip left in the context.
    ZSTD_initDStream(stream_);
    ZSTD_inBuffer in{data, static_cast<size_t>(length), 0};
    // A first guess, at least one row: rows of 1000 bytes and 200 bytes of data give 1000. It is
    // never 0, as Begin calls this only with both lengths positive, so doubling always grows it.
    out.resize(static_cast<size_t>(std::max<int64_t>(RowLength(), 4 * length)));
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    for (;;) {
      const size_t left = ZSTD_decompressStream(stream_, &o, &in);
      // Set before the error test, so that the rows decoded ahead of damage can still be handed
      // out.
      size = static_cast<int64_t>(o.pos);
      if (ZSTD_isError(left)) return CodecFault::kZstdData;
      if (left == 0) return CodecFault::kNone;  // the frame is complete
      // Input used up proves the end only while output has room; with a full buffer the library
      // may still hold decoded bytes, so the buffer grows first.
      if (o.pos < o.size && in.pos == in.size) return CodecFault::kDataEnded;
      if (o.pos == o.size) {
        out.resize(2 * out.size());
        // Growing may move the bytes; o.pos stays, so decoding goes on after them.
        o.dst = out.data();
        o.size = out.size();
      }
    }
  }

  ZSTD_DStream* stream_;
};

class ZstdEncoder final : public WholeStripEncoder {
 public:
  // A level outside the library's range is brought to its nearest end, so 0 becomes 1.
  explicit ZstdEncoder(const StripCodecSetup& setup)
      : WholeStripEncoder(setup),
        level_(std::clamp(setup.Level, 1, ZSTD_maxCLevel())),
        context_(ZSTD_createCCtx()) {}
  ~ZstdEncoder() override { ZSTD_freeCCtx(context_); }
  ZstdEncoder(const ZstdEncoder&) = delete;
  ZstdEncoder& operator=(const ZstdEncoder&) = delete;

 private:
  // One frame a strip; a frame that knows its size up front takes the window it needs, no more.
  size_t Compress(const std::vector<uint8_t>& rows, std::vector<uint8_t>& out) override {
    if (!context_) throw std::bad_alloc();
    out.resize(ZSTD_compressBound(rows.size()));
    const size_t made =
        ZSTD_compressCCtx(context_, out.data(), out.size(), rows.data(), rows.size(), level_);
    if (ZSTD_isError(made)) throw std::bad_alloc();
    return made;
  }

  const int level_;
  ZSTD_CCtx* context_;
};

}  // namespace

std::unique_ptr<StripDecoder> MakeZstdDecoder(const StripCodecSetup& setup) {
  return std::make_unique<ZstdDecoder>(setup);
}

std::unique_ptr<StripEncoder> MakeZstdEncoder(const StripCodecSetup& setup) {
  return std::make_unique<ZstdEncoder>(setup);
}
