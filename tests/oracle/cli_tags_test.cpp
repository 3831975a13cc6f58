// A file comes back as it went in: adjust and convert keep every tag of every page (texts,
// resolution as its fraction, private tags, XMP, IPTC, ICC, the EXIF, GPS and interoperability
// sub-directories), as exiftool reads them entry by entry, and change only the pixels (adjust)
// or the encoding asked for (convert). libtiff's tools and libvips read what is written without
// a warning of their own.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "cli_support.h"
#include "imaging/imageproc_oracle.h"

namespace {
using namespace cli_support;

// The pictures the fixtures hold: a gradient with a colour cast, or greys.
uint8_t Sample(int x, int y, int c, bool grey) {
  return static_cast<uint8_t>(grey ? (x * 7 + y * 3) & 0xFF : (x * 5 + y * 2 + c * 70) & 0xFF);
}

struct FixtureSpec {
  const char* name;
  bool bigEndian;
  bool grey;
  int pages;
  uint16_t compression;  // COMPRESSION_*: a bilevel page for the fax codings
  bool exif;             // EXIF, GPS and interoperability written by exiftool
  bool pyramid = false;  // pages after the first are reduced-resolution images of it
  bool big = false;      // BigTIFF (exiftool writes no EXIF into one)
};

constexpr int kWidth = 37, kHeight = 23;

// Tags libtiff does not know: a text and a list of numbers.
const TIFFFieldInfo kPrivateFields[] = {
    {65000, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("PrivateText")},
    {65001, -1, -1, TIFF_LONG, FIELD_CUSTOM, 1, 1, const_cast<char*>("PrivateNumbers")},
};

void WritePage(TIFF* t, const FixtureSpec& f, int page) {
  const bool fax = f.compression == COMPRESSION_CCITTFAX3 || f.compression == COMPRESSION_CCITTFAX4;
  const int spp = fax || f.grey ? 1 : 3;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, fax ? 1 : 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
               fax        ? PHOTOMETRIC_MINISWHITE
               : spp == 1 ? PHOTOMETRIC_MINISBLACK
                          : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, f.compression);
  if (f.compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 1);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
  // A document's pages; a single page numbered as one of a set it was taken from.
  TIFFSetField(t, TIFFTAG_SUBFILETYPE,
               f.pyramid     ? (page > 0 ? FILETYPE_REDUCEDIMAGE : 0)
               : f.pages > 1 ? FILETYPE_PAGE
                             : 0);
  TIFFSetField(t, TIFFTAG_PAGENUMBER, page, f.pages > 1 ? f.pages : 3);
  TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, "a page of tests");
  TIFFSetField(t, TIFFTAG_MAKE, "Maker");
  TIFFSetField(t, TIFFTAG_MODEL, "Model 6");
  TIFFSetField(t, TIFFTAG_SOFTWARE, "fixture");
  TIFFSetField(t, TIFFTAG_DATETIME, "2024:05:06 07:08:09");
  TIFFSetField(t, TIFFTAG_ARTIST, "someone");
  TIFFSetField(t, TIFFTAG_COPYRIGHT, "nobody");
  // 300 dpi in centimetres, and 72.5 dpi: fractions that whole dots per inch would lose.
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, f.grey ? RESUNIT_INCH : RESUNIT_CENTIMETER);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, f.grey ? 72.5f : 118.11f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, f.grey ? 72.5f : 118.11f);
  if (!fax) {
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
    static const char xmp[] =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
        "xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='image/tiff'/></rdf:RDF>"
        "</x:xmpmeta>";
    TIFFSetField(t, TIFFTAG_XMLPACKET, uint32_t(sizeof xmp - 1), xmp);
    Bytes icc(132, 0);  // a profile header: its size, its signature
    icc[3] = 132;
    std::memcpy(icc.data() + 36, "acsp", 4);
    TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.data());
    static const uint8_t irb[] = {'8', 'B', 'I', 'M', 4, 4, 0, 0, 0, 0, 0, 0};
    TIFFSetField(t, TIFFTAG_PHOTOSHOP, uint32_t(sizeof irb), irb);
  }
  TIFFMergeFieldInfo(t, kPrivateFields, 2);
  TIFFSetField(t, 65000, "private text");
  const uint32_t numbers[] = {1, 70000, 3};
  TIFFSetField(t, 65001, 3, numbers);
  Bytes row(static_cast<size_t>(fax ? (kWidth + 7) / 8 : kWidth * spp));
  for (int y = 0; y < kHeight; ++y) {
    for (size_t i = 0; i < row.size(); ++i)
      row[i] = fax ? static_cast<uint8_t>((y * 3 + i) % 5 == 0 ? 0xF0 : 0)
                   : Sample(static_cast<int>(i) / spp, y, static_cast<int>(i) % spp, f.grey);
    TIFFWriteScanline(t, row.data(), y, 0);
  }
  TIFFWriteDirectory(t);
}

