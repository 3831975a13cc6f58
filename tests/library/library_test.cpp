// The public library against libtiff: pages decoded into each pixel format hold the samples
// libtiff decodes, pages written from each format read back in libtiff as the same samples, and
// every failure is the error kind its header promises.
#include <gtest/gtest.h>
#include <tintwise/tintwise.h>

#include "../oracle/cli_support.h"

namespace {
using namespace cli_support;
using tintwise::ErrorKind;
using tintwise::PixelFormat;

// libtiff's samples of a file's first page (16-bit ones in the host's order).
Samples LibtiffSamples(const std::string& path) {
  Samples s;
  TiffHandle t = OpenTiff(path);
  EXPECT_TRUE(t && ReadSamples(t.get(), s)) << path;
  return s;
}

// Sample c of pixel x in row y of libtiff's samples (8 or 16 bits).
int Sample(const Samples& s, int x, int y, int c) {
  // Rows are handed out as bytes, so a 16-bit sample is copied out with memcpy: reading it through
  // a cast pointer would break the aliasing and alignment rules. Pixel 2, sample 1 of three is
  // sample 2 * 3 + 1 = 7 of its row, bytes 14 and 15.
  const uint8_t* row = s.Row(y);
  if (s.bits == 16) {
    uint16_t v;
    std::memcpy(&v, row + 2 * (size_t(x) * s.spp + c), 2);
    return v;
  }
  return row[size_t(x) * s.spp + c];
}

// The library's side of the comparison. It returns int as Sample does, so 8-bit and 16-bit values
// compare without a cast. Row16 is indexed in samples, not bytes, which is why both returns share
// one index.
int ImageSample(const tintwise::Image& image, int x, int y, int c) {
  const int channels = tintwise::ChannelsOf(image.Format());
  if (tintwise::BytesPerSampleOf(image.Format()) == 2) return image.Row16(y)[x * channels + c];
  return image.Row(y)[x * channels + c];
}

// The first pixel whose samples differ, or "".
std::string FirstDifference(const tintwise::Image& image, const Samples& s) {
  // These checks must come before the loops, which index both sides with the image's own width,
  // height and channel count; a smaller page on libtiff's side would be read past its end.
  if (image.Width() != s.width || image.Height() != s.height) return "sizes differ";
  const int channels = tintwise::ChannelsOf(image.Format());
  if (channels != s.spp) return "samples per pixel differ";
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      for (int c = 0; c < channels; ++c)
        if (ImageSample(image, x, y, c) != Sample(s, x, y, c))
          return "pixel " + std::to_string(x) + "," + std::to_string(y) + " sample " +
                 std::to_string(c) + ": " + std::to_string(ImageSample(image, x, y, c)) +
                 " instead of " + std::to_string(Sample(s, x, y, c));
  return "";
}

struct DecodeCase {
  const char* file;
  PixelFormat format;
};

// Each page's own form, so that no conversion stands between the two decoders.
constexpr DecodeCase kDecodeCases[] = {
    {"rgb-3c-16b.tiff", PixelFormat::Rgb16},
    {"minisblack-1c-16b.tiff", PixelFormat::Grey16},
    {"rgb-3c-8b.tiff", PixelFormat::Rgb8},
    {"minisblack-1c-8b.tiff", PixelFormat::Grey8},
};

TEST(LibraryDecode, PagesInTheirOwnFormHoldLibtiffsSamples) {
  for (const DecodeCase& c : kDecodeCases) {
    const tintwise::File file(Corpus(c.file));
    // Comparing the text with "" rather than testing a bool makes a failure print the first pixel
    // and sample that differ, with both values.
    EXPECT_EQ(FirstDifference(file.Decode(0, c.format), LibtiffSamples(Corpus(c.file))), "")
        << c.file;
  }
}

TEST(LibraryDecode, EightBitPagesWidenedToSixteenBitsFillTheRange) {
  const tintwise::File file(Corpus("rgb-3c-8b.tiff"));
  const tintwise::Image narrow = file.Decode(0, PixelFormat::Rgba8);
  const tintwise::Image wide = file.Decode(0, PixelFormat::Rgba16);
  ASSERT_EQ(wide.Width(), narrow.Width());
  // Multiplying by 257 repeats the byte in both halves of the 16-bit sample: 0 stays 0, 128
  // becomes 32896 and 255 becomes 65535. A plain shift by 8 would stop at 65280. The four samples
  // of each pixel are compared, so alpha has to widen the same way.
  for (int y = 0; y < wide.Height(); ++y)
    for (int x = 0; x < wide.Width() * 4; ++x)
      ASSERT_EQ(wide.Row16(y)[x], narrow.Row(y)[x] * 257) << x << "," << y;
  EXPECT_EQ(narrow.Row(0)[3], 255);  // no alpha in the file: opaque
}

// An image whose samples are all different from their neighbours, alpha included.
tintwise::Image Pattern(PixelFormat format) {
  tintwise::Image image(37, 11, format);
  const int channels = tintwise::ChannelsOf(format);
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width() * channels; ++x) {
      // The first samples of row 0 are 5, 102, 199 and 40 (296 wrapped at 256).
      const int v = (x * 97 + y * 31 + 5) % 256;
      // The 16-bit value fills both bytes, so swapped or dropped halves show up. It cannot wrap:
      // the largest v gives 255 * 251 = 64005, and x is at most 37 * 4 - 1 = 147.
      if (tintwise::BytesPerSampleOf(format) == 2)
        image.Row16(y)[x] = static_cast<uint16_t>(v * 251 + x);
      else
        image.Row(y)[x] = static_cast<uint8_t>(v);
    }
  return image;
}

