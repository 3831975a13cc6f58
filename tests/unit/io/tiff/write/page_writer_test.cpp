// The page writer fed band by band: whatever the bands' heights, the thread count and the
// compression, the file is the one the whole buffer gives; bands out of place are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/tiff/tags.h"
#include "io/tiff/write/write_support.h"
#include "io/tiff/write/write_tiff.h"
#include "platform/ordered_run.h"

using namespace tiffwrite_support;

namespace {

struct ThreadLimit {
  explicit ThreadLimit(int threads) { LimitOrderedRunThreads(threads); }
  ~ThreadLimit() { LimitOrderedRunThreads(0); }
};

void Configure(TIOParamsVals& p, int compression, TIEPixelFormat format) {
  p.TiffCompression = static_cast<uint8_t>(compression);
  if (format == ieRGB48) p.BitsPerSample = 16;
  if (format == ieGray1) {
    p.SamplesPerPixel = 1;
    p.BitsPerSample = 1;
    p.TiffPhotometric = kRecordWhiteIsZero;
  }
}

Bytes WholeFile(TIEBitmap& image, int compression) {
  TIOParamsVals p(nullptr);
  Configure(p, compression, image.PixelFormat());
  TMemoryStream s;
  bool aborted = false;
  ProgressRecord progress(aborted);
  WriteTiffPage(s, false, &image, p, progress);
  EXPECT_FALSE(aborted);
  return s.Bytes();
}

// Rows [first, first + rows) of `image` as a buffer of their own.
void CopyBand(TIEBitmap& image, int first, int rows, TIEBitmap& band) {
  band.Allocate(image.Width(), rows, image.PixelFormat());
  for (int y = 0; y < rows; ++y)
    std::memcpy(band.RowPointer(y), image.RowPointer(first + y),
                static_cast<size_t>(image.RowLength()));
}

Bytes BandedFile(TIEBitmap& image, int compression, int bandRows) {
  TIOParamsVals p(nullptr);
  Configure(p, compression, image.PixelFormat());
  TMemoryStream s;
  bool aborted = false;
  ProgressRecord progress(aborted);
  TTiffPageWriter writer(s, false, p, progress);
  TIEBitmap band;
  CopyBand(image, 0, std::min(bandRows, image.Height()), band);
  EXPECT_TRUE(writer.BeginBands(band, image.Height()));
  for (int first = 0; first < image.Height(); first += bandRows) {
    CopyBand(image, first, std::min(bandRows, image.Height() - first), band);
    writer.AddBand(band, first);
  }
  writer.Finish();
  EXPECT_FALSE(aborted);
  return s.Bytes();
}

std::unique_ptr<TIEBitmap> WideImage(int w, int h) {
  auto image = MakeImage(w, h, ieRGB48);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = image->RowPointer(y);
    for (int i = 0; i < 6 * w; ++i) row[i] = static_cast<uint8_t>(i * 7 + y * 13 + (i >> 3));
  }
  return image;
}

// Runs that move from row to row, as in a page of text.
std::unique_ptr<TIEBitmap> BilevelImage(int w, int h) {
  auto image = MakeImage(w, h, ieGray1);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = image->RowPointer(y);
    for (int i = 0; i < (w + 7) / 8; ++i)
      row[i] = static_cast<uint8_t>((i + y / 5) % 9 < 2 ? 0xFF : (y % 3 == 0 ? 0x3C : 0));
  }
  return image;
}

}  // namespace

