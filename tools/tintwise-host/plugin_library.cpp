/*
 * Keeps the plug-in loaded for as long as a PluginLibrary lives and turns failures to load it or
 * find an export into HostError, with the system's text made readable. Functions obtained through
 * Export must not be called once that object is gone.
 */
#include <vector>

#include "dialog-driver/text.h"
#include "host.h"

std::string Utf8(const wchar_t* text, size_t length) {
  return dialog_driver::Utf8({text, length});
}

std::string Utf8(const std::wstring& text) {
  return Utf8(text.data(), text.size());
}

std::string SystemErrorText(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system stores a buffer of its own in `text`, which LocalFree must
  // release.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || !text) return "system error " + std::to_string(code);
  std::string result = Utf8(text, length);
  ::LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
  return result;
}

std::wstring DefaultPluginPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) throw HostError("cannot find the host's own path");
    // A path that does not fit is cut and fills the buffer, so only a shorter length proves it
    // complete; otherwise the size doubles, 260 to 520 and on.
    if (length < buffer.size()) {
      std::wstring path(buffer.data(), length);
      const size_t separator = path.find_last_of(L"\\/");
      return path.substr(0, separator == std::wstring::npos ? 0 : separator + 1) + L"Tintwise.plg";
    }
    buffer.resize(buffer.size() * 2);
  }
}

PluginLibrary::PluginLibrary(const std::wstring& path)
    : path_(path), module_(::LoadLibraryW(path.c_str())) {
  // Throwing here means the destructor does not run, so FreeLibrary gets only a loaded module.
  if (!module_)
    throw HostError("cannot load " + Utf8(path) + ": " + SystemErrorText(::GetLastError()));
}

PluginLibrary::~PluginLibrary() {
  ::FreeLibrary(module_);
}

FARPROC PluginLibrary::FindExport(const char* name) const {
  const FARPROC proc = ::GetProcAddress(module_, name);
  if (!proc) throw HostError(Utf8(path_) + " has no export " + name);
  return proc;
}
