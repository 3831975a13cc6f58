// The BigTIFF layout of the writer (20-byte entries, 8-byte counts, value fields, offsets and
// links; LONG8 only where a value passes 32 bits) and the guard of the classic one: an offset
// past 4 GiB stops the write and says that BigTIFF would hold it, never cut to 32 bits. Pages
// past 4 GiB are written into a stream whose first bytes are a hole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "io/tiff/tags.h"
#include "io/tiff/write/directory_builder.h"
#include "io/tiff/write/header.h"
#include "io/tiff/write/write_support.h"
#include "io/tiff/write/write_tiff.h"

using namespace tiffwrite_support;

namespace {

constexpr uint64_t k4Gib = uint64_t{1} << 32;

uint64_t Get64(const Bytes& b, size_t at) {
  return Get32(b, at) | uint64_t{Get32(b, at + 4)} << 32;
}

// A stream whose positions below `base` read as zeros and hold nothing; bytes from there on are
// kept.
class HoleStream : public TStream {
 public:
  explicit HoleStream(int64_t base) : base_(base) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t got = ReadAt(pos_, buffer, count);
    pos_ += got;
    return got;
  }
  int64_t ReadAt(int64_t position, void* buffer, int64_t count) override {
    const int64_t n = std::clamp<int64_t>(Size() - position, 0, count);
    auto* out = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < n; ++i) out[i] = At(static_cast<uint64_t>(position + i));
    return n;
  }
  int64_t Write(const void* buffer, int64_t count) override {
    if (pos_ < base_) return 0;
    const size_t at = static_cast<size_t>(pos_ - base_);
    if (data_.size() < at + static_cast<size_t>(count))
      data_.resize(at + static_cast<size_t>(count));
    std::memcpy(data_.data() + at, buffer, static_cast<size_t>(count));
    pos_ += count;
    return count;
  }
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    const int64_t from = origin == SeekOrigin::Begin ? 0
                         : origin == SeekOrigin::End ? Size()
                                                     : pos_;
    if (from + offset >= 0) pos_ = from + offset;
    return pos_;
  }
  int64_t Size() override { return base_ + static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override {
    data_.resize(static_cast<size_t>(std::max<int64_t>(size - base_, 0)));
  }

  uint8_t At(uint64_t position) const {
    return position < static_cast<uint64_t>(base_) ? 0 : data_[position - base_];
  }
  // The kept bytes; a position p of the stream is p - base here.
  const Bytes& Kept() const { return data_; }
  uint64_t Base() const { return static_cast<uint64_t>(base_); }

 private:
  int64_t base_, pos_ = 0;
  Bytes data_;
};

struct BigEntry {
  uint16_t type = 0;
  uint64_t count = 0, field = 0;
  size_t fieldAt = 0;
};

// A BigTIFF directory at `offset` of `file` (whose first byte is at position `base`).
struct BigDirectory {
  std::map<uint16_t, BigEntry> entries;
  std::vector<uint16_t> order;
  uint64_t next = 0;
};
BigDirectory ParseBig(const Bytes& file, uint64_t offset, uint64_t base = 0) {
  BigDirectory d;
  const size_t at = static_cast<size_t>(offset - base);
  const uint64_t n = Get64(file, at);
  for (uint64_t i = 0; i < n; ++i) {
    const size_t e = at + 8 + 20 * static_cast<size_t>(i);
    d.order.push_back(Get16(file, e));
    d.entries[Get16(file, e)] = {Get16(file, e + 2), Get64(file, e + 4), Get64(file, e + 12),
                                 e + 12};
  }
  d.next = Get64(file, at + 8 + 20 * static_cast<size_t>(n));
  return d;
}

TEST(TiffWriteBigTiff, EntriesHoldEightBytesAndOnlyValuesPast32BitsAreLong8) {
  TMemoryStream s;
  s.Write("x", 1);
  bool aborted = false;
  TPendingDirectory dir(s, aborted, true);
  const uint16_t shorts[5] = {1, 2, 3, 4, 5};
  const uint64_t small[2] = {7, 0xFFFFFFFF}, large[2] = {7, k4Gib + 3};
  dir.AddTagShortArray(301, {shorts, 4});
  dir.AddTagShortArray(302, {shorts, 5});
  dir.AddTagRational(303, 7, 9);
  dir.AddTagOffsets(304, small);
  dir.AddTagOffsets(305, large);
  dir.AddTagOffsets(306, {large + 1, 1});
  dir.AddTagIfd(307, k4Gib + 5);
  dir.AddTagAscii(308, "abcdefg");
  const uint64_t at = dir.WriteDirectory(k4Gib + 9);
  EXPECT_FALSE(aborted);
  EXPECT_EQ(at % 2, 0u);
  const Bytes& f = s.Bytes();
  const BigDirectory d = ParseBig(f, at);
  EXPECT_EQ(d.order, (std::vector<uint16_t>{301, 302, 303, 304, 305, 306, 307, 308}));
  EXPECT_EQ(d.next, k4Gib + 9);
  EXPECT_EQ(at + 8 + 8 * 20 + 8, f.size());
  struct Want {
    uint16_t tag, type;
    uint64_t count;
    bool inlined;
    Bytes value;
  } wants[] = {
      {301, ttShort, 4, true, {1, 0, 2, 0, 3, 0, 4, 0}},
      {302, ttShort, 5, false, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0}},
      {303, ttRational, 1, true, {7, 0, 0, 0, 9, 0, 0, 0}},
      {304, ttLong, 2, true, {7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {305, ttLong8, 2, false, {7, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0}},
      {306, ttLong8, 1, true, {3, 0, 0, 0, 1, 0, 0, 0}},
      {307, ttIfd8, 1, true, {5, 0, 0, 0, 1, 0, 0, 0}},
      {308, ttAscii, 8, true, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0}},
  };
  for (const Want& want : wants) {
    const BigEntry& e = d.entries.at(want.tag);
    EXPECT_EQ(e.type, want.type) << want.tag;
    EXPECT_EQ(e.count, want.count) << want.tag;
    const size_t from = want.inlined ? e.fieldAt : static_cast<size_t>(e.field);
    EXPECT_EQ(Bytes(f.begin() + from, f.begin() + from + want.value.size()), want.value)
        << want.tag;
  }
}

