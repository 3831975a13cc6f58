// tintwise: inputs and their pages, as the commands read them.
#pragma once

#include <string>

#include "cli.h"
#include "io/imageio.h"

// An input as the commands read it: a file, or standard input spooled to a temporary file first
// (a TIFF is read with seeks).
class TInput {
 public:
  // Throws CliError(kExitInput) when standard input cannot be spooled.
  explicit TInput(const std::string& name);
  ~TInput();
  TInput(const TInput&) = delete;
  TInput& operator=(const TInput&) = delete;

  // The name errors give: the file's, or "standard input".
  const std::string& Name() const { return name_; }
  const std::string& Path() const { return path_; }

 private:
  std::string name_, path_;
  bool spooled_ = false;
};

// Reads the directory of `page` into `params` without decoding anything; returns the number of
// pages. Throws CliError(kExitInput) naming the input when the file or the page has no directory
// to read, and when the reader would not decode the page, unless `refusal` is given: then it
// receives the reader's reason ("" for a page it decodes).
int ReadPageHeader(const TInput& input, int page, TIOParamsVals& params,
                   std::string* refusal = nullptr);

// The record's form: what the writer is asked for and what it wrote.
struct TForm {
  int compression = 0, bits = 8, samples = 3, photometric = 2, fillOrder = 1;
};
TForm FormOf(const TIOParamsVals& params);

// How the loaded image (8-bit RGB, or bilevel for 1-bit pages) is held.
const char* LoadedPixelFormat(const TIOParamsVals& params);
bool LoadedWithAlpha(const TIOParamsVals& params);
