// Group 3 pages as fax software writes them, against libtiff: strips that open with fill bits
// or with ends of line of their own before the first row's, in both dimensions, both fill
// orders and with RowsPerStrip past the page. libtiff's strips are taken and the quirk put in
// front of each one; our picture of that file must be libtiff's picture of the plain one.
// libtiff itself shows a page opening with extra ends of line one row low (a white row per end
// of line, with a warning); where it shows the page right, both files are compared with it.
#include <gtest/gtest.h>

#include <string>

#include "codecs_support.h"
#include "reader_support.h"

namespace {

using codecs_support::Bytes;
using codecs_support::Layout;

// A strip's bits in the order the codes are read, and back.
std::string CodeBits(const Bytes& strip, uint16_t fillOrder) {
  std::string bits;
  for (uint8_t b : strip)
    for (int i = 0; i < 8; ++i)
      bits += (b >> (fillOrder == FILLORDER_LSB2MSB ? i : 7 - i) & 1) ? '1' : '0';
  return bits;
}
Bytes Pack(const std::string& bits, uint16_t fillOrder) {
  Bytes out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1')
      out[i / 8] |=
          static_cast<uint8_t>(fillOrder == FILLORDER_LSB2MSB ? 1 << (i % 8) : 0x80 >> (i % 8));
  return out;
}

const std::string kEndOfLine = "000000000001";

struct Quirk {
  const char* name;
  std::string prefix;  // bits in front of every strip
  bool twoDimensionalOnly;
  bool libtiffShowsItRight;
};

const Quirk kQuirks[] = {
    {"fill bits", std::string(16, '0'), false, true},
    {"fill bits past a word", std::string(40, '0'), false, true},
    {"an opening end of line", kEndOfLine, false, false},
    {"an opening end of line after fill, byte-aligned", "0000" + kEndOfLine, false, false},
    {"three ends of line", kEndOfLine + kEndOfLine + kEndOfLine, false, false},
    {"fill, then an end of line", std::string(40, '0') + kEndOfLine, false, false},
    {"an end of line with its tag bit", kEndOfLine + "1", true, false},
    {"two ends of line with tag bits, byte-aligned",
     "000" + kEndOfLine + "1" + "000" + kEndOfLine + "1", true, false},
    {"an end of line without a tag bit after fill", "0000" + kEndOfLine, true, false},
};

struct Scheme {
  const char* name;
  uint32_t options;
};
const Scheme kGroup3[] = {
    {"1-D", 0},
    {"1-D, fill bits", GROUP3OPT_FILLBITS},
    {"2-D", GROUP3OPT_2DENCODING},
    {"2-D, fill bits", GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS},
};

// libtiff's pictures of two files, pixel for pixel: empty when they are the same.
std::string FirstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                            int width) {
  if (a.size() != b.size()) return "sizes differ";
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i])
      return "pixel " + std::to_string(i % width) + "," + std::to_string(i / width) + " differs";
  return {};
}

// Our picture as libtiff's 0xAABBGGRR words, top row first.
std::vector<uint32_t> OurRgba(const Bytes& file, reader_support::OurRead& r) {
  TIEBitmap bitmap;
  r = reader_support::ReadWithOurs(file, bitmap);
  std::vector<uint32_t> out;
  if (r.aborted) return out;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TBGRTriple p = bitmap.PixelAsTriple(x, y);
      out.push_back(0xFF000000u | uint32_t(p.blue) << 16 | uint32_t(p.green) << 8 | p.red);
    }
  return out;
}

