// The tintwise tool at the edges where a run could turn against its user: names that lead out
// of the output directory, links as OUT, readers that go away, names that are not UTF-8, pages
// beyond the writer's limits, and interrupts at every step of the save. Each case is judged by
// its status, its message and the files it leaves.
#include <gtest/gtest.h>

#include <functional>

#include "cli_support.h"

namespace {
using namespace cli_support;

const std::string kOld = "old\n";  // as `echo old` writes it

// Runs a shell line in `dir` (the tool is $T, and standard input's spool goes to dir/tmp).
RunResult ShellIn(const Scratch& dir, const std::string& line) {
  const std::string tool = Quote(std::string(TINTWISE_BIN_DIR) + "/tintwise");
  return RunShell([&](const std::string& redirect) {
    return "cd " + Quote(dir / "") + " && mkdir -p tmp && TMPDIR=$PWD/tmp T=" + tool +
           " && export TMPDIR && (" + (line.empty() ? "true" : line) + ")" + redirect;
  });
}

std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

// What is in `dir`, one entry after another in name order: "d/" a directory, "l->target" a
// link, "f=tif" a file libtiff opens, "f=old" the old content, "f=other" anything else.
// The empty spool directory tmp/ is left out.
std::string Listing(const Scratch& dir) {
  const fs::path root = fs::path(dir / "tmp").parent_path();
  std::vector<std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& path = it->path();
    const std::string name = path.lexically_relative(root).string();
    if (fs::is_symlink(it->symlink_status())) {
      entries.push_back(name + "->" + fs::read_symlink(path).string());
    } else if (fs::is_directory(it->symlink_status())) {
      if (name != "tmp" || !fs::is_empty(path)) entries.push_back(name + "/");
    } else {
      const Bytes bytes = FileBytes(path);
      const std::string kind = bytes == Bytes(kOld.begin(), kOld.end()) ? "old"
                               : OpenTiff(path.string())                ? "tif"
                                                                        : "other";
      entries.push_back(name + "=" + kind);
    }
  }
  std::sort(entries.begin(), entries.end());
  std::string text;
  for (const std::string& e : entries) text += (text.empty() ? "" : " ") + e;
  return text;
}

// One page of white pixels: 8-bit grey uncompressed, or bilevel Group 4 (a few kilobytes
// however large).
void WriteWhitePage(const std::string& path, int width, int height, bool bilevel) {
  TiffHandle t(TIFFOpen(path.c_str(), "w"));
  ASSERT_TRUE(t);
  TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
  TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC,
               bilevel ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t.get(), TIFFTAG_COMPRESSION, bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_NONE);
  TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, bilevel ? height : 4096);
  Bytes row(bilevel ? (width + 7) / 8 : width, bilevel ? 0 : 255);
  for (int y = 0; y < height; ++y) ASSERT_GE(TIFFWriteScanline(t.get(), row.data(), y, 0), 0);
}

struct Edge {
  const char* what;
  const char* setup;    // shell, before the run
  const char* command;  // shell; the tool is $T, in.tif a page of 600 x 600
  int status;
  const char* line;   // the first line on stderr ("" for none); {dir} is where the run was
  const char* files;  // Listing() afterwards
};

void RunEdges(const std::vector<Edge>& edges, const std::function<void(const Scratch&)>& inputs) {
  for (const Edge& e : edges) {
    SCOPED_TRACE(e.what);
    const Scratch dir;
    inputs(dir);
    ASSERT_EQ(ShellIn(dir, e.setup).status, 0);
    const RunResult r = ShellIn(dir, e.command);
    EXPECT_EQ(r.status, e.status) << r.err;
    std::string line = e.line;
    const size_t at = line.find("{dir}");
    if (at != std::string::npos) line.replace(at, 5, fs::canonical(dir / "tmp").parent_path());
    EXPECT_EQ(FirstLine(r.err), line);
    EXPECT_EQ(Listing(dir), e.files);
  }
}

