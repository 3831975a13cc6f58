// The tintwise tool on real work: what adjust keeps of its input, what convert writes for each
// request (read back by libtiff) and what it says when it writes something else, the outputs as
// a Unix tool leaves them (modes, links, standard input and output, pipes, interruptions), info
// as JSON, and many files at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "cli_support.h"

namespace {
using namespace cli_support;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Counts newline characters, so a last line without one is not counted. The tests use it to show
// that standard error holds exactly the expected number of complete messages.
int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

std::string Tool() {
  return Quote(std::string(TINTWISE_BIN_DIR) + "/tintwise");
}

// Runs a shell line; the tool is $T.
RunResult Shell(const std::string& line) {
  // T is set before the parentheses, so the subshell sees $T, and the redirection follows them, so
  // it covers the whole line, pipelines and lists included. A redirection inside the line still
  // wins for its own command.
  return RunShell(
      [&](const std::string& redirect) { return "T=" + Tool() + "; (" + line + ")" + redirect; });
}

// The bytes step by 7 modulo 256, e.g. index 37 holds 259 - 256 = 3. They are a pattern and not a
// real profile, so an equal result shows that the tool passes the profile on byte for byte.
const Bytes kProfile = [] {
  Bytes b(600);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7);
  return b;
}();

// Three LZW pages (with differencing) of 240 dpi, each with an ICC profile, an EXIF directory,
// descriptive texts and a page name of its own; colours differ from page to page.
void WriteRichFile(const std::string& path, int width = 40, int height = 30) {
  // ASSERT_* may stand here because the function returns void, but a failure leaves only this
  // function: the calling test goes on with whatever file there is.
  TiffHandle t(TIFFOpen(path.c_str(), "w"));
  ASSERT_TRUE(t);
  for (int page = 0; page < 3; ++page) {
    uint64_t exif = 0;
    // The EXIF directory goes out before its page because the page must store its offset:
    // TIFFWriteCustomDirectory puts that offset in exif, and the EXIFIFD tag below records it.
    TIFFCreateEXIFDirectory(t.get());
    TIFFSetField(t.get(), EXIFTAG_DATETIMEORIGINAL, "2026:12:24 10:00:00");
    ASSERT_TRUE(TIFFWriteCustomDirectory(t.get(), &exif));
    // The EXIF directory's fields are freed here; a new directory alone would leak them.
    TIFFFreeDirectory(t.get());
    // Switches the handle back to the ordinary TIFF fields; until then it holds an EXIF directory,
    // which does not know tags such as the image width.
    TIFFCreateDirectory(t.get());
    TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t.get(), TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // Must follow the compression: the predictor is a field of the codec, and libtiff knows it
    // only once LZW has been chosen.
    TIFFSetField(t.get(), TIFFTAG_PREDICTOR, 2);
    TIFFSetField(t.get(), TIFFTAG_XRESOLUTION, 240.0);
    TIFFSetField(t.get(), TIFFTAG_YRESOLUTION, 240.0);
    TIFFSetField(t.get(), TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // TIFFSetField takes variable arguments, which are not converted to the type it expects, so
    // the count is cast to the 32-bit type that libtiff reads here.
    TIFFSetField(t.get(), TIFFTAG_ICCPROFILE, static_cast<uint32_t>(kProfile.size()),
                 kProfile.data());
    TIFFSetField(t.get(), TIFFTAG_IMAGEDESCRIPTION, "a test page");
    TIFFSetField(t.get(), TIFFTAG_MAKE, "Maker");
    TIFFSetField(t.get(), TIFFTAG_ARTIST, "Someone");
    TIFFSetField(t.get(), TIFFTAG_PAGENAME, ("page " + std::to_string(page)).c_str());
    // Two values: the page's number, counted from 0, and the total of pages.
    TIFFSetField(t.get(), TIFFTAG_PAGENUMBER, page, 3);
    TIFFSetField(t.get(), TIFFTAG_EXIFIFD, exif);
    TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, std::min(height, 64));
    Bytes row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // At the default 40 x 30 nothing wraps: red reaches 39 * 6 = 234, green 29 * 8 = 232, and
        // blue is 0, 80 or 160 by page. A larger picture would wrap at 256.
        row[3 * x] = static_cast<uint8_t>(x * 6);
        row[3 * x + 1] = static_cast<uint8_t>(y * 8);
        row[3 * x + 2] = static_cast<uint8_t>(page * 80);
      }
      ASSERT_GE(TIFFWriteScanline(t.get(), row.data(), y, 0), 0);
    }
    // Finishes this page and leaves the handle ready for the next one, so the loop appends three
    // pages to one file.
    ASSERT_TRUE(TIFFWriteDirectory(t.get()));
  }
}

// The text belongs to the TIFF handle, so it is copied into the result. A missing tag gives
// "(none)", which makes a failed comparison readable.
std::string TextTag(TIFF* t, ttag_t tag) {
  const char* text = nullptr;
  return TIFFGetField(t, tag, &text) && text ? text : "(none)";
}

