// The colour-control dialog: a before and an after view of the image and two
// pages of three slider-and-field rows. Every slider change recomputes the
// after image from a fresh copy of the before image with the operation of its
// page, so adjustments never accumulate and the pages never combine.
//
// Every change first shows its preview: the operation runs on the before
// image sampled to the after view's shown size, which is exactly what the
// view will show of the full result, since the operations work pixel by
// pixel. The full-size after image is then made in the background (see
// TBackgroundRecompute); the next change cancels it and starts its own, and
// once it is made it becomes the after image. While the pointer drags a
// slider, the moves only preview; the full-size work starts when the drag
// ends. OK waits for the latest change's full-size result.
//
// Until the first change the after image is the before image, so it is not
// copied: the after view shows the before view's image, and the copy is made
// by the first change (or, once OK has closed the dialog, the after view takes
// the before image over).
//
// The dialog is a tree of plain controls; a backend (dialog/win32) gives them
// windows, paints them and feeds them the user's input.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "dialog/background_recompute.h"
#include "dialog/controls/advpagecontrol.h"
#include "dialog/controls/focusmanager.h"
#include "dialog/controls/label.h"
#include "dialog/controls/rznumericedit.h"
#include "dialog/controls/rzpanel.h"
#include "dialog/controls/scspeedbutton.h"
#include "dialog/controls/sctrackbar.h"
#include "dialog/imageview.h"

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
enum TPosition { poDesigned, poScreenCenter };
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };
enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TCloseEvent = std::function<void(TControl* Sender, TCloseAction& Action)>;

class TfTintwiseBox : public TControl {
 public:
  // Builds every control from the layout; sliders and fields stand at 0 and
  // the HSL page is the active one until the dialog is shown.
  TfTintwiseBox();
  ~TfTintwiseBox() override;

  // --- the form ---
  std::u16string Caption;
  TFormBorderStyle BorderStyle = bsSingle;
  TPosition Position = poDesigned;
  bool AutoSize = false;
  TNotifyEvent OnShow;
  TCloseEvent OnClose;
  // Set by Close: the modal run ends when the dialog hides.
  TModalResult ModalResult = mrNone;
  // How the dialog ended, for its caller: true once OK closed it; Cancel, and
  // every other way out, leave it false.
  bool Accepted() const { return accepted_; }
  // Called when the dialog hides, so that a backend ends its modal run.
  std::function<void()> OnHide;

  // Makes the dialog visible, fires OnShow and gives the focus to the first
  // control of the tab order.
  void Show();
  // Ends a modal run: the modal result becomes mrCancel (what Close gives a
  // modal form), OnClose fires, and unless it answers caNone the dialog hides
  // (and a full-size result still being made is dropped).
  void Close();

  // Waits for the full-size result of the latest change and makes it the
  // after image; nothing happens when that is done already. What making it
  // threw is thrown here, and the after image is then the unchanged one.
  void FinishRecompute();
  // The full-size result of the latest change becomes the after image when it
  // is made; otherwise nothing happens.
  void TakeRecompute();
  // Called on another thread once the latest change's full-size result is
  // made, so that a backend has the dialog's thread call TakeRecompute.
  void SetRecomputeDoneHook(std::function<void()> hook);
  // The processing object the full-size results are made with (for a look at
  // its undo list once they are finished).
  TImageProc& RecomputeProc() { return background_.Proc(); }
  // For the save, once the dialog has closed: the after view holds the after
  // image, and the memory kept for further changes is freed. When nothing changed, the before
  // view's image moves to the after view, as it stands (what a copy would give), and the before
  // view keeps the after view's former image.
  void CompleteAfterImage();

  // While the before image is still being read (the dialog shows a glance of
  // it meanwhile), wait joins the load: the first handler that needs the
  // image's pixels calls it, once. It returns false when the load failed;
  // the handler then does nothing more, and the backend ends the run.
  void SetImageWait(std::function<bool()> wait) { imageWait_ = std::move(wait); }
  // Runs the wait that is left, if any; false when the image will not come.
  bool AwaitImage();

  TFocusManager& Focus() { return focus_; }
  // The control of that name in this dialog's tree, or nullptr.
  TControl* FindComponent(std::string_view name);

  // --- event handlers (Sender is not used) ---
  void TrackBar1Change(TControl* Sender);
  void TrackBar6Change(TControl* Sender);
  void Edit1Change(TControl* Sender);
  void Edit2Change(TControl* Sender);
  void Edit3Change(TControl* Sender);
  void Edit4Change(TControl* Sender);
  void Edit5Change(TControl* Sender);
  void Edit6Change(TControl* Sender);
  void Button1Click(TControl* Sender);
  void SCSpeedButton1Click(TControl* Sender);
  void SCSpeedButton2Click(TControl* Sender);
  void FormShow(TControl* Sender);
  void FormClose(TControl* Sender, TCloseAction& Action);
  // The end of a drag on any slider.
  void SliderDragEnd(TControl* Sender);

 private:
  TFocusManager focus_;
  bool accepted_ = false;
  std::function<bool()> imageWait_;

 public:
  // --- the controls, parents before children (so children go first) ---
  TRzPanel RzPanel1;
  TRzPanel RzPanel2;
  TLabel Label11;
  TLabel Label12;
  TImageView imgSource;
  TImageView imgDest;
  TAdvPageControl pagecontrol1;
  TAdvTabSheet AdvTabSheet1;
  TAdvTabSheet AdvTabSheet2;
  TLabel Label1, Label2, Label3;
  TSCTrackbar Trackbar1, Trackbar2, Trackbar3;
  TRzNumericEdit Edit1, Edit2, Edit3;
  TLabel Label13, Label14, Label15;
  TSCTrackbar TrackBar4, TrackBar5, TrackBar6;
  TRzNumericEdit Edit4, Edit5, Edit6;
  TSCSpeedButton Button1;
  TSCSpeedButton SCSpeedButton1;
  TSCSpeedButton SCSpeedButton2;

 private:
  void BuildFromLayout();
  void BindEvents();
  // One operation with its arguments in the operation's order.
  struct TAdjustment {
    bool hsl = false;
    int a = 0, b = 0, c = 0;  // red, green, blue or hue, saturation, lightness
    void RunOn(TImageProc& proc) const;
  };

  // The before view's alpha channel, or none, becomes the after view's.
  void CopyAlphaToAfter();
  // A change of a page's slider: its preview, and unless the pointer drags
  // one of sliders, its full-size result started.
  void PageChanged(const TAdjustment& adjustment,
                   std::initializer_list<const TSCTrackbar*> sliders);
  void Preview(const TAdjustment& adjustment);
  void StartRecompute(const TAdjustment& adjustment);
  // The finished result becomes the after image.
  void InstallRecompute();

  // The change a drag has previewed but not yet started the full-size work of.
  std::optional<TAdjustment> pending_;
  // The before image at the after view's shown size, made once per show.
  std::optional<SystemBitmap> previewSource_;
  // Last, so that its thread stops before the views go.
  TBackgroundRecompute background_;
};
