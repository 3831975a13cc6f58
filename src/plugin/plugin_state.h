// The plug-in-wide state object: all that the dialog sees of the plug-in shell.
#pragma once

#include <memory>

class TPlugin {
 public:
  // True after the user left the dialog with OK; cleared at the start of every run.
  bool Accepted = false;
};

// The single state object, alive from load to unload.
extern std::unique_ptr<TPlugin> Plugin;
