// The after image made away from the dialog's thread: a copy of the before
// image with one operation applied, made on a thread of its own (its pixel
// loops on the workers), so that the dialog answers the next change at once.
// Each request replaces the one before: work on that one stops at the next
// row (its result is never handed out), and the latest request is made next.
// The work leaves one processor to the owner's thread, except while the
// owner waits for it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "dialog/imageview.h"
#include "platform/systembitmap.h"

class TBackgroundRecompute {
 public:
  using Operation = std::function<void(TImageProc& proc)>;

  TBackgroundRecompute();
  // Stops the work on hand and ends the thread.
  ~TBackgroundRecompute();
  TBackgroundRecompute(const TBackgroundRecompute&) = delete;
  TBackgroundRecompute& operator=(const TBackgroundRecompute&) = delete;

  // Called on the recompute's thread once the latest request's result is made
  // (or has failed), so that its owner learns it without waiting.
  void SetReadyHook(std::function<void()> hook);

  // Requests a copy of source with operation applied, in place of any request
  // before it. source is read until the result is taken or Cancel returns,
  // and must not change meanwhile.
  void Start(const SystemBitmap& source, Operation operation);
  // Drops the request on hand and returns once its work has stopped.
  void Cancel();
  // A request whose result has not been taken.
  bool Pending() const;
  // The same, with its result made: Take will not wait.
  bool Ready() const;
  // Waits for the result of the request on hand and swaps it with target.
  // Work begun with a processor left free is begun again on all of them when
  // that is sooner, by the time the last result took.
  // Returns true when the operation changed the copy (it may refuse the
  // image's format), false when it did not or nothing was requested. Throws
  // what making the result threw, leaving target as it was. Nothing is
  // pending afterwards.
  bool Take(SystemBitmap& target);

  // Frees what the work keeps for the next request (the image results are
  // made in, which after a Take holds the target's former image, and the
  // operation's undo copy). Only once nothing is pending.
  void Release();

  // The processing object the results are made with, for a look at its undo
  // list once nothing is pending.
  TImageProc& Proc() { return result_.Proc(); }

 private:
  struct Request {
    const SystemBitmap* source = nullptr;
    Operation operation;
    uint64_t number = 0;
    int threads = 0;  // for the pixel loops; 0: every processor
  };
  void Main();
  // With mutex_ held: the request on hand is to use every processor.
  void HurryLocked();
  // Makes the result of request; true when the operation changed it.
  bool Make(const Request& request);

  mutable std::mutex mutex_;
  std::condition_variable wake_;  // the thread: a request, or the end
  std::condition_variable made_;  // the owner: the thread finished one
  std::optional<Request> next_;
  std::optional<Request> current_;               // the one being worked on
  std::chrono::steady_clock::time_point begun_;  // when work on it began
  double lastMs_ = 0;       // how long the last result made with a processor free took
  uint64_t requested_ = 0;  // the latest request's number
  uint64_t taken_ = 0;      // the latest request taken or dropped
  uint64_t done_ = 0;       // the latest request whose result is made
  bool working_ = false;
  bool stopping_ = false;
  bool changed_ = false;
  std::exception_ptr error_;
  std::function<void()> hook_;
  // Set when the request being worked on has been replaced or dropped.
  std::atomic<bool> cancel_{false};
  // Where the result is made; its processing object runs the operations.
  TImageView result_;
  std::thread thread_;  // last: it uses everything above; made by the first Start
};
