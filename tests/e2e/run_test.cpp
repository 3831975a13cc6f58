// The adjustment run end to end: the host's --run with scripted dialogs, and
// the plug-in's entry point called in this process where it must report a
// failure in its error box and leave the exchange file alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "dialog-driver/message_box.h"
#include "dialog-driver/text.h"
#include "dialog/imageview.h"
#include "dialog/uTintwiseBox.h"
#include "dialog/win32/control_ids.h"
#include "e2e_support.h"
#include "io/tiff/read/tiff_file.h"
#include "platform/files.h"
#include "plugin/uPlugin.h"
#include "support/loaded_pixels.h"
#include "support/tiff_testfile.h"

namespace {
namespace fs = std::filesystem;

const fs::path kSample = fs::path(TINTWISE_TEST_DATA) / "run" / "landscape.tif";

std::wstring Host() {
  return e2e::BinDir() + L"tintwise-host.exe";
}

// A directory of the test's own, removed afterwards. Other test runs may share
// the Wine prefix and so the temporary directory: the name carries the process.
class ScratchDir {
 public:
  explicit ScratchDir(const char* name)
      : path_(fs::temp_directory_path() /
              ("e2e-run-" + std::to_string(::GetCurrentProcessId()) + "-" + name)) {
    // Process ids are reused, so a run that was killed may have left a directory of this very
    // name; it is emptied before use.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    // The overload with an error code does not throw on a failed removal; an exception leaving a
    // destructor would end the whole test program.
    fs::remove_all(path_, ignored);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// A file that is missing reads as an empty string, so where that could hide a failure the tests
// assert that the file exists first. Binary mode keeps line ends as they are on disk.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // a host process is started on them.
  std::ofstream(path, std::ios::binary) << bytes;
}

e2e::ProcessResult RunHost(const fs::path& image, const fs::path& out, const std::string& script,
                           const ScratchDir& dir, std::vector<std::wstring> extra = {}) {
  const fs::path scriptFile = dir / "actions.txt";
  // Each call overwrites the script, so one directory can serve several runs in a row but not two
  // at once.
  WriteBytes(scriptFile, script);
  std::vector<std::wstring> args = {L"--run",      image.wstring(), L"--out",
                                    out.wstring(), L"--script",     scriptFile.wstring()};
  args.insert(args.end(), extra.begin(), extra.end());
  return e2e::RunProcess(Host(), args);
}

// Where the model's own slider stops for the pixel of a position.
int RedSliderStop(int position) {
  TfTintwiseBox model;
  // Neighbouring positions can share a pixel, so a drag aimed at 70 may stop beside it. Going to
  // the pixel and back gives the value the tests must expect instead of 70 itself.
  return model.Trackbar1.PositionAt(model.Trackbar1.PixelOf(position), 0);
}

// The sample copied into dir with an old modification time, so that a rewrite
// of its copy shows however coarse the clock.
fs::path OldSample(const ScratchDir& dir) {
  const fs::path image = dir / "landscape.tif";
  fs::copy_file(kSample, image, fs::copy_options::overwrite_existing);
  fs::last_write_time(image, fs::file_time_type::clock::now() - std::chrono::hours(48));
  return image;
}

TEST(HostRun, OkWritesTheAdjustedImage) {
  ScratchDir dir("ok");
  const fs::path out = dir / "ok.tif";
  const int red = RedSliderStop(70);
  const e2e::ProcessResult run = RunHost(kSample, out, "drag red 0 35 70\nclick ok\n", dir);
  EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
  EXPECT_NE(run.out.find("-> Trackbar1 at " + std::to_string(red)), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("result: " + out.string()), std::string::npos) << run.out;
  ASSERT_TRUE(fs::exists(out));
  // The expected pixels come from applying the operation directly to the sample, with the slider's
  // real stop for red and 0 for the two channels that were not moved.
  EXPECT_EQ(LoadedPixels(out),
            LoadedPixels(kSample, [&](TImageProc& p) { p.IntensityRGBall(red, 0, 0); }));
}

// Cancel, Alt+F4 and the window being closed all leave the exchange file as
// the host placed it; Escape is not a way out of this dialog and changes nothing.
TEST(HostRun, EveryWayOutButOkLeavesTheImageUnchangedAndWritesNoResult) {
  struct Case {
    const char* name;
    const char* leave;
  };
  const Case cases[] = {
      {"cancel", "click cancel\n"},
      {"alt-f4", "press alt+f4\n"},
      {"closed", "close\n"},
      {"escape", "press escape\nclick cancel\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir(c.name);
    const fs::path image = OldSample(dir);
    const fs::path work = dir / "work";
    const fs::path out = dir / "out.tif";
    const e2e::ProcessResult run = RunHost(image, out, std::string("drag red 0 35 70\n") + c.leave,
                                           dir, {L"--workdir", work.wstring()});
    // Leaving without OK is a normal end of the run, not a failure.
    EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
    EXPECT_NE(run.out.find("the image was left unchanged"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(out));
    // Fatal, since the time query below throws for a missing file.
    ASSERT_TRUE(fs::exists(work / "tmp_"));
    EXPECT_EQ(ReadBytes(work / "tmp_"), ReadBytes(image));
    // Equal bytes alone would also pass if the plug-in had saved the same content again; the
    // 48-hour-old time, which the host's copy is expected to keep, rules that out.
    EXPECT_EQ(fs::last_write_time(work / "tmp_"), fs::last_write_time(image));
    // Nothing beside it: no partial save.
    EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1);
  }
}

// The Unix name of a Windows path, as Wine maps it; "" outside Wine.
std::string UnixName(const fs::path& path) {
  using UnixNameProc = char*(CDECL*)(LPCWSTR);
  const auto proc = reinterpret_cast<UnixNameProc>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (proc == nullptr) return "";
  char* name = proc(path.wstring().c_str());
  if (name == nullptr) return "";
  const std::string text = name;
  ::HeapFree(::GetProcessHeap(), 0, name);
  return text;
}

// Starts a Unix program (Wine runs one when given its path). It gives no handle to wait on: the
// caller waits for what it does.
bool StartUnixProgram(const wchar_t* program, const std::vector<std::string>& args) {
  std::wstring command = program;
  for (const std::string& a : args) command += L" \"" + dialog_driver::FromUtf8(a) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
    return false;
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return true;
}

bool AwaitExists(const fs::path& path, bool exists) {
  for (int wait = 0; wait < 400 && fs::exists(path) != exists; ++wait) ::Sleep(25);
  return fs::exists(path) == exists;
}

// `name` in `folder` as a Unix symbolic link to `target`, made by ln (Wine's CreateSymbolicLinkW
// makes none) and removed by rm: Wine can neither see nor remove such a link once it dangles.
class UnixLink {
 public:
  UnixLink(const fs::path& target, const fs::path& folder, const std::string& name)
      : path_(folder / name), unixPath_(UnixName(folder) + "/" + name) {
    made_ = StartUnixProgram(L"Z:\\bin\\ln", {"-s", UnixName(target), unixPath_}) &&
            AwaitExists(path_, true);
  }
  ~UnixLink() {
    if (StartUnixProgram(L"Z:\\bin\\rm", {"-f", unixPath_})) AwaitExists(path_, false);
  }
  UnixLink(const UnixLink&) = delete;
  UnixLink& operator=(const UnixLink&) = delete;
  bool Made() const { return made_; }

 private:
  fs::path path_;
  std::string unixPath_;
  bool made_ = false;
};

// A tmp_ already in the working directory that is a link to another file is replaced, never
// written through. Wine follows a link of the Unix side as the file it leads to.
TEST(HostRun, ATmpThatLinksToAnotherFileLeavesThatFileAloneForOkAndCancel) {
  ScratchDir dir("linked-tmp");
  if (UnixName(dir.Path()).empty()) GTEST_SKIP() << "Unix links are made under Wine only";
  const fs::path image = OldSample(dir);
  const std::string kept = "another user's file\n";
  const int red = RedSliderStop(70);
  for (const char* button : {"ok", "cancel"}) {
    SCOPED_TRACE(button);
    const fs::path work = dir / (std::string("work-") + button), victim = dir / "victim.txt";
    const fs::path out = dir / (std::string(button) + ".tif");
    fs::create_directories(work);
    WriteBytes(victim, kept);
    const UnixLink link(victim, work, "tmp_");
    ASSERT_TRUE(link.Made());
    ASSERT_EQ(ReadBytes(work / "tmp_"), kept) << "tmp_ leads to the other file";
    const e2e::ProcessResult run =
        RunHost(image, out, std::string("drag red 0 35 70\nclick ") + button + "\n", dir,
                {L"--workdir", work.wstring()});
    EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
    EXPECT_TRUE(ReadBytes(victim) == kept) << "the other file was written through the link";
    if (std::string(button) == "ok") {
      ASSERT_TRUE(fs::exists(out)) << run.out << run.err;
      EXPECT_EQ(LoadedPixels(out),
                LoadedPixels(kSample, [&](TImageProc& p) { p.IntensityRGBall(red, 0, 0); }));
      EXPECT_EQ(ReadBytes(work / "tmp_"), ReadBytes(out));
    } else {
      EXPECT_FALSE(fs::exists(out));
      EXPECT_EQ(ReadBytes(work / "tmp_"), ReadBytes(image));
    }
    // Nothing beside it: no partial copy.
    EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1);
  }
}

TEST(HostRun, AWorkingDirectoryWithANonAnsiNameWorksForOkAndCancel) {
  ScratchDir dir("wide");
  const fs::path image = OldSample(dir);
  // Not created here: the run itself has to make the directory.
  const fs::path work = dir.Path() / e2e::kNonAnsiName;
  const int red = RedSliderStop(70);
  // Both rounds share the working directory, and the order matters: the cancel round finds the
  // adjusted tmp_ of the OK round there, so it also shows that the host places a fresh copy of the
  // image.
  for (const char* button : {"ok", "cancel"}) {
    SCOPED_TRACE(button);
    const fs::path out = dir / (std::string(button) + ".tif");
    const e2e::ProcessResult run =
        RunHost(image, out, std::string("drag red 0 35 70\nclick ") + button + "\n", dir,
                {L"--workdir", work.wstring()});
    EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
    EXPECT_NE(run.out.find(" in " + dialog_driver::Utf8(work.wstring())), std::string::npos)
        << run.out;
    if (std::string(button) == "ok") {
      ASSERT_TRUE(fs::exists(out)) << run.out << run.err;
      EXPECT_EQ(LoadedPixels(out),
                LoadedPixels(kSample, [&](TImageProc& p) { p.IntensityRGBall(red, 0, 0); }));
      // The result must be the exchange file byte for byte, not a second encoding of the same
      // pixels.
      EXPECT_EQ(ReadBytes(work / "tmp_"), ReadBytes(out));
    } else {
      EXPECT_FALSE(fs::exists(out));
      EXPECT_EQ(ReadBytes(work / "tmp_"), ReadBytes(image));
      EXPECT_EQ(fs::last_write_time(work / "tmp_"), fs::last_write_time(image));
    }
  }
}

TEST(HostRun, AnHslMoveWithTypedAndKeyedValuesGivesTheOperationsResult) {
  ScratchDir dir("hsl");
  const fs::path out = dir / "out.tif";
  // Typing red first makes a change that must not survive the move to the HSL page. Five Page Down
  // presses of 2 give the lightness of 10 expected below, and saturation stays at 0.
  const e2e::ProcessResult run = RunHost(
      kSample, out, "type red 40\ntab hsl\ntype hue -30\nkey lightness pgdn 5\nclick ok\n", dir);
  EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
  // The HSL page's recompute replaces the RGB one; Page Down moves by 2.
  EXPECT_EQ(LoadedPixels(out), LoadedPixels(kSample, [](TImageProc& p) { p.HSLvar(-30, 0, 10); }));
}

TEST(HostRun, OkWithoutAChangeRewritesTheLoadedPixelsUncompressed) {
  ScratchDir dir("untouched");
  const fs::path out = dir / "out.tif";
  const fs::path shot = dir / "opened.png";
  const e2e::ProcessResult run =
      RunHost(kSample, out, "click ok\n", dir, {L"--screenshot", shot.wstring()});
  EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
  EXPECT_EQ(LoadedPixels(out), LoadedPixels(kSample));
  // The sample is LZW; the plug-in writes its own uncompressed RGB.
  EXPECT_GT(fs::file_size(out), 200u * 150u * 3u);
  // These eight bytes are the PNG signature. A screenshot that was not written reads as empty and
  // fails here too.
  EXPECT_EQ(ReadBytes(shot).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// The host takes the result as the image itself: the page's resolution (its stored fraction and
// unit) and its ICC profile come back with it.
TEST(HostRun, OkKeepsTheImagesResolutionAndProfile) {
  ScratchDir dir("properties");
  const fs::path image = dir / "in.tif", out = dir / "out.tif";
  constexpr int kSide = 8;
  std::vector<uint8_t> strip(kSide * kSide * 3);
  for (size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint8_t>(i * 5);
  std::vector<uint8_t> icc(132, 0);
  icc[3] = 132;
  std::memcpy(icc.data() + 36, "acsp", 4);
  const std::vector<uint8_t> file = TiffTestFile()
                                        .Image(kSide, kSide, 3, 8, 2, strip)
                                        .Rational(kTagXResolution, {{145, 2}})
                                        .Rational(kTagYResolution, {{72, 1}})
                                        .Short(kTagResolutionUnit, kResolutionUnitInch)
                                        .Raw(kTagICCProfile, 7, 132, icc)
                                        .Build();
  WriteBytes(image, std::string(file.begin(), file.end()));
  const e2e::ProcessResult run = RunHost(image, out, "type red 10\nclick ok\n", dir);
  ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
  TFileStream stream(out.string(), FileMode::OpenReadDenyWrite);
  const TiffFile written(stream);
  const TiffPage page = written.Page(0);
  const TagDirectory& d = page.Directory();
  EXPECT_EQ(GetTagValueBytes(d, kTagXResolution), (std::vector<uint8_t>{145, 0, 0, 0, 2, 0, 0, 0}));
  EXPECT_EQ(GetTagValueBytes(d, kTagYResolution), (std::vector<uint8_t>{72, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(GetTagInt(d, kTagResolutionUnit, 0), kResolutionUnitInch);
  EXPECT_EQ(GetTagValueBytes(d, kTagICCProfile), icc);
  EXPECT_EQ(LoadedPixels(out),
            LoadedPixels(image, [](TImageProc& p) { p.IntensityRGBall(10, 0, 0); }));
}

TEST(HostRun, AnImageThePluginCannotReadIsReportedAndNoResultIsSaved) {
  ScratchDir dir("unreadable");
  const fs::path image = dir / "not-an-image.tif";
  WriteBytes(image, "this is no TIFF");
  const fs::path out = dir / "out.tif";
  const e2e::ProcessResult run = RunHost(image, out, "click ok\n", dir);
  EXPECT_EQ(run.exitCode, 1u);
  // The plug-in's own message is passed on through stdout, while the host's verdict on the run
  // goes to stderr.
  EXPECT_NE(run.out.find("the plug-in reports: Tintdesk: Cannot read an image from \""),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.err.find("no result was saved"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(ReadBytes(image), "this is no TIFF");
}

// Damaged image data is reported with the strip and the row where it went
// wrong, so that the user knows it is the file and not the plug-in.
TEST(HostRun, DamagedImageDataIsReportedWithItsStripAndRow) {
  struct Case {
    const char* fixture;
    const char* where;
  };
  const Case cases[] = {
      {"damaged-lzw-strip2.tif", "strip 2, row 36: LZW code out of range"},
      {"damaged-g4-strip2.tif", "strip 2, row 69: no code matches"},
  };
  ScratchDir dir("damaged");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const fs::path image = dir / c.fixture;
    fs::copy_file(fs::path(TINTWISE_TEST_DATA) / "reader" / c.fixture, image,
                  fs::copy_options::overwrite_existing);
    const std::string before = ReadBytes(image);
    const fs::path out = dir / "out.tif";
    const e2e::ProcessResult run = RunHost(image, out, "click ok\n", dir);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.out.find("the image data could not be decoded: " + std::string(c.where)),
              std::string::npos)
        << run.out;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(ReadBytes(image), before);
  }
}

TEST(HostRun, AScriptStepTheDialogCannotTakeFailsTheRun) {
  ScratchDir dir("badstep");
  const fs::path out = dir / "out.tif";
  // The hue slider is on the page that is not shown.
  const e2e::ProcessResult run = RunHost(kSample, out, "drag hue 0 40\nclick ok\n", dir);
  EXPECT_EQ(run.exitCode, 1u);
  // Script lines count from 1, and the message gives the control's name rather than the script's
  // word for it. The click on OK that follows must not be carried out, or a result would exist.
  EXPECT_NE(run.err.find("script line 1: TrackBar6 is not shown"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(out));
}

TEST(HostRun, AScriptThatEndsWithTheDialogOpenHasTheHostCloseItAndFail) {
  ScratchDir dir("left-open");
  const fs::path image = OldSample(dir);
  const fs::path work = dir / "work";
  const fs::path out = dir / "out.tif";
  const e2e::ProcessResult run =
      RunHost(image, out, "drag red 0 40\n", dir, {L"--workdir", work.wstring()});
  EXPECT_EQ(run.exitCode, 1u) << run.out << run.err;
  EXPECT_NE(run.err.find("the script ended with the dialog still open; no result was saved"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(out));
  // Closing the dialog for the script must count as leaving without OK: the drag was made, yet
  // tmp_ keeps the bytes of the image.
  EXPECT_EQ(ReadBytes(work / "tmp_"), ReadBytes(image));
}

// The shown dialog of another process, found by its class as any program can.
bool DialogShown() {
  HWND w = ::FindWindowW(kTintwiseBoxWindowClass, nullptr);
  // A window can be found by class before it is shown, so existence alone would be too early a
  // signal.
  return w != nullptr && ::IsWindowVisible(w);
}

// An error box after the dialog has gone (here: tmp_ is held open by another
// program, so the save cannot replace it) is read and answered, and the run ends.
TEST(HostRun, AnErrorBoxAfterTheDialogIsAnsweredAndTheRunEnds) {
  ScratchDir dir("save-fails");
  const fs::path image = OldSample(dir);
  const fs::path work = dir / "work";
  const fs::path out = dir / "out.tif";
  e2e::ProcessResult run;
  std::thread host([&] {
    // The host runs on a second thread because this one has to act while the dialog is up. The
    // script's wait of 3000 ms leaves time to open tmp_ before OK is clicked.
    run = RunHost(image, out, "drag red 0 40\nwait 3000\nclick ok\n", dir,
                  {L"--workdir", work.wstring()});
  });
  HANDLE held = INVALID_HANDLE_VALUE;
  // Polls for up to 1500 * 20 ms = 30 seconds.
  for (int i = 0; i < 1500 && !DialogShown(); ++i) ::Sleep(20);
  // Asked again because the loop also ends on timeout. The handle shares reading but neither
  // writing nor deleting, so tmp_ stays readable while any attempt to replace it fails.
  if (DialogShown())
    held = ::CreateFileW((work / "tmp_").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  // Joined before the first fatal check: returning from the test with the thread still joinable
  // would terminate the program. The join also makes run readable here and keeps tmp_ held until
  // the host has finished.
  host.join();
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << "the dialog did not appear, or tmp_ could not be held";
  ::CloseHandle(held);
  EXPECT_EQ(run.exitCode, 1u) << run.out << run.err;
  const std::string box =
      "the plug-in reports: Tintdesk: Cannot create file \"" + (work / "tmp_").string() + "\".";
  EXPECT_NE(run.out.find(box), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("no result was saved"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(ReadBytes(work / "tmp_"), ReadBytes(image));
}

// A grey RGB page of 25000 x 25000 pixels in PackBits runs of 128 bytes: 29 MB
// on the disk, 1.9 GB in memory, more than a 32-bit process can give it.
std::string HugeGreyRgb() {
  constexpr int kSide = 25000;
  std::vector<uint8_t> row;
  // A row is 75000 bytes: 585 runs of 128 and a last one of 120, two bytes each, so 1172 bytes
  // packed. Runs stop at the row's end, which lets one packed row be repeated for the whole page.
  for (int left = kSide * 3; left > 0; left -= 128) {
    const int run = std::min(left, 128);
    // PackBits stores a repeat of n as 257 - n: 128 becomes 129 and the last run of 120 becomes
    // 137.
    row.push_back(static_cast<uint8_t>(257 - run));  // the next byte, run times
    row.push_back(0x80);
  }
  std::vector<uint8_t> strip;
  strip.reserve(row.size() * kSide);
  for (int y = 0; y < kSide; ++y) strip.insert(strip.end(), row.begin(), row.end());
  const std::vector<uint8_t> file =
      TiffTestFile().Image(kSide, kSide, 3, 8, 2, strip, 32773).Build();
  return std::string(file.begin(), file.end());
}

TEST(HostRun, AnImageTooLargeForMemoryIsReportedByFileAndSizeAndLeftAsItWas) {
  ScratchDir dir("no-memory");
  const fs::path image = dir / "huge.tif";
  WriteBytes(image, HugeGreyRgb());
  const fs::path work = dir / "work";
  const fs::path out = dir / "out.tif";
  const e2e::ProcessResult run =
      RunHost(image, out, "click ok\n", dir, {L"--workdir", work.wstring()});
  EXPECT_EQ(run.exitCode, 1u) << run.out << run.err;
  // The message names tmp_ and not huge.tif, as the exchange file is what the plug-in opens.
  const std::string box = "the plug-in reports: Tintdesk: Cannot read an image from \"" +
                          (work / "tmp_").string() +
                          "\": there is not enough memory for an image of 25000 \u00D7 25000 "
                          "pixels. The file is left as it was.";
  EXPECT_NE(run.out.find(box), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(ReadBytes(work / "tmp_"), ReadBytes(image));
}

// --- the entry point in this process, as the host calls it ---

class InDirectory {
 public:
  // The entry point takes no arguments and looks for tmp_ in the current directory, which belongs
  // to the whole process; hence the change here and the way back in the destructor.
  explicit InDirectory(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
  // Declare this object after the ScratchDir it enters: it is then destroyed first, and Windows
  // does not remove a directory that is still a process's current one.
  ~InDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

// What the entry point showed in its error box, read and answered from a
// second thread while the call runs.
struct Reported {
  bool shown = false;
  dialog_driver::MessageBoxText box;
  HWND owner = nullptr;
  // Set when any poll finds the dialog's window, shown or not; the failure tests expect it to stay
  // false.
  bool dialogSeen = false;
};

Reported CallEntryPoint(FARPROC entry) {
  Reported seen;
  // Taken outside the lambda, where it names the thread that will show the box; inside, it would
  // be the watcher's own.
  const DWORD thread = ::GetCurrentThreadId();
  std::atomic<bool> returned{false};
  // The call below blocks while its error box is up, so another thread must answer it. The watcher
  // alone writes seen until the join, which is why only the returned flag is atomic.
  std::thread watcher([&] {
    // At most 1000 polls of 20 ms, 20 seconds in all. The sleep sits in the loop's step so that
    // continue passes through it as well.
    for (int i = 0; i < 1000 && !returned; ++i, ::Sleep(20)) {
      if (::FindWindowW(kTintwiseBoxWindowClass, nullptr) != nullptr) seen.dialogSeen = true;
      HWND box = dialog_driver::FindMessageBox(thread);
      if (box == nullptr) continue;
      seen.shown = true;
      seen.box = dialog_driver::ReadMessageBox(box);
      // Text and owner are read before the answer, because the window is gone afterwards.
      seen.owner = ::GetWindow(box, GW_OWNER);
      dialog_driver::AnswerMessageBox(box);
      return;
    }
  });
  // With no arguments and no result, the call leaves the stack the same under either common
  // Windows convention.
  reinterpret_cast<void (*)()>(reinterpret_cast<void*>(entry))();
  // Ends the watcher early when no box came up; without it the join would wait out all the polls.
  returned = true;
  watcher.join();
  return seen;
}

class PluginRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test's body, so the tests can use entry
    // and host without checking them.
    ASSERT_NE(plugin.get(), nullptr) << "LoadLibrary failed, error " << ::GetLastError();
    entry = ::GetProcAddress(plugin.get(), "Tintwise");
    ASSERT_NE(entry, nullptr);
    // The host's window, active when the plug-in runs.
    host = ::CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
                             100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    ::SetActiveWindow(host);
  }
  void TearDown() override { ::DestroyWindow(host); }

  // The message the load gives for the exchange file of the directory.
  static std::wstring ExchangeFile(const fs::path& dir) { return dir.wstring() + L"\\tmp_"; }

  e2e::Library plugin{e2e::BinDir() + L"Tintwise.plg"};
  FARPROC entry = nullptr;
  HWND host = nullptr;
};

TEST_F(PluginRun, TheEntryPointIsExportedByNameAtOrdinalOne) {
  EXPECT_EQ(::GetProcAddress(plugin.get(), MAKEINTRESOURCEA(1)), entry);
  // A leading underscore and a trailing @ with the argument byte count are how 32-bit Windows
  // compilers decorate C names; a host asks for the plain name.
  EXPECT_EQ(::GetProcAddress(plugin.get(), "_Tintwise"), nullptr) << "decorated name leaked";
  EXPECT_EQ(::GetProcAddress(plugin.get(), "Tintwise@0"), nullptr) << "decorated name leaked";
}

TEST_F(PluginRun, NoExchangeFileIsReportedOverTheHostAndNothingIsCreated) {
  ScratchDir dir("no-file");
  const InDirectory cwd(dir.Path());
  const Reported seen = CallEntryPoint(entry);
  ASSERT_TRUE(seen.shown) << "no error box";
  EXPECT_EQ(seen.box.caption, L"Tintdesk");
  // rfind with position 0 can match at the start alone, so this is a test for the prefix. What
  // follows the file name in the message is left open.
  EXPECT_EQ(seen.box.text.rfind(L"Cannot open file \"" + ExchangeFile(dir.Path()) + L"\". ", 0), 0u)
      << dialog_driver::Utf8(seen.box.text);
  EXPECT_EQ(seen.owner, host);
  EXPECT_FALSE(seen.dialogSeen);
  EXPECT_TRUE(fs::is_empty(dir.Path()));
  // A modal box disables its owner while it is up, so the host's window has to be usable again
  // once the call is back.
  EXPECT_TRUE(::IsWindowEnabled(host));
}

TEST_F(PluginRun, AFileWithoutAnImageIsReportedAndLeftAsItWas) {
  ScratchDir dir("no-image");
  const InDirectory cwd(dir.Path());
  // The first text fails at the signature. The second is a valid little-endian header whose first
  // directory offset is 0, so it has no page; its length is given because the literal holds zero
  // bytes.
  const std::string cases[] = {"this is no TIFF", std::string("II*\0\0\0\0\0", 8)};
  for (const std::string& bytes : cases) {
    WriteBytes(dir / "tmp_", bytes);
    const Reported seen = CallEntryPoint(entry);
    ASSERT_TRUE(seen.shown) << "no error box";
    EXPECT_EQ(seen.box.caption, L"Tintdesk");
    EXPECT_EQ(seen.box.text.rfind(
                  L"Cannot read an image from \"" + ExchangeFile(dir.Path()) + L"\": ", 0),
              0u)
        << dialog_driver::Utf8(seen.box.text);
    EXPECT_FALSE(seen.dialogSeen);
    EXPECT_EQ(ReadBytes(dir / "tmp_"), bytes);
  }
  // Both rounds wrote the same tmp_, so one entry means that no other file was left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST_F(PluginRun, TheBoxNamesAnExchangeFileInADirectoryWithANonAnsiNameAsItIs) {
  ScratchDir scratch("wide-box");
  const fs::path dir = scratch.Path() / e2e::kNonAnsiName;
  // Created by the test this time, as the entry point is called directly and no host prepares the
  // directory.
  fs::create_directory(dir);
  const InDirectory cwd(dir);
  struct Case {
    const char* name;
    const char* bytes;  // nullptr: no tmp_ at all
    std::wstring opening;
  };
  // The order counts: the case without tmp_ must come first, because the file written for the
  // second one stays in the directory.
  const Case cases[] = {
      {"no file", nullptr, L"Cannot open file \"" + ExchangeFile(dir) + L"\". "},
      {"no image", "this is no TIFF",
       L"Cannot read an image from \"" + ExchangeFile(dir) + L"\": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bytes) WriteBytes(dir / "tmp_", c.bytes);
    const Reported seen = CallEntryPoint(entry);
    ASSERT_TRUE(seen.shown) << "no error box";
    EXPECT_EQ(seen.box.text.rfind(c.opening, 0), 0u) << dialog_driver::Utf8(seen.box.text);
    EXPECT_FALSE(seen.dialogSeen);
    if (c.bytes) {
      EXPECT_EQ(ReadBytes(dir / "tmp_"), c.bytes);
    }
  }
}

}  // namespace