TEST(TiffWriteBigTiff, AClassicOffsetPast32BitsStopsTheWriteAndAsksForBigTiff) {
  TMemoryStream s;
  bool aborted = false;
  TPendingDirectory dir(s, aborted);
  const uint64_t fits[1] = {0xFFFFFFFF}, past[1] = {k4Gib};
  dir.AddTagOffsets(kTagStripOffsets, fits);
  EXPECT_FALSE(aborted);
  EXPECT_FALSE(dir.OutgrewClassic());
  // A sub-directory's offsets count as its parent's.
  TPendingDirectory sub = dir.SubDirectory();
  sub.AddTagOffsets(kTagStripOffsets, past);
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(dir.OutgrewClassic());
  EXPECT_TRUE(sub.Entries().empty());
  // A stream that cannot tell its position aborts without asking for BigTIFF.
  bool alsoAborted = false;
  TPendingDirectory other(s, alsoAborted);
  EXPECT_FALSE(other.Holds(-1));
  EXPECT_TRUE(alsoAborted);
  EXPECT_FALSE(other.OutgrewClassic());
}

// Writes a 100 x 60 page (with the EXIF group) at the stream's position; the file's pages.
TWrittenPage WriteAt(TStream& s, bool insert, bool big, int index = 0) {
  auto img = ColourImage(100, 60, 5);
  TIOParamsVals p(nullptr);
  p.ClearExif();
  p.HasExif = 1;
  p.ExifMake = "Maker";
  p.ExifExposureTime = 0.004;
  p.TiffBigTiff = big;
  p.TiffPageIndex = index;
  bool aborted = false;
  ProgressRecord progress(aborted);
  TWrittenPage w = WriteTiffPage(s, insert, img.get(), p, progress);
  if (aborted) w.Pages = -w.Pages;
  return w;
}

TEST(TiffWriteBigTiff, APagePast4GibIsRefusedInClassicTiffAndWrittenInBigTiff) {
  {
    HoleStream s(static_cast<int64_t>(k4Gib) - 1000);
    s.SetPosition(s.Size());
    const TWrittenPage w = WriteAt(s, false, false);
    EXPECT_LT(w.Pages, 0);  // aborted
    EXPECT_TRUE(w.OutgrewClassic);
    // The header is the placeholder still: no directory was pointed at.
    EXPECT_EQ(Bytes(s.Kept().begin(), s.Kept().begin() + 8), Bytes(8, 0));
  }
  HoleStream s(static_cast<int64_t>(k4Gib) + 10);
  s.SetPosition(s.Size());
  const TWrittenPage w = WriteAt(s, false, true);
  EXPECT_EQ(w.Pages, 1);
  EXPECT_FALSE(w.OutgrewClassic);
  const Bytes& f = s.Kept();
  const uint64_t base = s.Base();
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 8), (Bytes{'I', 'I', 43, 0, 8, 0, 0, 0}));
  const uint64_t first = Get64(f, 8);
  EXPECT_GT(first, k4Gib);
  const BigDirectory d = ParseBig(f, first, base);
  EXPECT_EQ(d.next, 0u);
  EXPECT_TRUE(std::is_sorted(d.order.begin(), d.order.end()));
  const BigEntry& offsets = d.entries.at(kTagStripOffsets);
  EXPECT_EQ(offsets.type, ttLong8);
  EXPECT_EQ(d.entries.at(kTagStripByteCounts).type, ttLong);
  EXPECT_EQ(d.entries.at(kTagStripByteCounts).field, 100u * 60 * 3);
  // The strip is where its offset says.
  EXPECT_EQ(s.At(offsets.field), PixelOf(*ColourImage(100, 60, 5), 0, 0).red);
  const BigEntry& exif = d.entries.at(kTagExifIFD);
  EXPECT_EQ(exif.type, ttIfd8);
  const BigDirectory sub = ParseBig(f, exif.field, base);
  EXPECT_TRUE(sub.entries.count(kExifExposureTime));

  // A page linked in before it and one after it, the chain walked with 8-byte links.
  s.SetPosition(static_cast<int64_t>(base));
  EXPECT_EQ(WriteAt(s, true, false, 0).Pages, 2);
  s.SetPosition(static_cast<int64_t>(base));
  EXPECT_EQ(WriteAt(s, true, false, 5).Pages, 3);
  const uint64_t newFirst = Get64(f, 8);
  const BigDirectory p0 = ParseBig(f, newFirst, base);
  ASSERT_EQ(p0.next, first);
  const BigDirectory p2 = ParseBig(f, ParseBig(f, first, base).next, base);
  EXPECT_EQ(p2.next, 0u);
  EXPECT_EQ(p2.entries.at(kTagImageWidth).field, 100u);
}

}  // namespace
