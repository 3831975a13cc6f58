// TIFF LZW (Compression 5): codes packed most significant bit first, clear code 256, end of
// information 257, widths 9 to 12 bits switched one code early (at 511, 1023 and 2047 codes).
// The decoder also reads the old variant, recognised by a strip that starts with the bytes 00 01
// (its clear code): codes least significant bit first, widths switched at 512, 1024 and 2048.
//
// Both directions work strip by strip through a state owned by the caller:
//
//   LzwDecoderStatePtr lzw = OpenLzwDecoder(stripLength);
//   for (each row) { const uint8_t* r = decoder(strip, rowLength, lzw); if (!r) corrupt; ... }
//   decoder(nullptr, 0, lzw);  // releases the state
//
//   LzwEncoderStatePtr lzw = OpenLzwEncoder(abortFlag);
//   for (each row) encoder(row, rowLength, stream, lzw);
//   encoder(nullptr, 0, stream, lzw);  // end code, flush, release
#pragma once

#include <cstdint>

#include "io/codecs/lzw_state.h"
#include "platform/stream.h"

// Opens the decoding of one strip (or tile, or plane) of `stripLength` bytes. The decoder never
// reads beyond that many bytes from the data pointer given at the first LzwDecodeRow call.
LzwDecoderStatePtr OpenLzwDecoder(int64_t stripLength);

// Opens the decoding of the next strip in a state that decoded another (or in a new one when
// `state` is null): as OpenLzwDecoder, but the rows it holds keep their memory, so that strips
// decoded one after another take it once. With `rowLength` (> 0), the room for rows of that
// length is taken now rather than at the first row.
void RestartLzwDecoder(LzwDecoderStatePtr& state, int64_t stripLength, int32_t rowLength = 0);

// Decodes the next `rowLength` bytes of a strip and returns a pointer to them, valid until the
// next call; nullptr means the strip is corrupt (an invalid code was met: this and every later
// call for the strip return nullptr).
//   state opened, data set:  the first call fixes the strip (data) and the row length; later
//                            calls ignore both arguments and decode the next row.
//   state set, data nullptr: releases the state (result nullptr).
//   state nullptr:           nothing is decoded and nullptr is returned: without a strip length
//                            the data could not be read safely, so strips are opened first.
// A row is complete when it holds rowLength bytes; a string that runs past the row end starts
// the next row. When the data ends (an end-of-information code, or the strip's bytes run out)
// before a row is full, the row is returned with its missing bytes set to 0, and so are all
// later rows. rowLength must be positive. Memory: some fifty rows, plus at most about 8 MB
// that damaged data can make the table need; only running out of it throws (std::bad_alloc).
const uint8_t* LzwDecodeRow(const uint8_t* data, int32_t rowLength, LzwDecoderStatePtr& state);

// Opens the encoding of one strip; a short write to the stream sets `abortFlag`, which must
// outlive the state.
LzwEncoderStatePtr OpenLzwEncoder(bool& abortFlag);

// Compresses `count` bytes into the code stream of the current strip.
//   state nullptr, data set: opens a strip (as OpenLzwEncoder, but short writes are not
//                            reported), writes the clear code and compresses the bytes.
//   state set, data set:     continues the same code stream (rows are not separated).
//   state set, data nullptr: writes the pending string's code and the end code, pads the last
//                            byte with 0 bits, writes everything out and releases the state.
// Output goes to the stream in blocks of up to 254 bytes.
void LzwEncode(const uint8_t* data, int32_t count, TStream& stream, LzwEncoderStatePtr& state);

// The process-wide LZW procedures a new parameter record takes; set to LzwDecodeRow and
// LzwEncode from program start. A caller may replace them with procedures of the same shape.
extern TiffLzwDecoderProc DefaultTiffLzwDecoder;
extern TiffLzwEncoderProc DefaultTiffLzwEncoder;
