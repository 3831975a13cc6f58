// The page's metadata in the parameter record: TIFF fields, resolution, EXIF, maker note,
// raw blocks.
#include <gtest/gtest.h>

#include "io/tiff/read/page_state.h"
#include "io/tiff/tags_handler.h"
#include "support/tiff_testfile.h"
#include "support/tiff_testread.h"

namespace {

// A 1 x 1 RGB page with one complete strip, so a test can add a tag and still have a page that
// reads. The tests below also set tags again that Image has already given, such as Compression,
// and expect the later value to count.
TiffTestFile Rgb1x1(bool le = true) {
  TiffTestFile f(le);
  f.Image(1, 1, 3, 8, kPhotometricRgb, {1, 2, 3});
  return f;
}

TEST(ReadTiffMetadata, ResolutionUsesTheCentimetreFactorAndFallsBackToTheDefault) {
  struct Case {
    int unit;
    // Numerator and denominator, as TIFF stores a RATIONAL.
    std::pair<int32_t, int32_t> x, y;
    int dpiX, dpiY;
  };
  // In the first row 118.11 * 2.54 = 299.9994, and the expected 299 shows that the product is
  // truncated, not rounded. Its y of 0/1 gives 0, which is replaced by the default of 300, just as
  // 5/10 is in the last row.
  const Case cases[] = {
      {3, {11811, 100}, {0, 1}, 299, 300},  // 118.11 per cm
      {2, {72, 1}, {96, 1}, 72, 96},
      {1, {5, 10}, {150, 1}, 300, 150},  // truncates to 0, so the default
  };
  for (const Case& c : cases) {
    TiffTestFile f = Rgb1x1();
    f.Short(kTagResolutionUnit, c.unit)
        .Rational(kTagXResolution, {c.x})
        .Rational(kTagYResolution, {c.y})
        .Rational(kTagXPosition, {{2, 1}});
    TIEBitmap bitmap;
    TIOParamsVals params;
    ReadTiffBytes(f.Build(), bitmap, params);
    EXPECT_EQ(params.DpiX, c.dpiX);
    EXPECT_EQ(params.DpiY, c.dpiY);
    // The EXIF resolution holds the final dpi, after the centimetre factor and the default, while
    // the unit beside it stays as the file gave it. A reader of the record must therefore not
    // scale ExifXResolution by that unit again.
    EXPECT_DOUBLE_EQ(params.ExifXResolution, c.dpiX);
    EXPECT_EQ(params.ExifResolutionUnit, c.unit);
    // The position 2/1 takes the same centimetre factor: 2 * 2.54 = 5.08, cut to 5. Units 1 and 2
    // leave it at 2.
    EXPECT_EQ(params.TiffXPos, c.unit == 3 ? 5 : 2);
  }
  // No resolution is set on this page, so both directions get the default.
  TIEBitmap bitmap;
  TIOParamsVals params;
  ReadTiffBytes(Rgb1x1().Build(), bitmap, params);
  EXPECT_EQ(params.DpiX, 300);
  EXPECT_EQ(params.DpiY, 300);
}

TEST(ReadTiffMetadata, TiffFieldsGoToTheRecord) {
  TiffTestFile f = Rgb1x1();
  f.Ascii(kTagDocumentName, "document")
      .Ascii(kTagImageDescription, "description")
      .Ascii(kTagPageName, "page");
  // PageNumber is a pair of SHORTs: 2 is the page and 7 the total. They go to the record as the
  // file states them, although this file has a single directory.
  f.Tag(kTagPageNumber, 3, {2, 7})
      .Short(kTagOrientation, kOrientationRightTop)
      .Short(kTagFillOrder, kFillOrderLsbFirst)
      .Ascii(kTagMake, "make")
      .Ascii(kTagModel, "model");
  f.Ascii(kTagDateTime, "2026:12:22 10:00:00")
      .Ascii(kTagSoftware, "tool")
      .Ascii(kTagArtist, "artist");
  // XPComment is UTF-16 in little-endian order stored as BYTEs, so ten bytes make five characters.
  // There is no terminating zero here, and the text must still end after the "o".
  f.Ascii(kTagCopyright, "(c)").Raw(kTagXPComment, 1, 10, {'H', 0, 'e', 0, 'l', 0, 'l', 0, 'o', 0});
  f.Rational(kTagWhitePoint, {{1, 2}, {3, 4}}).Short(kTagYCbCrPositioning, 2);
  // A TIFF value of up to four bytes sits inside the directory entry and a longer one at an
  // offset. The three IPTC bytes and the six profile bytes cover one case each.
  f.Raw(kTagIPTC, 7, 3, {1, 2, 3}).Raw(kTagICCProfile, 7, 6, {9, 8, 7, 6, 5, 4});
  f.Raw(kTagImagingAnnotations, 7, 5, {'a', 'n', 'n', 'o', 't'});
  TIEBitmap bitmap;
  TIOParamsVals params;
  ReadTiffBytes(f.Build(), bitmap, params);
  EXPECT_EQ(params.TiffDocumentName, "document");
  EXPECT_EQ(params.TiffImageDescription, "description");
  EXPECT_EQ(params.TiffPageName, "page");
  EXPECT_EQ(params.TiffPageNumber, 2);
  EXPECT_EQ(params.TiffPageCount, 7);
  EXPECT_EQ(params.TiffOrientation, kOrientationRightTop);
  // One Orientation tag fills two fields of the record, and both have to agree.
  EXPECT_EQ(params.ExifOrientation, kOrientationRightTop);
  EXPECT_EQ(params.TiffFillOrder, kFillOrderLsbFirst);
  EXPECT_EQ(params.ExifMake, "make");
  EXPECT_EQ(params.ExifModel, "model");
  EXPECT_EQ(params.ExifDateTime, "2026:12:22 10:00:00");
  EXPECT_EQ(params.ExifSoftware, "tool");
  EXPECT_EQ(params.ExifArtist, "artist");
  EXPECT_EQ(params.ExifCopyright, "(c)");
  EXPECT_EQ(params.ExifXPComment, std::u16string(u"Hello"));
  EXPECT_DOUBLE_EQ(params.ExifWhitePoint[1], 0.75);
  EXPECT_EQ(params.ExifYCbCrPositioning, 2);
  EXPECT_EQ(params.IPTCInfo.Data(), (std::vector<uint8_t>{1, 2, 3}));
  // The check comes first and stops the test, because the next line uses the profile itself.
  ASSERT_TRUE(params.HasInputICCProfile());
  EXPECT_EQ(params.InputICCProfile().Data().size(), 6u);
  ASSERT_TRUE(params.HasImagingAnnotations());
  EXPECT_EQ(params.ImagingAnnotations().Data().size(), 5u);
}

TEST(ReadTiffMetadata, CompressionAndPhotometricCodes) {
  struct Case {
    int compression, t4, code;
  };
  for (const Case c :
       {Case{kCompressionNone, 0, kRecordNone}, Case{kCompressionCcittRle, 0, kRecordCcittRle},
        Case{kCompressionCcittT4, 0, kRecordGroup3OneD},
        Case{kCompressionCcittT4, kT4Options2D, kRecordGroup3TwoD},
        Case{kCompressionCcittT6, 0, kRecordGroup4}, Case{kCompressionLzw, 0, kRecordLzw},
        Case{kCompressionOldJpeg, 0, kRecordOldJpeg}, Case{kCompressionJpeg, 0, kRecordJpeg},
        Case{kCompressionPackBits, 0, kRecordPackBits},
        Case{kCompressionDeflate, 0, kRecordDeflate},
        Case{kCompressionAdobeDeflate, 0, kRecordDeflate}, Case{kCompressionZstd, 0, kRecordZstd},
        Case{kCompressionLzma, 0, kRecordOther}}) {
    TiffTestFile f = Rgb1x1();
    f.Short(kTagCompression, c.compression).Long(kTagT4Options, c.t4);
    TIEBitmap bitmap;
    TIOParamsVals params;
    ReadTiffBytes(f.Build(), bitmap, params, {.headerOnly = true});
    EXPECT_EQ(params.TiffCompression, c.code) << c.compression;
  }
  for (const auto& [photometric, code] :
       {std::pair<int, int>{kPhotometricWhiteIsZero, kRecordWhiteIsZero},
        {kPhotometricBlackIsZero, kRecordBlackIsZero},
        {kPhotometricPalette, kRecordPalette},
        {kPhotometricSeparated, kRecordCmyk},
        {kPhotometricYCbCr, kRecordYCbCr},
        {kPhotometricCieLab, kRecordCieLab},
        {kPhotometricLogL, kRecordMask}}) {
    TiffTestFile f = Rgb1x1();
    f.Short(kTagPhotometric, photometric);
    TIEBitmap bitmap;
    TIOParamsVals params;
    params.TiffPhotometric = kRecordMask;  // kept for codes without an enumeration value
    ReadTiffBytes(f.Build(), bitmap, params, {.headerOnly = true});
    EXPECT_EQ(params.TiffPhotometric, code) << photometric;
  }
}

TEST(ReadTiffMetadata, WithoutExifEveryExifFieldIsEmpty) {
  TIEBitmap bitmap;
  TIOParamsVals params;
  // The record starts with values as if left by an earlier file. Reading a page without an EXIF
  // directory has to clear them, not just leave HasExif at 0, or one picture would show another's
  // data.
  params.ExifFNumber = 2.8;
  params.ExifExifVersion = "0230";
  params.ExifMakerNote.Data.Write("xx", 2);
  ReadTiffBytes(Rgb1x1().Build(), bitmap, params);
  EXPECT_EQ(params.HasExif, 0);
  EXPECT_EQ(params.ExifFNumber, 0.0);
  EXPECT_EQ(params.ExifExifVersion, "");
  EXPECT_EQ(params.ExifISOSpeedRatings[0], 0);
  EXPECT_EQ(params.ExifMakerNote.Data.Size(), 0);
}

// A file whose page 0 names an EXIF sub-directory: the sub-directory is laid out as the file's
// second directory (and left in the chain, which the reader does not mind).
struct ExifFile {
  std::vector<uint8_t> bytes;
};

ExifFile BuildExif(bool le, const std::function<void(TiffTestFile&)>& exif) {
  // Called twice, first with a placeholder offset and then with the real one. Both runs must lay
  // the file out identically, so `exif` has to write the same tags each time it is called.
  auto build = [&](uint32_t exifAt) {
    TiffTestFile f(le);
    f.Image(1, 1, 3, 8, kPhotometricRgb, {1, 2, 3}).Long(kTagExifIFD, exifAt);
    f.NextPage();
    exif(f);
    return f.Build();
  };
  // The first directory's size does not depend on the value of kTagExifIFD, so one pass finds
  // where the second directory lands.
  std::vector<uint8_t> first = build(8);
  const uint32_t ifd0 = TiffTestFile::DirectoryOffset(first, le);
  // The entry count is put together by hand in the file's own byte order.
  const uint16_t n = le ? first[ifd0] | first[ifd0 + 1] << 8 : first[ifd0] << 8 | first[ifd0 + 1];
  // A directory is a two-byte count, 12 bytes per entry and then the four-byte offset of the next
  // directory. With ifd0 = 100 and n = 10 the link is at 100 + 2 + 120 = 222.
  const size_t link = ifd0 + 2 + 12 * n;
  // The byte that is shifted by 24 is widened to uint32_t first, since a uint8_t would be promoted
  // to int and a high bit would land in the sign.
  const uint32_t ifd1 = le ? first[link] | first[link + 1] << 8 | first[link + 2] << 16 |
                                 uint32_t(first[link + 3]) << 24
                           : uint32_t(first[link]) << 24 | first[link + 1] << 16 |
                                 first[link + 2] << 8 | first[link + 3];
  return {build(ifd1)};
}

TEST(ReadTiffMetadata, ExifFieldsInBothByteOrders) {
  for (bool le : {true, false}) {
    // The lambda writes into the second directory, after BuildExif has called NextPage.
    const ExifFile file = BuildExif(le, [](TiffTestFile& f) {
      f.Rational(kExifExposureTime, {{1, 250}})
          .Rational(kExifFNumber, {{28, 10}})
          .Short(kExifExposureProgram, 2);
      f.Tag(kExifISOSpeedRatings, 3, {100, 200}).Raw(kExifVersion, 7, 4, {'0', '2', '2', '0'});
      f.Ascii(kExifDateTimeOriginal, "2026:01:02 03:04:05")
          .Short(kExifMeteringMode, 5)
          .Short(kExifFlash, 16);
      // UserComment starts with an eight-byte character code, followed by the text. The 12 bytes
      // are "ASCII" padded with three zeros, then "hey" and a zero that must not reach the record.
      f.Raw(kExifUserComment, 7, 12, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'e', 'y', 0});
      f.Raw(kExifFlashpixVersion, 7, 4, {'0', '1', '0', '0'})
          .Short(kExifColorSpace, 1)
          .Long(kExifPixelXDimension, 640);
      f.Short(kExifFocalPlaneResolutionUnit, 3).Rational(kExifFocalPlaneXResolution, {{5000, 1}});
    });
    TIEBitmap bitmap;
    TIOParamsVals params;
    const TiffRead r = ReadTiffBytes(file.bytes, bitmap, params);
    EXPECT_FALSE(r.aborted);
    // HasExif and the version are printed with `le`, so a failure tells which byte order broke.
    EXPECT_EQ(params.HasExif, 1) << le;
    EXPECT_DOUBLE_EQ(params.ExifExposureTime, 0.004);
    EXPECT_DOUBLE_EQ(params.ExifFNumber, 2.8);
    EXPECT_EQ(params.ExifExposureProgram, 2);
    EXPECT_EQ(params.ExifISOSpeedRatings[0], 100);
    EXPECT_EQ(params.ExifISOSpeedRatings[1], 200);
    EXPECT_EQ(params.ExifExifVersion, "0220") << le;
    EXPECT_EQ(params.ExifDateTimeOriginal, "2026:01:02 03:04:05");
    EXPECT_EQ(params.ExifMeteringMode, 5);
    EXPECT_EQ(params.ExifFlash, 16);
    // The length of 8 is given explicitly, because a string built from the literal alone would
    // stop at the first zero and lose the padding.
    EXPECT_EQ(params.ExifUserCommentCode, std::string("ASCII\0\0\0", 8));
    EXPECT_EQ(params.ExifUserComment, "hey");
    // Four UNDEFINED bytes are text and have no byte order. Taken as a number and swapped, "0100"
    // would come out as "0010".
    EXPECT_EQ(params.ExifFlashpixVersion, "0100");
    EXPECT_EQ(params.ExifColorSpace, 1);
    EXPECT_EQ(params.ExifPixelXDimension, 640);
    EXPECT_EQ(params.ExifFocalPlaneResolutionUnit, 3);
    // Unlike the page's own resolution, this one is stored without the centimetre factor, even
    // though its unit is 3.
    EXPECT_DOUBLE_EQ(params.ExifFocalPlaneXResolution, 5000);
  }
}

