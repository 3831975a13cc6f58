// What the library's File holds, and the steps of the reader that the writer shares.
#pragma once

#include <memory>
#include <string>

#include "io/ioparams.h"
#include "io/tiff/read/verdict.h"
#include "platform/files.h"
#include "tintwise/file.h"

namespace tintwise {

struct File::Impl {
  std::string path;
  std::unique_ptr<TFileStream> stream;
  int pages = 0;
  bool littleEndian = true;
};

// The reader's verdict on the directory of `page` of the TIFF in `stream`, read into `params`
// (its metadata with it); nothing is decoded.
TiffVerdict ReadPageHeader(TStream& stream, int page, TIOParamsVals& params);

// The parameter record's codes under the library's names.
Compression CompressionOf(int recordCode);
Photometric PhotometricOf(int recordCode);

}  // namespace tintwise
