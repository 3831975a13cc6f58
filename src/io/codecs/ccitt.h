// CCITT fax strip codecs for bilevel TIFF: Compression 2 (Modified Huffman, byte-aligned rows),
// 3 (T.4 Group 3, one- or two-dimensional) and 4 (T.6 Group 4), one row per call.
//
// Rows are ceil(width / 8) bytes, pixel 0 in the most significant bit of byte 0. Colours differ
// by direction: decoders deliver set bits for white (and start every row all white), encoders
// take set bits for black. Bits past the width in the last byte are ignored by the encoders and
// left white by the decoders.
//
// FillOrder: 2 means the strip's bytes are filled least significant bit first; any other value
// means most significant bit first.
#pragma once

#include <cstdint>
#include <vector>

#include "io/codecs/strip_codec.h"
#include "platform/stream.h"

// The codecs behind the strip interface, by Compression and T4Options of the setup: the row
// pieces below, with the state of a strip kept in the codec.
std::unique_ptr<StripDecoder> MakeFaxDecoder(const StripCodecSetup& setup);
std::unique_ptr<StripEncoder> MakeFaxEncoder(const StripCodecSetup& setup);

// ---------------------------------------------------------------------------------------------
// Decoders. They never read outside data[0 .. count): bits past the end read as 0, and reading
// at or past the end acts as an end of line. Damaged data gives damaged rows and the fault met
// first in the row: kFaxNoCode for bits that match no code where one must come (fill bits and
// ends of line are codes), kFaxDataEnded for a row the data ends in. Only running out of memory
// throws (std::bad_alloc).

// The strip being decoded and where its next row starts.
struct FaxDecoderState {
  const uint8_t* data = nullptr;
  int64_t count = 0;
  int fillOrder = 1;
  int width = 0;
  // Two-dimensional rows: twelve or more 0 bits followed by a 1 count as an end of line (T.4;
  // T.6 with fill bits). Without it, twelve 0 bits are skipped.
  bool endOfLineWithFill = false;
  int64_t bitPosition = 0;  // counted from data[0]; may lie past the data's end
  // Two-dimensional rows: the previous row, ceil(width / 8) bytes, all white (0xFF) at the start
  // of the strip; each decoded row is copied into it.
  std::vector<uint8_t> referenceRow;
};

// Starts the state on a strip: position 0, the reference row all white.
void BeginFaxStrip(FaxDecoderState& s, const uint8_t* data, int64_t count);

// Group 3 strips: the ends of line in front of the first row's own (the page's opening end of
// line, repeated ones, with their fill bits and, with `tagBits`, their tag bits) are skipped, so
// that they make no rows of their own.
void SkipLeadingEndsOfLine(FaxDecoderState& s, bool tagBits);

// One Modified Huffman row; the next row starts on the byte boundary after it (at most at the
// data's end).
CodecFault FaxDecodeRowMH(FaxDecoderState& s, uint8_t* row);

// One T.4 one-dimensional row; the next row starts at the bit after it (rows are not
// byte-aligned). End-of-line codes and fill bits in front of the row are skipped; an end of line
// inside the row ends it, a pending black run reaching to the row end.
CodecFault FaxDecodeRow1D(FaxDecoderState& s, uint8_t* row);

// One two-dimensional row (T.4 two-dimensional, or T.6) coded against the reference row. An end
// of line at the row start is followed by the T.4 tag bit: 1 codes the row one-dimensionally,
// 0 two-dimensionally. An end of line later in the row ends it and is left for the next row.
// The uncompressed-mode extension is decoded. `row` is not the reference row.
CodecFault FaxDecodeRow2D(FaxDecoderState& s, uint8_t* row);

// ---------------------------------------------------------------------------------------------
// Encoders. `row` nullptr means end of strip. Each call writes the whole bytes it completed with
// one WriteChecked call (a short write gives kWriteFailed); the bits of an unfinished last byte
// stay in the state until the next call. The end-of-strip call writes the last byte, 0-filled,
// and leaves the state as at the start of a strip.

// The geometry and the per-strip state of the row encoders: the reference row (empty at the
// start of a strip; released again at its end) and the pending bits.
struct FaxEncoderState {
  int width = 0;
  int fillOrder = 1;
  std::vector<uint8_t> referenceRow;
  int pendingBits = 0;  // 0 .. 7
  uint8_t pendingByte = 0;
};

// Compression 2: one-dimensional codes, 0 bits to the next byte boundary, written at once. The
// end-of-strip call does nothing.
CodecFault FaxEncodeRowMH(FaxEncoderState& s, const uint8_t* row, TStream& stream);

// Compression 3, one-dimensional: every row is an end of line and the row's codes, with no
// alignment between rows; the end of strip fills the last byte with 0 bits.
CodecFault FaxEncodeRow1D(FaxEncoderState& s, const uint8_t* row, TStream& stream);

// Compression 3, two-dimensional: every row is an end of line, a tag bit and the row: 1 and
// one-dimensional codes for the first row of the strip, 0 and two-dimensional codes against the
// previous row for every later one. The end of strip adds one more end of line, fills the last
// byte and releases the reference row.
CodecFault FaxEncodeRow2D(FaxEncoderState& s, const uint8_t* row, TStream& stream);

// Compression 4: two-dimensional codes against the previous row (all white for the first row of
// the strip). The end of strip writes the end of facsimile block (two ends of line), fills the
// last byte and releases the reference row.
CodecFault FaxEncodeRowG4(FaxEncoderState& s, const uint8_t* row, TStream& stream);
