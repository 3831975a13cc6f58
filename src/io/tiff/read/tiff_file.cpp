// TiffFile: the header and the chain of directories, read once when the file is opened.
#include "io/tiff/read/tiff_file.h"

#include "io/tiff/read/tiff_page_state.h"
#include "io/tiff/tags.h"

namespace {

// The header: byte order, version and the first directory's offset. A BigTIFF header also
// gives the size of its offsets (8) and a reserved 0, and its offset is 8 bytes.
TiffStatus ReadHeader(TStream& stream, bool& littleEndian, bool& big, TiffVerdict& verdict,
                      uint64_t& first) {
  uint8_t header[16] = {};
  const int64_t got = stream.ReadAt(stream.Position(), header, 16);
  if (got < 8) return TiffStatus::TooShort;
  if (!((header[0] == 'I' && header[1] == 'I') || (header[0] == 'M' && header[1] == 'M')))
    return TiffStatus::NoByteOrder;
  littleEndian = header[0] == 'I';
  verdict.Version = ToHost16(header + 2, littleEndian);
  big = verdict.Version == kBigTiffVersion;
  if (big) {
    if (got < 16) return TiffStatus::TooShort;
    if (ToHost16(header + 4, littleEndian) != 8 || ToHost16(header + 6, littleEndian) != 0)
      return TiffStatus::BigTiffOffsetSize;
    first = ToHost64(header + 8, littleEndian);
  } else if (verdict.Version == kTiffVersion) {
    first = ToHost32(header + 4, littleEndian);
  } else {
    return TiffStatus::UnknownVersion;
  }
  return first == 0 ? TiffStatus::NoDirectory : TiffStatus::Shown;
}

}  // namespace

TiffFile::TiffFile(TStream& stream, const TiffFileOptions& options)
    : stream_(stream), options_(options) {
  // The header is read where the stream stands, also when offsets count from the start of the
  // stream (after a stream header of the load front's own).
  base_ = options.BaseAtStreamPosition ? stream.Position() : 0;
  uint64_t first = 0;
  verdict_.Status = ReadHeader(stream, littleEndian_, big_, verdict_, first);
  if (!verdict_.Shown()) return;
  TagDirectory chain;
  chain.Source = &stream;
  chain.Base = base_;
  chain.LittleEndian = littleEndian_;
  chain.Big = big_;
  pages_ = ListDirectoryChain(chain, first, lastTruncated_);
  verdict_.Pages = PageCount();
  if (pages_.empty()) verdict_.Status = TiffStatus::NoReadableDirectory;
}

TiffPage TiffFile::Page(int index) const {
  auto state = std::make_unique<TiffPage::State>();
  state->Limits = options_.Limits;
  TiffVerdict& verdict = state->Verdict;
  verdict = verdict_;
  verdict.Page = index;
  TagDirectory& dir = state->Dir;
  dir.Source = &stream_;
  dir.Base = base_;
  dir.LittleEndian = littleEndian_;
  dir.Big = big_;
  if (!verdict.Shown()) return TiffPage(std::move(state));
  if (index < 0 || index >= PageCount()) {
    verdict.Status = TiffStatus::NoSuchPage;
    return TiffPage(std::move(state));
  }
  LoadDirectoryAt(dir, pages_[static_cast<size_t>(index)],
                  lastTruncated_ && index == PageCount() - 1);
  state->Parse();
  return TiffPage(std::move(state));
}