// A missing tag gives -1, which no resolution in these tests equals.
float FloatTag(TIFF* t, ttag_t tag) {
  float v = 0;
  return TIFFGetField(t, tag, &v) ? v : -1;
}

// Copies the profile, since libtiff's pointer is good only while the handle holds this directory.
// A page without a profile gives an empty result, which differs from kProfile.
Bytes Profile(TIFF* t) {
  uint32_t count = 0;
  const uint8_t* data = nullptr;
  if (!TIFFGetField(t, TIFFTAG_ICCPROFILE, &count, &data)) return {};
  return Bytes(data, data + count);
}

// Reading the EXIF directory replaces the page as the handle's current directory, so tags of the
// page can no longer be read from this handle. Call it last, or open the file again.
std::string ExifDateTimeOriginal(TIFF* t) {
  toff_t offset = 0;
  if (!TIFFGetField(t, TIFFTAG_EXIFIFD, &offset) || !TIFFReadEXIFDirectory(t, offset))
    return "(no EXIF)";
  return TextTag(t, EXIFTAG_DATETIMEORIGINAL);
}

// The picture of every page, as libtiff reads it.
std::vector<Rgba> Pictures(const std::string& path) {
  // Stops at the first page that cannot be decoded and returns those before it; a file that does
  // not open gives none. A check of the size therefore also checks that every expected page
  // decodes.
  std::vector<Rgba> pages;
  TiffHandle t = OpenTiff(path);
  if (!t) return pages;
  do {
    Rgba image;
    if (!ReadRgba(t.get(), image)) break;
    pages.push_back(image);
  } while (TIFFReadDirectory(t.get()));
  return pages;
}

