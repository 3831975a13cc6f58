// PackBits (TIFF Compression 32773): the byte-oriented run-length code, one row at a time.
#pragma once

#include <cstdint>

#include "platform/stream.h"

// Decodes one row of `rowLength` bytes from data[pos .. count) into `row` and advances `pos` past
// every byte the row consumed. Control byte n: 0..127 copies the next n + 1 bytes, -127..-1
// repeats the next byte 1 - n times, -128 does nothing. A literal or run that would reach past
// the end of the row is consumed whole and its surplus dropped, so the next row starts at the
// next control byte. Never reads outside data[0 .. count). Returns the bytes produced: less than
// `rowLength` only when the data ran out, in which case the rest of the row is set to 0.
int64_t DecodePackBitsRow(const uint8_t* data, int64_t count, int64_t& pos, uint8_t* row,
                          int64_t rowLength);

// Encodes one row of `count` bytes on its own (no run crosses into the next row) and writes it
// with one WriteChecked call: runs of 4 to 128 equal bytes become a run, everything else
// (including runs of 2 or 3) goes into literals of at most 128 bytes. A short write sets
// `abortFlag`.
void EncodePackBitsRow(const uint8_t* row, int64_t count, TStream& stream, bool& abortFlag);
