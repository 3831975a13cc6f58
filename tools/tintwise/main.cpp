// tintwise: entry point. Every failure becomes one line on stderr and its exit status.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli.h"
#include "io/ioparams.h"
#include "output.h"
#include "platform/arguments.h"

namespace {
int Run(const CliOptions& options) {
  try {
    if (options.command == Command::Info) {
      const int status = RunInfo(options);
      CheckStandardOutput("the information");
      return status;
    }
    if (!options.outputDir.empty()) {
      ExpectOutputs(static_cast<int64_t>(options.inputs.size()));
      return RunMany(options);
    }
    ExpectOutputs(1);
    return RunOne(options, options.inputs[0], options.output);
  } catch (const CliError& e) {
    Complain(e.what());
    return e.Code();
  } catch (const std::bad_alloc&) {
    Complain("out of memory");
    return kExitInput;
  } catch (const std::exception& e) {
    Complain(e.what());
    return kExitInput;
  } catch (...) {
    Complain("an unexpected failure");
    return kExitInput;
  }
}
}  // namespace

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
    std::fprintf(stderr, "tintwise: %s\ntry 'tintwise --help'\n", e.what());
    return e.Code();
  }
  InstallInterruptHandlers();
  // A page without a resolution keeps none: info shows it as absent, and a written page states
  // none either.
  DefaultDpi = TDefaultDpi{0, 0};
  const int status = Run(options);
  FinishRun(status);
  return status;
}
