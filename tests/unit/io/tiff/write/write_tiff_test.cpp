// The TIFF writer: the default file byte for byte, the parameter reconciliation, the strips and
// their rows, failures, and the tag entries with their inline rule.
#include "io/tiff/write/write_tiff.h"

#include <gtest/gtest.h>

#include "imaging/iequantizer.h"
#include "io/codecs/lzw.h"
#include "io/codecs/packbits.h"
#include "io/samples.h"
#include "io/tiff/read/page_state.h"
#include "io/tiff/tags.h"
#include "io/tiff/write/directory_builder.h"
#include "io/tiff/write/exif.h"
#include "io/tiff/write/header.h"
#include "io/tiff/write/rows.h"
#include "io/tiff/write/strips.h"
#include "io/tiff/write/write_support.h"

using namespace tiffwrite_support;

namespace {

// Appends the low n bytes of v, lowest byte first, as a file marked II stores them: Put(b, 300, 4)
// adds 2C 01 00 00. Keep n at 4 or less, since a fifth byte would shift a 32-bit value by its full
// width, which the language leaves undefined.
void Put(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Adds the 12 bytes of one directory entry. The value goes out as one 4-byte number, so two SHORT
// values have to be packed with the first in the low half: 0x00050004 reads back as 4, 5.
void PutEntry(Bytes& b, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  Put(b, tag, 2);
  Put(b, type, 2);
  Put(b, count, 4);
  Put(b, value, 4);
}

// The RGB bytes of a buffer, top row first.
Bytes RgbOf(TIEBitmap& b) {
  // Pixels are taken one at a time instead of copying rows, so padding at the end of a buffer row
  // stays out, and the result can be compared directly with the strip data of an uncompressed
  // file.
  Bytes out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TBGRTriple t = PixelOf(b, x, y);
      // The buffer holds blue first and an RGB file holds red first, so the order is turned here.
      out.insert(out.end(), {t.red, t.green, t.blue});
    }
  return out;
}

// Unpacks the LZW strips of a page into consecutive rows of rowBytes bytes. A predictor is not
// undone: the caller has to add the differences back if the page has that tag. The caller also
// gives the row length, 3 or 4 bytes times the width in these tests.
Bytes LzwDecodeStrips(const Directory& d, int64_t rowBytes) {
  Bytes out;
  const std::vector<uint32_t> offsets = d.Ints(kTagStripOffsets),
                              counts = d.Ints(kTagStripByteCounts);
  const uint32_t rps = d.Int(kTagRowsPerStrip), height = d.Int(kTagImageLength);
  StripCodecSetup setup;
  setup.RowLength = rowBytes;
  // One decoder serves the whole page; Begin points it at the next strip, which was compressed on
  // its own.
  const std::unique_ptr<StripDecoder> decoder = MakeLzwDecoder(setup);
  for (size_t s = 0; s < offsets.size(); ++s) {
    decoder->Begin(d.file->data() + offsets[s], counts[s]);
    // The last strip may be shorter than the others. With 801 rows at 200 a strip, strip 4 starts
    // at row 800 and has min(200, 801 - 800) = 1 row.
    const uint32_t rows = std::min<uint32_t>(rps, height - static_cast<uint32_t>(s) * rps);
    for (uint32_t r = 0; r < rows; ++r) {
      const uint8_t* row = nullptr;
      EXPECT_TRUE(decoder->DecodeRow(nullptr, row).Ok());
      EXPECT_NE(row, nullptr);
      // The expectations above do not stop the function, so a null row has to be skipped here to
      // keep a failed decode from crashing the test. The output is then short and the caller's
      // comparison fails too.
      if (row) out.insert(out.end(), row, row + rowBytes);
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The file written with the defaults

TEST(TiffWriteDefault, OnePixelIsTheFileOf220Bytes) {
  // The expected file is built by hand in file order: 8 bytes of header, the two resolutions at 8
  // and 16, the three bit depths at 24, the pixel at 30, and the directory at 34. The offsets in
  // the entries below follow from this layout, so a change of order or size in one block moves
  // those after it.
  auto img = MakeImage(1, 1, ieRGB24);
  SetPixel(*img, 0, 0, {10, 20, 30});
  const Written w = Write(img.get());
  Bytes want = {'I', 'I'};
  Put(want, 42, 2);
  // Offset of the first directory: 8 + 16 + 6 + 4 = 34.
  Put(want, 34, 4);
  Put(want, 300, 4), Put(want, 1, 4), Put(want, 300, 4), Put(want, 1, 4);
  Put(want, 8, 2), Put(want, 8, 2), Put(want, 8, 2);
  // The pixel was set as blue 10, green 20, red 30 and is stored red first. The fourth byte is
  // padding that brings the directory from 33 to the even offset 34.
  want.insert(want.end(), {30, 20, 10, 0});
  Put(want, 15, 2);
  PutEntry(want, kTagNewSubfileType, 4, 1, 0);
  PutEntry(want, kTagImageWidth, 4, 1, 1);
  PutEntry(want, kTagImageLength, 4, 1, 1);
  // Three SHORT values need six bytes, too many for the value field, so the field holds their
  // offset, 24.
  PutEntry(want, kTagBitsPerSample, 3, 3, 24);
  PutEntry(want, kTagCompression, 3, 1, 1);
  PutEntry(want, kTagPhotometric, 3, 1, 2);
  PutEntry(want, kTagStripOffsets, 4, 1, 30);
  PutEntry(want, kTagSamplesPerPixel, 3, 1, 3);
  PutEntry(want, kTagRowsPerStrip, 4, 1, 1);
  PutEntry(want, kTagStripByteCounts, 4, 1, 3);
  PutEntry(want, kTagXResolution, 5, 1, 8);
  PutEntry(want, kTagYResolution, 5, 1, 16);
  PutEntry(want, kTagT4Options, 4, 1, 0);
  PutEntry(want, kTagResolutionUnit, 3, 1, 2);
  // Two SHORT values fit in the field: 1 in the low half and 1 in the high half.
  PutEntry(want, kTagPageNumber, 3, 2, 0x00010001);
  Put(want, 0, 4);
  // 34 bytes before the directory, then 2 for its entry count, 15 * 12 for the entries and 4 for
  // the link to the next page: 34 + 186 = 220. This checks the expectation itself before it is
  // compared with the output.
  ASSERT_EQ(want.size(), 220u);
  EXPECT_EQ(w.file, want);
  EXPECT_EQ(w.result, 1);
  EXPECT_FALSE(w.aborted);
}

// The numbers follow from rows of 3000 bytes. Data starts at 30, as in the one-pixel file, and 200
// rows make a strip of 600000 bytes. Four strips end at 2400030, where the table of four offsets
// takes 16 bytes; the table of counts follows at 2400046 and the directory at 2400062.
TEST(TiffWriteDefault, LargeImageHasFourStripsAndTheirTables) {
  auto img = ColourImage(1000, 800);
  const Written w = Write(img.get());
  const auto pages = ParseFile(w.file);
  ASSERT_EQ(pages.size(), 1u);
  const Directory& d = pages[0];
  EXPECT_EQ(Get32(w.file, 4), 2400062u);
  EXPECT_EQ(d.Int(kTagRowsPerStrip), 200u);
  EXPECT_EQ(d.At(kTagStripOffsets).field, 2400030u);
  EXPECT_EQ(d.At(kTagStripByteCounts).field, 2400046u);
  EXPECT_EQ(d.Ints(kTagStripOffsets), (std::vector<uint32_t>{30, 600030, 1200030, 1800030}));
  EXPECT_EQ(d.Ints(kTagStripByteCounts), (std::vector<uint32_t>(4, 600000)));
  EXPECT_EQ(d.order.size(), 15u);
  // The directory is the last thing in the file, so its own length of 2 + 15 * 12 + 4 bytes must
  // reach the end exactly.
  EXPECT_EQ(w.file.size(), 2400062u + 2 + 15 * 12 + 4);
  EXPECT_EQ(StripData(d), RgbOf(*img));
}

TEST(TiffWriteDefault, BilevelImageIsWidenedToRgbWithoutTouchingTheCallersBuffer) {
  auto img = MakeImage(10, 3, ieGray1);
  // Ten pixels take two bytes a row, so pixels 8 and 9 are the top two bits of the second byte.
  // The patterns set bits in both bytes, and 0xA5 is uneven enough to show a reversed bit order.
  img->RowPointer(0)[0] = 0xA5;
  img->RowPointer(1)[1] = 0xC0;
  img->RowPointer(2)[0] = 0xFF;
  // Row 0 is kept as it was before the call, to be compared at the end; widening has to happen
  // outside the caller's buffer.
  const Bytes before(img->RowPointer(0), img->RowPointer(0) + img->RowLength());
  const Written w = Write(img.get());
  const Directory d = ParseFile(w.file).at(0);
  EXPECT_EQ(d.Ints(kTagBitsPerSample), (std::vector<uint32_t>{8, 8, 8}));
  EXPECT_EQ(d.Int(kTagPhotometric), 2u);
  const Bytes data = StripData(d);
  // 3 rows of 10 pixels at 3 bytes.
  ASSERT_EQ(data.size(), 90u);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 10; ++x) {
      // The leftmost pixel is the highest bit of a byte. A set bit becomes 255 in the three
      // samples and a clear one 0, so the page can be plain RGB.
      const bool set = (img->RowPointer(y)[x / 8] >> (7 - x % 8)) & 1;
      for (int c = 0; c < 3; ++c) EXPECT_EQ(data[30 * y + 3 * x + c], set ? 255 : 0);
    }
  EXPECT_EQ(img->PixelFormat(), ieGray1);
  EXPECT_EQ(Bytes(img->RowPointer(0), img->RowPointer(0) + img->RowLength()), before);
}

// With no rows there is no strip, yet both strip tags stay in the directory with count 0 and type
// LONG. A height of zero is a valid input here and does not abort the write.
TEST(TiffWriteDefault, NoRowsGiveRowsPerStripZeroAndEmptyStripTables) {
  auto img = MakeImage(7, 0, ieRGB24);
  const Written w = Write(img.get());
  const Directory d = ParseFile(w.file).at(0);
  EXPECT_EQ(d.Int(kTagRowsPerStrip), 0u);
  EXPECT_EQ(d.At(kTagStripOffsets).count, 0u);
  EXPECT_EQ(d.At(kTagStripByteCounts).count, 0u);
  EXPECT_EQ(d.At(kTagStripOffsets).type, ttLong);
  EXPECT_FALSE(w.aborted);
}

TEST(TiffWriteDefault, RowsLongerThanAStripAreAStripEach) {
  auto img = MakeImage(200000, 3, ieRGB24);  // 600000 bytes a row
  // The last pixel of the last row is marked, so a lost or misplaced end of a long row shows in
  // the comparison of the data.
  SetPixel(*img, 199999, 2, {1, 2, 3});
  const Written w = Write(img.get());
  const Directory d = ParseFile(w.file).at(0);
  EXPECT_EQ(d.Int(kTagRowsPerStrip), 1u);
  EXPECT_EQ(d.Ints(kTagStripByteCounts), (std::vector<uint32_t>(3, 600000)));
  EXPECT_EQ(StripData(d), RgbOf(*img));
}

// Checks the plan on its own, without writing a file. 800 rows of 3000 bytes give four strips of
// 200 rows, while 801 rows keep 200 a strip and need a fifth strip for the row left over. 1000
// rows of 524 bytes, 524000 in all, stay together. A height of 0 gives 0 rows a strip but still 1
// planned strip, so the planned number is not the length of the strip table in that case.
TEST(TiffWriteDefault, StripPlan) {
  struct Case {
    int height, rowLength, rows, strips;
  } cases[] = {{800, 3000, 200, 4}, {801, 3000, 200, 5},  {1, 4, 1, 1},           {0, 3000, 0, 1},
               {5, 600000, 1, 5},   {1000, 524, 1000, 1}, {1001, 524288, 1, 1001}};
  for (const Case& c : cases) {
    const TStripPlan plan = PlanStrips(c.height, c.rowLength, 1);
    EXPECT_EQ(plan.RowsPerStrip, c.rows) << c.height << " x " << c.rowLength;
    EXPECT_EQ(plan.PlannedStrips, c.strips) << c.height << " x " << c.rowLength;
  }
  // With 7 in place of 1 as the last argument the same image is one strip of 800 rows.
  EXPECT_EQ(PlanStrips(800, 3000, 7).RowsPerStrip, 800);
}

// ---------------------------------------------------------------------------------------------
// Parameter choices

TEST(TiffWriteParams, ColourImageAskedForCcittOrOldJpegOrOtherIsWrittenPlain) {
  auto img = ColourImage(9, 4);
  // These are the record's own numbers for the compressions, not the values of the file's tag: the
  // CCITT test below finds 1 written as tag value 2.
  for (uint8_t compression : {1, 2, 3, 4, 6, 9}) {
    const Written w = Write(img.get(), [&](TIOParamsVals& p) { p.TiffCompression = compression; });
    const Directory d = ParseFile(w.file).at(0);
    EXPECT_EQ(d.Int(kTagCompression), 1u) << int(compression);
    EXPECT_EQ(d.Int(kTagPhotometric), 2u) << int(compression);
    EXPECT_EQ(d.Int(kTagSamplesPerPixel), 3u) << int(compression);
    // Four tags that the CCITT test expects must be absent from a plain colour page. T4Options is
    // different: it is present with value 0 in plain files as well.
    for (uint16_t tag : {kTagFillOrder, kTagPlanarConfig, kTagCleanFaxData, kTagT6Options})
      EXPECT_FALSE(d.Has(tag)) << tag;
    EXPECT_EQ(d.Int(kTagT4Options), 0u);
    EXPECT_EQ(StripData(d), RgbOf(*img)) << int(compression);
  }
}

TEST(TiffWriteParams, LzwWritesPredictorAndDifferencedRows) {
  auto img = ColourImage(300, 20);
  TIOParamsVals* seen = nullptr;
  const Written w = Write(img.get(), [&](TIOParamsVals& p) {
    p.TiffCompression = kRecordLzw;
    seen = &p;
  });
  (void)seen;
  const Directory d = ParseFile(w.file).at(0);
  EXPECT_EQ(d.Int(kTagCompression), 5u);
  EXPECT_EQ(d.Int(kTagPredictor), 2u);
  // 300 pixels at 3 bytes make rows of 900 bytes.
  Bytes rows = LzwDecodeStrips(d, 900);
  // Undoes the predictor: a sample was stored as its difference from the same sample of the pixel
  // before, modulo 256. The loop must go from left to right, because it adds bytes that are
  // already restored. It starts at 3 in each row, as the first pixel is stored whole and no
  // difference crosses a row.
  for (int y = 0; y < 20; ++y)
    for (int i = 3; i < 900; ++i)
      rows[900 * y + i] = static_cast<uint8_t>(rows[900 * y + i] + rows[900 * y + i - 3]);
  EXPECT_EQ(rows, RgbOf(*img));
}

namespace {
// Shared by the counting encoders, because the writer creates the encoder through a plain function
// and the test has no hold on the object. A test that reads it has to set it to zero first.
int lzwCalls = 0;
// The built-in encoder, its calls counted.
class CountingEncoder : public StripEncoder {
 public:
  explicit CountingEncoder(const StripCodecSetup& setup) : lzw_(MakeLzwEncoder(setup)) {}
  // Counts the call and passes it on, so the strip is still real LZW data and the file can be
  // parsed as usual.
  CodecStatus EncodeRow(const uint8_t* row, TStream& stream) override {
    ++lzwCalls;
    return lzw_->EncodeRow(row, stream);
  }
  CodecStatus EndStrip(TStream& stream) override {
    ++lzwCalls;
    return lzw_->EndStrip(stream);
  }

 private:
  std::unique_ptr<StripEncoder> lzw_;
};
// Has the signature the record's TiffLzwEncoder takes; the writer calls it to get its encoder.
std::unique_ptr<StripEncoder> CountingLzw(const StripCodecSetup& setup) {
  return std::make_unique<CountingEncoder>(setup);
}
}  // namespace

// Covers both ends of the choice: a factory in the record is used, and with neither a factory in
// the record nor a default one the request for LZW falls back to an uncompressed page without a
// predictor.
TEST(TiffWriteParams, LzwEncoderComesFromTheRecordOrTheDefault) {
  auto img = ColourImage(30, 4);
  lzwCalls = 0;
  Written w = Write(img.get(), [](TIOParamsVals& p) {
    p.TiffCompression = kRecordLzw;
    p.TiffLzwEncoder = CountingLzw;
  });
  // The image of 4 rows is a single strip, so EndStrip is called once.
  EXPECT_EQ(lzwCalls, 4 + 1);  // every row and the end of the strip
  EXPECT_EQ(ParseFile(w.file).at(0).Int(kTagCompression), 5u);

  // The default is a global shared with the other tests. It is put back directly after the write,
  // before anything that could throw, since later LZW tests would otherwise get uncompressed
  // files.
  const TiffLzwEncoderProc saved = DefaultTiffLzwEncoder;
  DefaultTiffLzwEncoder = nullptr;
  w = Write(img.get(), [](TIOParamsVals& p) {
    p.TiffCompression = kRecordLzw;
    p.TiffLzwEncoder = nullptr;
  });
  DefaultTiffLzwEncoder = saved;
  const Directory d = ParseFile(w.file).at(0);
  EXPECT_EQ(d.Int(kTagCompression), 1u);
  EXPECT_FALSE(d.Has(kTagPredictor));
  EXPECT_EQ(StripData(d), RgbOf(*img));
}

// The alpha values 40 * y + x differ for each of the 15 pixels, so a shifted or repeated alpha row
// cannot pass. The same expected bytes serve for three compressions, which works because no
// predictor is applied when there is alpha.
TEST(TiffWriteParams, AlphaGoesOutAsAFourthSampleWithoutPredictor) {
  auto img = ColourImage(5, 3);
  TIEBitmap* alpha = img->AlphaChannel();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) alpha->RowPointer(y)[x] = static_cast<uint8_t>(40 * y + x);
  // Writing through the row pointers cannot update this flag, so the test clears it by hand to
  // declare that the channel holds transparency.
  alpha->AllOpaque = false;
  Bytes want;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const TBGRTriple t = PixelOf(*img, x, y);
      want.insert(want.end(), {t.red, t.green, t.blue, static_cast<uint8_t>(40 * y + x)});
    }
  for (uint8_t compression : {0, 5, 8}) {
    const Written w = Write(img.get(), [&](TIOParamsVals& p) { p.TiffCompression = compression; });
    const Directory d = ParseFile(w.file).at(0);
    EXPECT_FALSE(d.Has(kTagPredictor));
    EXPECT_EQ(d.Int(kTagSamplesPerPixel), 4u);
    // In TIFF the value 2 marks the extra sample as alpha that has not been multiplied into the
    // colours, which fits the unchanged red, green and blue expected here.
    EXPECT_EQ(d.Int(kTagExtraSamples), 2u);
    EXPECT_EQ(d.Ints(kTagBitsPerSample), (std::vector<uint32_t>(4, 8)));
    Bytes rows;
    if (compression == 5) {
      // 5 pixels at 4 samples make 20 bytes a row.
      rows = LzwDecodeStrips(d, 20);
    } else if (compression == 8) {
      const Bytes packed = StripData(d);
      // PackBits rows are packed one by one, so the loop below unpacks 20 bytes at a time. The
      // same strip record is passed for each row and carries the position from one row to the
      // next.
      PackBitsStrip strip{packed.data(), static_cast<int64_t>(packed.size())};
      for (int y = 0; y < 3; ++y) {
        uint8_t row[20];
        DecodePackBitsRow(strip, row, 20);
        rows.insert(rows.end(), row, row + 20);
      }
    } else {
      rows = StripData(d);
    }
    EXPECT_EQ(rows, want) << int(compression);
  }
}

TEST(TiffWriteParams, OpaqueAlphaChannelKeepsThreeSamples) {
  auto img = ColourImage(5, 3);
  // Two decisions differ here: the number of samples depends on whether the channel is opaque, but
  // the predictor depends on whether there is a channel at all.
  img->AlphaChannel();  // all 255
  const Written w = Write(img.get(), [](TIOParamsVals& p) { p.TiffCompression = kRecordLzw; });
  const Directory d = ParseFile(w.file).at(0);
  EXPECT_EQ(d.Int(kTagSamplesPerPixel), 3u);
  EXPECT_FALSE(d.Has(kTagExtraSamples));
  EXPECT_FALSE(d.Has(kTagPredictor));  // any alpha channel turns differencing off
}

// The record asks for 4 bits, one sample and a CCITT compression. CCITT codes bilevel rows, so it
// is dropped, and the many colours are reduced to a palette of 16.
TEST(TiffWriteParams, FourBitsOnAManyColouredImageGiveASixteenColourPalette) {
  auto img = ColourImage(9, 4);
  // WriteTIFF is called directly instead of through the Write helper because the record is
  // examined afterwards, and the helper's record is gone when it returns.
  TIOParamsVals p(nullptr);
  p.BitsPerSample = 4;
  p.SamplesPerPixel = 1;
  p.TiffCompression = kRecordGroup3OneD;
  TMemoryStream s;
  bool aborted = false;
  ProgressRecord progress(aborted);
  WriteTIFF(s, false, img.get(), p, progress);
  EXPECT_EQ(p.TiffPhotometric, kRecordPalette);
  EXPECT_EQ(p.TiffCompression, kRecordNone);
  const Directory d = ParseFile(s.Bytes()).at(0);
  EXPECT_EQ(d.Int(kTagPhotometric), 3u);
  EXPECT_EQ(d.Int(kTagBitsPerSample), 4u);
  EXPECT_EQ(d.Int(kTagSamplesPerPixel), 1u);
  EXPECT_EQ(d.Int(kTagCompression), 1u);
  const std::vector<uint32_t> map = d.Ints(kTagColorMap);
  // 16 reds, then 16 greens, then 16 blues, as a TIFF colour map is laid out.
  ASSERT_EQ(map.size(), 48u);
  // A second quantizer on the same image must come to the same palette and indices as the
  // writer's. The test therefore relies on the quantizer giving the same result for the same
  // input.
  TIEQuantizer q(*img, 16);
  for (int i = 0; i < 16; ++i) {
    // Multiplying by 257 spreads a byte over the 16-bit range of the colour map: 0 stays 0 and 255
    // becomes 65535.
    EXPECT_EQ(map[i], q.Palette()[i].red * 257u);
    EXPECT_EQ(map[16 + i], q.Palette()[i].green * 257u);
    EXPECT_EQ(map[32 + i], q.Palette()[i].blue * 257u);
  }
  const Bytes data = StripData(d);
  // 9 pixels at 4 bits are 36 bits, which round up to 5 bytes a row.
  ASSERT_EQ(data.size(), 4u * 5);
  for (int y = 0; y < 4; ++y) {
    uint8_t idx[9];
    q.IndexRow(img->RowPointer(y), 9, idx);
    for (int x = 0; x < 9; ++x) {
      const uint8_t byte = data[5 * y + x / 2];
      // The left pixel of a pair is in the high half of the byte, so even x reads the upper four
      // bits and odd x the lower four.
      EXPECT_EQ(x % 2 == 0 ? byte >> 4 : byte & 15, idx[x]) << x << "," << y;
    }
    // The ninth pixel fills the high half of the last byte; the half left over must be zero.
    EXPECT_EQ(data[5 * y + 4] & 15, 0);
  }
}

// Row 1 holds the greys 0, 40, 80, 120, 160 and 200. At 2 bits the top two bits of each level
// remain: 0, 0, 1, 1, 2, 3, packed from the high end as 00000101 and 1011 with four padding bits.
// Equal red, green and blue let the writer choose grey, so there is no colour map.
TEST(TiffWriteParams, GreyImageWithOneSampleIsBlackIsZeroWithIndexRed) {
  auto img = MakeImage(6, 2, ieRGB24);
  for (int x = 0; x < 6; ++x)
    SetPixel(*img, x, 1, {uint8_t(x * 40), uint8_t(x * 40), uint8_t(x * 40)});
  for (const auto& [bits, want] : std::vector<std::pair<int, std::vector<uint8_t>>>{
           {8, {0, 40, 80, 120, 160, 200}}, {2, {0b00000101, 0b10110000}}}) {
    TIOParamsVals p(nullptr);
    p.BitsPerSample = bits;
    p.SamplesPerPixel = 1;
    TMemoryStream s;
    bool aborted = false;
    ProgressRecord progress(aborted);
    WriteTIFF(s, false, img.get(), p, progress);
    EXPECT_EQ(p.TiffPhotometric, kRecordBlackIsZero);
    const Directory d = ParseFile(s.Bytes()).at(0);
    EXPECT_EQ(d.Int(kTagPhotometric), 1u);
    EXPECT_EQ(d.Int(kTagBitsPerSample), uint32_t(bits));
    EXPECT_FALSE(d.Has(kTagColorMap));
    const Bytes data = StripData(d);
    // Two rows of equal length: the second half of the data is row 1, since row 0 is black.
    const size_t row = data.size() / 2;
    EXPECT_EQ(Bytes(data.begin() + row, data.end()), want) << bits;
  }
}

// The writer corrects a request it cannot meet and leaves the corrected values in the caller's
// record. Each case gives the buffer format and the request, then the values expected in the
// record, then those in the file. The record and the tag number photometrics differently: CIELab
// is 7 in the record and 8 in the tag.
TEST(TiffWriteParams, ReconciledValuesStayInTheRecord) {
  struct Case {
    TIEPixelFormat format;
    int bits, samples;
    uint8_t photometric, compression;
    int wantBits, wantSamples;
    uint8_t wantPhotometric;
    uint16_t tagPhotometric, tagSamples;
  } cases[] = {
      {ieRGB24, 8, 3, 0, 0, 8, 3, 2, 2, 3},   // grey asked with 3 samples: RGB
      {ieRGB24, 16, 3, 2, 0, 8, 3, 2, 2, 3},  // no 16-bit RGB from 8-bit pixels
      {ieRGB24, 8, 4, 2, 0, 8, 3, 2, 2, 3},   // RGB has three samples
      {ieRGB24, 8, 3, 6, 0, 8, 3, 2, 2, 3},   // YCbCr only with JPEG
      {ieRGB24, 8, 3, 5, 0, 8, 4, 5, 5, 4},   // CMYK
      {ieRGB24, 8, 3, 7, 0, 8, 3, 7, 8, 3},   // CIELab
      {ieRGB24, 1, 1, 2, 0, 1, 1, 1, 1, 1},   // bilevel
      {ieRGB24, 12, 3, 2, 0, 8, 3, 2, 2, 3},  // no 12-bit rows
      {ieRGB48, 8, 3, 2, 0, 16, 3, 2, 2, 3},  // 48-bit stays 16-bit RGB
      {ieRGB48, 8, 1, 1, 0, 16, 3, 2, 2, 3},
  };
  for (const Case& c : cases) {
    auto img = MakeImage(4, 2, c.format);
    TIOParamsVals p(nullptr);
    p.BitsPerSample = c.bits;
    p.SamplesPerPixel = c.samples;
    p.TiffPhotometric = c.photometric;
    p.TiffCompression = c.compression;
    TMemoryStream s;
    bool aborted = false;
    ProgressRecord progress(aborted);
    WriteTIFF(s, false, img.get(), p, progress);
    const std::string name = std::to_string(c.format) + "/" + std::to_string(c.bits) + "/" +
                             std::to_string(c.samples) + "/" + std::to_string(c.photometric);
    EXPECT_EQ(p.BitsPerSample, c.wantBits) << name;
    EXPECT_EQ(p.SamplesPerPixel, c.wantSamples) << name;
    EXPECT_EQ(p.TiffPhotometric, c.wantPhotometric) << name;
    const Directory d = ParseFile(s.Bytes()).at(0);
    EXPECT_EQ(d.Int(kTagPhotometric), c.tagPhotometric) << name;
    EXPECT_EQ(d.Int(kTagSamplesPerPixel), c.tagSamples) << name;
    // The data must fill two rows of four pixels exactly, with rows rounded up to whole bytes.
    // CMYK has 4 * 4 * 8 = 128 bits, so 16 bytes a row and 32 in all; a bilevel row has 4 bits and
    // still takes one byte.
    EXPECT_EQ(StripData(d).size(),
              size_t{2} *
                  ((4 * d.Ints(kTagBitsPerSample).size() * d.Int(kTagBitsPerSample) + 7) / 8) *
                  (d.Ints(kTagBitsPerSample).size() == 1 ? c.tagSamples : 1))
        << name;
  }
}

// Cyan, magenta and yellow are 255 less red, green and blue when there is no black ink. The first
// pixel, red 255, green 128, blue 0, gives 0, 127, 255 and black 0. The expected inks for the
// black pixel are 255, 255, 255 and 254, and white needs no ink.
TEST(TiffWriteParams, CmykRowsAreInkAmounts) {
  auto img = MakeImage(3, 1, ieRGB24);
  SetPixel(*img, 0, 0, {0, 128, 255});  // red 255, green 128, blue 0
  SetPixel(*img, 1, 0, {0, 0, 0});
  SetPixel(*img, 2, 0, {255, 255, 255});
  const Written w = Write(img.get(), [](TIOParamsVals& p) { p.TiffPhotometric = kRecordCmyk; });
  const Directory d = ParseFile(w.file).at(0);
  EXPECT_EQ(d.Ints(kTagBitsPerSample), (std::vector<uint32_t>(4, 8)));
  EXPECT_EQ(StripData(d), (Bytes{0, 127, 255, 0, 255, 255, 255, 254, 0, 0, 0, 0}));
}

// CCITT pages are written with photometric 0, where a clear bit is white, while a set bit is white
// in the buffer. The rows therefore have to be inverted before coding, and the caller's buffer
// must come out unchanged.
TEST(TiffWriteParams, BilevelCcittRowsAreInvertedInACopy) {
  auto img = MakeImage(16, 2, ieGray1);
  img->RowPointer(0)[0] = 0xF0;  // white left half of the first byte
  img->RowPointer(1)[1] = 0x0F;
  const Bytes row0(img->RowPointer(0), img->RowPointer(0) + 2);
  for (uint8_t compression : {1, 2, 3, 4}) {
    const Written w = Write(img.get(), [&](TIOParamsVals& p) {
      p.BitsPerSample = 1;
      p.SamplesPerPixel = 1;
      p.TiffCompression = compression;
      p.TiffFillOrder = kFillOrderLsbFirst;
    });
    const Directory d = ParseFile(w.file).at(0);
    // Compression 1 of the record becomes tag value 2, both 2 and 3 become 3, and 4 stays 4. The
    // two that share tag value 3 are told apart by T4Options, whose bit 0 marks two-dimensional
    // coding.
    EXPECT_EQ(d.Int(kTagCompression), compression == 1 ? 2u : compression == 4 ? 4u : 3u);
    EXPECT_EQ(d.Int(kTagPhotometric), 0u);
    EXPECT_EQ(d.Int(kTagFillOrder), 2u);
    EXPECT_EQ(d.Int(kTagPlanarConfig), 1u);
    EXPECT_EQ(d.Int(kTagCleanFaxData), 0u);
    EXPECT_EQ(d.Int(kTagT4Options), compression == 3 ? 1u : 0u);
    EXPECT_EQ(d.Has(kTagT6Options), compression == 4);
    EXPECT_EQ(d.Int(kTagSamplesPerPixel), 1u);
    EXPECT_EQ(d.Int(kTagBitsPerSample), 1u);
  }
  // Compared after four writes, so an inversion in place would show. The first row is enough, as
  // it has both set and clear bits.
  EXPECT_EQ(Bytes(img->RowPointer(0), img->RowPointer(0) + 2), row0);
  // Uncompressed bits stay as they are: set bits white.
  const Written w = Write(img.get(), [](TIOParamsVals& p) {
    p.BitsPerSample = 1;
    p.SamplesPerPixel = 1;
  });
  const Directory d = ParseFile(w.file).at(0);
  EXPECT_EQ(d.Int(kTagPhotometric), 1u);
  EXPECT_EQ(StripData(d), (Bytes{0xF0, 0, 0, 0x0F}));
}

TEST(TiffWriteParams, TwoColourImageBecomesBits) {
  auto img = MakeImage(8, 1, ieRGB24);
  // Pixels 0, 3 and 6 are yellow and the rest dark blue, as the triples give blue first. With
  // yellow as the set bit the row is 10010010.
  for (int x = 0; x < 8; ++x)
    SetPixel(*img, x, 0, x % 3 ? TBGRTriple{200, 10, 10} : TBGRTriple{0, 250, 250});
  const Written w = Write(img.get(), [](TIOParamsVals& p) {
    p.BitsPerSample = 1;
    p.SamplesPerPixel = 1;
  });
  const Directory d = ParseFile(w.file).at(0);
  EXPECT_EQ(d.Int(kTagPhotometric), 1u);
  // The lighter colour (yellow) is the set bit.
  EXPECT_EQ(StripData(d), (Bytes{0b10010010}));
  // The reduction to bits works on something other than the caller's image, which keeps its
  // format.
  EXPECT_EQ(img->PixelFormat(), ieRGB24);
}

// Palette indices and 16-bit greys can go out without passing through RGB: indices keep their
// values, and the 16-bit levels keep their full precision when 16 bits are asked for.
TEST(TiffWriteParams, PaletteAndGreyBuffers) {
  auto pal = MakeImage(4, 1, iePalette8);
  for (int i = 0; i < 256; ++i)
    pal->SetPaletteEntry(i, {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
  for (int x = 0; x < 4; ++x) pal->RowPointer(0)[x] = static_cast<uint8_t>(x * 60);
  Written w = Write(pal.get(), [](TIOParamsVals& p) { p.SamplesPerPixel = 1; });
  Directory d = ParseFile(w.file).at(0);
  EXPECT_EQ(d.Int(kTagPhotometric), 3u);
  EXPECT_EQ(d.Int(kTagBitsPerSample), 8u);
  EXPECT_EQ(StripData(d), (Bytes{0, 60, 120, 180}));
  EXPECT_EQ(d.Int(kTagColorMap, 60), 30u * 257);        // red of entry 60
  // The map holds 256 reds, 256 greens and 256 blues, so the blues start at 512. The palette
  // entries were given blue first, so entry 60 has blue 60 and red 60 / 2 = 30.
  EXPECT_EQ(d.Int(kTagColorMap, 512 + 60), 60u * 257);  // blue

  auto grey = MakeImage(3, 1, ieGray16);
  const uint16_t levels[3] = {0, 0x1234, 0xFFFF};
  std::memcpy(grey->RowPointer(0), levels, 6);
  w = Write(grey.get(), [](TIOParamsVals& p) {
    p.SamplesPerPixel = 1;
    p.BitsPerSample = 16;
  });
  d = ParseFile(w.file).at(0);
  EXPECT_EQ(d.Int(kTagPhotometric), 1u);
  EXPECT_EQ(d.Int(kTagBitsPerSample), 16u);
  // Samples of 16 bits are stored low byte first, so 0x1234 becomes 34 12.
  EXPECT_EQ(StripData(d), (Bytes{0, 0, 0x34, 0x12, 0xFF, 0xFF}));
  // The same at 4 bits: the high bits of each level.
  w = Write(grey.get(), [](TIOParamsVals& p) {
    p.SamplesPerPixel = 1;
    p.BitsPerSample = 4;
  });
  d = ParseFile(w.file).at(0);
  EXPECT_EQ(d.Int(kTagBitsPerSample), 4u);
  // The top four bits of 0, 0x1234 and 0xFFFF are 0, 1 and F. Two pixels share a byte with the
  // left one high, which gives 01 and then F0 with an empty low half.
  EXPECT_EQ(StripData(d), (Bytes{0x01, 0xF0}));
}

TEST(TiffWriteParams, PageNumberPositionAndTexts) {
  auto img = MakeImage(2, 2, ieRGB24);
  const Written w = Write(img.get(), [](TIOParamsVals& p) {
    p.TiffPageNumber = 3;
    p.TiffPageCount = 7;
    p.TiffXPos = 12;
    p.TiffDocumentName = "doc";
    p.TiffImageDescription = "a longer description";
    p.TiffPageName = "p";
  });
  const Directory d = ParseFile(w.file).at(0);
  EXPECT_EQ(d.Ints(kTagPageNumber), (std::vector<uint32_t>{3, 7}));
  // The position is written over a denominator of 10000, so 12 becomes 120000 / 10000. The
  // vertical position was left unset, and its tag is absent.
  EXPECT_EQ(d.Rational(kTagXPosition), (std::pair<uint32_t, uint32_t>{120000, 10000}));
  EXPECT_FALSE(d.Has(kTagYPosition));
  EXPECT_EQ(d.Text(kTagDocumentName), "doc");
  EXPECT_EQ(d.Text(kTagImageDescription), "a longer description");
  EXPECT_EQ(d.Text(kTagPageName), "p");
  // The count of a text includes its closing zero, so one letter counts as 2.
  EXPECT_EQ(d.At(kTagPageName).count, 2u);
}

// The IPTC block is declared as LONG values, so its 6 bytes are rounded up to 2 * 4 = 8 with zeros
// at the end; a reader gets the padding as part of the value. The annotations are counted in bytes
// and need no padding.
TEST(TiffWriteParams, MetadataBlocksArePaddedToTheirCount) {
  auto img = MakeImage(2, 2, ieRGB24);
  const uint8_t iptc[6] = {0x1C, 2, 5, 0, 1, 'x'};
  const uint8_t annot[3] = {9, 8, 7};
  const Written w = Write(img.get(), [&](TIOParamsVals& p) {
    p.IPTCInfo.LoadFromBuffer(iptc, 6);
    p.ImagingAnnotations().LoadFromBuffer(annot, 3);
  });
  const Directory d = ParseFile(w.file).at(0);
  EXPECT_EQ(d.At(kTagIPTC).type, ttLong);
  EXPECT_EQ(d.At(kTagIPTC).count, 2u);
  EXPECT_EQ(d.Raw(kTagIPTC), (Bytes{0x1C, 2, 5, 0, 1, 'x', 0, 0}));
  EXPECT_EQ(d.Raw(kTagImagingAnnotations), (Bytes{9, 8, 7}));  // fits in the entry
}

TEST(TiffWriteParams, ALoadedPagesProfileTextsAndResolutionUnitAreWrittenBack) {
  auto img = MakeImage(2, 2, ieRGB24);
  const uint8_t profile[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    int dpi, unit;  // the record's resolution and ExifResolutionUnit
    bool stated;
    std::pair<uint32_t, uint32_t> rational;
    uint32_t writtenUnit;
  };
  const Case cases[] = {
      {240, 2, true, {240, 1}, 2},     {240, 0, true, {240, 1}, 2},
      {254, 3, true, {12700, 127}, 3},  // 100 per centimetre
      {72, 1, true, {72, 1}, 1},       {0, 2, false, {0, 0}, 0},
  };
  // The expectations are the same with and without the EXIF flag, so these texts, the profile and
  // the resolution must not depend on it.
  for (const bool exif : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.dpi) + " unit " + std::to_string(c.unit) +
                   (exif ? " with EXIF" : ""));
      const Written w = Write(img.get(), [&](TIOParamsVals& p) {
        p.SetDpiX(c.dpi);
        p.SetDpiY(c.dpi);
        p.ExifResolutionUnit = c.unit;
        p.HasExif = exif;
        p.ExifMake = "Maker";
        p.ExifModel = "Model";
        p.ExifSoftware = "Soft";
        p.ExifDateTime = "2026:12:24 10:00:00";
        p.ExifArtist = "Artist";
        p.ExifCopyright = "(c)";
        p.InputICCProfile().LoadFromBuffer(profile, sizeof profile);
      });
      const Directory d = ParseFile(w.file).at(0);
      EXPECT_EQ(d.Has(282), c.stated);
      EXPECT_EQ(d.Has(283), c.stated);
      EXPECT_EQ(d.Has(296), c.stated);
      if (c.stated) {
        EXPECT_EQ(d.Rational(282), c.rational);
        EXPECT_EQ(d.Rational(283), c.rational);
        EXPECT_EQ(d.Int(296), c.writtenUnit);
      }
      EXPECT_EQ(d.Text(271), "Maker");
      EXPECT_EQ(d.Text(272), "Model");
      EXPECT_EQ(d.Text(305), "Soft");
      EXPECT_EQ(d.Text(306), "2026:12:24 10:00:00");
      EXPECT_EQ(d.Text(315), "Artist");
      EXPECT_EQ(d.Text(33432), "(c)");
      EXPECT_EQ(d.At(34675).type, ttUndefined);
      EXPECT_EQ(d.Raw(34675), Bytes(profile, profile + sizeof profile));
    }
}

// A null bitmap is accepted and still counts as one page, but tags that describe pixels, such as
// size and strips, are left out.
TEST(TiffWriteParams, WithoutBitmapOnlyTheDescriptiveTagsAreWritten) {
  const Written w = Write(nullptr);
  const Directory d = ParseFile(w.file).at(0);
  EXPECT_EQ(d.order, (std::vector<uint16_t>{kTagXResolution, kTagYResolution, kTagResolutionUnit}));
  EXPECT_EQ(w.result, 1);
}

// ---------------------------------------------------------------------------------------------
// Progress and failures

TEST(TiffWriteFailure, ShortWriteStopsAfterTheRowAndWritesNoDirectory) {
  auto img = ColourImage(100, 50);  // 300 bytes a row, one write each
  ShortStream s(8 + 24 + 300 * 3 + 100);
  TIOParamsVals p(nullptr);
  bool aborted = false;
  ProgressRecord progress(aborted);
  int rows = 0;
  progress.OnProgress = [&](void*, int) { ++rows; };
  int result = 0;
  EXPECT_NO_THROW(result = WriteTIFF(s, false, img.get(), p, progress));
  EXPECT_TRUE(aborted);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(rows, 4);  // the fourth row was cut short, and was the last
  EXPECT_EQ(s.Size(), 8 + 24 + 300 * 3 + 100);
  // The header is still eight zeros, because the real one is put there after the directory has
  // been written. A write that stopped early thus leaves no header pointing at a directory that
  // does not exist.
  EXPECT_EQ(Bytes(s.Bytes().begin(), s.Bytes().begin() + 8), Bytes(8, 0));
}

// A stream that takes every byte but cannot move back, like a pipe.
class ForwardOnlyStream : public TMemoryStream {
 public:
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    const int64_t here = TMemoryStream::Seek(0, SeekOrigin::Current);
    const bool stays = origin == SeekOrigin::Current ? offset == 0 : false;
    // Asking for the current position is answered, and any other seek fails with -1. The writer
    // can still learn its offsets, so the failure comes when it has to go back.
    return stays ? here : -1;
  }
};

