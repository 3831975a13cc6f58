// TfTintwiseBox: the after image from the before image and the sliders of a
// page, and the preview that stands in for it while a slider is dragged.
#include <algorithm>
#include <cstring>
#include <utility>

#include "dialog/nearestsample.h"
#include "dialog/uTintwiseBox.h"
#include "platform/workers.h"

namespace {
// Bytes one worker copies at a time: a few hundred of them for a photograph.
constexpr int64_t kCopyChunk = 256 * 1024;

// to becomes a copy of from, its pixels copied on the workers. A bitmap of
// another size or format gets memory of the new size first.
void CopyBitmap(const SystemBitmap& from, SystemBitmap& to) {
  if (to.Width() != from.Width() || to.Height() != from.Height() ||
      to.PixelFormat() != from.PixelFormat())
    to = SystemBitmap(from.Width(), from.Height(), from.PixelFormat());
  std::copy(from.Palette(), from.Palette() + 256, to.Palette());
  const uint8_t* source = from.Bits();
  uint8_t* target = to.Bits();
  SharedWorkers().ParallelFor(
      int64_t{from.Stride()} * from.Height(), kCopyChunk, [&](int64_t begin, int64_t end) {
        std::memcpy(target + begin, source + begin, static_cast<size_t>(end - begin));
      });
}

}  // namespace

void TfTintwiseBox::TAdjustment::RunOn(TImageProc& proc) const {
  if (hsl)
    proc.HSLvar(a, b, c);
  else
    proc.IntensityRGBall(a, b, c);
}

void TfTintwiseBox::CopyBeforeToAfter() {
  CopyBitmap(*imgSource.Bitmap(), *imgDest.Bitmap());
  imgDest.ShowOwnImage();
  CopyAlphaToAfter();
}

void TfTintwiseBox::CompleteAfterImage() {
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
  const bool dragged = StartPageChange({&Trackbar1, &Trackbar2, &Trackbar3});
  Edit1.SetValue(Trackbar1.Position());
  Edit2.SetValue(Trackbar2.Position());
  Edit3.SetValue(Trackbar3.Position());
  const int blue = Edit3.IntValue();
  const int green = Edit2.IntValue();
  const int red = Edit1.IntValue();
  PageChanged({false, red, green, blue}, dragged);
}

void TfTintwiseBox::TrackBar6Change(TControl* Sender) {
  const bool dragged = StartPageChange({&TrackBar4, &TrackBar5, &TrackBar6});
  Edit4.SetValue(TrackBar4.Position());
  Edit5.SetValue(TrackBar5.Position());
  Edit6.SetValue(TrackBar6.Position());
  const int lightness = Edit4.IntValue();
  const int saturation = Edit5.IntValue();
  const int hue = Edit6.IntValue();
  PageChanged({true, hue, saturation, lightness}, dragged);
}

bool TfTintwiseBox::StartPageChange(std::initializer_list<const TSCTrackbar*> sliders) {
  for (const TSCTrackbar* s : sliders)
    if (s->PointerTracking()) return true;
  CopyBeforeToAfter();
  imgDest.Update();
  return false;
}

void TfTintwiseBox::PageChanged(const TAdjustment& adjustment, bool dragged) {
  if (dragged) {
    Preview(adjustment);
    pending_ = adjustment;
    return;
  }
  pending_.reset();
  adjustment.RunOn(AfterProc());
}

TImageProc& TfTintwiseBox::AfterProc() {
  TImageProc& proc = imgDest.Proc();
  // Nothing applies the undo copy of a recompute; a temporary file of the
  // size of a photograph would cost more than the operation itself.
  proc.UndoLocation = ieHeap;
  return proc;
}

void TfTintwiseBox::Recompute(const TAdjustment& adjustment) {
  CopyBeforeToAfter();
  imgDest.Update();
  adjustment.RunOn(AfterProc());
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

void TfTintwiseBox::FinishRecompute() {
  if (!pending_) return;
  const TAdjustment adjustment = *pending_;
  try {
    Recompute(adjustment);
  } catch (...) {
    // Not a half-processed image: the unchanged one, until the next change.
    pending_.reset();
    CopyBeforeToAfter();
    imgDest.Update();
    throw;
  }
  pending_.reset();
}

void TfTintwiseBox::SliderDragEnd(TControl* Sender) {
  // The next drag samples the before image afresh.
  previewSource_.reset();
  FinishRecompute();
}