TEST(TintwiseAdjustKeeps, EveryPageWithItsCompressionResolutionProfileExifAndTexts) {
  Scratch dir;
  const std::string in = dir / "rich.tif", out = dir / "out.tif";
  WriteRichFile(in);
  const RunResult r = RunTintwise({"adjust", "--hsl", "30,0,0", in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<Rgba> before = Pictures(in), after = Pictures(out);
  ASSERT_EQ(after.size(), 3u);
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    // Without this check, a tool that merely copied the file would pass all the comparisons of
    // tags below.
    EXPECT_NE(FirstDifference(after[page], before[page]), "") << "the page was adjusted";
    // A new handle for each page, because ExifDateTimeOriginal at the end of the loop leaves the
    // old one on the EXIF directory.
    TiffHandle t = OpenTiff(out);
    ASSERT_TRUE(t && TIFFSetDirectory(t.get(), static_cast<tdir_t>(page)));
    struct Expected {
      ttag_t tag;
      int value;
    };
    for (const Expected& e :
         {Expected{TIFFTAG_COMPRESSION, COMPRESSION_LZW}, Expected{TIFFTAG_PREDICTOR, 2},
          Expected{TIFFTAG_BITSPERSAMPLE, 8}, Expected{TIFFTAG_SAMPLESPERPIXEL, 3},
          Expected{TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB},
          Expected{TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH}})
      EXPECT_EQ(Tag16(t.get(), e.tag), e.value) << "tag " << e.tag;
    EXPECT_EQ(FloatTag(t.get(), TIFFTAG_XRESOLUTION), 240.0f);
    EXPECT_EQ(FloatTag(t.get(), TIFFTAG_YRESOLUTION), 240.0f);
    EXPECT_EQ(Profile(t.get()), kProfile);
    EXPECT_EQ(TextTag(t.get(), TIFFTAG_IMAGEDESCRIPTION), "a test page");
    EXPECT_EQ(TextTag(t.get(), TIFFTAG_MAKE), "Maker");
    EXPECT_EQ(TextTag(t.get(), TIFFTAG_ARTIST), "Someone");
    EXPECT_EQ(TextTag(t.get(), TIFFTAG_PAGENAME), "page " + std::to_string(page));
    uint16_t number = 0, count = 0;
    EXPECT_TRUE(TIFFGetField(t.get(), TIFFTAG_PAGENUMBER, &number, &count));
    EXPECT_EQ(number, page);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(ExifDateTimeOriginal(t.get()), "2026:12:24 10:00:00");
  }
  // tiffdump counts the same directories.
  const RunResult dump = Shell("tiffdump " + Quote(out) + " | grep -c '^Directory'");
  EXPECT_EQ(dump.out, "3\n");
}

// What libtiff reads of the first page of a file.
struct Form {
  // The fields hold the plain TIFF tag values, and the tables below list them in this order: {5,
  // 8, 3, 2} is LZW, 8 bits, 3 samples, RGB. Photometric 0 is white-is-zero, 1 black-is-zero, 3
  // palette, 5 CMYK and 6 YCbCr. They are ints so that -1 can stand for a file that does not open.
  int compression, bits, samples, photometric;
};

Form FormOf(const std::string& path) {
  TiffHandle t = OpenTiff(path);
  if (!t) return {-1, -1, -1, -1};
  return {Tag16(t.get(), TIFFTAG_COMPRESSION), Tag16(t.get(), TIFFTAG_BITSPERSAMPLE),
          Tag16(t.get(), TIFFTAG_SAMPLESPERPIXEL), Tag16(t.get(), TIFFTAG_PHOTOMETRIC)};
}

// Puts the four values into one string, so that a failed comparison shows both whole forms, such
// as "4/1/1/0" against "5/8/3/2".
std::string Text(const Form& f) {
  return std::to_string(f.compression) + "/" + std::to_string(f.bits) + "/" +
         std::to_string(f.samples) + "/" + std::to_string(f.photometric);
}

TEST(TintwiseAdjustKeeps, TheFormOfEachKindOfInputOrSaysWhyNot) {
  Scratch dir;
  struct Case {
    const char* input;
    // Needs at least two entries, because the trace message below prints options[1].
    std::vector<std::string> options;
    Form want;
    const char* warning;  // "" when the form is kept
  };
  // The same input can keep or lose its form depending on the change. An 8-bit grey page stays {1,
  // 8, 1, 1} under a hue turn, but adding 40 to red gives colour, so it becomes {1, 8, 3, 2} with
  // a warning. A palette page can take added red and remain a palette page.
  const Case cases[] = {
      // A hue turn leaves black and white alone: the scan stays a G4 scan.
      {"imagemagick_group4.tiff", {"--hsl", "30,0,0"}, {4, 1, 1, 0}, ""},
      // Colour cannot be bilevel: the nearest lossless form, said so.
      {"imagemagick_group4.tiff",
       {"--rgb", "0,0,-255"},
       {5, 8, 3, 2},
       "written with compression lzw (not g4), bits 8 (not 1), samples 3 (not 1)"},
      {"minisblack-1c-8b.tiff", {"--hsl", "90,0,0"}, {1, 8, 1, 1}, ""},
      {"minisblack-1c-8b.tiff", {"--rgb", "40,0,0"}, {1, 8, 3, 2}, "photometric rgb (not"},
      {"palette-1c-8b.tiff", {"--rgb", "10,0,0"}, {1, 8, 1, 3}, ""},
      {"quad-tile.jpg.tiff", {"--hsl", "10,0,0"}, {7, 8, 3, 6}, ""},
      {"rgb-3c-8b.tiff", {"--rgb", "1,1,1", "--compression", "PackBits"}, {32773, 8, 3, 2}, ""},
      {"rgb-3c-16b.tiff", {"--rgb", "1,1,1"}, {1, 16, 3, 2}, ""},
      {"minisblack-1c-16b.tiff", {"--hsl", "30,0,0"}, {1, 16, 1, 1}, ""},
      // A JPEG page holds 8-bit samples: said so.
      {"rgb-3c-16b.tiff",
       {"--rgb", "1,1,1", "--compression", "jpeg"},
       {7, 8, 3, 2},
       "bits 8 (not 16)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + c.options[1]);
    const std::string out = dir / "out.tif";
    std::vector<std::string> args = {"adjust"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {Corpus(c.input), out});
    const RunResult r = RunTintwise(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Text(FormOf(out)), Text(c.want));
    if (*c.warning) {
      EXPECT_TRUE(Contains(r.err, "tintwise: " + out + ": the input's form cannot be written"))
          << r.err;
      EXPECT_TRUE(Contains(r.err, c.warning)) << r.err;
      // Exactly one line, so the two parts looked for above belong to the same message.
      EXPECT_EQ(Lines(r.err), 1) << r.err;
    } else {
      // Silence is part of the contract: a form that was kept must not produce a message.
      EXPECT_EQ(r.err, "");
    }
  }
}

// The first quantization table segment of a file's JPEG data.
Bytes FirstQuantizationTable(const std::string& path) {
  // A segment with one 8-bit table takes 69 bytes: 2 for the marker FF DB, 2 for the length, 1 for
  // precision and table number, and 64 values. The search runs over the raw file, so it does not
  // matter where libtiff stored the table. Writing the bound as i + 69 <= size keeps a file
  // shorter than 69 bytes from underflowing; it gives an empty result.
  const Bytes bytes = FileBytes(path);
  for (size_t i = 0; i + 69 <= bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDB)
      return Bytes(bytes.begin() + i, bytes.begin() + i + 69);
  return {};
}

TEST(TintwiseAdjustKeeps, TheQualityAJpegPageWasMadeWith) {
  Scratch dir;
  // A JPEG stream does not record its quality setting, but the quality scales the quantization
  // tables. An equal first table after adjust therefore shows that the page was encoded again at
  // the quality of its input.
  for (const int quality : {25, 60, 92}) {
    SCOPED_TRACE(quality);
    const std::string made = dir / "made.tif", adjusted = dir / "adjusted.tif";
    ASSERT_EQ(RunTintwise({"convert", "--compression", "jpeg", "--jpeg-quality",
                           std::to_string(quality), Corpus("rgb-3c-8b.tiff"), made})
                  .status,
              0);
    ASSERT_EQ(RunTintwise({"adjust", "--hsl", "10,0,0", made, adjusted}).status, 0);
    // Guards the next comparison: if no table were found in either file, two empty results would
    // compare equal.
    EXPECT_FALSE(FirstQuantizationTable(made).empty());
    EXPECT_EQ(FirstQuantizationTable(adjusted), FirstQuantizationTable(made));
  }
}

// Each case starts from the same 8-bit RGB page. Asking for g4 alone gives {4, 1, 1, 0} in
// silence; adding --bits 8 contradicts a fax compression, so the depth wins, the page becomes {1,
// 8, 3, 2} and the message names the compression. Each request is then repeated with --strict.
TEST(TintwiseConvert, EachRequestIsWrittenOrItsSubstitutionNamed) {
  Scratch dir;
  struct Case {
    std::vector<std::string> options;
    Form want;
    const char* warning;  // "" when written as asked
  };
  const Case cases[] = {
      // A fax compression makes the page bilevel unless the depth or samples say otherwise.
      {{"--compression", "g4"}, {4, 1, 1, 0}, ""},
      {{"--compression", "g3"}, {3, 1, 1, 0}, ""},
      {{"--compression", "Huffman"}, {2, 1, 1, 0}, ""},
      {{"--compression", "g4", "--bits", "8"}, {1, 8, 3, 2}, "compression none (not g4)"},
      {{"--photometric", "black-is-zero", "--bits", "8"}, {1, 8, 1, 1}, ""},
      {{"--photometric", "white-is-zero", "--bits", "8"},
       {1, 8, 1, 1},
       "photometric black-is-zero (not white-is-zero)"},
      {{"--photometric", "ycbcr"}, {1, 8, 3, 2}, "photometric rgb (not ycbcr)"},
      {{"--photometric", "palette"}, {1, 8, 1, 3}, ""},
      {{"--bits", "4"}, {1, 4, 1, 3}, ""},
      {{"--bits", "16"}, {1, 16, 3, 2}, ""},
      {{"--bits", "2", "--samples", "3"}, {1, 8, 3, 2}, "bits 8 (not 2)"},
      {{"--compression", "jpeg"}, {7, 8, 3, 6}, ""},
      {{"--compression", "jpeg", "--photometric", "rgb"}, {7, 8, 3, 2}, ""},
      {{"--compression", "jpeg", "--photometric", "black-is-zero"}, {7, 8, 1, 1}, ""},
      {{"--compression", "jpeg", "--photometric", "palette"},
       {7, 8, 3, 6},
       "samples 3 (not 1), photometric ycbcr (not palette)"},
      {{"--compression", "lzw", "--photometric", "cmyk"}, {5, 8, 4, 5}, ""},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& o : c.options) label += o + " ";
    SCOPED_TRACE(label);
    const std::string out = dir / "out.tif";
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {Corpus("rgb-3c-8b.tiff"), out});
    const RunResult r = RunTintwise(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Text(FormOf(out)), Text(c.want));
    if (*c.warning) {
      // Unlike the adjust test, this joins the expected text directly to "written with", so it
      // must be the start of the list of substitutions, in the tool's order.
      EXPECT_TRUE(Contains(r.err, "tintwise: " + out + ": written with " + c.warning)) << r.err;
      EXPECT_EQ(Lines(r.err), 1) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
    // --strict refuses the same request, and writes nothing.
    fs::remove(out);
    // The option goes in right after the subcommand, ahead of the others. The earlier output was
    // removed first, so the existence check below speaks only of this run.
    args.insert(args.begin() + 1, "--strict");
    const RunResult strict = RunTintwise(args);
    // A refused substitution is exit 1, distinct from the 2 that these tests expect for an input
    // that cannot be read and the 3 for an output that cannot be created.
    EXPECT_EQ(strict.status, *c.warning ? 1 : 0) << strict.err;
    EXPECT_EQ(fs::exists(out), !*c.warning);
    if (*c.warning) {
      EXPECT_TRUE(Contains(strict.err, "not written (--strict)")) << strict.err;
    }
  }
}

TEST(TintwiseConvert, GreyIsRealGreyAndEveryPageIsConverted) {
  Scratch dir;
  const std::string in = dir / "rich.tif", grey = dir / "grey.tif", all = dir / "all.tif";
  WriteRichFile(in);
  ASSERT_EQ(
      RunTintwise({"convert", "--page", "0", "--photometric=black-is-zero", "--bits=8", in, grey})
          .status,
      0);
  const std::vector<Rgba> pictures = Pictures(grey);
  // Page numbers start at 0 on the command line, and choosing one page of three must give a file
  // with a single page.
  ASSERT_EQ(pictures.size(), 1u);
  const Rgba& g = pictures[0];
  int levels = 0;
  // Counts the distinct grey levels: seen marks each value the first time it occurs, and equal
  // channels, asserted for each pixel, make the red one enough to look at.
  std::vector<bool> seen(256);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) {
      const uint8_t* p = g.At(x, y);
      ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]);
      if (!seen[p[0]]) ++levels;
      seen[p[0]] = true;
    }
  EXPECT_GT(levels, 16) << "the greys of the picture, not a palette's few";

  // Both spellings must select all three pages. The second run writes over the file of the first.
  for (const std::vector<std::string>& pages :
       {std::vector<std::string>{"--page", "all"}, std::vector<std::string>{"--all-pages"}}) {
    std::vector<std::string> args = {"convert", "--compression", "packbits"};
    args.insert(args.end(), pages.begin(), pages.end());
    args.insert(args.end(), {in, all});
    ASSERT_EQ(RunTintwise(args).status, 0);
    EXPECT_EQ(Pictures(all).size(), 3u);
    EXPECT_EQ(FormOf(all).compression, COMPRESSION_PACKBITS);
  }
}

