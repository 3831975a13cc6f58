// TiffFile and TiffPage: the page list, a page's form and entries from its tags alone, the
// reader's limits, and where the data of a damaged page went wrong.
#include "io/tiff/read/tiff_file.h"

#include <gtest/gtest.h>

#include "io/tiff/tags.h"
#include "support/tiff_testfile.h"

namespace {

std::vector<uint8_t> Grey(int width, int height) {
  std::vector<uint8_t> rows(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 7);
  return rows;
}

TEST(TiffFilePages, TheChainIsListedOnceAndEachPageParsesItsOwnDirectory) {
  TiffTestFile f;
  f.Image(3, 2, 1, 8, kPhotometricBlackIsZero, Grey(3, 2));
  f.NextPage().Image(5, 4, 1, 8, kPhotometricBlackIsZero, Grey(5, 4));
  f.NextPage().Image(7, 6, 1, 8, kPhotometricBlackIsZero, Grey(7, 6));
  TMemoryStream stream(f.Build());
  const TiffFile file(stream);
  ASSERT_TRUE(file.Verdict().Shown());
  ASSERT_EQ(file.PageCount(), 3);
  for (int i = 0; i < 3; ++i) {
    const TiffPage page = file.Page(i);
    EXPECT_TRUE(page.Verdict().Shown()) << i;
    EXPECT_EQ(page.Form().Width, 3 + 2 * i);
    EXPECT_EQ(page.Form().Height, 2 + 2 * i);
    EXPECT_EQ(page.Verdict().Pages, 3);
  }
  const TiffPage missing = file.Page(3);
  EXPECT_EQ(missing.Verdict().Status, TiffStatus::NoSuchPage);
  EXPECT_EQ(missing.Verdict().Page, 3);
  EXPECT_EQ(file.Page(-1).Verdict().Status, TiffStatus::NoSuchPage);
}

TEST(TiffFilePages, AChainThatLoopsBackEndsWhereItWouldRepeat) {
  TiffTestFile f;
  f.Image(2, 2, 1, 8, kPhotometricBlackIsZero, Grey(2, 2));
  f.NextPage().Image(2, 2, 1, 8, kPhotometricBlackIsZero, Grey(2, 2));
  const std::vector<uint8_t> plain = f.Build();
  const uint32_t first = TiffTestFile::DirectoryOffset(plain, true);
  TMemoryStream stream(f.Build(&first));
  EXPECT_EQ(TiffFile(stream).PageCount(), 2);
}

TEST(TiffFilePages, ManyPagesAreAllListed) {
  TiffTestFile f;
  constexpr int kPages = 5000;
  for (int i = 0; i < kPages; ++i) {
    if (i) f.NextPage();
    f.Image(1, 1, 1, 8, kPhotometricBlackIsZero, {static_cast<uint8_t>(i)});
  }
  TMemoryStream stream(f.Build());
  const TiffFile file(stream);
  ASSERT_EQ(file.PageCount(), kPages);
  EXPECT_TRUE(file.Page(kPages - 1).Verdict().Shown());
}

// The page decoded as the load front asks: in its native format unless `plain`.
TiffVerdict DecodeInto(TiffPage& page, TIEBitmap& bitmap, bool& aborted, bool plain = false) {
  TIOParamsVals params;
  params.NativePixelFormat = !plain;
  ProgressRecord progress(aborted);
  std::unique_ptr<TIEMask> alpha;
  return page.Decode(bitmap, alpha, params, progress);
}

TEST(TiffFileHeader, FilesThatAreNoTiffSayWhyAndHaveNoPages) {
  struct Case {
    std::vector<uint8_t> bytes;
    TiffStatus status;
  };
  const Case cases[] = {
      {{'I', 'I', 42}, TiffStatus::TooShort},
      {{'X', 'Y', 42, 0, 8, 0, 0, 0}, TiffStatus::NoByteOrder},
      {{'I', 'I', 43, 0, 8, 0, 0, 0}, TiffStatus::TooShort},
      {{'I', 'I', 43, 0, 4, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0}, TiffStatus::BigTiffOffsetSize},
      {{'M', 'M', 0, 41, 0, 0, 0, 8}, TiffStatus::UnknownVersion},
      {{'I', 'I', 42, 0, 0, 0, 0, 0}, TiffStatus::NoDirectory}};
  for (const Case& c : cases) {
    TMemoryStream stream(c.bytes);
    const TiffFile file(stream);
    EXPECT_EQ(file.Verdict().Status, c.status) << TiffVerdictText(file.Verdict());
    EXPECT_EQ(file.PageCount(), 0);
    EXPECT_EQ(file.Page(0).Verdict().Status, c.status);
  }
}

// What a page loads as is decided from its tags, before anything is decoded.
TEST(TiffPageForm, TheLoadFormatAndAlphaFollowTheLayout) {
  struct Case {
    int spp, bits, photometric, extra;
    TIEPixelFormat native, plain;
    bool alpha;
  };
  const Case cases[] = {
      {1, 1, kPhotometricWhiteIsZero, -1, ieGray1, ieGray1, false},
      {1, 8, kPhotometricBlackIsZero, -1, ieGray8, ieRGB24, false},
      {1, 16, kPhotometricBlackIsZero, -1, ieGray16, ieRGB24, false},
      {2, 8, kPhotometricBlackIsZero, kExtraSamplesUnassociatedAlpha, ieRGB24, ieRGB24, true},
      {3, 8, kPhotometricRgb, -1, ieRGB24, ieRGB24, false},
      {4, 8, kPhotometricRgb, kExtraSamplesAssociatedAlpha, ieRGB24, ieRGB24, true},
      {3, 16, kPhotometricRgb, -1, ieRGB48, ieRGB24, false},
      {4, 8, kPhotometricSeparated, -1, ieCMYK, ieRGB24, false},
      {5, 8, kPhotometricSeparated, kExtraSamplesUnassociatedAlpha, ieCMYK, ieRGB24, false},
      // An extra sample of no stated meaning is alpha only beside three or more others.
      {2, 8, kPhotometricBlackIsZero, kExtraSamplesUnspecified, ieRGB24, ieRGB24, false},
      {4, 8, kPhotometricRgb, kExtraSamplesUnspecified, ieRGB24, ieRGB24, true},
      // 16-bit samples with extra ones stay 16 bits; grey goes to RGB, as at 8 bits.
      {2, 16, kPhotometricBlackIsZero, kExtraSamplesUnassociatedAlpha, ieRGB48, ieRGB24, true},
      {2, 16, kPhotometricWhiteIsZero, kExtraSamplesUnspecified, ieRGB48, ieRGB24, false},
      {4, 16, kPhotometricRgb, kExtraSamplesAssociatedAlpha, ieRGB48, ieRGB24, true},
      {5, 16, kPhotometricRgb, kExtraSamplesUnassociatedAlpha, ieRGB48, ieRGB24, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.spp) + " x " + std::to_string(c.bits) + " bits, photometric " +
                 std::to_string(c.photometric));
    TiffTestFile f;
    const int rowBytes = (c.spp * c.bits * 4 + 7) / 8;
    f.Image(4, 2, c.spp, c.bits, c.photometric, std::vector<uint8_t>(2 * rowBytes, 0));
    if (c.extra >= 0) f.Short(kTagExtraSamples, c.extra);
    TMemoryStream stream(f.Build());
    const TiffPage page = TiffFile(stream).Page(0);
    EXPECT_EQ(page.Form().LoadFormat(true), c.native);
    EXPECT_EQ(page.Form().LoadFormat(false), c.plain);
    EXPECT_EQ(page.Form().Alpha, c.alpha);
  }
}

