// tintwise: inputs and their pages, as the commands read them.
#pragma once

#include <memory>
#include <string>

#include "cli.h"
#include "io/imageio.h"
#include "io/tiff/read/tiff_file.h"
#include "platform/files.h"

// An input as the commands read it: a file, or standard input spooled to a temporary file first
// (a TIFF is read with seeks), opened once as a TIFF file.
class TInput {
 public:
  // Throws CliError(kExitInput) when the file cannot be opened or standard input cannot be
  // spooled. `smallReads`: reads of the header and directories only take what they need (info).
  explicit TInput(const std::string& name, bool smallReads = false);
  ~TInput();
  TInput(const TInput&) = delete;
  TInput& operator=(const TInput&) = delete;

  // The name errors give: the file's, or "standard input".
  const std::string& Name() const { return name_; }
  const std::string& Path() const { return path_; }
  const TiffFile& File() const { return *file_; }
  // The stream the file is read from (pages are copied from it as they are stored).
  TStream& Stream() const { return *stream_; }

 private:
  std::string name_, path_;
  bool spooled_ = false;
  std::unique_ptr<TFileStream> stream_;
  std::unique_ptr<TiffFile> file_;
};

// Page `page` of the input, its directory read into `params` without decoding anything.
// Throws CliError(kExitInput) naming the input when the file or the page has no directory to
// read, and when the reader would not decode the page, unless `refusal` is given: then it
// receives the reader's reason ("" for a page it decodes).
TiffPage ReadPageHeader(const TInput& input, int page, TIOParamsVals& params,
                        std::string* refusal = nullptr);

// The record's form: what the writer is asked for and what it wrote.
struct TForm {
  int compression = 0, bits = 8, samples = 3, photometric = 2, fillOrder = 1;
};
TForm FormOf(const TIOParamsVals& params);
