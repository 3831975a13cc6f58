#include "io/tiff/write/copy_page.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "io/codecs/write_checked.h"
#include "io/tiff/tags.h"
#include "io/tiff/write/header.h"

namespace {

// The numbers of a SHORT, LONG or (BigTIFF) LONG8 entry, in the byte order of its file.
std::vector<uint64_t> Numbers(const TiffEntry* e, bool littleEndian) {
  std::vector<uint64_t> values;
  if (!e || (e->Type != ttShort && e->Type != ttLong && e->Type != ttLong8)) return values;
  const size_t size = e->Type == ttShort ? 2 : e->Type == ttLong ? 4 : 8;
  for (size_t at = 0; at + size <= e->Bytes.size(); at += size)
    values.push_back(size == 2   ? ToHost16(&e->Bytes[at], littleEndian)
                     : size == 4 ? ToHost32(&e->Bytes[at], littleEndian)
                                 : ToHost64(&e->Bytes[at], littleEndian));
  return values;
}

const TiffEntry* Find(const TCarriedTags& tags, uint16_t tag) {
  const auto it = std::find_if(tags.Entries.begin(), tags.Entries.end(),
                               [&](const TiffEntry& e) { return e.Tag == tag; });
  return it == tags.Entries.end() ? nullptr : &*it;
}

// Copies each chunk from the source to the output's position; the counts become what was there.
// A chunk named twice (tiles of a sparse page sharing their data) is copied once. The chunks
// together hold no more than the source does: a page that claims more is damaged, and copying
// it would make a small file into a huge one, so the copy stops (the abort flag is set).
void CopyChunks(TStream& out, bool& abortFlag, TStream& source, int64_t base,
                std::vector<uint64_t>& offsets, std::vector<uint64_t>& counts,
                TPendingDirectory& dir) {
  const int64_t sourceSize = source.Size();
  counts.resize(offsets.size(), 0);
  std::map<std::pair<uint64_t, uint64_t>, std::pair<uint64_t, uint64_t>> copied;
  int64_t total = 0;
  std::vector<uint8_t> buffer;
  for (size_t i = 0; i < offsets.size() && !abortFlag; ++i) {
    const auto key = std::make_pair(offsets[i], counts[i]);
    if (const auto it = copied.find(key); it != copied.end()) {
      std::tie(offsets[i], counts[i]) = it->second;
      continue;
    }
    // Past the source's end (and past what int64 holds) there is nothing to copy.
    const int64_t from = base + static_cast<int64_t>(std::min<uint64_t>(
                                    offsets[i], static_cast<uint64_t>(sourceSize)));
    const int64_t count = static_cast<int64_t>(std::min<uint64_t>(
        static_cast<uint64_t>(std::max<int64_t>(sourceSize - from, 0)), counts[i]));
    total += count;
    if (total > sourceSize) {
      abortFlag = true;
      return;
    }
    buffer.resize(static_cast<size_t>(count));
    const int64_t got =
        std::max<int64_t>(count > 0 ? source.ReadAt(from, buffer.data(), count) : 0, 0);
    offsets[i] = dir.Position();
    WriteChecked(out, abortFlag, buffer.data(), got);
    counts[i] = static_cast<uint64_t>(got);
    copied[key] = {offsets[i], counts[i]};
  }
}

}  // namespace

TWrittenPage CopyTiffPage(TStream& out, bool insertPage, int pageIndex, const TCarriedTags& tags,
                          TStream& source, int64_t sourceBase, ProgressRecord& progress,
                          TChainEnd* chain, bool big) {
  bool& abortFlag = progress.AbortFlag;
  TWrittenPage result;
  TPageLink link;
  result.Pages = insertPage ? BeginInsertedPage(out, abortFlag, pageIndex, link, chain)
                            : BeginNewFile(out, abortFlag, link, big);
  if (result.Pages == 0) return result;
  TPendingDirectory dir(out, abortFlag, link.Big);
  const bool tiled = Find(tags, kTagTileOffsets) != nullptr;
  const uint16_t offsetTag = tiled ? kTagTileOffsets : kTagStripOffsets;
  const uint16_t countTag = tiled ? kTagTileByteCounts : kTagStripByteCounts;
  std::vector<uint64_t> offsets = Numbers(Find(tags, offsetTag), tags.LittleEndian);
  std::vector<uint64_t> counts = Numbers(Find(tags, countTag), tags.LittleEndian);
  CopyChunks(out, abortFlag, source, sourceBase, offsets, counts, dir);
  result.OutgrewClassic = dir.OutgrewClassic();
  if (abortFlag) return result;
  if (!offsets.empty()) {
    dir.AddTagOffsets(offsetTag, offsets);
    dir.AddTagOffsets(countTag, counts);
  }
  AddCarriedTags(dir, tags, result.Dropped, true);
  FinishFile(out, dir, link, result.Pages, chain);
  result.OutgrewClassic = dir.OutgrewClassic();
  return result;
}