// Entries come as the file holds them: inline values in the value field's bytes, others from
// their offset, in either byte order.
TEST(TiffPageEntries, EveryEntryKeepsItsTypeCountAndValueBytes) {
  for (const bool le : {true, false}) {
    SCOPED_TRACE(le ? "II" : "MM");
    TiffTestFile f(le);
    f.Image(2, 1, 1, 8, kPhotometricBlackIsZero, {1, 2});
    f.Ascii(kTagSoftware, "made by hand");
    f.Tag(65000, ttUndefined, {9, 8, 7});
    TMemoryStream stream(f.Build());
    const std::vector<TiffEntry> entries = TiffFile(stream).Page(0).Tags();
    auto find = [&](uint16_t tag) {
      for (const TiffEntry& e : entries)
        if (e.Tag == tag) return e;
      return TiffEntry{};
    };
    const TiffEntry software = find(kTagSoftware);
    EXPECT_EQ(software.Type, ttAscii);
    EXPECT_EQ(std::string(software.Bytes.begin(), software.Bytes.end()),
              std::string("made by hand", 13));
    const TiffEntry width = find(kTagImageWidth);
    EXPECT_EQ(width.Type, ttLong);
    EXPECT_EQ(width.Bytes,
              le ? std::vector<uint8_t>({2, 0, 0, 0}) : std::vector<uint8_t>({0, 0, 0, 2}));
    const TiffEntry own = find(65000);
    EXPECT_EQ(own.Count, 3u);
    EXPECT_EQ(own.Bytes, std::vector<uint8_t>({9, 8, 7}));
  }
}

