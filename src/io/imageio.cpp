// TImageIO: its buffer, its view and the steps every load and save shares.
#include "io/imageio.h"

TImageIO::TImageIO()
    : ownedBitmap_(std::make_unique<TIEBitmap>()), bitmap_(ownedBitmap_.get()), Params(this) {}

TImageIO::~TImageIO() {
  Detach();
}

void TImageIO::SetAttachedView(TImageProcView* view) {
  Detach();
  if (!view) {
    UseOwnBuffer();
    return;
  }
  view_ = view;
  viewHandle_ = view->RegisterChangeCallback([this](TIEChangeFlag flag) { ViewChanged(flag); });
  BindViewBuffer();
}

void TImageIO::BindViewBuffer() {
  attachedGraphic_ = nullptr;
  if (TIEBitmap* buffer = view_->ViewImageBuffer()) {
    ownedBitmap_.reset();
    bitmap_ = buffer;
    return;
  }
  // A view with only a system bitmap: mirror it in a buffer of our own.
  UseOwnBuffer();
  attachedGraphic_ = view_->ViewSystemBitmap();
  if (attachedGraphic_) bitmap_->WrapSystemBitmap(attachedGraphic_, true);
}

void TImageIO::Detach() {
  if (view_) view_->UnregisterChangeCallback(viewHandle_);
  view_ = nullptr;
  viewHandle_ = 0;
  attachedGraphic_ = nullptr;
}

void TImageIO::UseOwnBuffer() {
  ownedBitmap_ = std::make_unique<TIEBitmap>();
  bitmap_ = ownedBitmap_.get();
}

void TImageIO::ViewChanged(TIEChangeFlag flag) {
  if (flag == ieViewDestroyed) {
    // The view's buffer goes with it.
    Detach();
    UseOwnBuffer();
    return;
  }
  BindViewBuffer();
}

bool TImageIO::CheckBufferReady(TIEPixelFormatSet allowed) {
  if (attachedGraphic_) bitmap_->WrapSystemBitmap(attachedGraphic_, false);
  if (allowed != 0 && (allowed & FormatBit(bitmap_->PixelFormat())) == 0) return false;
  return true;
}

void TImageIO::CompleteOperation() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

TImageIO::CompletionScope::~CompletionScope() noexcept(false) {
  if (std::uncaught_exceptions() == errorsBefore_) {
    io_.CompleteOperation();
    return;
  }
  // A second error cannot leave while the first is unwinding the stack.
  try {
    io_.CompleteOperation();
  } catch (...) {
  }
}

void TImageIO::UpdateAttachedView() {
  // A system bitmap has no alpha channel.
  if (attachedGraphic_) bitmap_->RemoveAlphaChannel();
  if (!view_) return;
  view_->Update();
  view_->ImageChange();
}

void TImageIO::ApplyDefaultDpi() {
  if (Params.DpiX < 2) Params.SetDpiX(DefaultDpi.X);
  if (Params.DpiY < 2) Params.SetDpiY(DefaultDpi.Y);
}

void TImageIO::FillProgress(ProgressRecord& progress) {
  progress.Sender = this;
  // The closing 100 is CompleteOperation's; a codec's own 100 (or a tile count past it) is not
  // passed on, so that a handler sees the end exactly once.
  if (OnProgress)
    progress.OnProgress = [this](void* sender, int per) {
      if (per < 100 && OnProgress) OnProgress(sender, per);
    };
}

bool TImageIO::SystemBitmapSize(int& width, int& height) {
  SystemBitmap* bitmap = attachedGraphic_;
  if (!bitmap && bitmap_->Location() == ieTBitmap) bitmap = bitmap_->SystemBitmap();
  if (!bitmap) return false;
  width = bitmap->Width();
  height = bitmap->Height();
  return true;
}

void TImageIO::SetViewDpiX(int dpi) {
  auto* sink = dynamic_cast<TImageIOResolutionSink*>(view_);
  if (sink && dpi != 0) sink->SetViewDpiX(dpi);
}

void TImageIO::SetViewDpiY(int dpi) {
  auto* sink = dynamic_cast<TImageIOResolutionSink*>(view_);
  if (sink && dpi != 0) sink->SetViewDpiY(dpi);
}
