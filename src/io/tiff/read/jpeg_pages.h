// The JPEG-compressed TIFF paths, called by the reader where a page or a strip holds JPEG data.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "io/tiff/read/page_state.h"

// Old-style JPEG (kCompressionOldJpeg, or a page with a JPEGInterchangeFormat offset and a
// JPEGProc of at most kJpegProcBaseline). Called instead of the allocation and the strip or tile
// loops. A complete stream at JPEGInterchangeFormat (or at the first strip) gives the page its
// size; a header there without the scan data, or tables in the old-style tags, are put together
// with the strips or tiles into streams of the page's (or the tile's) size. Without any of these,
// AbortFlag is set.
void ReadOldJPEG(const TagDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap, ProgressRecord& p);

// New-style JPEG (kCompressionJpeg): one strip or tile, data[0 .. length), a JPEG stream of its own
// (with v.JPEGTables when present), stored as rowCount rows of `width` pixels from buffer row
// firstRow on, byteOffset bytes into each row (byteOffset / 3 is the column). A page of one strip
// or tile reports per JPEG row, others once a strip or tile, before it is decoded.
void StoreJpegRows(TTIFFVars& v, TIEBitmap& bitmap, int firstRow, ProgressRecord& p, int rowCount,
                   int width, const uint8_t* data, int64_t length, int64_t byteOffset);

// One strip or tile of a JPEG page: StoreJpegRows' arguments.
struct JpegChunk {
  int firstRow = 0, rowCount = 0, width = 0;
  const uint8_t* data = nullptr;
  int64_t length = 0;
  int64_t byteOffset = 0;
};

// The decoding part of StoreJpegRows: the strip or tile into its rows of the page, `params`
// receiving what the decoder records (JPEG colour space, markers, error text; the resolution and
// the size are put back, since they are the page's) and `p` a report per JPEG row. It changes
// nothing else.
void DecodeJpegChunk(const TTIFFVars& v, TIEBitmap& bitmap, TIOParamsVals& params,
                     ProgressRecord& p, const JpegChunk& chunk);

// The strips or tiles of a JPEG page decoded at once, each with a record of its own; their reports
// and what they leave in their records go to the page's progress record and record in the order
// of the strips, so that both end as StoreJpegRows one strip after the other leaves them.
class JpegChunksAtOnce {
 public:
  // For pages that report once a strip or tile (see StoreJpegRows).
  static bool Suits(const TTIFFVars& v);

  // Up to `lanes` threads decode the strips or tiles 0 .. count - 1.
  JpegChunksAtOnce(TTIFFVars& v, int lanes, size_t count);
  ~JpegChunksAtOnce();
  JpegChunksAtOnce(const JpegChunksAtOnce&) = delete;
  JpegChunksAtOnce& operator=(const JpegChunksAtOnce&) = delete;

  // On thread `lane`, no other at once: strip or tile `index` into its rows.
  void Decode(size_t index, int lane, TIEBitmap& bitmap, const JpegChunk& chunk);

  // On the calling thread, in the order of the indexes, once Decode(index) has returned, with its
  // bytes still there: its report and what it left. False when the page ends with it (AbortFlag
  // set: the handler stopped there, or the strip is damaged).
  bool Finish(size_t index, TIEBitmap& bitmap, ProgressRecord& p, const JpegChunk& chunk);

 private:
  // What a strip or tile decoded whole leaves in its record (but for what DecodeJpegChunk puts
  // back).
  struct Left {
    bool failed = false;
    int bitsPerSample = 0, samplesPerPixel = 0;
    uint8_t colorSpace = 0, progressive = 0;
    int originalWidth = 0, originalHeight = 0;
    std::vector<TBGRTriple> colorMap;
    int colorMapCount = 0;
    TIEMarkerList markers;
    std::vector<uint8_t> iccProfile;  // empty: the strip had none
  };
  // Swaps it with a record's (all of it but the profile).
  static void Exchange(TIOParamsVals& record, Left& left);

  TTIFFVars& v_;
  std::vector<std::unique_ptr<TIOParamsVals>> records_;  // one a lane
  std::vector<Left> left_;                               // one a strip or tile
};
