// TImageIO: loads an image buffer from TIFF files and streams and saves it to them. Attached to
// a view it works on the view's own buffer and refreshes the view after a load; unattached it
// owns a buffer of its own. Its parameter record travels with the image: a load fills it, a save
// reads it.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "imaging/iebitmap.h"
#include "imaging/imageproc_events.h"
#include "imaging/imageproc_target.h"
#include "io/ioparams.h"
#include "io/progress.h"
#include "io/tiff/read/tiff_file.h"
#include "io/tiff/read/verdict.h"
#include "platform/stream.h"

// A view that keeps a display resolution implements this beside TImageProcView; the component
// hands it the resolution of every loaded image (the view ignores 0).
class TImageIOResolutionSink {
 public:
  virtual void SetViewDpiX(int dpi) = 0;
  virtual void SetViewDpiY(int dpi) = 0;

 protected:
  ~TImageIOResolutionSink() = default;
};

// A file whose page cannot be shown: "Cannot read an image from "<path>": <reason>."
class ETiffUnreadable : public std::runtime_error {
 public:
  ETiffUnreadable(const std::string& path, const std::string& reason);
};

class TImageIO : private TIOParamsOwner {
  // Declared first: the parameter record below asks for the buffer while it is constructed.
  std::unique_ptr<TIEBitmap> ownedBitmap_;
  TIEBitmap* bitmap_ = nullptr;
  SystemBitmap* attachedGraphic_ = nullptr;
  TImageProcView* view_ = nullptr;
  int viewHandle_ = 0;

 public:
  TImageIO();
  ~TImageIO() override;
  TImageIO(const TImageIO&) = delete;
  TImageIO& operator=(const TImageIO&) = delete;

  // The parameter record, owned.
  TIOParamsVals Params;
  // Stream operations put a 12-byte header ("TIFF", 0, length) before the TIFF data.
  bool StreamHeaders = false;
  // After a load, resample the image so that both resolutions agree.
  bool AutoAdjustDPI = false;
  bool FilteredAdjustDPI = false;
  // Set when the last operation stopped early; codecs set it through the progress record.
  bool Aborted = false;
  // What the last load made of its page: shown, or why not.
  TiffVerdict Verdict;
  // Load a TIFF page whose data is damaged: what could be decoded, the rest white; Verdict then
  // lists the damage.
  bool AllowDamaged = false;
  // Progress of loads and saves (Sender = this component); 100 comes once, at the end.
  TIEProgressEvent OnProgress;
  // Fired at the end of every load and save, on every way out.
  std::function<void(void* Sender)> OnFinishWork;

  // --- the buffer and the view ---
  TIEBitmap& Bitmap() { return *bitmap_; }
  bool OwnsBitmap() const { return ownedBitmap_ != nullptr; }
  SystemBitmap* AttachedGraphic() const { return attachedGraphic_; }
  TImageProcView* AttachedView() const { return view_; }
  // Works on the view's buffer from now on (or, for a view with only a system bitmap, on a
  // buffer of its own wrapping it). Null detaches: the component gets a new empty buffer.
  void SetAttachedView(TImageProcView* view);

  // --- TIFF operations; each runs on the calling thread ---
  // Results: the number of directories the reader found.
  int LoadTiffFile(const std::string& path);
  int LoadTiffStream(TStream& stream);
  // Replaces the file only once the whole image is written: a failed save leaves an existing
  // file as it was.
  void SaveTiffFile(const std::string& path);
  void SaveTiffStream(TStream& stream);
  // Loads page Params.TiffPageIndex of the file, or raises ETiffUnreadable saying why the page
  // cannot be shown. An unopenable file raises the platform's open error.
  int LoadTiffFileOrExplain(const std::string& path);
  // Loads a page of a file the caller holds open (at `path`, which the record then names), as
  // LoadTiffFile loads page Params.TiffPageIndex. Returns the file's pages.
  int LoadTiffPage(TiffPage& page, const std::string& path = "");

  // --- the frame the operations share ---
  bool CheckBufferReady(TIEPixelFormatSet allowed);
  void CompleteOperation();
  void UpdateAttachedView();
  void ApplyDefaultDpi();
  void AdjustDpi();

 private:
  // Runs CompleteOperation when an operation leaves its scope, however it leaves. After a
  // success an error of a handler reaches the caller; while the operation's own error is on its
  // way out, that one does.
  class CompletionScope {
   public:
    explicit CompletionScope(TImageIO& io) : io_(io), errorsBefore_(std::uncaught_exceptions()) {}
    ~CompletionScope() noexcept(false);
    CompletionScope(const CompletionScope&) = delete;
    CompletionScope& operator=(const CompletionScope&) = delete;

   private:
    TImageIO& io_;
    int errorsBefore_;
  };

  // TIOParamsOwner
  bool SystemBitmapSize(int& width, int& height) override;
  void SetViewDpiX(int dpi) override;
  void SetViewDpiY(int dpi) override;

  void Detach();
  void BindViewBuffer();
  void UseOwnBuffer();
  void ViewChanged(TIEChangeFlag flag);
  void FillProgress(ProgressRecord& progress);
  int LoadCore(TStream& stream, bool headerExpected);
  int LoadSteps(TStream& stream, bool headerExpected, ProgressRecord& progress);
  int LoadPageSteps(TiffPage& page, ProgressRecord& progress);
};
