// Tabbed pages: a page control shows one of its tab sheets, the active page;
// the others and everything on them are hidden and out of the tab order.
#pragma once

#include <string>
#include <vector>

#include "dialog/controls/control.h"

class TAdvPageControl;

class TAdvTabSheet : public TControl {
 public:
  ~TAdvTabSheet() override;

  std::u16string Caption;
  TColor TabColor = clBtnFace;
  TColor ColorTo = clNone;     // page gradient end; clNone: plain Color
  TColor TabColorTo = clNone;  // tab gradient end; clNone: plain TabColor

  TAdvPageControl* PageControl() const { return page_control_; }
  // Makes the sheet the last page of pageControl (its child, laid out over its
  // display area), or takes it out of its page control with nullptr. Use this
  // rather than SetParent for sheets.
  void SetPageControl(TAdvPageControl* pageControl);
  // Index among the pages, -1 outside a page control.
  int PageIndex() const;

 protected:
  bool ShownByParent() const override;

 private:
  friend class TAdvPageControl;
  TAdvPageControl* page_control_ = nullptr;
};

struct TTabMargin {
  int RightMargin = 0;
};

class TAdvPageControl : public TControl {
 public:
  // Height of the row of tabs along the top; the pages fill the rest inside a
  // one-pixel sheet border.
  static constexpr int kTabHeight = 20;

  ~TAdvPageControl() override;

  int PageCount() const { return static_cast<int>(pages_.size()); }
  TAdvTabSheet* Pages(int index) const { return pages_.at(index); }
  // The first page added becomes the active one.
  TAdvTabSheet* ActivePage() const { return active_; }
  int ActivePageIndex() const { return active_ != nullptr ? active_->PageIndex() : -1; }
  // Shows page (one of this control's pages; anything else is ignored). When
  // the focus is on the page being hidden it moves to the page control first,
  // with the usual exit events.
  void SetActivePage(TAdvTabSheet* page);
  void SetActivePageIndex(int index);
  // A press on the tab of page index: the control takes the focus, then shows
  // that page.
  void TabClick(int index);

  // Area of the pages, relative to the control.
  TBounds DisplayRect() const;

  // Plain state for the painter.
  TFont ActiveFont;  // caption of the active tab
  TColor DefaultTabColor = clBtnFace;
  TColor ActiveColor = clBtnFace;  // active tab gradient start
  TColor ActiveColorTo = clNone;   // active tab gradient end
  TColor TabBorderColor = clBlack;
  TColor TabSheetBorderColor = clBtnFace;
  TColor TabBackGroundColor = clBtnFace;  // behind the tabs
  TTabMargin TabMargin;
  int TabOverlap = 0;

  bool AcceptsFocus() const override { return true; }

 protected:
  // Left and Right: previous and next page.
  bool HandleKeyDown(Key key, bool shift) override;
  void BoundsChanged() override;

 private:
  friend class TAdvTabSheet;
  void Add(TAdvTabSheet& page);
  void Remove(TAdvTabSheet& page);
  void LayOut(TAdvTabSheet& page) const;

  std::vector<TAdvTabSheet*> pages_;
  TAdvTabSheet* active_ = nullptr;
};