// A value that claims more than the file holds gives the bytes there are, never more.
TEST(TiffPageEntries, AValueRunningPastTheEndIsCutThere) {
  TiffTestFile f;
  f.Image(2, 1, 1, 8, kPhotometricBlackIsZero, {1, 2});
  f.Field(65001, ttByte, 0x7FFFFFFF, 8);
  std::vector<uint8_t> bytes = f.Build();
  TMemoryStream stream(bytes);
  bool seen = false;
  for (const TiffEntry& e : TiffFile(stream).Page(0).Tags()) {
    if (e.Tag != 65001) continue;
    seen = true;
    EXPECT_EQ(e.Bytes.size(), bytes.size() - 8);
  }
  EXPECT_TRUE(seen);
}

// The limits are the file's own: a page over them is refused before anything is allocated.
TEST(TiffFileLimits, APageOverTheLimitsIsTooLargeAndLeavesTheBufferAlone) {
  TiffTestFile f;
  f.Image(64, 64, 1, 8, kPhotometricBlackIsZero, Grey(64, 64));
  const std::vector<uint8_t> bytes = f.Build();
  struct Case {
    TiffLimits limits;
    TiffStatus status;
  };
  const Case cases[] = {{{.MaxPixels = 4096}, TiffStatus::Shown},
                        {{.MaxPixels = 4095}, TiffStatus::TooLarge},
                        {{.MaxBytes = 4096}, TiffStatus::Shown},
                        {{.MaxBytes = 4095}, TiffStatus::TooLarge}};
  for (const Case& c : cases) {
    TMemoryStream stream(bytes);
    TiffPage page = TiffFile(stream, {.Limits = c.limits}).Page(0);
    EXPECT_TRUE(page.Verdict().Shown());  // the tags alone say nothing of the limits
    TIEBitmap bitmap;
    bool aborted = false;
    EXPECT_EQ(DecodeInto(page, bitmap, aborted).Status, c.status);
    EXPECT_EQ(aborted, c.status != TiffStatus::Shown);
    EXPECT_EQ(bitmap.IsEmpty(), c.status != TiffStatus::Shown);
  }
}