// The rows themselves can be written to this stream. It is the return to the start of the file
// that fails, and that has to be reported through the abort flag.
TEST(TiffWriteFailure, AStreamThatCannotSeekFailsTheWrite) {
  auto img = ColourImage(10, 4);
  TIOParamsVals p(nullptr);
  bool aborted = false;
  ProgressRecord progress(aborted);
  ForwardOnlyStream s;
  WriteTIFF(s, false, img.get(), p, progress);
  EXPECT_TRUE(aborted) << "the header cannot be pointed at the directory";
}

TEST(TiffWriteFailure, ProgressIsReportedBeforeEachRowAndItsHandlerCanStop) {
  auto img = ColourImage(10, 4);
  TIOParamsVals p(nullptr);
  bool aborted = false;
  ProgressRecord progress(aborted);
  std::vector<int> seen;
  progress.OnProgress = [&](void*, int per) { seen.push_back(per); };
  TMemoryStream s;
  WriteTIFF(s, false, img.get(), p, progress);
  // The share of rows finished before the row about to be written: with 4 rows, 0, 25, 50 and 75.
  // There is no call with 100.
  EXPECT_EQ(seen, (std::vector<int>{0, 25, 50, 75}));
  EXPECT_FALSE(aborted);

  seen.clear();
  progress.OnProgress = [&](void*, int per) {
    seen.push_back(per);
    // ProgressRecord refers to this variable, so setting it in the handler tells the writer to
    // stop. The row that was just announced is still written, which is why two rows are in the
    // stream.
    if (per == 25) aborted = true;
  };
  TMemoryStream stopped;
  WriteTIFF(stopped, false, img.get(), p, progress);
  EXPECT_EQ(seen, (std::vector<int>{0, 25}));
  // Header, bits, two rows: a record without an owner states no resolution, so none is written.
  EXPECT_EQ(stopped.Size(), 8 + 6 + 2 * 30);
  // The offset of the first directory is still zero, as the header was not filled in.
  EXPECT_EQ(Get32(stopped.Bytes(), 4), 0u);
}

