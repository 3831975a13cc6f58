/*
 * Decodes a strip's .xz stream through liblzma's streaming interface into one buffer that doubles
 * when full. Unless memory runs out, the byte count is reported even with a fault, so output made
 * before damage stays usable.
 */
#include "io/codecs/lzma.h"

#include <lzma.h>

#include <new>

#include "io/codecs/whole_strip.h"

namespace {

class LzmaDecoder final : public WholeStripDecoder {
 public:
  using WholeStripDecoder::WholeStripDecoder;

 private:
  // Decoded a piece at a time, so that what comes before damage is kept.
  CodecFault Decode(const uint8_t* data, int64_t length, std::vector<uint8_t>& out,
                    int64_t& size) override {
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&s, UINT64_MAX, 0) != LZMA_OK) throw std::bad_alloc();
    s.next_in = data;
    s.avail_in = static_cast<size_t>(length);
    out.resize(static_cast<size_t>(std::max<int64_t>(RowLength(), 4 * length)));
    CodecFault fault = CodecFault::kNone;
    for (;;) {
      // Set again on each pass because resize may move the buffer; total_out marks where the
      // output so far ends.
      s.next_out = out.data() + s.total_out;
      s.avail_out = out.size() - s.total_out;
      const lzma_ret result = lzma_code(&s, LZMA_FINISH);
      if (result == LZMA_STREAM_END) break;
      if (result == LZMA_MEM_ERROR) {
        lzma_end(&s);
        throw std::bad_alloc();
      }
      // No progress with all input consumed means the stream was cut short; with input left, the
      // same result counts as kLzmaData.
      if (result == LZMA_BUF_ERROR && s.avail_in == 0) {
        fault = CodecFault::kDataEnded;
        break;
      }
      if (result != LZMA_OK) {
        fault = CodecFault::kLzmaData;
        break;
      }
      if (s.avail_out == 0) out.resize(2 * out.size());
    }
    size = static_cast<int64_t>(s.total_out);
    lzma_end(&s);
    return fault;
  }
};

}  // namespace

std::unique_ptr<StripDecoder> MakeLzmaDecoder(const StripCodecSetup& setup) {
  return std::make_unique<LzmaDecoder>(setup);
}
