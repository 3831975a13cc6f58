// Changes over a photograph larger than the views: each one previews at the
// shown size at once; the full-size after image is made in the background,
// only for the latest change, and is in place once OK has closed the dialog.
// A drag's moves only preview: its full-size work starts when it ends.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "dialog/nearestsample.h"
#include "dialog/tintwisebox_driver.h"
#include "dialog/uTintwiseBox.h"
#include "support/synthetic_scene.h"

namespace {

std::vector<uint8_t> Pixels(const SystemBitmap& b) {
  std::vector<uint8_t> bytes;
  const int rowBytes = (b.Width() * b.BitCount() + 7) / 8;
  for (int y = 0; y < b.Height(); ++y)
    bytes.insert(bytes.end(), b.ScanLine(y), b.ScanLine(y) + rowBytes);
  return bytes;
}

class TintwiseBoxDragTest : public ::testing::Test {
 protected:
  TintwiseBoxDragTest() : driver(box) {
    synthetic::Paint(box.imgSource.IEBitmap(), 400, 300);
    box.imgSource.Update();
    box.imgDest.OnImageChange = [this](TControl*) { ++recomputes; };
    box.Show();
    driver.ClickTab(1);
    recomputes = 0;
  }
  // The before image through HSLvar in a view of its own.
  SystemBitmap ExpectedHSLImage(int hue, int saturation, int lightness) {
    TImageView reference;
    reference.Bitmap()->Assign(*box.imgSource.Bitmap());
    reference.Update();
    reference.Proc().HSLvar(hue, saturation, lightness);
    return *reference.Bitmap();
  }
  std::vector<uint8_t> ExpectedHSL(int hue, int saturation, int lightness) {
    return Pixels(ExpectedHSLImage(hue, saturation, lightness));
  }
  std::vector<uint8_t> After() { return Pixels(*box.imgDest.Bitmap()); }
  std::vector<uint8_t> Before() { return Pixels(*box.imgSource.Bitmap()); }
  // What the after view shows of a full-size image.
  std::vector<uint8_t> ShownOf(const SystemBitmap& image) {
    const TBounds r = box.imgDest.ImageRect();
    return Pixels(SampleNearest(image, r.Width, r.Height));
  }

  TfTintwiseBox box;
  DialogDriver driver;
  int recomputes = 0;  // full-size results that became the after image
};

TEST_F(TintwiseBoxDragTest, MovesPreviewWhatTheFullResultWillShowAndTheReleaseStartsIt) {
  TSCTrackbar& hue = box.TrackBar6;
  driver.Hold(hue, {hue.PixelOf(0), hue.PixelOf(40), hue.PixelOf(90)});
  const int position = hue.Position();
  ASSERT_NE(position, 0);
  EXPECT_EQ(box.Edit6.Value(), position);  // the fields follow at once
  // The after image waits for the end of the drag: it is the before image, not even copied.
  box.TakeRecompute();
  EXPECT_FALSE(box.imgDest.ShowsOwnImage());
  ASSERT_TRUE(box.imgDest.ShowsPreview());
  const std::vector<uint8_t> preview = Pixels(box.imgDest.Display());
  const SystemBitmap expected = ExpectedHSLImage(position, 0, 0);
  EXPECT_EQ(preview, ShownOf(expected));

  driver.Release(hue, hue.PixelOf(90));
  EXPECT_TRUE(box.imgDest.ShowsPreview());  // until the full-size result is in
  box.FinishRecompute();
  EXPECT_EQ(recomputes, 1);
  EXPECT_EQ(After(), Pixels(expected));
  EXPECT_FALSE(box.imgDest.ShowsPreview());
  EXPECT_EQ(Pixels(box.imgDest.Display()), preview);  // nothing changes on the screen
}

TEST_F(TintwiseBoxDragTest, AReleaseAtANewPositionRecomputesOnceForIt) {
  TSCTrackbar& lightness = box.TrackBar4;
  driver.Hold(lightness, {lightness.PixelOf(0), lightness.PixelOf(30)});
  driver.Release(lightness, lightness.PixelOf(-20));
  box.FinishRecompute();
  EXPECT_EQ(recomputes, 1);
  EXPECT_EQ(After(), ExpectedHSL(0, 0, lightness.Position()));
}

TEST_F(TintwiseBoxDragTest, OkOrLosingThePointerDuringADragLeavesTheFullResult) {
  TSCTrackbar& saturation = box.TrackBar5;
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "capture lost");
    box.Show();
    driver.ClickTab(1);
    driver.Hold(saturation, {saturation.PixelOf(0), saturation.PixelOf(ok ? 50 : -70)});
    if (ok) {
      box.SCSpeedButton1Click(nullptr);  // whatever reaches OK while the slider is held
    } else {
      saturation.MouseCaptureLost();
      box.FinishRecompute();
    }
    EXPECT_EQ(After(), ExpectedHSL(0, saturation.Position(), 0));
    EXPECT_FALSE(box.imgDest.ShowsPreview());
    EXPECT_EQ(box.Accepted(), ok);
  }
}

