#include "dialog/background_recompute.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/workers.h"

namespace {
// Bytes one worker copies at a time: a few hundred of them for a photograph.
constexpr int64_t kCopyChunk = 256 * 1024;

// The threads the work may use: one processor is left to the dialog's thread
// (and, under Wine, to its server), which would otherwise wait for a slice to
// answer the next change. On two processors a step then repaints within 1-2
// ms rather than 7-8 ms after a drag's release.
int ThreadsLeavingOne() {
  return std::max(1, HardwareThreads() - 1);
}

// to becomes a copy of from, its pixels copied on the workers, unless cancel
// comes first. A bitmap of another size or format gets memory of the new size
// first; one of the same keeps its memory (a photograph's copy into fresh
// memory costs more in page faults than the copy itself).
void CopyBitmap(const SystemBitmap& from, SystemBitmap& to, int threads,
                const std::atomic<bool>& cancel) {
  if (to.Width() != from.Width() || to.Height() != from.Height() ||
      to.PixelFormat() != from.PixelFormat())
    to = SystemBitmap(from.Width(), from.Height(), from.PixelFormat());
  std::copy(from.Palette(), from.Palette() + 256, to.Palette());
  const uint8_t* source = from.Bits();
  uint8_t* target = to.Bits();
  SharedWorkers().ParallelFor(
      int64_t{from.Stride()} * from.Height(), kCopyChunk,
      [&](int64_t begin, int64_t end) {
        if (cancel.load(std::memory_order_relaxed)) return;
        std::memcpy(target + begin, source + begin, static_cast<size_t>(end - begin));
      },
      threads);
}

double MsSince(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}
}  // namespace

TBackgroundRecompute::TBackgroundRecompute() {
  TImageProc& proc = result_.Proc();
  // Nothing applies the undo copy of a recompute; a temporary file of the
  // size of a photograph would cost more than the operation itself.
  proc.UndoLocation = ieHeap;
  proc.Cancel = &cancel_;
}

TBackgroundRecompute::~TBackgroundRecompute() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    cancel_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TBackgroundRecompute::SetReadyHook(std::function<void()> hook) {
  const std::lock_guard<std::mutex> lock(mutex_);
  hook_ = std::move(hook);
}

void TBackgroundRecompute::Start(const SystemBitmap& source, Operation operation) {
  // Made with the first request, not with the dialog: under Wine a thread
  // takes about a millisecond to make, which the dialog's opening would wait for.
  if (!thread_.joinable()) thread_ = std::thread([this] { Main(); });
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    next_ = Request{&source, std::move(operation), ++requested_, ThreadsLeavingOne()};
    cancel_ = true;
  }
  wake_.notify_one();
}

void TBackgroundRecompute::Cancel() {
  std::unique_lock<std::mutex> lock(mutex_);
  taken_ = requested_;
  next_.reset();
  cancel_ = true;
  made_.wait(lock, [this] { return !working_; });
}

bool TBackgroundRecompute::Pending() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return taken_ != requested_;
}

bool TBackgroundRecompute::Ready() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return taken_ != requested_ && done_ == requested_;
}

bool TBackgroundRecompute::Take(SystemBitmap& target) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (taken_ == requested_) return false;
  if (done_ != requested_) HurryLocked();
  made_.wait(lock, [this] { return done_ == requested_; });
  taken_ = requested_;
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  std::swap(*result_.Bitmap(), target);
  return changed_;
}

void TBackgroundRecompute::HurryLocked() {
  const int all = HardwareThreads();
  if (next_) {
    next_->threads = 0;
    return;
  }
  if (!working_ || !current_ || current_->number != requested_ || current_->threads == 0 ||
      current_->threads >= all)
    return;
  // With L of N processors a result that took T takes T * L / N anew, against
  // T - elapsed to go.
  const double fewer = static_cast<double>(current_->threads) / all;
  if (lastMs_ > 0 && MsSince(begun_) >= lastMs_ * (1 - fewer)) return;
  Request again = *current_;
  again.number = ++requested_;
  again.threads = 0;
  next_ = std::move(again);
  cancel_ = true;
  wake_.notify_one();
}

void TBackgroundRecompute::Release() {
  Cancel();
  *result_.Bitmap() = SystemBitmap();
  result_.Update();
  result_.Proc().ClearUndo();
}

bool TBackgroundRecompute::Make(const Request& request) {
  result_.Proc().MaxThreads = request.threads;
  CopyBitmap(*request.source, *result_.Bitmap(), request.threads, cancel_);
  if (cancel_) return false;
  // The processing frame refreshes its view and tells of the change when the
  // operation has run: a refused image is not changed.
  bool changed = false;
  result_.OnImageChange = [&changed](TControl*) { changed = true; };
  result_.Update();
  request.operation(result_.Proc());
  result_.OnImageChange = nullptr;
  return changed;
}

void TBackgroundRecompute::Main() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || next_.has_value(); });
    if (stopping_) return;
    const Request request = std::move(*next_);
    next_.reset();
    current_ = request;
    begun_ = std::chrono::steady_clock::now();
    cancel_ = false;
    working_ = true;
    lock.unlock();
    bool changed = false;
    std::exception_ptr error;
    try {
      changed = Make(request);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    working_ = false;
    current_.reset();
    // Only the latest request counts, and only while it is wanted.
    if (request.number == requested_ && taken_ != requested_) {
      done_ = request.number;
      if (request.threads != 0 && !error) lastMs_ = MsSince(begun_);
      changed_ = changed;
      error_ = error;
      if (hook_) hook_();
    }
    made_.notify_all();
  }
}
