// The strip codecs against libtiff: strips libtiff wrote decode with ours to exactly libtiff's
// rows, and strips ours wrote decode in libtiff to exactly the rows we encoded.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "codecs_support.h"
#include "io/codecs/lzw.h"
#include "io/codecs/strip_codec.h"

namespace {

using namespace codecs_support;

// A strip copied to a block of exactly its size, so that a read past it is caught by the
// sanitizer.
struct ExactStrip {
  // An empty strip still gets one byte of storage, so data is a valid pointer, and the memcpy is
  // skipped because an empty vector may hand out a null source.
  explicit ExactStrip(const Bytes& raw)
      : size(static_cast<int64_t>(raw.size())), data(new uint8_t[std::max<size_t>(raw.size(), 1)]) {
    if (!raw.empty()) std::memcpy(data.get(), raw.data(), raw.size());
  }
  int64_t size;
  std::unique_ptr<uint8_t[]> data;
};

bool IsFax(uint16_t compression) {
  return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
         compression == COMPRESSION_CCITTFAX4;
}

// Clears the bits past the width in every bilevel row.
void ClearPadding(Bytes& rows, int width) {
  // For width 13 a row takes 2 bytes and the last one holds 13 % 8 = 5 pixels, so the mask is 0xFF
  // << 3 cut to 0xF8. The loop starts at the last byte of the first row and steps one row at a
  // time.
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  // A width that fills its last byte has no padding; without this return the shift would be 8 and
  // the mask 0, wiping eight real pixels from each row.
  if (width % 8 == 0) return;
  for (size_t i = rowBytes - 1; i < rows.size(); i += rowBytes)
    rows[i] &= static_cast<uint8_t>(0xFF << (8 - width % 8));
}

// The decoder and the encoder get the same setup. rowBytes comes from the caller because a tile or
// a separate plane can have rows of another length than the page's.
StripCodecSetup SetupOf(const Layout& l, size_t rowBytes) {
  StripCodecSetup setup;
  setup.Compression = l.compression;
  setup.T4Options = l.group3Options;
  setup.FillOrder = l.fillOrder;
  setup.Width = static_cast<int>(l.width);
  setup.RowLength = static_cast<int64_t>(rowBytes);
  setup.LzwDecoder = DefaultTiffLzwDecoder;
  setup.LzwEncoder = DefaultTiffLzwEncoder;
  return setup;
}

// Our decoding of one strip of `rows` rows of `rowBytes`, driven as the reader drives the
// codecs; bilevel rows come back with set bits black. Nothing when the strip reports a fault.
std::optional<Bytes> DecodeOurs(const Layout& l, const Bytes& raw, uint32_t rows, size_t rowBytes,
                                int predictorSamples) {
  // Declared before the decoder and so destroyed after it: Begin is handed a raw pointer, which
  // has to stay valid while rows are decoded.
  const ExactStrip strip(raw);
  Bytes out(rows * rowBytes);
  const std::unique_ptr<StripDecoder> decoder = MakeStripDecoder(SetupOf(l, rowBytes));
  decoder->Begin(strip.data.get(), strip.size);
  for (uint32_t r = 0; r < rows; ++r) {
    uint8_t* dest = out.data() + r * rowBytes;
    // Reset for each row, so that a decoder which reports success without setting row counts as a
    // fault.
    const uint8_t* row = nullptr;
    if (!decoder->DecodeRow(dest, row).Ok() || !row) return std::nullopt;
    // A decoder may point row at a buffer other than dest; copying first lets the predictor be
    // undone in place in out.
    if (row != dest) std::memcpy(dest, row, rowBytes);
    // Horizontal differencing starts afresh on each row, so it is undone a row at a time. rowBytes
    // / predictorSamples is the pixel count for 8-bit samples: 903 / 3 = 301 for the RGB photo.
    if (l.compression == COMPRESSION_LZW && l.predictor == 2)
      Accumulate(dest, rowBytes / predictorSamples, predictorSamples);
  }
  if (IsFax(l.compression)) {
    // Inverting flips the padding bits too, so they are cleared afterwards; the other order would
    // leave them set.
    for (auto& b : out) b = static_cast<uint8_t>(~b);
    ClearPadding(out, static_cast<int>(l.width));
  }
  return out;
}

// Our encoding of the image into strips, as the writer drives the codecs.
std::vector<Bytes> EncodeOurs(const Layout& l, const Bytes& pixels) {
  std::vector<Bytes> strips;
  const size_t rowBytes = l.RowBytes();
  Bytes row(rowBytes);
  // One encoder serves all strips of the image, so EndStrip has to leave it ready for the next
  // one, while each strip gets its own stream.
  const std::unique_ptr<StripEncoder> encoder = MakeStripEncoder(SetupOf(l, rowBytes));
  for (uint32_t s = 0; s < l.Strips(); ++s) {
    TMemoryStream stream;
    for (uint32_t r = 0; r < l.RowsIn(s); ++r) {
      const uint8_t* source = pixels.data() + (s * l.Rps() + r) * rowBytes;
      std::memcpy(row.data(), source, rowBytes);
      if (l.compression == COMPRESSION_LZW && l.predictor == 2)
        DifferenceInto(row.data(), source, l.width, l.samples);
      // EXPECT is used because ASSERT needs a function returning void; an encoding failure is
      // recorded and the strips are still returned.
      EXPECT_TRUE(encoder->EncodeRow(row.data(), stream).Ok());
    }
    EXPECT_TRUE(encoder->EndStrip(stream).Ok());
    strips.push_back(stream.Bytes());
  }
  return strips;
}

// libtiff writes the image; ours decodes every raw strip to exactly libtiff's rows.
void ExpectOursDecodesLibtiff(const Layout& l, const Bytes& pixels) {
  MemoryFile file = WriteWithLibtiff(l, pixels);
  TiffPtr t = OpenMemory(file, "r");
  const std::vector<Bytes> raw = RawStrips(t.get());
  std::vector<Bytes> theirs = DecodedStrips(t.get());
  // Guards the indexing by strip below. A failed ASSERT leaves only this helper, so a caller
  // looping over images goes on to the next.
  ASSERT_EQ(raw.size(), l.Strips());
  for (uint32_t s = 0; s < l.Strips(); ++s) {
    SCOPED_TRACE(testing::Message() << "strip " << s);
    const std::optional<Bytes> ours = DecodeOurs(l, raw[s], l.RowsIn(s), l.RowBytes(), l.samples);
    ASSERT_TRUE(ours.has_value());
    // DecodeOurs has already cleared its own padding, so libtiff's is cleared to match; those bits
    // are no part of the picture.
    if (IsFax(l.compression)) ClearPadding(theirs[s], static_cast<int>(l.width));
    ASSERT_EQ(theirs[s].size(), ours->size());
    ASSERT_TRUE(theirs[s] == *ours);
  }
}

// Ours encodes the image; libtiff decodes the strips to exactly the image.
void ExpectLibtiffDecodesOurs(const Layout& l, const Bytes& pixels) {
  MemoryFile file = WrapRawStrips(l, EncodeOurs(l, pixels));
  TiffPtr t = OpenMemory(file, "r");
  std::vector<Bytes> theirs = DecodedStrips(t.get());
  ASSERT_EQ(theirs.size(), l.Strips());
  for (uint32_t s = 0; s < l.Strips(); ++s) {
    SCOPED_TRACE(testing::Message() << "strip " << s);
    // For the 333 x 77 grey image with 10 rows per strip, strip 7 starts at 7 x 10 x 333 = 23310
    // and holds the remaining 7 rows, 2331 bytes.
    const size_t offset = static_cast<size_t>(s) * l.Rps() * l.RowBytes();
    Bytes expected(pixels.begin() + offset, pixels.begin() + offset + l.RowsIn(s) * l.RowBytes());
    if (IsFax(l.compression)) {
      ClearPadding(theirs[s], static_cast<int>(l.width));
      ClearPadding(expected, static_cast<int>(l.width));
    }
    ASSERT_EQ(theirs[s].size(), expected.size());
    ASSERT_TRUE(theirs[s] == expected);
  }
}

struct ByteImage {
  const char* name;
  Layout layout;
  Bytes pixels;
};

// Some heights leave a short last strip: 190 rows at 17 per strip end with 3, and 64 rows at 9 end
// with 1. The grey images reuse RGB photo bytes: 111 pixels of 3 bytes make a row of 333 grey
// samples.
std::vector<ByteImage> ByteImages(uint16_t compression) {
  auto layout = [&](uint32_t w, uint32_t h, uint32_t rps, uint16_t samples, uint16_t predictor) {
    Layout l;
    l.width = w;
    l.height = h;
    l.rowsPerStrip = rps;
    l.samples = samples;
    l.photometric = samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    l.compression = compression;
    l.predictor = predictor;
    return l;
  };
  std::vector<ByteImage> images = {
      {"photo", layout(301, 190, 17, 3, 1), Photo(301, 190, 1)},
      {"photo, one large strip", layout(1500, 300, 0, 3, 1), Photo(1500, 300, 2)},
      {"noise", layout(257, 64, 9, 3, 1), RandomBytes(257 * 64 * 3, 3)},
      {"grey ramp", layout(333, 77, 10, 1, 1), Photo(111, 77, 4)},
      {"flat", layout(640, 40, 0, 3, 1), Bytes(640 * 40 * 3, 200)},
      {"one pixel", layout(1, 1, 0, 3, 1), {10, 20, 30}},
  };
  // DecodeOurs and EncodeOurs apply the predictor for LZW only, so only that compression gets
  // images with predictor 2.
  if (compression == COMPRESSION_LZW) {
    images.push_back({"photo, predictor", layout(301, 190, 17, 3, 2), Photo(301, 190, 1)});
    images.push_back({"large photo, predictor", layout(1500, 300, 0, 3, 2), Photo(1500, 300, 2)});
    images.push_back({"grey, predictor", layout(333, 77, 10, 1, 2), Photo(111, 77, 4)});
  }
  return images;
}

TEST(LzwOracle, LibtiffStripsDecodeToLibtiffRows) {
  for (const ByteImage& image : ByteImages(COMPRESSION_LZW)) {
    SCOPED_TRACE(image.name);
    ExpectOursDecodesLibtiff(image.layout, image.pixels);
  }
}

TEST(LzwOracle, OurStripsDecodeInLibtiff) {
  for (const ByteImage& image : ByteImages(COMPRESSION_LZW)) {
    SCOPED_TRACE(image.name);
    ExpectLibtiffDecodesOurs(image.layout, image.pixels);
  }
}

TEST(PackBitsOracle, StripsDecodeBothWays) {
  for (const ByteImage& image : ByteImages(COMPRESSION_PACKBITS)) {
    SCOPED_TRACE(image.name);
    ExpectOursDecodesLibtiff(image.layout, image.pixels);
    ExpectLibtiffDecodesOurs(image.layout, image.pixels);
  }
}

struct FaxScheme {
  const char* name;
  uint16_t compression;
  uint32_t group3Options;
};

const FaxScheme kFaxSchemes[] = {
    {"Modified Huffman", COMPRESSION_CCITTRLE, 0},
    {"Group 3 1-D", COMPRESSION_CCITTFAX3, 0},
    {"Group 3 1-D, fill bits", COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS},
    {"Group 3 2-D", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING},
    {"Group 3 2-D, fill bits", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS},
    {"Group 4", COMPRESSION_CCITTFAX4, 0},
};

// Scanned-page content followed by the edge rows and the run ladder.
Bytes FaxImage(int width, int pageHeight) {
  Bytes pixels = ScannedPage(width, pageHeight, static_cast<uint32_t>(width));
  for (const Bytes& more : {EdgeRows(width, 7), RunLadder(width)})
    pixels.insert(pixels.end(), more.begin(), more.end());
  return pixels;
}

template <typename Check>
void ForEveryFaxLayout(Check check) {
  // Widths 1, 7, 13 and 100 leave part of the last byte unused, while 1728, 2480 and 3000 fill it,
  // so both paths of ClearPadding are taken.
  for (int width : {1, 7, 13, 100, 1728, 2480, 3000}) {
    const int pageHeight = width < 100 ? 40 : 180;
    const Bytes pixels = FaxImage(width, pageHeight);
    // FaxImage adds rows beyond pageHeight, so the height is found from the bytes: at width 13
    // every 2 bytes are a row.
    const uint32_t height = static_cast<uint32_t>(pixels.size() / ((width + 7) / 8));
    for (const FaxScheme& scheme : kFaxSchemes) {
      for (uint16_t fillOrder : {FILLORDER_MSB2LSB, FILLORDER_LSB2MSB}) {
        for (uint32_t rps : {0u, 13u}) {
          Layout l;
          l.width = static_cast<uint32_t>(width);
          l.height = height;
          l.rowsPerStrip = rps;
          l.bits = 1;
          l.photometric = PHOTOMETRIC_MINISWHITE;
          l.compression = scheme.compression;
          l.group3Options = scheme.group3Options;
          l.fillOrder = fillOrder;
          SCOPED_TRACE(testing::Message() << scheme.name << ", width " << width << ", fill order "
                                          << fillOrder << ", rows per strip " << rps);
          check(l, pixels);
        }
      }
    }
  }
}

TEST(FaxOracle, LibtiffStripsDecodeToLibtiffRows) {
  ForEveryFaxLayout(ExpectOursDecodesLibtiff);
}

TEST(FaxOracle, OurStripsDecodeInLibtiff) {
  ForEveryFaxLayout([](const Layout& l, const Bytes& pixels) {
    // Our encoders never align ends of line, so files that say so are only read.
    if (l.group3Options & GROUP3OPT_FILLBITS) return;
    ExpectLibtiffDecodesOurs(l, pixels);
  });
}

// Files of other writers: every strip or tile decodes with ours to libtiff's bytes.
TEST(CorpusOracle, StripsOfOtherWritersDecodeLikeLibtiff) {
  const char* files[] = {"cmyk-4c-8b.tiff",
                         "quad-lzw-compat.tiff",
                         "issue_69_lzw.tiff",
                         "tiled-oversize-gray-i8.tif",
                         "issue_69_packbits.tiff",
                         "minisblack-2c-8b-alpha.tiff",
                         "fax4.tiff",
                         "imagemagick_group4.tiff",
                         "big_g4.tif"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const std::string path = std::string(TINTWISE_CORPUS) + "/" + name;
    TiffPtr t(TIFFOpen(path.c_str(), "r"));
    ASSERT_TRUE(t);
    Layout l;
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_COMPRESSION, &l.compression);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_PREDICTOR, &l.predictor);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_FILLORDER, &l.fillOrder);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_PLANARCONFIG, &planar);
    // The tag belongs to the Group 3 codec; for other compressions group3Options stays as Layout
    // initialises it.
    if (l.compression == COMPRESSION_CCITTFAX3)
      TIFFGetFieldDefaulted(t.get(), TIFFTAG_GROUP3OPTIONS, &l.group3Options);
    const bool tiled = TIFFIsTiled(t.get());
    // With separate planes a strip holds one sample per pixel, which sets both the row length and
    // the distance the predictor works over.
    const int planeSamples = planar == PLANARCONFIG_SEPARATE ? 1 : l.samples;
    const std::vector<Bytes> raw = RawStrips(t.get(), tiled);
    std::vector<Bytes> theirs = DecodedStrips(t.get(), tiled);
    uint32_t rowPixels = l.width, rowsPerUnit = 0;
    if (tiled) {
      TIFFGetField(t.get(), TIFFTAG_TILEWIDTH, &rowPixels);
      TIFFGetField(t.get(), TIFFTAG_TILELENGTH, &rowsPerUnit);
    } else {
      TIFFGetFieldDefaulted(t.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerUnit);
      // An absent RowsPerStrip defaults to 2^32 - 1, meaning a single strip; capping it at the
      // height also keeps the rounding up in stripsPerPlane from overflowing.
      rowsPerUnit = std::min(rowsPerUnit, l.height);
    }
    const size_t rowBytes = (static_cast<size_t>(rowPixels) * planeSamples * l.bits + 7) / 8;
    // DecodeOurs takes the width for the codec and for the padding from its layout, so a tile
    // needs the tile's width there, not the page's.
    Layout unit = l;
    unit.width = rowPixels;
    const uint32_t stripsPerPlane = (l.height + rowsPerUnit - 1) / rowsPerUnit;
    for (size_t s = 0; s < raw.size(); ++s) {
      SCOPED_TRACE(testing::Message() << "strip " << s);
      // Tiles are stored at full height even past the page's edge, while the last strip of a plane
      // may be short. Separate planes follow one another, hence the modulo: 190 rows at 17 per
      // strip make 12 strips per plane, so strip 23 is number 11 of the second plane and has
      // min(17, 190 - 187) = 3 rows.
      const uint32_t rows =
          tiled ? rowsPerUnit
                : std::min(rowsPerUnit,
                           l.height - static_cast<uint32_t>(s % stripsPerPlane) * rowsPerUnit);
      std::optional<Bytes> ours = DecodeOurs(unit, raw[s], rows, rowBytes, planeSamples);
      ASSERT_TRUE(ours.has_value());
      if (IsFax(l.compression)) ClearPadding(theirs[s], static_cast<int>(rowPixels));
      ASSERT_EQ(theirs[s].size(), ours->size());
      ASSERT_TRUE(theirs[s] == *ours);
    }
  }
}

}  // namespace