TEST(LibraryWrite, EachFormatReadsBackInLibtiffAndInTheLibrary) {
  const Scratch scratch;
  for (const PixelFormat format : {PixelFormat::Grey8, PixelFormat::Grey16, PixelFormat::Rgb8,
                                   PixelFormat::Rgba8, PixelFormat::Rgb16, PixelFormat::Rgba16}) {
    const tintwise::Image image = Pattern(format);
    // Each format writes to the same path, so every pass after the first also replaces an existing
    // file.
    const std::string path = scratch / "pattern.tif";
    tintwise::WriteOptions options;
    // LZW loses nothing, so the samples read back can be compared for equality.
    options.compression = tintwise::Compression::Lzw;
    const tintwise::WrittenForm form = tintwise::Save(path, image, options);
    const std::string name = "format " + std::to_string(static_cast<int>(format));
    EXPECT_EQ(form.samplesPerPixel, tintwise::ChannelsOf(format)) << name;
    EXPECT_EQ(form.bitsPerSample, 8 * tintwise::BytesPerSampleOf(format)) << name;
    // First libtiff reads what the library wrote, then the library's own reading is held against
    // libtiff's. A writer and a reader that shared one mistake would agree with each other, but
    // not with libtiff.
    EXPECT_EQ(FirstDifference(image, LibtiffSamples(path)), "") << name;
    EXPECT_EQ(FirstDifference(tintwise::File(path).Decode(0, format), LibtiffSamples(path)), "")
        << name;
  }
}

TEST(LibraryWrite, PagesAddUpAndTheSourcePagesResolutionIsKept) {
  const Scratch scratch;
  const std::string path = scratch / "three.tif";
  tintwise::Writer writer(path);
  tintwise::WriteOptions options;
  // Only the first page gets a resolution; the second is added without options, so the copy below
  // has one source page of each kind.
  options.dpiX = options.dpiY = 150;
  writer.AddPage(Pattern(PixelFormat::Rgb8), options);
  writer.AddPage(Pattern(PixelFormat::Grey8));
  // Nothing is at the path until Commit, so it has to come before the file is opened for reading.
  writer.Commit();
  {
    const tintwise::File two(path);
    tintwise::Writer again(scratch / "copy.tif");
    // The pages are taken in reverse and page 0 twice, so the copy holds grey, RGB, RGB. The
    // options are empty: the 150 dpi expected below can only come from the source file and page
    // index passed last.
    again.AddPage(two.Decode(1, PixelFormat::Grey8), {}, two, 1);
    again.AddPage(two.Decode(0, PixelFormat::Rgb8), {}, two, 0);
    again.AddPage(two.Decode(0, PixelFormat::Rgb8), {}, two, 0);
    again.Commit();
  }
  TiffHandle t = OpenTiff(scratch / "copy.tif");
  ASSERT_TRUE(t);
  EXPECT_EQ(TIFFNumberOfDirectories(t.get()), 3);
  const tintwise::File copy(scratch / "copy.tif");
  ASSERT_EQ(copy.PageCount(), 3);
  EXPECT_EQ(copy.Page(0).dpiX, 0);  // the grey page stated none
  EXPECT_EQ(copy.Page(1).dpiX, 150);
  EXPECT_EQ(copy.Page(2).photometric, tintwise::Photometric::Rgb);
  EXPECT_EQ(copy.Page(0).photometric, tintwise::Photometric::BlackIsZero);
}

