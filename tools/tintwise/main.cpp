// tintwise: entry point. Every failure becomes one line on stderr and its exit status.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli.h"
#include "platform/arguments.h"

int main(int argc, char** argv) {
  // UTF-8 whatever the system's code page, as the platform's file calls take them.
  std::vector<std::string> arguments = CommandLineArguments(argc, argv);
  std::vector<char*> utf8Argv;
  for (std::string& a : arguments) utf8Argv.push_back(a.data());
  utf8Argv.push_back(nullptr);
  CliOptions options;
  try {
    switch (ParseCommandLine(argc, utf8Argv.data(), options)) {
      case ParseOutcome::Help:
        std::fputs(UsageText().c_str(), stdout);
        return kExitDone;
      case ParseOutcome::Version:
        std::fputs(VersionText().c_str(), stdout);
        return kExitDone;
      case ParseOutcome::Run:
        break;
    }
  } catch (const CliError& e) {
    std::fprintf(stderr, "tintwise: %s\n%s", e.what(), UsageText().c_str());
    return e.Code();
  }
  try {
    return RunCommand(options);
  } catch (const CliError& e) {
    std::fprintf(stderr, "tintwise: %s\n", e.what());
    return e.Code();
  }
}
