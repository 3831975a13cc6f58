/*
 * Makes windows for the dialog's controls by walking the control tree, and keeps them in step with
 * the controls afterwards. Input runs through Dispatch, whose outermost call ends in SyncAll, so
 * windows follow only after the handlers have finished. Keyboard focus is settled last, once every
 * window has followed its control.
 */
#include "dialog/win32/dialogwindows.h"

#include "dialog/errortext.h"
#include "dialog/win32/errorbox.h"

namespace tintwise_win32 {

DialogWindows::DialogWindows(TfTintwiseBox& box, HWND owner) : box_(box), instance_(ThisModule()) {
  ControlWindow::RegisterClasses(instance_);
  try {
    CreateTree(box_, owner);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the windows and classes made so far
    // are released here.
    windows_.clear();
    ControlWindow::UnregisterClasses(instance_);
    throw;
  }
}

DialogWindows::~DialogWindows() {
  // The children go with the dialog's window; the objects after their windows.
  if (!windows_.empty() && Handle() != nullptr) ::DestroyWindow(Handle());
  windows_.clear();
  ControlWindow::UnregisterClasses(instance_);
}

void DialogWindows::CreateTree(TControl& control, HWND parent) {
  if (PaintedByParent(control)) return;
  auto* field = dynamic_cast<TRzNumericEdit*>(&control);
  // Listed before its children are made, so the popup stays the first entry, which Handle() relies
  // on.
  windows_.push_back(field != nullptr ? MakeFieldWindow(*this, *field)
                                      : MakeWindow(*this, control));
  ControlWindow& window = *windows_.back();
  window.Create(parent);
  if (window.Handle() == nullptr)
    throw std::runtime_error("Error creating window for " + control.Name);
  if (!window.MakesChildrenLater()) CreateChildren(control, window.Handle());
}

void DialogWindows::CreateChildren(TControl& control, HWND parent) {
  for (TControl* child : control.Controls()) CreateTree(*child, parent);
}

ControlWindow* DialogWindows::WindowOf(const TControl* control) const {
  for (const auto& w : windows_)
    if (&w->Control() == control) return w.get();
  return nullptr;
}

void DialogWindows::ReportError(const std::string& message) {
  ShowHandlerError(Handle(), ErrorBoxText(message));
}

void DialogWindows::SyncAll() {
  // A window may make more as it follows its control (a page shown for the
  // first time); they follow theirs in the same round.
  try {
    // The index and a freshly read size() stay valid when Sync adds windows; iterators would not
    // survive the vector growing.
    for (size_t i = 0; i < windows_.size(); ++i) windows_[i]->Sync();
  } catch (const std::exception& e) {
    ReportError(e.what());
  }
  SyncFocus();
}

void DialogWindows::ConnectViews() {
  for (const auto& w : windows_) w->Connect();
}

void DialogWindows::EndGlance() {
  if (!glance_) return;
  glance_.reset();
  for (TImageView* view : {&box_.imgSource, &box_.imgDest})
    if (const ControlWindow* w = WindowOf(view)) ::InvalidateRect(w->Handle(), nullptr, FALSE);
}

void DialogWindows::PaintNow(const TControl& control) {
  if (const ControlWindow* w = WindowOf(&control))
    ::RedrawWindow(w->Handle(), nullptr, nullptr, RDW_UPDATENOW);
}

void DialogWindows::SyncFocus() {
  // Only while the dialog is up and active: not behind a message box.
  if (!box_.Visible || !::IsWindowVisible(Handle()) || ::GetActiveWindow() != Handle()) return;
  // With no focused control, or one whose window is not made yet, the popup itself takes the
  // keyboard focus.
  const ControlWindow* focused = WindowOf(box_.Focus().Focused());
  const HWND want = focused != nullptr ? focused->Handle() : Handle();
  if (::GetFocus() == want) return;
  // SetFocus delivers its focus messages before it returns, so the flag needs to cover just this
  // call.
  settingFocus_ = true;
  ::SetFocus(want);
  settingFocus_ = false;
}

}  // namespace tintwise_win32
