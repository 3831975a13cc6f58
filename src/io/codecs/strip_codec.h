// One shape for the strip codecs of every compression: a decoder or an encoder made once for the
// rows of a page (or of one plane of it) and used strip after strip, so that its memory is taken
// once; rows in, rows out, a CodecStatus back. MakeStripDecoder and MakeStripEncoder choose it
// by the TIFF compression code: a new compression is a file with its two classes and a line in
// each factory.
#pragma once

#include <cstdint>
#include <memory>

#include "io/codecs/codec_status.h"
#include "io/codecs/lzw_procs.h"
#include "platform/stream.h"

// What a codec is made for; the same for every strip it codes.
struct StripCodecSetup {
  int Compression = 1;     // the TIFF code: 1, 2, 3, 4, 5 or 32773
  uint32_t T4Options = 0;  // Group 3 or Group 4 options (two-dimensional coding, fill bits)
  int FillOrder = 1;       // 2: fax bytes are filled least significant bit first
  int Width = 0;           // pixels per row
  int64_t RowLength = 0;   // bytes per row (> 0)
  TiffLzwDecoderProc LzwDecoder = nullptr;  // makes the LZW codec (Compression 5)
  TiffLzwEncoderProc LzwEncoder = nullptr;
  int Level = 6;  // of the encoders that take one (Deflate 1 .. 12, ZSTD 1 .. 22; higher smaller)

  bool operator==(const StripCodecSetup&) const = default;
};

class StripDecoder {
 public:
  virtual ~StripDecoder() = default;

  // Starts on the strip data[0 .. length), whatever the previous strip left; its rows are
  // counted from 0. Nothing outside those bytes is read. A strip of no bytes takes the memory
  // of the rows now, so that a decoder can be made ready before its first strip.
  virtual void Begin(const uint8_t* data, int64_t length) = 0;

  // Decodes the next row and points `row` at its RowLength bytes, valid until the next call:
  // in `room` (RowLength bytes of the caller's, which the decoders that build rows write to),
  // in the decoder's own memory, or in the strip itself. Returns the strip's status so far: Ok,
  // or its first fault with the row where it arose; a decoder that can go on after a fault
  // still makes rows, as far as the data can be made out. `row` is nullptr when no row was
  // made: the strip has no data left for one (Ok), or a fault stops the strip.
  virtual CodecStatus DecodeRow(uint8_t* room, const uint8_t*& row) = 0;
};

class StripEncoder {
 public:
  virtual ~StripEncoder() = default;

  // Encodes the next row of the strip (RowLength bytes) and writes what it completes. Returns
  // the strip's status so far: a write that fell short gives kWriteFailed and its row.
  virtual CodecStatus EncodeRow(const uint8_t* row, TStream& stream) = 0;

  // Ends the strip (its end codes and last bits) and readies the encoder for the next one.
  virtual CodecStatus EndStrip(TStream& stream) = 0;
};

// The rows of a strip counted and its first fault kept, as the codecs report them.
class StripStatus {
 public:
  void Restart() { *this = StripStatus(); }
  // Counts a row done with `fault` (kNone: none); the status so far.
  CodecStatus RowDone(CodecFault fault) {
    Note(fault);
    ++rows_;
    return status_;
  }
  // Keeps `fault` as met in the row being done (unless one came before); the status so far.
  CodecStatus Note(CodecFault fault) {
    if (fault != CodecFault::kNone && status_.Ok()) status_ = {fault, rows_};
    return status_;
  }
  // The status of the strip that ends, counting starting again for the next.
  CodecStatus Finish() {
    const CodecStatus status = status_;
    Restart();
    return status;
  }
  CodecStatus Status() const { return status_; }
  int32_t Rows() const { return rows_; }

 private:
  CodecStatus status_;
  int32_t rows_ = 0;
};

// The codec of the setup's compression; nullptr for a compression without one (or an LZW
// procedure that is none). Only running out of memory throws.
std::unique_ptr<StripDecoder> MakeStripDecoder(const StripCodecSetup& setup);
std::unique_ptr<StripEncoder> MakeStripEncoder(const StripCodecSetup& setup);