// A maker note of `n` entries: entry i is tag 1000 + i, LONG, count 2 (values at an offset)
// for even i, SHORT count 1 (inline) for odd i.
std::vector<uint8_t> MakerNote(bool le, int n, uint32_t valuesAt, int badType = -1) {
  std::vector<uint8_t> b;
  auto put16 = [&](uint32_t v) {
    if (le)
      b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
    else
      b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
  };
  // Writes the two halves in file order and leaves the order within each to put16. For 0x11223344
  // that gives 44 33 22 11 in little-endian and 11 22 33 44 in big-endian.
  auto put32 = [&](uint32_t v) {
    put16(le ? v & 0xFFFF : v >> 16);
    put16(le ? v >> 16 : v & 0xFFFF);
  };
  put16(n);
  for (int i = 0; i < n; ++i) {
    put16(1000 + i);
    // Type 13 is one above the last type that LoadMakerNote accepts. The default of -1 matches no
    // entry.
    if (i == badType)
      put16(13);
    else
      put16(i % 2 ? 3 : 4);
    put32(i % 2 ? 1 : 2);
    // A SHORT occupies the first two bytes of the four-byte value field. In big-endian order those
    // are the high half, hence the shift of 77 by 16.
    put32(i % 2 ? (le ? 77 : 77u << 16) : valuesAt);
  }
  return b;
}

