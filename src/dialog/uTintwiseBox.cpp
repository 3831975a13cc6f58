#include "dialog/uTintwiseBox.h"

namespace {

// Every control of the tree below root, depth first.
TControl* FindIn(TControl& root, std::string_view name) {
  for (TControl* child : root.Controls()) {
    if (child->Name == name) return child;
    if (TControl* found = FindIn(*child, name)) return found;
  }
  return nullptr;
}

// The field's integer value, limited to its slider's range, becomes the
// slider's position.
void FieldToSlider(TRzNumericEdit& field, TSCTrackbar& slider) {
  int v = field.IntValue();
  if (v < slider.Min()) v = slider.Min();
  if (v > slider.Max()) v = slider.Max();
  slider.SetPosition(v);
}

}  // namespace

TfTintwiseBox::TfTintwiseBox() : focus_(*this) {
  SetLoading(true);
  BuildFromLayout();
  SetLoading(false);
  BindEvents();
}

// Nothing fires while the controls go: they leave the tree without focus events.
TfTintwiseBox::~TfTintwiseBox() = default;

TControl* TfTintwiseBox::FindComponent(std::string_view name) {
  if (Name == name) return this;
  return FindIn(*this, name);
}

bool TfTintwiseBox::AwaitImage() {
  if (!imageWait_) return true;
  const std::function<bool()> wait = std::move(imageWait_);
  imageWait_ = nullptr;
  return wait();
}

void TfTintwiseBox::Show() {
  Visible = true;
  if (OnShow) OnShow(this);
  focus_.SelectFirst();
}

void TfTintwiseBox::Close() {
  ModalResult = mrCancel;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  // Work for an after image that nothing will use any more.
  pending_.reset();
  background_.Cancel();
  Visible = false;
  if (OnHide) OnHide();
}

void TfTintwiseBox::Edit1Change(TControl* Sender) {
  FieldToSlider(Edit1, Trackbar1);
}
void TfTintwiseBox::Edit2Change(TControl* Sender) {
  FieldToSlider(Edit2, Trackbar2);
}
void TfTintwiseBox::Edit3Change(TControl* Sender) {
  FieldToSlider(Edit3, Trackbar3);
}
void TfTintwiseBox::Edit4Change(TControl* Sender) {
  FieldToSlider(Edit4, TrackBar4);
}
void TfTintwiseBox::Edit5Change(TControl* Sender) {
  FieldToSlider(Edit5, TrackBar5);
}
void TfTintwiseBox::Edit6Change(TControl* Sender) {
  FieldToSlider(Edit6, TrackBar6);
}

void TfTintwiseBox::Button1Click(TControl* Sender) {
  for (TSCTrackbar* s : {&Trackbar1, &Trackbar2, &Trackbar3, &TrackBar4, &TrackBar5, &TrackBar6})
    s->SetPosition(0);
}

void TfTintwiseBox::SCSpeedButton1Click(TControl* Sender) {
  // What OK hands to the run is the full-size result of the latest change,
  // never a preview; when making it fails, the dialog stays open and nothing
  // is accepted.
  if (!AwaitImage()) return;
  FinishRecompute();
  accepted_ = true;
  Close();
}

void TfTintwiseBox::SCSpeedButton2Click(TControl* Sender) {
  accepted_ = false;
  Close();
}

void TfTintwiseBox::FormShow(TControl* Sender) {
  pagecontrol1.SetActivePageIndex(0);
  previewSource_.reset();
  // The first copy: the after image is the before image until a change.
  imgDest.ShowImageOf(imgSource);
  imgDest.Update();
  imgDest.ImageChange();
}

void TfTintwiseBox::FormClose(TControl* Sender, TCloseAction& Action) {}
