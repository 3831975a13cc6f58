#include "io/codecs/write_checked.h"

#include <new>

namespace {

// Runs a write that returns how many bytes it wrote of `count`.
template <typename WriteOnce>
void Checked(bool& abortFlag, int64_t count, WriteOnce write) {
  if (count <= 0) return;
  try {
    if (write() < count) abortFlag = true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // A stream that reports write errors by throwing is treated like a short write: the writer
    // notices the flag after the current row and stops.
    abortFlag = true;
  }
}

}  // namespace

void WriteChecked(TStream& stream, bool& abortFlag, const void* bytes, int64_t count) {
  Checked(abortFlag, count, [&] { return stream.Write(bytes, count); });
}

void WriteChecked(TStream& stream, bool& abortFlag,
                  std::span<const std::span<const uint8_t>> pieces, int64_t count) {
  Checked(abortFlag, count, [&] { return stream.WritePieces(pieces); });
}

void SeekChecked(TStream& stream, bool& abortFlag, int64_t position) {
  if (stream.Seek(position, SeekOrigin::Begin) != position) abortFlag = true;
}
