// Tag fetches in both byte orders and the walk along the directory chain.
#include "io/tiff/directory.h"

#include <gtest/gtest.h>

#include "io/tiff/tags.h"
#include "support/tiff_testfile.h"

namespace {

// Builds small TIFF files in memory, walks their directory chain and checks what the tag fetches
// return. Load puts the bytes into a stream, points the directory at it, takes the byte order from
// the first byte and runs WalkDirectoryChain, which fills the page count and tells whether the
// wanted directory was reached. The fetch tests then read values from the loaded directory, and
// the chain tests look at the count and the found flag. Values stored at an offset are fetched
// through the stream, so stream and directory have to live together.
struct Loaded {
  TMemoryStream stream;
  TagDirectory dir;
  int32_t pages = 0;
  bool found = false;
};

// The result lives on the heap because dir.Source points at the stream beside it; copying a Loaded
// would leave that pointer at the old object. The file must not be empty, as its first byte is
// read.
std::unique_ptr<Loaded> Load(const std::vector<uint8_t>& file, int wanted = 0) {
  auto l = std::make_unique<Loaded>();
  l->stream = TMemoryStream(file);
  l->dir.Source = &l->stream;
  l->dir.LittleEndian = file[0] == 'I';
  l->found = WalkDirectoryChain(l->dir, wanted,
                                TiffTestFile::DirectoryOffset(file, l->dir.LittleEndian), l->pages);
  return l;
}

class TagFetchBothOrders : public ::testing::TestWithParam<bool> {};

TEST_P(TagFetchBothOrders, EveryOperationGivesTheSameValuesInBothByteOrders) {
  TiffTestFile f(GetParam());
  f.Short(kTagSamplesPerPixel, 3)
      .Tag(kTagBitsPerSample, 3, {8, 8})            // two SHORTs inline
      .Tag(kTagStripOffsets, 3, {100, 200, 300})    // SHORTs at an offset
      .Tag(kTagStripByteCounts, 4, {70000, 80000})  // LONGs at an offset
      .Long(kTagImageWidth, 123456)
      .Ascii(kTagSoftware, "abc")  // four bytes with the NUL: inline
      .Ascii(kTagImageDescription, "a longer description")
      .Raw(kExifVersion, 7, 4, {'0', '2', '2', '0'})  // inline bytes
      .Raw(kTagXPTitle, 1, 10, {'T', 0, 'i', 0, 't', 0, 'l', 0, 'e', 0})
      .Rational(kTagXResolution, {{300, 2}})
      .Rational(kTagWhitePoint, {{1, 0}, {-7, 2}})  // a zero denominator counts as 1
      .Field(kTagMake, 2, 0x100000, 8);             // too long a string
  const auto l = Load(f.Build());
  ASSERT_TRUE(l->found);
  const TagDirectory& d = l->dir;
  EXPECT_EQ(GetTagInt(d, kTagSamplesPerPixel, 0), 3);
  EXPECT_EQ(GetTagInt(d, 999, -5), -5);
  EXPECT_EQ(GetTagInt(d, kTagImageWidth, 0), 123456);
  EXPECT_EQ(GetTagIntAt(d, kTagBitsPerSample, 0), 8);
  EXPECT_EQ(GetTagIntAt(d, kTagBitsPerSample, 1), 8);
  EXPECT_EQ(GetTagIntAt(d, kTagStripOffsets, 2), 300);
  EXPECT_EQ(GetTagIntAt(d, kTagStripByteCounts, 1), 80000);
  EXPECT_EQ(GetTagIntAt(d, kTagSoftware, 0), 0);  // not a number type
  EXPECT_EQ(GetTagIntArray(d, kTagStripOffsets), (std::vector<int32_t>{100, 200, 300}));
  EXPECT_EQ(GetTagIntArray(d, kTagBitsPerSample), (std::vector<int32_t>{8, 8}));
  EXPECT_EQ(GetTagIntArray(d, kTagSamplesPerPixel), (std::vector<int32_t>{3}));
  EXPECT_TRUE(GetTagIntArray(d, 999).empty());
  EXPECT_EQ(GetTagString(d, kTagSoftware), "abc");
  EXPECT_EQ(GetTagString(d, kTagImageDescription), "a longer description");
  EXPECT_EQ(GetTagString(d, kTagMake), "");
  EXPECT_EQ(GetTagInlineString(d, kExifVersion), "0220");
  // The title's bytes lie low byte first in both runs, so wide text does not follow the file's
  // byte order: 10 bytes give 5 characters either way.
  EXPECT_EQ(GetTagWideString(d, kTagXPTitle), std::u16string(u"Title", 5));
  EXPECT_DOUBLE_EQ(GetTagRational(d, kTagXResolution), 150.0);
  EXPECT_DOUBLE_EQ(GetTagRationalAt(d, kTagWhitePoint, 0), 1.0);
  // The numerator is signed, -7 / 2, and an index past the two stored values gives 0.
  EXPECT_DOUBLE_EQ(GetTagRationalAt(d, kTagWhitePoint, 1), -3.5);
  EXPECT_DOUBLE_EQ(GetTagRationalAt(d, kTagWhitePoint, 2), 0.0);
  EXPECT_EQ(GetTagBytes(d, kTagXPTitle).size(), 10u);
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, TagFetchBothOrders, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Little" : "Big"; });

// Found by fuzzing: a wide text of one byte holds no character at all.
TEST(TagFetch, AWideTextShorterThanOneCharacterIsEmpty) {
  TiffTestFile f;
  f.Raw(kTagXPComment, 1, 1, {0x41}).Raw(kTagXPTitle, 1, 0, {});
  const auto l = Load(f.Build());
  ASSERT_TRUE(l->found);
  EXPECT_EQ(GetTagWideString(l->dir, kTagXPComment), std::u16string());
  EXPECT_EQ(GetTagWideString(l->dir, kTagXPTitle), std::u16string());
}

TEST(TagFetch, InlineShortSitsInTheHighHalfOfABigEndianValueField) {
  TiffTestFile be(false);
  be.Short(kTagSamplesPerPixel, 4);
  const auto l = Load(be.Build());
  // Value holds the four bytes as one big-endian number: 00 04 00 00 is 0x00040000, so the fetch
  // has to take the upper 16 bits to get 4.
  EXPECT_EQ(l->dir.Entries[0].Value, 4u << 16);
  EXPECT_EQ(GetTagInt(l->dir, kTagSamplesPerPixel, 0), 4);
}

TEST(TagFetch, ValuesPastTheEndOfTheStreamAreNotRead) {
  TiffTestFile f;
  // Some of these sizes wrap in 32 bits: 0x40000000 LONGs take 2^32 bytes, which becomes 0, and
  // 0xFFFFFFF8 plus the 8 bytes of a rational is 0 as well. A bounds check done in 32 bits would
  // let them pass.
  f.Field(kTagStripOffsets, 4, 0x40000000, 0x7FFFFFF0)  // a billion offsets far past the end
      .Field(kTagImageDescription, 2, 50000, 0x7FFFFFF0)
      .Field(kTagXResolution, 5, 1, 0xFFFFFFF8)
      .Field(kTagStripByteCounts, 13, 0xC0000000,
             8);  // a type the format does not define: one byte a value
  const auto l = Load(f.Build());
  EXPECT_TRUE(GetTagIntArray(l->dir, kTagStripOffsets).empty());
  EXPECT_LT(GetTagIntArray(l->dir, kTagStripByteCounts).size(), 200u);
  // The string keeps its declared length less the closing NUL, 50000 - 1, with zeros for what
  // cannot be read, whereas GetTagBytes returns nothing for the same entry.
  EXPECT_EQ(GetTagString(l->dir, kTagImageDescription), std::string(49999, '\0'));
  EXPECT_DOUBLE_EQ(GetTagRational(l->dir, kTagXResolution), 0.0);
  EXPECT_TRUE(GetTagBytes(l->dir, kTagImageDescription).empty());
}

TEST(DirectoryChain, CountsEveryDirectoryAndLoadsTheWantedOne) {
  TiffTestFile f;
  f.Short(kTagImageWidth, 1)
      .NextPage()
      .Short(kTagImageWidth, 2)
      .NextPage()
      .Short(kTagImageWidth, 3);
  const std::vector<uint8_t> file = f.Build();
  for (int wanted : {0, 1, 2}) {
    const auto l = Load(file, wanted);
    EXPECT_TRUE(l->found);
    EXPECT_EQ(l->pages, 3);
    EXPECT_EQ(GetTagInt(l->dir, kTagImageWidth, 0), wanted + 1);
  }
  // An index outside the chain, negative or too large, is not found, yet the walk still counts all
  // three directories.
  for (int wanted : {5, -1}) {
    const auto l = Load(file, wanted);
    EXPECT_FALSE(l->found);
    EXPECT_EQ(l->pages, 3);
  }
}

TEST(DirectoryChain, MalformedLinksEndTheChain) {
  TiffTestFile f;
  f.Short(kTagImageWidth, 1).NextPage().Short(kTagImageWidth, 2);
  const std::vector<uint8_t> plain = f.Build();
  const uint32_t first = TiffTestFile::DirectoryOffset(plain, true);
  // The first directory has one entry, so it takes 2 bytes for the count, 12 for the entry and 4
  // for the link, and the second follows directly.
  const uint32_t second = first + 2 + 12 + 4;
  struct Case {
    const char* name;
    uint32_t link;
    int pages;
  };
  const Case cases[] = {
      {"to itself", second, 2},      {"back to the first directory", first, 2},
      {"negative", 0x80000010u, 2},  {"inside the header", 4, 2},
      {"past the end", 1u << 20, 2},
  };
  for (const Case& c : cases) {
    // The link goes into the last directory, so both real pages are counted before the bad link is
    // met.
    const auto l = Load(f.Build(&c.link), 0);
    EXPECT_EQ(l->pages, c.pages) << c.name;
  }
}

TEST(DirectoryChain, ADirectoryThatEndsAtTheStreamEndIsCountedWhole) {
  TiffTestFile f;
  f.Short(kTagImageWidth, 7);
  std::vector<uint8_t> file = f.Build();
  file.erase(file.end() - 4, file.end());  // no next-IFD link
  const auto l = Load(file);
  EXPECT_TRUE(l->found);
  EXPECT_EQ(l->pages, 1);
  EXPECT_FALSE(l->dir.Truncated);
  EXPECT_EQ(GetTagInt(l->dir, kTagImageWidth, 0), 7);
}

}  // namespace