// The mask drops the file type and keeps the permission, set-id and sticky bits. A file that is
// missing gives 0, which no case expects.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(TintwiseOutputs, NewFilesFollowTheUmaskAndAReplacedFileKeepsItsMode) {
  Scratch dir;
  struct Case {
    const char* umask;
    int existing;  // 0: no file before
    mode_t want;
  };
  // A new file gets 0666 without the bits of the umask: 022 gives 0644, 002 gives 0664 and 077
  // gives 0600. For a file that was there the umask plays no part, so 0664 survives even 077.
  const Case cases[] = {{"022", 0, 0644},    {"002", 0, 0664},    {"077", 0, 0600},
                        {"077", 0664, 0664}, {"022", 0640, 0640}, {"000", 0600, 0600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("umask ") + c.umask + " existing " + std::to_string(c.existing));
    const std::string out = dir / "out.tif";
    fs::remove(out);
    if (c.existing) {
      // The mode is then set with chmod, which ignores the umask; the mode of a freshly created
      // file would depend on the umask of the test process.
      WriteFile(out, {1, 2, 3});
      ::chmod(out.c_str(), static_cast<mode_t>(c.existing));
    }
    const RunResult r = RunTintwise({"convert", Corpus("rgb-3c-8b.tiff"), out}, 20,
                                    std::string("umask ") + c.umask);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ModeOf(out), c.want);
    // The content must have changed, since an output left alone would keep its mode too.
    EXPECT_NE(FileBytes(out), (Bytes{1, 2, 3}));
  }
  // Only the output remains, so the runs left no temporary file beside it.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.tif"});
}