TEST(TiffWriteFailure, LzwStripsStopTheSameWay) {
  auto img = ColourImage(400, 400);
  ShortStream s(5000);
  TIOParamsVals p(nullptr);
  p.TiffCompression = kRecordLzw;
  bool aborted = false;
  ProgressRecord progress(aborted);
  EXPECT_NO_THROW(WriteTIFF(s, false, img.get(), p, progress));
  EXPECT_TRUE(aborted);
  // The stream takes part of the write that crosses the limit, so it ends up exactly full.
  // Compressed data reaches the stream in pieces that need not match rows, and the failure must
  // still be noticed.
  EXPECT_EQ(s.Size(), 5000);
  EXPECT_EQ(Get32(s.Bytes(), 4), 0u);
}

// ---------------------------------------------------------------------------------------------
// Page insertion

namespace {

Bytes NewFile(int width) {
  auto img = MakeImage(width, 1, ieRGB24);
  return Write(img.get()).file;
}

// Page `pageIndex` of `width` pixels inserted; with `chain`, as a caller that keeps where the
// file ends from one page to the next.
int Insert(Bytes& file, int width, int pageIndex, bool& aborted, TChainEnd* chain = nullptr) {
  auto img = MakeImage(width, 1, ieRGB24);
  TMemoryStream s(file);
  TIOParamsVals p(nullptr);
  p.TiffPageIndex = pageIndex;
  aborted = false;
  ProgressRecord progress(aborted);
  // WriteTiffPage is called here because it takes the chain end, which WriteTIFF is not given in
  // these tests. A null chain makes the writer walk the directories from the start of the file.
  const int result = WriteTiffPage(s, true, img.get(), p, progress, nullptr, chain).Pages;
  // The file is copied back after a failed insertion too, so that a test can check that nothing in
  // it has changed.
  file = s.Bytes();
  return result;
}

// The tests give each page its own width, so the list of widths shows the order of the pages along
// the links.
std::vector<uint32_t> Widths(const Bytes& file) {
  std::vector<uint32_t> w;
  for (const Directory& d : ParseFile(file)) w.push_back(d.Int(kTagImageWidth));
  return w;
}

}  // namespace

