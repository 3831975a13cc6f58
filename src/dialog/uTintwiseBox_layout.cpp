// The dialog's layout: every control with its parent, place, size, caption and
// tab order, at 96 pixels per inch, then the settings shared by a kind of
// control.
#include <stdexcept>
#include <string>

#include "dialog/uTintwiseBox.h"

namespace {

// Cream: the background of the dialog, its pages and tabs, the button corners
// and the end of the title strip.
constexpr TColor kCream = 15202303;
// The end of the active tab's gradient.
constexpr TColor kAmber = 2406655;
// The frame of the slider thumbs.
constexpr TColor kOrange = 43257;

using ControlOf = TControl& (*)(TfTintwiseBox&);

// One control's entry. The accessor is a plain function pointer made from a captureless lambda, so
// the table can be constexpr and still reach the member of whichever dialog is being built.
struct ControlRow {
  const char* name;
  ControlOf control;
  const char* parent;  // "" for the dialog itself
  // Not used for tab sheets: BuildFromLayout gives them no bounds, so their rows hold zeros.
  int left, top, width, height;
  const char16_t* caption;
  int tabOrder;
};

// The member of that name, so that a row cannot name one control and set another.
#define TINTWISE_CONTROL(member) #member, [](TfTintwiseBox & f) -> TControl& { return f.member; }

// Parents come before their children; tab sheets take their place from the
// page control, and within it their order is the page order.
constexpr ControlRow kControls[] = {
    {TINTWISE_CONTROL(RzPanel1), "", 0, 0, 449, 404, u"", 0},
    {TINTWISE_CONTROL(RzPanel2), "RzPanel1", 2, 2, 445, 23, u"", 3},
    {TINTWISE_CONTROL(Label11), "RzPanel1", 37, 34, 24, 12, u"之前", 0},
    {TINTWISE_CONTROL(Label12), "RzPanel1", 237, 34, 24, 12, u"之后", 0},
    {TINTWISE_CONTROL(imgSource), "RzPanel1", 31, 52, 189, 141, u"", 1},
    {TINTWISE_CONTROL(imgDest), "RzPanel1", 231, 52, 189, 141, u"", 2},
    {TINTWISE_CONTROL(pagecontrol1), "RzPanel1", 29, 202, 393, 137, u"", 0},
    {TINTWISE_CONTROL(Button1), "RzPanel1", 29, 355, 41, 25, u"复位", 0},
    {TINTWISE_CONTROL(SCSpeedButton1), "RzPanel1", 253, 354, 81, 33, u"确  定", 0},
    {TINTWISE_CONTROL(SCSpeedButton2), "RzPanel1", 341, 354, 81, 33, u"取  消", 0},
    {TINTWISE_CONTROL(AdvTabSheet1), "pagecontrol1", 0, 0, 0, 0, u"RGB模式", 0},
    {TINTWISE_CONTROL(AdvTabSheet2), "pagecontrol1", 0, 0, 0, 0, u"HSL模式", 1},
    // The RGB page: red, green, blue from top to bottom.
    {TINTWISE_CONTROL(Label1), "AdvTabSheet1", 24, 21, 12, 13, u"红", 0},
    {TINTWISE_CONTROL(Label2), "AdvTabSheet1", 24, 43, 12, 13, u"绿", 0},
    {TINTWISE_CONTROL(Label3), "AdvTabSheet1", 24, 65, 12, 13, u"蓝", 0},
    {TINTWISE_CONTROL(Trackbar1), "AdvTabSheet1", 48, 16, 251, 21, u"", 3},
    {TINTWISE_CONTROL(Trackbar2), "AdvTabSheet1", 48, 38, 251, 21, u"", 4},
    {TINTWISE_CONTROL(Trackbar3), "AdvTabSheet1", 48, 60, 251, 21, u"", 5},
    {TINTWISE_CONTROL(Edit1), "AdvTabSheet1", 304, 16, 33, 19, u"", 1},
    {TINTWISE_CONTROL(Edit2), "AdvTabSheet1", 304, 38, 33, 19, u"", 0},
    {TINTWISE_CONTROL(Edit3), "AdvTabSheet1", 304, 60, 33, 19, u"", 2},
    // The HSL page: hue, saturation, lightness from top to bottom.
    {TINTWISE_CONTROL(Label13), "AdvTabSheet2", 8, 21, 24, 13, u"色度", 0},
    {TINTWISE_CONTROL(Label14), "AdvTabSheet2", 8, 43, 36, 13, u"饱和度", 0},
    {TINTWISE_CONTROL(Label15), "AdvTabSheet2", 8, 65, 36, 13, u"明亮度", 0},
    {TINTWISE_CONTROL(TrackBar6), "AdvTabSheet2", 48, 16, 251, 21, u"", 3},
    {TINTWISE_CONTROL(TrackBar5), "AdvTabSheet2", 48, 38, 251, 21, u"", 4},
    {TINTWISE_CONTROL(TrackBar4), "AdvTabSheet2", 48, 60, 251, 21, u"", 5},
    {TINTWISE_CONTROL(Edit6), "AdvTabSheet2", 304, 16, 33, 19, u"", 1},
    {TINTWISE_CONTROL(Edit5), "AdvTabSheet2", 304, 38, 33, 19, u"", 0},
    {TINTWISE_CONTROL(Edit4), "AdvTabSheet2", 304, 60, 33, 19, u"", 2},
};

#undef TINTWISE_CONTROL

// Limits for a slider or a field, tied to its control by name only. The name is looked up at run
// time, so renaming a control means changing its row here too.
struct RangeRow {
  const char* name;
  int min, max;
};

// FieldToSlider limits a field's value by the slider's row, not by the field's: an IntValue of
// -300 becomes position -255.
constexpr RangeRow kRanges[] = {
    {"Trackbar1", -255, 255}, {"Trackbar2", -255, 255}, {"Trackbar3", -255, 255},
    {"TrackBar4", -255, 255}, {"TrackBar5", -255, 255}, {"TrackBar6", -255, 255},
    {"Edit1", -100, 100},     {"Edit2", -100, 100},     {"Edit3", 0, 500},
    {"Edit4", 0, 500},        {"Edit5", -100, 100},     {"Edit6", -100, 100},
};

const TFont kDialogFont{u"宋体", -12, kGb2312Charset, clWindowText};
const TFont kPagesFont{u"Tahoma", -11, kDefaultCharset, clWindowText};

// Needs the range from kRanges in place, so that position 0 lies within it. It runs before
// BindEvents, so setting the position starts no recompute.
void SetUpSlider(TSCTrackbar& s) {
  s.Orientation = trHorizontal;
  s.SetPosition(0);
  s.Frequency = 10;
  s.TickMarks = tmBottomRight;
  s.LineColor = clNavy;
  s.BorderColor = clNavy;
  s.ParentColor = true;
  s.Slider = {clBackground, clBlue, kOrange};
}

// The text is set while OnChange is still unbound, so it does not move the slider.
void SetUpField(TRzNumericEdit& e) {
  e.Ctl3D = false;
  e.Alignment = taRightJustify;
  e.SetText(u"0");
}

void SetUpButton(TSCSpeedButton& b) {
  b.RoundColor = kCream;
}

// The pages leave the dialog's font for their own. The active tab gets the same font as the
// others, so only its colours set it apart.
void SetUpPages(TAdvPageControl& p) {
  p.ParentFont = false;
  p.Font = kPagesFont;
  p.ActiveFont = kPagesFont;
  p.DefaultTabColor = kCream;
  p.ActiveColor = kCream;
  p.ActiveColorTo = kAmber;
  p.TabBorderColor = clBlack;
  p.TabSheetBorderColor = clBtnFace;
  p.TabBackGroundColor = kCream;
  p.TabMargin.RightMargin = 0;
  p.TabOverlap = 0;
}

// The sheets name no second colour of their own; the one gradient end given for tabs is the page
// control's kAmber.
void SetUpSheet(TAdvTabSheet& s) {
  s.Color = kCream;
  s.TabColor = kCream;
  s.ColorTo = clNone;
  s.TabColorTo = clNone;
}

// The placeholder was already filled with TImageView's default clBtnFace when the row loop set the
// bounds, so white applies to the area around an image and not to the placeholder's pixels.
void SetUpView(TImageView& v) {
  // After the size: the placeholder image takes the colour of that moment.
  v.Background = clWhite;
}

// Tries each kind that has a caption in turn. Views, sliders, fields and the page control match
// none of them, and their empty caption is dropped.
void SetCaption(TControl& c, const char16_t* caption) {
  if (auto* label = dynamic_cast<TLabel*>(&c)) label->Caption = caption;
  if (auto* button = dynamic_cast<TSCSpeedButton*>(&c)) button->Caption = caption;
  if (auto* sheet = dynamic_cast<TAdvTabSheet*>(&c)) sheet->Caption = caption;
  if (auto* panel = dynamic_cast<TRzPanel*>(&c)) panel->Caption = caption;
}

}  // namespace

