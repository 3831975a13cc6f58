// tintwise-host --info, run as the host program it is.
#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {
std::wstring Host() {
  return e2e::BinDir() + L"tintwise-host.exe";
}

TEST(HostInfo, PrintsThePluginsInformation) {
  const e2e::ProcessResult run = e2e::RunProcess(Host(), {L"--info"});
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_EQ(run.err, "");
  // Comparing whole vectors fixes the number and order of the lines too; a null string is printed
  // as (null).
  const std::vector<std::string> expected = {"Reserved: (null)", "EntryName: Tintwise",
                                             "Title: Tintdesk", "Version: V1.0"};
  EXPECT_EQ(e2e::Lines(run.out), expected) << run.out;
}

TEST(HostInfo, ExplicitPluginPathIsUsed) {
  const e2e::ProcessResult run =
      e2e::RunProcess(Host(), {L"--plugin", e2e::BinDir() + L"Tintwise.plg", L"--info"});
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  // An ASSERT, so that the test stops before index 1 is read from a shorter output.
  ASSERT_EQ(e2e::Lines(run.out).size(), 4u) << run.out;
  EXPECT_EQ(e2e::Lines(run.out)[1], "EntryName: Tintwise");
}

struct FailureCase {
  std::vector<std::wstring> args;
  DWORD exitCode;
  std::string inMessage;  // a part of what stderr must say
};

TEST(HostInfo, FailuresExitNonZeroWithAMessage) {
  const std::wstring missing = e2e::BinDir() + L"no-such-plugin.plg";
  // A real library, but not a plug-in: it has no GetPluginInfo.
  const std::wstring notAPlugin = L"C:\\windows\\system32\\version.dll";
  // Exit code 1 goes with a library that cannot be used, 2 with a wrong command line: --plugin as
  // the last argument has no path after it and gives 2, whatever --info before it asks for.
  const FailureCase cases[] = {
      {{L"--info", L"--plugin", missing}, 1, "no-such-plugin.plg"},
      {{L"--info", L"--plugin", notAPlugin}, 1, "has no export GetPluginInfo"},
      {{}, 2, "no mode given"},
      {{L"--bogus"}, 2, "unknown argument --bogus"},
      {{L"--info", L"--plugin"}, 2, "--plugin needs a path"},
  };
  for (const FailureCase& c : cases) {
    const e2e::ProcessResult run = e2e::RunProcess(Host(), c.args);
    // EXPECT lets the remaining cases run after one fails.
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.inMessage), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST(HostInfo, HelpPrintsTheUsageAndAUsageErrorOneLine) {
  // Help overrides a mode given before it: with --run x.tif in front, the host still exits with 0
  // and writes nothing to stderr.
  for (const wchar_t* help : {L"--help", L"-h"}) {
    const e2e::ProcessResult run = e2e::RunProcess(Host(), {L"--run", L"x.tif", help});
    EXPECT_EQ(run.exitCode, 0u);
    // Searching backwards from position 0 can match only at the start, so 0 means that the output
    // begins with the usage, and npos that it does not.
    EXPECT_EQ(run.out.rfind("usage: tintwise-host --info", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
  }
  const e2e::ProcessResult wrong = e2e::RunProcess(Host(), {L"--bogus"});
  EXPECT_EQ(e2e::Lines(wrong.err),
            (std::vector<std::string>{"tintwise-host: unknown argument --bogus",
                                      "try 'tintwise-host --help'"}));
}
}  // namespace
