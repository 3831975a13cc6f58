// The strip and tile loops: each strip or tile read into memory and handed to the store step,
// on several threads when there are several and each has rows of its own.
#include <algorithm>
#include <functional>
#include <memory>

#include "io/tiff/read/jpeg_pages.h"
#include "io/tiff/read/page_state.h"
#include "io/tiff/read/planes.h"
#include "io/tiff/read/rows.h"
#include "io/tiff/read/wide_samples.h"
#include "io/tiff/read/ycbcr.h"
#include "platform/ordered_run.h"

namespace {

// Uncompressed strips are handed over in pieces of about this many bytes of whole rows, so
// that a large strip is never held beside the image.
constexpr int64_t kPieceBytes = 1 << 20;
// Reads of this many bytes or more (on average) are worth making on the workers.
constexpr int64_t kReadBesideBytes = 128 << 10;
// Consecutive pieces that lie one after the other in the stream are read together, up to about
// this many bytes a read (the bytes of a longer one would leave the cache before their strips
// are decoded), as long as that leaves a few reads for every thread and costs at most a quarter
// of the threads (the buffers of longer reads take memory they would have had).
constexpr int64_t kRunBytes = 640 << 10;
constexpr int64_t kRunsPerThread = 3;
// Pieces are listed and decoded this many at a time, whatever the page's strip count.
constexpr size_t kBatchPieces = 4096;
// The memory the threads may take at once beside the image: each keeps a buffer of the largest
// strip or tile and its decoder's rows (6 MiB held LZW pages of 12000-pixel rows to two threads).
constexpr int64_t kParallelBytes = 16 << 20;

// Hands out the bytes of strips and tiles: each read with one read into a buffer of its own.
// Strips may overlap or claim the rest of the stream; once they have asked for more than the
// stream holds, the stream is read once and every later strip is served from that copy, so the
// work stays linear in the size of the stream whatever the offsets and counts say.
class ChunkSource {
 public:
  explicit ChunkSource(const TagDirectory& dir) : dir_(dir), streamSize_(dir.Source->Size()) {}
  const TagDirectory& Directory() const { return dir_; }

  // Slots 0 .. count - 1; changed only while no one reads.
  void SetSlots(int count) { own_.resize(static_cast<size_t>(count)); }
  // Room for `size` bytes in a slot, taken now.
  void Reserve(int slot, int64_t size) { Slot(slot, size); }

  // `size` bytes at the offset, as far as the stream holds them; valid until the next read into
  // the same slot or its release.
  ByteSpan Read(uint64_t offset, int64_t size, int slot) {
    size = std::clamp<int64_t>(size, 0, BytesAvailableAt(dir_, offset));
    if (size == 0) return {nullptr, 0};
    requested_ += size;
    if (requested_ > streamSize_ && whole_.empty()) {
      whole_.resize(static_cast<size_t>(streamSize_));
      dir_.Source->SetPosition(0);
      dir_.Source->Read(whole_.data(), streamSize_);
    }
    if (!whole_.empty()) {
      return {whole_.data() + StreamPosition(dir_, offset), size};
    }
    Buffer& own = Slot(slot, size);
    ReadAt(dir_, offset, own.bytes.get(), size);
    return {own.bytes.get(), size};
  }

  // Whether pieces of `total` bytes (as far as the stream holds them) may be read with
  // ReadBeside: the stream allows reads at once, and with them the pieces still claim no more
  // than it holds. They are then counted as requested.
  bool ReserveBeside(int64_t total) {
    if (!dir_.Source->ReadsConcurrently() || !whole_.empty() || requested_ + total > streamSize_)
      return false;
    requested_ += total;
    return true;
  }

