// The failures of the environment that a load, an operation or a save meets, each worded once
// for the plug-in's error box and the command-line tool.
#pragma once

#include <new>
#include <stdexcept>
#include <string>

#include "io/ioparams.h"

// "an image of 6000 × 4000 pixels", the size its file states; "the image" before it is known.
std::string ImageText(const TIOParamsVals& image);
// Memory ran out: "there is not enough memory for an image of 6000 × 4000 pixels".
std::string NoMemoryText(const TIOParamsVals& image);
// A buffer larger than a buffer may be: "an image of 30000 × 30000 pixels is too large".
std::string TooLargeText(const TIOParamsVals& image);

// Runs `step`; memory running out, or a buffer larger than one may be, becomes raise(text) with
// the text above (raise throws the caller's own error).
template <class Step, class Raise>
void WithSizeFailures(const TIOParamsVals& image, Step&& step, Raise&& raise) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    raise(NoMemoryText(image));
  } catch (const std::length_error&) {
    raise(TooLargeText(image));
  }
}
