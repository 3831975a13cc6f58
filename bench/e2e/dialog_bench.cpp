// The dialog on a large photograph, end to end under Wine: the plug-in is
// loaded and its entry point called as a host calls it, while a second thread
// drives the real windows through the dialog driver and times what a user
// waits for:
//   open      the entry point's call until both views have painted
//   drag      one pointer move on a slider until the after view has repainted
//   release   the release that ends a drag, until the after view has repainted
//   key       one arrow-key step on a slider, until the after view has repainted
//   wheel     one notch of the mouse wheel over a slider, the same
//   ok        the click on OK until the saved image has replaced the exchange file
//   close     the click on OK until its handler has closed the dialog (Wine
//             waits here for a window manager to confirm that the hidden
//             dialog is gone, two seconds on a display without one; the
//             private Xvfb of scripts/wine-run has one)
//   return    the click on OK until the entry point has returned
// and, for the comparison, the command-line tool's own load and save of the
// same file (TImageIO on a view, as tools/tintwise does it), in this process,
// and the ratios of the medians that the goals are set in: open to the tool's
// load, ok to the tool's save. These loads find the worker threads running
// from the one before; "cli fresh" is the tool's load with its workers
// started for it, as a run of the tool, and each run of the plug-in, has them
// (under Wine each thread takes about a millisecond to start).
//
//   dialog_bench.exe PHOTO [--moves N] [--runs N] [--plugin PATH]
//
// PHOTO is made (a synthetic 6000 x 4000 landscape, uncompressed RGB) when it
// does not exist. The dialog is run N times (3 by default); prints one line
// per figure: median and spread in ms over all runs.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dialog-driver/driver.h"
#include "dialog/imageview.h"
#include "platform/workers.h"
#include "support/synthetic_scene.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPhotoWidth = 6000, kPhotoHeight = 4000;

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Figure {
  explicit Figure(std::string label) : name(std::move(label)) {}
  std::string name;
  std::vector<double> ms;
};

double Median(const Figure& f) {
  std::vector<double> v = f.ms;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Print(const Figure& f) {
  if (f.ms.empty()) return;
  const auto [least, most] = std::minmax_element(f.ms.begin(), f.ms.end());
  std::printf("%-10s median %8.1f ms   min %8.1f   max %8.1f   (%zu samples)\n", f.name.c_str(),
              Median(f), *least, *most, f.ms.size());
}

void PrintRatio(const Figure& f, const Figure& base) {
  if (f.ms.empty() || base.ms.empty()) return;
  std::printf("%s / %s: %.2f\n", f.name.c_str(), base.name.c_str(), Median(f) / Median(base));
}

void MakePhoto(const fs::path& path) {
  std::printf("making %s (%d x %d)\n", path.string().c_str(), kPhotoWidth, kPhotoHeight);
  std::fflush(stdout);
  TImageView view;
  synthetic::Paint(view.IEBitmap(), kPhotoWidth, kPhotoHeight);
  view.IO().SaveTiffFile(path.string());
}

// The command-line tool's load and save of the photograph, and its load with
// the workers started afresh.
void TimeCliLoadSave(const fs::path& photo, const fs::path& scratch, Figure& load, Figure& save,
                     Figure& fresh) {
  for (int i = 0; i < 3; ++i) {
    ReleaseSharedWorkers();
    TImageView view;
    const auto t0 = Clock::now();
    view.IO().LoadTiffFile(photo.string());
    fresh.ms.push_back(Ms(t0, Clock::now()));
  }
  for (int i = 0; i < 3; ++i) {
    TImageView view;
    const auto t0 = Clock::now();
    view.IO().LoadTiffFile(photo.string());
    const auto t1 = Clock::now();
    view.IO().SaveTiffFile((scratch / "cli-save.tif").string());
    const auto t2 = Clock::now();
    if (view.IO().Aborted || view.IEBitmap().Width() != kPhotoWidth)
      throw std::runtime_error("the photograph did not load");
    load.ms.push_back(Ms(t0, t1));
    save.ms.push_back(Ms(t1, t2));
  }
}

struct RunFigures {
  Figure open{"open"}, drag{"drag"}, release{"release"}, key{"key"}, wheel{"wheel"}, close{"close"},
      ok{"ok"}, back{"return"};
  Clock::time_point called, okClicked, returned;
  std::string failure;
};

// Slider positions for a drag: there and back across the middle of the range,
// each a few pixels from the last, so that every move changes the position.
std::vector<int> DragPositions(int moves) {
  constexpr int kStep = 5, kSteps = 40;  // -100 .. 100
  std::vector<int> positions;
  for (int i = 0; i <= moves; ++i) {
    const int leg = i % (2 * kSteps);
    positions.push_back(-100 + kStep * (leg <= kSteps ? leg : 2 * kSteps - leg));
  }
  return positions;
}

void TimeDrag(dialog_driver::DialogDriver& d, const char* slider, int moves, RunFigures& f) {
  // The first move's time would hold the press's recompute too: it is left out.
  bool first = true;
  Clock::time_point t = Clock::now();
  d.DragSlider(slider, DragPositions(moves), [&] {
    d.PaintNow("imgDest");
    if (!first) f.drag.ms.push_back(Ms(t, Clock::now()));
    first = false;
    t = Clock::now();
  });
  // The release was sent after the last move's timing restarted the clock.
  d.PaintNow("imgDest");
  f.release.ms.push_back(Ms(t, Clock::now()));
}

void TimeKeys(dialog_driver::DialogDriver& d, const char* slider, int steps, RunFigures& f) {
  d.Focus(slider);
  for (int i = 0; i < steps; ++i) {
    const auto t = Clock::now();
    d.Key(VK_RIGHT);
    d.PaintNow("imgDest");
    f.key.ms.push_back(Ms(t, Clock::now()));
  }
}

void TimeWheel(dialog_driver::DialogDriver& d, const char* slider, int notches, RunFigures& f) {
  d.Focus(slider);
  for (int i = 0; i < notches; ++i) {
    const auto t = Clock::now();
    d.Wheel(1);
    d.PaintNow("imgDest");
    f.wheel.ms.push_back(Ms(t, Clock::now()));
  }
}

FILETIME WrittenAt(const fs::path& file) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data);
  return data.ftLastWriteTime;
}