// Nine-bit LZW codes, most significant bit first, as a strip begins.
std::vector<uint8_t> NineBitCodes(const std::vector<int>& codes) {
  std::vector<uint8_t> out;
  uint32_t buffer = 0;
  int bits = 0;
  for (const int code : codes) {
    buffer = buffer << 9 | static_cast<uint32_t>(code);
    for (bits += 9; bits >= 8; bits -= 8) out.push_back(static_cast<uint8_t>(buffer >> (bits - 8)));
  }
  if (bits) out.push_back(static_cast<uint8_t>(buffer << (8 - bits)));
  return out;
}

// Two-row strips of 4-pixel grey rows (or two 16 x 2 tiles and one cut at the page's edge);
// strip or tile `bad` names code 400 in its first row, beyond the table, which makes the next
// definition fail.
std::vector<uint8_t> LzwPageDamagedIn(int bad, bool tiled) {
  constexpr int kClear = 256, kEnd = 257;
  TiffTestFile f;
  std::vector<uint32_t> offsets, counts;
  for (int s = 0; s < 3; ++s) {
    std::vector<int> codes = {kClear, 1, s == bad ? 400 : 2, 3, 4, 5, 6, 7, 8};
    if (tiled) codes.insert(codes.end(), 8 * 4 - 8, 0);
    codes.push_back(kEnd);
    const std::vector<uint8_t> strip = NineBitCodes(codes);
    offsets.push_back(f.AddData(strip));
    counts.push_back(static_cast<uint32_t>(strip.size()));
  }
  if (tiled) {
    f.Long(kTagImageWidth, 40).Long(kTagImageLength, 2).Chunks(16, 2, 0, offsets, counts);
  } else {
    f.Long(kTagImageWidth, 4).Long(kTagImageLength, 6).Chunks(0, 0, 2, offsets, counts);
  }
  f.Short(kTagBitsPerSample, 8).Short(kTagSamplesPerPixel, 1);
  f.Short(kTagCompression, kCompressionLzw).Short(kTagPhotometric, kPhotometricBlackIsZero);
  return f.Build();
}

TEST(TiffPageDamage, TheFirstBadStripOrTileIsNamedWithItsRow) {
  struct Case {
    int bad;
    bool tiled;
    std::string text;
  };
  const Case cases[] = {
      {0, false, "strip 0, row 0: LZW code out of range"},
      {2, false, "strip 2, row 4: LZW code out of range"},
      {1, true, "tile 1, row 0: LZW code out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TMemoryStream stream(LzwPageDamagedIn(c.bad, c.tiled));
    TiffPage page = TiffFile(stream).Page(0);
    ASSERT_TRUE(page.Verdict().Shown());
    TIEBitmap bitmap;
    bool aborted = false;
    const TiffVerdict v = DecodeInto(page, bitmap, aborted, true);
    EXPECT_EQ(v.Status, TiffStatus::Undecodable);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(TiffVerdictText(v), "the image data could not be decoded: " + c.text);
  }
}

// Tiles at the edge are stored cut to the page: the buffer has the page's size.
TEST(TiffPageDamage, AnUndamagedPageDecodesIntoItsOwnSize) {
  for (const bool tiled : {false, true}) {
    TMemoryStream stream(LzwPageDamagedIn(-1, tiled));
    TiffPage page = TiffFile(stream).Page(0);
    TIEBitmap bitmap;
    bool aborted = false;
    EXPECT_TRUE(DecodeInto(page, bitmap, aborted).Shown());
    EXPECT_EQ(bitmap.Width(), tiled ? 40 : 4);
    EXPECT_EQ(bitmap.Height(), tiled ? 2 : 6);
    if (tiled) {
      for (const int x : {0, 16, 32}) EXPECT_EQ(bitmap.RowPointer(0)[x], 1) << x;
      EXPECT_EQ(bitmap.RowPointer(0)[39], 8);
      EXPECT_EQ(bitmap.RowPointer(1)[39], 0);
    } else {
      EXPECT_EQ(bitmap.RowPointer(1)[0], 5);
      EXPECT_EQ(bitmap.RowPointer(5)[3], 8);
    }
  }
}

}  // namespace
