#include "io/tiff/write/header.h"

#include <set>

#include "io/codecs/write_checked.h"
#include "io/tiff/tags.h"

namespace {

bool ReadExactly(TStream& stream, void* buffer, int64_t count) {
  return stream.Read(buffer, count) == count;
}

// The next-directory offset at the stream's position, 0 when it cannot be read.
uint32_t ReadLink(TStream& stream) {
  uint8_t b[4];
  return ReadExactly(stream, b, 4) ? ToHost32(b, true) : 0;
}

// Whether a whole directory (count, entries, next link) lies at `offset`; leaves the stream
// at its next link.
bool SkipDirectory(TStream& stream, uint32_t offset, int64_t size) {
  if (offset < 8 || int64_t{offset} + 2 > size) return false;
  stream.SetPosition(offset);
  uint8_t b[2];
  if (!ReadExactly(stream, b, 2)) return false;
  const int64_t next = int64_t{offset} + 2 + 12 * int64_t{ToHost16(b, true)};
  if (next + 4 > size) return false;
  stream.SetPosition(next);
  return true;
}

}  // namespace

int BeginNewFile(TStream& stream, bool& abortFlag, TPageLink& link) {
  link = TPageLink{};
  link.Start = stream.Position();
  if (link.Start < 0) abortFlag = true;
  const uint8_t placeholder[8] = {};
  WriteChecked(stream, abortFlag, placeholder, 8);
  return 1;
}

int BeginInsertedPage(TStream& stream, bool& abortFlag, int pageIndex, TPageLink& link,
                      const TChainEnd* chain) {
  link = TPageLink{};
  link.Insert = true;
  link.Start = stream.Position();
  // A page after the last of a file this writer is writing: its end is known, header and all.
  if (chain && chain->Known && pageIndex >= chain->Pages) {
    link.LinkPosition = chain->LinkPosition;
    SeekChecked(stream, abortFlag, stream.Size());
    return chain->Pages + 1;
  }
  uint8_t header[4];
  // A negative index would link nothing and the final patch would land on the header.
  if (pageIndex < 0 || !ReadExactly(stream, header, 4) || header[0] != 'I' || header[1] != 'I') {
    abortFlag = true;
    return 0;
  }
  // Offsets are stream positions, as this writer writes them.
  const int64_t size = stream.Size();
  std::set<uint32_t> visited;
  int i = 0;
  for (;;) {
    const uint32_t linkPosition = static_cast<uint32_t>(stream.Position());
    uint32_t next = ReadLink(stream);
    if (next != 0 && (!visited.insert(next).second || !SkipDirectory(stream, next, size))) next = 0;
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
  const uint32_t directory = dir.WriteDirectory(link.Insert ? link.OldNext : 0);
  const int64_t end = stream.Position();
  // The directory's own next field is its last 4 bytes; it ends the chain when nothing followed.
  if (chain)
    *chain = {!abortFlag && (!link.Insert || link.OldNext == 0), static_cast<uint32_t>(end - 4),
              pages};
  uint8_t bytes[8] = {'I', 'I', kTiffVersion, 0};
  Put32(bytes + 4, directory);
  if (link.Insert) {
    SeekChecked(stream, abortFlag, link.LinkPosition);
    WriteChecked(stream, abortFlag, bytes + 4, 4);
  } else {
    SeekChecked(stream, abortFlag, link.Start);
    WriteChecked(stream, abortFlag, bytes, 8);
  }
  SeekChecked(stream, abortFlag, end);
}
