// TImageProc: the processing component. It is bound to a view (or to a plain
// image control's picture) and changes that image's pixels; every operation
// runs in the same frame: format check, undo copy, region, pixel loop with
// progress, selection merge and refresh.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/iebitmap.h"
#include "imaging/imageproc_events.h"
#include "imaging/imageproc_target.h"
#include "platform/stream.h"

enum TIEUndoKind : int {
  UndoImage = 1,      // a copy of the target buffer
  UndoSelection = 2,  // the attached view's selection, saved into a memory stream
};

struct TUndoEntry {
  TIEUndoKind Kind = UndoImage;
  std::unique_ptr<TIEBitmap> Image;
  std::unique_ptr<TMemoryStream> Selection;
  std::string Caption;
};

// The rectangle to process, x1 <= x < x2, y1 <= y < y2, and the view's
// selection mask (null when no view is attached).
struct TProcessingRegion {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TIEMask* mask = nullptr;
};

// What StartProcessing hands to an operation's pixel loop and takes back in
// FinishProcessing: the region within buffer, which is the target itself or
// a copy of the selection's bounding box.
struct TProcessingWork {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TIEBitmap* buffer = nullptr;
  TIEMask* mask = nullptr;
  std::unique_ptr<TIEBitmap> copy;
};

class TImageProc {
 public:
  TImageProc();
  ~TImageProc();
  TImageProc(const TImageProc&) = delete;
  TImageProc& operator=(const TImageProc&) = delete;

  // Save an undo entry at the start of every operation.
  bool AutoUndo = true;
  // Where undo copies keep their pixels: ieTempFile, or ieHeap for memory.
  TIELocation UndoLocation = ieTempFile;
  // Called after each processed row, with Sender = this component.
  TIEProgressEvent OnProgress;

  // --- target binding ---
  TImageProcView* AttachedView() const { return view_; }
  void SetAttachedView(TImageProcView* view);
  TImageProcPicture* AttachedTImage() const { return picture_; }
  void SetAttachedTImage(TImageProcPicture* picture);
  // The buffer that operations change.
  TIEBitmap& Target() { return *target_; }

  // True when allowed is empty or holds the target's pixel format.
  bool FormatAllowed(TIEPixelFormatSet allowed);

  // --- undo and redo; the lists are oldest first ---
  int UndoLimit() const { return undoLimit_; }
  void SetUndoLimit(int value) { undoLimit_ = value < 1 ? 1 : value; }
  const std::vector<TUndoEntry>& UndoList() const { return undo_; }
  const std::vector<TUndoEntry>& RedoList() const { return redo_; }
  void PushUndo(TIEUndoKind kind = UndoImage);
  void PushUndoCaptioned(const std::string& caption, TIEUndoKind kind = UndoImage);
  void PushRedo(TIEUndoKind kind = UndoImage);
  // index counts back from the newest entry (0 = newest); an entry that is
  // applied stays in its list. Out-of-range indexes do nothing.
  void Undo() { UndoAt(0); }
  void UndoAt(int index);
  void Redo() { RedoAt(0); }
  void RedoAt(int index);
  void ClearUndo() { undo_.clear(); }
  void ClearRedo() { redo_.clear(); }
  // Drops the newest redo entry.
  void DiscardRedo();

  // --- the frame ---
  // The whole image, or the bounding box of the view's selection (then true).
  bool GetProcessingRegion(TProcessingRegion& region);
  bool StartProcessing(TIEPixelFormatSet allowed, const std::string& caption,
                       TProcessingWork& work);
  void FinishProcessing(TProcessingWork& work);
  void RefreshTarget();

  // --- operations ---
  // Adds r, g and b to the red, green and blue channels, clamping to 0..255.
  void IntensityRGBall(int r, int g, int b);
  // Shifts hue (degrees), saturation and lightness (per cent).
  void HSLvar(int hue, int saturation, int lightness);

  // Worker threads the pixel loops may use when no progress handler is set;
  // 0 means one per processor.
  int MaxThreads = 0;
  // When set, read before each row of a pixel loop: once it is true, the rows
  // not yet begun are left as they are, and the operation ends as usual. For
  // work whose result a later request has made useless.
  const std::atomic<bool>* Cancel = nullptr;

 private:
  void Detach();
  void UseOwnedTarget();
  void RewrapRemembered();
  void ViewChanged(TIEChangeFlag flag);
  void PictureChanged(TIEChangeFlag flag);
  std::optional<TUndoEntry> MakeEntry(TIEUndoKind kind, std::unique_ptr<TIEBitmap> reused);
  void AddEntry(std::vector<TUndoEntry>& list, TUndoEntry entry);
  bool Push(std::vector<TUndoEntry>& list, TIEUndoKind kind);
  void Apply(const TUndoEntry& entry);
  bool Cancelled() const { return Cancel != nullptr && Cancel->load(std::memory_order_relaxed); }
  template <class Run>
  void ProcessRows(TProcessingWork& work, int64_t pixelsPerThread, Run&& run);

  TImageProcView* view_ = nullptr;
  int viewHandle_ = 0;
  TImageProcPicture* picture_ = nullptr;
  int pictureHandle_ = 0;
  TIEBitmap* target_ = nullptr;
  std::unique_ptr<TIEBitmap> ownedTarget_;
  // Set when the target wraps a system bitmap that is not a view's own buffer.
  SystemBitmap* remembered_ = nullptr;
  std::vector<TUndoEntry> undo_;
  std::vector<TUndoEntry> redo_;
  int undoLimit_ = 1;
};
