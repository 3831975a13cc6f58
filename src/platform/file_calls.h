// The unbuffered file calls under TFileStream, one body per system. Positions are absolute:
// no call depends on a file pointer kept by the system.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/files.h"

namespace file_calls {

// Throws EFOpenError (open modes) or EFCreateError (create modes).
intptr_t Open(const std::string& path, FileMode mode);
void Close(intptr_t handle);
// Bytes read at `pos` (fewer only at the end of the file or on a failure).
int64_t ReadAt(intptr_t handle, void* buffer, int64_t count, int64_t pos);
// Bytes written at `pos` (fewer only on a failure).
int64_t WriteAt(intptr_t handle, const void* buffer, int64_t count, int64_t pos);
// Bytes of the pieces, one after the other, written at `pos` (fewer only on a failure).
int64_t WritePiecesAt(intptr_t handle, std::span<const std::span<const uint8_t>> pieces,
                      int64_t pos);
// The size as the system reports it (0 when it cannot).
int64_t SizeOf(intptr_t handle);
// Sets the size; false with `error` set to the system's text on a failure.
bool Truncate(intptr_t handle, int64_t size, std::string& error);
// Forces written data to the disk.
bool Sync(intptr_t handle);
// Moves source over target in one step (what ReplaceFileWith does under the placing lock).
bool MoveOver(const std::string& source, const std::string& target);

}  // namespace file_calls
