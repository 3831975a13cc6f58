// The reader's verdict: every header and page it refuses gets its status and one clause of
// text, and nothing is allocated for a page it refuses.
#include "io/tiff/read/verdict.h"

#include <gtest/gtest.h>

#include <functional>

#include "io/tiff/directory.h"
#include "io/tiff/tags.h"
#include "support/tiff_testfile.h"
#include "support/tiff_testread.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads with default load parameters and keeps just the verdict. The caller owns the bitmap, so it
// can check afterwards whether the read allocated it.
TiffVerdict Read(const Bytes& file, TIEBitmap& bitmap) {
  TIOParamsVals params;
  return ReadTiffBytes(file, bitmap, params).verdict;
}

// The file cut `into` bytes into the values of `tag` (which must lie past the entries).
Bytes CutInside(Bytes file, uint16_t tag, uint32_t into) {
  TMemoryStream stream(file);
  TagDirectory d;
  d.Source = &stream;
  int32_t pages = 0;
  // The walk fills `d` with the entries, which is what lets FindEntry look the tag up.
  WalkDirectoryChain(d, 0, TiffTestFile::DirectoryOffset(file, true), pages);
  const TagEntry* e = FindEntry(d, tag);
  EXPECT_NE(e, nullptr);
  // Value serves here as a file offset, which holds for values too long for the entry's own four
  // bytes. Two ttLong strip offsets take 8 bytes, so `into` = 6 leaves the first whole and the
  // second with two of its four bytes.
  file.resize(e->Value + into);
  return file;
}

// Pads the first 8 bytes with zeros to 64, so that a header is refused for its content and not its
// length. A BigTIFF header needs 16 bytes; the padding also supplies its directory offset, which
// is then 0.
Bytes Header(const Bytes& first8) {
  Bytes file = first8;
  file.resize(64, 0);
  return file;
}

TEST(TiffVerdict, TheHeaderIsCheckedOnceWithItsReason) {
  struct Case {
    Bytes file;
    TiffStatus status;
    const char* text;
  };
  // The last case stays unpadded: its directory offset of 200 lies outside the 8 bytes of the
  // file. Padded to 64 it would still lie outside.
  const Case cases[] = {
      {{'I', 'I', 42, 0, 8}, TiffStatus::TooShort, "not a TIFF file (too short)"},
      {Header({'X', 'X', 42, 0, 8, 0, 0, 0}), TiffStatus::NoByteOrder,
       "not a TIFF file (no II or MM byte-order mark)"},
      {Header({'I', 'I', 43, 0, 4, 0, 0, 0}), TiffStatus::BigTiffOffsetSize,
       "not a TIFF file (a BigTIFF header with offsets of other than 8 bytes)"},
      {Header({'M', 'M', 0, 43, 0, 8, 0, 0}), TiffStatus::NoDirectory,
       "the file holds no image directory"},
      {Header({'I', 'I', 44, 0, 8, 0, 0, 0}), TiffStatus::UnknownVersion,
       "not a TIFF file (unknown version 44)"},
      {Header({'I', 'I', 42, 0, 0, 0, 0, 0}), TiffStatus::NoDirectory,
       "the file holds no image directory"},
      {{'I', 'I', 42, 0, 200, 0, 0, 0},
       TiffStatus::DirectoryTruncated,
       "the file is damaged or truncated: its tag directory runs past the end"},
  };
  for (const Case& c : cases) {
    TIEBitmap bitmap;
    const TiffVerdict v = Read(c.file, bitmap);
    EXPECT_EQ(v.Status, c.status) << c.text;
    EXPECT_EQ(TiffVerdictText(v), c.text);
    EXPECT_TRUE(bitmap.IsEmpty()) << c.text;
  }
}

