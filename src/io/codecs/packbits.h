// PackBits (TIFF Compression 32773): the byte-oriented run-length code, one row at a time.
#pragma once

#include <cstdint>

#include "io/codecs/strip_codec.h"
#include "platform/stream.h"

// The codec behind the strip interface: rows decoded and encoded with the two pieces below.
std::unique_ptr<StripDecoder> MakePackBitsDecoder(const StripCodecSetup& setup);
std::unique_ptr<StripEncoder> MakePackBitsEncoder(const StripCodecSetup& setup);

// A strip being decoded: its bytes and the position of the next row's first control byte.
struct PackBitsStrip {
  const uint8_t* data = nullptr;
  int64_t length = 0;
  int64_t pos = 0;
};

// Decodes one row of `rowLength` bytes from the strip into `row` and advances the strip's
// position past every byte the row consumed. Control byte n: 0..127 copies the next n + 1 bytes,
// -127..-1 repeats the next byte 1 - n times, -128 does nothing. A literal or run that would
// reach past the end of the row is consumed whole and its surplus dropped, so the next row starts
// at the next control byte. Never reads outside the strip's bytes. Returns the bytes produced:
// less than `rowLength` only when the data ran out, in which case the rest of the row is set to 0.
int64_t DecodePackBitsRow(PackBitsStrip& strip, uint8_t* row, int64_t rowLength);

// Encodes one row of `count` bytes on its own (no run crosses into the next row) and writes it
// with one WriteChecked call: runs of 4 to 128 equal bytes become a run, everything else
// (including runs of 2 or 3) goes into literals of at most 128 bytes. A short write gives
// kWriteFailed.
CodecFault EncodePackBitsRow(const uint8_t* row, int64_t count, TStream& stream);
