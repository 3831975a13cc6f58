/*
 * Holds an image and produces the picture of it at the size the view shows. buffer_ wraps the
 * pixels of bitmap_, so code that replaces or resizes the bitmap wraps it again. Update then
 * recomputes the zoom, drops a selection of another size and marks display_ stale, and Display
 * samples afresh when next asked. A view can also show another view's image through shownFrom_, or
 * a ready-made preview, which lasts until Update.
 */
#include "dialog/imageview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dialog/nearestsample.h"

namespace {
// The default colour scheme for the system colours the dialog names.
TColor DefaultSystemColor(int index) {
  switch (index) {
    case SystemColorIndex(clWindow):
      return 0xFFFFFF;
    case SystemColorIndex(clBtnFace):
      return 0xF0F0F0;
    default:
      return 0x000000;  // desktop, window text and anything else
  }
}

// Goes to and from the stream as raw bytes, so the order and width of these eight 32-bit fields
// are the stored format.
struct SelectionHeader {
  int32_t width, height, bits, left, top, right, bottom, allOpaque;
};
}  // namespace

TImageView::TImageView() : bitmap_(std::make_unique<SystemBitmap>(0, 0, SysPixelFormat::Bit24)) {
  buffer_.WrapSystemBitmap(bitmap_.get(), true);
}

TImageView::~TImageView() {
  // Sent from the destructor body, while the view's members still exist.
  callbacks_.Notify(ieViewDestroyed);
  callbacks_.Clear();
}

void TImageView::SetBitmap(std::unique_ptr<SystemBitmap> bitmap) {
  if (!bitmap) return;
  // The wrapper moves to the new pixels first, because the assignment below destroys the old
  // bitmap.
  buffer_.WrapSystemBitmap(bitmap.get(), true);
  bitmap_ = std::move(bitmap);
  callbacks_.Notify(ieStorageReplaced);
}

TImageProc& TImageView::Proc() {
  if (!proc_) {
    proc_ = std::make_unique<TImageProc>();
    proc_->SetAttachedView(this);
    // Assigned only on creation, so a handler set on the view later does not reach an existing
    // object from here.
    proc_->OnProgress = OnProgress;
  }
  return *proc_;
}

TImageIO& TImageView::IO() {
  if (!io_) {
    io_ = std::make_unique<TImageIO>();
    io_->SetAttachedView(this);
    io_->OnProgress = OnProgress;
  }
  return *io_;
}

// Percent at which the image fits inside the borders, at least 1. A 200 by 100 image in a 104 by
// 104 view with a border of 2 has 100 by 100 free, and min(0.5, 1) gives 50. Without AutoFit, or
// for an empty image, the stored zoom stands.
double TImageView::FitZoom(int width, int height) const {
  if (!AutoFit || width <= 0 || height <= 0) return zoom_;
  if (width == 1 && height == 1) return 100;
  const double availW = Width() - 2 * BorderThickness;
  const double availH = Height() - 2 * BorderThickness;
  return std::max(100 * std::min(availW / width, availH / height), 1.0);
}

void TImageView::Update() {
  buffer_.WrapSystemBitmap(bitmap_.get(), false);
  const int w = buffer_.Width(), h = buffer_.Height();
  zoom_ = FitZoom(w, h);
  // A selection belongs to an image of its own size.
  if (selection_.Width() != w || selection_.Height() != h) selection_ = TIEMask{};
  displayCurrent_ = showsPreview_ = false;
  if (OnRepaint) OnRepaint();
}

double TImageView::Zoom() {
  if (shownFrom_ == nullptr) return zoom_;
  TIEBitmap& shown = shownFrom_->buffer_;
  return FitZoom(shown.Width(), shown.Height());
}

// source is kept by address, so it must outlive the link. Views linked in a circle would make
// Display call itself without end.
void TImageView::ShowImageOf(TImageView& source) {
  shownFrom_ = &source;
  displayCurrent_ = false;
}

void TImageView::ShowOwnImage() {
  shownFrom_ = nullptr;
  displayCurrent_ = false;
}

const SystemBitmap& TImageView::Display() {
  if (showsPreview_) return display_;
  const TBounds r = ImageRect();
  if (shownFrom_ != nullptr) {
    // Views of one size share the other's picture; otherwise it is sampled
    // afresh, since the other's image may change without this view's refresh.
    const SystemBitmap& theirs = shownFrom_->Display();
    if (theirs.Width() == r.Width && theirs.Height() == r.Height) return theirs;
    display_ = SampleNearest(*shownFrom_->bitmap_, r.Width, r.Height);
    displayCurrent_ = false;
    return display_;
  }
  // A view resized since its refresh shows the image at its new size.
  if (!displayCurrent_ || display_.Width() != r.Width || display_.Height() != r.Height) {
    display_ = SampleNearest(*bitmap_, r.Width, r.Height);
    displayCurrent_ = true;
  }
  return display_;
}