// 8-bit grey, 4 x 4, in two strips of two rows.
TiffTestFile TwoStrips() {
  TiffTestFile f;
  // A strip is 4 pixels x 2 rows x 1 byte = 8 bytes, matching the byte counts below. The cases
  // that spoil a page set one of these tags again and count on the later value replacing the
  // earlier.
  const uint32_t a = f.AddData(Bytes(8, 10)), b = f.AddData(Bytes(8, 20));
  f.Long(kTagImageWidth, 4).Long(kTagImageLength, 4).Short(kTagBitsPerSample, 8);
  f.Short(kTagCompression, kCompressionNone).Short(kTagPhotometric, kPhotometricBlackIsZero);
  f.Tag(kTagStripOffsets, ttLong, {a, b}).Short(kTagRowsPerStrip, 2);
  return f.Tag(kTagStripByteCounts, ttLong, {8, 8});
}

// 8-bit grey, 20 x 20, in 16 x 16 tiles (four of them).
TiffTestFile FourTiles(bool withLength = true) {
  // 20 pixels need two 16-pixel tiles each way, hence four tiles of 16 x 16 = 256 bytes. Without
  // `withLength` the tile length tag is left out altogether, which is not the same input as a
  // length of 0.
  TiffTestFile f;
  std::vector<uint32_t> offsets;
  for (int i = 0; i < 4; ++i) offsets.push_back(f.AddData(Bytes(256, uint8_t(40 * i))));
  f.Long(kTagImageWidth, 20).Long(kTagImageLength, 20).Short(kTagBitsPerSample, 8);
  f.Short(kTagCompression, kCompressionNone).Short(kTagPhotometric, kPhotometricBlackIsZero);
  f.Short(kTagTileWidth, 16).Tag(kTagTileOffsets, ttLong, offsets);
  if (withLength) f.Short(kTagTileLength, 16);
  return f.Tag(kTagTileByteCounts, ttLong, {256, 256, 256, 256});
}

TEST(TiffVerdict, PagesWhoseTablesOrStripsDoNotHoldThemAreRefusedBeforeAllocation) {
  struct Case {
    const char* name;
    // A function rather than bytes, so each file is built inside the loop, under the case being
    // checked.
    std::function<Bytes()> file;
    TiffStatus status;
  };
  const Case cases[] = {
      {"the file ends inside the entries",
       [] {
         Bytes file = TwoStrips().Build();
         // Keeps the 2-byte entry count, three whole 12-byte entries and 5 bytes of the fourth.
         file.resize(TiffTestFile::DirectoryOffset(file, true) + 2 + 12 * 3 + 5);
         return file;
       },
       TiffStatus::DirectoryTruncated},
      {"the file ends inside the strip offsets",
       [] { return CutInside(TwoStrips().Build(), kTagStripOffsets, 6); },
       TiffStatus::TableTruncated},
      {"the file ends inside the strip byte counts",
       [] { return CutInside(TwoStrips().Build(), kTagStripByteCounts, 2); },
       TiffStatus::TableTruncated},
      {"the file ends inside the colour map",
       [] {
         TiffTestFile f = TwoStrips();
         f.Short(kTagPhotometric, kPhotometricPalette)
             .Tag(kTagColorMap, ttShort, std::vector<uint32_t>(768, 0));
         // The map holds 768 shorts, 1536 bytes, so a cut at 700 leaves less than half of it.
         return CutInside(f.Build(), kTagColorMap, 700);
       },
       TiffStatus::TableTruncated},
      {"one strip offset for two strips",
       [] { return TwoStrips().Tag(kTagStripOffsets, ttLong, {8}).Build(); },
       TiffStatus::TooFewStrips},
      {"one byte count for two strips",
       [] { return TwoStrips().Tag(kTagStripByteCounts, ttLong, {16}).Build(); },
       TiffStatus::TooFewStrips},
      {"RowsPerStrip 0", [] { return TwoStrips().Short(kTagRowsPerStrip, 0).Build(); },
       TiffStatus::RowsPerStripZero},
      {"a strip past the end of the file",
       [] {
         // The number of offsets is right and the first strip is readable; just the second starts
         // beyond this file of a few hundred bytes at most.
         return TwoStrips().Tag(kTagStripOffsets, ttLong, {8, 5000}).Build();
       },
       TiffStatus::DataTruncated},
      {"three tiles for four",
       [] {
         // The four byte counts stay, so the offsets alone are one short.
         return FourTiles().Tag(kTagTileOffsets, ttLong, {8, 8, 8}).Build();
       },
       TiffStatus::TooFewTiles},
      {"a tile length of 0", [] { return FourTiles().Short(kTagTileLength, 0).Build(); },
       TiffStatus::TileSizeZero},
      {"a tile width without a tile length", [] { return FourTiles(false).Build(); },
       TiffStatus::TileSizeZero},
      {"a tile far larger than its data",
       [] { return FourTiles().Long(kTagTileWidth, 0x10000).Build(); }, TiffStatus::SizeBeyondData},
      // One changed ImageLength would ask for gigabytes of rows that 64 bytes cannot code.
      {"a fax page longer than its strip can code",
       [] {
         TiffTestFile f;
         f.Image(1728, 2000000, 1, 1, kPhotometricWhiteIsZero, Bytes(64, 0), kCompressionCcittT6);
         // The largest RowsPerStrip keeps the page a single strip, so the strip count is in order
         // and the size check decides. A Group 4 row takes at least one bit, so 64 bytes code at
         // most 512 rows, far from 2000000.
         return f.Long(kTagRowsPerStrip, 0xFFFFFFFF).Build();
       },
       TiffStatus::SizeBeyondData},
      {"a PackBits strip that cannot expand to its rows",
       [] {
         // The rows need 100 x 100 x 3 = 30000 bytes. PackBits yields at most 128 bytes from two,
         // so 400 bytes expand to 25600 at best.
         TiffTestFile f;
         return f.Image(100, 100, 3, 8, kPhotometricRgb, Bytes(400, 0), kCompressionPackBits)
             .Build();
       },
       TiffStatus::SizeBeyondData},
  };
  for (const Case& c : cases) {
    // A fresh bitmap for each case, so that its being empty speaks for this read alone.
    TIEBitmap bitmap;
    const TiffVerdict v = Read(c.file(), bitmap);
    EXPECT_EQ(v.Status, c.status) << c.name << ": " << TiffVerdictText(v);
    EXPECT_NE(TiffVerdictText(v), "") << c.name;
    EXPECT_TRUE(bitmap.IsEmpty()) << c.name;
  }
}

