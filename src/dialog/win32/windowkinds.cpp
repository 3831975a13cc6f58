// The windows of the dialog, its panels, labels, views, pages, sliders and
// buttons, each painted from its control's state. (The field is in
// fieldwindow.cpp.)
#include <algorithm>

#include "dialog/win32/dialogwindows.h"
// after windows.h
#include <commctrl.h>

namespace tintwise_win32 {

namespace {

// The look of the XP-style buttons.
constexpr COLORREF kButtonBorder = RGB(0, 60, 116);
constexpr COLORREF kButtonTop = RGB(255, 255, 255);
constexpr COLORREF kButtonBottom = RGB(226, 223, 214);
constexpr COLORREF kButtonPressedTop = RGB(209, 204, 193);
constexpr COLORREF kButtonPressedBottom = RGB(241, 241, 237);
constexpr COLORREF kButtonHot = RGB(248, 179, 48);

// A one-pixel frame with its corner pixels cut, leaving the corners to
// whatever lies below: the rounded look of the panel and the buttons.
void FrameRounded(HDC dc, const RECT& r, COLORREF color) {
  Line(dc, r.left + 2, r.top, r.right - 3, r.top, color);
  Line(dc, r.left + 2, r.bottom - 1, r.right - 3, r.bottom - 1, color);
  Line(dc, r.left, r.top + 2, r.left, r.bottom - 3, color);
  Line(dc, r.right - 1, r.top + 2, r.right - 1, r.bottom - 3, color);
  for (const POINT p : {POINT{r.left + 1, r.top + 1}, POINT{r.right - 2, r.top + 1},
                        POINT{r.left + 1, r.bottom - 2}, POINT{r.right - 2, r.bottom - 2}})
    ::SetPixelV(dc, p.x, p.y, color);
}

// Posted by the background recompute when a full-size result is made.
constexpr UINT kRecomputeDone = WM_APP + 1;

class FormWindow : public ControlWindow {
 public:
  using ControlWindow::ControlWindow;
  ~FormWindow() override { dialog_.Box().SetRecomputeDoneHook(nullptr); }

  void Connect() override {
    const HWND hwnd = hwnd_;
    dialog_.Box().SetRecomputeDoneHook([hwnd] { ::PostMessageW(hwnd, kRecomputeDone, 0, 0); });
  }

  void Create(HWND owner) override {
    TfTintwiseBox& box = dialog_.Box();
    // Centred on the screen; without a border the window is its client area.
    const int x = (::GetSystemMetrics(SM_CXSCREEN) - box.Width()) / 2;
    const int y = (::GetSystemMetrics(SM_CYSCREEN) - box.Height()) / 2;
    ::CreateWindowExW(0, ClassName(), Wide(box.Caption), WS_POPUP | WS_CLIPCHILDREN, x, y,
                      box.Width(), box.Height(), owner, nullptr, ThisModule(), this);
  }

  LRESULT Message(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_ACTIVATE:
        // The keyboard focus returns to the control that had it.
        if (LOWORD(wParam) != WA_INACTIVE) dialog_.Dispatch([] {});
        return 0;
      case WM_CLOSE:
        dialog_.Dispatch([this] { dialog_.Box().Close(); });
        return 0;
      case kRecomputeDone:
        dialog_.Dispatch([this] { dialog_.Box().TakeRecompute(); });
        return 0;
      case kImageLoaded:
        dialog_.Dispatch([this] { dialog_.Box().AwaitImage(); });
        return 0;
    }
    return ControlWindow::Message(msg, wParam, lParam);
  }

