#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace {
// As many links as the systems follow in one name before they give up.
constexpr int kLinkLimit = 40;

[[noreturn]] void LinksLoop(const std::string& path) {
  throw EFCreateError("Cannot create file \"" + path + "\". Too many levels of symbolic links");
}
}  // namespace

TSaveTarget ResolveSaveTarget(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path name = FileSystemPath(path);
  // What the system finds at the end of the links (it also knows links of its own kind, such
  // as /dev/stdout's).
  const fs::file_status status = fs::status(name, error);
  if (error == std::errc::too_many_symbolic_link_levels) LinksLoop(path);
  if (fs::exists(status)) {
    if (!fs::is_regular_file(status)) return {path, false};
    if (!fs::is_symlink(fs::symlink_status(name, error))) return {path, true};
    const fs::path resolved = fs::canonical(name, error);
    return {error ? path : Utf8Name(resolved), true};
  }
  // Nothing there: through dangling links, the name the last one gives is the file to make.
  for (int hops = 0; fs::is_symlink(fs::symlink_status(name, error)); ++hops) {
    if (hops == kLinkLimit) LinksLoop(path);
    const fs::path next = fs::read_symlink(name, error);
    if (error) break;
    name = next.is_absolute() ? next : name.parent_path() / next;
  }
  return {Utf8Name(name), true};
}