// Puts `note` into the page of `f` as its maker note and loads it into `handler` as the reader
// does.
void LoadNoteOf(TiffTestFile& f, const std::vector<uint8_t>& note, bool le,
                TIETagsHandler& handler) {
  // The note goes straight into the page's directory and not into an EXIF sub-directory, so one
  // walk of the chain is enough to find it.
  f.Raw(kExifMakerNote, 7, uint32_t(note.size()), note);
  const std::vector<uint8_t> file = f.Build();
  // The stream ends with this function, but the callers read values through `handler` afterwards.
  // Those must come from the handler's own copy.
  TMemoryStream stream(file);
  TagDirectory d;
  d.Source = &stream;
  d.LittleEndian = le;
  int32_t pages = 0;
  // A failed ASSERT leaves only this helper and the calling test goes on, so its own checks still
  // run against an unloaded handler.
  ASSERT_TRUE(WalkDirectoryChain(d, 0, TiffTestFile::DirectoryOffset(file, le), pages));
  LoadMakerNote(d, handler);
}

TEST(LoadMakerNote, EntriesAreCopiedWithTheirValuesIntoALittleEndianDirectory) {
  for (bool le : {true, false}) {
    TiffTestFile f(le);
    // Eight bytes of values, shared by the LONG entries.
    const uint32_t values = f.AddData(le ? std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0}
                                         : std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 2});
    TIETagsHandler handler;
    LoadNoteOf(f, MakerNote(le, 3, values), le, handler);
    const TagDirectory& m = handler.Directory;
    ASSERT_EQ(m.EntryCount, 3);
    EXPECT_EQ(m.Entries[1].Tag, 1001);
    // The four bytes 00 00 00 01 are copied unswapped, and the handler's directory reads them as
    // little-endian, which gives 0x01000000.
    EXPECT_EQ(GetTagIntAt(m, 1000, 0), le ? 1 : 0x01000000);  // values keep the file's order
    // The three entries end at 2 + 36 = 38, where entry 0 has its eight bytes. Entry 1 is inline
    // and takes no room, so entry 2 starts at 46 and the data ends at 54. Both LONG entries point
    // at the same bytes in the file, but each gets its own copy.
    EXPECT_EQ(m.Entries[0].Value, 2u + 12 * 3);               // the first value area slot
    EXPECT_EQ(m.Entries[2].Value, 2u + 12 * 3 + 8);
    EXPECT_EQ(handler.Data.Size(), 2 + 12 * 3 + 16);
  }
}