 protected:
  const wchar_t* ClassName() const override { return classes::kForm; }
  void Paint(HDC dc, const RECT& client) override {
    FillSolid(dc, client, ToColorRef(control_.EffectiveColor()));
  }
};

// The panel in the rectangle r, which is all of it.
void PaintPanel(HDC dc, const TRzPanel& panel, const RECT& r) {
  if (panel.VisualStyle == vsGradient) {
    FillGradient(dc, r, ToColorRef(panel.GradientColorStart), ToColorRef(panel.GradientColorStop),
                 true);
  } else {
    FillSolid(dc, r, ToColorRef(panel.EffectiveColor()));
  }
  if (panel.BorderOuter == fsFlatRounded) {
    const TControl* parent = panel.Parent();
    const COLORREF behind = ToColorRef((parent != nullptr ? *parent : panel).EffectiveColor());
    for (const POINT p : {POINT{r.left, r.top}, POINT{r.right - 1, r.top},
                          POINT{r.left, r.bottom - 1}, POINT{r.right - 1, r.bottom - 1}})
      ::SetPixelV(dc, p.x, p.y, behind);
    FrameRounded(dc, r, ::GetSysColor(COLOR_BTNSHADOW));
  }
}

class PanelWindow : public ControlWindow {
 public:
  PanelWindow(DialogWindows& dialog, TRzPanel& panel)
      : ControlWindow(dialog, panel), panel_(panel) {}

 protected:
  const wchar_t* ClassName() const override { return classes::kPanel; }
  void Paint(HDC dc, const RECT& client) override { PaintPanel(dc, panel_, client); }

 private:
  TRzPanel& panel_;
};

class ViewWindow : public ControlWindow {
 public:
  ViewWindow(DialogWindows& dialog, TImageView& view) : ControlWindow(dialog, view), view_(view) {}
  ~ViewWindow() override {
    view_.OnRepaint = nullptr;
    view_.SystemColors = nullptr;
  }

  // The colours are the view's settings, which a load leaves alone: a glance
  // is painted with them before the views are connected.
  void Create(HWND parent) override {
    ControlWindow::Create(parent);
    view_.SystemColors = [](int index) { return static_cast<TColor>(::GetSysColor(index)); };
  }

  void Connect() override {
    view_.OnRepaint = [this] {
      if (hwnd_ != nullptr) ::InvalidateRect(hwnd_, nullptr, FALSE);
    };
  }

 protected:
  const wchar_t* ClassName() const override { return classes::kImageView; }
  // The flat single-line border.
  DWORD Style() const override { return ControlWindow::Style() | WS_BORDER; }

  void Paint(HDC dc, const RECT& client) override {
    FillSolid(dc, client, ToColorRef(view_.BackgroundRGB()));
    if (const TImageGlance* glance = dialog_.Glance()) {
      // A view of another size than the glance's waits for the image.
      const TBounds r = view_.FittedImageRect(glance->ImageWidth, glance->ImageHeight);
      if (r.Width == glance->Picture.Width() && r.Height == glance->Picture.Height())
        PaintImage(dc, glance->Picture, r);
      return;
    }
    const SystemBitmap& image = view_.Display();
    if (image.Empty()) return;
    PaintImage(dc, image, view_.ImageRect());
  }

 private:
  // image in r, the view's rectangle for it.
  void PaintImage(HDC dc, const SystemBitmap& image, const TBounds& r) {
    struct {
      BITMAPINFOHEADER header;
      RGBQUAD colors[256];
    } info{};
    // Bottom-up, as the rows are stored.
    info.header = DibHeader(image.Width(), image.Height(), static_cast<WORD>(image.BitCount()));
    if (image.BitCount() == 1) {
      // Bilevel: 0 black, 1 white.
      info.colors[1] = {255, 255, 255, 0};
      info.header.biClrUsed = 2;
    } else if (image.BitCount() == 8) {
      for (int i = 0; i < 256; ++i) {
        const SysPaletteEntry& e = image.Palette()[i];
        info.colors[i] = {e.blue, e.green, e.red, 0};
      }
      info.header.biClrUsed = 256;
    }
    // The view's rectangle counts the border; the client area lies inside it.
    // The display image has that rectangle's size already, so nothing is
    // scaled here unless a preview of another size is shown.
    const int border = view_.BorderThickness;
    ::SetStretchBltMode(dc, COLORONCOLOR);  // no smoothing
    ::StretchDIBits(dc, r.Left - border, r.Top - border, r.Width, r.Height, 0, 0, image.Width(),
                    image.Height(), image.Bits(), reinterpret_cast<const BITMAPINFO*>(&info),
                    DIB_RGB_COLORS, SRCCOPY);
  }

