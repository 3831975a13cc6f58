// Quick changes over a photograph larger than the views, then OK, through the
// host: each change only previews at once and its full-size result is made in
// the background, cancelled by the next change, yet the saved file is exactly
// the file that the command-line tool's adjust writes for the final values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dialog/imageview.h"
#include "e2e_support.h"
#include "support/loaded_pixels.h"
#include "support/synthetic_scene.h"

namespace {
namespace fs = std::filesystem;

// Positions there and back across most of the slider, each a few pixels of
// the track from the last.
std::string DragLine(const char* slider) {
  std::string line = std::string("drag ") + slider;
  const auto add = [&line](int p) {
    line += ' ';
    line += std::to_string(p);
  };
  for (int p = -200; p <= 200; p += 16) add(p);
  for (int p = 190; p >= 30; p -= 20) add(p);
  return line + "\n";
}

std::wstring Wide(const std::string& ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

// Where the host's log says the slider ended: "... -> TrackBar6 at 37".
int EndPosition(const std::string& log, const std::string& slider) {
  const std::string mark = slider + " at ";
  const size_t at = log.rfind(mark);
  if (at == std::string::npos) return INT32_MIN;
  return std::stoi(log.substr(at + mark.size()));
}

// One sequence of actions and the values the tool is given for it. A slider
// named in ends is read from the host's log (a drag's last position depends
// on the track's pixels); its place in the values is taken from the log.
struct Sequence {
  const char* name;
  std::string script;  // before "click ok"
  const char* option;  // --rgb or --hsl
  std::vector<int> values;
  const char* ends = nullptr;
  int endsPlace = 0;
  const char* photo = "photo.tif";
};

class SaveAfterChanges : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new fs::path(fs::temp_directory_path() /
                       ("e2e-save-" + std::to_string(::GetCurrentProcessId())));
    fs::remove_all(*dir);
    fs::create_directories(*dir);
    // Large enough that a full-size recompute takes a few milliseconds on
    // every processor, so that changes sent back to back overtake it.
    TImageView view;
    synthetic::Paint(view.IEBitmap(), 2400, 1600);
    view.IO().SaveTiffFile((*dir / "photo.tif").string());
    // The dialog shows a glance of an uncompressed photograph, read from the
    // rows the views sample, and reads the rest while it is open: on this one
    // that takes tens of milliseconds, so that the first action comes before
    // the image is in.
    synthetic::Paint(view.IEBitmap(), 5000, 3500);
    view.IO().SaveTiffFile((*dir / "large.tif").string());
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir);
    delete dir;
    dir = nullptr;
  }

  static void Check(const Sequence& c) {
    SCOPED_TRACE(c.name);
    const fs::path photo = *dir / c.photo, script = *dir / "actions.txt",
                   saved = *dir / "saved.tif", adjusted = *dir / "adjusted.tif";
    std::ofstream(script) << c.script << "click ok\n";
    const e2e::ProcessResult run = e2e::RunProcess(
        e2e::BinDir() + L"tintwise-host.exe",
        {L"--run", photo.wstring(), L"--out", saved.wstring(), L"--script", script.wstring()});
    ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
    std::vector<int> values = c.values;
    if (c.ends != nullptr) {
      values[c.endsPlace] = EndPosition(run.out, c.ends);
      ASSERT_NE(values[c.endsPlace], INT32_MIN) << run.out;
    }
    const std::string arguments = std::to_string(values[0]) + "," + std::to_string(values[1]) +
                                  "," + std::to_string(values[2]);
    const e2e::ProcessResult tool = e2e::RunProcess(
        e2e::BinDir() + L"tintwise.exe",
        {L"adjust", Wide(c.option), Wide(arguments), photo.wstring(), adjusted.wstring()});
    ASSERT_EQ(tool.exitCode, 0u) << tool.err;
    // The same picture as the tool's: the tool carries every tag of the input as it stands,
    // the plug-in writes its exchange file, so their bytes are laid out differently.
    EXPECT_EQ(LoadedPixels(saved), LoadedPixels(adjusted)) << arguments << "\n" << run.out;
    EXPECT_NE(LoadedPixels(saved), LoadedPixels(photo));
  }

  static fs::path* dir;
};
fs::path* SaveAfterChanges::dir = nullptr;

TEST_F(SaveAfterChanges, ADragThenOk) {
  const Sequence cases[] = {
      {"hue", "tab hsl\n" + DragLine("TrackBar6"), "--hsl", {0, 0, 0}, "TrackBar6", 0},
      {"blue", DragLine("Trackbar3"), "--rgb", {0, 0, 0}, "Trackbar3", 2},
  };
  for (const Sequence& c : cases) Check(c);
}

TEST_F(SaveAfterChanges, FastKeyRepeatsThenOk) {
  Check({"keys",
         "tab hsl\nkey lightness right 25\nkey hue left 30\nkey hue pgdn 4\n",
         "--hsl",
         {-22, 0, 25}});
}

TEST_F(SaveAfterChanges, TheWheelThenOk) {
  Check({"wheel", "wheel red 12\nwheel blue -20\nwheel red -3\n", "--rgb", {-9, 0, 20}});
}

TEST_F(SaveAfterChanges, TypingThenOk) {
  // Leaving the saturation field clamps it to its range; the lightness field
  // is left as typed, since OK takes no focus.
  Check({"typing", "tab hsl\ntype saturation -180\ntype lightness 70\n", "--hsl", {0, -100, 70}});
  Check({"typing past the range", "type red -180\n", "--rgb", {-180, 0, 0}});
}

TEST_F(SaveAfterChanges, AKeyWhileTheReleaseIsBeingRecomputedThenOk) {
  // The key follows the release at once: the release's full-size result is
  // still being made, and the key's own replaces it.
  Check({"release then key",
         "tab hsl\ndrag hue 0 150\nkey hue right 3\n",
         "--hsl",
         {0, 0, 0},
         "TrackBar6",
         0});
}

TEST_F(SaveAfterChanges, ChangesAndOkAtOnceWhileTheImageIsStillBeingRead) {
  const Sequence cases[] = {
      {"a key", "key red right 3\n", "--rgb", {3, 0, 0}, nullptr, 0, "large.tif"},
      {"a drag", DragLine("Trackbar2"), "--rgb", {0, 0, 0}, "Trackbar2", 1, "large.tif"},
  };
  for (const Sequence& c : cases) Check(c);
}

}  // namespace
