// The one exception the library throws for a file it cannot read or write, or a request it
// cannot carry out. Running out of memory is std::bad_alloc, as elsewhere.
#pragma once

#include <stdexcept>
#include <string>

#include "tintwise/export.h"

namespace tintwise {

enum class ErrorKind {
  Open,        // the file could not be opened
  NotTiff,     // the file is not a TIFF the reader knows (or holds no page at all)
  NoSuchPage,  // the page index is past the last page
  Unreadable,  // the page is described, but its image cannot be decoded (what() says why)
  TooLarge,    // the image is too large to hold
  Write,       // the output could not be created or written; an existing file is unchanged
  Argument,    // a value out of range, or an image of a form the operation does not take
};

class TINTWISE_API Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& message);
  ~Error() override;
  ErrorKind Kind() const noexcept { return kind_; }

 private:
  ErrorKind kind_;
};

}  // namespace tintwise