  TImageView& view_;
};

class PagesWindow : public ControlWindow {
 public:
  PagesWindow(DialogWindows& dialog, TAdvPageControl& pages)
      : ControlWindow(dialog, pages), pages_(pages) {}

  LRESULT Message(UINT msg, WPARAM wParam, LPARAM lParam) override {
    // As a tab control answers it, so that a program driving the dialog can
    // click a tab (lParam points into this process).
    if (msg == TCM_GETITEMRECT) {
      const std::vector<RECT> tabs = TabRects(pages_, dialog_.Fonts());
      if (wParam >= tabs.size() || lParam == 0) return FALSE;
      *reinterpret_cast<RECT*>(lParam) = tabs[wParam];
      return TRUE;
    }
    return ControlWindow::Message(msg, wParam, lParam);
  }

 protected:
  const wchar_t* ClassName() const override { return classes::kPageControl; }

  LRESULT Mouse(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_LBUTTONDOWN) {
      const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      const std::vector<RECT> tabs = TabRects(pages_, dialog_.Fonts());
      for (size_t i = 0; i < tabs.size(); ++i)
        if (::PtInRect(&tabs[i], p)) {
          dialog_.Dispatch([&] { pages_.TabClick(static_cast<int>(i)); });
          return 0;
        }
    }
    return ControlWindow::Mouse(msg, wParam, lParam);
  }

