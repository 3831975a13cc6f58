#include "io/codecs/write_checked.h"

#include <new>

namespace {

// Runs a write that returns how many bytes it wrote of `count`; true when that is all of them.
template <typename WriteOnce>
bool Checked(int64_t count, WriteOnce write) {
  if (count <= 0) return true;
  try {
    return write() >= count;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // A stream that reports write errors by throwing is treated like a short write: the writer
    // notices after the current row and stops.
    return false;
  }
}

}  // namespace

bool WriteChecked(TStream& stream, const void* bytes, int64_t count) {
  return Checked(count, [&] { return stream.Write(bytes, count); });
}

void WriteChecked(TStream& stream, bool& abortFlag, const void* bytes, int64_t count) {
  if (!WriteChecked(stream, bytes, count)) abortFlag = true;
}

void WriteChecked(TStream& stream, bool& abortFlag,
                  std::span<const std::span<const uint8_t>> pieces, int64_t count) {
  if (!Checked(count, [&] { return stream.WritePieces(pieces); })) abortFlag = true;
}

void SeekChecked(TStream& stream, bool& abortFlag, int64_t position) {
  if (stream.Seek(position, SeekOrigin::Begin) != position) abortFlag = true;
}