TEST(TintwiseOutputs, ALinkedOutputIsWrittenThroughAndStaysALink) {
  Scratch dir;
  const std::string target = dir / "target.tif", link = dir / "link.tif";
  // These three bytes are not a TIFF file, so FormOf(target) would give -1 if the tool did not
  // write through the link.
  WriteFile(target, {1, 2, 3});
  fs::create_symlink(target, link);
  const RunResult r = RunTintwise({"convert", Corpus("rgb-3c-8b.tiff"), link});
  ASSERT_EQ(r.status, 0) << r.err;
  // A save that renamed its new file over the link's own name would turn the link into a regular
  // file and leave the target old.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), target);
  EXPECT_EQ(FormOf(target).compression, COMPRESSION_NONE);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"link.tif", "target.tif"}));
}

TEST(TintwiseOutputs, ADashIsStandardInputAndOutput) {
  Scratch dir;
  const std::string in = dir / "rich.tif", out = dir / "out.tif";
  WriteRichFile(in);
  // The tool stands last in the pipeline, so the status is its own and not that of cat. Its binary
  // output goes to a file and does not mix with the captured text.
  const RunResult r = Shell("cat " + Quote(in) + " | $T adjust --rgb 10,0,0 - - > " + Quote(out));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Pictures(out).size(), 3u);
  EXPECT_EQ(FormOf(out).compression, COMPRESSION_LZW);
  const RunResult info = Shell("$T info - < " + Quote(in));
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(Contains(info.out, "pages: 3")) << info.out;
  const RunResult text = Shell("echo not a tiff | $T convert - " + Quote(out));
  EXPECT_EQ(text.status, 2);
  EXPECT_TRUE(Contains(text.err, "tintwise: standard input: not a TIFF file")) << text.err;
  // The bad input must be found before the output is touched, or the picture of the earlier run
  // would be lost.
  EXPECT_EQ(Pictures(out).size(), 3u) << "the old output stays";
  // Nothing of the spooled input is left behind.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"out.tif", "rich.tif"}));
}