  // The same bytes, read where several threads may read at once (each into a slot of its own).
  ByteSpan ReadBeside(uint64_t offset, int64_t size, int slot) {
    size = std::clamp<int64_t>(size, 0, BytesAvailableAt(dir_, offset));
    if (size == 0) return {nullptr, 0};
    Buffer& own = Slot(slot, size);
    const int64_t at = StreamPosition(dir_, offset);
    const int64_t got = std::max<int64_t>(0, dir_.Source->ReadAt(at, own.bytes.get(), size));
    std::fill(own.bytes.get() + got, own.bytes.get() + size, uint8_t{0});
    return {own.bytes.get(), size};
  }

 private:
  const TagDirectory& dir_;
  const int64_t streamSize_;
  int64_t requested_ = 0;
  std::vector<uint8_t> whole_;
  struct Buffer {
    std::unique_ptr<uint8_t[]> bytes;
    int64_t capacity = 0;
  };
  std::vector<Buffer> own_;

  Buffer& Slot(int slot, int64_t size) {
    Buffer& own = own_[static_cast<size_t>(slot)];
    if (own.capacity < size) {
      own.bytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size));
      own.capacity = size;
    }
    return own;
  }
};

uint64_t CountAt(const std::vector<uint64_t>& counts, size_t i) {
  return i < counts.size() ? counts[i] : 0;
}

// The bytes a strip or tile is read with: its count, or for a count of 0 or one larger than the
// stream, the rest of the stream from its offset.
int64_t ChunkSize(uint64_t count, uint64_t offset, int64_t streamSize) {
  const uint64_t size = static_cast<uint64_t>(streamSize);
  if (count != 0 && count <= size) return static_cast<int64_t>(count);
  return offset < size ? static_cast<int64_t>(size - offset) : 0;
}

// Bytes from the start of a buffer row to pixel x, or -1 for formats tiles are not stored in.
int64_t TileByteOffset(TIEPixelFormat format, int64_t x) {
  if (format == ieGray1) return x / 8;
  const int bytes = BytesPerPixelOf(format);
  return bytes > 0 ? bytes * x : -1;
}

// One strip, piece of a strip, or tile: where its bytes are and where its rows go.
struct Piece {
  uint64_t offset[kMaxPlanes] = {};
  int64_t size[kMaxPlanes] = {};
  int planes = 1;  // more: the strips or tiles of each sample's plane
  int firstRow = 0;
  int rows = 0;
  int width = 0;
  int64_t byteOffset = 0;
  int32_t chunk = 0;  // the strip or tile it belongs to
};

// What decoding a piece on a worker left for the loop to report.
struct Outcome {
  int64_t reports = 0;
  bool failed = false;
  CodecStatus status;
};

// Where the listing of a page's pieces stands: the next strip or tile, and its place.
struct Cursor {
  size_t next = 0;
  int64_t x = 0, y = 0;
};

// Each of these lists the next pieces of the page (a batch of about kBatchPieces) and says
// whether any are left.
bool AddStripPieces(const TTIFFVars& v, int64_t streamSize, Cursor& at,
                    std::vector<Piece>& pieces) {
  auto rowsAt = [&](int64_t y) {
    return static_cast<int>(std::clamp<int64_t>(v.ImageLength - y, 0, v.RowsPerStrip));
  };
  const int64_t rowLength = StoredRowBytes(v);
  // (YCbCr rows come in blocks of several.)
  const bool inRows = v.Compression == kCompressionNone && rowLength > 0 && !RawYCbCr(v);
  for (; at.next < v.StripOffsets.size() && pieces.size() < kBatchPieces;
       ++at.next, at.y += v.RowsPerStrip) {
    const size_t i = at.next;
    const int64_t y = at.y;
    // Strips past the last row hold nothing to store.
    if (rowsAt(y) == 0) continue;
    Piece piece;
    piece.offset[0] = v.StripOffsets[i];
    const int64_t size = ChunkSize(CountAt(v.StripByteCounts, i), piece.offset[0], streamSize);
    if (size <= 0) continue;
    piece.firstRow = static_cast<int>(y);
    piece.width = v.ImageWidth;
    piece.chunk = static_cast<int32_t>(i);
    const int rows = rowsAt(y);
    // Rows of an uncompressed strip stand on their own: the strip goes in pieces of whole rows.
    const int64_t step = inRows ? std::max<int64_t>(kPieceBytes / rowLength, 1) : rows;
    for (int64_t r = 0; r < rows; r += step) {
      const int64_t skip = inRows ? r * rowLength : 0;
      // (Classic offsets end at 4 GiB.)
      if (skip >= size || (!v.Big && piece.offset[0] + skip > UINT32_MAX)) break;
      Piece part = piece;
      part.offset[0] = piece.offset[0] + skip;
      part.size[0] = inRows ? std::min(size - skip, step * rowLength) : size;
      part.firstRow = static_cast<int>(y + r);
      part.rows = static_cast<int>(std::min<int64_t>(step, rows - r));
      pieces.push_back(part);
    }
  }
  return at.next < v.StripOffsets.size();
}

