// Pages that libtiff shows right and the reader once showed otherwise: each kind in a table of
// small files libtiff writes (or, where libtiff writes no such file, bytes built here by the
// format's rules), decoded by both and compared pixel for pixel.
#include <gtest/gtest.h>

#include <map>

#include "io/tiff/read/page_state.h"
#include "reader_pages.h"
#include "reader_support.h"

namespace {

using namespace reader_support;
using namespace reader_pages;

// Every case of the tables below prints as its name.
template <typename Case>
requires requires(const Case& c) {
  // The constraint keeps this overload to types with a `name` member, so values of other types
  // still print the way GoogleTest prints them.
  c.name;
}
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the same namespace
// as the case structs. Without it a failing case would be printed as the raw bytes of its struct.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// The odd sizes are deliberate edge cases: 203 pixels fill 25 bytes and 3 bits of a 26th, and 61
// rows in strips of 16 give four strips, the last with 13 rows.
Layout Bilevel(int compression, int photometric) {
  Layout l;
  l.width = 203;
  l.height = 61;
  l.spp = 1;
  l.bits = 1;
  l.photometric = photometric;
  l.compression = compression;
  l.rowsPerStrip = 16;
  return l;
}

// The page of strokes with ink as the photometric stores it (1 for WhiteIsZero, 0 for BlackIsZero).
Bytes InkAsStored(const Layout& l) {
  Bytes rows = Page(l.width, l.height);
  // Only BlackIsZero is inverted. A palette page keeps the bits as they come and uses them as
  // indexes into its colour map. The inversion works on whole bytes, so the padding bits at the
  // end of a row flip too.
  if (l.photometric == PHOTOMETRIC_MINISBLACK)
    for (uint8_t& b : rows) b = uint8_t(~b);
  return rows;
}

// Builds a TIFF colour map: all the reds, then the greens, then the blues, 2^bits entries each.
// Multiplying by 257 puts the same byte in both halves of the 16-bit entry, so `>> 8` gives it
// back exactly. For 1 bit the bytes are red 0, 97, green 61, 158 and blue 122, 219.
std::vector<uint16_t> Ramp(int bits) {
  std::vector<uint16_t> map;
  const int n = 1 << bits;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < n; ++i) map.push_back(uint16_t(((i * 97 + c * 61) % 256) * 257));
  return map;
}

// ---------------------------------------------------------------------------------------------
// Photometric for every CCITT compression

struct FaxCase {
  const char* name;
  int compression;
  int group3Options;
  int photometric;
};

class FaxPhotometric : public ::testing::TestWithParam<FaxCase> {};

TEST_P(FaxPhotometric, SameAsLibtiff) {
  const FaxCase& c = GetParam();
  Layout l = Bilevel(c.compression, c.photometric);
  l.group3Options = c.group3Options;
  // The pixels are one bit wide, so the map has two entries per channel, six values together.
  if (c.photometric == PHOTOMETRIC_PALETTE) l.colourMap = Ramp(1);
  ExpectSameAsLibtiff(Write(l, InkAsStored(l)));
}

const FaxCase kFaxCases[] = {
    {"ModifiedHuffmanWhiteIsZero", COMPRESSION_CCITTRLE, -1, PHOTOMETRIC_MINISWHITE},
    {"ModifiedHuffmanBlackIsZero", COMPRESSION_CCITTRLE, -1, PHOTOMETRIC_MINISBLACK},
    {"Group3OneDimensionalWhiteIsZero", COMPRESSION_CCITTFAX3, 0, PHOTOMETRIC_MINISWHITE},
    {"Group3OneDimensionalBlackIsZero", COMPRESSION_CCITTFAX3, 0, PHOTOMETRIC_MINISBLACK},
    {"Group3TwoDimensionalBlackIsZero", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING,
     PHOTOMETRIC_MINISBLACK},
    {"Group4WhiteIsZero", COMPRESSION_CCITTFAX4, -1, PHOTOMETRIC_MINISWHITE},
    {"Group4BlackIsZero", COMPRESSION_CCITTFAX4, -1, PHOTOMETRIC_MINISBLACK},
    {"Group4Palette", COMPRESSION_CCITTFAX4, -1, PHOTOMETRIC_PALETTE},
    {"Group3Palette", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, PHOTOMETRIC_PALETTE},
};

