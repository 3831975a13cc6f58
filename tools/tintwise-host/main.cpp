// tintwise-host: a small host that loads the plug-in and honours its contract.
#include <cstdio>
#include <cwchar>
#include <exception>

#include "host.h"

namespace {
constexpr const char* kUsage =
    "usage: tintwise-host --info [--plugin PATH]\n"
    "  --info          print what the plug-in's GetPluginInfo returns\n"
    "  --plugin PATH   the plug-in to load (default: Tintwise.plg beside the host)\n";

struct Mode {
  const wchar_t* flag;
  int (*run)(const HostOptions&);
};
// Each mode is one flag; later modes join this table.
constexpr Mode kModes[] = {
    {L"--info", RunInfoMode},
};

int Usage(const char* problem) {
  std::fprintf(stderr, "tintwise-host: %s\n%s", problem, kUsage);
  return 2;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  HostOptions options;
  const Mode* mode = nullptr;
  for (int i = 1; i < argc; ++i) {
    const wchar_t* arg = argv[i];
    if (std::wcscmp(arg, L"--plugin") == 0) {
      if (++i == argc) return Usage("--plugin needs a path");
      options.pluginPath = argv[i];
      continue;
    }
    const Mode* found = nullptr;
    for (const Mode& m : kModes)
      if (std::wcscmp(arg, m.flag) == 0) found = &m;
    if (!found) return Usage(("unknown argument " + Utf8(arg)).c_str());
    if (mode) return Usage("more than one mode given");
    mode = found;
  }
  if (!mode) return Usage("no mode given");

  try {
    if (options.pluginPath.empty()) options.pluginPath = DefaultPluginPath();
    return mode->run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tintwise-host: %s\n", e.what());
    return 1;
  }
}
