/*
 * Keeps three things in step: a page control's list of sheets, its active sheet and each sheet's
 * back pointer. Sheets join and leave through SetPageControl, which also changes their parent in
 * the control tree. Tab clicks, arrow keys and indices all end in SetActivePage, which moves the
 * focus before it switches.
 */
#include "dialog/controls/advpagecontrol.h"

#include <algorithm>

#include "dialog/controls/focusmanager.h"

TAdvTabSheet::~TAdvTabSheet() {
  SetPageControl(nullptr);
}

void TAdvTabSheet::SetPageControl(TAdvPageControl* pageControl) {
  if (pageControl == page_control_) return;
  if (page_control_ != nullptr) page_control_->Remove(*this);
  SetParent(pageControl);
  if (pageControl != nullptr) pageControl->Add(*this);
}

int TAdvTabSheet::PageIndex() const {
  if (page_control_ == nullptr) return -1;
  const auto& pages = page_control_->pages_;
  return static_cast<int>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

bool TAdvTabSheet::ShownByParent() const {
  return page_control_ == nullptr || page_control_->ActivePage() == this;
}

TAdvPageControl::~TAdvPageControl() {
  // Sheets may outlive the control; without this reset their destructors would call Remove on a
  // destroyed object.
  for (TAdvTabSheet* page : pages_) page->page_control_ = nullptr;
}

void TAdvPageControl::Add(TAdvTabSheet& page) {
  page.page_control_ = this;
  pages_.push_back(&page);
  LayOut(page);
  if (active_ == nullptr) active_ = &page;
}

void TAdvPageControl::Remove(TAdvTabSheet& page) {
  std::erase(pages_, &page);
  page.page_control_ = nullptr;
  // Falls back to the first page, not a neighbour: of A, B, C with C active, removing C activates
  // A.
  if (active_ == &page) active_ = pages_.empty() ? nullptr : pages_.front();
}

void TAdvPageControl::SetActivePage(TAdvTabSheet* page) {
  if (page == active_ || page == nullptr || page->page_control_ != this) return;
  TFocusManager* manager = FocusManager();
  // Runs while the old page is still active, so its focused control is left before it becomes
  // hidden.
  if (manager != nullptr && active_ != nullptr && active_->Contains(manager->Focused()) &&
      !SetFocus())
    manager->SetFocus(nullptr);
  active_ = page;
}

void TAdvPageControl::SetActivePageIndex(int index) {
  if (index >= 0 && index < PageCount()) SetActivePage(pages_[index]);
}

void TAdvPageControl::TabClick(int index) {
  if (!Interactive()) return;
  SetFocus();
  SetActivePageIndex(index);
}

bool TAdvPageControl::HandleKeyDown(Key key, bool shift) {
  if (key != Key::Left && key != Key::Right) return false;
  // Past either end the index is ignored, yet the key still counts as used.
  SetActivePageIndex(ActivePageIndex() + (key == Key::Left ? -1 : 1));
  return true;
}

TBounds TAdvPageControl::DisplayRect() const {
  // A 200 x 100 control gives {1, 21, 198, 78}.
  return {1, kTabHeight + 1, std::max(0, Width() - 2), std::max(0, Height() - kTabHeight - 2)};
}

void TAdvPageControl::LayOut(TAdvTabSheet& page) const {
  const TBounds area = DisplayRect();
  page.SetBounds(area.Left, area.Top, area.Width, area.Height);
}

void TAdvPageControl::BoundsChanged() {
  for (TAdvTabSheet* page : pages_) LayOut(*page);
}