INSTANTIATE_TEST_SUITE_P(Reader, FaxPhotometric, ::testing::ValuesIn(kFaxCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The least-significant-bit-first fill order for uncompressed, LZW and PackBits data

struct FillOrderCase {
  const char* name;
  // Describes the page before its fill order is changed; the test sets that itself and writes the
  // layout both ways.
  Layout layout;
};

// Width, height and strip size stay at the defaults of Layout. A palette page gets its map here,
// sized by `bits`, so a caller that changes the depth afterwards has to replace the map as well.
Layout Kind(int spp, int bits, int photometric, int compression, int predictor = 0) {
  Layout l;
  l.spp = spp;
  l.bits = bits;
  l.photometric = photometric;
  l.compression = compression;
  l.predictor = predictor;
  if (photometric == PHOTOMETRIC_PALETTE) l.colourMap = Ramp(bits);
  return l;
}

// Takes and returns the layout by value, so that it can be wrapped around Kind inside a table.
Layout Planar(Layout l) {
  l.planar = PLANARCONFIG_SEPARATE;
  return l;
}

// TIFF asks for tile sides that are multiples of 16, so another size chosen here has to be one
// too.
Layout Tiled(Layout l) {
  l.tile = 32;
  return l;
}

// The bytes of strip (or tile) `i` as the file holds them.
Bytes RawStrip(const Bytes& file, int i) {
  MemoryFile f{file};
  TiffPtr t = OpenMemoryFile(f, "r");
  const uint32_t n = uint32_t(i);
  const bool tiled = TIFFIsTiled(t.get());
  // Points into an array the TIFF handle owns, so it is valid only while `t` is open.
  uint64_t* counts = nullptr;
  TIFFGetField(t.get(), tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts);
  // A raw read skips decompression and leaves the bits in file order. The fill order comparison
  // depends on that: a decoding read would give the same bytes for both files.
  Bytes raw(size_t(counts[n]));
  if (tiled)
    TIFFReadRawTile(t.get(), n, raw.data(), tmsize_t(raw.size()));
  else
    TIFFReadRawStrip(t.get(), n, raw.data(), tmsize_t(raw.size()));
  return raw;
}

uint8_t Reversed(uint8_t b) {
  uint8_t r = 0;
  // Bit i moves to bit 7 - i: 0x0D (00001101) becomes 0xB0 (10110000).
  for (int i = 0; i < 8; ++i) r = uint8_t(r | ((b >> i & 1) << (7 - i)));
  return r;
}

class FillOrder2 : public ::testing::TestWithParam<FillOrderCase> {};

TEST_P(FillOrder2, SameAsLibtiff) {
  Layout l = GetParam().layout;
  // Rows of whole bytes; with separate planes, the planes' rows one after the other.
  const Bytes rows =
      l.bits == 1 ? InkAsStored(l) : Photo((l.width * l.spp * l.bits + 7) / 8, l.height, 1);
  // Written before `fillOrder` changes, so the two files come from the same rows and differ in
  // that one setting.
  const Bytes msbFirst = Write(l, rows);
  l.fillOrder = FILLORDER_LSB2MSB;
  const Bytes lsbFirst = Write(l, rows);
  // libtiff stores the reversed bits of the same strip.
  const Bytes a = RawStrip(msbFirst, 0), b = RawStrip(lsbFirst, 0);
  // The sizes are compared first because the loop below indexes both strips by the length of `a`.
  // The strip must not be empty either, or the loop would pass without comparing a byte.
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(Reversed(a[i]), b[i]) << i;
  // By now the file is known to hold reversed bits, so agreement here means that the reader undid
  // the reversal.
  ExpectSameAsLibtiff(lsbFirst);
}

// The cases cross the reversal with the steps that follow it. In GreyLzwPredicted the bits have to
// be put right before the LZW codes are read, and the horizontal differences are summed only after
// that.
const FillOrderCase kFillOrderCases[] = {
    {"BilevelUncompressed", Kind(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE)},
    {"BilevelPackBits", Kind(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS)},
    {"BilevelLzw", Kind(1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW)},
    {"GreyUncompressed", Kind(1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE)},
    {"GreyLzwPredicted", Kind(1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 2)},
    {"RgbLzw", Kind(3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW)},
    {"RgbPackBits", Kind(3, 8, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS)},
    {"Palette4Uncompressed", Kind(1, 4, PHOTOMETRIC_PALETTE, COMPRESSION_NONE)},
    {"Palette8Lzw", Kind(1, 8, PHOTOMETRIC_PALETTE, COMPRESSION_LZW)},
    {"RgbSeparatePlanesLzw", Planar(Kind(3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW))},
    {"GreyTiledPackBits", Tiled(Kind(1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS))},
};

INSTANTIATE_TEST_SUITE_P(Reader, FillOrder2, ::testing::ValuesIn(kFillOrderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Associated alpha

struct AlphaCase {
  const char* name;
  // Counts the alpha sample: 4 is red, green, blue and alpha, 2 is grey and alpha. Alpha is the
  // last sample of the pixel.
  int spp;
  int photometric;
  int compression;
};

class AssociatedAlpha : public ::testing::TestWithParam<AlphaCase> {};

// Our colour premultiplied as libtiff premultiplies straight colour ((c x a + 127) / 255) is the
// colour libtiff decodes, and the mask holds the alpha samples.
TEST_P(AssociatedAlpha, PremultipliedAgainItIsTheStoredColour) {
  const AlphaCase& c = GetParam();
  Layout l = Kind(c.spp, 8, c.photometric, c.compression);
  l.extraSample = EXTRASAMPLE_ASSOCALPHA;
  // Alpha runs 0 .. 255 along x; colour samples are premultiplied, so never above alpha.
  Bytes rows = Photo(l.width, l.height, c.spp);
  for (int y = 0; y < l.height; ++y)
    for (int x = 0; x < l.width; ++x) {
      uint8_t* p = rows.data() + (size_t(y) * l.width + x) * c.spp;
      // The last column is set to 255 by hand because the formula stops short of it: with a width
      // of 100, x = 99 gives 99 x 255 / 100 = 252. The page thus has both a fully transparent and
      // a fully opaque column.
      const int a = x == 0 ? 0 : x == l.width - 1 ? 255 : x * 255 / l.width;
      p[c.spp - 1] = uint8_t(a);
      // The division rounds down and p[k] is at most 255, so the result cannot exceed alpha: 200
      // at alpha 100 is stored as 78.
      for (int k = 0; k + 1 < c.spp; ++k) p[k] = uint8_t(p[k] * a / 255);
    }
  const Bytes file = Write(l, rows);
  // The expected values are the samples libtiff decodes, not its rendering, so alpha and
  // premultiplied colour can be checked separately.
  const std::vector<Bytes> samples = LibtiffScanlines(file);
  TIEBitmap ours;
  const OurRead r = ReadWithOurs(file, ours);
  ASSERT_FALSE(r.aborted);
  ASSERT_NE(r.mask, nullptr);
  int wrong = 0, straightened = 0;
  for (int y = 0; y < l.height; ++y)
    for (int x = 0; x < l.width; ++x) {
      const uint8_t* s = samples[y].data() + size_t(x) * c.spp;
      const int a = s[c.spp - 1];
      const TBGRTriple t = ours.PixelAsTriple(x, y);
      const int got[3] = {t.red, t.green, t.blue};
      wrong += r.mask->GetSample(x, y) != a;
      for (int k = 0; k < 3; ++k) {
        // On a grey page one stored sample stands for red, green and blue alike.
        const int stored = s[c.spp == 2 ? 0 : k];
        // Stored 78 at alpha 100 becomes 199 when divided, and (199 x 100 + 127) / 255 is 78
        // again. At alpha 0 the product is 0 whatever colour was read, so that case needs the
        // second test, which demands black.
        wrong += (got[k] * a + 127) / 255 != stored || (a == 0 && got[k] != 0);
        straightened += got[k] != stored;
      }
    }
  EXPECT_EQ(wrong, 0);
  // There are three channel values per pixel, so this asks that more than a third of them differ
  // from the stored ones.
  EXPECT_GT(straightened, l.width * l.height);  // the colour was divided, not kept
}

const AlphaCase kAlphaCases[] = {
    {"RgbaUncompressed", 4, PHOTOMETRIC_RGB, COMPRESSION_NONE},
    {"RgbaLzw", 4, PHOTOMETRIC_RGB, COMPRESSION_LZW},
    {"RgbaPackBits", 4, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS},
    {"GreyAlphaUncompressed", 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE},
    {"GreyAlphaLzw", 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW},
};

INSTANTIATE_TEST_SUITE_P(Reader, AssociatedAlpha, ::testing::ValuesIn(kAlphaCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AssociatedAlphaValues, DividedRoundedAndClampedAndZeroWithoutAlpha) {
  // (colour, alpha) -> straight colour
  const int cases[][3] = {{100, 200, 128}, {0, 0, 0},   {50, 0, 0},   {255, 255, 255},
                          {1, 3, 85},      {2, 3, 170}, {90, 60, 255}};
  for (const auto& c : cases) {
    Layout l = Kind(4, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE);
    l.width = 1;
    l.height = 1;
    l.extraSample = EXTRASAMPLE_ASSOCALPHA;
    const uint8_t colour = uint8_t(c[0]), alpha = uint8_t(c[1]);
    TIEBitmap ours;
    const OurRead r = ReadWithOurs(Write(l, {colour, colour, colour, alpha}), ours);
    ASSERT_FALSE(r.aborted);
    // The three colour samples are equal, so one channel is enough.
    EXPECT_EQ(ours.PixelAsTriple(0, 0).green, c[2]) << c[0] << " over " << c[1];
  }
}

// ---------------------------------------------------------------------------------------------
// A palette page with an alpha sample: the sample is the alpha, 0 transparent, 255 opaque

TEST(PaletteAlpha, TheAlphaSampleIsKeptAsStoredBesideTheColourMapsColour) {
  // Both kinds of alpha expect the same result. The sample beside the alpha is an index and not a
  // colour, so there is nothing to divide even when the alpha is tagged as associated.
  for (const int extra : {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_ASSOCALPHA}) {
    SCOPED_TRACE(extra);
    Layout l = Kind(2, 8, PHOTOMETRIC_PALETTE, COMPRESSION_LZW);
    l.extraSample = extra;
    l.colourMap = Ramp(8);
    // Index and alpha both vary; the first column is opaque, the second transparent.
    Bytes rows = Photo(l.width, l.height, 2);
    for (int y = 0; y < l.height; ++y) {
      // Pixels are index and alpha pairs, so alpha is the second byte of each. With a width of
      // 100, row 1 has the alpha of its first two columns at bytes 201 and 203.
      rows[size_t(y) * l.width * 2 + 1] = 255;
      rows[(size_t(y) * l.width + 1) * 2 + 1] = 0;
    }
    const Bytes file = Write(l, rows);
    TIEBitmap ours;
    const OurRead r = ReadWithOurs(file, ours);
    ASSERT_FALSE(r.aborted);
    ASSERT_NE(r.mask, nullptr);
    int wrong = 0;
    for (int y = 0; y < l.height; ++y)
      for (int x = 0; x < l.width; ++x) {
        // LZW loses nothing, so the rows handed to the writer serve as the expected values.
        const uint8_t* s = rows.data() + (size_t(y) * l.width + x) * 2;
        const TBGRTriple t = ours.PixelAsTriple(x, y);
        // The triple is filled blue first, while the map holds red at 0, green at 256 and blue at
        // 512, hence the falling offsets.
        const TBGRTriple want{uint8_t(l.colourMap[512 + s[0]] >> 8),
                              uint8_t(l.colourMap[256 + s[0]] >> 8),
                              uint8_t(l.colourMap[s[0]] >> 8)};
        wrong += !(t == want) || r.mask->GetSample(x, y) != s[1];
      }
    EXPECT_EQ(wrong, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Group 3 with fill bits

struct FillBitsCase {
  const char* name;
  // With fill bits the encoder puts zero bits before an end-of-line code so that the code ends on
  // a byte boundary. A decoder has to accept zero runs of varying length there.
  int group3Options;
  int fillOrder;
  int rowsPerStrip;
};

class Group3FillBits : public ::testing::TestWithParam<FillBitsCase> {};

TEST_P(Group3FillBits, SameAsLibtiff) {
  const FillBitsCase& c = GetParam();
  Layout l = Bilevel(COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE);
  l.group3Options = c.group3Options;
  l.fillOrder = c.fillOrder;
  l.rowsPerStrip = c.rowsPerStrip;
  const Bytes file = Write(l, InkAsStored(l));
  MemoryFile f{file};
  TiffPtr t = OpenMemoryFile(f, "r");
  // The tag is read back to prove that the file really carries the options of the case. Otherwise
  // a page without fill bits could pass unnoticed.
  uint32_t options = 0;
  ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_GROUP3OPTIONS, &options));
  ASSERT_EQ(options, uint32_t(c.group3Options));
  ExpectSameAsLibtiff(file);
}

const FillBitsCase kFillBitsCases[] = {
    {"OneDimensional", GROUP3OPT_FILLBITS, 0, 16},
    {"TwoDimensional", GROUP3OPT_FILLBITS | GROUP3OPT_2DENCODING, 0, 16},
    {"OneDimensionalFillOrder2", GROUP3OPT_FILLBITS, FILLORDER_LSB2MSB, 16},
    {"TwoDimensionalFillOrder2", GROUP3OPT_FILLBITS | GROUP3OPT_2DENCODING, FILLORDER_LSB2MSB, 16},
    {"OneDimensionalRowPerStrip", GROUP3OPT_FILLBITS, 0, 1},
    {"TwoDimensionalOneStrip", GROUP3OPT_FILLBITS | GROUP3OPT_2DENCODING, 0, 61},
};

INSTANTIATE_TEST_SUITE_P(Reader, Group3FillBits, ::testing::ValuesIn(kFillBitsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Short CCITT strips

struct ShortStripCase {
  const char* name;
  int compression;
  int group3Options;
  int photometric;
};

class ShortFaxStrip : public ::testing::TestWithParam<ShortStripCase> {};

// The page in one strip, written again with only the first third of its coded bytes: refused,
// naming the strip and the row where the data ends; with its damage allowed, the rest of the row
// where the data stops and the rows past it are white runs in both decoders (shown white on a
// WhiteIsZero page, black on a BlackIsZero one, as its white runs are).
TEST_P(ShortFaxStrip, RefusedOrWithDamageAllowedMissingRowsAreWhiteAsInLibtiff) {
  const ShortStripCase& c = GetParam();
  Layout l = Bilevel(c.compression, c.photometric);
  l.group3Options = c.group3Options;
  l.rowsPerStrip = l.height;
  const Bytes whole = Write(l, InkAsStored(l));
  const Bytes strip = RawStrip(whole, 0);
  const Bytes cut = WriteWithLibtiff(1, [&](TIFF* t, int) {
    Layout empty = l;
    empty.height = 0;
    WritePage(t, empty, {});
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, l.height);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.height);
    TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(strip.data()), tmsize_t(strip.size() / 3));
  });
  TIEBitmap ours;
  const OurRead refused = ReadWithOurs(cut, ours);
  EXPECT_TRUE(refused.aborted);
  EXPECT_EQ(refused.verdict.Status, TiffStatus::Undecodable);
  EXPECT_NE(refused.verdict.Damage.Fault, CodecFault::kNone);  // the data ends, or a code is cut
  EXPECT_EQ(refused.verdict.Damage.Chunk, 0);
  EXPECT_GT(refused.verdict.Damage.Row, 0);
  EXPECT_LT(refused.verdict.Damage.Row, l.height / 2);
  ExpectSameAsLibtiff(cut, 0, true);
  ASSERT_FALSE(ReadWithOurs(cut, ours, 0, false, true).aborted);
  EXPECT_EQ(ours.PixelAsTriple(l.width - 1, l.height - 1).red,
            c.photometric == PHOTOMETRIC_MINISWHITE ? 255 : 0);
}

const ShortStripCase kShortStripCases[] = {
    {"ModifiedHuffman", COMPRESSION_CCITTRLE, -1, PHOTOMETRIC_MINISWHITE},
    {"Group3OneDimensional", COMPRESSION_CCITTFAX3, 0, PHOTOMETRIC_MINISWHITE},
    {"Group3TwoDimensional", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, PHOTOMETRIC_MINISWHITE},
    {"Group4", COMPRESSION_CCITTFAX4, -1, PHOTOMETRIC_MINISWHITE},
    {"Group4BlackIsZero", COMPRESSION_CCITTFAX4, -1, PHOTOMETRIC_MINISBLACK},
};

INSTANTIATE_TEST_SUITE_P(Reader, ShortFaxStrip, ::testing::ValuesIn(kShortStripCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Grey and palette pages of every depth

struct DepthCase {
  const char* name;
  int bits;
  int photometric;
  int compression;
};

class EveryDepth : public ::testing::TestWithParam<DepthCase> {};

// libtiff renders 2, 4 and 8 bits itself; for 3, 5, 6 and 7 bits its samples are scaled the way
// it scales the others, v x 255 / (2^bits - 1); 16-bit palette indexes go through the map.
TEST_P(EveryDepth, SameAsLibtiff) {
  const DepthCase& c = GetParam();
  Layout l = Kind(1, c.bits, c.photometric, c.compression);
  l.width = 37;  // rows that end inside a byte
  std::vector<int> values;
  const int range = (1 << c.bits) - 1;
  // The modulus is a power of two. Up to 8 bits it keeps the low bits of v, so 203 becomes 3 at 3
  // bits. At 16 bits nothing is cut off and 200 becomes 51400, which spreads the indexes over the
  // whole map.
  for (uint8_t v : Photo(l.width, l.height, 1)) values.push_back(v * 257 % (range + 1));
  // Both ends of the range are planted so that each depth is tested with its lowest and highest
  // value.
  values[0] = 0;
  values[1] = range;
  Bytes rows;
  if (c.bits == 16) {
    for (int v : values) {
      // Low byte first, the order in which a little-endian machine holds the 16-bit samples it
      // hands to libtiff.
      rows.push_back(uint8_t(v));
      rows.push_back(uint8_t(v >> 8));
    }
  } else {
    rows = Pack(values, l.width, l.height, c.bits);
  }
  const Bytes file = Write(l, rows);
  // These depths are compared with libtiff's own rendering; the others go on to a pixel rule
  // applied to libtiff's decoded rows.
  if (c.bits == 2 || c.bits == 4 || c.bits == 8) return ExpectSameAsLibtiff(file);
  ExpectFromScanlines(file, [&](const uint8_t* row, int x) {
    if (c.bits == 16) {
      uint16_t i;
      // Copied instead of read through a cast pointer, since a row of bytes need not be aligned
      // for 16-bit access.
      std::memcpy(&i, row + 2 * x, 2);
      return TBGRTriple{uint8_t(l.colourMap[2 * 65536 + i] >> 8),
                        uint8_t(l.colourMap[65536 + i] >> 8), uint8_t(l.colourMap[i] >> 8)};
    }
    int v = 0;
    for (int b = 0; b < c.bits; ++b) {
      // Samples are packed from the highest bit down and may straddle bytes. At 3 bits, pixel 2
      // takes bits 6 and 7 of the first byte and the top bit of the second.
      const int bit = x * c.bits + b;
      v = v << 1 | (row[bit / 8] >> (7 - bit % 8) & 1);
    }
    // WhiteIsZero is inverted before scaling: at 5 bits a stored 0 becomes 31 and then 255. The
    // scaling rounds down, so 3 of 7 gives 109.
    if (c.photometric == PHOTOMETRIC_MINISWHITE) v = range - v;
    return Grey(v * 255 / range);
  });
}

const DepthCase kDepthCases[] = {
    {"Grey2", 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE},
    {"Grey2WhiteIsZeroLzw", 2, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW},
    {"Grey3", 3, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE},
    {"Grey3WhiteIsZero", 3, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS},
    {"Grey4", 4, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE},
    {"Grey4WhiteIsZeroLzw", 4, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW},
    {"Grey5Lzw", 5, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW},
    {"Grey5WhiteIsZero", 5, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE},
    {"Grey6PackBits", 6, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS},
    {"Grey6WhiteIsZero", 6, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE},
    {"Grey7", 7, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE},
    {"Grey7WhiteIsZeroLzw", 7, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW},
    {"Palette16", 16, PHOTOMETRIC_PALETTE, COMPRESSION_NONE},
    {"Palette16Lzw", 16, PHOTOMETRIC_PALETTE, COMPRESSION_LZW},
};

INSTANTIATE_TEST_SUITE_P(Reader, EveryDepth, ::testing::ValuesIn(kDepthCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Old-style LZW

// The early LZW coder, from the format's rules: codes least significant bit first, a clear code
// first, the width grown when a code needs the next one (9 bits up to code 511: the code after
// the one that defines entry 511 is 10 bits wide), a clear code before the table is full, the
// end-of-information code last.
Bytes OldStyleLzw(const Bytes& data) {
  // `data` must hold at least one byte, since the first is taken as the starting prefix without a
  // check.
  Bytes out;
  uint32_t pending = 0;
  // `count` is the number of bits waiting in `pending`, and `next` the code the next table entry
  // will get. Entries start at 258 because 256 is the clear code and 257 the end code.
  int count = 0, width = 9, next = 258;
  auto put = [&](int code) {
    // The encoder's table is one entry ahead of the decoder's, which explains the `>`. A code
    // written while `next` is 512 still has 9 bits; with `next` at 513 the width becomes 10.
    if (next > (1 << width) && width < 12) ++width;
    // At most 7 bits are left over from the code before, so with 12 more the 32-bit buffer cannot
    // overflow.
    pending |= uint32_t(code) << count;
    for (count += width; count >= 8; count -= 8, pending >>= 8) out.push_back(uint8_t(pending));
  };
  // Maps a known string, given as its prefix code, and the byte after it to the code of the longer
  // string.
  std::map<std::pair<int, int>, int> table;
  put(256);
  int prefix = data[0];
  for (size_t i = 1; i < data.size(); ++i) {
    const auto found = table.find({prefix, data[i]});
    if (found != table.end()) {
      // The longer string is known, so nothing is written yet and the match goes on growing.
      prefix = found->second;
      continue;
    }
    put(prefix);
    if (next == 4093) {
      // The clear code has to go out at the old width, before `next` and `width` are reset,
      // because the decoder narrows its codes only after reading it. The string just met gets no
      // entry in this round.
      put(256);
      table.clear();
      next = 258;
      width = 9;
    } else {
      table[{prefix, data[i]}] = next++;
    }
    // The byte that ended the match has not been written, so it starts the next string, also after
    // a clear.
    prefix = data[i];
  }
  // The string still being matched when the data runs out has to be written before the end code.
  put(prefix);
  put(257);
  // The last few bits go out in a byte whose unused high bits are zero.
  if (count > 0) out.push_back(uint8_t(pending));
  return out;
}

struct OldLzwCase {
  const char* name;
  Layout layout;
  int rowsPerStrip;
};

class OldStyleLzwPages : public ::testing::TestWithParam<OldLzwCase> {};

TEST_P(OldStyleLzwPages, SameAsLibtiff) {
  const OldLzwCase& c = GetParam();
  const Layout& l = c.layout;
  const size_t rowBytes = (size_t(l.width) * l.spp * l.bits + 7) / 8;
  // Noise enough to fill the table several times over.
  Bytes rows = Photo(int(rowBytes), l.height, 1, 5);
  // Mixing in bits 13 to 20 of a large product breaks up repeated strings. Matches stay short and
  // the table gains entries faster.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(rows[i] ^ (i * 2654435761u >> 13));
  const Bytes file = WriteWithLibtiff(1, [&](TIFF* t, int) {
    Layout empty = l;
    empty.height = 0;
    WritePage(t, empty, {});
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, l.height);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, c.rowsPerStrip);
    // The last strip takes the rows that are left: 90 rows by 16 make five full strips and one of
    // 10.
    for (int y = 0, s = 0; y < l.height; y += c.rowsPerStrip, ++s) {
      const int n = std::min(c.rowsPerStrip, l.height - y);
      Bytes strip =
          OldStyleLzw(Bytes(rows.begin() + y * rowBytes, rows.begin() + (y + n) * rowBytes));
      // The clear code 256 in 9 bits, lowest bit first, gives a zero byte and then a set low bit.
      // libtiff recognises old-style LZW by this pattern, so without it the strip would be decoded
      // as the modern kind.
      ASSERT_EQ(strip[0], 0x00);
      ASSERT_EQ(strip[1] & 1, 1);
      TIFFWriteRawStrip(t, uint32_t(s), strip.data(), tmsize_t(strip.size()));
    }
  });
  // libtiff decodes the coder's bytes to the rows it was given.
  const std::vector<Bytes> decoded = LibtiffScanlines(file);
  ASSERT_EQ(decoded.size(), size_t(l.height));
  for (int y = 0; y < l.height; ++y)
    ASSERT_TRUE(std::equal(decoded[y].begin(), decoded[y].end(), rows.begin() + y * rowBytes))
        << "row " << y;
  ExpectSameAsLibtiff(file);
}

Layout Sized(Layout l, int width, int height) {
  l.width = width;
  l.height = height;
  return l;
}

// RgbWidthsUpTo12Bits puts 64 x 3 x 200 = 38400 bytes into one strip. Codes become 12 bits wide
// once `next` passes 2048, so a single short strip might not get that far.
const OldLzwCase kOldLzwCases[] = {
    {"GreyOneStrip", Sized(Kind(1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW), 97, 61), 61},
    {"RgbStrips", Sized(Kind(3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW), 120, 90), 16},
    {"RgbWidthsUpTo12Bits", Sized(Kind(3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW), 64, 200), 200},
    {"Palette8", Sized(Kind(1, 8, PHOTOMETRIC_PALETTE, COMPRESSION_LZW), 50, 30), 7},
    {"Bilevel", Sized(Kind(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW), 203, 61), 61},
};

INSTANTIATE_TEST_SUITE_P(Reader, OldStyleLzwPages, ::testing::ValuesIn(kOldLzwCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
