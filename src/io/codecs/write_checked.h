// The one way the TIFF writer and the strip encoders put bytes into a stream.
#pragma once

#include <cstdint>
#include <span>

#include "platform/stream.h"

// Writes `count` bytes; false when the stream accepted fewer (or its Write threw anything but an
// allocation failure). Never throws except for std::bad_alloc, which callers let propagate like
// any other memory exhaustion.
[[nodiscard]] bool WriteChecked(TStream& stream, const void* bytes, int64_t count);
// The same for the writer's own steps: a short write sets `abortFlag`, which is never cleared
// here.
void WriteChecked(TStream& stream, bool& abortFlag, const void* bytes, int64_t count);
// The same for pieces written one after the other, `count` bytes in all.
void WriteChecked(TStream& stream, bool& abortFlag,
                  std::span<const std::span<const uint8_t>> pieces, int64_t count);

// Moves to `position`. When the stream does not land there (a pipe, a failing device), sets
// `abortFlag`: a TIFF whose offsets cannot be patched is as broken as one cut short.
void SeekChecked(TStream& stream, bool& abortFlag, int64_t position);
