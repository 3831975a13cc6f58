// --run: the host's side of one adjustment. The image is placed as tmp_ in a
// working directory (the host's own, or the one given), which becomes the
// current directory; the plug-in's entry point, named by its information
// record, is called on this thread; what the plug-in wrote back becomes the
// result, and a tmp_ it left as it was means the user kept the image. A second
// thread watches for error boxes and can play a script of user actions on the
// dialog meanwhile.
#include <cstdio>
#include <string>
#include <vector>

#include "dialog-driver/folders.h"
#include "dialog-driver/script.h"
#include "dialog-driver/text.h"
#include "host.h"
#include "player.h"

namespace {
using GetPluginInfoProc = void(WINAPI*)(PluginInfoRecord*);
// No arguments, nothing to clean up: the same call for either convention.
using EntryProc = void (*)();

std::wstring FullPath(const std::wstring& path) {
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (size == 0 || length == 0 || length >= size)
    throw HostError("bad path " + Utf8(path) + ": " + SystemErrorText(::GetLastError()));
  full.resize(length);
  return full;
}

// photo.tif -> photo-tinted.tif, beside it.
std::wstring DefaultResultPath(const std::wstring& image) {
  const size_t name = image.find_last_of(L"\\/") + 1;
  const size_t dot = image.find_last_of(L'.');
  const std::wstring stem = dot != std::wstring::npos && dot > name ? image.substr(0, dot) : image;
  return stem + L"-tinted.tif";
}

std::string ReadWholeFile(const std::wstring& path) {
  FILE* in = ::_wfopen(path.c_str(), L"rb");
  if (in == nullptr) throw HostError("cannot read " + Utf8(path));
  std::string text;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) text.append(chunk, n);
  std::fclose(in);
  return text;
}

// The run's working directory: a fresh one under the system temporary
// directory, removed with whatever the plug-in left in it; or the one the user
// chose, created when missing and left as the run leaves it.
class WorkDirectory {
 public:
  explicit WorkDirectory(const std::wstring& chosen) {
    if (!chosen.empty()) {
      path_ = FullPath(chosen);
      if (!::CreateDirectoryW(path_.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        throw HostError("cannot create " + Utf8(path_) + ": " + SystemErrorText(::GetLastError()));
      return;
    }
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) throw HostError("no temporary directory");
    for (unsigned attempt = 0;; ++attempt) {
      wchar_t name[64];
      std::swprintf(name, 64, L"tintwise-host-%08lX-%u", ::GetCurrentProcessId(), attempt);
      path_ = std::wstring(temp, length) + name;
      if (::CreateDirectoryW(path_.c_str(), nullptr)) break;
      if (::GetLastError() != ERROR_ALREADY_EXISTS || attempt == 1000)
        throw HostError("cannot create " + Utf8(path_) + ": " + SystemErrorText(::GetLastError()));
    }
    owned_ = true;
  }
  ~WorkDirectory() {
    if (!owned_) return;
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW((path_ + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
          ::DeleteFileW((path_ + L"\\" + entry.cFileName).c_str());
      } while (::FindNextFileW(find, &entry));
      ::FindClose(find);
    }
    ::RemoveDirectoryW(path_.c_str());
  }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;
  const std::wstring& Path() const { return path_; }

 private:
  std::wstring path_;
  bool owned_ = false;
};

class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::wstring& path) {
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    saved_.resize(size);
    saved_.resize(::GetCurrentDirectoryW(size, saved_.data()));
    if (!::SetCurrentDirectoryW(path.c_str()))
      throw HostError("cannot enter " + Utf8(path) + ": " + SystemErrorText(::GetLastError()));
  }
  ~CurrentDirectory() { ::SetCurrentDirectoryW(saved_.c_str()); }
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  std::wstring saved_;
};

struct PluginIdentity {
  std::string entry, title, version;
};

std::string TextOf(BSTR s) {
  return s ? Utf8(s, ::SysStringLen(s)) : std::string();
}

