// A page copied as it is stored: its data byte for byte at new positions, its tags as they are;
// data named twice is copied once, and a page that claims more data than its file holds is not
// copied.
#include "io/tiff/write/copy_page.h"

#include <gtest/gtest.h>

#include "io/tiff/read/tiff_file.h"
#include "io/tiff/tags.h"
#include "support/tiff_testfile.h"
#include "write_support.h"

namespace {
using namespace tiffwrite_support;

struct Copied {
  Bytes file;
  bool aborted = false;
};

// The first page of `source` (built as a big-endian file when asked) copied into a new file.
Copied CopyFirstPage(const Bytes& source, bool littleEndian) {
  TMemoryStream in;
  in.Write(source.data(), static_cast<int64_t>(source.size()));
  in.SetPosition(0);
  const TiffFile file(in);
  const TiffPage page = file.Page(0);
  const TCarriedTags tags{page.Tags(), littleEndian};
  TMemoryStream out;
  Copied c;
  ProgressRecord progress(c.aborted);
  CopyTiffPage(out, false, 0, tags, in, 0, progress);
  c.file = out.Bytes();
  return c;
}

TEST(CopyPage, DataAndTagsComeOverAsStored) {
  for (bool le : {true, false}) {
    SCOPED_TRACE(le);
    TiffTestFile t(le);
    const uint32_t a = t.AddData({1, 2, 3, 4, 5, 6}), b = t.AddData({7, 8, 9});
    t.Long(kTagImageWidth, 3).Long(kTagImageLength, 3).Short(kTagBitsPerSample, 8);
    t.Short(kTagCompression, kCompressionPackBits).Short(kTagPhotometric, 1);
    t.Short(kTagSamplesPerPixel, 1).Tag(kTagPageNumber, ttShort, {2, 5});
    // The third strip shares the first one's data.
    t.Chunks(0, 0, 1, {a, b, a}, {6, 3, 6}).Ascii(kTagArtist, "someone");
    const Copied c = CopyFirstPage(t.Build(), le);
    ASSERT_FALSE(c.aborted);
    const Directory d = ParseFile(c.file).at(0);
    EXPECT_EQ(d.Int(kTagCompression), kCompressionPackBits);
    EXPECT_EQ(d.Ints(kTagPageNumber), (std::vector<uint32_t>{2, 5}));
    EXPECT_EQ(d.Text(kTagArtist), "someone");
    EXPECT_EQ(StripData(d), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6}));
    const std::vector<uint32_t> offsets = d.Ints(kTagStripOffsets);
    EXPECT_EQ(offsets[2], offsets[0]) << "shared data is copied once";
  }
}

TEST(CopyPage, APageClaimingMoreThanItsFileIsNotCopied) {
  TiffTestFile t;
  const uint32_t a = t.AddData(Bytes(64, 7));
  t.Long(kTagImageWidth, 64).Long(kTagImageLength, 1000).Short(kTagBitsPerSample, 8);
  t.Short(kTagCompression, kCompressionNone).Short(kTagPhotometric, 1);
  // A thousand strips, each the whole file from a different start.
  std::vector<uint32_t> offsets, counts;
  for (uint32_t i = 0; i < 1000; ++i) {
    offsets.push_back(i % 50);
    counts.push_back(100000);
  }
  t.Chunks(0, 0, 1, offsets, counts);
  (void)a;
  const Copied c = CopyFirstPage(t.Build(), true);
  EXPECT_TRUE(c.aborted);
  EXPECT_LT(c.file.size(), 20000u);
}

}  // namespace
