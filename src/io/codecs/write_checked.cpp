#include "io/codecs/write_checked.h"

#include <new>

void WriteChecked(TStream& stream, bool& abortFlag, const void* bytes, int64_t count) {
  if (count <= 0) return;
  try {
    if (stream.Write(bytes, count) < count) abortFlag = true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // A stream that reports write errors by throwing is treated like a short write: the writer
    // notices the flag after the current row and stops.
    abortFlag = true;
  }
}

void SeekChecked(TStream& stream, bool& abortFlag, int64_t position) {
  if (stream.Seek(position, SeekOrigin::Begin) != position) abortFlag = true;
}