// The strips of separate planes: those of each plane in turn, the same rows in each.
bool AddPlanarPieces(const TTIFFVars& v, Cursor& at, std::vector<Piece>& pieces) {
  const size_t n =
      static_cast<size_t>((int64_t{v.ImageLength} + v.RowsPerStrip - 1) / v.RowsPerStrip);
  const int planes = v.SamplesPerPixel;
  for (; at.next < n && pieces.size() < kBatchPieces; ++at.next, at.y += v.RowsPerStrip) {
    const size_t i = at.next;
    const int64_t y = at.y;
    const int rows = static_cast<int>(std::clamp<int64_t>(v.ImageLength - y, 0, v.RowsPerStrip));
    if (rows == 0) continue;
    Piece piece;
    piece.planes = planes;
    for (int k = 0; k < planes; ++k) {
      const size_t at = static_cast<size_t>(k) * n + i;
      piece.offset[k] = at < v.StripOffsets.size() ? v.StripOffsets[at] : 0;
      piece.size[k] =
          at < v.StripOffsets.size()
              ? static_cast<int64_t>(std::min<uint64_t>(CountAt(v.StripByteCounts, at), INT64_MAX))
              : 0;
    }
    piece.firstRow = static_cast<int>(y);
    piece.rows = rows;
    piece.width = v.ImageWidth;
    piece.chunk = static_cast<int32_t>(i);
    pieces.push_back(piece);
  }
  return at.next < n;
}

bool AddTilePieces(const TTIFFVars& v, int64_t streamSize, TIEPixelFormat format, Cursor& at,
                   std::vector<Piece>& pieces) {
  int64_t &x = at.x, &y = at.y;
  // Separate planes have the tiles of each plane in turn.
  const bool separate = v.PlanarConfig == kPlanarSeparate;
  const int planes = separate ? v.SamplesPerPixel : 1;
  const size_t perPlane =
      separate ? static_cast<size_t>((int64_t{v.ImageWidth} + v.TileWidth - 1) / v.TileWidth *
                                     ((int64_t{v.ImageLength} + v.TileLength - 1) / v.TileLength))
               : v.TileOffsets.size();
  for (; at.next < perPlane && y < v.ImageLength && pieces.size() < kBatchPieces; ++at.next) {
    const size_t i = at.next;
    Piece piece;
    piece.planes = planes;
    for (int k = 0; k < planes; ++k) {
      const size_t t = static_cast<size_t>(k) * perPlane + i;
      if (t >= v.TileOffsets.size()) continue;
      piece.offset[k] = v.TileOffsets[t];
      const uint64_t count = CountAt(v.TileByteCounts, t);
      piece.size[k] = count == 0 ? ChunkSize(0, piece.offset[k], streamSize)
                                 : static_cast<int64_t>(std::min<uint64_t>(count, INT64_MAX));
    }
    piece.firstRow = static_cast<int>(y);
    piece.rows = v.TileLength;
    piece.width = v.TileWidth;
    piece.byteOffset = TileByteOffset(format, x);
    piece.chunk = static_cast<int32_t>(i);
    pieces.push_back(piece);
    x += v.TileWidth;
    if (x >= v.ImageWidth) {
      x = 0;
      y += v.TileLength;
    }
  }
  return at.next < perPlane && y < v.ImageLength;
}