// Writes the fixture through libtiff, then its EXIF, GPS and interoperability data through
// exiftool.
bool WriteFixture(const std::string& path, const FixtureSpec& f) {
  {
    const std::string mode = std::string(f.bigEndian ? "wb" : "wl") + (f.big ? "8" : "");
    TiffHandle t(TIFFOpen(path.c_str(), mode.c_str()));
    if (!t) return false;
    for (int page = 0; page < f.pages; ++page) WritePage(t.get(), f, page);
  }
  if (!f.exif) return true;
  const RunResult r = RunProgram(
      "exiftool",
      {"-q", "-overwrite_original", "-n", "-ExifIFD:LensModel=Lens 50mm", "-ExifIFD:WhiteBalance=1",
       "-ExifIFD:ComponentsConfiguration=1 2 3 0", "-ExifIFD:UserComment=hello",
       "-ExifIFD:ExposureTime=0.004", "-GPS:GPSLatitude=48.5", "-GPS:GPSLatitudeRef=N",
       "-GPS:GPSAltitude=120.5", "-InteropIFD:InteropIndex=R98", "-IPTC:Keywords=kw", path});
  return r.status == 0;
}

// exiftool's reading of every entry of every directory, one "Group:Tag" key each, binary
// values as base64; the entries that describe the encoding and what exiftool derives are left
// out.
std::map<std::string, std::string> Entries(const std::string& path) {
  static const std::set<std::string> kEncoding = {"ImageWidth",
                                                  "ImageHeight",
                                                  "BitsPerSample",
                                                  "Compression",
                                                  "PhotometricInterpretation",
                                                  "FillOrder",
                                                  "StripOffsets",
                                                  "SamplesPerPixel",
                                                  "RowsPerStrip",
                                                  "StripByteCounts",
                                                  "PlanarConfiguration",
                                                  "T4Options",
                                                  "T6Options",
                                                  "Predictor",
                                                  "ColorMap",
                                                  "ExtraSamples",
                                                  "SampleFormat",
                                                  "JPEGTables",
                                                  "YCbCrSubSampling",
                                                  "YCbCrPositioning",
                                                  "ReferenceBlackWhite",
                                                  "CleanFaxData"};
  const RunResult r = RunProgram("exiftool", {"-j", "-a", "-u", "-U", "-G1", "-n", "-b", path});
  std::map<std::string, std::string> entries;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find('"'), colon = line.find("\": ");
    if (open == std::string::npos || colon == std::string::npos) continue;
    const std::string key = line.substr(open + 1, colon - open - 1);
    const size_t split = key.find(':');
    const std::string group = key.substr(0, split), tag = key.substr(split + 1);
    if (group == "System" || group == "File" || group == "Composite" || group == "ExifTool" ||
        key == "SourceFile" || kEncoding.count(tag))
      continue;
    std::string value = line.substr(colon + 3);
    if (!value.empty() && value.back() == ',') value.pop_back();
    entries[key] = value;
  }
  return entries;
}

// The lines tiffinfo gives for the EXIF and GPS directories of every page, without offsets.
std::vector<std::string> SubDirectoryLines(const std::string& path) {
  std::vector<std::string> kept;
  std::istringstream lines(RunProgram("tiffinfo", {path}).out);
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("===") || line.starts_with("---"))
      inside = line.find("EXIF directory") != std::string::npos ||
               line.find("GPS directory") != std::string::npos;
    // Offsets: of the directory, and of the interoperability one (tag 40965).
    if (inside && line.find("TIFF Directory at offset") == std::string::npos &&
        line.find("Tag 40965:") == std::string::npos)
      kept.push_back(line);
  }
  return kept;
}