  void Paint(HDC dc, const RECT& client) override {
    FillSolid(dc, client, ToColorRef(pages_.TabBackGroundColor));
    FrameSolid(dc, {0, TAdvPageControl::kTabHeight, client.right, client.bottom},
               ToColorRef(pages_.TabSheetBorderColor));
    const std::vector<RECT> tabs = TabRects(pages_, dialog_.Fonts());
    const COLORREF border = ToColorRef(pages_.TabBorderColor);
    for (int i = 0; i < pages_.PageCount(); ++i) {
      const TAdvTabSheet& page = *pages_.Pages(i);
      const bool active = pages_.ActivePage() == &page;
      RECT r = tabs[i];
      // The active tab reaches down into its page.
      if (active) r.bottom += 1;
      const TColor from = active ? pages_.ActiveColor : page.TabColor;
      const TColor to = active ? pages_.ActiveColorTo : page.TabColorTo;
      const RECT inside{r.left + 1, r.top + 1, r.right - 1, r.bottom};
      if (to == clNone) {
        FillSolid(dc, inside, ToColorRef(from));
      } else {
        FillGradient(dc, inside, ToColorRef(from), ToColorRef(to), false);
      }
      Line(dc, r.left, r.top, r.right - 1, r.top, border);
      Line(dc, r.left, r.top, r.left, r.bottom - 1, border);
      Line(dc, r.right - 1, r.top, r.right - 1, r.bottom - 1, border);
      if (!active) Line(dc, r.left, r.bottom - 1, r.right - 1, r.bottom - 1, border);
      DrawCaption(dc, dialog_.Fonts(), active ? pages_.ActiveFont : pages_.EffectiveFont(),
                  page.Caption, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
  }

 private:
  TAdvPageControl& pages_;
};

class SheetWindow : public ControlWindow {
 public:
  SheetWindow(DialogWindows& dialog, TAdvTabSheet& sheet)
      : ControlWindow(dialog, sheet), sheet_(sheet) {}

  void Sync() override {
    const bool shown =
        sheet_.PageControl() == nullptr || sheet_.PageControl()->ActivePage() == &sheet_;
    if (shown && !childrenMade_) {
      // Not again, should it fail part-way.
      childrenMade_ = true;
      dialog_.CreateChildren(sheet_, hwnd_);
    }
    // Its own flag: while the dialog is hidden every page counts as not
    // visible, and the other page would stay shown under the active one.
    if (((::GetWindowLongW(hwnd_, GWL_STYLE) & WS_VISIBLE) != 0) != shown)
      ::ShowWindow(hwnd_, shown ? SW_SHOWNA : SW_HIDE);
  }
  // The page's controls get their windows when it is first shown: a page
  // that the user never opens costs nothing (each window costs Wine about a
  // millisecond, an edit field more).
  bool MakesChildrenLater() const override { return true; }

 protected:
  const wchar_t* ClassName() const override { return classes::kTabSheet; }
  void Paint(HDC dc, const RECT& client) override {
    if (sheet_.ColorTo == clNone) {
      FillSolid(dc, client, ToColorRef(sheet_.EffectiveColor()));
    } else {
      FillGradient(dc, client, ToColorRef(sheet_.Color), ToColorRef(sheet_.ColorTo), false);
    }
  }

 private:
  TAdvTabSheet& sheet_;
  bool childrenMade_ = false;
};

class SliderWindow : public ControlWindow {
 public:
  SliderWindow(DialogWindows& dialog, TSCTrackbar& slider)
      : ControlWindow(dialog, slider), slider_(slider) {}

  // The queries of a trackbar, so that a program driving the dialog can point
  // at a position and read where the slider stands.
  LRESULT Message(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case TBM_GETPOS:
        return slider_.Position();
      case TBM_GETRANGEMIN:
        return slider_.Min();
      case TBM_GETRANGEMAX:
        return slider_.Max();
      case TBM_GETCHANNELRECT: {
        // Where the thumb's centre runs: Min at left, Max at right - 1.
        const int middle = TSCTrackbar::kThumbThickness / 2;
        if (lParam != 0)
          *reinterpret_cast<RECT*>(lParam) = {slider_.PixelOf(slider_.Min()), middle - 2,
                                              slider_.PixelOf(slider_.Max()) + 1, middle + 3};
        return 0;
      }
    }
    return ControlWindow::Message(msg, wParam, lParam);
  }

 protected:
  const wchar_t* ClassName() const override { return classes::kTrackbar; }

  void Paint(HDC dc, const RECT& client) override {
    const COLORREF background = ToColorRef(slider_.EffectiveColor());
    FillSolid(dc, client, background);
    const int thickness = TSCTrackbar::kThumbThickness;
    const int middle = thickness / 2;
    const int first = TSCTrackbar::kTrackInset;
    const int last = client.right - 1 - TSCTrackbar::kTrackInset;
    // The track: a thin channel from Min to Max.
    const RECT track{first - 2, middle - 2, last + 3, middle + 3};
    FillSolid(dc, track, background);
    FrameSolid(dc, track, ToColorRef(slider_.BorderColor));
    // Tick lines below the track, every Frequency units from Min, and at Max.
    const COLORREF tick = ToColorRef(slider_.LineColor);
    const int step = std::max(slider_.Frequency, 1);
    for (long long v = slider_.Min(); v <= slider_.Max(); v += step) {
      const int x = slider_.PixelOf(static_cast<int>(v));
      Line(dc, x, thickness + 1, x, client.bottom - 1, tick);
    }
    const int end = slider_.PixelOf(slider_.Max());
    Line(dc, end, thickness + 1, end, client.bottom - 1, tick);
    // The thumb, framed, in its focus colour while the slider has the focus.
    const int x = slider_.PixelOf(slider_.Position());
    const int half = TSCTrackbar::kThumbLength / 2;
    const RECT thumb{x - half, 0, x + half + 1, thickness};
    FillSolid(dc, thumb,
              ToColorRef(slider_.Focused() ? slider_.Slider.FocusColor : slider_.Slider.Color));
    FrameSolid(dc, thumb, ToColorRef(slider_.Slider.FrameColor));
    FrameSolid(dc, {thumb.left + 1, thumb.top + 1, thumb.right - 1, thumb.bottom - 1},
               RGB(255, 255, 255));
  }

 private:
  TSCTrackbar& slider_;
};

class ButtonWindow : public ControlWindow {
 public:
  ButtonWindow(DialogWindows& dialog, TSCSpeedButton& button)
      : ControlWindow(dialog, button), button_(button) {}

