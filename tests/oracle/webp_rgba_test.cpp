// WebP pages with alpha that libtiff writes, lossy and lossless, against libtiff's decoding of
// the same file: our picture and mask are those of libtiff's decoded samples stored
// uncompressed, and where libtiff's RGBA rendering shows colour as we do (no alpha to apply,
// or a fully opaque page) the pixels are its pixels.
#include <gtest/gtest.h>

#include <string>

#include "cli_support.h"
#include "reader_pages.h"
#include "reader_support.h"

namespace {

using namespace reader_support;
using namespace reader_pages;

// libtiff's decoded samples of page 0, chunky, as stored.
Bytes LibtiffSamples(const Bytes& file) {
  MemoryFile f{file};
  TiffPtr t = OpenMemoryFile(f, "r");
  cli_support::Samples s;
  if (!t || !cli_support::ReadSamples(t.get(), s)) return {};
  return s.data;
}

TEST(WebpRgba, AsLibtiffDecodesIt) {
  struct Case {
    const char* name;
    bool lossless;
    int extraSample;
    bool opaque;  // every alpha 255
  };
  const Case cases[] = {
      {"lossy, unassociated alpha", false, EXTRASAMPLE_UNASSALPHA, false},
      {"lossy, associated alpha", false, EXTRASAMPLE_ASSOCALPHA, false},
      {"lossless, unassociated alpha", true, EXTRASAMPLE_UNASSALPHA, false},
      {"lossless, associated alpha", true, EXTRASAMPLE_ASSOCALPHA, false},
      {"lossy, opaque", false, EXTRASAMPLE_UNASSALPHA, true},
      {"lossless, opaque", true, EXTRASAMPLE_ASSOCALPHA, true},
  };
  for (const Case& c : cases)
    for (int tile : {0, 32})
      for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (tile ? ", tiles" : ", strips") +
                     (bigEndian ? ", big-endian" : ""));
        Layout l;
        l.spp = 4;
        l.compression = COMPRESSION_WEBP;
        l.extraSample = c.extraSample;
        l.tile = tile;
        l.bigEndian = bigEndian;
        Bytes rows = Photo(l.width, l.height, 4, 3);
        if (c.opaque)
          for (size_t i = 3; i < rows.size(); i += 4) rows[i] = 255;
        // Associated alpha: colour no brighter than its alpha.
        if (c.extraSample == EXTRASAMPLE_ASSOCALPHA)
          for (size_t i = 0; i < rows.size(); i += 4)
            for (int k = 0; k < 3; ++k) rows[i + k] = uint8_t(rows[i + k] * rows[i + 3] / 255);
        const Bytes file = WriteWithLibtiff(
            1,
            [&](TIFF* t, int) {
              TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_WEBP);
              if (c.lossless) TIFFSetField(t, TIFFTAG_WEBP_LOSSLESS, 1);
              WritePage(t, l, rows);
            },
            bigEndian ? "wb" : "wl");
        const Bytes decoded = LibtiffSamples(file);
        ASSERT_EQ(decoded.size(), rows.size()) << "libtiff cannot decode the page";
        Layout plain = l;
        plain.compression = COMPRESSION_NONE;
        TIEBitmap ours, twin;
        const OurRead a = ReadWithOurs(file, ours), b = ReadWithOurs(Write(plain, decoded), twin);
        ASSERT_FALSE(a.aborted) << static_cast<int>(a.verdict.Status);
        ASSERT_FALSE(b.aborted);
        ASSERT_EQ(a.mask != nullptr, b.mask != nullptr);
        EXPECT_EQ(DifferingPixels(ours, a, twin, b), 0);
        if (c.opaque) ExpectSameAsLibtiff(file);
      }
}

}  // namespace