// The bytes of a piece, one span a plane.
struct PieceBytes {
  ByteSpan planes[kMaxPlanes];
};

PieceBytes ReadPiece(ChunkSource& source, const Piece& piece, int firstSlot, bool beside = false) {
  PieceBytes bytes;
  for (int k = 0; k < piece.planes; ++k)
    bytes.planes[k] = beside ? source.ReadBeside(piece.offset[k], piece.size[k], firstSlot + k)
                             : source.Read(piece.offset[k], piece.size[k], firstSlot + k);
  return bytes;
}

// Pieces whose bytes follow one another in the stream, read with one read: pieces[first ..
// first + count), or one piece of separate planes.
struct Run {
  size_t first = 0, count = 0;
  uint64_t offset = 0;
  int64_t size = 0;
};

// Runs of at most `most` bytes; with `threads`, towards the end shorter ones, each at most the
// bytes left from its start over as many, so that the threads finish close together.
std::vector<Run> RunsOf(const std::vector<Piece>& pieces, int64_t most, int64_t threads = 0) {
  auto bytesOf = [](const Piece& piece) {
    int64_t bytes = 0;
    for (int k = 0; k < piece.planes; ++k) bytes += piece.size[k];
    return bytes;
  };
  int64_t left = 0;
  for (const Piece& piece : pieces) left += bytesOf(piece);
  std::vector<Run> runs;
  int64_t room = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    const bool joins =
        !runs.empty() && piece.planes == 1 && pieces[i - 1].planes == 1 &&
        uint64_t{runs.back().offset} + uint64_t(runs.back().size) == piece.offset[0] &&
        runs.back().size + piece.size[0] <= room;
    if (joins) {
      ++runs.back().count;
      runs.back().size += piece.size[0];
    } else {
      runs.push_back({i, 1, piece.offset[0], bytesOf(piece)});
      room = threads > 0 ? std::min(most, left / threads) : most;
    }
    left -= bytesOf(piece);
  }
  return runs;
}

// The bytes of a run's pieces, into bytes[first .. first + count).
void ReadRun(ChunkSource& source, const std::vector<Piece>& pieces, const Run& run, int firstSlot,
             bool beside, std::vector<PieceBytes>& bytes) {
  const Piece& head = pieces[run.first];
  if (head.planes != 1) {
    bytes[run.first] = ReadPiece(source, head, firstSlot, beside);
    return;
  }
  const ByteSpan all = beside ? source.ReadBeside(run.offset, run.size, firstSlot)
                              : source.Read(run.offset, run.size, firstSlot);
  for (size_t k = run.first; k < run.first + run.count; ++k) {
    const int64_t at = static_cast<int64_t>(pieces[k].offset[0] - run.offset);
    bytes[k].planes[0] = at < all.length
                             ? ByteSpan{all.data + at, std::min(pieces[k].size[0], all.length - at)}
                             : ByteSpan{};
  }
}

// The bytes of the pieces that the stream holds.
int64_t BytesHeld(const TagDirectory& dir, const std::vector<Piece>& pieces) {
  int64_t total = 0;
  for (const Piece& piece : pieces)
    for (int k = 0; k < piece.planes; ++k)
      total += std::clamp<int64_t>(piece.size[k], 0, BytesAvailableAt(dir, piece.offset[k]));
  return total;
}

