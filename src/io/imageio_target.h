// Where a file save goes. A regular file (or a new name) is written under a private name beside
// it and moved over it only once every byte is written (and, when it replaces a file, forced to
// the disk), so a failed or interrupted save never costs the caller the file it had; through a
// link, the file it leads to is replaced and the link kept. A device is written in place. A pipe or
// anything else that cannot seek is refused: a TIFF's header is patched at the end.
#pragma once

#include <memory>
#include <string>

#include "platform/files.h"

class TFileSave {
 public:
  // Throws EFCreateError naming `path` when the target cannot be written.
  explicit TFileSave(const std::string& path);
  // Removes the temporary file unless the save was committed.
  ~TFileSave();
  TFileSave(const TFileSave&) = delete;
  TFileSave& operator=(const TFileSave&) = delete;

  TStream& Stream() { return *stream_; }
  // Puts the written file in place: flushed (synced when it replaces one), with the replaced
  // file's permissions, owner and
  // group (a new file gets the process's default permissions), then moved over the target; a
  // device gets what is still buffered. False when the data could not be flushed (nothing is
  // replaced); throws EFCreateError when the move fails.
  bool Commit();

 private:
  std::string path_, file_, temporary_;
  std::unique_ptr<TFileStream> stream_;
  int slot_ = -1;
  bool replace_ = true;
};

// Deletes the temporary files of every save in progress. Safe in a signal handler: a process
// ended by a signal leaves the outputs as they were and no partial files beside them.
void RemoveUnfinishedSaves();
