// The TIFF header of a new file, the place in an existing file where an inserted page is linked
// in, and the last step that writes the directory and points the file at it.
#pragma once

#include <cstdint>

#include "io/tiff/write/directory_builder.h"
#include "platform/stream.h"

struct TPageLink {
  bool Insert = false;
  bool Big = false;           // BigTIFF: 8-byte links
  int64_t Start = 0;          // where the TIFF starts
  uint64_t LinkPosition = 0;  // the next-directory field to point at the new page
  uint64_t OldNext = 0;       // what that field held: the new page's own next directory
};

// Where a file written page after page ends: the next-directory field of its last page and the
// pages it has, as the writer left them. A caller that appends pages one after the other keeps
// it, so that an append does not walk the whole chain again (which made long files quadratic).
struct TChainEnd {
  bool Known = false;
  bool Big = false;
  uint64_t LinkPosition = 0;
  int Pages = 0;
};

// A new file: 8 bytes (16 for BigTIFF) that the header replaces at the end. Returns the page
// count, 1.
int BeginNewFile(TStream& stream, bool& abortFlag, TPageLink& link, bool big = false);

// A page for the little-endian TIFF (classic or BigTIFF; the link tells which) the stream holds
// from its position on: walks the chain of directories to the link for page `pageIndex` (past
// the last page: after it) and moves to the end of the stream. Returns the pages the file will
// have, or 0 (and sets the abort flag, writing nothing) when the file is not a little-endian
// TIFF or the index is negative. A link that points outside the stream, back into the chain,
// or at a directory the stream cannot hold ends the chain.
// With a known `chain` end and an index at or past it, the link is taken from there.
int BeginInsertedPage(TStream& stream, bool& abortFlag, int pageIndex, TPageLink& link,
                      const TChainEnd* chain = nullptr);

// Writes the directory after the data and points the header (new file) or the link (inserted
// page) at it; the stream is left after the directory.
// `chain` (when given) learns where the file now ends: known only when the page went last.
void FinishFile(TStream& stream, TPendingDirectory& dir, const TPageLink& link, int pages,
                TChainEnd* chain = nullptr);
