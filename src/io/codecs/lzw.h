// TIFF LZW (Compression 5): codes packed most significant bit first, clear code 256, end of
// information 257, widths 9 to 12 bits switched one code early (at 511, 1023 and 2047 codes).
// The decoder also reads the old variant, recognised by a strip that starts with the bytes 00 01
// (its clear code): codes least significant bit first, widths switched at 512, 1024 and 2048.
#pragma once

#include "io/codecs/lzw_procs.h"
#include "io/codecs/strip_codec.h"

// The decoder. A row is complete when it holds RowLength bytes; a string that runs past the row
// end starts the next row. When the data ends (an end-of-information code, or the strip's bytes
// run out) before a row is full, the row is returned with its missing bytes set to 0, and so are
// all later rows. A code that names no entry yet gives kLzwCodeOutOfRange, one entry more than
// 12-bit codes can name kLzwTableOverflow: the strip stops there. Memory: some fifty rows,
// taken at Begin and kept from strip to strip, plus at most about 8 MB that damaged data can
// make the table need.
std::unique_ptr<StripDecoder> MakeLzwDecoder(const StripCodecSetup& setup);

// The encoder: the rows of a strip are one code stream (not separated), opened by a clear code;
// EndStrip writes the pending string's code and the end code and pads the last byte with 0 bits.
// Output goes to the stream in blocks of up to 254 bytes.
std::unique_ptr<StripEncoder> MakeLzwEncoder(const StripCodecSetup& setup);

// The process-wide LZW procedures a new parameter record takes; set to MakeLzwDecoder and
// MakeLzwEncoder from program start. A caller may replace them with procedures of the same shape.
extern TiffLzwDecoderProc DefaultTiffLzwDecoder;
extern TiffLzwEncoderProc DefaultTiffLzwEncoder;