TEST(TintwiseEdges, NamesLinksPipesAndLimitsGiveTheirStatusAndLoseNothing) {
  // A run whose status the shell cannot give is asked for it through a file.
  const std::vector<Edge> edges = {
      {"a suffix that climbs out of the output directory", "mkdir -p s/out && echo old > s/e.tif",
       "cd s && $T convert --output-dir out --suffix '/../../e' ../in.tif", 1,
       "tintwise: --suffix '/../../e' cannot hold a directory separator or '..': it is part of a "
       "file name",
       "in.tif=tif s/ s/e.tif=old s/out/"},
      {"a suffix with '..' alone", "mkdir out",
       "$T adjust --rgb 1,1,1 --output-dir out --suffix .. in.tif", 1,
       "tintwise: --suffix '..' cannot hold a directory separator or '..': it is part of a file "
       "name",
       "in.tif=tif out/"},
      {"a suffix that names a file", "", "$T convert --output-dir out --suffix -warm in.tif", 0, "",
       "in.tif=tif out/ out/in-warm.tif=tif"},
      {"an output in the folder that is a link out of it",
       "mkdir out && echo old > outside.tif && ln -s ../outside.tif out/in.tif",
       "$T convert --output-dir out in.tif", 3,
       "tintwise: out/in.tif: not written: it leads to {dir}/outside.tif, outside the output "
       "directory out",
       "in.tif=tif out/ out/in.tif->../outside.tif outside.tif=old"},
      {"a link in the folder to a file in it", "mkdir out && ln -s kept.tif out/in.tif",
       "$T convert --output-dir out in.tif", 0, "",
       "in.tif=tif out/ out/in.tif->kept.tif out/kept.tif=tif"},
      {"a dangling link as OUT", "ln -s new.tif out.tif", "$T convert in.tif out.tif", 0, "",
       "in.tif=tif new.tif=tif out.tif->new.tif"},
      {"a dangling link into another folder", "mkdir d e && ln -s ../e/made.tif d/out.tif",
       "$T convert in.tif d/out.tif", 0, "",
       "d/ d/out.tif->../e/made.tif e/ e/made.tif=tif in.tif=tif"},
      {"a chain of links to an old file",
       "echo old > end.tif && ln -s end.tif b.tif && ln -s b.tif a.tif", "$T convert in.tif a.tif",
       0, "", "a.tif->b.tif b.tif->end.tif end.tif=tif in.tif=tif"},
      {"an OUT with another hard link", "echo old > out.tif && ln out.tif other.tif",
       "$T convert in.tif out.tif", 0, "", "in.tif=tif other.tif=old out.tif=tif"},
      {"a loop of links as OUT", "ln -s b.tif a.tif && ln -s a.tif b.tif",
       "$T convert in.tif a.tif", 3,
       "tintwise: Cannot create file \"a.tif\". Too many levels of symbolic links",
       "a.tif->b.tif b.tif->a.tif in.tif=tif"},
      {"a link to itself as OUT", "ln -s self.tif self.tif",
       "$T adjust --rgb 1,2,3 in.tif self.tif", 3,
       "tintwise: Cannot create file \"self.tif\". Too many levels of symbolic links",
       "in.tif=tif self.tif->self.tif"},
      {"a reader that goes away", "",
       "{ $T convert in.tif -; echo $? > status; } | head -c 100 > head.out; exit $(cat status)", 3,
       "tintwise: standard output was closed before the image was written",
       "head.out=other in.tif=tif status=other"},
      {"standard input to a reader that goes away", "",
       "{ $T convert - - < in.tif; echo $? > status; } | head -c 100 > head.out; "
       "exit $(cat status)",
       3, "tintwise: standard output was closed before the image was written",
       "head.out=other in.tif=tif status=other"},
      {"a closed standard output", "", "$T adjust --rgb 5,0,0 in.tif - >&-", 3,
       "tintwise: standard output was closed before the image was written", "in.tif=tif"},
      {"info to a closed standard output", "", "$T info in.tif >&-", 3,
       "tintwise: standard output was closed before the information was written", "in.tif=tif"},
  };
  RunEdges(edges, [](const Scratch& dir) { WriteRgbPage(dir / "in.tif"); });
}

