// tintwise-host: a small host that loads the plug-in and honours its contract.
#include <cstdio>
#include <cwchar>
#include <exception>

#include "host.h"

namespace {
// Printed in full only for --help; a wrong command line gets the short message from Usage.
constexpr const char* kUsage =
    "usage: tintwise-host --info [--plugin PATH]\n"
    "       tintwise-host --run IMAGE.tif [--out RESULT.tif] [--script FILE] [--screenshot PNG]\n"
    "                     [--workdir DIR] [--plugin PATH]\n"
    "  --info            print what the plug-in's GetPluginInfo returns\n"
    "  --run IMAGE.tif   run the plug-in on a copy of the image, as a host does: the copy\n"
    "                    becomes tmp_ in a fresh working directory, and what the plug-in\n"
    "                    writes back is saved as the result; OK saves it, Cancel (or\n"
    "                    closing the dialog) leaves the image unchanged and saves none\n"
    "  --out RESULT.tif  where the result goes (default: IMAGE-tinted.tif beside IMAGE)\n"
    "  --script FILE     user actions played on the dialog, one per line (tab, drag, key,\n"
    "                    press, type, click, close, screenshot, wait); the run is\n"
    "                    unattended: error boxes are answered, and a dialog still open\n"
    "                    when the script ends is closed (exit status 1)\n"
    "  --screenshot PNG  save a picture of the dialog as it opens\n"
    "  --workdir DIR     the working directory (created when missing) instead of a fresh\n"
    "                    one under the temporary directory; an existing tmp_ in it is\n"
    "                    replaced, and the run leaves its tmp_ there\n"
    "  --plugin PATH     the plug-in to load (default: Tintwise.plg beside the host)\n";

struct Mode {
  const wchar_t* flag;
  int (*run)(const HostOptions&);
  std::wstring HostOptions::*argument;  // the mode's own argument, if it takes one
};
// The member pointer names the HostOptions field that receives the mode's argument, so a new mode
// needs a row here and no change to the parsing loop.
constexpr Mode kModes[] = {
    {L"--info", RunInfoMode, nullptr},
    {L"--run", RunAdjustmentMode, &HostOptions::image},
};

struct ValueOption {
  const wchar_t* flag;
  std::wstring HostOptions::*value;
};
constexpr ValueOption kValueOptions[] = {
    {L"--plugin", &HostOptions::pluginPath}, {L"--out", &HostOptions::out},
    {L"--script", &HostOptions::script},     {L"--screenshot", &HostOptions::screenshot},
    {L"--workdir", &HostOptions::workdir},
};

// Returns 2 for a command line that cannot be used, apart from the 1 that wmain returns for an
// exception.
int Usage(const char* problem) {
  std::fprintf(stderr, "tintwise-host: %s\ntry 'tintwise-host --help'\n", problem);
  return 2;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  // A pass of its own, before anything is checked, so --help wins even after a wrong argument.
  for (int i = 1; i < argc; ++i)
    if (std::wcscmp(argv[i], L"--help") == 0 || std::wcscmp(argv[i], L"-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  HostOptions options;
  const Mode* mode = nullptr;
  for (int i = 1; i < argc; ++i) {
    const wchar_t* arg = argv[i];
    const ValueOption* option = nullptr;
    for (const ValueOption& o : kValueOptions)
      if (std::wcscmp(arg, o.flag) == 0) option = &o;
    if (option) {
      // The next argument is taken as it stands, even if it looks like a flag: "--out --run" sets
      // the result path to "--run". When an option is repeated, the last value stays.
      if (++i == argc) return Usage((Utf8(arg) + " needs a path").c_str());
      options.*option->value = argv[i];
      continue;
    }
    const Mode* found = nullptr;
    for (const Mode& m : kModes)
      if (std::wcscmp(arg, m.flag) == 0) found = &m;
    if (!found) return Usage(("unknown argument " + Utf8(arg)).c_str());
    // Also rejects the same mode given twice.
    if (mode) return Usage("more than one mode given");
    mode = found;
    if (mode->argument) {
      if (++i == argc) return Usage((Utf8(arg) + " needs an image").c_str());
      options.*mode->argument = argv[i];
    }
  }
  if (!mode) return Usage("no mode given");
  // Checked after the loop because options may come before the mode: "--out r.tif --info" is
  // refused only here. --plugin is left out of the test as it goes with both modes.
  if (mode->run != RunAdjustmentMode && !(options.out.empty() && options.script.empty() &&
                                          options.screenshot.empty() && options.workdir.empty()))
    return Usage("--out, --script, --screenshot and --workdir go with --run");

  try {
    // Inside the try block, so that an exception from finding the default path is reported like
    // one from the mode itself. An empty --plugin value counts as not given.
    if (options.pluginPath.empty()) options.pluginPath = DefaultPluginPath();
    return mode->run(options);
  } catch (const std::exception& e) {
    // HostError, DriverError and ScriptError all derive from std::exception, so any of them that
    // leaves the mode ends here as one line on stderr.
    std::fprintf(stderr, "tintwise-host: %s\n", e.what());
    return 1;
  }
}
