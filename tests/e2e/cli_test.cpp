// The Windows command-line tool with file names outside the system's code
// page: it takes them from the wide command line and opens them as they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dialog-driver/text.h"
#include "e2e_support.h"

namespace {
namespace fs = std::filesystem;

// A fresh temporary directory with a name outside the code page, removed with its contents at
// scope end. The process id in the name keeps test programs running at the same time apart.
class WideDirectory {
 public:
  WideDirectory()
      : path_(fs::temp_directory_path() /
              (L"e2e-cli-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + e2e::kNonAnsiName)) {
    // A run that was cut short may have left a directory under a reused process id.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~WideDirectory() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

e2e::ProcessResult Cli(const std::vector<std::wstring>& args) {
  return e2e::RunProcess(e2e::BinDir() + L"tintwise.exe", args);
}

TEST(CliWideNames, InfoAndAdjustOpenAndWriteFilesInADirectoryOutsideTheCodePage) {
  const WideDirectory dir;
  const fs::path in = dir.Path() / (e2e::kNonAnsiName + L".tif");
  const fs::path out = dir.Path() / L"\u8C03\u6574.tif";
  fs::copy_file(fs::path(TINTWISE_TEST_DATA) / "run" / "landscape.tif", in);

  // The arguments stay wide up to the child's command line, so no conversion here can lose
  // characters.
  const e2e::ProcessResult info = Cli({L"info", in.wstring()});
  EXPECT_EQ(info.exitCode, 0u) << info.err;
  EXPECT_NE(info.out.find("width: 200"), std::string::npos) << info.out;

  const e2e::ProcessResult adjust =
      Cli({L"adjust", L"--hsl", L"30,0,0", in.wstring(), out.wstring()});
  EXPECT_EQ(adjust.exitCode, 0u) << adjust.err;
  EXPECT_TRUE(fs::exists(out));
}

TEST(CliWideNames, AnErrorNamesSuchAFileAsItIsCalled) {
  const WideDirectory dir;
  const fs::path missing = dir.Path() / L"\u7F3A.tif";
  const e2e::ProcessResult info = Cli({L"info", missing.wstring()});
  EXPECT_EQ(info.exitCode, 2u);
  // The child's stderr is captured as bytes, so the path is converted to UTF-8 before the search.
  EXPECT_NE(info.err.find(dialog_driver::Utf8(missing.wstring())), std::string::npos) << info.err;
}

}  // namespace