void TImageView::ShowPreview(SystemBitmap preview) {
  display_ = std::move(preview);
  showsPreview_ = true;
  if (OnRepaint) OnRepaint();
}

void TImageView::ImageChange() {
  if (OnImageChange) OnImageChange(this);
}

TBounds TImageView::ImageRect() {
  TIEBitmap& shown = shownFrom_ != nullptr ? shownFrom_->buffer_ : buffer_;
  return PlaceImage(shown.Width(), shown.Height(), Zoom());
}

TBounds TImageView::FittedImageRect(int width, int height) const {
  return PlaceImage(width, height, FitZoom(width, height));
}

TBounds TImageView::PlaceImage(int width, int height, double zoom) const {
  const int w = static_cast<int>(std::lround(width * zoom / 100));
  const int h = static_cast<int>(std::lround(height * zoom / 100));
  const int availW = Width() - 2 * BorderThickness, availH = Height() - 2 * BorderThickness;
  // With 300 pixels free, an image 100 wide starts 100 in; one wider than the free area starts at
  // the border instead of at a negative offset.
  const int left = Center ? std::max((availW - w) / 2, 0) : 0;
  const int top = Center ? std::max((availH - h) / 2, 0) : 0;
  return {BorderThickness + left, BorderThickness + top, w, h};
}

TColor TImageView::ResolveColor(TColor color) const {
  if (!IsSystemColor(color)) return color;
  const int index = SystemColorIndex(color);
  return SystemColors ? SystemColors(index) : DefaultSystemColor(index);
}

void TImageView::BoundsChanged() {
  // The bitmap follows the view's size only during creation; later a resize must not overwrite the
  // image in it.
  if (!Loading()) return;
  bitmap_->SetPixelFormat(SysPixelFormat::Bit24);
  bitmap_->SetSize(Width(), Height());
  buffer_.WrapSystemBitmap(bitmap_.get(), false);
  buffer_.Fill(ResolveColor(Background));
  Update();
}

int TImageView::RegisterChangeCallback(TIEChangeCallback callback) {
  return callbacks_.Register(std::move(callback));
}

void TImageView::UnregisterChangeCallback(int handle) {
  callbacks_.Unregister(handle);
}

void TImageView::SaveSelectionToStream(TStream& stream) {
  const SelectionHeader header{selection_.Width(),
                               selection_.Height(),
                               selection_.BitsPerSample(),
                               selection_.Left,
                               selection_.Top,
                               selection_.Right,
                               selection_.Bottom,
                               selection_.AllOpaque ? 1 : 0};
  stream.Write(&header, sizeof header);
  for (int y = 0; y < selection_.Height(); ++y)
    stream.Write(selection_.RowAddress(y), selection_.RowLength());
}

void TImageView::LoadSelectionFromStream(TStream& stream) {
  // Cleared first, so each early return below leaves no selection.
  selection_ = TIEMask{};
  SelectionHeader header{};
  if (stream.Read(&header, sizeof header) != sizeof header) return;
  if (header.width <= 0 || header.height <= 0 || (header.bits != 1 && header.bits != 8)) return;
  // Rows are padded to whole 4-byte units: 33 pixels of 1 bit take (33 + 31) / 32 * 4 = 8 bytes.
  const int64_t rowLength = (int64_t{header.width} * header.bits + 31) / 32 * 4;
  // Checked before Allocate, so that a header cannot claim more rows than the stream still holds.
  if (rowLength * header.height > stream.Size() - stream.Position()) return;
  TIEMask mask;
  mask.Allocate(header.width, header.height, header.bits);
  for (int y = 0; y < header.height; ++y)
    if (stream.Read(mask.RowAddress(y), rowLength) != rowLength) return;
  const bool boundsInside = header.left >= 0 && header.left <= header.right &&
                            header.right < header.width && header.top >= 0 &&
                            header.top <= header.bottom && header.bottom < header.height;
  // Stored bounds count only when they are ordered and inside the mask. Others are recomputed,
  // except the empty marker, which leaves the bounds of the newly allocated mask.
  if (boundsInside) {
    mask.Left = header.left;
    mask.Top = header.top;
    mask.Right = header.right;
    mask.Bottom = header.bottom;
  } else if (header.left != TIEMask::kEmptyBound) {
    mask.RecomputeBounds();
  }
  mask.AllOpaque = header.allOpaque != 0;
  selection_ = std::move(mask);
}
