// TImageIO's saves. A file save goes through TFileSave, so a failed save never costs the caller
// the file it had.
#include <array>

#include "io/codecs/write_checked.h"
#include "io/imageio.h"
#include "io/imageio_target.h"
#include "io/tiff/write/write_tiff.h"

namespace {
constexpr int kStreamHeaderSize = 12;

// The header of a stream operation: "TIFF", four zero bytes and the length of the TIFF data
// that follows, least significant byte first.
std::array<uint8_t, kStreamHeaderSize> StreamHeader(uint32_t length) {
  std::array<uint8_t, kStreamHeaderSize> header = {'T', 'I', 'F', 'F'};
  for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<uint8_t>(length >> (8 * i));
  return header;
}
}  // namespace

void TImageIO::SaveTiffFile(const std::string& path) {
  Aborted = true;
  ProgressRecord progress(Aborted);
  const CompletionScope completion(*this);
  if (!CheckBufferReady(0)) return;
  TFileSave save(path);
  Aborted = false;
  FillProgress(progress);
  try {
    WriteTIFF(save.Stream(), false, bitmap_, Params, progress);
    if (!Aborted && !save.Commit()) Aborted = true;
  } catch (...) {
    // A save that did not end in place is a failed one, whatever stopped it.
    Aborted = true;
    throw;
  }
}

void TImageIO::SaveTiffStream(TStream& stream) {
  Aborted = false;
  ProgressRecord progress(Aborted);
  const CompletionScope completion(*this);
  if (!CheckBufferReady(0)) return;
  const int64_t start = stream.Position();
  const uint8_t placeholder[kStreamHeaderSize] = {};
  if (StreamHeaders) WriteChecked(stream, Aborted, placeholder, kStreamHeaderSize);
  FillProgress(progress);
  WriteTIFF(stream, false, bitmap_, Params, progress);
  if (!StreamHeaders || Aborted) return;
  const int64_t end = stream.Position();
  const auto length = static_cast<uint32_t>(end - start - kStreamHeaderSize);
  const std::array<uint8_t, kStreamHeaderSize> header = StreamHeader(length);
  SeekChecked(stream, Aborted, start);
  WriteChecked(stream, Aborted, header.data(), kStreamHeaderSize);
  SeekChecked(stream, Aborted, end);
}
