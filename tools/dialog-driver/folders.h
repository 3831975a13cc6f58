// Output files of the host and the driver (results, pictures) may name folders
// that do not exist yet, as a fresh tree's build/run.
#pragma once

#include <string>

namespace dialog_driver {

// Creates the folders above `path` that are missing; false when one cannot be
// made.
bool MakeParentFolders(const std::wstring& path);

}  // namespace dialog_driver