// Whether the workers may read their runs themselves, at once: the reads are large enough to be
// worth it, and the source allows it.
bool ReadsBeside(const TagDirectory& dir, ChunkSource& source, const std::vector<Piece>& pieces,
                 size_t reads) {
  const int64_t total = BytesHeld(dir, pieces);
  return total >= kReadBesideBytes * static_cast<int64_t>(reads) && source.ReserveBeside(total);
}

// Decodes one piece whose bytes are read (a strip or tile that has none stores nothing), with
// the buffers of `scratch` when given.
CodecStatus StorePiece(TTIFFVars& v, TIEBitmap& bitmap, ProgressRecord& p, const Piece& piece,
                       const PieceBytes& bytes, RowScratch* scratch = nullptr) {
  const ByteSpan& first = bytes.planes[0];
  if (v.Planes)
    return StorePlanes(*v.Planes, bitmap, piece.firstRow, p, piece.rows, piece.width, bytes.planes,
                       piece.byteOffset);
  if (first.length == 0) return {};
  return StoreRows(v, bitmap, piece.firstRow, p, piece.rows, piece.width, first.data, first.length,
                   piece.byteOffset, scratch);
}

// The first fault of the page, in the order of its pieces, is the one it is refused for.
// Every damaged piece is noted with the rows from its fault on; a fault that stops a piece stops
// the page unless its damage is allowed. Returns whether to go on.
bool NoteDamage(TTIFFVars& v, const Piece& piece, const CodecStatus& status, bool tiled,
                bool stopped, ProgressRecord& p) {
  if (status.Ok()) return !p.AbortFlag;
  const TiffDamage damage{
      status.Fault, tiled, piece.chunk, status.Row, piece.firstRow + piece.rows, {}};
  if (v.Damage.Fault == CodecFault::kNone) v.Damage = damage;
  // Pieces of one strip (uncompressed rows in parts) are one damage.
  if (v.Damaged.empty() || v.Damaged.back().Chunk != damage.Chunk) v.Damaged.push_back(damage);
  if (stopped) p.AbortFlag = !v.AllowDamaged;
  return !p.AbortFlag;
}

// Pieces on one thread, reporting as the store step goes.
void DecodeInTurn(ChunkSource& source, TTIFFVars& v, TIEBitmap& bitmap, ProgressRecord& p,
                  const std::vector<Piece>& pieces, bool tiled) {
  source.SetSlots(kMaxPlanes);
  RowScratch scratch;
  // Rows picked here and there are read where they stand: through the stream's buffer each
  // would bring in the megabyte that follows it.
  const bool direct = v.InTurn && source.ReserveBeside(BytesHeld(source.Directory(), pieces));
  for (size_t i = 0; i < pieces.size() && !p.AbortFlag; ++i) {
    const bool before = p.AbortFlag;
    const CodecStatus status =
        StorePiece(v, bitmap, p, pieces[i], ReadPiece(source, pieces[i], 0, direct), &scratch);
    NoteDamage(v, pieces[i], status, tiled, p.AbortFlag && !before, p);
  }
}

// Whether the pieces may be decoded side by side: each writes only rows (or, for tiles, bytes of
// rows) of its own into a buffer in memory, and nothing else is shared. (A buffer in a file has
// one row at a time; one on a system bitmap only reads that bitmap's fields while it is filled.)
bool DecodesSideBySide(const TTIFFVars& v, TIEBitmap& bitmap, const std::vector<Piece>& pieces,
                       bool tiled) {
  if (v.InTurn || pieces.size() < 2 || OrderedRunThreads() < 2 || bitmap.Location() == ieTempFile)
    return false;
  // JPEG strips each decode with a record of their own, put into the page's in order.
  if (v.Compression == kCompressionJpeg && !JpegChunksAtOnce::Suits(v)) return false;
  // Alpha samples go to the one mask, which also records whether any was seen.
  if (v.AlphaMask && v.AlphaSample >= 0) return false;
  // Tiles of bilevel rows that do not end on a byte would share bytes.
  return !(tiled && bitmap.PixelFormat() == ieGray1 && v.TileWidth % 8 != 0);
}

