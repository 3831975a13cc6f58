// The plug-in shell: the information record the host reads, the plug-in-wide
// state object, and the library's load and unload work.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/bstr.h"

#if defined(_WIN32)
#define TINTWISE_STDCALL __stdcall
#else
#define TINTWISE_STDCALL
#endif

// Part of the host interface: four consecutive automation strings.
struct TPluginInfo {
  platform::BSTR Reserved;
  platform::BSTR EntryName;
  platform::BSTR Title;
  platform::BSTR Version;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(TPluginInfo) == 16);
static_assert(offsetof(TPluginInfo, Reserved) == 0);
static_assert(offsetof(TPluginInfo, EntryName) == 4);
static_assert(offsetof(TPluginInfo, Title) == 8);
static_assert(offsetof(TPluginInfo, Version) == 12);
#endif

// The plug-in-wide state object.
class TPlugin {
 public:
  // True after the user left the dialog with OK; cleared at the start of every run.
  bool Accepted = false;
};

// The single state object, alive from load to unload.
extern std::unique_ptr<TPlugin> Plugin;

// The library's own copy of the record, kept until unload.
extern TPluginInfo PluginInfo;

// Fills the caller's record (whose fields hold null or system strings) with new
// strings the caller then owns; Reserved comes back null. Never throws.
extern "C" void TINTWISE_STDCALL GetPluginInfo(TPluginInfo* Info) noexcept;

// The unit's load and unload work (process attach and detach).
void InitializePluginUnit();
void FinalizePluginUnit();
