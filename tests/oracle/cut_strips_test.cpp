// Strips cut short, each to a third of its bytes, in every compression: the page is refused
// (exit 2) naming the strip and the row where its data ends; with --allow-damaged it is written,
// the rows that could be decoded exactly as those of the whole file, the others white, and the
// missing rows named on stderr.
#include <gtest/gtest.h>

#include <string>

#include "cli_support.h"
#include "reader_pages.h"
#include "reader_support.h"

namespace {

using namespace reader_pages;

struct CutCase {
  const char* name;
  int compression, photometric, group3Options, fillOrder, spp, bits;
};

class CutStrips : public ::testing::TestWithParam<CutCase> {};

// The file with each strip's coded bytes cut to a third.
Bytes CutToAThird(const Layout& l, const Bytes& whole) {
  MemoryFile in{whole};
  TiffPtr t = OpenMemoryFile(in, "r");
  std::vector<Bytes> strips;
  for (uint32_t s = 0; s < TIFFNumberOfStrips(t.get()); ++s) {
    Bytes raw(static_cast<size_t>(TIFFRawStripSize(t.get(), s)));
    raw.resize(static_cast<size_t>(
        TIFFReadRawStrip(t.get(), s, raw.data(), static_cast<tmsize_t>(raw.size()))));
    raw.resize(raw.size() / 3);
    strips.push_back(raw);
  }
  return WriteWithLibtiff(1, [&](TIFF* out, int) {
    Layout empty = l;
    empty.height = 0;
    WritePage(out, empty, {});
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, l.height);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
    for (uint32_t s = 0; s < strips.size(); ++s)
      TIFFWriteRawStrip(out, s, strips[s].data(), static_cast<tmsize_t>(strips[s].size()));
  });
}

