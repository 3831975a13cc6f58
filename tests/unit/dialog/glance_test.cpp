// The glance of a page, read from the rows a view samples: pixel for pixel
// what the view shows once the whole page is loaded, or nothing for pages
// whose rows cannot be read alone.
#include "dialog/glance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "support/tiff_testfile.h"

namespace {

// The bounds must give the view its 189 x 141 size before a glance is taken. Inside the one-pixel
// border that leaves 187 x 139 for the fitted picture.
void Place(TImageView& view) {
  view.SetLoading(true);
  view.SetBounds(31, 52, 189, 141);
  view.SetLoading(false);
}

// Cases fill this by position, so the order of the fields matters. With extra at -1 no
// ExtraSamples tag is written, while 0 would be written as a value.
struct Layout {
  int width, height, samples, bits, rowsPerStrip;
  int extra = -1;  // the ExtraSamples value, when there is one
};

// Rounds up to whole bytes, and widens before multiplying so that the product is not computed in
// int. 333 pixels of three 16-bit samples take 1998 bytes.
int64_t RowBytes(const Layout& l) {
  return (int64_t{l.width} * l.samples * l.bits + 7) / 8;
}

// Uncompressed interleaved strips of bytes that differ from row to row and
// from pixel to pixel; `tags` adds or replaces tags.
std::vector<uint8_t> StripFile(const Layout& l,
                               const std::function<void(TiffTestFile&)>& tags = {}) {
  std::vector<std::vector<uint8_t>> strips;
  for (int y = 0; y < l.height; y += l.rowsPerStrip) {
    // The last strip holds only the rows left over: 801 rows in strips of 7 end with a strip of 3.
    const int rows = std::min(l.rowsPerStrip, l.height - y);
    std::vector<uint8_t>& strip = strips.emplace_back(static_cast<size_t>(rows * RowBytes(l)));
    // The index restarts with each strip, so the term in y is what sets strips apart. Rows taken
    // from the wrong strip then show up as wrong pixels.
    for (size_t i = 0; i < strip.size(); ++i)
      strip[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(y) * 13 + i / 5) % 251);
  }
  TiffTestFile file;
  std::vector<uint32_t> offsets, counts;
  for (const std::vector<uint8_t>& strip : strips) {
    offsets.push_back(file.AddData(strip));
    counts.push_back(static_cast<uint32_t>(strip.size()));
  }
  file.Long(kTagImageWidth, l.width).Long(kTagImageLength, l.height);
  // BitsPerSample holds one value per sample, here as type 3, the 16-bit SHORT.
  file.Tag(kTagBitsPerSample, 3, std::vector<uint32_t>(l.samples, l.bits));
  file.Short(kTagCompression, kCompressionNone);
  file.Short(kTagPhotometric, l.samples >= 3 ? kPhotometricRgb : kPhotometricBlackIsZero);
  file.Short(kTagSamplesPerPixel, l.samples);
  if (l.extra >= 0) file.Short(kTagExtraSamples, l.extra);
  file.Chunks(0, 0, l.rowsPerStrip, offsets, counts);
  // Runs after the standard tags so that a case can override them. The strip bytes stay as written
  // above.
  if (tags) tags(file);
  return file.Build();
}

TEST(Glance, IsWhatTheViewShowsOfTheLoadedPage) {
  struct Case {
    const char* name;
    Layout layout;
  };
  // Fitting to 187 x 139 shrinks 1203 x 801 by 187 / 1203, so many rows are skipped, and enlarges
  // 40 x 9 to about 187 x 42, so rows repeat.
  const Case cases[] = {
      {"RGB, rows across strips of 7", {1203, 801, 3, 8, 7}},
      {"RGB smaller than the view, rows repeated", {40, 9, 3, 8, 2}},
      {"RGBA with associated alpha, colours divided by it", {500, 420, 4, 8, 5, 1}},
      {"16-bit RGB", {333, 290, 3, 16, 3}},
      {"tall and narrow", {90, 1000, 3, 8, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream stream(StripFile(c.layout));
    const TiffFile file(stream);
    TiffPage page = file.Page(0);
    TImageView view;
    Place(view);
    // Taken before the page is loaded, when the view can supply its size but not yet the page's
    // pixels.
    const std::optional<TImageGlance> glance = GlanceAt(page, view.IO().Params, view);
    ASSERT_TRUE(glance.has_value());
    view.IO().LoadTiffPage(page, "page");
    ASSERT_TRUE(view.IO().Verdict.Shown());
    EXPECT_EQ(glance->ImageWidth, c.layout.width);
    EXPECT_EQ(glance->ImageHeight, c.layout.height);
    const SystemBitmap& shown = view.Display();
    // Size and format must match before the rows are compared, since the comparison takes its
    // extent from the shown bitmap.
    ASSERT_EQ(glance->Picture.Width(), shown.Width());
    ASSERT_EQ(glance->Picture.Height(), shown.Height());
    ASSERT_EQ(glance->Picture.PixelFormat(), shown.PixelFormat());
    // Compares three bytes per pixel, which leaves out any padding at the end of a row.
    for (int y = 0; y < shown.Height(); ++y)
      ASSERT_EQ(std::memcmp(glance->Picture.ScanLine(y), shown.ScanLine(y),
                            static_cast<size_t>(3 * shown.Width())),
                0)
          << "row " << y;
  }
}

TEST(Glance, IsNotMadeForPagesWhoseRowsCannotBeReadAlone) {
  const Layout rgb{300, 200, 3, 8, 10};
  struct Case {
    const char* name;
    std::function<void(TiffTestFile&)> tags;
    bool turned = false;
  };
  const Case cases[] = {
      {"compressed", [](TiffTestFile& f) { f.Short(kTagCompression, kCompressionLzw); }},
      {"last strip cut short",
       [&](TiffTestFile& f) {
         // The page has 20 strips of 10 rows at 900 bytes each. The last count covers only 9 rows.
         std::vector<uint32_t> counts(20, 10 * 900);
         counts.back() = 9 * 900;
         f.Tag(kTagStripByteCounts, 4, counts);
       }},
      {"separate planes", [](TiffTestFile& f) { f.Short(kTagPlanarConfig, kPlanarSeparate); }},
      {"turned as it loads", [](TiffTestFile& f) { f.Short(kTagOrientation, 3); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream stream(StripFile(rgb, c.tags));
    const TiffFile file(stream);
    TiffPage page = file.Page(0);
    TImageView view;
    Place(view);
    // Turning is on only for the orientation case, so the other refusals cannot come from it.
    view.IO().Params.AdjustOrientation = c.turned ? 1 : 0;
    EXPECT_FALSE(GlanceAt(page, view.IO().Params, view).has_value());
  }
  // Turned by its tag but loaded as stored, the page gives its glance.
  TMemoryStream stream(StripFile(rgb, [](TiffTestFile& f) { f.Short(kTagOrientation, 3); }));
  const TiffFile file(stream);
  TiffPage page = file.Page(0);
  TImageView view;
  Place(view);
  // Relies on a new view's Params leaving AdjustOrientation off. The same tag with turning on is
  // refused above.
  EXPECT_TRUE(GlanceAt(page, view.IO().Params, view).has_value());
}

}  // namespace