TEST(PageWriterBands, BandsOfAnyHeightGiveTheWholeWritesBytes) {
  // 700 x 900 RGB: strips of 249 rows (about 512 KiB), the last one shorter.
  const std::unique_ptr<TIEBitmap> colour = ColourImage(700, 900);
  const std::unique_ptr<TIEBitmap> wide = WideImage(300, 700);
  // 1728 x 7000 bilevel: two strips of 3500 rows.
  const std::unique_ptr<TIEBitmap> bilevel = BilevelImage(1728, 7000);
  const struct {
    const char* name;
    TIEBitmap* image;
    int compression;  // the record's
  } cases[] = {
      {"rgb-none", colour.get(), kRecordNone},
      {"rgb-lzw", colour.get(), kRecordLzw},
      {"rgb-packbits", colour.get(), kRecordPackBits},
      {"rgb-deflate", colour.get(), kRecordDeflate},
      {"rgb48-none", wide.get(), kRecordNone},
      {"rgb48-lzw", wide.get(), kRecordLzw},
      {"rgb48-deflate", wide.get(), kRecordDeflate},
      {"bilevel-g4", bilevel.get(), kRecordGroup4},
      {"bilevel-g3-2d", bilevel.get(), kRecordGroup3TwoD},
      {"bilevel-none", bilevel.get(), kRecordNone},
      {"bilevel-lzw", bilevel.get(), kRecordLzw},
  };
  for (const auto& c : cases) {
    const Bytes whole = WholeFile(*c.image, c.compression);
    ASSERT_GT(ParseFile(whole).at(0).Ints(kTagStripOffsets).size(), 1u) << c.name;
    const int strip = static_cast<int>(ParseFile(whole)[0].Int(kTagRowsPerStrip));
    // Bands of one row, inside a strip, one strip, across strip ends, and the whole page.
    // Two threads write the strips between encoding them; six have a thread for the writing.
    for (const int bandRows : {1, 7, strip - 1, strip, strip + 1, 2 * strip + 3, 10000})
      for (const int threads : {1, 2, 6}) {
        SCOPED_TRACE(std::string(c.name) + " bands of " + std::to_string(bandRows) + ", " +
                     std::to_string(threads) + " threads");
        const ThreadLimit limit(threads);
        EXPECT_TRUE(BandedFile(*c.image, c.compression, bandRows) == whole);
      }
  }
}

// A step on the rows (here each byte turned over) meets every row once, before it is encoded:
// the file is the whole write of the stepped picture, on one thread and on several.
TEST(PageWriterBands, AStepOnTheRowsMeetsEachRowOnceBeforeItIsEncoded) {
  const std::unique_ptr<TIEBitmap> colour = ColourImage(700, 900);
  const std::unique_ptr<TIEBitmap> stepped = ColourImage(700, 900);
  for (int y = 0; y < stepped->Height(); ++y)
    for (int i = 0; i < 3 * stepped->Width(); ++i) stepped->RowPointer(y)[i] ^= 0xFF;
  const Bytes whole = WholeFile(*stepped, kRecordLzw);
  for (const int bandRows : {1, 100, 249, 300, 900})
    for (const int threads : {1, 6}) {
      SCOPED_TRACE(std::to_string(bandRows) + " rows, " + std::to_string(threads) + " threads");
      const ThreadLimit limit(threads);
      std::vector<int> met(900, 0);
      int bandFirst = 0;
      const TBandRowsStep turn = [&](TIEBitmap& band, int first, int rows) {
        for (int y = first; y < first + rows; ++y) {
          for (int i = 0; i < 3 * band.Width(); ++i) band.RowPointer(y)[i] ^= 0xFF;
          ++met[static_cast<size_t>(bandFirst + y)];
        }
      };
      TIOParamsVals p(nullptr);
      Configure(p, kRecordLzw, ieRGB24);
      TMemoryStream s;
      bool aborted = false;
      ProgressRecord progress(aborted);
      TTiffPageWriter writer(s, false, p, progress);
      TIEBitmap band;
      CopyBand(*colour, 0, std::min(bandRows, 900), band);
      ASSERT_TRUE(writer.BeginBands(band, 900));
      for (; bandFirst < 900; bandFirst += bandRows) {
        CopyBand(*colour, bandFirst, std::min(bandRows, 900 - bandFirst), band);
        writer.AddBand(band, bandFirst, turn);
      }
      writer.Finish();
      EXPECT_TRUE(s.Bytes() == whole);
      EXPECT_EQ(std::count(met.begin(), met.end(), 1), 900);
    }
}