  LRESULT Message(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_MOUSEMOVE) {
      // Hear of the pointer leaving, so that the hot look goes.
      TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd_, 0};
      ::TrackMouseEvent(&track);
    } else if (msg == WM_MOUSELEAVE) {
      dialog_.Dispatch([this] { button_.MouseMove(-1, -1); });
      return 0;
    }
    return ControlWindow::Message(msg, wParam, lParam);
  }

 protected:
  const wchar_t* ClassName() const override { return classes::kSpeedButton; }

  void Paint(HDC dc, const RECT& client) override {
    FillSolid(dc, client, ToColorRef(button_.RoundColor));
    const bool down = button_.Pressed() && button_.PointerInside();
    const RECT body{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
    FillGradient(dc, body, down ? kButtonPressedTop : kButtonTop,
                 down ? kButtonPressedBottom : kButtonBottom, false);
    for (const POINT p :
         {POINT{body.left, body.top}, POINT{body.right - 1, body.top},
          POINT{body.left, body.bottom - 1}, POINT{body.right - 1, body.bottom - 1}})
      ::SetPixelV(dc, p.x, p.y, ToColorRef(button_.RoundColor));
    if (button_.PointerInside() && !down)
      FrameSolid(dc, {body.left + 1, body.top + 1, body.right - 1, body.bottom - 1}, kButtonHot);
    FrameRounded(dc, client, kButtonBorder);
    RECT text = client;
    if (down) ::OffsetRect(&text, 1, 1);
    DrawCaption(dc, dialog_.Fonts(), button_.EffectiveFont(), button_.Caption, text,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }

 private:
  TSCSpeedButton& button_;
};

}  // namespace

std::vector<RECT> TabRects(const TAdvPageControl& pages, FontCache& fonts) {
  std::vector<RECT> rects;
  HDC dc = ::GetDC(nullptr);
  int x = 0;
  for (int i = 0; i < pages.PageCount(); ++i) {
    const TAdvTabSheet& page = *pages.Pages(i);
    const bool active = pages.ActivePage() == &page;
    const SIZE text =
        TextSize(dc, fonts, active ? pages.ActiveFont : pages.EffectiveFont(), page.Caption);
    const int width = text.cx + 16;
    // The active tab stands two pixels higher than the others.
    rects.push_back({x, active ? 0 : 2, x + width, TAdvPageControl::kTabHeight});
    x += width - pages.TabOverlap + pages.TabMargin.RightMargin;
  }
  ::ReleaseDC(nullptr, dc);
  return rects;
}

bool PaintedByParent(const TControl& control) {
  return dynamic_cast<const TLabel*>(&control) != nullptr ||
         (dynamic_cast<const TRzPanel*>(&control) != nullptr && control.Controls().empty());
}

void PaintWithoutWindow(HDC dc, FontCache& fonts, const TControl& control, const RECT& r) {
  if (const auto* panel = dynamic_cast<const TRzPanel*>(&control)) {
    PaintPanel(dc, *panel, r);
  } else if (const auto* label = dynamic_cast<const TLabel*>(&control)) {
    FillSolid(dc, r, ToColorRef(label->EffectiveColor()));
    DrawCaption(dc, fonts, label->EffectiveFont(), label->Caption, r,
                DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOCLIP);
  }
}

std::unique_ptr<ControlWindow> MakeWindow(DialogWindows& dialog, TControl& control) {
  if (auto* c = dynamic_cast<TfTintwiseBox*>(&control))
    return std::make_unique<FormWindow>(dialog, *c);
  if (auto* c = dynamic_cast<TRzPanel*>(&control)) return std::make_unique<PanelWindow>(dialog, *c);
  if (auto* c = dynamic_cast<TImageView*>(&control))
    return std::make_unique<ViewWindow>(dialog, *c);
  if (auto* c = dynamic_cast<TAdvPageControl*>(&control))
    return std::make_unique<PagesWindow>(dialog, *c);
  if (auto* c = dynamic_cast<TAdvTabSheet*>(&control))
    return std::make_unique<SheetWindow>(dialog, *c);
  if (auto* c = dynamic_cast<TSCTrackbar*>(&control))
    return std::make_unique<SliderWindow>(dialog, *c);
  if (auto* c = dynamic_cast<TSCSpeedButton*>(&control))
    return std::make_unique<ButtonWindow>(dialog, *c);
  throw std::logic_error("no window for the control " + control.Name);
}

}  // namespace tintwise_win32
