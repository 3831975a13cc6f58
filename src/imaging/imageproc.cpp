// TImageProc: binding to a view or a picture, and the undo and redo lists.
#include "imaging/imageproc.h"

#include "imaging/iemask.h"

TImageProc::TImageProc() {
  UseOwnedTarget();
}

TImageProc::~TImageProc() {
  Detach();
}

void TImageProc::UseOwnedTarget() {
  ownedTarget_ = std::make_unique<TIEBitmap>();
  target_ = ownedTarget_.get();
  remembered_ = nullptr;
}

void TImageProc::Detach() {
  if (view_) view_->UnregisterChangeCallback(viewHandle_);
  if (picture_) picture_->UnregisterChangeCallback(pictureHandle_);
  view_ = nullptr;
  picture_ = nullptr;
  viewHandle_ = pictureHandle_ = 0;
}

void TImageProc::SetAttachedView(TImageProcView* view) {
  Detach();
  view_ = view;
  if (!view) {
    UseOwnedTarget();
    return;
  }
  ownedTarget_.reset();
  SystemBitmap* bitmap = view->ViewSystemBitmap();
  if (TIEBitmap* buffer = view->ViewImageBuffer()) {
    target_ = buffer;
    remembered_ = nullptr;
  } else {
    UseOwnedTarget();
    target_->WrapSystemBitmap(bitmap, true);
    remembered_ = bitmap;
  }
  viewHandle_ = view->RegisterChangeCallback([this](TIEChangeFlag flag) { ViewChanged(flag); });
}

void TImageProc::ViewChanged(TIEChangeFlag flag) {
  if (flag == ieViewDestroyed) {
    view_ = nullptr;
    viewHandle_ = 0;
    // The view's own buffer dies with it: keep an empty one of our own rather
    // than a reference to freed storage.
    if (!ownedTarget_) UseOwnedTarget();
    return;
  }
  SystemBitmap* bitmap = view_->ViewSystemBitmap();
  if (ownedTarget_ && remembered_) {
    target_->WrapSystemBitmap(bitmap, true);
    remembered_ = bitmap;
  } else if (TIEBitmap* buffer = view_->ViewImageBuffer()) {
    ownedTarget_.reset();
    target_ = buffer;
  }
}

void TImageProc::SetAttachedTImage(TImageProcPicture* picture) {
  const bool hadPicture = picture_ != nullptr;
  Detach();
  if (!picture) {
    // Only storage that wrapped a picture is released: a view's buffer is
    // never ours to empty.
    if (hadPicture && ownedTarget_) target_->ReleaseStorage(true);
    remembered_ = nullptr;
    return;
  }
  if (!ownedTarget_) UseOwnedTarget();
  picture_ = picture;
  SystemBitmap* bitmap = picture->PictureBitmap();
  target_->WrapSystemBitmap(bitmap, true);
  remembered_ = bitmap;
  pictureHandle_ =
      picture->RegisterChangeCallback([this](TIEChangeFlag flag) { PictureChanged(flag); });
}

void TImageProc::PictureChanged(TIEChangeFlag flag) {
  if (flag != ieViewDestroyed) return;
  picture_ = nullptr;
  pictureHandle_ = 0;
  target_->ReleaseStorage(true);
  remembered_ = nullptr;
}

void TImageProc::RewrapRemembered() {
  if (remembered_) target_->WrapSystemBitmap(remembered_, false);
}

bool TImageProc::FormatAllowed(TIEPixelFormatSet allowed) {
  RewrapRemembered();
  if (allowed == 0) return true;
  return (allowed & FormatBit(target_->PixelFormat())) != 0;
}

std::optional<TUndoEntry> TImageProc::MakeEntry(TIEUndoKind kind,
                                                std::unique_ptr<TIEBitmap> reused) {
  TUndoEntry entry;
  entry.Kind = kind;
  if (kind == UndoImage) {
    if (target_->Width() <= 1 || target_->Height() <= 1) return std::nullopt;
    entry.Image = reused ? std::move(reused) : std::make_unique<TIEBitmap>();
    // A threshold of 0 sends every copy to a temporary file; one asked for on
    // the heap stays there whatever its size.
    entry.Image->MemoryThreshold = UndoLocation == ieHeap ? INT32_MAX : 0;
    entry.Image->SetLocation(UndoLocation);
    entry.Image->Assign(*target_);
    return entry;
  }
  if (!view_) return std::nullopt;
  entry.Selection = std::make_unique<TMemoryStream>();
  view_->SaveSelectionToStream(*entry.Selection);
  return entry;
}

void TImageProc::AddEntry(std::vector<TUndoEntry>& list, TUndoEntry entry) {
  while (!list.empty() && static_cast<int>(list.size()) >= undoLimit_) list.erase(list.begin());
  list.push_back(std::move(entry));
}

bool TImageProc::Push(std::vector<TUndoEntry>& list, TIEUndoKind kind) {
  // A full list loses its oldest entry to the new one: an image copy then goes into that
  // entry's buffer, which keeps its memory when the sizes match (a photograph's copy into
  // fresh memory costs more in page faults than the copy itself).
  std::unique_ptr<TIEBitmap> reused;
  if (kind == UndoImage && target_->Width() > 1 && target_->Height() > 1 && !list.empty() &&
      static_cast<int>(list.size()) >= undoLimit_ && list.front().Image) {
    reused = std::move(list.front().Image);
    list.erase(list.begin());
  }
  std::optional<TUndoEntry> entry = MakeEntry(kind, std::move(reused));
  if (!entry) return false;
  AddEntry(list, std::move(*entry));
  return true;
}

void TImageProc::PushUndo(TIEUndoKind kind) {
  Push(undo_, kind);
}

void TImageProc::PushUndoCaptioned(const std::string& caption, TIEUndoKind kind) {
  if (target_->Width() <= 1 || target_->Height() <= 1) return;
  // Only an entry that this call added gets the caption.
  if (Push(undo_, kind)) undo_.back().Caption = caption;
}

void TImageProc::PushRedo(TIEUndoKind kind) {
  Push(redo_, kind);
}

void TImageProc::Apply(const TUndoEntry& entry) {
  if (entry.Kind == UndoImage) {
    target_->Assign(*entry.Image);
    RefreshTarget();
    return;
  }
  if (!view_) return;
  entry.Selection->SetPosition(0);
  view_->LoadSelectionFromStream(*entry.Selection);
}

void TImageProc::UndoAt(int index) {
  if (index < 0 || index >= static_cast<int>(undo_.size())) return;
  Apply(undo_[undo_.size() - 1 - static_cast<size_t>(index)]);
}

void TImageProc::RedoAt(int index) {
  if (index < 0 || index >= static_cast<int>(redo_.size())) return;
  Apply(redo_[redo_.size() - 1 - static_cast<size_t>(index)]);
}

void TImageProc::DiscardRedo() {
  if (!redo_.empty()) redo_.pop_back();
}