// The save writes a file beside the exchange file and moves it over it: once
// the exchange file has a new time, the whole image is in it.
void ClickOkUntilSaved(dialog_driver::DialogDriver& d, const fs::path& exchange, RunFigures& f) {
  const FILETIME placed = WrittenAt(exchange);
  f.okClicked = Clock::now();
  d.Click("SCSpeedButton1");
  f.close.ms.push_back(Ms(f.okClicked, Clock::now()));
  for (;;) {
    const FILETIME now = WrittenAt(exchange);
    if (::CompareFileTime(&now, &placed) != 0) break;
    ::Sleep(1);
  }
  f.ok.ms.push_back(Ms(f.okClicked, Clock::now()));
}

void Play(DWORD uiThread, const fs::path& exchange, int moves, RunFigures& f) {
  while (dialog_driver::ReadyDialog(uiThread) == nullptr) ::Sleep(1);
  dialog_driver::DialogDriver d(uiThread);
  d.PaintNow("imgSource");
  d.PaintNow("imgDest");
  f.open.ms.push_back(Ms(f.called, Clock::now()));
  TimeDrag(d, "Trackbar1", moves, f);
  TimeWheel(d, "Trackbar2", 5, f);
  d.ClickTab(1);
  TimeDrag(d, "TrackBar6", moves, f);
  TimeKeys(d, "TrackBar6", 5, f);
  ClickOkUntilSaved(d, exchange, f);
}

// An image application calls the plug-in from the thread of its main window,
// which is shown and active: the window system is set up on that thread
// before the call, as it is in any host.
class HostWindow {
 public:
  HostWindow()
      : hwnd_(::CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640,
                                480, nullptr, nullptr, nullptr, nullptr)) {
    if (hwnd_ == nullptr) throw std::runtime_error("cannot create the host's window");
    ::SetActiveWindow(hwnd_);
    ::UpdateWindow(hwnd_);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
  ~HostWindow() { ::DestroyWindow(hwnd_); }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

 private:
  HWND hwnd_;
};

void TimeDialogRun(const fs::path& photo, const fs::path& scratch, const std::wstring& plugin,
                   int moves, RunFigures& f) {
  f.failure.clear();
  const HMODULE library = ::LoadLibraryW(plugin.c_str());
  if (library == nullptr) throw std::runtime_error("cannot load the plug-in");
  const auto entry = reinterpret_cast<void (*)()>(
      reinterpret_cast<void (*)()>(::GetProcAddress(library, "Tintwise")));
  if (entry == nullptr) throw std::runtime_error("the plug-in exports no Tintwise");
  fs::copy_file(photo, scratch / "tmp_", fs::copy_options::overwrite_existing);
  const fs::path saved = fs::current_path();
  fs::current_path(scratch);
  const HostWindow host;
  const DWORD uiThread = ::GetCurrentThreadId();
  std::thread player([&] {
    try {
      Play(uiThread, scratch / "tmp_", moves, f);
    } catch (const std::exception& e) {
      f.failure = e.what();
      if (HWND w = dialog_driver::ReadyDialog(uiThread)) ::PostMessageW(w, WM_CLOSE, 0, 0);
    }
  });
  f.called = Clock::now();
  entry();
  f.returned = Clock::now();
  player.join();
  fs::current_path(saved);
  ::FreeLibrary(library);
  if (!f.failure.empty()) throw std::runtime_error(f.failure);
  f.back.ms.push_back(Ms(f.okClicked, f.returned));
}

std::wstring BesideThisProgram(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, length)).parent_path() / name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: dialog_bench PHOTO [--moves N] [--runs N] [--plugin PATH]\n");
    return 2;
  }
  const fs::path photo = argv[1];
  int moves = 40, runs = 3;
  std::wstring plugin = BesideThisProgram(L"Tintwise.plg");
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--moves") moves = std::max(1, std::atoi(argv[i + 1]));
    if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (option == "--plugin") plugin = fs::path(argv[i + 1]).wstring();
  }
  try {
    if (!fs::exists(photo)) MakePhoto(photo);
    const fs::path scratch =
        fs::temp_directory_path() / ("dialog-bench-" + std::to_string(::GetCurrentProcessId()));
    fs::create_directories(scratch);
    Figure load{"cli load"}, save{"cli save"}, fresh{"cli fresh"};
    TimeCliLoadSave(photo, scratch, load, save, fresh);
    RunFigures run;
    for (int i = 0; i < runs; ++i) TimeDialogRun(photo, scratch, plugin, moves, run);
    fs::remove_all(scratch);
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    std::printf("processors: %lu, of them for this process: %d\n", info.dwNumberOfProcessors,
                HardwareThreads());
    for (const Figure* f : {&load, &save, &fresh, &run.open, &run.drag, &run.release, &run.key,
                            &run.wheel, &run.close, &run.ok, &run.back})
      Print(*f);
    PrintRatio(run.open, load);
    PrintRatio(run.ok, save);
    PrintRatio(run.open, fresh);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dialog_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
