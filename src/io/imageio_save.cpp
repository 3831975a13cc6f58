// TImageIO's saves. A file save goes through TFileSave, so a failed save never costs the caller
// the file it had.
#include "io/codecs/write_checked.h"
#include "io/imageio.h"
#include "io/imageio_target.h"
#include "io/tiff/write/write_tiff.h"

namespace {
constexpr int kStreamHeaderSize = 12;
}  // namespace

void TImageIO::SaveTiffFile(const std::string& path) {
  Aborted = true;
  ProgressRecord progress(Aborted);
  try {
    if (CheckBufferReady(0)) {
      TFileSave save(path);
      Aborted = false;
      FillProgress(progress);
      WriteTIFF(save.Stream(), false, bitmap_, Params, progress);
      if (!Aborted && !save.Commit()) Aborted = true;
    }
  } catch (...) {
    Aborted = true;
    CompleteOperation();
    throw;
  }
  CompleteOperation();
}

void TImageIO::SaveTiffStream(TStream& stream) {
  Aborted = false;
  ProgressRecord progress(Aborted);
  try {
    if (CheckBufferReady(0)) {
      const int64_t start = stream.Position();
      const uint8_t placeholder[kStreamHeaderSize] = {};
      if (StreamHeaders) WriteChecked(stream, Aborted, placeholder, kStreamHeaderSize);
      FillProgress(progress);
      WriteTIFF(stream, false, bitmap_, Params, progress);
      if (StreamHeaders && !Aborted) {
        const int64_t end = stream.Position();
        const auto length = static_cast<uint32_t>(end - start - kStreamHeaderSize);
        const uint8_t header[kStreamHeaderSize] = {'T',
                                                   'I',
                                                   'F',
                                                   'F',
                                                   0,
                                                   0,
                                                   0,
                                                   0,
                                                   static_cast<uint8_t>(length),
                                                   static_cast<uint8_t>(length >> 8),
                                                   static_cast<uint8_t>(length >> 16),
                                                   static_cast<uint8_t>(length >> 24)};
        SeekChecked(stream, Aborted, start);
        WriteChecked(stream, Aborted, header, kStreamHeaderSize);
        SeekChecked(stream, Aborted, end);
      }
    }
  } catch (...) {
    CompleteOperation();
    throw;
  }
  CompleteOperation();
}