TEST(LibraryPages, TagsAreTheDirectorysEntries) {
  const tintwise::File file(Corpus("rgb-3c-8b.tiff"));
  const tintwise::PageInfo page = file.Page(0);
  TiffHandle t = OpenTiff(Corpus("rgb-3c-8b.tiff"));
  ASSERT_TRUE(t);
  bool sawWidth = false;
  for (const tintwise::Tag& tag : page.tags) {
    if (tag.number != TIFFTAG_IMAGEWIDTH) continue;
    sawWidth = true;
    // Type 3 is a 16-bit value and type 4 a 32-bit one, and the width is a single value of either.
    ASSERT_EQ(tag.value.size(), tag.type == 3 ? 2u : 4u);
    // Tag values keep the file's byte order. The low 16 bits are the first two bytes in a
    // little-endian file and the last two in a big-endian one: 300 is 2C 01 in the first, and ends
    // in 01 2C in the second, for both types.
    const int low = file.LittleEndian() ? tag.value[0] : tag.value.back();
    const int high = file.LittleEndian() ? tag.value[1] : tag.value[tag.value.size() - 2];
    EXPECT_EQ(low | high << 8, Tag32(t.get(), TIFFTAG_IMAGEWIDTH));
  }
  // Without this the test would pass when the tags hold no width at all, since the loop would
  // check nothing.
  EXPECT_TRUE(sawWidth);
  EXPECT_EQ(page.width, Tag32(t.get(), TIFFTAG_IMAGEWIDTH));
  EXPECT_EQ(page.compression, tintwise::Compression::None);
  EXPECT_TRUE(page.readable);
}

// A one-pixel grey page whose description claims four gigabytes at an offset past the end.
Bytes PageWithAnOverlongTag() {
  // The four fields of a 12-byte directory entry; value holds either the value itself or, when it
  // needs more than four bytes, its offset in the file.
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  // Entries stand in ascending tag order, as TIFF requires. Tag 273 points at the pixel: 8 bytes
  // of header, 2 of entry count, 10 * 12 of entries and 4 of next-directory offset make 134.
  const Entry entries[] = {{256, 3, 1, 1},   {257, 3, 1, 1}, {258, 3, 1, 8},
                           {259, 3, 1, 1},   {262, 3, 1, 1}, {270, 2, 0xFFFFFFF0u, 0x7FFFFFF0u},
                           {273, 4, 1, 134}, {277, 3, 1, 1}, {278, 3, 1, 1},
                           {279, 4, 1, 1}};
  Bytes file{'I', 'I', 42, 0, 8, 0, 0, 0, static_cast<uint8_t>(std::size(entries)), 0};
  // Writes the low byte first, whatever the host's order, to match the II header. A 16-bit value
  // of 1 put as four bytes is 1, 0, 0, 0, which leaves it in the first two bytes where a reader
  // looks for it.
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  for (const Entry& e : entries) {
    put(e.tag, 2);
    put(e.type, 2);
    put(e.count, 4);
    put(e.value, 4);
  }
  put(0, 4);            // no next directory
  file.push_back(200);  // the pixel, at offset 134
  return file;
}

TEST(LibraryPages, AValuePastTheEndOfTheFileIsCutShort) {
  const Scratch scratch;
  const Bytes bytes = PageWithAnOverlongTag();
  ASSERT_EQ(bytes.size(), 135u);
  WriteFile(scratch / "overlong.tif", bytes);
  const tintwise::File file(scratch / "overlong.tif");
  const tintwise::PageInfo page = file.Page(0);
  ASSERT_EQ(page.tags.size(), 10u);
  EXPECT_EQ(page.tags[5].number, 270);
  // The count stays as the file claims it while the value is empty, so code using a tag must go by
  // the size of value and not by count.
  EXPECT_EQ(page.tags[5].count, 0xFFFFFFF0u);
  EXPECT_TRUE(page.tags[5].value.empty());
  EXPECT_EQ(page.tags[0].value, (Bytes{1, 0}));
  // The bad description does not cost the page: its pixel still decodes.
  EXPECT_EQ(file.Decode(0, PixelFormat::Grey8).Row(0)[0], 200);
}