TEST(TintwiseEdges, APageBeyondJpegsSizeIsRefusedBeforeWriting) {
  const std::vector<Edge> edges = {
      {"a JPEG page taller than JPEG holds", "echo old > out.tif",
       "$T convert --compression jpeg tall.tif out.tif", 3,
       "tintwise: out.tif: not written: JPEG holds at most 65535 x 65535 pixels and the page is "
       "8 x 65536 pixels; choose another compression",
       "out.tif=old tall.tif=tif"},
      {"adjust into JPEG of the same page", "",
       "$T adjust --rgb 1,1,1 --compression jpeg tall.tif -", 3,
       "tintwise: standard output: not written: JPEG holds at most 65535 x 65535 pixels and the "
       "page is 8 x 65536 "
       "pixels; choose another compression",
       "tall.tif=tif"},
      {"the same page in a form without that limit", "",
       "$T convert --compression lzw tall.tif out.tif", 0, "", "out.tif=tif tall.tif=tif"},
  };
  RunEdges(edges, [](const Scratch& dir) { WriteWhitePage(dir / "tall.tif", 8, 65536, false); });
}

// 4 GiB of uncompressed grey rows from a bilevel page held in 512 MiB, classic TIFF asked for.
TEST(TintwiseEdges, AnUncompressedPageBeyondFourGibInClassicTiffIsRefusedBeforeWriting) {
  const std::vector<Edge> edges = {
      {"grey rows of 65536 x 65536", "echo old > out.tif",
       "$T convert --no-bigtiff --compression none --bits 8 --samples 1 --photometric "
       "black-is-zero huge.tif out.tif",
       3,
       "tintwise: out.tif: not written: a classic TIFF file holds at most 4 GiB and the page's "
       "uncompressed data (65536 x 65536 pixels) is 4.00 GiB (4294967296 bytes); choose a "
       "compression, or BigTIFF",
       "huge.tif=tif out.tif=old"},
      {"the same rows compressed", "", "$T convert --compression g4 huge.tif out.tif", 0, "",
       "huge.tif=tif out.tif=tif"},
  };
  RunEdges(edges, [](const Scratch& dir) { WriteWhitePage(dir / "huge.tif", 65536, 65536, true); });
}

TEST(TintwiseEdges, InfoJsonIsUtf8ForAnyNameAndKeepsTheNamesBytes) {
  const Scratch dir;
  WriteRgbPage(dir / "in.tif", 4, 4);
  struct Name {
    const char* bytes;
    const char* shown;  // the "file" field as Python decodes it, 'replace' for stray bytes
  };
  const Name names[] = {
      {"plain.tif", "plain.tif"},
      {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80.tif",
       "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80.tif"},
      {"latin1-\xE9.tif", "latin1-\xEF\xBF\xBD.tif"},
      {"overlong-\xC0\xAF.tif", "overlong-\xEF\xBF\xBD\xEF\xBF\xBD.tif"},
      {"surrogate-\xED\xA0\x80.tif", "surrogate-\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.tif"},
      {"cut-\xE4\xB8.tif", "cut-\xEF\xBF\xBD.tif"},  // one start of a sequence, cut short
      {"beyond-\xF4\x90\x80\x80.tif",
       "beyond-\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.tif"},
      {"control-\x01-\"q\".tif", "control-\x01-\"q\".tif"},
  };
  std::string expected;
  for (const Name& n : names) {
    fs::copy_file(dir / "in.tif", dir / n.bytes);
    expected += std::string(n.shown) + "\n";
  }
  // Each line must parse as UTF-8 JSON; file_bytes gives the name back exactly, and file shows it
  // with each stray byte as U+FFFD.
  const std::string check =
      "import json, os, sys\n"
      "for raw in sys.stdin.buffer:\n"
      "    f = json.loads(raw.decode('utf-8'))\n"
      "    name = os.path.basename(f['file'])\n"
      "    given = f['file'].encode('utf-8')\n"
      "    if f['file_bytes'] is not None:\n"
      "        given = bytes.fromhex(f['file_bytes'])\n"
      "        assert f['file'] == given.decode('utf-8', 'replace'), f\n"
      "    assert os.path.exists(given), given\n"
      "    assert f['pages'] == 1 and f['error'] is None, f\n"
      "    sys.stdout.buffer.write(name.encode('utf-8', 'surrogateescape') + b'\\n')\n";
  WriteFile(dir / "check.py", Bytes(check.begin(), check.end()));
  std::string line = "$T info --json";
  for (const Name& n : names) line += " " + Quote(n.bytes);
  const RunResult r = ShellIn(dir, line + " > j && python3 check.py < j");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected) << r.err;
}