// Covers an index past the end, at the front, in the middle and equal to the page count. Each of
// these changes a different link: the header's offset for index 0, and otherwise that of the page
// before.
TEST(TiffWriteInsert, PagesAreLinkedInAtTheirIndex) {
  bool aborted = false;
  Bytes file = NewFile(1);
  EXPECT_EQ(Insert(file, 2, 5, aborted), 2);  // past the end: appended
  EXPECT_EQ(Widths(file), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(Insert(file, 3, 0, aborted), 3);
  EXPECT_EQ(Widths(file), (std::vector<uint32_t>{3, 1, 2}));
  EXPECT_EQ(Insert(file, 4, 1, aborted), 4);
  EXPECT_EQ(Widths(file), (std::vector<uint32_t>{3, 4, 1, 2}));
  EXPECT_EQ(Insert(file, 5, 4, aborted), 5);
  EXPECT_EQ(Widths(file), (std::vector<uint32_t>{3, 4, 1, 2, 5}));
  EXPECT_FALSE(aborted);
  // Every page's data is still where its directory says.
  for (const Directory& d : ParseFile(file))
    EXPECT_EQ(StripData(d).size(), 3 * d.Int(kTagImageWidth));
}

// A kept chain end saves the walk for pages appended after the last; the file is the one the
// walk gives, also when a page went in before the last (the end is then found anew).
TEST(TiffWriteInsert, AKeptChainEndGivesTheFileTheWalkGives) {
  struct Step {
    int width, index;
  };
  // Appends and insertions alternate so that the kept end goes through both. Index 0 gives 4, 1,
  // 2, 3; indexes 9 and 99 lie past the end and append; index 2 puts page 7 between 1 and 2 while
  // the last page stays the last.
  const Step steps[] = {{2, 1}, {3, 2}, {4, 0}, {5, 9}, {6, 9}, {7, 2}, {8, 99}};
  bool aborted = false;
  Bytes walked = NewFile(1), kept = walked;
  TChainEnd chain;
  for (const Step& step : steps) {
    EXPECT_EQ(Insert(kept, step.width, step.index, aborted, &chain),
              Insert(walked, step.width, step.index, aborted));
    // Compared byte for byte after each step, so a stale end is caught at the step that used it.
    EXPECT_EQ(kept, walked) << "after page " << step.width;
  }
  EXPECT_EQ(Widths(kept), (std::vector<uint32_t>{4, 1, 7, 2, 3, 5, 6, 8}));
}

// Three refusals: a file marked MM, a negative index, and an empty stream that has no header to
// insert into. In each case the result is 0 pages and the abort flag is set.
TEST(TiffWriteInsert, BigEndianOrNegativeIndexWritesNothing) {
  bool aborted = false;
  Bytes file = NewFile(1);
  file[0] = file[1] = 'M';
  const Bytes before = file;
  EXPECT_EQ(Insert(file, 2, 0, aborted), 0);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(file, before);
  file[0] = file[1] = 'I';
  const Bytes little = file;
  EXPECT_EQ(Insert(file, 2, -1, aborted), 0);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(file, little);
  Bytes empty;
  EXPECT_EQ(Insert(empty, 2, 0, aborted), 0);
  EXPECT_TRUE(aborted);
}

// The walk must end at a link it cannot follow, and the new page is then linked in at that place.
// The bad link is overwritten, so the result is a proper chain of two pages.
TEST(TiffWriteInsert, BrokenChainsEndWhereTheyBreak) {
  bool aborted = false;
  // A directory linking to itself.
  Bytes looped = NewFile(1);
  const uint32_t dir = Get32(looped, 4);
  // The link to the next page follows the entry count and the entries, 12 bytes each.
  const size_t link = dir + 2 + 12 * size_t{Get16(looped, dir)};
  for (int i = 0; i < 4; ++i) looped[link + i] = static_cast<uint8_t>(dir >> (8 * i));
  EXPECT_EQ(Insert(looped, 2, 9, aborted), 2);
  EXPECT_FALSE(aborted);
  EXPECT_EQ(Widths(looped), (std::vector<uint32_t>{1, 2}));
  // A link past the end of the file.
  Bytes dangling = NewFile(1);
  // The link was zero, so these two bytes make it 0x7F0000F0, far beyond the file. The position
  // found in the looped file can be used again because both files came from the same call and have
  // the same layout.
  dangling[link] = 0xF0;
  dangling[link + 3] = 0x7F;
  EXPECT_EQ(Insert(dangling, 2, 9, aborted), 2);
  EXPECT_EQ(Widths(dangling), (std::vector<uint32_t>{1, 2}));
}

// ---------------------------------------------------------------------------------------------
// Tag entries

TEST(TiffWriteTags, ValuesUpToFourBytesAreInlineAndLongerOnesOutOfLine) {
  TMemoryStream s;
  // One byte puts the stream at an odd position, so the directory's even offset has to be brought
  // about by the writer.
  s.Write("x", 1);
  bool aborted = false;
  TPendingDirectory dir(s, aborted);
  const uint16_t shorts[3] = {1, 2, 3};
  const uint32_t longs[2] = {0x11223344, 5};
  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  // An empty text adds no entry: 300 is missing from the expected order.
  dir.AddTagAscii(300, "");
  dir.AddTagAscii(301, "abc");
  dir.AddTagAscii(302, "abcd");
  dir.AddTagShortArray(303, {shorts, 2});
  dir.AddTagShortArray(304, {shorts, 3});
  dir.AddTagLongArray(kTagSoftware, {longs, 1});
  dir.AddTagLongArray(kTagDateTime, {longs, 2});
  dir.AddTagRational(307, 7, 9);
  dir.AddTagWideText(308, u"a");
  dir.AddTagWideText(309, u"ab");
  // Given five bytes, the entry takes the first four, as the count of 4 in the table below shows.
  dir.AddTagInlineBytes(310, bytes);
  // Added after higher tags on purpose. TIFF wants a directory sorted by tag, and the order
  // checked below shows that 298 and 299 came first.
  dir.AddTagShort(299, 0xBEEF);
  dir.AddTagLong(298, 0xCAFEBABE);
  const uint32_t at = dir.WriteDirectory(77);
  EXPECT_EQ(at % 2, 0u);
  const Bytes& f = s.Bytes();
  const Directory d = ParseDirectory(f, at);
  EXPECT_EQ(d.order,
            (std::vector<uint16_t>{298, 299, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310}));
  EXPECT_EQ(d.next, 77u);
  // For an inline value the four bytes of the field are compared, with unused bytes zero.
  // Otherwise the bytes at the offset in the field are compared. Wide texts are counted in bytes
  // with a two-byte closing zero, so "a" is 4 and fits while "ab" is 6 and does not.
  struct Want {
    uint16_t tag, type;
    uint32_t count;
    bool inlined;
    Bytes value;
  } wants[] = {
      {298, 4, 1, true, {0xBE, 0xBA, 0xFE, 0xCA}},
      {299, 3, 1, true, {0xEF, 0xBE, 0, 0}},
      {301, 2, 4, true, {'a', 'b', 'c', 0}},
      {302, 2, 5, false, {'a', 'b', 'c', 'd', 0}},
      {303, 3, 2, true, {1, 0, 2, 0}},
      {304, 3, 3, false, {1, 0, 2, 0, 3, 0}},
      {305, 4, 1, true, {0x44, 0x33, 0x22, 0x11}},
      {306, 4, 2, false, {0x44, 0x33, 0x22, 0x11, 5, 0, 0, 0}},
      {307, 5, 1, false, {7, 0, 0, 0, 9, 0, 0, 0}},
      {308, 1, 4, true, {'a', 0, 0, 0}},
      {309, 1, 6, false, {'a', 0, 'b', 0, 0, 0}},
      {310, 7, 4, true, {1, 2, 3, 4}},
  };
  for (const Want& want : wants) {
    const Entry& e = d.At(want.tag);
    EXPECT_EQ(e.type, want.type) << want.tag;
    EXPECT_EQ(e.count, want.count) << want.tag;
    const Bytes field(f.begin() + e.fieldAt, f.begin() + e.fieldAt + 4);
    if (want.inlined)
      EXPECT_EQ(field, want.value) << want.tag;
    else
      EXPECT_EQ(Bytes(f.begin() + e.field, f.begin() + e.field + want.value.size()), want.value)
          << want.tag;
  }
}

// The offsets inside the block count from its own start, so they need the block's new position
// added when it is copied into a file. That has to happen on a copy: if the handler's data were
// changed, the second round would add the position twice.
TEST(TiffWriteTags, SubDirectoryOffsetsMoveWithItAndTheHandlerStaysAsItWas) {
  TIETagsHandler note;
  Bytes data;
  Put(data, 2, 2);
  // 2 bytes of count and 2 * 12 of entries put the rational at 26.
  PutEntry(data, 1, ttRational, 1, 26);  // out of line, just after the entries
  PutEntry(data, 2, ttShort, 2, 0x00050004);
  Put(data, 3, 4), Put(data, 4, 4);
  note.Data.Write(data.data(), static_cast<int64_t>(data.size()));
  note.Reload();
  for (int round = 0; round < 2; ++round) {
    TMemoryStream s;
    // Ten bytes in front make the block land at 10, so the rational's offset has to become 36.
    s.Write("0123456789", 10);
    bool aborted = false;
    TPendingDirectory dir(s, aborted);
    dir.AddTagSubDirectory(kExifMakerNote, note);
    const Directory d = ParseDirectory(s.Bytes(), dir.WriteDirectory(0));
    ASSERT_TRUE(d.Has(kExifMakerNote));
    EXPECT_EQ(d.At(kExifMakerNote).field, 10u);
    const Directory inner = ParseDirectory(s.Bytes(), 10);
    EXPECT_EQ(inner.Rational(1), (std::pair<uint32_t, uint32_t>{3, 4}));
    EXPECT_EQ(inner.Ints(2), (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(note.Data.Bytes(), data);
  }
  TIETagsHandler tiny;
  // The count says one entry, which needs 2 + 12 = 14 bytes, but there are 11. Such a block is
  // left out and adds no entry.
  tiny.Data.Write("\1\0\0\0\0\0\0\0\0\0\0", 11);
  TMemoryStream s;
  bool aborted = false;
  TPendingDirectory dir(s, aborted);
  dir.AddTagSubDirectory(kExifMakerNote, tiny);
  EXPECT_TRUE(dir.Entries().empty());
}

// The denominator starts at 1000000 and drops by tens until the numerator fits. 3000.25 would need
// 3000250000, above 2147483647, so it goes to 100000; 2147.48364 gives 2147483640 and just fits. A
// negative value keeps its sign as the two's complement in the unsigned field.
TEST(TiffWriteTags, DoublesBecomeRationals) {
  struct Case {
    double value;
    int32_t numerator;
    uint32_t denominator;
  } cases[] = {{0.5, 500000, 1000000},
               {1.0 / 3, 333333, 1000000},
               {3000.25, 300025000, 100000},
               {-2.5, -2500000, 1000000},
               {2147.48364, 2147483640, 1000000},
               {5e9, -1, 1}};  // beyond 32 bits even over 1: the largest numerator
  for (const Case& c : cases) {
    const TRationalValue r = DoubleToRational(c.value);
    if (c.value > 4294967295.0) {
      EXPECT_EQ(r.Numerator, 0xFFFFFFFFu);
    } else {
      EXPECT_EQ(static_cast<int32_t>(r.Numerator), c.numerator) << c.value;
    }
    EXPECT_EQ(r.Denominator, c.denominator) << c.value;
  }
}

// One record fills both directories: the page's own, and the EXIF directory that a LONG tag of the
// page points to, which in turn holds the maker note.
TEST(TiffWriteTags, ExifGroupAndSubDirectory) {
  auto img = MakeImage(2, 2, ieRGB24);
  TIETagsHandler* note = nullptr;
  const Written w = Write(img.get(), [&](TIOParamsVals& p) {
    p.HasExif = 1;
    p.ExifXResolution = 72.9;
    p.ExifYResolution = 0;
    p.ExifOrientation = kOrientationRightTop;
    p.ExifMake = "Maker";
    p.ExifXPTitle = u"Ti";
    p.ExifWhitePoint[0] = 0.3127;
    p.ExifWhitePoint[1] = 0.329;
    p.ExifExposureTime = 0.004;
    p.ExifExposureBiasValue = -0.5;
    p.ExifISOSpeedRatings[0] = 200;
    p.ExifExifVersion = "0230";
    p.ExifUserCommentCode = "ASCII";
    p.ExifUserComment = "hi";
    p.ExifFileSource = 3;
    Bytes data;
    Put(data, 1, 2);
    // One entry ends at 2 + 12 = 14, where its six bytes of text begin.
    PutEntry(data, 7, ttAscii, 6, 14);
    data.insert(data.end(), {'n', 'o', 't', 'e', '!', 0});
    p.ExifMakerNote.Data.Write(data.data(), static_cast<int64_t>(data.size()));
    p.ExifMakerNote.Reload();
    note = &p.ExifMakerNote;
  });
  (void)note;
  const Directory d = ParseFile(w.file).at(0);
  // The EXIF value takes the place of the 300 dpi set by the helper and loses its fraction, 72.9
  // becoming 72 / 1. The zero vertical resolution leaves its tag out.
  EXPECT_EQ(d.Rational(kTagXResolution), (std::pair<uint32_t, uint32_t>{72, 1}));
  EXPECT_FALSE(d.Has(kTagYResolution));
  EXPECT_EQ(d.Int(kTagOrientation), 6u);
  EXPECT_EQ(d.Text(kTagMake), "Maker");
  EXPECT_EQ(d.Raw(kTagXPTitle), (Bytes{'T', 0, 'i', 0, 0, 0}));
  EXPECT_EQ(d.Rational(kTagWhitePoint, 1), (std::pair<uint32_t, uint32_t>{329000, 1000000}));
  EXPECT_FALSE(d.Has(kTagYCbCrPositioning));
  ASSERT_TRUE(d.Has(kTagExifIFD));
  EXPECT_EQ(d.At(kTagExifIFD).type, ttLong);
  const Directory exif = ParseDirectory(w.file, d.Int(kTagExifIFD));
  EXPECT_EQ(d.Int(kTagExifIFD) % 2, 0u);
  EXPECT_EQ(exif.next, 0u);
  EXPECT_TRUE(std::is_sorted(exif.order.begin(), exif.order.end()));
  EXPECT_EQ(exif.Rational(kExifExposureTime), (std::pair<uint32_t, uint32_t>{4000, 1000000}));
  EXPECT_EQ(exif.At(kExifExposureBiasValue).type, ttSRational);
  EXPECT_EQ(static_cast<int32_t>(exif.Rational(kExifExposureBiasValue).first), -500000);
  EXPECT_EQ(exif.Ints(kExifISOSpeedRatings), (std::vector<uint32_t>{200}));
  EXPECT_EQ(exif.Raw(kExifVersion), (Bytes{'0', '2', '3', '0'}));
  // The character code fills eight bytes, padded with zeros, and the text with its closing zero
  // follows.
  EXPECT_EQ(exif.Raw(kExifUserComment), (Bytes{'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'i', 0}));
  EXPECT_EQ(exif.Raw(kExifFileSource), (Bytes{3}));
  const Directory inner = ParseDirectory(w.file, exif.At(kExifMakerNote).field);
  // The text can be read with an offset from the start of the file, so the offset of 14 inside the
  // note was moved along with it.
  EXPECT_EQ(inner.Text(7), "note!");
}

// ---------------------------------------------------------------------------------------------
// Row conversions

TEST(TiffWriteRows, TriplesAreReversedAtEveryWidth) {
  for (int width = 0; width <= 21; ++width) {
    // The extra byte at the end is a guard: it must still be 0xEE after the conversion.
    Bytes bgr(3 * width), rgb(3 * width + 1, 0xEE);
    for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>(i * 29 + 1);
    ReverseTriples(bgr.data(), rgb.data(), width);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb[3 * x + c], bgr[3 * x + 2 - c]) << width;
    EXPECT_EQ(rgb.back(), 0xEE) << width;  // nothing written past the row
    Bytes inPlace = bgr;
    // Source and target may be the same buffer, so a pixel's bytes have to be read before they are
    // overwritten.
    ReverseTriples(inPlace.data(), inPlace.data(), width);
    EXPECT_TRUE(std::equal(inPlace.begin(), inPlace.end(), rgb.begin())) << width;
  }
}

TEST(TiffWriteRows, TriplesLessThePixelBeforeAtEveryWidth) {
  for (int width = 0; width <= 21; ++width) {
    Bytes bgr(3 * width), rgb(3 * width + 1, 0xEE);
    // The square makes the steps between pixels vary. With i * 29 each difference would be 87, and
    // a subtraction of the wrong pixel could go unseen.
    for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>(i * i * 29 + 1);
    DifferenceTriples(bgr.data(), rgb.data(), width);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        // The same sample one pixel earlier: 3 * (x - 1) + 2 - c is 3 * x - 1 - c. For x = 1 and c
        // = 0 the red at index 5 is reduced by the red at index 2. The first pixel has nothing
        // before it and stays whole.
        const int before = x > 0 ? bgr[3 * x - 1 - c] : 0;
        EXPECT_EQ(rgb[3 * x + c], static_cast<uint8_t>(bgr[3 * x + 2 - c] - before)) << width;
      }
    EXPECT_EQ(rgb.back(), 0xEE) << width;  // nothing written past the row
  }
}

TEST(TiffWriteRows, CielabReadsBackThroughTheReadersConversion) {
  TIOParamsVals p(nullptr);
  // Gives the largest error of the three samples after writing a colour as Lab and reading it back
  // with the reader's code, so the two conversions are held to the same scale and offsets.
  const auto roundTrip = [&](TBGRTriple c) {
    uint8_t lab[3], back[3];
    BGRToLab(&c.blue, lab);
    ConvertSamples(lab, 4, back, p, 1, 1);
    return std::max(
        {std::abs(back[0] - c.blue), std::abs(back[1] - c.green), std::abs(back[2] - c.red)});
  };
  // The reader's a and b have no byte for 0 (the bytes 0 and 1 stand for -0.39 and +0.39),
  // which its linear segment makes visible in the darkest greys.
  for (int v = 0; v < 256; ++v) {
    const uint8_t g = static_cast<uint8_t>(v);
    EXPECT_LE(roundTrip({g, g, g}), v < 9 ? 4 : 2) << v;
  }
  // Colours well inside the range a and b can hold: within the steps of the bytes.
  int worst = 0;
  // Limiting the spread between the largest and smallest sample to under 120 keeps out strong
  // colours, which a byte for a or b might not hold.
  for (int r = 40; r < 256; r += 9)
    for (int g = 40; g < 256; g += 9)
      for (int b = 40; b < 256; b += 9)
        if (std::max({r, g, b}) - std::min({r, g, b}) < 120)
          worst = std::max(worst, roundTrip({uint8_t(b), uint8_t(g), uint8_t(r)}));
  EXPECT_LE(worst, 3);
  uint8_t white[3] = {255, 255, 255}, lab[3];
  BGRToLab(white, lab);
  EXPECT_EQ(lab[0], 255);
  EXPECT_LE(lab[1], 1);  // a = 0 lies between the bytes 0 and 1
  EXPECT_LE(lab[2], 1);
}
