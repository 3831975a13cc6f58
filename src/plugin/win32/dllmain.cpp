// The library's load and unload: the plug-in unit's initialisation and finalisation.
#include <windows.h>

#include "plugin/uPlugin.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      // The library starts no threads and wants no per-thread notifications.
      ::DisableThreadLibraryCalls(instance);
      try {
        InitializePluginUnit();
      } catch (...) {
        return FALSE;  // the loader then refuses the library
      }
      return TRUE;
    case DLL_PROCESS_DETACH:
      FinalizePluginUnit();
      return TRUE;
  }
  return TRUE;
}
