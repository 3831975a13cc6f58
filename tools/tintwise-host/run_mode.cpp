// --run: the host's side of one adjustment. The image is placed as tmp_ in a
// working directory of the host's own, which becomes the current directory;
// the plug-in's entry point, named by its information record, is called on
// this thread; what the plug-in wrote back becomes the result. A second thread
// can play a script of user actions on the dialog meanwhile.
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "dialog-driver/driver.h"
#include "dialog-driver/message_box.h"
#include "dialog-driver/script.h"
#include "dialog-driver/text.h"
#include "host.h"

namespace {
using GetPluginInfoProc = void(WINAPI*)(PluginInfoRecord*);
// No arguments, nothing to clean up: the same call for either convention.
using EntryProc = void (*)();

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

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

std::string ReadTextFile(const std::wstring& path) {
  FILE* in = ::_wfopen(path.c_str(), L"rb");
  if (in == nullptr) throw HostError("cannot read " + Utf8(path));
  std::string text;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) text.append(chunk, n);
  std::fclose(in);
  return text;
}

// A directory of this run under the system temporary directory, removed with
// whatever the plug-in left in it.
class WorkDirectory {
 public:
  WorkDirectory() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) throw HostError("no temporary directory");
    for (unsigned attempt = 0;; ++attempt) {
      wchar_t name[64];
      std::swprintf(name, 64, L"tintwise-host-%08lX-%u", ::GetCurrentProcessId(), attempt);
      path_ = std::wstring(temp, length) + name;
      if (::CreateDirectoryW(path_.c_str(), nullptr)) return;
      if (::GetLastError() != ERROR_ALREADY_EXISTS || attempt == 1000)
        throw HostError("cannot create " + Utf8(path_) + ": " + SystemErrorText(::GetLastError()));
    }
  }
  ~WorkDirectory() {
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

// Copied beside the target first and moved over it, so that a failed copy
// leaves an existing result as it was.
void DeliverResult(const std::wstring& exchange, const std::wstring& result) {
  const std::wstring partial = result + L".tintwise-host.part";
  if (!::CopyFileW(exchange.c_str(), partial.c_str(), FALSE) ||
      !::MoveFileExW(partial.c_str(), result.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(partial.c_str());
    throw HostError("cannot write " + Utf8(result) + ": " + SystemErrorText(error));
  }
}

// The second thread: it waits for the dialog, takes the first picture and
// plays the script; an error box the plug-in shows instead is read out and
// answered, so that an unattended run ends.
class Player {
 public:
  Player(DWORD uiThread, const std::vector<dialog_driver::ScriptStep>& steps,
         const std::wstring& screenshot)
      : uiThread_(uiThread), steps_(steps), screenshot_(screenshot), thread_([this] { Run(); }) {}
  ~Player() { Finish(); }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Called when the entry point has returned: the player stops waiting.
  void Finish() {
    returned_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const std::string& Failure() const { return failure_; }
  const std::string& PluginError() const { return pluginError_; }

 private:
  void Run() {
    if (!WaitForDialog()) return;
    try {
      dialog_driver::DialogDriver d(uiThread_);
      if (!screenshot_.empty()) d.Screenshot(screenshot_);
      Play(d);
    } catch (const dialog_driver::DriverError& e) {
      failure_ = e.what();
    }
  }

  bool WaitForDialog() {
    while (!returned_) {
      if (dialog_driver::ReadyDialog(uiThread_) != nullptr) return true;
      if (HWND box = dialog_driver::FindMessageBox(uiThread_)) {
        const dialog_driver::MessageBoxText shown = dialog_driver::ReadMessageBox(box);
        pluginError_ = Utf8(shown.text);
        Say("the plug-in reports: " + Utf8(shown.caption) + ": " + pluginError_);
        dialog_driver::AnswerMessageBox(box);
      }
      ::Sleep(20);
    }
    return false;
  }

  void Play(dialog_driver::DialogDriver& d) {
    for (const dialog_driver::ScriptStep& step : steps_) {
      try {
        const std::string note = step.play(d);
        Say("script line " + std::to_string(step.line) + ": " + step.text +
            (note.empty() ? "" : " -> " + note));
      } catch (const dialog_driver::DriverError& e) {
        failure_ = "script line " + std::to_string(step.line) + ": " + e.what();
        // The run must end: the plug-in then writes what the dialog shows.
        d.Close();
        return;
      }
    }
  }

  DWORD uiThread_;
  const std::vector<dialog_driver::ScriptStep>& steps_;
  std::wstring screenshot_;
  std::atomic<bool> returned_{false};
  std::string failure_;
  std::string pluginError_;
  std::thread thread_;  // last: it starts running in the constructor
};

}  // namespace

int RunAdjustmentMode(const HostOptions& options) {
  // Every name given is taken relative to where the host was started.
  const std::wstring image = FullPath(options.image);
  const std::wstring result =
      FullPath(options.out.empty() ? DefaultResultPath(image) : options.out);
  std::vector<dialog_driver::ScriptStep> steps;
  if (!options.script.empty())
    steps = dialog_driver::ParseScript(
        ReadTextFile(FullPath(options.script)),
        [](const std::string& name) { return FullPath(dialog_driver::FromUtf8(name)); });
  const std::wstring screenshot = options.screenshot.empty() ? L"" : FullPath(options.screenshot);

  const PluginLibrary library(options.pluginPath);
  const PluginIdentity plugin = QueryPlugin(library);
  const auto entry = library.Export<EntryProc>(plugin.entry.c_str());

  const WorkDirectory work;
  const std::wstring exchange = work.Path() + L"\\tmp_";
  if (!::CopyFileW(image.c_str(), exchange.c_str(), TRUE))
    throw HostError("cannot read " + Utf8(image) + ": " + SystemErrorText(::GetLastError()));
  const FileStamp placed = StampOf(exchange);

  Say("running " + plugin.title + " " + plugin.version + " on " + Utf8(image));
  std::string failure, pluginError;
  {
    const CurrentDirectory inWork(work.Path());
    std::unique_ptr<Player> player;
    if (!steps.empty() || !screenshot.empty())
      player = std::make_unique<Player>(::GetCurrentThreadId(), steps, screenshot);
    entry();
    if (player) {
      player->Finish();
      failure = player->Failure();
      pluginError = player->PluginError();
    }
  }
  if (!failure.empty()) throw HostError(failure + "; no result was saved");
  const FileStamp returned = StampOf(exchange);
  if (!returned.exists) throw HostError("the plug-in removed tmp_; no result");
  if (returned == placed)
    throw HostError("the plug-in did not write tmp_, so no result was saved" +
                    (pluginError.empty() ? std::string() : "; it reported: " + pluginError));
  DeliverResult(exchange, result);
  Say("result: " + Utf8(result));
  return 0;
}
