// A plain image buffer as the target of TImageProc, for work without a window: no selection,
// nothing to repaint, no one to notify.
#pragma once

#include "imaging/iebitmap.h"
#include "imaging/iemask.h"
#include "imaging/imageproc_target.h"

class TBitmapTarget final : public TImageProcView {
 public:
  explicit TBitmapTarget(TIEBitmap& bitmap) : bitmap_(bitmap) {}

  SystemBitmap* ViewSystemBitmap() override { return nullptr; }
  TIEBitmap* ViewImageBuffer() override { return &bitmap_; }
  int RegisterChangeCallback(TIEChangeCallback) override { return 0; }
  void UnregisterChangeCallback(int) override {}
  TIEMask& SelectionMask() override { return selection_; }
  bool Selected() override { return false; }
  void SaveSelectionToStream(TStream&) override {}
  void LoadSelectionFromStream(TStream&) override {}
  void Update() override {}
  void ImageChange() override {}

 private:
  TIEBitmap& bitmap_;
  TIEMask selection_;
};
