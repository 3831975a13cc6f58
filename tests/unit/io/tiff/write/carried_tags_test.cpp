// The tags a page carries from its file into the written page: values turned to little-endian
// by their type, sub-directories re-laid at new offsets, the encoding's own tags made anew, and
// what cannot be carried left out and named.
#include <gtest/gtest.h>

#include "io/tiff/tags.h"
#include "write_support.h"

namespace {
using namespace tiffwrite_support;

TiffEntry Entry(uint16_t tag, uint16_t type, uint32_t count, Bytes bytes) {
  return {tag, type, count, std::move(bytes), {}, false};
}

TiffEntry SubDirectory(uint16_t tag, std::vector<TiffEntry> entries) {
  return {tag, ttLong, 1, {0, 0, 0, 0}, std::move(entries), true};
}

struct CarriedWrite {
  Bytes file;
  TWrittenPage page;
};

CarriedWrite WriteCarrying(const TCarriedTags& tags) {
  auto image = ColourImage(5, 4);
  TIOParamsVals p(nullptr);
  p.TiffCompression = kRecordLzw;
  TMemoryStream s;
  bool aborted = false;
  ProgressRecord progress(aborted);
  CarriedWrite w;
  w.page = WriteTiffPage(s, false, image.get(), p, progress, &tags);
  w.file = s.Bytes();
  EXPECT_FALSE(aborted);
  return w;
}

// Values of each size, as a big-endian file holds them, come out in little-endian order.
TEST(CarriedTags, ValuesOfABigEndianFileAreTurnedByTheirType) {
  TCarriedTags tags;
  tags.LittleEndian = false;
  tags.Entries = {
      Entry(kTagPageNumber, ttShort, 2, {0, 2, 0, 5}),
      Entry(kTagXResolution, ttRational, 1, {0, 0, 0x2E, 0x23, 0, 0, 0, 100}),  // 11811/100
      Entry(65000, ttDouble, 1, {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}),                // 1.5
      Entry(65001, ttLong, 2, {0, 1, 0x11, 0x70, 0, 0, 0, 3}),
      Entry(kTagImageDescription, ttAscii, 4, {'a', 'b', 'c', 0}),
      Entry(kTagXMP, ttByte, 5, {'<', 'x', '/', '>', ' '}),
  };
  const CarriedWrite w = WriteCarrying(tags);
  const Directory d = ParseFile(w.file).at(0);
  EXPECT_EQ(d.Ints(kTagPageNumber), (std::vector<uint32_t>{2, 5}));
  EXPECT_EQ(d.Rational(kTagXResolution), (std::pair<uint32_t, uint32_t>{11811, 100}));
  EXPECT_EQ(d.Raw(65000), (Bytes{0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
  EXPECT_EQ(d.Ints(65001), (std::vector<uint32_t>{0x11170, 3}));
  EXPECT_EQ(d.Text(kTagImageDescription), "abc");
  EXPECT_EQ(d.Raw(kTagXMP), (Bytes{'<', 'x', '/', '>', ' '}));
  EXPECT_TRUE(w.page.Dropped.empty());
}

// The encoding's tags are the writer's; the input's are not copied over them.
TEST(CarriedTags, TheEncodingsTagsAreMadeAnew) {
  TCarriedTags tags;
  tags.Entries = {
      Entry(kTagImageWidth, ttShort, 1, {99, 0}),
      Entry(kTagCompression, ttShort, 1, {4, 0}),
      Entry(kTagT4Options, ttLong, 1, {1, 0, 0, 0}),
      Entry(kTagStripOffsets, ttLong, 1, {1, 0, 0, 0}),
      Entry(kTagJPEGTables, ttUndefined, 4, {1, 2, 3, 4}),
      Entry(kTagOrientation, ttShort, 1, {6, 0}),
  };
  const CarriedWrite w = WriteCarrying(tags);
  const Directory d = ParseFile(w.file).at(0);
  EXPECT_EQ(d.Int(kTagImageWidth), 5u);
  EXPECT_EQ(d.Int(kTagCompression), kCompressionLzw);
  EXPECT_FALSE(d.Has(kTagT4Options)) << "Group3Options belongs to Group 3 pages";
  EXPECT_FALSE(d.Has(kTagJPEGTables));
  EXPECT_FALSE(d.Has(kTagPageNumber)) << "no page number the input did not have";
  EXPECT_FALSE(d.Has(kTagNewSubfileType));
  EXPECT_EQ(d.Int(kTagOrientation), 6u);
  EXPECT_EQ(w.page.Written, (TWrittenForm{kRecordLzw, 8, 3, kRecordRgb, 1}));
}

// EXIF with its interoperability directory, and GPS: whole, at offsets of the new file.
TEST(CarriedTags, SubDirectoriesAreReLaidWhole) {
  TCarriedTags tags;
  tags.Entries = {
      SubDirectory(kTagExifIFD, {Entry(kExifUserComment, ttUndefined, 13,
                                       {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'e', 'l', 'l', 'o'}),
                                 SubDirectory(kExifInteroperabilityIFD,
                                              {Entry(1, ttAscii, 4, {'R', '9', '8', 0})})}),
      SubDirectory(kTagGpsIFD, {Entry(2, ttRational, 1, {48, 0, 0, 0, 1, 0, 0, 0})}),
  };
  const CarriedWrite w = WriteCarrying(tags);
  const Directory d = ParseFile(w.file).at(0);
  const Directory exif = ParseDirectory(w.file, d.Int(kTagExifIFD));
  EXPECT_EQ(exif.Raw(kExifUserComment),
            (Bytes{'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'e', 'l', 'l', 'o'}));
  const Directory interop = ParseDirectory(w.file, exif.Int(kExifInteroperabilityIFD));
  EXPECT_EQ(interop.Text(1), "R98");
  const Directory gps = ParseDirectory(w.file, d.Int(kTagGpsIFD));
  EXPECT_EQ(gps.Rational(2), (std::pair<uint32_t, uint32_t>{48, 1}));
  EXPECT_EQ(exif.next, 0u);
  EXPECT_TRUE(w.page.Dropped.empty());
}

// What points into the old file, or cannot be laid out, is left out and named.
TEST(CarriedTags, WhatPointsIntoTheOldFileIsLeftOutAndNamed) {
  TCarriedTags tags;
  tags.Entries = {
      Entry(kTagSubIFDs, ttLong, 1, {8, 0, 0, 0}),
      Entry(65010, ttIfd, 1, {8, 0, 0, 0}),
      Entry(kTagFreeOffsets, ttLong, 1, {8, 0, 0, 0}),
      Entry(65011, ttLong, 4, {1, 2, 3}),           // the file ended inside it
      Entry(65012, 20, 1, {1, 2, 3, 4}),            // a type without a size
      Entry(kTagExifIFD, ttLong, 1, {8, 0, 0, 0}),  // the reader found no directory there
      Entry(kTagArtist, ttAscii, 2, {'a', 0}),
  };
  const CarriedWrite w = WriteCarrying(tags);
  const Directory d = ParseFile(w.file).at(0);
  EXPECT_EQ(w.page.Dropped, (std::vector<uint16_t>{kTagSubIFDs, 65010, kTagFreeOffsets, 65011,
                                                   65012, kTagExifIFD}));
  for (uint16_t tag : w.page.Dropped) EXPECT_FALSE(d.Has(tag)) << tag;
  EXPECT_EQ(d.Text(kTagArtist), "a");
}

// Without carried tags the record's own trailer is written, as the plug-in's exchange file has
// it.
TEST(CarriedTags, TheRecordsTrailerStaysWithoutThem) {
  auto image = ColourImage(5, 4);
  const Written w = Write(image.get());
  const Directory d = ParseFile(w.file).at(0);
  EXPECT_EQ(d.Int(kTagT4Options), 0u);
  EXPECT_EQ(d.Ints(kTagPageNumber), (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(d.Int(kTagNewSubfileType), 0u);
}

}  // namespace
