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

#include "platform/stream.h"

// ---------------------------------------------------------------------------------------------
// Decoders. They never read outside data[0 .. count): bits past the end read as 0, and reading
// at or past the end acts as an end of line. Damaged data gives damaged rows, never an error;
// only running out of memory throws (std::bad_alloc).

// One Modified Huffman row starting at data[0]. Returns the bytes consumed (the row's bits
// rounded up to whole bytes), at most `count`; the caller advances by it, so every row starts on
// a byte boundary.
int64_t FaxDecodeRowMH(uint8_t* row, const uint8_t* data, int64_t count, int fillOrder, int width);

// One T.4 one-dimensional row starting at `bitPosition` (counted from data[0]); returns the bit
// position after it, where the next row starts (rows are not byte-aligned). End-of-line codes
// and fill bits in front of the row are skipped; an end of line inside the row ends it, a
// pending black run reaching to the row end. The result may lie past the data's end.
int64_t FaxDecodeRow1D(uint8_t* row, const uint8_t* data, int64_t count, int fillOrder,
                       int64_t bitPosition, int width);

// One two-dimensional row (T.4 two-dimensional, or T.6) starting at `bitPosition`, coded against
// `referenceRow` (the previous row, ceil(width / 8) bytes): set it all white (0xFF bytes) at the
// start of every strip; the decoder copies each new row into it. Returns the bit position after
// the row. An end of line at the row start is followed by the T.4 tag bit: 1 codes the row one-
// dimensionally, 0 two-dimensionally. An end of line later in the row ends it and is left for the
// next row. With `endOfLineWithFill` (T.4), twelve or more 0 bits followed by a 1 count as an
// end of line; without it (T.6), twelve 0 bits are skipped. The uncompressed-mode extension is
// decoded. `row` and `referenceRow` are separate buffers.
int64_t FaxDecodeRow2D(uint8_t* row, const uint8_t* data, int64_t count, bool endOfLineWithFill,
                       int fillOrder, int64_t bitPosition, uint8_t* referenceRow, int width);

// ---------------------------------------------------------------------------------------------
// Encoders. `row` nullptr means end of strip. Each call writes the whole bytes it completed with
// one WriteChecked call (a short write sets `abortFlag`); the bits of an unfinished last byte stay
// in (pendingBits, pendingByte) until the next call. The caller keeps that state per strip and
// resets it before each strip (FaxEncoderState{} does); the end-of-strip call writes the last
// byte, 0-filled.

// Per-strip state of the row encoders: the reference row (empty at the start of a strip;
// released again at its end) and the pending bits.
struct FaxEncoderState {
  std::vector<uint8_t> referenceRow;
  int pendingBits = 0;  // 0 .. 7
  uint8_t pendingByte = 0;
};

// Compression 2: one-dimensional codes, 0 bits to the next byte boundary, written at once. The
// end-of-strip call does nothing.
void FaxEncodeRowMH(const uint8_t* row, int width, TStream& stream, int fillOrder, bool& abortFlag);

// Compression 3, one-dimensional: every row is an end of line and the row's codes, with no
// alignment between rows; the end of strip fills the last byte with 0 bits.
void FaxEncodeRow1D(const uint8_t* row, int width, TStream& stream, int fillOrder, bool& abortFlag,
                    int& pendingBits, uint8_t& pendingByte);

// Compression 3, two-dimensional: every row is an end of line, a tag bit and the row: 1 and
// one-dimensional codes for the first row of the strip, 0 and two-dimensional codes against the
// previous row for every later one. The end of strip adds one more end of line, fills the last
// byte and releases the reference row.
void FaxEncodeRow2D(const uint8_t* row, int width, TStream& stream, int fillOrder, bool& abortFlag,
                    std::vector<uint8_t>& referenceRow, int& pendingBits, uint8_t& pendingByte);

// Compression 4: two-dimensional codes against the previous row (all white for the first row of
// the strip). The end of strip writes the end of facsimile block (two ends of line), fills the
// last byte and releases the reference row.
void FaxEncodeRowG4(const uint8_t* row, int width, TStream& stream, int fillOrder, bool& abortFlag,
                    std::vector<uint8_t>& referenceRow, int& pendingBits, uint8_t& pendingByte);