// The refusals above mean something only if the unspoiled fixtures load: this ties each refusal to
// the one change made to its page. A shown page has an empty text.
TEST(TiffVerdict, TheSoundFixturesAreShown) {
  for (const Bytes& file : {TwoStrips().Build(), FourTiles().Build()}) {
    TIEBitmap bitmap;
    const TiffVerdict v = Read(file, bitmap);
    EXPECT_TRUE(v.Shown()) << TiffVerdictText(v);
    EXPECT_EQ(TiffVerdictText(v), "");
    EXPECT_FALSE(bitmap.IsEmpty());
  }
}

// As libtiff reads it: no RowsPerStrip, or more rows than the image, is one strip.
TEST(TiffVerdict, WithoutRowsPerStripThePageIsOneStrip) {
  // Nine different values, so the last pixel can be 9 only if the third row was read from the
  // right place.
  const Bytes rows = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (const bool absent : {true, false}) {
    TiffTestFile f;
    const uint32_t at = f.AddData(rows);
    f.Long(kTagImageWidth, 3).Long(kTagImageLength, 3).Short(kTagBitsPerSample, 8);
    f.Short(kTagPhotometric, kPhotometricBlackIsZero).Long(kTagStripOffsets, at);
    f.Long(kTagStripByteCounts, 9);
    // 1000 rows per strip exceeds the 3 of the image, yet one offset and one byte count must still
    // be enough.
    if (!absent) f.Long(kTagRowsPerStrip, 1000);
    TIEBitmap bitmap;
    TIOParamsVals params;
    // The native format keeps grey at one byte per pixel, so index 2 of a row is its third pixel.
    // As RGB24 it would be the third channel of the first pixel, 7 in the last row.
    params.NativePixelFormat = true;
    // Stops the test on a refusal, since the next line reads a row that an empty bitmap would not
    // have.
    ASSERT_TRUE(ReadTiffBytes(f.Build(), bitmap, params).verdict.Shown()) << absent;
    EXPECT_EQ(bitmap.RowPointer(2)[2], 9) << absent;
  }
}

}  // namespace