// A piece of a JPEG page, with its bytes, as the JPEG path takes it.
JpegChunk ChunkOf(const Piece& piece, const PieceBytes& bytes) {
  const ByteSpan& first = bytes.planes[0];
  return {piece.firstRow, piece.rows, piece.width, first.data, first.length, piece.byteOffset};
}

// The memory a thread takes beside its piece's bytes: an LZW decoder keeps some fifty rows, a
// JPEG decoder of a progressive stream the coefficients of the strip or tile (two bytes a
// sample), the others a row or two.
int64_t DecoderBytes(const TTIFFVars& v, const std::vector<Piece>& pieces) {
  const int64_t rowBytes = StoredRowBytes(v);
  if (v.Compression == kCompressionLzw) return 50 * rowBytes;
  // Those that decode a strip at once hold all of its rows, twice while its room grows.
  if (WholeStripCompression(v.Compression)) {
    int64_t most = 0;
    for (const Piece& piece : pieces) most = std::max<int64_t>(most, piece.rows);
    return 3 * rowBytes * most;
  }
  if (v.Compression != kCompressionJpeg) return 2 * rowBytes;
  int64_t most = 0;
  for (const Piece& piece : pieces)
    most = std::max(most, 2 * int64_t{v.SamplesPerPixel} * piece.width * piece.rows);
  return most;
}

// How the pieces go on the workers: in runs, on as many threads as the memory beside the image
// allows (each keeps a buffer of the largest run and its decoder), at most `window` runs ahead.
struct Spread {
  std::vector<Run> runs;
  int64_t threads = 1, window = 2;
  int64_t largestRead = 0;  // bytes: of a run, or of a plane of one
};

Spread SpreadOf(const TTIFFVars& v, const std::vector<Piece>& pieces) {
  // A JPEG piece's bytes are kept until it is finished (it may be decoded again), so each place
  // in the window has buffers of its own.
  const int64_t buffers = v.Compression == kCompressionJpeg ? 2 : 1;
  const int64_t decoder = DecoderBytes(v, pieces);
  auto threadsFor = [&](const std::vector<Run>& runs) {
    int64_t largest = 1;
    for (const Run& run : runs) largest = std::max(largest, run.size);
    return std::clamp<int64_t>(kParallelBytes / (buffers * largest + decoder), 1,
                               OrderedRunThreads());
  };
  // A piece a read; then reads as long as they may be while the threads they leave room for are
  // at least three quarters of those, and there are a few reads for each of those.
  Spread spread;
  spread.runs = RunsOf(pieces, 0);
  spread.threads = threadsFor(spread.runs);
  const int64_t kept = (3 * spread.threads + 3) / 4;
  int64_t total = 0;
  for (const Run& run : spread.runs) total += run.size;
  const int64_t most = std::min({kRunBytes, (kParallelBytes / kept - decoder) / buffers,
                                 total / (kRunsPerThread * spread.threads)});
  std::vector<Run> runs = RunsOf(pieces, most, spread.threads);
  const int64_t threads = threadsFor(runs);
  if (runs.size() < spread.runs.size() && threads >= kept &&
      static_cast<int64_t>(runs.size()) >= kRunsPerThread * threads) {
    spread.runs = std::move(runs);
    spread.threads = threads;
  }
  spread.window = 2 * spread.threads;
  for (const Run& run : spread.runs) {
    const Piece& head = pieces[run.first];
    spread.largestRead = std::max(spread.largestRead, head.planes == 1 ? run.size : 0);
    for (int k = 0; k < head.planes && head.planes > 1; ++k)
      spread.largestRead = std::max(spread.largestRead, head.size[k]);
  }
  return spread;
}

