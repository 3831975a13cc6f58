// What the processing component needs from the things it can be bound to: an
// image view (which owns the image and may hold a selection) or a plain image
// control (a picture in a system bitmap). Declared here so that the imaging
// code does not depend on the dialog's view class.
#pragma once

#include "imaging/imageproc_events.h"

class SystemBitmap;
class TIEBitmap;
class TIEMask;
class TStream;

class TImageProcView {
 public:
  // The view's own system bitmap; may be null.
  virtual SystemBitmap* ViewSystemBitmap() = 0;
  // The view's image buffer, or null when the processing component should wrap
  // the system bitmap itself.
  virtual TIEBitmap* ViewImageBuffer() = 0;

  virtual int RegisterChangeCallback(TIEChangeCallback callback) = 0;
  virtual void UnregisterChangeCallback(int handle) = 0;

  // The view's selection mask (never null) and whether a selection exists.
  virtual TIEMask& SelectionMask() = 0;
  virtual bool Selected() = 0;
  virtual void SaveSelectionToStream(TStream& stream) = 0;
  virtual void LoadSelectionFromStream(TStream& stream) = 0;

  // Re-read the image, recompute the fit and repaint.
  virtual void Update() = 0;
  // Fire the view's image-changed notification.
  virtual void ImageChange() = 0;

 protected:
  ~TImageProcView() = default;
};

// A plain image control: its picture is a system bitmap.
class TImageProcPicture {
 public:
  virtual SystemBitmap* PictureBitmap() = 0;
  // The picture's pixels changed: its owner repaints.
  virtual void PictureModified() = 0;
  // Flag ieViewDestroyed when the control goes away.
  virtual int RegisterChangeCallback(TIEChangeCallback callback) = 0;
  virtual void UnregisterChangeCallback(int handle) = 0;

 protected:
  ~TImageProcPicture() = default;
};
