#include "dialog/uTintwiseBox.h"

#include "plugin/plugin_state.h"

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
  Visible = false;
  if (OnHide) OnHide();
}

void TfTintwiseBox::CopyBeforeToAfter() {
  SystemBitmap& from = *imgSource.Bitmap();
  SystemBitmap& to = *imgDest.Bitmap();
  to.Assign(from);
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
  CopyBeforeToAfter();
  imgDest.Update();
  Edit1.SetValue(Trackbar1.Position());
  Edit2.SetValue(Trackbar2.Position());
  Edit3.SetValue(Trackbar3.Position());
  const int blue = Edit3.IntValue();
  const int green = Edit2.IntValue();
  const int red = Edit1.IntValue();
  imgDest.Proc().IntensityRGBall(red, green, blue);
}

void TfTintwiseBox::TrackBar6Change(TControl* Sender) {
  CopyBeforeToAfter();
  imgDest.Update();
  Edit4.SetValue(TrackBar4.Position());
  Edit5.SetValue(TrackBar5.Position());
  Edit6.SetValue(TrackBar6.Position());
  const int lightness = Edit4.IntValue();
  const int saturation = Edit5.IntValue();
  const int hue = Edit6.IntValue();
  imgDest.Proc().HSLvar(hue, saturation, lightness);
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
  Plugin->Accepted = true;
  Close();
}

void TfTintwiseBox::SCSpeedButton2Click(TControl* Sender) {
  Plugin->Accepted = false;
  Close();
}

void TfTintwiseBox::FormShow(TControl* Sender) {
  pagecontrol1.SetActivePageIndex(0);
  CopyBeforeToAfter();
  imgDest.Update();
  imgDest.ImageChange();
}

void TfTintwiseBox::FormClose(TControl* Sender, TCloseAction& Action) {}