TEST(TintwiseOutputs, AnOutputThatCannotSeekIsRefused) {
  Scratch dir;
  const std::string fifo = dir / "fifo.tif";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The tool's status comes out on stderr: the shell's own would be the reader's.
  for (const std::string& output : {std::string("/dev/stdout"), fifo}) {
    SCOPED_TRACE(output);
    // Nothing reads the named pipe, so a tool that simply opened it for writing would wait for a
    // reader; it has to refuse it without that. For /dev/stdout the pipe to wc is the output.
    const RunResult r = Shell("{ $T convert " + Quote(Corpus("rgb-3c-8b.tiff")) + " " +
                              Quote(output) + "; echo \"status $?\" >&2; } | wc -c");
    EXPECT_TRUE(Contains(r.err, "Cannot create file \"" + output + "\". It cannot seek")) << r.err;
    EXPECT_TRUE(Contains(r.err, "status 3")) << r.err;
    // stoi skips the leading blanks that some versions of wc print before the count.
    EXPECT_EQ(std::stoi(r.out), 0) << "nothing reaches the pipe";
  }
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"fifo.tif"});
}

// The signal comes while the image is being written into the temporary file of the save; should
// the save be put in place before it is handled, the work is done and the status says so.
TEST(TintwiseOutputs, AnInterruptedSaveLeavesOnlyTheOldOutput) {
  // The input lives in a directory of its own, so that dir holds nothing but the output and the
  // temporary file of the save.
  Scratch source, dir;
  const std::string in = source / "large.tif", out = dir / "out.tif";
  // The size makes the save last long enough for the polling below to catch it.
  WriteRgbPage(in, 4000, 3000, 7);
  const Bytes old = FileBytes(Corpus("palette-1c-8b.tiff"));
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    // A run that ends before it is seen saving (a loaded machine) says nothing: it is run again.
    bool saving = false;
    for (int attempt = 0; attempt < 5 && !saving; ++attempt) {
      // Restored for each attempt, because a run that finished unseen has already replaced it.
      WriteFile(out, old);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      // The child becomes the tool directly, without a shell between, so the signal sent to its
      // process id reaches the tool. If exec fails, _exit ends the child without running the test
      // program's exit handlers a second time.
      if (child == 0) {
        const std::string tool = std::string(TINTWISE_BIN_DIR) + "/tintwise";
        ::execl(tool.c_str(), tool.c_str(), "adjust", "--compression", "lzw", "--hsl", "20,0,0",
                in.c_str(), out.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
      }
      int raw = 0;
      // Polls every millisecond until a ~TW file with content appears or the child ends. The file
      // may be renamed or removed between the listing and the size query, hence the error_code
      // overload, which does not throw.
      for (bool ended = false; !saving && !ended;) {
        for (const std::string& name : dir.Names()) {
          std::error_code gone;
          saving = saving || (name.rfind("~TW", 0) == 0 && fs::file_size(dir / name, gone) > 0);
        }
        // This reaps a child that has ended, so it runs only while no save has been seen. Once one
        // is seen the child is still unreaped, and its process id cannot pass to another process
        // before the kill below, even if it has exited by then.
        if (!saving) ended = ::waitpid(child, &raw, WNOHANG) == child;
        if (!saving && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // Here the child has already been reaped, so it must be neither signalled nor waited for
      // again.
      if (!saving) continue;
      ::kill(child, signal);
      ASSERT_EQ(::waitpid(child, &raw, 0), child);
      // The tool has to handle the signal and exit by itself; a process killed by the signal fails
      // here.
      ASSERT_TRUE(WIFEXITED(raw));
      if (WEXITSTATUS(raw) == 0) {
        EXPECT_EQ(FormOf(out).compression, COMPRESSION_LZW) << "done: the new output";
      } else {
        // The shell's convention for an interrupted command: 130 for SIGINT (2) and 143 for
        // SIGTERM (15).
        EXPECT_EQ(WEXITSTATUS(raw), 128 + signal);
        EXPECT_EQ(FileBytes(out), old);
      }
      // Holds for both outcomes: the temporary file is either put in place or removed.
      EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.tif"});
    }
    EXPECT_TRUE(saving);
  }
}

TEST(TintwiseInfo, JsonIsOneParsableObjectPerFile) {
  Scratch dir;
  // The quotation marks in the name make the test fail if the tool does not escape strings in its
  // JSON.
  const std::string rich = dir / "rich \"quoted\".tif", text = dir / "text.tif";
  WriteRichFile(rich);
  WriteFile(text, Bytes(100, 'x'));
  // The script parses each line by itself, so an object spread over several lines fails. Python
  // keeps the keys in the order they were read, so comparing the lists fixes the order of the keys
  // as well as their names. A file that cannot be read still has all the keys, with an empty
  // page_list.
  const std::string check =
      "import json, sys\n"
      "files = [json.loads(line) for line in sys.stdin]\n"
      "keys = ['file', 'file_bytes', 'pages', 'format', 'error', 'page_list']\n"
      "page_keys = ['page', 'width', 'height', 'bits_per_sample', 'samples_per_pixel',\n"
      "  'compression', 'photometric', 'dpi_x', 'dpi_y', 'resolution_unit', 'orientation',\n"
      "  'predictor', 'planar', 'tile_width', 'tile_length', 'rows_per_strip', 'sample_format',\n"
      "  'subfile_type', 'icc', 'exif', 'gps', 'xmp', 'iptc', 'pixel_format',\n"
      "  'alpha', 'readable', 'reason']\n"
      "assert [list(f) for f in files] == [keys] * 4, files\n"
      "assert all(list(p) == page_keys for f in files for p in f['page_list'])\n"
      "rich, refused, text, rgb = files\n"
      "assert rich['file'].endswith('rich \"quoted\".tif') and rich['pages'] == 3\n"
      "assert [p['page'] for p in rich['page_list']] == [0, 1, 2]\n"
      "assert rich['page_list'][1]['dpi_x'] == 240 and rich['page_list'][1]['compression'] == "
      "'lzw'\n"
      "assert rich['page_list'][0]['resolution_unit'] == 'inch' and rich['error'] is None\n"
      "assert not refused['page_list'][0]['readable']\n"
      "assert 'SGILog' in refused['page_list'][0]['reason']\n"
      "assert text['error'].endswith('not a TIFF file (too short)') or 'not a TIFF' in "
      "text['error']\n"
      "assert text['page_list'] == []\n"
      "assert rgb['page_list'][0]['dpi_x'] is None and rgb['page_list'][0]['readable']\n"
      "print('ok')\n";
  WriteFile(dir / "check.py", Bytes(check.begin(), check.end()));
  // The output goes through a file and not a pipe, so that the tool's status can be saved in s
  // before python3 runs. If the script succeeds the line exits with s; if it fails, with the
  // script's status.
  const RunResult r = Shell(
      "$T info --json --all-pages " + Quote(rich) + " " + Quote(Corpus("logluv-3c-16b.tiff")) +
      " " + Quote(text) + " " + Quote(Corpus("rgb-3c-8b.tiff")) + " > " + Quote(dir / "j") +
      "; s=$?; python3 " + Quote(dir / "check.py") + " < " + Quote(dir / "j") + " && exit $s");
  EXPECT_EQ(r.out, "ok\n") << r.err;
  EXPECT_EQ(r.status, 2) << "an unreadable file is exit 2";
}

TEST(TintwiseInfo, SeveralFilesInBlocksHeadedByTheirNamesWithoutDecoding) {
  Scratch dir;
  const std::string rich = dir / "rich.tif";
  WriteRichFile(rich);
  // A page whose data is gone is still described from its directory.
  Bytes cut = FileBytes(Corpus("int8_rgb.tif"));
  cut.resize(cut.size() - 5000);
  WriteFile(dir / "cut.tif", cut);
  const RunResult r =
      RunTintwise({"info", "--all-pages", rich, dir / "cut.tif", Corpus("fax4.tiff")});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.out, rich + ":\npages: 3\nformat: tiff\npage: 0\n")) << r.out;
  // The / binds tighter than the +, so the path is joined first and the texts are added around it.
  EXPECT_TRUE(Contains(r.out, "\n" + dir / "cut.tif" + ":\npages: 1\nformat: tiff\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "readable: no: the file is truncated")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\n" + Corpus("fax4.tiff") + ":\n")) << r.out;
  size_t blank = 0;
  // Moves on by one character, so overlapping matches count: three newlines in a row would count
  // as two, and a doubled blank line fails the test. Three blocks need two separators.
  for (size_t at = r.out.find("\n\n"); at != std::string::npos; at = r.out.find("\n\n", at + 1))
    ++blank;
  EXPECT_EQ(blank, 2u) << "a blank line between blocks";
  EXPECT_TRUE(Contains(r.err, "cut.tif: page 0 cannot be decoded: the file is truncated")) << r.err;
}