TEST_P(CutStrips, RefusedNamingTheStripOrWithDamageAllowedTheRowsThatDecode) {
  const CutCase& c = GetParam();
  Layout l;
  l.width = 203;
  l.height = 64;
  l.rowsPerStrip = 16;
  l.spp = c.spp;
  l.bits = c.bits;
  l.photometric = c.photometric;
  l.compression = c.compression;
  l.group3Options = c.group3Options;
  l.fillOrder = c.fillOrder;
  const Bytes rows = c.bits == 1 ? Page(l.width, l.height) : Photo(l.width, l.height, l.spp);
  const Bytes whole = Write(l, rows), cut = CutToAThird(l, whole);

  TIEBitmap full, ours;
  ASSERT_FALSE(ReadWithOurs(whole, full).aborted);
  const OurRead refused = ReadWithOurs(cut, ours);
  EXPECT_TRUE(refused.aborted);
  EXPECT_EQ(refused.verdict.Status, TiffStatus::Undecodable);
  EXPECT_EQ(refused.verdict.Damage.Chunk, 0);
  EXPECT_GE(refused.verdict.Damage.Row, 0);
  EXPECT_LT(refused.verdict.Damage.Row, l.rowsPerStrip);

  const OurRead allowed = ReadWithOurs(cut, ours, 0, false, true);
  ASSERT_FALSE(allowed.aborted);
  ASSERT_EQ(allowed.verdict.Damaged.size(), 4u) << "every strip is cut";
  // Rows before each strip's damage are the whole file's; the row where it begins may be half
  // decoded; those after it are white.
  for (const TiffDamage& d : allowed.verdict.Damaged) {
    SCOPED_TRACE("strip " + std::to_string(d.Chunk) + " from row " + std::to_string(d.Row));
    EXPECT_EQ(d.EndRow, (d.Chunk + 1) * l.rowsPerStrip);
    int wrong = 0, notWhite = 0;
    for (int y = d.Chunk * l.rowsPerStrip; y < d.EndRow; ++y)
      for (int x = 0; x < l.width; ++x) {
        const TBGRTriple p = ours.PixelAsTriple(x, y);
        if (y < d.Row) wrong += !(p == full.PixelAsTriple(x, y));
        if (y > d.Row) notWhite += !(p == TBGRTriple{255, 255, 255});
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(notWhite, 0);
  }

  using namespace cli_support;
  const Scratch dir;
  WriteFile(dir / "cut.tif", cut);
  const RunResult no = RunTintwise({"convert", dir / "cut.tif", dir / "out.tif"});
  EXPECT_EQ(no.status, 2);
  EXPECT_NE(no.err.find("could not be decoded: strip 0, row "), std::string::npos) << no.err;
  EXPECT_FALSE(fs::exists(dir / "out.tif"));
  const RunResult yes =
      RunTintwise({"convert", "--allow-damaged", dir / "cut.tif", dir / "out.tif"});
  EXPECT_EQ(yes.status, 0) << yes.err;
  EXPECT_NE(yes.err.find("damaged data, written white: row"), std::string::npos) << yes.err;
  EXPECT_NE(yes.err.find("(strip 3: "), std::string::npos) << yes.err;
  EXPECT_TRUE(fs::exists(dir / "out.tif"));
}

// A 16-bit RGBA page loaded at its own depth: the rows that could be decoded keep their 16-bit
// alpha, and those damage spoils are opaque as well as white.
TEST(CutStrips, SixteenBitAlphaOfSpoiltRowsIsOpaque) {
  Layout l;
  l.width = 67;
  l.height = 64;
  l.rowsPerStrip = 16;
  l.spp = 4;
  l.bits = 16;
  l.compression = COMPRESSION_LZW;
  l.extraSample = EXTRASAMPLE_UNASSALPHA;
  const Bytes whole = Write(l, Photo(2 * l.width, l.height, l.spp)), cut = CutToAThird(l, whole);
  TIEBitmap full, ours;
  const OurRead all = ReadWithOurs(whole, full, 0, true);
  const OurRead allowed = ReadWithOurs(cut, ours, 0, true, true);
  ASSERT_FALSE(allowed.aborted);
  ASSERT_EQ(ours.PixelFormat(), ieRGB48);
  ASSERT_TRUE(all.mask && allowed.mask);
  ASSERT_EQ(allowed.mask->BitsPerSample(), 16);
  ASSERT_EQ(allowed.verdict.Damaged.size(), 4u);
  for (const TiffDamage& d : allowed.verdict.Damaged) {
    SCOPED_TRACE("strip " + std::to_string(d.Chunk) + " from row " + std::to_string(d.Row));
    int wrong = 0, notOpaque = 0;
    for (int y = d.Chunk * l.rowsPerStrip; y < d.EndRow; ++y)
      for (int x = 0; x < l.width; ++x) {
        const int a = allowed.mask->GetSample(x, y);
        if (y < d.Row) wrong += a != all.mask->GetSample(x, y);
        if (y > d.Row) notOpaque += a != 65535;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(notOpaque, 0);
  }
}

constexpr int kWhite = PHOTOMETRIC_MINISWHITE, kRgb = PHOTOMETRIC_RGB;

const CutCase kCutCases[] = {
    {"Lzw", COMPRESSION_LZW, kRgb, -1, 0, 3, 8},
    {"PackBits", COMPRESSION_PACKBITS, kRgb, -1, 0, 3, 8},
    {"Deflate", COMPRESSION_ADOBE_DEFLATE, kRgb, -1, 0, 3, 8},
    {"Zstd", COMPRESSION_ZSTD, kRgb, -1, 0, 3, 8},
    {"Lzma", COMPRESSION_LZMA, kRgb, -1, 0, 3, 8},
    {"ModifiedHuffman", COMPRESSION_CCITTRLE, kWhite, -1, 0, 1, 1},
    {"Group3", COMPRESSION_CCITTFAX3, kWhite, 0, 0, 1, 1},
    {"Group3TwoDimensional", COMPRESSION_CCITTFAX3, kWhite, GROUP3OPT_2DENCODING, 0, 1, 1},
    {"Group4", COMPRESSION_CCITTFAX4, kWhite, -1, 0, 1, 1},
    {"Group4FillOrder2", COMPRESSION_CCITTFAX4, kWhite, -1, FILLORDER_LSB2MSB, 1, 1},
    {"Group3FillOrder2", COMPRESSION_CCITTFAX3, kWhite, 0, FILLORDER_LSB2MSB, 1, 1},
    {"LzwFillOrder2", COMPRESSION_LZW, kRgb, -1, FILLORDER_LSB2MSB, 3, 8},
};

INSTANTIATE_TEST_SUITE_P(Reader, CutStrips, ::testing::ValuesIn(kCutCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
