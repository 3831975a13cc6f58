// The fax codecs behind the strip interface: the row pieces of the compression and its options,
// with the strip's state.
#include <cstring>

#include "io/codecs/ccitt.h"
#include "io/tiff/tags.h"

namespace {

using RowDecode = CodecFault (*)(FaxDecoderState&, uint8_t*);
using RowEncode = CodecFault (*)(FaxEncoderState&, const uint8_t*, TStream&);

// The option bit counts for T.4 alone: T.6 is two-dimensional whatever T4Options holds, and
// Modified Huffman never is.
bool TwoDimensional(const StripCodecSetup& setup) {
  return setup.Compression == kCompressionCcittT6 ||
         (setup.Compression == kCompressionCcittT4 && (setup.T4Options & kT4Options2D) != 0);
}

RowDecode RowDecodeFor(const StripCodecSetup& setup) {
  if (setup.Compression == kCompressionCcittRle) return FaxDecodeRowMH;
  // T.6 and two-dimensional T.4 share a decoder, since it reads a tag bit only after an end of
  // line at the row start.
  return TwoDimensional(setup) ? FaxDecodeRow2D : FaxDecodeRow1D;
}

RowEncode RowEncodeFor(const StripCodecSetup& setup) {
  if (setup.Compression == kCompressionCcittRle) return FaxEncodeRowMH;
  // Tested before TwoDimensional, which is true for T.6 as well: FaxEncodeRow2D would put an end
  // of line and a tag bit before each row.
  if (setup.Compression == kCompressionCcittT6) return FaxEncodeRowG4;
  return TwoDimensional(setup) ? FaxEncodeRow2D : FaxEncodeRow1D;
}

// Holds one strip's state at a time; Begin must come before the strip's first DecodeRow, and rows
// are then decoded in order, each starting where the last one stopped.
class FaxDecoder final : public StripDecoder {
 public:
  explicit FaxDecoder(const StripCodecSetup& setup)
      : decodeRow_(RowDecodeFor(setup)),
        rowLength_(setup.RowLength),
        groupThree_(setup.Compression == kCompressionCcittT4),
        twoDimensional_(TwoDimensional(setup)) {
    state_.fillOrder = setup.FillOrder;
    state_.width = setup.Width;
    // Group 3 ends its lines with fill bits as it likes; Group 4 only when its options say so.
    state_.endOfLineWithFill =
        setup.Compression == kCompressionCcittT4 || (setup.T4Options & kT4OptionsFillBits) != 0;
  }

  void Begin(const uint8_t* data, int64_t length) override {
    BeginFaxStrip(state_, data, length);
    // Needs the position BeginFaxStrip has just reset, and moves it on to the first row.
    if (groupThree_) SkipLeadingEndsOfLine(state_, twoDimensional_);
    status_.Restart();
  }

  CodecStatus DecodeRow(uint8_t* room, const uint8_t*& row) override {
    row = room;
    // A strip that ends early leaves its last rows white, the page's background.
    if (state_.bitPosition >= state_.count * 8) {
      // The state is left untouched, so every further row of the strip ends here too, until the
      // next Begin. An empty strip gives only such rows.
      std::memset(room, 0xFF, static_cast<size_t>(rowLength_));
      return status_.RowDone(CodecFault::kFaxDataEnded);
    }
    return status_.RowDone(decodeRow_(state_, room));
  }

 private:
  const RowDecode decodeRow_;
  const int64_t rowLength_;
  const bool groupThree_, twoDimensional_;
  FaxDecoderState state_;
  StripStatus status_;
};

class FaxEncoder final : public StripEncoder {
 public:
  explicit FaxEncoder(const StripCodecSetup& setup) : encodeRow_(RowEncodeFor(setup)) {
    state_.width = setup.Width;
    state_.fillOrder = setup.FillOrder;
  }

  // row must not be null here: the row encoders take null as the end of the strip.
  CodecStatus EncodeRow(const uint8_t* row, TStream& stream) override {
    return status_.RowDone(encodeRow_(state_, row, stream));
  }

  CodecStatus EndStrip(TStream& stream) override {
    // The null row flushes pending bits and resets the state for another strip; its fault is noted
    // before Finish gives the result.
    status_.Note(encodeRow_(state_, nullptr, stream));
    return status_.Finish();
  }

 private:
  const RowEncode encodeRow_;
  FaxEncoderState state_;
  StripStatus status_;
};

}  // namespace

// setup must name one of the three fax compressions: any other value falls through to
// one-dimensional T.4 rows.
std::unique_ptr<StripDecoder> MakeFaxDecoder(const StripCodecSetup& setup) {
  return std::make_unique<FaxDecoder>(setup);
}

std::unique_ptr<StripEncoder> MakeFaxEncoder(const StripCodecSetup& setup) {
  return std::make_unique<FaxEncoder>(setup);
}