// Only the library's own error type is caught; another exception leaves the function and fails the
// test. When nothing is thrown the failure is already recorded, so the kind returned then does not
// matter.
ErrorKind KindOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const tintwise::Error& e) {
    return e.Kind();
  }
  ADD_FAILURE() << "no error";
  return ErrorKind::Argument;
}

TEST(LibraryErrors, EachFailureHasItsKind) {
  const Scratch scratch;
  WriteFile(scratch / "text.tif", Bytes{'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f', 'f'});
  // Opening succeeds although the page cannot be decoded; the refusal is kept per page and is
  // thrown only by Decode.
  const tintwise::File refused(Corpus("logluv-3c-16b.tiff"));
  EXPECT_FALSE(refused.Page(0).readable);
  EXPECT_EQ(refused.Page(0).reason, "unsupported compression SGILog (34676)");
  EXPECT_EQ(KindOf([&] { refused.Decode(0, PixelFormat::Rgb8); }), ErrorKind::Unreadable);
  EXPECT_EQ(KindOf([&] { refused.Page(1); }), ErrorKind::NoSuchPage);
  EXPECT_EQ(KindOf([&] { tintwise::File(scratch / "absent.tif"); }), ErrorKind::Open);
  EXPECT_EQ(KindOf([&] { tintwise::File(scratch / "text.tif"); }), ErrorKind::NotTiff);
  tintwise::Image grey16 = Pattern(PixelFormat::Grey16);
  // The image is what is refused here, as a hue of 30 is accepted for an Rgb8 image.
  EXPECT_EQ(KindOf([&] { tintwise::AdjustHsl(grey16, 30, 0, 0); }), ErrorKind::Argument);
  tintwise::Image rgb = Pattern(PixelFormat::Rgb8);
  EXPECT_EQ(KindOf([&] { tintwise::AdjustRgb(rgb, 256, 0, 0); }), ErrorKind::Argument);
  EXPECT_EQ(KindOf([&] { tintwise::Save(scratch / "no/such/dir/x.tif", rgb); }), ErrorKind::Write);
}

TEST(LibraryWrite, AnUncommittedWriterLeavesTheFileAsItWas) {
  const Scratch scratch;
  const std::string path = scratch / "kept.tif";
  WriteFile(path, Bytes{1, 2, 3});
  {
    // The writer goes out of scope with a page added and no Commit. The old bytes must remain, and
    // the directory listing shows that no temporary file is left beside them.
    tintwise::Writer writer(path);
    writer.AddPage(Pattern(PixelFormat::Rgb8));
  }
  EXPECT_EQ(FileBytes(path), (Bytes{1, 2, 3}));
  EXPECT_EQ(scratch.Names(), std::vector<std::string>{"kept.tif"});
}

TEST(LibraryColour, TheOperationsMatchTheTool) {
  const Scratch scratch;
  const tintwise::File file(Corpus("rgb-3c-8b.tiff"));
  tintwise::Image image = file.Decode(0, PixelFormat::Rgb8);
  // A hue of 390 is a full turn plus 30, so it must give what the tool gives for 30. Both
  // adjustments change the image in place, and the tool's two runs follow the same order through
  // hsl.tif, because each step starts from the rounded samples of the one before.
  tintwise::AdjustHsl(image, 390, 10, -5);
  tintwise::AdjustRgb(image, 20, -30, 0);
  ASSERT_EQ(
      RunTintwise({"adjust", "--hsl", "30,10,-5", Corpus("rgb-3c-8b.tiff"), scratch / "hsl.tif"})
          .status,
      0);
  ASSERT_EQ(RunTintwise({"adjust", "--rgb", "20,-30,0", scratch / "hsl.tif", scratch / "both.tif"})
                .status,
            0);
  EXPECT_EQ(FirstDifference(image, LibtiffSamples(scratch / "both.tif")), "");
}
}  // namespace