TEST(TintwiseMany, TenFilesOneBrokenThroughAdjust) {
  Scratch dir;
  // The output directory is not made here, so the tool has to create it.
  std::vector<std::string> args = {"adjust",    "--rgb",    "0,0,30", "--output-dir",
                                   dir / "out", "--suffix", "-blue"};
  for (int i = 0; i < 10; ++i) {
    const std::string in = dir / ("in" + std::to_string(i) + ".tif");
    if (i == 6)
      WriteFile(in, Bytes(50, 'x'));
    else
      WriteRichFile(in);
    args.push_back(in);
  }
  const RunResult r = RunTintwise(args, 60);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(Contains(r.err, "tintwise: " + dir / "in6.tif" + ": not a TIFF file")) << r.err;
  EXPECT_TRUE(Contains(r.err, "tintwise: 9 of 10 files written to " + dir / "out" + "; 1 failed"))
      << r.err;
  // One line for the broken file and one for the summary; the nine good files are not mentioned.
  EXPECT_EQ(Lines(r.err), 2) << r.err;
  std::vector<std::string> want;
  for (int i = 0; i < 10; ++i)
    if (i != 6) want.push_back("in" + std::to_string(i) + "-blue.tif");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "out")) names.push_back(e.path().filename());
  // A directory is listed in no fixed order. The expected names are already sorted because the
  // numbers have one digit; an in10 would sort before in2 and need a sort of its own.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, want);
  const std::vector<Rgba> before = Pictures(dir / "in0.tif");
  for (const std::string& name : want) {
    const std::vector<Rgba> after = Pictures(dir / "out" + "/" + name);
    ASSERT_EQ(after.size(), 3u) << name;
    // The good inputs are identical, so the first one serves for all. Page 0 has blue 0, so 30 is
    // expected; the minimum states the clamping for brighter input.
    EXPECT_EQ(after[0].At(0, 0)[2], std::min(255, before[0].At(0, 0)[2] + 30)) << name;
  }
}

