#include <filesystem>

#include "platform/files.h"

namespace {
// As many links as the systems follow in one name before they give up.
constexpr int kLinkLimit = 40;
}  // namespace

TSaveTarget ResolveSaveTarget(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path name = FileSystemPath(path);
  for (int hops = 0; fs::is_symlink(fs::symlink_status(name, error)); ++hops) {
    if (hops == kLinkLimit)
      throw EFCreateError("Cannot create file \"" + path + "\". Too many levels of symbolic links");
    const fs::path next = fs::read_symlink(name, error);
    if (error) break;
    name = next.is_absolute() ? next : name.parent_path() / next;
  }
  TSaveTarget target{Utf8Name(name), true};
  const fs::file_status status = fs::status(name, error);
  if (fs::exists(status)) target.replace = fs::is_regular_file(status);
  return target;
}
