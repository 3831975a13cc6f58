// What the library's File holds, and the steps of the reader that the writer shares.
#pragma once

#include <memory>
#include <string>

#include "io/ioparams.h"
#include "io/tiff/read/tiff_file.h"
#include "io/tiff/read/verdict.h"
#include "platform/files.h"
#include "tintwise/file.h"

namespace tintwise {

struct File::Impl {
  std::string path;
  std::unique_ptr<TFileStream> stream;
  std::unique_ptr<TiffFile> file;  // on the stream, opened once
};

// Page `page` of the file, its directory read into `params` (its metadata with it) as the
// library states it; nothing is decoded.
TiffPage ReadPageHeader(const TiffFile& file, int page, TIOParamsVals& params);

// The parameter record's codes under the library's names.
Compression CompressionOf(int recordCode);
Photometric PhotometricOf(int recordCode);

}  // namespace tintwise