// Pieces on the workers, each into its own rows with a record of its own; progress and the abort
// byte are then handled here in the order of the pieces, as each run is done.
void DecodeSideBySide(const TagDirectory& dir, ChunkSource& source, TTIFFVars& v, TIEBitmap& bitmap,
                      ProgressRecord& p, const std::vector<Piece>& pieces, bool tiled) {
  const Spread spread = SpreadOf(v, pieces);
  const std::vector<Run>& runs = spread.runs;
  const int64_t window = spread.window;
  const int64_t count = static_cast<int64_t>(runs.size());
  const int lanes = OrderedRunLanes(count, window);
  const bool jpeg = v.Compression == kCompressionJpeg;
  source.SetSlots(kMaxPlanes * static_cast<int>(jpeg ? window : lanes));
  auto slot = [&](int64_t i, int lane) {
    return kMaxPlanes * static_cast<int>(jpeg ? i % window : lane);
  };
  // Each lane's buffers are taken here, on this thread, by a decoder of the page's rows made for
  // that alone: memory a worker takes comes from a part of the heap of its own, which costs
  // system calls to set up and to grow.
  std::vector<RowScratch> scratch(static_cast<size_t>(lanes));
  if (!jpeg)
    for (RowScratch& lane : scratch) RowDecoder(v, nullptr, 0, pieces.front().width, false, &lane);
  // Runs are read in turn through the stream, or by each worker for itself into buffers taken
  // here, for the same reason.
  const bool beside = ReadsBeside(dir, source, pieces, runs.size());
  if (beside)
    for (int k = 0; k < (jpeg ? window : lanes); ++k)
      for (int plane = 0; plane < pieces.front().planes; ++plane)
        source.Reserve(kMaxPlanes * k + plane, spread.largestRead);
  std::vector<PieceBytes> bytes(pieces.size());
  std::vector<Outcome> outcomes(pieces.size());
  std::unique_ptr<JpegChunksAtOnce> chunks;
  if (jpeg) chunks = std::make_unique<JpegChunksAtOnce>(v, lanes, pieces.size());
  // A JPEG piece that has bytes (one of separate planes stores nothing, as in turn).
  auto jpegAt = [&](size_t k) {
    return jpeg && pieces[k].planes == 1 && bytes[k].planes[0].length > 0;
  };
  auto pieceDone = [&](size_t k) {
    if (jpegAt(k)) {
      if (chunks->Finish(k, bitmap, p, ChunkOf(pieces[k], bytes[k]))) return true;
      return NoteDamage(v, pieces[k], {CodecFault::kJpegData, pieces[k].firstRow}, tiled, true, p);
    }
    const Outcome& outcome = outcomes[k];
    for (int64_t r = 0; r < outcome.reports && !p.AbortFlag; ++r) {
      ++p.Counter;
      p.Report(p.RowFraction);
    }
    return NoteDamage(v, pieces[k], outcome.status, tiled, outcome.failed, p);
  };
  RunInOrder(
      count, window,
      [&](int64_t i, int lane) {
        if (!beside)
          ReadRun(source, pieces, runs[static_cast<size_t>(i)], slot(i, lane), false, bytes);
      },
      [&](int64_t i, int lane) {
        const Run& run = runs[static_cast<size_t>(i)];
        if (beside) ReadRun(source, pieces, run, slot(i, lane), true, bytes);
        for (size_t k = run.first; k < run.first + run.count; ++k) {
          if (jpegAt(k)) {
            chunks->Decode(k, lane, bitmap, ChunkOf(pieces[k], bytes[k]));
            continue;
          }
          Outcome& outcome = outcomes[k];
          ProgressRecord own(outcome.failed);
          outcome.status =
              StorePiece(v, bitmap, own, pieces[k], bytes[k], &scratch[static_cast<size_t>(lane)]);
          outcome.reports = own.Counter;
        }
      },
      [&](int64_t i) {
        const Run& run = runs[static_cast<size_t>(i)];
        for (size_t k = run.first; k < run.first + run.count; ++k)
          if (!pieceDone(k)) return false;
        return true;
      });
}