TEST(TintwiseInput, AnImageTooLargeToWorkOnIsTheInputsProblem) {
  Scratch dir;
  const std::string in = dir / "huge.tif", out = dir / "out.tif";
  {
    // A valid Group 4 page of 30000 x 30000 white pixels: a few kilobytes.
    TiffHandle t(TIFFOpen(in.c_str(), "w"));
    ASSERT_TRUE(t);
    TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, 30000);
    TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, 30000);
    TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t.get(), TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, 30000);
    // One bit for each pixel makes 3750 bytes a row, and under white-is-zero a 0 bit is white.
    Bytes row(30000 / 8, 0);
    for (int y = 0; y < 30000; ++y) ASSERT_GE(TIFFWriteScanline(t.get(), row.data(), y, 0), 0);
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"adjust", "--rgb", "1,2,3", in, out},
        std::vector<std::string>{"convert", "--photometric", "rgb", in, out}}) {
    SCOPED_TRACE(args[0]);
    const RunResult r = RunTintwise(args, 60);
    EXPECT_EQ(r.status, 2);
    // The whole of standard error is compared, so the message must be the only one and must name
    // the input, not the output.
    EXPECT_EQ(r.err, "tintwise: " + in + ": an image of 30000 \u00D7 30000 pixels is too large\n");
    EXPECT_FALSE(fs::exists(out));
  }
  // Bilevel to bilevel needs no wide buffer.
  EXPECT_EQ(RunTintwise({"convert", "--compression", "g4", in, out}, 60).status, 0);
}

TEST(TintwiseUsage, ValuesAsUsersTypeThem) {
  Scratch dir;
  const std::string out = dir / "out.tif", png = dir / "out.png";
  struct Case {
    std::vector<std::string> args;
    Form want;
  };
  const Case cases[] = {
      {{"convert", "--compression=LZW", Corpus("rgb-3c-8b.tiff"), out}, {5, 8, 3, 2}},
      {{"convert", "--compression", "G4", Corpus("rgb-3c-8b.tiff"), out}, {4, 1, 1, 0}},
      {{"convert", "--photometric=Black-Is-Zero", "--bits=8", Corpus("rgb-3c-8b.tiff"), out},
       {1, 8, 1, 1}},
  };
  for (const Case& c : cases) {
    const RunResult r = RunTintwise(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Text(FormOf(out)), Text(c.want));
  }
  // A hue turn of any size, the same as its remainder of a full turn.
  const std::string a = dir / "a.tif", b = dir / "b.tif";
  ASSERT_EQ(RunTintwise({"adjust", "--hsl", "30,0,0", Corpus("rgb-3c-8b.tiff"), a}).status, 0);
  // Each value leaves 30 after whole turns: 390 - 360, -330 + 360 and 1110 - 3 * 360. Comparing
  // bytes also requires that the output holds nothing that varies between runs.
  for (const char* hue : {"390,0,0", "-330,0,0", "+1110,0,0"}) {
    ASSERT_EQ(RunTintwise({"adjust", "--hsl", hue, Corpus("rgb-3c-8b.tiff"), b}).status, 0) << hue;
    EXPECT_EQ(FileBytes(a), FileBytes(b)) << hue;
  }
  // The ending of the name does not choose the format: the file is written as TIFF with a warning,
  // and the run still counts as a success.
  const RunResult r = RunTintwise({"convert", Corpus("rgb-3c-8b.tiff"), png});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "tintwise: warning: " + png +
                       " does not end in .tif or .tiff; it is written as TIFF\n");
  EXPECT_EQ(FormOf(png).compression, COMPRESSION_NONE);
}

}  // namespace