TEST(LoadMakerNote, BadNotesAreDroppedAndEntriesOutsideTheStreamSkipped) {
  struct Case {
    const char* name;
    int entries;
    int badType;
    uint32_t valuesAt;  // 0: the real values
    int kept;
  };
  // Two outcomes must be kept apart. Too many entries or one bad type drops the whole note, even
  // its good entries, whereas an offset past the end costs only the entries that use it: 0 and 2
  // go, 1 and 3 stay.
  const Case cases[] = {
      {"300 entries", 300, -1, 0, 0},
      {"a type above 12", 4, 2, 0, 0},
      {"values past the end", 4, -1, 0x00FFFFFF, 2},  // only the inline SHORTs stay
      {"good", 4, -1, 0, 4},
  };
  for (const Case& c : cases) {
    TiffTestFile f;
    const uint32_t values = f.AddData({1, 0, 0, 0, 2, 0, 0, 0});
    TIETagsHandler handler;
    // Old content in the handler has to be gone when a note is dropped.
    handler.Data.Write("junk", 4);
    LoadNoteOf(f, MakerNote(true, c.entries, c.valuesAt ? c.valuesAt : values, c.badType), true,
               handler);
    EXPECT_EQ(handler.Directory.EntryCount, c.kept) << c.name;
    if (c.kept == 0) {
      EXPECT_EQ(handler.Data.Size(), 0) << c.name;
    }
  }
  // Too short to hold its count, and shorter than its entries.
  for (const std::vector<uint8_t>& note :
       {std::vector<uint8_t>{5}, std::vector<uint8_t>{2, 0, 1, 2, 3}}) {
    // The first note has one byte where the count needs two. The second announces 2 entries, which
    // need 2 + 24 = 26 bytes, and has five.
    TiffTestFile f;
    TIETagsHandler handler;
    LoadNoteOf(f, note, true, handler);
    EXPECT_EQ(handler.Data.Size(), 0);
  }
}