// Decodes the page batch by batch; `add` lists the next batch and says whether more are left.
void Decode(const TagDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap, ProgressRecord& p, bool tiled,
            const std::function<bool(Cursor&, std::vector<Piece>&)>& add) {
  ChunkSource source(dir);
  Cursor at;
  std::vector<Piece> pieces;
  for (bool more = true; more && !p.AbortFlag;) {
    pieces.clear();
    more = add(at, pieces);
    if (DecodesSideBySide(v, bitmap, pieces, tiled))
      DecodeSideBySide(dir, source, v, bitmap, p, pieces, tiled);
    else
      DecodeInTurn(source, v, bitmap, p, pieces, tiled);
  }
}

}  // namespace

// Separate planes and wide samples are decoded through the forms made for them here, once for
// the page.
class FormsOfPage {
 public:
  explicit FormsOfPage(TTIFFVars& v) : v_(v) {
    if (v.PlanarConfig == kPlanarSeparate) {
      planes_ = std::make_unique<PlaneForms>(PlaneFormsOf(v));
      v.Planes = planes_.get();
    }
    if (WideSamples(v)) {
      wide_ = std::make_unique<WideForm>(WideFormOf(v, v.SampleRange[0], v.SampleRange[1],
                                                    v.SampleRangeGiven[0], v.SampleRangeGiven[1]));
      v.Wide = wide_.get();
    }
  }
  ~FormsOfPage() {
    v_.Planes = nullptr;
    v_.Wide = nullptr;
  }
  FormsOfPage(const FormsOfPage&) = delete;
  FormsOfPage& operator=(const FormsOfPage&) = delete;

 private:
  TTIFFVars& v_;
  std::unique_ptr<PlaneForms> planes_;
  std::unique_ptr<WideForm> wide_;
};

void ReadStrips(const TagDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap, ProgressRecord& p) {
  p.RowFraction = 100.0 / v.ImageLength;
  p.StripFraction = 100.0 / v.StripOffsetsCount();
  p.Counter = 0;
  // Strips of no rows store nothing.
  if (v.RowsPerStrip <= 0) return;
  const int64_t streamSize = dir.Source->Size();
  const FormsOfPage forms(v);
  if (v.PlanarConfig == kPlanarContiguous)
    Decode(dir, v, bitmap, p, false, [&](Cursor& at, std::vector<Piece>& pieces) {
      return AddStripPieces(v, streamSize, at, pieces);
    });
  else if (v.PlanarConfig == kPlanarSeparate)
    Decode(dir, v, bitmap, p, false,
           [&](Cursor& at, std::vector<Piece>& pieces) { return AddPlanarPieces(v, at, pieces); });
}

void ReadTiles(const TagDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap, ProgressRecord& p) {
  p.RowFraction = 100.0 / v.ImageLength;
  p.StripFraction = 100.0 / v.TileOffsetsCount();
  p.Counter = 0;
  if ((v.PlanarConfig != kPlanarContiguous && v.PlanarConfig != kPlanarSeparate) ||
      v.TileWidth <= 0 || v.TileLength <= 0)
    return;
  const TIEPixelFormat format = bitmap.PixelFormat();
  if (TileByteOffset(format, 0) < 0) {
    p.AbortFlag = true;
    return;
  }
  // Tiles at the right and bottom edges are stored cropped to the page: the store step never
  // goes past the buffer's rows and columns.
  // A row of a buffer kept in a file is written whole when it is released, so with several
  // tiles across it must be loaded first to keep the tiles stored before.
  const TIEAccessModeScope readWrite(bitmap, amRead | amWrite);

  const int64_t streamSize = dir.Source->Size();
  const FormsOfPage forms(v);
  Decode(dir, v, bitmap, p, true, [&](Cursor& at, std::vector<Piece>& pieces) {
    return AddTilePieces(v, streamSize, format, at, pieces);
  });
}
