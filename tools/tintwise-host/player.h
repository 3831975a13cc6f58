// The host's second thread during a run. It watches the plug-in's thread for
// error boxes and, when a script is given, waits for the dialog, takes the
// first picture and plays the script through real window messages. An
// unattended run always ends: once the script is over, or a step has failed,
// the player answers every message box and closes the dialog until the entry
// point returns, and gives up on a plug-in that does not return at all.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dialog-driver/driver.h"
#include "dialog-driver/script.h"

class Player {
 public:
  // Unattended: boxes are answered and the dialog is closed after the script.
  // Otherwise they are only read; the user answers them.
  Player(DWORD uiThread, std::vector<dialog_driver::ScriptStep> steps, std::wstring screenshot,
         bool unattended);
  ~Player() { Finish(); }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Called when the entry point has returned: the player stops.
  void Finish();
  // What went wrong with the script, or what the player had to close: "" when nothing.
  const std::string& Failure() const { return failure_; }
  // The text of an error box the plug-in showed while no dialog was open: the
  // run failed. "" when there was none.
  const std::string& RunError() const { return runError_; }

 private:
  void Run();
  bool WaitForDialog();
  void Play(dialog_driver::DialogDriver& d);
  void WindDown();
  [[noreturn]] void GiveUp();
  void Watch();
  // Reads a message box that the plug-in's thread shows (once per box) and,
  // unattended, answers it; true when one was open.
  bool LookAtMessageBox();
  void Fail(const std::string& what);

  DWORD uiThread_;
  std::vector<dialog_driver::ScriptStep> steps_;
  std::wstring screenshot_;
  bool unattended_;
  std::atomic<bool> returned_{false};
  HWND lastBox_ = nullptr;
  std::string lastBoxText_;
  std::string failure_;
  std::string runError_;
  std::thread thread_;  // last: it starts running in the constructor
};

// One line on stdout, at once.
void Say(const std::string& line);