TEST(FaxQuirks, StripsOpeningWithFillAndEndsOfLineShowThePage) {
  const int width = 301, height = 64;
  const Bytes pixels = codecs_support::ScannedPage(width, height, 11);
  for (const Scheme& scheme : kGroup3)
    for (uint16_t fillOrder : {FILLORDER_MSB2LSB, FILLORDER_LSB2MSB})
      for (uint32_t rowsPerStrip : {20u, 1000u}) {
        Layout l;
        l.width = width;
        l.height = height;
        l.rowsPerStrip = rowsPerStrip;
        l.bits = 1;
        l.photometric = PHOTOMETRIC_MINISWHITE;
        l.compression = COMPRESSION_CCITTFAX3;
        l.group3Options = scheme.options;
        l.fillOrder = fillOrder;
        codecs_support::MemoryFile plain = codecs_support::WriteWithLibtiff(l, pixels);
        std::vector<Bytes> strips;
        {
          codecs_support::TiffPtr t = codecs_support::OpenMemory(plain, "r");
          strips = codecs_support::RawStrips(t.get());
        }
        int w = 0, h = 0;
        const std::vector<uint32_t> want = reader_support::LibtiffRgba(plain.bytes, 0, w, h);
        ASSERT_EQ(want.size(), size_t(width) * height);
        const bool twoDimensional = scheme.options & GROUP3OPT_2DENCODING;
        for (const Quirk& quirk : kQuirks) {
          if (quirk.twoDimensionalOnly && !twoDimensional) continue;
          SCOPED_TRACE(testing::Message()
                       << scheme.name << ", fill order " << fillOrder << ", rows per strip "
                       << rowsPerStrip << ": " << quirk.name);
          std::vector<Bytes> quirky;
          for (const Bytes& s : strips)
            quirky.push_back(Pack(quirk.prefix + CodeBits(s, fillOrder), fillOrder));
          const Bytes file = codecs_support::WrapRawStrips(l, quirky).bytes;
          reader_support::OurRead r;
          const std::vector<uint32_t> ours = OurRgba(file, r);
          ASSERT_FALSE(r.aborted) << static_cast<int>(r.verdict.Status);
          EXPECT_EQ(FirstDifference(ours, want, width), "");
          if (quirk.libtiffShowsItRight) {
            const std::vector<uint32_t> theirs = reader_support::LibtiffRgba(file, 0, w, h);
            EXPECT_EQ(FirstDifference(ours, theirs, width), "");
          }
        }
      }
}

// Modified Huffman rows (no ends of line) in a page labelled Group 3 match no Group 3 coding:
// libtiff stops on them ("Premature EOL") and so does our reader, naming the strip and row,
// instead of showing the noise they decode to.
TEST(FaxQuirks, ModifiedHuffmanRowsLabelledGroupThreeAreRefused) {
  const int width = 203, height = 40;
  const Bytes pixels = codecs_support::ScannedPage(width, height, 5);
  for (uint32_t options : {0u, uint32_t(GROUP3OPT_FILLBITS), uint32_t(GROUP3OPT_2DENCODING)})
    for (uint16_t fillOrder : {FILLORDER_MSB2LSB, FILLORDER_LSB2MSB}) {
      SCOPED_TRACE(testing::Message() << "options " << options << ", fill order " << fillOrder);
      Layout l;
      l.width = width;
      l.height = height;
      l.bits = 1;
      l.photometric = PHOTOMETRIC_MINISWHITE;
      l.compression = COMPRESSION_CCITTRLE;
      l.fillOrder = fillOrder;
      codecs_support::MemoryFile mh = codecs_support::WriteWithLibtiff(l, pixels);
      std::vector<Bytes> strips;
      {
        codecs_support::TiffPtr t = codecs_support::OpenMemory(mh, "r");
        strips = codecs_support::RawStrips(t.get());
      }
      l.compression = COMPRESSION_CCITTFAX3;
      l.group3Options = options;
      codecs_support::MemoryFile labelled = codecs_support::WrapRawStrips(l, strips);
      {
        codecs_support::TiffPtr t = codecs_support::OpenMemory(labelled, "r");
        EXPECT_ANY_THROW(codecs_support::DecodedStrips(t.get())) << "libtiff decodes it";
      }
      reader_support::OurRead r;
      OurRgba(labelled.bytes, r);
      EXPECT_TRUE(r.aborted);
      EXPECT_EQ(r.verdict.Status, TiffStatus::Undecodable);
      ASSERT_EQ(r.verdict.Damaged.size(), 1u);
      EXPECT_EQ(r.verdict.Damaged[0].Chunk, 0);
    }
}

}  // namespace