TEST(PageWriterBands, RefusesBandsOutOfPlaceAndFormsThatNeedTheWholePage) {
  const std::unique_ptr<TIEBitmap> colour = ColourImage(64, 40);
  TMemoryStream s;
  bool aborted = false;
  ProgressRecord progress(aborted);
  {
    TIOParamsVals p(nullptr);
    TTiffPageWriter writer(s, false, p, progress);
    ASSERT_TRUE(writer.BeginBands(*colour, 100));
    EXPECT_THROW(writer.AddBand(*colour, 10), std::invalid_argument);  // not the next rows
    writer.AddBand(*colour, 0);
    writer.AddBand(*colour, 40);
    EXPECT_THROW(writer.AddBand(*colour, 80), std::invalid_argument);  // past the page's end
  }
  // A palette or grey levels chosen from the picture, and a JPEG stream of the page.
  const struct {
    int samples, bits, compression;
  } whole[] = {{1, 8, kRecordLzw}, {1, 1, kRecordGroup4}, {3, 8, kRecordJpeg}};
  for (const auto& w : whole) {
    TIOParamsVals p(nullptr);
    p.SamplesPerPixel = w.samples;
    p.BitsPerSample = w.bits;
    p.TiffCompression = static_cast<uint8_t>(w.compression);
    TTiffPageWriter writer(s, false, p, progress);
    EXPECT_THROW(writer.BeginBands(*colour, 40), std::logic_error) << w.compression;
  }
}

namespace {
// A stream that falls short at `limit` bytes and counts the writes tried after that one.
class FallingStream : public ShortStream {
 public:
  using ShortStream::ShortStream;
  int64_t Write(const void* buffer, int64_t count) override {
    if (fell) ++writesAfter;
    const int64_t n = ShortStream::Write(buffer, count);
    fell = fell || n < count;
    return n;
  }
  bool fell = false;
  int writesAfter = 0;
};
}  // namespace

// Strips are written on a thread of their own while the next band comes: a write that falls
// short in the first band's strips, the next band's or the last strip stops the page all the
// same. Nothing is written after it (no directory: the header points at none), and the bands
// that follow are taken without a word, on one thread, on two (no writing thread) and on six.
TEST(PageWriterBands, AShortWriteStopsThePageWhicheverBandItMeets) {
  // 700 x 900 RGB uncompressed: strips of 249 rows (522900 bytes), two to a band of 498 rows.
  const std::unique_ptr<TIEBitmap> colour = ColourImage(700, 900);
  const int bandRows = 498;
  for (const int64_t limit : {600000, 1100000, 1800000})
    for (const int threads : {1, 2, 6}) {
      SCOPED_TRACE(std::to_string(limit) + " bytes, " + std::to_string(threads) + " threads");
      const ThreadLimit threadLimit(threads);
      TIOParamsVals p(nullptr);
      FallingStream s(limit);
      bool aborted = false;
      ProgressRecord progress(aborted);
      TTiffPageWriter writer(s, false, p, progress);
      TIEBitmap band;
      CopyBand(*colour, 0, bandRows, band);
      ASSERT_TRUE(writer.BeginBands(band, 900));
      for (int first = 0; first < 900; first += bandRows) {
        CopyBand(*colour, first, std::min(bandRows, 900 - first), band);
        EXPECT_NO_THROW(writer.AddBand(band, first));
      }
      writer.Finish();
      EXPECT_TRUE(aborted);
      EXPECT_TRUE(s.fell);
      EXPECT_EQ(s.writesAfter, 0);
      EXPECT_EQ(Get32(s.Bytes(), 4), 0u);
    }
}
