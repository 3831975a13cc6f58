/*
 * Words the size once in ImageText and builds both failure messages on it, so each falls back to
 * "the image" when either dimension is not positive.
 */
#include "io/failure_text.h"

std::string ImageText(const TIOParamsVals& image) {
  if (image.Width <= 0 || image.Height <= 0) return "the image";
  return "an image of " + std::to_string(image.Width) + " \u00D7 " + std::to_string(image.Height) +
         " pixels";
}

std::string NoMemoryText(const TIOParamsVals& image) {
  return "there is not enough memory for " + ImageText(image);
}

std::string TooLargeText(const TIOParamsVals& image) {
  return ImageText(image) + " is too large";
}