TEST(TIETagsHandler, ReloadReadsTheEntriesOfItsData) {
  TIETagsHandler h;
  h.Reload();  // empty: nothing
  EXPECT_FALSE(h.Directory.Loaded);
  // One little-endian entry in 14 bytes: the count 1, then tag 0x0110, type 3 (SHORT), count 1 and
  // the value 42.
  const uint8_t data[] = {1, 0, 0x10, 0x01, 3, 0, 1, 0, 0, 0, 42, 0, 0, 0};
  h.Data.Write(data, sizeof data);
  h.Reload();
  ASSERT_EQ(h.Directory.EntryCount, 1);
  EXPECT_EQ(GetTagInt(h.Directory, 0x110, 0), 42);
  // Clear must empty the data and the directory together, since the entries describe that data.
  h.Clear();
  EXPECT_EQ(h.Data.Size(), 0);
  EXPECT_EQ(h.Directory.EntryCount, 0);
}

}  // namespace

namespace {

TEST(ReadTiffMetadata, ARefusedPageStillReportsItsExifDirectory) {
  const ExifFile file = BuildExif(true, [](TiffTestFile& f) {
    f.Rational(kExifFNumber, {{28, 10}});
  });
  std::vector<uint8_t> bytes = file.bytes;
  // Make the first directory's BitsPerSample 8, 8, 16: the three SHORTs sit at its offset.
  TMemoryStream stream(bytes);
  // The byte order is left at its default, which suits the little-endian file built above.
  TagDirectory d;
  d.Source = &stream;
  int32_t pages = 0;
  ASSERT_TRUE(WalkDirectoryChain(d, 0, TiffTestFile::DirectoryOffset(bytes, true), pages));
  const TagEntry* bps = FindEntry(d, kTagBitsPerSample);
  ASSERT_NE(bps, nullptr);
  // Three SHORTs do not fit in the entry, so Value is their offset. The third starts four bytes
  // further on, and its low byte comes first.
  bytes[bps->Value + 4] = 16;
  TIEBitmap bitmap;
  TIOParamsVals params;
  const TiffRead r = ReadTiffBytes(bytes, bitmap, params);
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(params.HasExif, 1);
  EXPECT_EQ(params.Width, 0);
  EXPECT_EQ(params.ExifFNumber, 0.0);  // the EXIF fields are filled with the record, not before
}

}  // namespace
