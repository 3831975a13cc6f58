#include "io/tiff/write/header.h"

#include <set>

#include "io/codecs/write_checked.h"
#include "io/tiff/tags.h"

namespace {

bool ReadExactly(TStream& stream, void* buffer, int64_t count) {
  return stream.Read(buffer, count) == count;
}

// The next-directory offset at the stream's position (4 bytes, 8 in BigTIFF), 0 when it cannot
// be read.
uint64_t ReadLink(TStream& stream, bool big) {
  uint8_t b[8];
  if (!ReadExactly(stream, b, big ? 8 : 4)) return 0;
  return big ? ToHost64(b, true) : ToHost32(b, true);
}

// Whether a whole directory (count, entries, next link) lies at `offset`; leaves the stream
// at its next link.
bool SkipDirectory(TStream& stream, uint64_t offset, int64_t size, bool big) {
  const int64_t countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, linkBytes = big ? 8 : 4;
  if (offset < (big ? 16u : 8u) || offset > static_cast<uint64_t>(size) ||
      static_cast<int64_t>(offset) + countBytes > size)
    return false;
  stream.SetPosition(static_cast<int64_t>(offset));
  uint8_t b[8];
  if (!ReadExactly(stream, b, countBytes)) return false;
  const uint64_t entries = big ? ToHost64(b, true) : ToHost16(b, true);
  if (entries > static_cast<uint64_t>(size) / entryBytes) return false;
  const int64_t next =
      static_cast<int64_t>(offset) + countBytes + entryBytes * static_cast<int64_t>(entries);
  if (next + linkBytes > size) return false;
  stream.SetPosition(next);
  return true;
}

// Reads the header at the stream's position: a little-endian classic TIFF or BigTIFF (8-byte
// offsets); leaves the stream at the first directory's link.
bool ReadHeader(TStream& stream, bool& big) {
  uint8_t header[8];
  if (!ReadExactly(stream, header, 4) || header[0] != 'I' || header[1] != 'I') return false;
  const uint16_t version = ToHost16(header + 2, true);
  big = version == kBigTiffVersion;
  if (!big) return version == kTiffVersion;
  return ReadExactly(stream, header + 4, 4) && ToHost16(header + 4, true) == 8 &&
         ToHost16(header + 6, true) == 0;
}

}  // namespace

int BeginNewFile(TStream& stream, bool& abortFlag, TPageLink& link, bool big) {
  link = TPageLink{};
  link.Big = big;
  link.Start = stream.Position();
  if (link.Start < 0) abortFlag = true;
  const uint8_t placeholder[16] = {};
  WriteChecked(stream, abortFlag, placeholder, big ? 16 : 8);
  return 1;
}

int BeginInsertedPage(TStream& stream, bool& abortFlag, int pageIndex, TPageLink& link,
                      const TChainEnd* chain) {
  link = TPageLink{};
  link.Insert = true;
  link.Start = stream.Position();
  // A page after the last of a file this writer is writing: its end is known, header and all.
  if (chain && chain->Known && pageIndex >= chain->Pages) {
    link.Big = chain->Big;
    link.LinkPosition = chain->LinkPosition;
    SeekChecked(stream, abortFlag, stream.Size());
    return chain->Pages + 1;
  }
  // A negative index would link nothing and the final patch would land on the header.
  if (pageIndex < 0 || !ReadHeader(stream, link.Big)) {
    abortFlag = true;
    return 0;
  }
  const bool big = link.Big;
  // Offsets are stream positions, as this writer writes them.
  const int64_t size = stream.Size();
  std::set<uint64_t> visited;
  int i = 0;
  for (;;) {
    const uint64_t linkPosition = static_cast<uint64_t>(stream.Position());
    uint64_t next = ReadLink(stream, big);
    if (next != 0 && (!visited.insert(next).second || !SkipDirectory(stream, next, size, big)))
      next = 0;
    if (pageIndex == i || (next == 0 && pageIndex > i)) {
      link.LinkPosition = linkPosition;
      link.OldNext = next;
    }
    if (next == 0) break;
    ++i;
  }
  SeekChecked(stream, abortFlag, size);
  return i + 1;
}

void FinishFile(TStream& stream, TPendingDirectory& dir, const TPageLink& link, int pages,
                TChainEnd* chain) {
  bool& abortFlag = dir.AbortFlag();
  const uint64_t directory = dir.WriteDirectory(link.Insert ? link.OldNext : 0);
  const int64_t end = stream.Position();
  const int linkBytes = link.Big ? 8 : 4;
  // The directory's own next field is its last bytes; it ends the chain when nothing followed.
  if (chain)
    *chain = {!abortFlag && (!link.Insert || link.OldNext == 0), link.Big,
              static_cast<uint64_t>(end - linkBytes), pages};
  // Classic: "II", 42 and the first directory's 4-byte offset. BigTIFF: "II", 43, the offset
  // size 8, 0 and an 8-byte offset.
  uint8_t bytes[16] = {'I', 'I'};
  Put16(bytes + 2, link.Big ? kBigTiffVersion : kTiffVersion);
  uint8_t* offset = bytes + 4;
  if (link.Big) {
    Put16(bytes + 4, 8);
    offset = bytes + 8;
  }
  if (link.Big)
    Put64(offset, directory);
  else
    Put32(offset, static_cast<uint32_t>(directory));
  if (link.Insert) {
    SeekChecked(stream, abortFlag, static_cast<int64_t>(link.LinkPosition));
    WriteChecked(stream, abortFlag, offset, linkBytes);
  } else {
    SeekChecked(stream, abortFlag, link.Start);
    WriteChecked(stream, abortFlag, bytes, link.Big ? 16 : 8);
  }
  SeekChecked(stream, abortFlag, end);
}
