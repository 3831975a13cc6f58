#include "player.h"

#include <cstdio>
#include <cstdlib>

#include "dialog-driver/message_box.h"
#include "dialog-driver/text.h"

namespace {
using dialog_driver::Utf8;

// How long an unattended run waits for the dialog, and for the entry point to
// return once the player has begun to close what is open.
constexpr DWORD kDialogWaitMs = 60000;
constexpr DWORD kWindDownMs = 30000;
// How often a dialog that stays open is asked again to close.
constexpr DWORD kCloseRepeatMs = 2000;
constexpr DWORD kPollMs = 20;
}  // namespace

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

Player::Player(DWORD uiThread, std::vector<dialog_driver::ScriptStep> steps,
               std::wstring screenshot, bool unattended)
    : uiThread_(uiThread),
      steps_(std::move(steps)),
      screenshot_(std::move(screenshot)),
      unattended_(unattended),
      thread_([this] { Run(); }) {}

void Player::Finish() {
  returned_ = true;
  if (thread_.joinable()) thread_.join();
}

void Player::Fail(const std::string& what) {
  if (failure_.empty()) failure_ = what;
}

void Player::Run() {
  if (WaitForDialog() && (unattended_ || !screenshot_.empty())) {
    try {
      dialog_driver::DialogDriver d(uiThread_);
      if (!screenshot_.empty()) d.Screenshot(screenshot_);
      if (unattended_) Play(d);
    } catch (const dialog_driver::DriverError& e) {
      Fail(e.what());
    }
  }
  if (unattended_) {
    WindDown();
  } else {
    Watch();
  }
}

bool Player::LookAtMessageBox() {
  HWND box = dialog_driver::FindMessageBox(uiThread_);
  if (box == nullptr) return false;
  if (box != lastBox_) {
    lastBox_ = box;
    const dialog_driver::MessageBoxText shown = dialog_driver::ReadMessageBox(box);
    lastBoxText_ = Utf8(shown.text);
    Say("the plug-in reports: " + Utf8(shown.caption) + ": " + lastBoxText_);
    // Over the dialog it is a handler's error and the dialog goes on; without
    // one, the run itself has failed.
    if (dialog_driver::ShownDialog(uiThread_) == nullptr && runError_.empty())
      runError_ = lastBoxText_;
  }
  if (unattended_) dialog_driver::AnswerMessageBox(box);
  return true;
}

bool Player::WaitForDialog() {
  for (DWORD waited = 0; !returned_; waited += kPollMs, ::Sleep(kPollMs)) {
    if (dialog_driver::ReadyDialog(uiThread_) != nullptr) return true;
    LookAtMessageBox();
    if (unattended_ && waited >= kDialogWaitMs) {
      Fail("the dialog did not appear within " + std::to_string(kDialogWaitMs / 1000) + " s");
      return false;
    }
  }
  return false;
}

void Player::Play(dialog_driver::DialogDriver& d) {
  for (const dialog_driver::ScriptStep& step : steps_) {
    const std::string where = "script line " + std::to_string(step.line) + ": ";
    // An error box stops the script: what the steps would do under it is not
    // what the script says.
    if (LookAtMessageBox()) {
      Fail(where + "not played: the plug-in showed an error box (" + lastBoxText_ + ")");
      return;
    }
    try {
      const std::string note = step.play(d);
      Say(where + step.text + (note.empty() ? "" : " -> " + note));
    } catch (const dialog_driver::DriverError& e) {
      Fail(where + e.what());
      return;
    }
  }
  if (LookAtMessageBox())
    Fail("the plug-in showed an error box after the script (" + lastBoxText_ + ")");
}

void Player::WindDown() {
  // Counted from the first thing closed: a plug-in that is only busy (saving a
  // large image, say) is left to finish.
  ULONGLONG firstClose = 0, lastClose = 0;
  for (; !returned_; ::Sleep(kPollMs)) {
    const ULONGLONG now = ::GetTickCount64();
    bool closing = LookAtMessageBox();
    HWND dialog = dialog_driver::ShownDialog(uiThread_);
    if (!closing && dialog != nullptr && (lastClose == 0 || now - lastClose >= kCloseRepeatMs)) {
      Fail("the script ended with the dialog still open");
      Say("closing the dialog: the script has ended");
      ::PostMessageW(dialog, WM_CLOSE, 0, 0);
      lastClose = now;
      closing = true;
    }
    if (closing && firstClose == 0) firstClose = now;
    if (firstClose != 0 && now - firstClose >= kWindDownMs) GiveUp();
  }
}

void Player::GiveUp() {
  std::fprintf(stderr,
               "tintwise-host: %s; the plug-in did not return within %lu s of being closed, so "
               "the host ends\n",
               failure_.empty() ? "the run did not end" : failure_.c_str(),
               static_cast<unsigned long>(kWindDownMs / 1000));
  std::fflush(stderr);
  ::TerminateProcess(::GetCurrentProcess(), 1);
  std::_Exit(1);  // not reached
}

void Player::Watch() {
  while (!returned_) {
    LookAtMessageBox();
    ::Sleep(kPollMs);
  }
}
