// One adjustment run from the exchange file to the dialog and back, with a
// scripted modal run in place of the windows.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "dialog/tintwisebox_driver.h"
#include "dialog/uTintwiseBox.h"
#include "platform/files.h"
#include "platform/random.h"
#include "plugin/uPlugin.h"
#include "plugin/uPlugin_run.h"
#include "support/loaded_pixels.h"
#include "support/tiff_testfile.h"

namespace {
namespace fs = std::filesystem;

// A directory of the test's own under the system temporary directory.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag)
      : path_(fs::path(TempDirectory()) / ("run_test_" + tag + std::to_string(SystemRandom32()))) {
    fs::create_directory(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }
  fs::path Exchange() const { return path_ / "tmp_"; }

 private:
  fs::path path_;
};

// The process's current directory for the test's duration.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

std::vector<char> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A small picture with every channel varying, written by our own writer;
// kRecordLzw gives an LZW file, which the run never writes back.
void WriteExchangeImage(const fs::path& path, int compression = kRecordNone) {
  TImageIO io;
  TIEBitmap& image = io.Bitmap();
  image.Allocate(29, 17, ieRGB24);
  for (int y = 0; y < image.Height(); ++y) {
    uint8_t* p = image.RowPointer(y);
    for (int x = 0; x < image.Width(); ++x, p += 3) {
      p[0] = static_cast<uint8_t>(x * 9);
      p[1] = static_cast<uint8_t>(200 - y * 7);
      p[2] = static_cast<uint8_t>(40 + x * 3 + y * 5);
    }
  }
  io.Params.TiffCompression = static_cast<uint8_t>(compression);
  io.SaveTiffFile(path.string());
}

class AdjustmentRun : public ::testing::Test {
 protected:
  void SetUp() override { InitializePluginUnit(); }
  void TearDown() override { FinalizePluginUnit(); }

  // A modal run that shows the dialog, plays the user's actions and counts itself.
  TModalRun Scripted(std::function<void(TfTintwiseBox&, DialogDriver&)> actions) {
    return [this, actions](TfTintwiseBox& box, const TExchangeLoad& load,
                           const std::function<void()>& closed) {
      load({});
      ++dialogsShown;
      box.Show();
      DialogDriver driver(box);
      actions(box, driver);
      closed();
    };
  }