TEST_F(TintwiseBoxDragTest, AKeyDuringADragStartsItsFullResultAtOnce) {
  TSCTrackbar& hue = box.TrackBar6;
  driver.Hold(hue, {hue.PixelOf(0), hue.PixelOf(60)});
  driver.Press(Key::Right);
  EXPECT_TRUE(box.imgDest.ShowsPreview());
  EXPECT_EQ(Pixels(box.imgDest.Display()), ShownOf(ExpectedHSLImage(hue.Position(), 0, 0)));
  // Started without waiting for the drag to end.
  box.FinishRecompute();
  EXPECT_EQ(recomputes, 1);
  EXPECT_FALSE(box.imgDest.ShowsPreview());
  EXPECT_EQ(After(), ExpectedHSL(hue.Position(), 0, 0));
  // The drag goes on with previews.
  hue.MouseMove(hue.PixelOf(-30), hue.Height() / 2);
  EXPECT_TRUE(box.imgDest.ShowsPreview());
  box.TakeRecompute();
  EXPECT_EQ(recomputes, 1);
}

TEST_F(TintwiseBoxDragTest, ChangesInQuickSuccessionPreviewEachAndMakeOnlyTheLatestInFull) {
  TSCTrackbar& lightness = box.TrackBar4;
  int previews = 0;
  box.imgDest.OnRepaint = [&] { previews += box.imgDest.ShowsPreview() ? 1 : 0; };
  driver.Click(lightness);
  for (int i = 0; i < 6; ++i) {
    driver.Press(Key::Right);
    EXPECT_EQ(Pixels(box.imgDest.Display()), ShownOf(ExpectedHSLImage(0, 0, lightness.Position())))
        << lightness.Position();
  }
  EXPECT_EQ(previews, 6);
  box.FinishRecompute();
  EXPECT_EQ(recomputes, 1);
  EXPECT_EQ(box.RecomputeProc().UndoList().back().Caption,
            "HSLvar 0,0," + std::to_string(lightness.Position()));
  EXPECT_EQ(After(), ExpectedHSL(0, 0, lightness.Position()));
  // Taking a finished result twice changes nothing.
  box.TakeRecompute();
  box.FinishRecompute();
  EXPECT_EQ(recomputes, 1);
}

TEST_F(TintwiseBoxDragTest, AFailedRecomputeLeavesTheUnchangedImageNotAHalfDoneOne) {
  const std::vector<uint8_t> before = Before();
  box.RecomputeProc().OnProgress = [](void*, int per) {
    if (per > 30) throw std::runtime_error("No space left");
  };
  TSCTrackbar& hue = box.TrackBar6;
  driver.Hold(hue, {hue.PixelOf(0), hue.PixelOf(80)});
  driver.Release(hue, hue.PixelOf(80));
  EXPECT_THROW(box.FinishRecompute(), std::runtime_error);
  EXPECT_FALSE(box.imgDest.ShowsPreview());
  EXPECT_EQ(Pixels(box.imgDest.Display()), Pixels(box.imgSource.Display()));
  box.RecomputeProc().OnProgress = nullptr;
  box.SCSpeedButton1Click(nullptr);  // nothing is owed any more: OK goes through
  EXPECT_TRUE(box.Accepted());
  EXPECT_FALSE(box.Visible);
  box.CompleteAfterImage();
  EXPECT_EQ(After(), before);
  EXPECT_EQ(recomputes, 0);
}

}  // namespace