// The save's steps, in order, as the test point names them (a page written band by band stops
// after its first band too); an interrupt at each is answered by
// a status that agrees with the disk: 143 and the old OUT, or 0 and the complete new one.
TEST(TintwiseEdges, AnInterruptAtEachStepOfTheSaveGivesTheStatusTheDiskShows) {
  struct Step {
    const char* step;
    const char* command;  // writes OUT: out.tif, or o.tif through standard output
    int status;
  };
  const Step steps[] = {
      {"band", "$T convert in.tif out.tif", 143},  // a band written, the page not finished
      {"band", "taskset -c 0 $T adjust --hsl 9,0,0 in.tif out.tif", 143},
      {"saving", "$T convert in.tif out.tif", 143},
      {"placing", "$T convert in.tif out.tif", 0},  // waits for the move it has started
      {"placed", "$T convert in.tif out.tif", 0},
      {"committed", "$T convert in.tif out.tif", 0},
      {"finishing", "$T convert in.tif out.tif", 0},
      {"saving", "$T adjust --rgb 9,0,0 - out.tif < in.tif", 143},
      {"placed", "$T adjust --rgb 9,0,0 - out.tif < in.tif", 0},
      {"finishing", "$T adjust --rgb 9,0,0 - out.tif < in.tif", 0},
      {"band", "$T convert in.tif - > o.tif", 143},
      {"saving", "$T convert in.tif - > o.tif", 143},
      {"finishing", "$T convert in.tif - > o.tif", 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.step) + ": " + s.command);
    const Scratch dir;
    WriteRgbPage(dir / "in.tif");
    WriteFile(dir / "out.tif", Bytes(kOld.begin(), kOld.end()));
    const RunResult r =
        ShellIn(dir, std::string("TINTWISE_TEST_INTERRUPT_AT=") + s.step + " " + s.command);
    EXPECT_EQ(r.status, s.status) << r.err;
    const bool toStdout = std::string(s.command).find("o.tif") != std::string::npos;
    const std::string done = toStdout ? "o.tif=tif out.tif=old" : "out.tif=tif";
    const std::string kept = toStdout ? "o.tif=other out.tif=old" : "out.tif=old";
    EXPECT_EQ(Listing(dir), "in.tif=tif " + (r.status == 0 ? done : kept));
  }
}

// With several outputs the run is done only when all are in place: an interrupt at the first
// move ends with 143 and those already moved, or, should the other get the lock first, with 0
// and both.
TEST(TintwiseEdges, AnInterruptInABatchIsDoneOnlyWithEveryOutputInPlace) {
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    const Scratch dir;
    WriteRgbPage(dir / "a.tif");
    WriteRgbPage(dir / "b.tif");
    const RunResult r =
        ShellIn(dir, "TINTWISE_TEST_INTERRUPT_AT=placed $T convert --output-dir out a.tif b.tif");
    const std::string listing = Listing(dir);
    if (r.status == 0) {
      EXPECT_EQ(listing, "a.tif=tif b.tif=tif out/ out/a.tif=tif out/b.tif=tif");
    } else {
      EXPECT_EQ(r.status, 143) << r.err;
      EXPECT_TRUE(listing == "a.tif=tif b.tif=tif out/ out/a.tif=tif" ||
                  listing == "a.tif=tif b.tif=tif out/ out/b.tif=tif")
          << listing;
    }
  }
}

}  // namespace
