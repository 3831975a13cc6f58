// DecodeRow: decompression of the rows of one strip, tile or plane, one row per call, with the
// sub-byte unpacking and the horizontal predictor undone. Internal to the TIFF reader.
#pragma once

#include <cstdint>
#include <vector>

#include "io/tiff/read/page_state.h"

// What a row decoder needs beside its strip, kept by a thread from one strip to the next so that
// it is taken once: its rows, and the LZW decoder's state.
struct RowScratch {
  std::vector<uint8_t> row, reference, reversed;
  LzwDecoderStatePtr lzw;
};

class RowDecoder {
 public:
  enum Result { kRow, kFailed, kNoData };

  // `width` pixels per row; `planar`: the rows hold one sample per pixel. With `scratch`, its
  // buffers are used (and kept there); else the decoder's own.
  RowDecoder(const TTIFFVars& v, const uint8_t* data, int64_t length, int width, bool planar,
             RowScratch* scratch = nullptr);
  ~RowDecoder();
  RowDecoder(const RowDecoder&) = delete;
  RowDecoder& operator=(const RowDecoder&) = delete;

  // False when a row of this geometry cannot be held (the page is refused).
  bool Usable() const { return rowLength_ > 0; }
  // Bytes of one row as stored (L).
  int64_t RowLength() const { return rowLength_; }
  // The next row: kRow with `row` set, kFailed when the decompressor failed, kNoData when the
  // strip has no data left for another row (the rest of the strip stays as it was).
  // `faxTarget` (when set) receives the rows of the fax decoders directly, RowLength() bytes;
  // they are then returned there.
  Result DecodeRow(const uint8_t*& row, uint8_t* faxTarget = nullptr);

 private:
  Result Decompress(const uint8_t*& row, uint8_t* faxTarget);
  void Unpack();

  const TTIFFVars& v_;
  const uint8_t* data_;
  int64_t length_;
  int width_;
  bool planar_;
  int64_t rowLength_ = 0;
  int64_t pos_ = 0;     // uncompressed, PackBits, Modified Huffman
  int64_t bitPos_ = 0;  // T.4, T.6
  RowScratch own_;
  const bool shared_;  // the buffers are a scratch's
  std::vector<uint8_t>& row_;
  std::vector<uint8_t>& reference_;
  LzwDecoderStatePtr& lzw_;
  uint8_t greyScale_[128] = {};  // sub-byte grey value to 8-bit grey
};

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
