// --info: what the plug-in tells the host about itself.
#include <cstdio>

#include "host.h"

namespace {
using GetPluginInfoProc = void(WINAPI*)(PluginInfoRecord*);

// The host's own strings: the plug-in must release or replace them.
class HostRecord {
 public:
  HostRecord()
      : record_{::SysAllocString(L"host reserved"), ::SysAllocString(L"host entry"),
                ::SysAllocString(L"host title"), ::SysAllocString(L"host version")} {
    // SysAllocString returns null when memory runs out. The destructor does not run for a
    // constructor that throws, so the strings already made are released here.
    if (record_.Reserved && record_.EntryName && record_.Title && record_.Version) return;
    Release();
    throw HostError("out of memory for the information record");
  }
  ~HostRecord() { Release(); }
  HostRecord(const HostRecord&) = delete;
  HostRecord& operator=(const HostRecord&) = delete;

  // The plug-in writes through this reference, and the destructor frees whatever pointers the
  // fields hold by then. A replaced field must therefore hold a BSTR or null.
  PluginInfoRecord& fields() { return record_; }

 private:
  void Release() {
    // SysFreeString ignores null, so a partly filled record can be released as well.
    for (BSTR field : {record_.Reserved, record_.EntryName, record_.Title, record_.Version})
      ::SysFreeString(field);
  }

  PluginInfoRecord record_;
};

std::string Text(BSTR str) {
  return str ? Utf8(str, ::SysStringLen(str)) : "(null)";
}
}  // namespace

int RunInfoMode(const HostOptions& options) {
  const PluginLibrary library(options.pluginPath);
  const auto getPluginInfo = library.Export<GetPluginInfoProc>("GetPluginInfo");
  // Declared after the library, so the strings are freed before the plug-in is unloaded.
  HostRecord record;
  PluginInfoRecord& info = record.fields();
  getPluginInfo(&info);
  std::printf("Reserved: %s\nEntryName: %s\nTitle: %s\nVersion: %s\n", Text(info.Reserved).c_str(),
              Text(info.EntryName).c_str(), Text(info.Title).c_str(), Text(info.Version).c_str());
  // Output that could not be written makes the exit code 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