// The bytes of a tag libtiff gives as a count and a pointer (ICC, Photoshop), on page 0.
Bytes BlockTag(const std::string& path, ttag_t tag) {
  TiffHandle t = OpenTiff(path);
  uint32_t count = 0;
  const uint8_t* data = nullptr;
  if (!t || !TIFFGetField(t.get(), tag, &count, &data)) return {};
  return Bytes(data, data + count);
}

// The page's stored samples, 8-bit RGB or grey, as libtiff decodes them.
bool StoredSamples(const std::string& path, int page, Samples& s) {
  TiffHandle t = OpenTiff(path);
  return t && TIFFSetDirectory(t.get(), static_cast<tdir_t>(page)) && ReadSamples(t.get(), s);
}

int PageCount(const std::string& path) {
  TiffHandle t = OpenTiff(path);
  return t ? TIFFNumberOfDirectories(t.get()) : 0;
}

// The input page with an operation applied to each pixel, as it must come back.
using PixelOperation = void (*)(uint8_t* bgr);

void ExpectAdjusted(const Samples& in, const Samples& out, PixelOperation op) {
  ASSERT_EQ(out.width, in.width);
  ASSERT_EQ(out.height, in.height);
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      const uint8_t* p = in.Row(y) + size_t(x) * in.spp;
      uint8_t bgr[3] = {p[in.spp == 3 ? 2 : 0], p[in.spp == 3 ? 1 : 0], p[0]};
      op(bgr);
      const uint8_t* q = out.Row(y) + size_t(x) * out.spp;
      const uint8_t got[3] = {q[out.spp == 3 ? 2 : 0], q[out.spp == 3 ? 1 : 0], q[0]};
      ASSERT_TRUE(got[0] == bgr[0] && got[1] == bgr[1] && got[2] == bgr[2])
          << "pixel " << x << "," << y << ": " << int(got[2]) << "," << int(got[1]) << ","
          << int(got[0]) << " instead of " << int(bgr[2]) << "," << int(bgr[1]) << ","
          << int(bgr[0]);
    }
}

struct Command {
  std::vector<std::string> args;
  PixelOperation op;  // adjust: what each pixel must become; convert: null
};

const FixtureSpec kFixtures[] = {
    {"camera photo, little-endian, EXIF", false, false, 1, COMPRESSION_NONE, true},
    {"camera photo, big-endian, EXIF", true, false, 1, COMPRESSION_LZW, true},
    {"grey scan, big-endian", true, true, 1, COMPRESSION_PACKBITS, false},
    {"three-page Group 3 fax", false, false, 3, COMPRESSION_CCITTFAX3, false},
    {"three-page Group 4 fax, big-endian", true, false, 3, COMPRESSION_CCITTFAX4, false},
    {"pyramid of three levels", false, false, 3, COMPRESSION_LZW, false, true},
    {"two-page BigTIFF, big-endian", true, false, 2, COMPRESSION_ADOBE_DEFLATE, false, false, true},
};

const Command kCommands[] = {
    {{"adjust", "--rgb", "10,-5,3"}, [](uint8_t* p) { oracle::IntensityRGB(p, 10, -5, 3); }},
    // Within the sliders' range the hue goes to the operation as given.
    {{"adjust", "--hsl", "181,0,0"}, [](uint8_t* p) { oracle::HSLvar(p, 181, 0, 0); }},
    {{"convert"}, nullptr},
    {{"convert", "--compression", "lzw"}, nullptr},
    // Sub-directories and values of up to 8 bytes laid out as BigTIFF has them.
    {{"convert", "--bigtiff"}, nullptr},
    {{"adjust", "--rgb", "10,-5,3", "--bigtiff"},
     [](uint8_t* p) { oracle::IntensityRGB(p, 10, -5, 3); }},
    {{"convert", "--no-bigtiff", "--compression", "zstd"}, nullptr},
};