  ScratchDir dir{"run"};
  int dialogsShown = 0;
};

TEST_F(AdjustmentRun, OnlyOkWritesTheAdjustedImageEveryOtherEndLeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    std::function<void(TfTintwiseBox&, DialogDriver&)> leave;
    bool accepted;
  };
  const Case cases[] = {
      {"OK", [](TfTintwiseBox& box, DialogDriver& d) { d.Click(box.SCSpeedButton1); }, true},
      {"Cancel", [](TfTintwiseBox& box, DialogDriver& d) { d.Click(box.SCSpeedButton2); }, false},
      // The window's close command (Alt+F4, the system closing it) comes as Close.
      {"closed", [](TfTintwiseBox& box, DialogDriver&) { box.Close(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteExchangeImage(dir.Exchange(), kRecordLzw);
    // An old time, so that any rewrite shows, however coarse the clock.
    fs::last_write_time(dir.Exchange(), fs::file_time_type::clock::now() - std::chrono::hours(48));
    // Read back: the file system keeps its own resolution.
    const fs::file_time_type placed = fs::last_write_time(dir.Exchange());
    const std::vector<char> original = ReadBytes(dir.Exchange());
    InDirectory cwd(dir.Path());
    // The run clears a flag left over from an earlier run.
    Plugin->Accepted = !c.accepted;
    int red = 0;
    RunAdjustment(Scripted([&](TfTintwiseBox& box, DialogDriver& d) {
      d.Drag(box.Trackbar1, {box.Trackbar1.PixelOf(0), box.Trackbar1.PixelOf(70)});
      red = box.Trackbar1.Position();
      c.leave(box, d);
    }));
    EXPECT_EQ(Plugin->Accepted, c.accepted);
    ASSERT_NE(red, 0);
    if (c.accepted) {
      // The written file against the operation applied to what was loaded.
      WriteExchangeImage(dir.Path() / "reference");
      EXPECT_EQ(LoadedPixels(dir.Exchange()),
                LoadedPixels(dir.Path() / "reference",
                             [&](TImageProc& p) { p.IntensityRGBall(red, 0, 0); }));
      fs::remove(dir.Path() / "reference");
    } else {
      EXPECT_EQ(ReadBytes(dir.Exchange()), original);
      EXPECT_EQ(fs::last_write_time(dir.Exchange()), placed);
    }
    // Nothing left beside it: no partial save, no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
  }
  EXPECT_EQ(dialogsShown, 3);
}

TEST_F(AdjustmentRun, OkWithoutAChangeRewritesTheLoadedPixelsInTheWritersOwnEncoding) {
  WriteExchangeImage(dir.Exchange(), kRecordLzw);
  const std::vector<char> lzwBytes = ReadBytes(dir.Exchange());
  const std::vector<uint8_t> loaded = LoadedPixels(dir.Exchange());
  InDirectory cwd(dir.Path());
  RunAdjustment(Scripted([](TfTintwiseBox& box, DialogDriver& d) { d.Click(box.SCSpeedButton1); }));
  EXPECT_EQ(LoadedPixels(dir.Exchange()), loaded);
  EXPECT_NE(ReadBytes(dir.Exchange()), lzwBytes) << "the file was not rewritten";
  // Nothing left beside it: the save's temporary file was moved over tmp_.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST_F(AdjustmentRun, NoExchangeFileRaisesBeforeTheDialogAndCreatesNothing) {
  InDirectory cwd(dir.Path());
  Plugin->Accepted = true;
  EXPECT_THROW(RunAdjustment(Scripted([](TfTintwiseBox&, DialogDriver&) {})), EFOpenError);
  EXPECT_EQ(dialogsShown, 0);
  EXPECT_FALSE(Plugin->Accepted);
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// The reader makes nothing of these, with or without its abort flag: saving
// the dialog's placeholder over them would lose the host's image.
TEST_F(AdjustmentRun, AFileWithoutAReadableImageEndsTheRunAndIsLeftAsItWas) {
  const std::string cases[] = {
      "not a TIFF file at all", std::string("II*\0\0\0\0\0", 8),  // no directory
      std::string("II*\0\x08\0\0\0\x01\0\x00\x01\x03\0", 14),     // a directory cut short
  };
  InDirectory cwd(dir.Path());
  for (const std::string& bytes : cases) {
    WriteBytes(dir.Exchange(), bytes);
    try {
      RunAdjustment(Scripted([](TfTintwiseBox&, DialogDriver&) {}));
      ADD_FAILURE() << "no error for " << bytes.size() << " bytes";
    } catch (const std::runtime_error& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.rfind("Cannot read an image from \"" + ExchangePath() + "\": ", 0), 0u)
          << text;
      EXPECT_EQ(text.back(), '.');
    }
    const std::vector<char> now = ReadBytes(dir.Exchange());
    EXPECT_EQ(std::string(now.begin(), now.end()), bytes);
  }
  EXPECT_EQ(dialogsShown, 0);
}

// Asked for a glance, the load hands one for an uncompressed file, before
// the rest of the image is read: what the before view shows once it is.
// An LZW file, whose rows cannot be read alone, gives none.
TEST_F(AdjustmentRun, TheLoadGlancesAtAnUncompressedImageAsTheBeforeViewWillShowIt) {
  InDirectory cwd(dir.Path());
  for (const int compression : {kRecordNone, kRecordLzw}) {
    SCOPED_TRACE(compression);
    WriteExchangeImage(dir.Exchange(), compression);
    std::optional<TImageGlance> glance;
    int heightWhenGlanced = -1;
    std::vector<uint8_t> shown, glanced;
    RunAdjustment(
        [&](TfTintwiseBox& box, const TExchangeLoad& load, const std::function<void()>& closed) {
          load({.begun = {}, .glanced = [&](TImageGlance g) {
                  heightWhenGlanced = box.imgSource.Bitmap()->Height();
                  glance = std::move(g);
                }});
          if (glance) {
            const SystemBitmap& view = box.imgSource.Display();
            for (int y = 0; y < view.Height(); ++y) {
              shown.insert(shown.end(), view.ScanLine(y), view.ScanLine(y) + 3 * view.Width());
              glanced.insert(glanced.end(), glance->Picture.ScanLine(y),
                             glance->Picture.ScanLine(y) + 3 * glance->Picture.Width());
            }
          }
          closed();
        });
    EXPECT_EQ(glance.has_value(), compression == kRecordNone);
    if (!glance) continue;
    EXPECT_EQ(heightWhenGlanced, 0);
    EXPECT_EQ(glance->ImageWidth, 29);
    EXPECT_EQ(glance->ImageHeight, 17);
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(glanced, shown);
  }
}

// The runner may build its windows once the load has told it that the file
// holds an image: it tells once, before any row of the image is stored, and
// never for a file without one.
TEST_F(AdjustmentRun, TheLoadTellsBeforeThePixelsWhetherThereIsAnImage) {
  InDirectory cwd(dir.Path());
  int told = 0;
  int heightWhenTold = -1;
  const TModalRun counting = [&](TfTintwiseBox& box, const TExchangeLoad& load,
                                 const std::function<void()>& closed) {
    load({.begun =
              [&] {
                ++told;
                heightWhenTold = box.imgSource.Bitmap()->Height();
              },
          .glanced = {}});
    closed();
  };
  for (const int compression : {kRecordNone, kRecordLzw}) {
    WriteExchangeImage(dir.Exchange(), compression);
    told = 0;
    RunAdjustment(counting);
    EXPECT_EQ(told, 1) << compression;
    EXPECT_EQ(heightWhenTold, 0) << compression;
  }
  for (const std::string& bytes : {std::string("not a TIFF file at all"),
                                   std::string("II*\0\x08\0\0\0\x01\0\x00\x01\x03\0", 14)}) {
    WriteBytes(dir.Exchange(), bytes);
    told = 0;
    EXPECT_THROW(RunAdjustment(counting), std::runtime_error);
    EXPECT_EQ(told, 0) << bytes.size() << " bytes";
  }
  fs::remove(dir.Exchange());
  told = 0;
  EXPECT_THROW(RunAdjustment(counting), EFOpenError);
  EXPECT_EQ(told, 0);
}

// A cut-off file would load with rows it does not hold: the run ends with the reader's reason
// and the host's file stays as it was.
TEST_F(AdjustmentRun, AFileCutShortEndsTheRunWithItsReasonAndIsLeftAsItWas) {
  WriteExchangeImage(dir.Exchange(), kRecordLzw);
  const std::vector<char> whole = ReadBytes(dir.Exchange());
  InDirectory cwd(dir.Path());
  for (const size_t size : {whole.size() / 2, whole.size() - 20}) {
    const std::string cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    WriteBytes(dir.Exchange(), cut);
    try {
      RunAdjustment(Scripted([](TfTintwiseBox&, DialogDriver&) {}));
      ADD_FAILURE() << "no error for " << size << " bytes";
    } catch (const std::runtime_error& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.rfind("Cannot read an image from \"" + ExchangePath() + "\": ", 0), 0u);
      EXPECT_NE(text.find("truncated"), std::string::npos) << text;
    }
    const std::vector<char> now = ReadBytes(dir.Exchange());
    EXPECT_EQ(std::string(now.begin(), now.end()), cut);
  }
  EXPECT_EQ(dialogsShown, 0);
}

// A page the reader allocates but does not decode would come up black.
TEST_F(AdjustmentRun, APageOfAKindTheReaderDoesNotDecodeIsRefusedByName) {
  fs::copy_file(fs::path(TINTWISE_CORPUS) / "logluv-3c-16b.tiff", dir.Exchange());
  const std::vector<char> original = ReadBytes(dir.Exchange());
  InDirectory cwd(dir.Path());
  try {
    RunAdjustment(Scripted([](TfTintwiseBox&, DialogDriver&) {}));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read an image from \"" + ExchangePath() +
                                         "\": unsupported compression SGILog (34676).");
  }
  EXPECT_EQ(ReadBytes(dir.Exchange()), original);
  EXPECT_EQ(dialogsShown, 0);
}

// A bilevel page of 30000 x 30000 white pixels in a few kilobytes: a G4 row
// that repeats the row above is one bit. It loads (one bit a pixel), but the
// RGB file the run writes would need 2.7 GB.
std::string HugeWhiteFax() {
  std::vector<uint8_t> strip(30000 / 8, 0xFF);
  strip.insert(strip.end(), {0x00, 0x10, 0x01});  // end of the facsimile block
  const std::vector<uint8_t> file =
      TiffTestFile()
          .Image(30000, 30000, 1, 1, kPhotometricWhiteIsZero, strip, kCompressionCcittT6)
          .Build();
  return std::string(file.begin(), file.end());
}

TEST_F(AdjustmentRun, AnImageTooLargeToSaveIsReportedByFileAndSizeAndTheFileIsKept) {
  const std::string fax = HugeWhiteFax();
  WriteBytes(dir.Exchange(), fax);
  InDirectory cwd(dir.Path());
  try {
    RunAdjustment(
        Scripted([](TfTintwiseBox& box, DialogDriver& d) { d.Click(box.SCSpeedButton1); }));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot write the image to \"" + ExchangePath() +
                  "\": an image of 30000 \u00D7 30000 pixels is too large. The file keeps its "
                  "previous content.");
  }
  EXPECT_EQ(dialogsShown, 1);
  const std::vector<char> now = ReadBytes(dir.Exchange());
  EXPECT_EQ(std::string(now.begin(), now.end()), fax);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST_F(AdjustmentRun, TheResultGoesToTheCurrentDirectoryOfTheMomentTheDialogCloses) {
  ScratchDir moved("moved");
  WriteExchangeImage(dir.Exchange());
  const std::vector<char> original = ReadBytes(dir.Exchange());
  InDirectory cwd(dir.Path());
  RunAdjustment(Scripted([&](TfTintwiseBox& box, DialogDriver& d) {
    fs::current_path(moved.Path());
    d.Click(box.SCSpeedButton1);
  }));
  EXPECT_EQ(ReadBytes(dir.Exchange()), original);
  ASSERT_TRUE(fs::exists(moved.Exchange()));
  EXPECT_EQ(LoadedPixels(moved.Exchange()), LoadedPixels(dir.Exchange()));
}

TEST_F(AdjustmentRun, TheExchangePathJoinsTheDirectoryAndTheSuffixAsTheyStand) {
  InDirectory cwd(dir.Path());
  EXPECT_EQ(ExchangePath(), CurrentDirectory() + kExchangeFileSuffix);
  // A root already ends in a separator, and keeps it.
  InDirectory root(dir.Path().root_path());
  const std::string rootDir = CurrentDirectory();
  ASSERT_NE(std::string("/\\").find(rootDir.back()), std::string::npos) << rootDir;
  EXPECT_EQ(ExchangePath(), rootDir + kExchangeFileSuffix);
}

#ifndef _WIN32
// Only POSIX lets a process's current directory be removed under it.
TEST_F(AdjustmentRun, ACurrentDirectoryThatIsGoneRaisesInsteadOfWritingAtTheRoot) {
  ASSERT_FALSE(fs::exists("/tmp_"));
  ScratchDir doomed("doomed");
  WriteExchangeImage(dir.Exchange());
  InDirectory cwd(dir.Path());
  EXPECT_THROW(RunAdjustment(Scripted([&](TfTintwiseBox& box, DialogDriver& d) {
                 fs::current_path(doomed.Path());
                 fs::remove(doomed.Path());
                 d.Click(box.SCSpeedButton1);
               })),
               std::runtime_error);
  EXPECT_FALSE(fs::exists("/tmp_"));
}
#endif

}  // namespace
