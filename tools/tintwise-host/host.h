// The host side of the plug-in contract, shared by the host's modes.
#pragma once

#include <windows.h>
// after windows.h
#include <oleauto.h>

#include <stdexcept>
#include <string>

// A failure that ends the host with a message on stderr and a non-zero exit.
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The information record as the host declares it: four automation strings.
struct PluginInfoRecord {
  BSTR Reserved;
  BSTR EntryName;
  BSTR Title;
  BSTR Version;
};
static_assert(sizeof(PluginInfoRecord) == 16, "the record is four 4-byte fields");

struct HostOptions {
  std::wstring pluginPath;  // empty: Tintwise.plg beside the host
  std::wstring image;       // --run: the image handed to the plug-in
  std::wstring out;         // empty: the image's name with "-tinted" beside it
  std::wstring script;      // user actions played on the dialog
  std::wstring screenshot;  // a picture of the dialog as it opens
  std::wstring workdir;     // empty: a fresh directory under the temporary directory
};

// The loaded plug-in library; unloaded when this goes.
class PluginLibrary {
 public:
  explicit PluginLibrary(const std::wstring& path);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // The named export as a function of type F; throws HostError when there is none.
  template <class F>
  F Export(const char* name) const {
    // Through the generic function type, which converts to any other without a warning.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(FindExport(name)));
  }
  const std::wstring& Path() const { return path_; }

 private:
  FARPROC FindExport(const char* name) const;

  std::wstring path_;
  HMODULE module_;
};

std::wstring DefaultPluginPath();
std::string Utf8(const wchar_t* text, size_t length);
std::string Utf8(const std::wstring& text);
std::string SystemErrorText(DWORD code);

// The modes; each returns the process exit code.
int RunInfoMode(const HostOptions& options);
int RunAdjustmentMode(const HostOptions& options);
