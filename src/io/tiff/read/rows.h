// DecodeRow: decompression of the rows of one strip, tile or plane, one row per call, with the
// sub-byte unpacking and the horizontal predictor undone. Internal to the TIFF reader.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "io/codecs/strip_codec.h"
#include "io/tiff/read/page_state.h"

// What a row decoder needs beside its strip, kept by a thread from one strip to the next so that
// it is taken once: its rows, and the strip decoder made for them (with the memory it holds).
struct RowScratch {
  std::vector<uint8_t> row, reversed;
  StripCodecSetup setup;  // what `codec` was made for
  std::unique_ptr<StripDecoder> codec;
};

class RowDecoder {
 public:
  // `width` pixels per row; `planar`: the rows hold one sample per pixel. With `scratch`, its
  // buffers and its strip decoder are used (and kept there); else the decoder's own.
  RowDecoder(const TTIFFVars& v, const uint8_t* data, int64_t length, int width, bool planar,
             RowScratch* scratch = nullptr);
  RowDecoder(const RowDecoder&) = delete;
  RowDecoder& operator=(const RowDecoder&) = delete;

  // False when a row of this geometry cannot be held, or the compression has no decoder (the
  // page is refused).
  bool Usable() const { return rowLength_ > 0 && codec_; }
  // Bytes of one row as stored (L).
  int64_t RowLength() const { return rowLength_; }
  // The next row, with the strip decoder's status so far (StripDecoder::DecodeRow): `row` is set
  // when a row was made, nullptr when the strip has no data left for another (Ok; the rest of
  // the strip stays as it was) or a fault stops it. `faxTarget` (when set) receives the rows of
  // the fax decoders directly, RowLength() bytes; they are then returned there.
  CodecStatus DecodeRow(const uint8_t*& row, uint8_t* faxTarget = nullptr);

 private:
  void Unpack();

  const TTIFFVars& v_;
  int width_;
  bool planar_;
  int64_t rowLength_ = 0;
  RowScratch own_;
  std::vector<uint8_t>& row_;
  StripDecoder* codec_ = nullptr;
  uint8_t greyScale_[128] = {};  // sub-byte grey value to 8-bit grey
};

// The horizontal predictor undone on 8-bit samples `stride` bytes apart: each sample plus the
// sum before it, from `in` into `out` (which may be `in`).
void Accumulate8(const uint8_t* in, uint8_t* out, int64_t pixels, int64_t stride);

// The CCITT compressions, whose decoders' rows hold white as 1 bits.
bool IsFax(int compression);

// Whether the rows of the page need unpacking to one byte per pixel before they are stored.
bool UnpacksToBytes(const TTIFFVars& v);

// Bytes of one strip, tile or plane.
struct ByteSpan {
  const uint8_t* data = nullptr;
  int64_t length = 0;
};

// The bytes of a strip or tile with the most significant bit of each byte first, as the decoders
// other than fax read them: the bytes themselves, or for a least-significant-bit-first fill order
// a bit-reversed copy in `own`.
ByteSpan MostSignificantBitFirst(const TTIFFVars& v, ByteSpan bytes, std::vector<uint8_t>& own);