// Runs once, from the constructor, while the dialog is marked as loading and before any handler is
// bound. The order matters: controls join the tree first, then get their ranges by name, then the
// settings of their kind.
void TfTintwiseBox::BuildFromLayout() {
  Name = "fTintwiseBox";
  Caption = u"Tintdesk";
  BorderStyle = bsNone;
  Position = poScreenCenter;
  AutoSize = true;
  Color = kCream;
  Font = kDialogFont;
  SetBounds(0, 0, 449, 404);

  // FindComponent sees only controls already in the tree, so a row works only after its parent's
  // row: Label1 is found a place through RzPanel1, pagecontrol1 and AdvTabSheet1, each attached by
  // then.
  for (const ControlRow& row : kControls) {
    TControl& c = row.control(*this);
    c.Name = row.name;
    TControl* parent = *row.parent != '\0' ? FindComponent(row.parent) : this;
    // A misspelt or misplaced parent stops the construction at once instead of leaving a control
    // outside the tree.
    if (parent == nullptr) throw std::logic_error(std::string("no parent for ") + row.name);
    // A sheet joins through its page control, so its row must name one as parent; for another kind
    // of control the cast would yield nullptr.
    if (auto* sheet = dynamic_cast<TAdvTabSheet*>(&c)) {
      sheet->SetPageControl(dynamic_cast<TAdvPageControl*>(parent));
    } else {
      c.SetParent(parent);
      c.SetBounds(row.left, row.top, row.width, row.height);
    }
    c.TabOrder = row.tabOrder;
    SetCaption(c, row.caption);
  }
  // A name that finds neither a slider nor a field is passed over silently, since both casts then
  // give nullptr.
  for (const RangeRow& row : kRanges) {
    TControl* c = FindComponent(row.name);
    if (auto* slider = dynamic_cast<TSCTrackbar*>(c)) {
      slider->SetMin(row.min);
      slider->SetMax(row.max);
    } else if (auto* field = dynamic_cast<TRzNumericEdit*>(c)) {
      field->Min = row.min;
      field->Max = row.max;
    }
  }

  RzPanel1.BorderOuter = fsFlatRounded;
  RzPanel1.ParentColor = true;
  RzPanel2.BorderOuter = fsNone;
  RzPanel2.VisualStyle = vsGradient;
  RzPanel2.GradientColorStart = clWhite;
  RzPanel2.GradientColorStop = kCream;
  for (TImageView* v : {&imgSource, &imgDest}) SetUpView(*v);
  SetUpPages(pagecontrol1);
  for (TAdvTabSheet* s : {&AdvTabSheet1, &AdvTabSheet2}) SetUpSheet(*s);
  for (TSCTrackbar* s : {&Trackbar1, &Trackbar2, &Trackbar3, &TrackBar4, &TrackBar5, &TrackBar6})
    SetUpSlider(*s);
  for (TRzNumericEdit* e : {&Edit1, &Edit2, &Edit3, &Edit4, &Edit5, &Edit6}) SetUpField(*e);
  for (TSCSpeedButton* b : {&Button1, &SCSpeedButton1, &SCSpeedButton2}) SetUpButton(*b);
  // FormShow turns to page index 0, the RGB sheet, whatever is chosen here.
  pagecontrol1.SetActivePage(&AdvTabSheet2);
}