TEST(TintwiseTags, EveryTagOfEveryPageComesBack) {
  Scratch dir;
  for (const FixtureSpec& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const std::string in = dir / "in.tif";
    ASSERT_TRUE(WriteFixture(in, f));
    const std::map<std::string, std::string> want = Entries(in);
    // The fixture holds what the table is about.
    for (const char* key : {"IFD0:PageNumber", "IFD0:XResolution", "IFD0:ImageDescription"})
      ASSERT_TRUE(want.count(key)) << key;
    // The private tags, under whatever names exiftool gives them.
    for (const char* value : {"\"private text\"", "\"1 70000 3\""})
      EXPECT_TRUE(std::any_of(want.begin(), want.end(), [&](const auto& e) {
        return e.second == value;
      })) << value;
    if (f.exif) {
      for (const char* key : {"ExifIFD:UserComment", "ExifIFD:LensModel", "GPS:GPSLatitude",
                              "InteropIFD:InteropIndex", "XMP-dc:Format", "IPTC:Keywords"})
        EXPECT_TRUE(want.count(key)) << key;
    }
    const std::set<std::string> inputWarnings = Warnings(in);
    const bool bilevel =
        f.compression == COMPRESSION_CCITTFAX3 || f.compression == COMPRESSION_CCITTFAX4;
    for (const Command& c : kCommands) {
      std::string label;
      for (const std::string& a : c.args) label += a + " ";
      SCOPED_TRACE(label);
      const std::string out = dir / "out.tif";
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {in, out});
      const RunResult r = RunTintwise(args);
      ASSERT_EQ(r.status, 0) << r.err;
      ASSERT_EQ(PageCount(out), f.pages);
      // exiftool reads a BigTIFF's sub-directories with the main directory's tags, so a BigTIFF
      // written from a classic file is compared through its classic copy, and libtiff's reading
      // of its sub-directories with the input's.
      std::string compared = out;
      if (std::find(c.args.begin(), c.args.end(), "--bigtiff") != c.args.end() && !f.big) {
        compared = dir / "back.tif";
        ASSERT_EQ(RunTintwise({"convert", "--no-bigtiff", out, compared}).status, 0);
        EXPECT_EQ(SubDirectoryLines(out), SubDirectoryLines(in));
        if (f.exif) {
          EXPECT_FALSE(SubDirectoryLines(out).empty());
        }
      }
      std::map<std::string, std::string> got = Entries(compared);
      for (const auto& [key, value] : want) EXPECT_EQ(got[key], value) << key;
      for (const auto& [key, value] : got) EXPECT_TRUE(want.count(key)) << "new entry " << key;
      for (ttag_t tag : {TIFFTAG_ICCPROFILE, TIFFTAG_PHOTOSHOP})
        EXPECT_EQ(BlockTag(out, tag), BlockTag(in, tag)) << tag;
      // Nothing libtiff or libvips warns of that it did not warn of in the input.
      for (const std::string& w : Warnings(out)) EXPECT_TRUE(inputWarnings.count(w)) << w;
      if (!c.op || bilevel) continue;
      for (int page = 0; page < f.pages; ++page) {
        Samples before, after;
        ASSERT_TRUE(StoredSamples(in, page, before) && StoredSamples(out, page, after));
        ExpectAdjusted(before, after, c.op);
      }
    }
  }
}

// What libtiff itself warns of in a file is the fixture's (its own unknown tags); a page
// without such tags gives no warning at all.
TEST(TintwiseTags, PlainPagesGiveLibtiffAndLibvipsNothingToWarnOf) {
  Scratch dir;
  const std::string out = dir / "out.tif";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"adjust", "--hsl", "30,10,-5", Corpus("fax4.tiff"), out},
        std::vector<std::string>{"convert", Corpus("fax4.tiff"), out},
        std::vector<std::string>{"convert", "--compression", "g3", Corpus("rgb-3c-8b.tiff"), out},
        std::vector<std::string>{"convert", "--compression", "g4", Corpus("rgb-3c-8b.tiff"), out},
        std::vector<std::string>{"adjust", "--rgb", "1,2,3", Corpus("palette-1c-8b.tiff"), out},
        std::vector<std::string>{"convert", "--compression", "jpeg", Corpus("rgb-3c-8b.tiff"),
                                 out}}) {
    std::string label;
    for (const std::string& a : args) label += a + " ";
    SCOPED_TRACE(label);
    ASSERT_EQ(RunTintwise(args).status, 0);
    EXPECT_EQ(Warnings(out), std::set<std::string>{});
    TiffHandle t = OpenTiff(out);
    ASSERT_TRUE(t);
    uint32_t options = 0;
    const bool group3 = Tag16(t.get(), TIFFTAG_COMPRESSION) == COMPRESSION_CCITTFAX3;
    EXPECT_EQ(TIFFGetField(t.get(), TIFFTAG_GROUP3OPTIONS, &options) != 0, group3);
  }
}

