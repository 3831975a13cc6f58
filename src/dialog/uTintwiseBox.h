// The colour-control dialog: a before and an after view of the image and two
// pages of three slider-and-field rows. Every slider change recomputes the
// after image from a fresh copy of the before image with the operation of its
// page, so adjustments never accumulate and the pages never combine.
//
// While the pointer drags a slider, each move only previews: the operation
// runs on the before image sampled to the after view's shown size, which is
// what the view would show of the full result, since the operations work
// pixel by pixel. The full-size after image follows when the drag ends, and
// in any case before OK accepts it.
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
  // modal form), OnClose fires, and unless it answers caNone the dialog hides.
  void Close();

  // When a drag has so far only previewed its latest change, the after image
  // becomes that change's full result; otherwise nothing happens.
  void FinishRecompute();
  // For the save, once the dialog has closed: the after view holds the after
  // image. When nothing changed, the before view's image moves to the after
  // view, as it stands (what a copy would give), and the before view keeps
  // the after view's former image.
  void CompleteAfterImage();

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

  // The after view becomes an independent copy of the before view's image.
  void CopyBeforeToAfter();
  // The before view's alpha channel, or none, becomes the after view's.
  void CopyAlphaToAfter();
  // The start of a change of a page's slider: true while the pointer drags
  // one of sliders; otherwise the after image becomes a fresh copy, refreshed.
  bool StartPageChange(std::initializer_list<const TSCTrackbar*> sliders);
  // The rest of it: a preview while the pointer drags, else the operation.
  void PageChanged(const TAdjustment& adjustment, bool dragged);
  void Recompute(const TAdjustment& adjustment);
  // The after view's processing object, as the recomputes use it.
  TImageProc& AfterProc();
  void Preview(const TAdjustment& adjustment);

  // The change a drag has previewed but not yet applied to the after image.
  std::optional<TAdjustment> pending_;
  // The before image at the after view's shown size, made once per drag.
  std::optional<SystemBitmap> previewSource_;
};
