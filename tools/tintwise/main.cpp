// tintwise: entry point. Every failure becomes one line on stderr and its exit status.
#include <cstdio>
#include <exception>

#include "cli.h"

int main(int argc, char** argv) {
  CliOptions options;
  try {
    switch (ParseCommandLine(argc, argv, options)) {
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
