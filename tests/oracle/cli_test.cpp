// The tintwise tool as a user meets it: usage, the key lines of info, the record settings that
// convert hands to the writer, the colour operations of adjust, and the exit status and message
// of every failure, with an existing output left as it was.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "cli_support.h"

namespace {
using namespace cli_support;

// The match is case sensitive and may sit anywhere in the text. An empty part is found in every
// text, so an empty expectation would check nothing.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The key: value lines of info.
std::map<std::string, std::string> KeyLines(const std::string& out) {
  // A map folds repeated keys, the last one winning, so its size counts distinct keys and not
  // printed lines.
  std::map<std::string, std::string> keys;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // The split is at the first colon followed by a space, so a value may hold further colons: "a:
    // b: c" gives key "a" and value "b: c". Lines without that pair are skipped, which includes a
    // key printed with nothing after its colon.
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) keys[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return keys;
}

// The picture libtiff finds in a file.
Rgba Picture(const std::string& path) {
  Rgba image;
  TiffHandle t = OpenTiff(path);
  // ASSERT_TRUE needs a function returning void, so a failure here is only recorded and the caller
  // goes on with whatever the image holds. The && keeps ReadRgba from being handed a null handle.
  EXPECT_TRUE(t && ReadRgba(t.get(), image)) << path;
  return image;
}

TEST(TintwiseUsage, HelpAndVersionExitZero) {
  const RunResult help = RunTintwise({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Contains(help.out, "Usage: tintwise info"));
  EXPECT_TRUE(Contains(help.out, "adjust (--rgb R,G,B | --hsl H,S,L)"));
  const RunResult version = RunTintwise({"--version"});
  EXPECT_EQ(version.status, 0);
  // The version line is compared whole, newline included, while the help text is only searched for
  // two fragments and may grow around them.
  EXPECT_EQ(version.out, "tintwise 1.0\n");
}

TEST(TintwiseUsage, ABadCommandLineExitsOneWithTheReasonAndTheUsage) {
  const std::string in = Corpus("rgb-3c-8b.tiff");
  // The reason is matched as the start of the message, right after "tintwise: ", and the message
  // may go on past it. That is why the --compression=zip case can leave out the list of valid
  // values that the case before it spells out.
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  const Case cases[] = {
      {{}, "no command given"},
      {{"paint", in}, "unknown command 'paint'"},
      {{"info"}, "info takes one or more files"},
      {{"convert", in, "a.tif", "b.tif"},
       "convert takes one input and one output; for several inputs give --output-dir DIR"},
      {{"convert", in}, "convert takes an input and an output file"},
      {{"info", "--page", "-1", in}, "--page must be a whole number"},
      {{"info", "--page", "x", in}, "--page must be a whole number"},
      {{"info", "--page"}, "--page needs a value"},
      {{"info", "--compression", "lzw", in}, "unknown option '--compression' for info"},
      {{"convert", "--compression", "zip", in, "o.tif"},
       "unknown value 'zip' for --compression (valid: none, huffman, g3, g3-2d, g4, lzw, jpeg, "
       "packbits, deflate, zstd)"},
      {{"convert", "--compression=zip", in, "o.tif"}, "unknown value 'zip' for --compression"},
      {{"convert", "--photometric=Lab", in, "o.tif"},
       "unknown value 'Lab' for --photometric (valid: white-is-zero, black-is-zero, rgb, "
       "palette, cmyk, ycbcr, cielab)"},
      {{"convert", "--strict=yes", in, "o.tif"}, "--strict takes no value"},
      {{"adjust", "--strict", "--rgb", "1,2,3", in, "o.tif"}, "unknown option '--strict'"},
      {{"info", "--page", "all", in}, "--page must be a whole number"},
      {{"convert", "--page", "1", "--all-pages", in, "o.tif"},
       "give --page N or every page, not both"},
      {{"adjust", "--hsl", "0,256,0", in, "o.tif"},
       "saturation must be a whole number from -255 to 255"},
      {{"adjust", "--hsl", "0,0,-256", in, "o.tif"},
       "lightness must be a whole number from -255 to 255"},
      {{"adjust", "--rgb", "1,1,1", "-", "--output-dir", "d", in}, "standard input ('-') can be"},
      {{"convert", "--bits", "3", in, "o.tif"}, "--bits must be one of 1, 2, 4, 8, 16"},
      {{"convert", "--photometric", "lab", in, "o.tif"}, "unknown value 'lab'"},
      {{"convert", "--jpeg-quality", "0", in, "o.tif"},
       "--jpeg-quality must be a whole number from 1 to 100"},
      {{"convert", "--fill-order", "3", in, "o.tif"}, "--fill-order must be one of 1, 2"},
      {{"adjust", in, "o.tif"}, "adjust needs --rgb or --hsl"},
      {{"adjust", "--rgb", "1,2", in, "o.tif"}, "--rgb takes three values"},
      {{"adjust", "--rgb", "1,2,300", in, "o.tif"}, "blue must be a whole number from -255 to 255"},
      {{"adjust", "--hsl", "a,0,0", in, "o.tif"}, "hue must be a whole number"},
      {{"adjust", "--rgb", "1,2,3", "--hsl", "1,2,3", in, "o.tif"}, "give one of --rgb and --hsl"},
      {{"convert", "--bigtiff", "--no-bigtiff", in, "o.tif"},
       "give one of --bigtiff and --no-bigtiff, once"},
      {{"convert", "--bigtiff=yes", in, "o.tif"}, "--bigtiff takes no value"},
      {{"info", "--bigtiff", in}, "unknown option '--bigtiff' for info"},
      {{"convert", "--zstd-level", "23", in, "o.tif"},
       "--zstd-level must be a whole number from 1 to 22"},
  };
  // The cases share no state, and each check is an EXPECT, so one wrong message does not hide the
  // results of the cases after it.
  for (const Case& c : cases) {
    const RunResult r = RunTintwise(c.args);
    EXPECT_EQ(r.status, 1) << c.reason;
    EXPECT_TRUE(Contains(r.err, std::string("tintwise: ") + c.reason)) << r.err;
    // One line of what is wrong and where help is, not the whole usage.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    // The expected ending holds two newlines, the one that closes the reason and the final one.
    // Together with the count of two above, this proves that the reason itself is a single line.
    EXPECT_TRUE(r.err.ends_with("\ntry 'tintwise --help'\n")) << r.err;
    // The path is relative to the directory the test runs in, so an o.tif left there from
    // elsewhere makes every case fail.
    EXPECT_FALSE(fs::exists("o.tif"));
  }
}

TEST(TintwiseInfo, PrintsTheLoadedPage) {
  // Only the keys listed for a file are compared. Other keys may take any value, but they still
  // count towards the total checked below.
  struct Case {
    const char* file;
    std::map<std::string, std::string> keys;
  };
  const Case cases[] = {
      {"rgb-3c-8b.tiff",
       {{"pages", "1"},
        {"page", "0"},
        {"width", "157"},
        {"height", "151"},
        {"bits_per_sample", "8"},
        {"samples_per_pixel", "3"},
        {"compression", "none"},
        {"photometric", "rgb"},
        {"dpi_x", "absent"},
        {"dpi_y", "absent"},
        {"resolution_unit", "absent"},
        {"pixel_format", "ieRGB24"},
        {"alpha", "no"},
        {"readable", "yes"}}},
      {"fax4.tiff",
       {{"width", "1080"},
        {"height", "671"},
        {"bits_per_sample", "1"},
        {"compression", "g4"},
        {"photometric", "black-is-zero"},
        {"pixel_format", "ieGray1"},
        {"alpha", "no"}}},
      {"cmyk-4c-8b.tiff",
       {{"samples_per_pixel", "5"},
        {"compression", "lzw"},
        {"photometric", "cmyk"},
        {"dpi_x", "72"},
        {"dpi_y", "72"},
        {"resolution_unit", "inch"},
        {"pixel_format", "ieRGB24"}}},
      {"extra_bits_rgb_8b.tiff", {{"samples_per_pixel", "4"}, {"alpha", "yes"}}},
      {"quad-tile.jpg.tiff",
       {{"width", "512"},
        {"height", "384"},
        {"compression", "jpeg"},
        {"photometric", "ycbcr"},
        {"tile_width", "128"},
        {"planar", "contiguous"}}},
      {"int16_zstd.tif",
       {{"compression", "zstd"}, {"sample_format", "signed"}, {"rows_per_strip", "64"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const RunResult r = RunTintwise({"info", Corpus(c.file)});
    // A page that info describes but marks as not readable is accepted too. It must then exit with
    // 2 and say something on stderr, while a readable page must exit with 0 and leave stderr
    // empty. The key lines are checked either way.
    const bool refused = r.out.find("readable: no") != std::string::npos;
    ASSERT_EQ(r.status, refused ? 2 : 0) << r.err;
    EXPECT_EQ(r.err.empty(), !refused);
    const auto keys = KeyLines(r.out);
    // Tiled pages give their tile size where strips give their rows.
    EXPECT_EQ(keys.size(), keys.count("tile_width") ? 27u : 26u) << r.out;
    // A key that info did not print is compared as "?", so it shows up as a mismatch with its name
    // instead of an exception from at() that would end the test.
    for (const auto& [key, value] : c.keys)
      EXPECT_EQ(keys.count(key) ? keys.at(key) : "?", value) << key;
  }
}

TEST(TintwiseInput, AnUnreadableInputExitsTwoAndLeavesTheOutputAlone) {
  Scratch dir;
  WriteFile(dir / "text.tif", Bytes(100, 'x'));
  Bytes truncated = FileBytes(Corpus("int8_rgb.tif"));  // its directory comes before the data
  // Cutting the end leaves the directory at the front intact, so the file still opens as a TIFF
  // and the loss falls on the data. The corpus file must be longer than 5000 bytes, or the
  // unsigned subtraction wraps round and resize throws.
  truncated.resize(truncated.size() - 5000);
  WriteFile(dir / "truncated.tif", truncated);
  struct Case {
    std::vector<std::string> args;  // before IN
    std::string input, reason;
  };
  // The expected reasons cover a missing file, a file of another kind, a damaged one, a page past
  // the end (pages count from 0, so page 1 is the second) and a compression that is not supported.
  const Case cases[] = {
      {{}, dir / "absent.tif", "Cannot open file \"" + dir / "absent.tif" + "\". No such file"},
      {{}, dir / "text.tif", "not a TIFF file"},
      {{}, dir / "truncated.tif", "the file is truncated"},
      {{"--page", "1"}, Corpus("rgb-3c-8b.tiff"), "page 1 does not exist: the file has 1 page"},
      {{}, Corpus("logluv-3c-16b.tiff"), "unsupported compression SGILog"},
  };
  // Three bytes cannot be a TIFF, so if the tool wrote any picture over them the comparison below
  // would show it.
  const Bytes old = {1, 2, 3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Each case runs twice. Without an earlier output the failure must not create one; with one,
    // its bytes must stay the same.
    for (const bool existing : {false, true}) {
      const std::string out = dir / "out.tif";
      if (existing) WriteFile(out, old);
      // The order is command, options, input, output, as on a real command line.
      std::vector<std::string> args = {"convert"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.insert(args.end(), {c.input, out});
      const RunResult r = RunTintwise(args);
      EXPECT_EQ(r.status, 2);
      EXPECT_TRUE(Contains(r.err, c.input)) << r.err;
      EXPECT_TRUE(Contains(r.err, c.reason)) << r.err;
      // Unlike a bad command line, a bad input gives one line only, without the pointer to --help.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(fs::exists(out), existing);
      if (existing) {
        EXPECT_EQ(FileBytes(out), old);
      }
      // The second pass leaves the old output behind, and the next case must start without one.
      // Removing a file that does not exist is not an error.
      fs::remove(out);
    }
  }
}

TEST(TintwiseConvert, TheRecordSettingsReachTheWriter) {
  Scratch dir;
  // A photometric of -1 leaves that tag unchecked, as the JPEG and fax cases do. samePicture
  // chooses between an exact comparison and a minimum likeness, for conversions that lose detail.
  struct Case {
    const char* input;
    std::vector<std::string> options;
    int compression, photometric, bits, spp, fillOrder;
    bool samePicture;
  };
  const Case cases[] = {
      {"rgb-3c-8b.tiff", {}, COMPRESSION_NONE, PHOTOMETRIC_RGB, 8, 3, 1, true},
      {"rgb-3c-8b.tiff", {"--compression", "lzw"}, COMPRESSION_LZW, PHOTOMETRIC_RGB, 8, 3, 1, true},
      {"rgb-3c-8b.tiff",
       {"--compression", "packbits"},
       COMPRESSION_PACKBITS,
       PHOTOMETRIC_RGB,
       8,
       3,
       1,
       true},
      {"rgb-3c-8b.tiff", {"--compression", "jpeg"}, COMPRESSION_JPEG, -1, 8, 3, 1, false},
      {"fax4.tiff",
       {"--compression", "g4", "--bits", "1", "--samples", "1"},
       COMPRESSION_CCITTFAX4,
       -1,
       1,
       1,
       1,
       true},
      {"fax4.tiff",
       {"--compression", "g3-2d", "--bits", "1", "--samples", "1", "--fill-order", "2"},
       COMPRESSION_CCITTFAX3,
       -1,
       1,
       1,
       2,
       true},
      {"fax4.tiff",
       {"--compression", "huffman", "--bits", "1", "--samples", "1"},
       COMPRESSION_CCITTRLE,
       -1,
       1,
       1,
       1,
       true},
      {"minisblack-1c-8b.tiff",
       {"--photometric", "black-is-zero", "--bits", "8", "--samples", "1"},
       COMPRESSION_NONE,
       PHOTOMETRIC_MINISBLACK,
       8,
       1,
       1,
       true},
      {"rgb-3c-8b.tiff",
       {"--photometric", "cmyk", "--samples", "4"},
       COMPRESSION_NONE,
       PHOTOMETRIC_SEPARATED,
       8,
       4,
       1,
       false},
  };
  for (const Case& c : cases) {
    // Every option list that is not empty starts with an option and its value, so element 1 exists
    // and names the case, for example "fax4.tiff g4". A new case that starts with a lone flag
    // would break this.
    SCOPED_TRACE(std::string(c.input) + " " + (c.options.empty() ? "" : c.options[1]));
    // Both names are used again by each case, so later cases overwrite earlier files. The ASSERTs
    // on the exit status keep a failed run from being judged by the file of the case before.
    const std::string plain = dir / "plain.tif", out = dir / "out.tif";
    // The reference is a conversion without options, so a difference found below comes from the
    // options under test and not from how the tool loads the input.
    ASSERT_EQ(RunTintwise({"convert", Corpus(c.input), plain}).status, 0);
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {Corpus(c.input), out});
    const RunResult r = RunTintwise(args);
    ASSERT_EQ(r.status, 0) << r.err;
    TiffHandle t = OpenTiff(out);
    ASSERT_TRUE(t);
    EXPECT_EQ(Tag16(t.get(), TIFFTAG_COMPRESSION), c.compression);
    if (c.photometric >= 0) {
      EXPECT_EQ(Tag16(t.get(), TIFFTAG_PHOTOMETRIC), c.photometric);
    }
    EXPECT_EQ(Tag16(t.get(), TIFFTAG_BITSPERSAMPLE), c.bits);
    EXPECT_EQ(Tag16(t.get(), TIFFTAG_SAMPLESPERPIXEL), c.spp);
    EXPECT_EQ(Tag16(t.get(), TIFFTAG_FILLORDER), c.fillOrder);
    // The default output holds the picture as the reader loaded it.
    if (c.samePicture)
      EXPECT_EQ(FirstDifference(Picture(out), Picture(plain)), "");
    else
      EXPECT_GE(Psnr(Picture(out), Picture(plain)), 25.0);
  }
}

TEST(TintwiseConvert, TheJpegQualityReachesTheWriter) {
  Scratch dir;
  const std::string low = dir / "low.tif", high = dir / "high.tif";
  // Both runs are ASSERTs because file_size throws when a file is missing.
  ASSERT_EQ(RunTintwise({"convert", "--compression", "jpeg", "--jpeg-quality", "20",
                         Corpus("rgb-3c-8b.tiff"), low})
                .status,
            0);
  ASSERT_EQ(RunTintwise({"convert", "--compression", "jpeg", "--jpeg-quality", "98",
                         Corpus("rgb-3c-8b.tiff"), high})
                .status,
            0);
  // The size shows that the setting changes the output, with the low quality file less than half
  // as big. The PSNR comparison below shows that it works in the right direction, since a reversed
  // scale would fail it.
  EXPECT_LT(fs::file_size(low) * 2, fs::file_size(high));
  const Rgba original = Picture(Corpus("rgb-3c-8b.tiff"));
  EXPECT_GT(Psnr(Picture(high), original), Psnr(Picture(low), original));
}

// The argument is an int so that sums are limited before they are narrowed: 250 + 10 gives 255 and
// 5 - 20 gives 0, where uint8_t arithmetic would wrap to 4 and 241.
uint8_t Clamp(int v) {
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

TEST(TintwiseAdjust, TheRgbShiftAddsToEveryChannelWithinRange) {
  Scratch dir;
  const std::string out = dir / "out.tif";
  const RunResult r = RunTintwise({"adjust", "--rgb", "10,-20,255", Corpus("rgb-3c-8b.tiff"), out});
  ASSERT_EQ(r.status, 0) << r.err;
  // The expected picture starts as the source and is shifted in place below, so alpha, which the
  // loop does not touch, is expected to stay as it was.
  Rgba want = Picture(Corpus("rgb-3c-8b.tiff")), got;
  ASSERT_TRUE(ReadOutput(out, got));
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x) {
      uint8_t* p = want.At(x, y);
      p[0] = Clamp(p[0] + 10);
      p[1] = Clamp(p[1] - 20);
      // Adding 255 to any value from 0 to 255 reaches the upper limit, so blue is 255 everywhere.
      p[2] = 255;
    }
  EXPECT_EQ(FirstDifference(got, want), "");
}

TEST(TintwiseAdjust, TheHueShiftTurnsColoursLeavesGreyAndKeepsAlpha) {
  Scratch dir;
  const std::string in = dir / "rgba.tif", out = dir / "out.tif", grey = dir / "grey.tif";
  // Colours along x, grey in the first column, alpha along y.
  Rgba before;
  before.width = 16;
  before.height = 4;
  // 16 columns x 4 rows x 4 bytes a pixel, in the order red, green, blue, alpha.
  before.pixels.resize(16 * 4 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t* p = before.At(x, y);
      const uint8_t v = static_cast<uint8_t>(16 * x);
      p[0] = v;
      // At x = 0 the three channels are all 0, so the grey column is black. At x = 1 the pixel is
      // (16, 239, 40), and at x = 8 it is (128, 127, 40).
      p[1] = x == 0 ? v : static_cast<uint8_t>(255 - v);
      p[2] = x == 0 ? v : 40;
      // Alpha is 10, 70, 130 and 190 down the rows. No row is fully clear or opaque and no two are
      // alike, so lost, reset or swapped alpha shows.
      p[3] = static_cast<uint8_t>(60 * y + 10);
    }
  ASSERT_TRUE(WriteRgbaTiff(in, before));
  const RunResult r = RunTintwise({"adjust", "--hsl", "30,0,0", in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  Rgba after;
  ASSERT_TRUE(ReadOutput(out, after));
  int changed = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(after.At(x, y)[3], before.At(x, y)[3]) << "alpha at " << x << "," << y;
      // Only the three colour bytes are compared; alpha has its own check above.
      const bool same = std::memcmp(after.At(x, y), before.At(x, y), 3) == 0;
      if (x == 0) {
        EXPECT_TRUE(same) << "grey at row " << y;
      }
      changed += !same;
    }
  // 15 columns x 4 rows = 60 pixels have a colour. At least 56 must change, which leaves room for
  // 4 that the turn happens to map to themselves.
  EXPECT_GE(changed, 4 * 14);

  // The same shift on a file that is grey throughout must leave the whole picture exactly as it
  // was.
  ASSERT_EQ(
      RunTintwise({"adjust", "--hsl", "30,0,0", Corpus("minisblack-1c-8b.tiff"), grey}).status, 0);
  EXPECT_EQ(FirstDifference(Picture(grey), Picture(Corpus("minisblack-1c-8b.tiff"))), "");
}

TEST(TintwiseAdjust, ABilevelImageIsWidenedSoThatItTakesColour) {
  Scratch dir;
  const std::string out = dir / "out.tif";
  ASSERT_EQ(
      RunTintwise({"adjust", "--rgb", "0,0,-255", Corpus("imagemagick_group4.tiff"), out}).status,
      0);
  Rgba got;
  ASSERT_TRUE(ReadOutput(out, got));
  // The set gathers each distinct colour once, packed as 0xRRGGBB with alpha left out.
  std::set<uint32_t> colours;
  for (int y = 0; y < got.height; ++y)
    for (int x = 0; x < got.width; ++x) {
      const uint8_t* p = got.At(x, y);
      colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
    }
  // Taking 255 from blue turns white into yellow, 0xFFFF00, and leaves black alone. The sets must
  // be equal, so both colours have to occur and a third one fails the test.
  EXPECT_EQ(colours, (std::set<uint32_t>{0x000000, 0xFFFF00}));
}

TEST(TintwiseOutput, AnOutputThatCannotBeCreatedExitsThree) {
  Scratch dir;
  // A regular file, used below as if it were a directory. The other two paths lie in a directory
  // that does not exist and in /proc, where files cannot be created even by root.
  WriteFile(dir / "plain", {1});
  for (const std::string& out :
       {dir / "missing/out.tif", dir / "plain/out.tif", std::string("/proc/tintwise-out.tif")}) {
    SCOPED_TRACE(out);
    const RunResult r = RunTintwise({"convert", Corpus("rgb-3c-8b.tiff"), out});
    EXPECT_EQ(r.status, 3);
    // The system's own reason follows the full stop and differs between the three paths, so it is
    // left out of the match.
    EXPECT_TRUE(Contains(r.err, "tintwise: Cannot create file \"" + out + "\". ")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
  // The tool must neither create the missing directory nor leave a file of its own behind.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"plain"});
}

TEST(TintwiseOutput, ADeviceIsWrittenToAndNotReplaced) {
  const RunResult r = RunTintwise({"convert", Corpus("rgb-3c-8b.tiff"), "/dev/null"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Renaming a finished file over the target would, with enough rights, put a regular file in
  // place of the device, and the exit status alone would not show it.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(TintwiseOutput, AWriteThatFailsPartWayKeepsTheOldOutputWhole) {
  Scratch dir;
  const std::string out = dir / "out.tif";
  const Bytes old = FileBytes(Corpus("palette-1c-8b.tiff"));
  WriteFile(out, old);
  // Files may grow to 20 blocks only (10 or 20 KB); the output needs about 70 KB.
  const RunResult r =
      RunTintwise({"convert", Corpus("rgb-3c-8b.tiff"), out}, 20, "trap '' XFSZ; ulimit -f 20");
  // Growing past the limit normally raises SIGXFSZ, which ends the process. The trap ignores the
  // signal, and a started program inherits that, so the write fails with an error that the tool
  // can report with status 3.
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(Contains(r.err, out)) << r.err;
  EXPECT_TRUE(Contains(r.err, "could not be written completely")) << r.err;
  // Writing straight into the old file would have cut it short before the failure, so equal bytes
  // show that it was not touched until the new output was complete.
  EXPECT_EQ(FileBytes(out), old);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.tif"}) << "no temporary file may remain";
}

}  // namespace
