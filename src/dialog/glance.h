// A first look at an image that is still being read: what a view fitting it
// shows, made from the rows the view samples alone (a few hundred of a
// photograph's thousands), so that the dialog can show before the rest is read.
#pragma once

#include <functional>
#include <optional>

#include "dialog/imageview.h"
#include "io/tiff/read/tiff_file.h"
#include "platform/systembitmap.h"

struct TImageGlance {
  int ImageWidth = 0, ImageHeight = 0;
  // Pixel for pixel what a view of the image's fitted size shows once the
  // image is loaded (see TImageView::FittedImageRect and Display).
  SystemBitmap Picture;
};

// The glance of the page for view, or nothing when the page's rows cannot be
// read alone, when it loads into another format than 24-bit colour or would
// be turned, or when the sampled rows do not decode. params: the record the
// page is loaded with, as it will be loaded.
std::optional<TImageGlance> GlanceAt(TiffPage& page, TIOParamsVals& params, const TImageView& view);

// What a load tells whoever shows its image, as it goes.
struct TLoadSteps {
  // The page's tags show an image; its pixels are read next.
  std::function<void()> begun;
  // A glance of the image, ahead of its pixels. Returns once the glance is on
  // the screen, so that the rest of the load does not compete with the first
  // paint. Unset, no glance is made.
  std::function<void(TImageGlance glance)> glanced;
};