// Called after the layout is complete, so the initial positions and texts reach no handler. The
// lambdas hold a plain pointer to this dialog, which must therefore stay at its address while its
// controls live.
void TfTintwiseBox::BindEvents() {
  // OnShow is a public field: code that assigns its own must still call FormShow, or the after
  // view does not start out showing the before image.
  OnShow = [this](TControl* s) { FormShow(s); };
  OnClose = [this](TControl* s, TCloseAction& a) { FormClose(s, a); };
  // One handler serves the whole page because it reads all three sliders, whichever of them moved.
  for (TSCTrackbar* s : {&Trackbar1, &Trackbar2, &Trackbar3})
    s->OnChange = [this](TControl* c) { TrackBar1Change(c); };
  // The numbers run against the rows: TrackBar6 at the top is hue and TrackBar4 at the bottom is
  // lightness. TrackBar6Change puts them into the operation's order.
  for (TSCTrackbar* s : {&TrackBar4, &TrackBar5, &TrackBar6})
    s->OnChange = [this](TControl* c) { TrackBar6Change(c); };
  // Both pages can share this handler, since the pending adjustment records which operation it
  // belongs to.
  for (TSCTrackbar* s : {&Trackbar1, &Trackbar2, &Trackbar3, &TrackBar4, &TrackBar5, &TrackBar6})
    s->OnDragEnd = [this](TControl* c) { SliderDragEnd(c); };
  // A field never recomputes by itself: its handler moves the slider of the same number, and the
  // slider's OnChange does the rest. That handler writes the positions back into the page's
  // fields, so field and slider handlers can call into each other.
  Edit1.OnChange = [this](TControl* c) { Edit1Change(c); };
  Edit2.OnChange = [this](TControl* c) { Edit2Change(c); };
  Edit3.OnChange = [this](TControl* c) { Edit3Change(c); };
  Edit4.OnChange = [this](TControl* c) { Edit4Change(c); };
  Edit5.OnChange = [this](TControl* c) { Edit5Change(c); };
  Edit6.OnChange = [this](TControl* c) { Edit6Change(c); };
  // The reset covers the sliders of both pages, not just those of the active one.
  Button1.OnClick = [this](TControl* c) { Button1Click(c); };
  SCSpeedButton1.OnClick = [this](TControl* c) { SCSpeedButton1Click(c); };
  SCSpeedButton2.OnClick = [this](TControl* c) { SCSpeedButton2Click(c); };
}
