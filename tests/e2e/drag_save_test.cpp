// A fast drag over a photograph larger than the views, then OK, through the
// host: the moves only preview, yet the saved file holds exactly the pixels
// that the command-line tool's adjust gives for the slider's last position.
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

TEST(DragThenOk, TheSavedPixelsAreTheToolsAdjustOfTheLastPosition) {
  const fs::path dir =
      fs::temp_directory_path() / ("e2e-drag-" + std::to_string(::GetCurrentProcessId()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path photo = dir / "photo.tif";
  {
    TImageView view;
    synthetic::Paint(view.IEBitmap(), 900, 600);
    view.IO().SaveTiffFile(photo.string());
  }
  const struct {
    const char* page;
    const char* slider;
    const char* option;  // the tool's, with the position in the slider's place
    int place;
  } cases[] = {{"hsl", "TrackBar6", "--hsl", 0}, {"rgb", "Trackbar3", "--rgb", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slider);
    const fs::path script = dir / "actions.txt", saved = dir / "saved.tif",
                   adjusted = dir / "adjusted.tif";
    std::ofstream(script) << "tab " << c.page << "\n" << DragLine(c.slider) << "click ok\n";
    const e2e::ProcessResult run = e2e::RunProcess(
        e2e::BinDir() + L"tintwise-host.exe",
        {L"--run", photo.wstring(), L"--out", saved.wstring(), L"--script", script.wstring()});
    ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
    const int position = EndPosition(run.out, c.slider);
    ASSERT_GT(position, 0) << run.out;

    std::vector<int> values = {0, 0, 0};
    values[c.place] = position;
    const std::string arguments = std::to_string(values[0]) + "," + std::to_string(values[1]) +
                                  "," + std::to_string(values[2]);
    const e2e::ProcessResult tool = e2e::RunProcess(
        e2e::BinDir() + L"tintwise.exe",
        {L"adjust", Wide(c.option), Wide(arguments), photo.wstring(), adjusted.wstring()});
    ASSERT_EQ(tool.exitCode, 0u) << tool.err;

    const std::vector<uint8_t> result = LoadedPixels(saved);
    EXPECT_EQ(result, LoadedPixels(adjusted));
    EXPECT_NE(result, LoadedPixels(photo));
  }
  fs::remove_all(dir);
}

}  // namespace
