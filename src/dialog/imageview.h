// TImageView: a preview view without its window. It owns the image (a system
// bitmap and the TIEBitmap that wraps it, so pixel code and the dialog's copy
// share one pixel store), hands out the processing object attached to it,
// keeps the change callbacks of its attached objects, fits the image to its
// size on every refresh and may hold a selection that code sets. Painting is
// the backend's: it paints Display() pixel for pixel within ImageRect() on
// the background whenever OnRepaint asks it to.
#pragma once

#include <functional>
#include <memory>

#include "dialog/controls/control.h"
#include "imaging/iebitmap.h"
#include "imaging/iemask.h"
#include "imaging/imageproc.h"
#include "imaging/imageproc_target.h"
#include "io/imageio.h"
#include "platform/systembitmap.h"

class TImageView : public TControl, public TImageProcView {
 public:
  TImageView();
  ~TImageView() override;

  // --- settings ---
  bool AutoFit = true;  // every refresh fits the whole image into the view
  bool Center = true;
  TColor Background = clBtnFace;
  // Thickness of the flat single-line border on each side, in pixels.
  int BorderThickness = 1;
  // Handed to the attached objects when they are created.
  TIEProgressEvent OnProgress;
  TNotifyEvent OnImageChange;
  // Called by every refresh: the backend repaints the view.
  std::function<void()> OnRepaint;
  // Turns a system colour index into a literal colour; unset, the default
  // colour scheme of the system is used.
  std::function<TColor(int index)> SystemColors;

  // --- the image ---
  // The view's own system bitmap: what the dialog copies between views.
  SystemBitmap* Bitmap() { return bitmap_.get(); }
  // The buffer that wraps it: what pixel code works on.
  TIEBitmap& IEBitmap() { return buffer_; }
  // Replaces the system bitmap by another one; the attached objects are told
  // (change callbacks with ieStorageReplaced).
  void SetBitmap(std::unique_ptr<SystemBitmap> bitmap);

  // --- attached objects, created and attached on first request ---
  TImageProc& Proc();
  // The input/output object: loads into and saves from this view's buffer.
  TImageIO& IO();

  // --- refresh and geometry ---
  // Re-reads the system bitmap, refits the zoom and asks for a repaint.
  void Update() override;
  void ImageChange() override;
  // Display scale in per cent: of the image shown (see ShowImageOf).
  double Zoom();
  // Where the image appears in the view at the current zoom (view
  // coordinates, border included): centred when it is smaller than the area
  // inside the border.
  TBounds ImageRect();
  // Where a width x height image would appear once the view fits it (with
  // AutoFit on and a non-empty size); reads nothing of the view's image.
  TBounds FittedImageRect(int width, int height) const;
  // Background as a literal colour (system colours resolved).
  TColor BackgroundRGB() const { return ResolveColor(Background); }

  // --- what is painted ---
  // The image at the size of ImageRect(), sampled without smoothing (see
  // SampleNearest), made on the first request after a refresh; or the preview
  // shown since the last refresh.
  const SystemBitmap& Display();
  // Shows preview (meant to be of ImageRect()'s size) in place of the image
  // until the next refresh, and asks for a repaint. The image is not changed.
  void ShowPreview(SystemBitmap preview);
  bool ShowsPreview() const { return showsPreview_; }
  // Shows source's image, fitted to this view, in place of this view's own
  // until ShowOwnImage: a view that is to look as another does needs no copy
  // of its image. Refreshes do not end it. This view's image is left as it
  // is, and pixel code still works on that; nothing of source is read before
  // the next paint asks for Display().
  void ShowImageOf(TImageView& source);
  void ShowOwnImage();
  bool ShowsOwnImage() const { return shownFrom_ == nullptr; }

  // --- selection (set by code only: the user cannot select) ---
  TIEMask& SelectionMask() override { return selection_; }
  bool Selected() override { return !selection_.IsEmpty(); }
  void Deselect() { selection_.Clear(); }
  void SaveSelectionToStream(TStream& stream) override;
  // A stream that does not hold a whole selection leaves the view deselected.
  void LoadSelectionFromStream(TStream& stream) override;

  // --- what the attached objects use ---
  SystemBitmap* ViewSystemBitmap() override { return bitmap_.get(); }
  TIEBitmap* ViewImageBuffer() override { return &buffer_; }
  int RegisterChangeCallback(TIEChangeCallback callback) override;
  void UnregisterChangeCallback(int handle) override;

 protected:
  // While the layout is being built, the image takes the view's size, filled
  // with the background colour of that moment.
  void BoundsChanged() override;

 private:
  TColor ResolveColor(TColor color) const;
  // The zoom that fits an image of that size into the view (the zoom as it
  // stands when AutoFit is off or the image is empty).
  double FitZoom(int width, int height) const;
  TBounds PlaceImage(int width, int height, double zoom) const;

  std::unique_ptr<SystemBitmap> bitmap_;
  TIEBitmap buffer_;
  TIEMask selection_;
  TIEChangeCallbacks callbacks_;
  double zoom_ = 100;
  SystemBitmap display_;
  bool displayCurrent_ = false;
  bool showsPreview_ = false;
  TImageView* shownFrom_ = nullptr;  // see ShowImageOf
  // Last, so that they go first: they still refer to the buffer above.
  std::unique_ptr<TImageIO> io_;
  std::unique_ptr<TImageProc> proc_;
};
