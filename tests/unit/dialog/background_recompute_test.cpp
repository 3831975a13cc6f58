// The after image made on a thread of its own: only the latest request's
// result is handed out, a new request stops the work on the one before, and
// an error reaches the one who takes the result.
#include "dialog/background_recompute.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/workers.h"
#include "support/synthetic_scene.h"

namespace {

std::vector<uint8_t> Pixels(const SystemBitmap& b) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < b.Height(); ++y)
    bytes.insert(bytes.end(), b.ScanLine(y), b.ScanLine(y) + 3 * b.Width());
  return bytes;
}

class BackgroundRecomputeTest : public ::testing::Test {
 protected:
  BackgroundRecomputeTest() {
    synthetic::Paint(source.IEBitmap(), 320, 200);
    source.Update();
  }

  std::vector<uint8_t> Expected(int lightness) {
    TImageView reference;
    reference.Bitmap()->Assign(*source.Bitmap());
    reference.Update();
    reference.Proc().HSLvar(0, 0, lightness);
    return Pixels(*reference.Bitmap());
  }
  static TBackgroundRecompute::Operation Lightness(int value) {
    return [value](TImageProc& proc) { proc.HSLvar(0, 0, value); };
  }

  TImageView source;
  SystemBitmap target;
  TBackgroundRecompute recompute;
};

TEST_F(BackgroundRecomputeTest, TakeHandsOutTheLatestRequestOnlyAndThenNothing) {
  EXPECT_FALSE(recompute.Pending());
  EXPECT_FALSE(recompute.Take(target));
  for (int value : {10, 20, 30}) recompute.Start(*source.Bitmap(), Lightness(value));
  EXPECT_TRUE(recompute.Pending());
  EXPECT_TRUE(recompute.Take(target));
  EXPECT_EQ(Pixels(target), Expected(30));
  EXPECT_FALSE(recompute.Pending());
  EXPECT_FALSE(recompute.Ready());
  const std::vector<uint8_t> taken = Pixels(target);
  EXPECT_FALSE(recompute.Take(target));
  EXPECT_EQ(Pixels(target), taken);
  // The source is only read.
  EXPECT_NE(Pixels(*source.Bitmap()), taken);
}

TEST_F(BackgroundRecomputeTest, ANewRequestStopsTheRowsOfTheOneBeingMade) {
  // The first request's rows go in order on the recompute's thread (a progress
  // handler makes them so); after its tenth row it is replaced.
  std::atomic<int> firstRows{0};
  std::atomic<bool> secondBegun{false};
  recompute.Proc().OnProgress = [&](void*, int) {
    if (secondBegun) return;
    if (++firstRows == 10)
      recompute.Start(*source.Bitmap(), [&](TImageProc& proc) {
        secondBegun = true;
        proc.HSLvar(0, 0, -40);
      });
  };
  recompute.Start(*source.Bitmap(), Lightness(40));
  EXPECT_TRUE(recompute.Take(target));
  EXPECT_EQ(firstRows, 10);  // not one row more of the first
  EXPECT_EQ(Pixels(target), Expected(-40));
  recompute.Proc().OnProgress = nullptr;
}

TEST_F(BackgroundRecomputeTest, AWaitBeginsTheWorkAgainOnEveryProcessorWhenThatIsSooner) {
  if (HardwareThreads() < 2) GTEST_SKIP() << "one processor: nothing is left free";
  // The first result ever: nothing tells how long it takes, so work that
  // has begun with a processor left free begins again on all of them.
  std::vector<int> threads;  // as each run of the operation found them
  std::atomic<bool> begun{false};
  recompute.Start(*source.Bitmap(), [&](TImageProc& proc) {
    threads.push_back(proc.MaxThreads);
    begun = true;
    // Long enough for Take to come while this run is on.
    if (threads.size() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    proc.HSLvar(0, 0, 25);
  });
  while (!begun) std::this_thread::yield();
  EXPECT_TRUE(recompute.Take(target));
  EXPECT_EQ(threads, (std::vector<int>{HardwareThreads() - 1, 0}));
  EXPECT_EQ(Pixels(target), Expected(25));
  // A request not begun yet is made on every processor; one begun already is
  // begun again, since no result made with a processor free has told how long
  // one takes.
  threads.clear();
  recompute.Start(*source.Bitmap(), [&](TImageProc& proc) {
    threads.push_back(proc.MaxThreads);
    // A run begun before Take must still be on when Take comes, or there is
    // nothing left to begin again (on a busy machine the thread may finish
    // this small image before the test's own thread runs again).
    if (threads.size() == 1 && proc.MaxThreads != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    proc.HSLvar(0, 0, 30);
  });
  EXPECT_TRUE(recompute.Take(target));
  EXPECT_EQ(Pixels(target), Expected(30));
  ASSERT_FALSE(threads.empty());
  EXPECT_EQ(threads.back(), 0);
}

TEST_F(BackgroundRecomputeTest, TheReadyHookTellsOfTheLatestResultOnly) {
  std::atomic<int> told{0};
  recompute.SetReadyHook([&] { ++told; });
  recompute.Start(*source.Bitmap(), Lightness(5));
  recompute.Take(target);
  EXPECT_EQ(told, 1);
  // Long enough for Cancel to come before this result is made.
  recompute.Start(*source.Bitmap(), [](TImageProc& proc) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    proc.HSLvar(0, 0, 6);
  });
  recompute.Cancel();
  EXPECT_FALSE(recompute.Pending());
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(recompute.Take(target));
  recompute.SetReadyHook(nullptr);
}

TEST_F(BackgroundRecomputeTest, AnErrorReachesTakeAndLeavesTheTargetAsItWas) {
  recompute.Start(*source.Bitmap(), [](TImageProc&) { throw std::runtime_error("No space left"); });
  const std::vector<uint8_t> untouched = Pixels(target);
  EXPECT_THROW(recompute.Take(target), std::runtime_error);
  EXPECT_EQ(Pixels(target), untouched);
  EXPECT_FALSE(recompute.Pending());
  // The next request is made as usual.
  recompute.Start(*source.Bitmap(), Lightness(12));
  EXPECT_TRUE(recompute.Take(target));
  EXPECT_EQ(Pixels(target), Expected(12));
}

TEST_F(BackgroundRecomputeTest, AnImageTheOperationRefusesIsCopiedUnchanged) {
  SystemBitmap& bilevel = *source.Bitmap();
  bilevel.SetPixelFormat(SysPixelFormat::Bit1);
  bilevel.SetSize(20, 9);
  for (int y = 0; y < 9; ++y) bilevel.ScanLine(y)[0] = static_cast<uint8_t>(0x5A + y);
  recompute.Start(bilevel, Lightness(50));
  EXPECT_FALSE(recompute.Take(target));
  EXPECT_EQ(target.PixelFormat(), SysPixelFormat::Bit1);
  for (int y = 0; y < 9; ++y) EXPECT_EQ(target.ScanLine(y)[0], 0x5A + y);
}

}  // namespace
