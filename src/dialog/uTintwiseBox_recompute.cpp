// TfTintwiseBox: the after image from the before image and the sliders of a
// page, shown first as a preview and made in full in the background.
#include <utility>

#include "dialog/nearestsample.h"
#include "dialog/uTintwiseBox.h"

void TfTintwiseBox::TAdjustment::RunOn(TImageProc& proc) const {
  if (hsl)
    proc.HSLvar(a, b, c);
  else
    proc.IntensityRGBall(a, b, c);
}

void TfTintwiseBox::CompleteAfterImage() {
  FinishRecompute();
  // Nothing changes any more: the save keeps two images in memory, not four.
  background_.Release();
  previewSource_.reset();
  if (imgDest.ShowsOwnImage()) return;
  std::swap(*imgSource.Bitmap(), *imgDest.Bitmap());
  imgDest.ShowOwnImage();
  // The alpha channel belongs to the before view's buffer, which has not
  // taken up its new bitmap yet: copied over now, it keeps its samples.
  CopyAlphaToAfter();
  imgSource.IEBitmap().RemoveAlphaChannel();
  imgSource.Update();
  imgDest.Update();
}

void TfTintwiseBox::CopyAlphaToAfter() {
  TIEBitmap& before = imgSource.IEBitmap();
  TIEBitmap& after = imgDest.IEBitmap();
  // The buffer takes up the new size now, so that the alpha channel below is
  // sized for it.
  after.SyncWithSystemBitmap();
  // The operations leave alpha alone; it travels with the pixels so that the
  // saved image keeps its transparency.
  if (before.HasAlphaChannel()) {
    after.AlphaChannel()->Assign(*before.AlphaChannel());
    after.AlphaChannel()->AllOpaque = before.AlphaChannel()->AllOpaque;
  } else {
    after.RemoveAlphaChannel();
  }
}

void TfTintwiseBox::TrackBar1Change(TControl* Sender) {
  Edit1.SetValue(Trackbar1.Position());
  Edit2.SetValue(Trackbar2.Position());
  Edit3.SetValue(Trackbar3.Position());
  const int blue = Edit3.IntValue();
  const int green = Edit2.IntValue();
  const int red = Edit1.IntValue();
  PageChanged({false, red, green, blue}, {&Trackbar1, &Trackbar2, &Trackbar3});
}

void TfTintwiseBox::TrackBar6Change(TControl* Sender) {
  Edit4.SetValue(TrackBar4.Position());
  Edit5.SetValue(TrackBar5.Position());
  Edit6.SetValue(TrackBar6.Position());
  const int lightness = Edit4.IntValue();
  const int saturation = Edit5.IntValue();
  const int hue = Edit6.IntValue();
  PageChanged({true, hue, saturation, lightness}, {&TrackBar4, &TrackBar5, &TrackBar6});
}

void TfTintwiseBox::PageChanged(const TAdjustment& adjustment,
                                std::initializer_list<const TSCTrackbar*> sliders) {
  if (!AwaitImage()) return;
  Preview(adjustment);
  for (const TSCTrackbar* s : sliders)
    if (s->PointerTracking()) {
      pending_ = adjustment;
      return;
    }
  StartRecompute(adjustment);
}

void TfTintwiseBox::StartRecompute(const TAdjustment& adjustment) {
  pending_.reset();
  background_.Start(*imgSource.Bitmap(),
                    [adjustment](TImageProc& proc) { adjustment.RunOn(proc); });
}

void TfTintwiseBox::Preview(const TAdjustment& adjustment) {
  const TBounds shown = imgDest.ImageRect();
  if (!previewSource_ || previewSource_->Width() != shown.Width ||
      previewSource_->Height() != shown.Height)
    previewSource_ = SampleNearest(*imgSource.Bitmap(), shown.Width, shown.Height);
  SystemBitmap preview = *previewSource_;
  {
    TImageProc proc;
    proc.AutoUndo = false;
    proc.Target().WrapSystemBitmap(&preview, true);
    adjustment.RunOn(proc);
  }
  imgDest.ShowPreview(std::move(preview));
}

void TfTintwiseBox::InstallRecompute() {
  bool changed = false;
  try {
    changed = background_.Take(*imgDest.Bitmap());
  } catch (...) {
    // Not a half-made image: the unchanged one, until the next change.
    imgDest.ShowImageOf(imgSource);
    imgDest.Update();
    throw;
  }
  imgDest.ShowOwnImage();
  CopyAlphaToAfter();
  imgDest.Update();
  if (changed) imgDest.ImageChange();
}

void TfTintwiseBox::FinishRecompute() {
  if (pending_) StartRecompute(*pending_);
  if (background_.Pending()) InstallRecompute();
}

void TfTintwiseBox::TakeRecompute() {
  if (background_.Ready()) InstallRecompute();
}

void TfTintwiseBox::SetRecomputeDoneHook(std::function<void()> hook) {
  background_.SetReadyHook(std::move(hook));
}

void TfTintwiseBox::SliderDragEnd(TControl* Sender) {
  if (pending_) StartRecompute(*pending_);
}
