/*
 * Creates an output path's missing parent folders, turning file system errors into a false result.
 */
#include "dialog-driver/folders.h"

#include <filesystem>
#include <system_error>

namespace dialog_driver {

bool MakeParentFolders(const std::wstring& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare file name needs no folder.
  if (parent.empty()) return true;
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  return !error;
}

}  // namespace dialog_driver