// adjust --page N changes page N only: every other page keeps its stored bytes.
TEST(TintwiseTags, AdjustingOnePageKeepsTheOthersAsStored) {
  Scratch dir;
  const std::string in = dir / "in.tif", out = dir / "out.tif";
  for (const FixtureSpec& f : {kFixtures[3], kFixtures[5]}) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(WriteFixture(in, f));
    const RunResult r = RunTintwise({"adjust", "--page", "1", "--rgb", "10,0,0", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(PageCount(out), 3);
    const auto rawStrips = [](const std::string& path, int page) {
      TiffHandle t = OpenTiff(path);
      std::vector<Bytes> strips;
      if (!t || !TIFFSetDirectory(t.get(), static_cast<tdir_t>(page))) return strips;
      for (tstrip_t s = 0; s < TIFFNumberOfStrips(t.get()); ++s) {
        Bytes b(static_cast<size_t>(TIFFRawStripSize(t.get(), s)));
        TIFFReadRawStrip(t.get(), s, b.data(), static_cast<tmsize_t>(b.size()));
        strips.push_back(b);
      }
      return strips;
    };
    for (int page : {0, 2}) {
      EXPECT_FALSE(rawStrips(in, page).empty());
      EXPECT_EQ(rawStrips(out, page), rawStrips(in, page)) << "page " << page;
    }
    Rgba before, after;
    TiffHandle a = OpenTiff(in), b = OpenTiff(out);
    ASSERT_TRUE(a && b && TIFFSetDirectory(a.get(), 1) && TIFFSetDirectory(b.get(), 1));
    ASSERT_TRUE(ReadRgba(a.get(), before) && ReadRgba(b.get(), after));
    for (int y = 0; y < before.height; ++y)
      for (int x = 0; x < before.width; ++x)
        ASSERT_EQ(after.At(x, y)[0], std::min(255, before.At(x, y)[0] + 10)) << x << "," << y;
    EXPECT_EQ(Entries(out), Entries(in));
  }
}

// A camera's portrait page: adjust keeps the stored pixels and the Orientation that shows them
// upright; --auto-orient turns the pixels and writes Orientation 1.
TEST(TintwiseTags, OrientationIsKeptOrTurnedUpright) {
  Scratch dir;
  const std::string in = dir / "in.tif", kept = dir / "kept.tif", upright = dir / "upright.tif";
  ASSERT_TRUE(WriteFixture(in, kFixtures[0]));
  ASSERT_EQ(RunTintwise({"adjust", "--rgb", "0,0,0", in, kept}).status, 0);
  ASSERT_EQ(RunTintwise({"adjust", "--rgb", "0,0,0", "--auto-orient", in, upright}).status, 0);
  TiffHandle k = OpenTiff(kept), u = OpenTiff(upright);
  ASSERT_TRUE(k && u);
  EXPECT_EQ(Tag16(k.get(), TIFFTAG_ORIENTATION), ORIENTATION_RIGHTTOP);
  EXPECT_EQ(Tag16(u.get(), TIFFTAG_ORIENTATION), ORIENTATION_TOPLEFT);
  Samples stored, keptSamples, turned;
  ASSERT_TRUE(StoredSamples(in, 0, stored) && StoredSamples(kept, 0, keptSamples) &&
              StoredSamples(upright, 0, turned));
  EXPECT_EQ(keptSamples.data, stored.data);
  ASSERT_EQ(turned.width, stored.height);
  ASSERT_EQ(turned.height, stored.width);
  // Row 0 of the stored page is the picture's right-hand side, column 0 its top.
  for (int y = 0; y < turned.height; ++y)
    for (int x = 0; x < turned.width; ++x)
      ASSERT_EQ(std::memcmp(turned.Row(y) + 3 * x, stored.Row(stored.height - 1 - x) + 3 * y, 3), 0)
          << x << "," << y;
}

}  // namespace