PluginIdentity QueryPlugin(const PluginLibrary& library) {
  PluginInfoRecord info{};
  library.Export<GetPluginInfoProc>("GetPluginInfo")(&info);
  PluginIdentity identity{TextOf(info.EntryName), TextOf(info.Title), TextOf(info.Version)};
  for (BSTR field : {info.Reserved, info.EntryName, info.Title, info.Version})
    ::SysFreeString(field);
  if (identity.entry.empty()) throw HostError(Utf8(library.Path()) + " names no entry point");
  return identity;
}

// Enough to tell whether the plug-in wrote the file: the copy keeps the
// image's own time, and the plug-in's save makes a new file.
struct FileStamp {
  bool exists = false;
  FILETIME written{};
  ULONGLONG size = 0;
  bool operator==(const FileStamp& o) const {
    return exists == o.exists && size == o.size && ::CompareFileTime(&written, &o.written) == 0;
  }
};

FileStamp StampOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return {};
  return {true, data.ftLastWriteTime, (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow};
}

// Copies source to a new file beside target and moves that over target, so that a failed copy
// leaves target as it was and whatever target was (a link to another file included) is replaced,
// never written through. False with the system's error code.
bool PlaceCopy(const std::wstring& source, const std::wstring& target, DWORD& error) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    wchar_t suffix[48];
    std::swprintf(suffix, 48, L".tintwise-host-%08lX-%u.part", ::GetCurrentProcessId(), attempt);
    const std::wstring partial = target + suffix;
    // A name that exists already (a file or a link) is never written: the copy only makes one.
    if (!::CopyFileW(source.c_str(), partial.c_str(), TRUE)) {
      error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return false;
    }
    if (::MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    error = ::GetLastError();
    ::DeleteFileW(partial.c_str());
    return false;
  }
  return false;
}

void DeliverResult(const std::wstring& exchange, const std::wstring& result) {
  DWORD error = 0;
  if (dialog_driver::MakeParentFolders(result) && PlaceCopy(exchange, result, error)) return;
  if (error == 0) error = ::GetLastError();
  throw HostError("cannot write " + Utf8(result) + ": " + SystemErrorText(error));
}

}  // namespace

int RunAdjustmentMode(const HostOptions& options) {
  // Every name given is taken relative to where the host was started.
  const std::wstring image = FullPath(options.image);
  const std::wstring result =
      FullPath(options.out.empty() ? DefaultResultPath(image) : options.out);
  std::vector<dialog_driver::ScriptStep> steps;
  if (!options.script.empty())
    steps = dialog_driver::ParseScript(
        ReadWholeFile(FullPath(options.script)),
        [](const std::string& name) { return FullPath(dialog_driver::FromUtf8(name)); });
  const std::wstring screenshot = options.screenshot.empty() ? L"" : FullPath(options.screenshot);

  const PluginLibrary library(options.pluginPath);
  const PluginIdentity plugin = QueryPlugin(library);
  const auto entry = library.Export<EntryProc>(plugin.entry.c_str());

  const WorkDirectory work(options.workdir);
  const std::wstring exchange = work.Path() + L"\\tmp_";
  DWORD error = 0;
  if (!PlaceCopy(image, exchange, error))
    throw HostError("cannot copy " + Utf8(image) + " to " + Utf8(exchange) + ": " +
                    SystemErrorText(error));
  const FileStamp placed = StampOf(exchange);

  Say("running " + plugin.title + " " + plugin.version + " on " + Utf8(image) + " in " +
      Utf8(work.Path()));
  std::string failure, runError;
  {
    const CurrentDirectory inWork(work.Path());
    Player player(::GetCurrentThreadId(), std::move(steps), screenshot, !options.script.empty());
    entry();
    player.Finish();
    failure = player.Failure();
    runError = player.RunError();
  }
  if (!failure.empty()) throw HostError(failure + "; no result was saved");
  if (!runError.empty()) throw HostError("no result was saved: the plug-in reported: " + runError);
  const FileStamp returned = StampOf(exchange);
  if (!returned.exists) throw HostError("the plug-in removed tmp_; no result");
  if (returned == placed && ReadWholeFile(exchange) == ReadWholeFile(image)) {
    Say("the image was left unchanged (the dialog was closed without OK); no result was written");
    return 0;
  }
  DeliverResult(exchange, result);
  Say("result: " + Utf8(result));
  return 0;
}
