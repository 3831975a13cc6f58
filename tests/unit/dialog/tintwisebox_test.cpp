// The colour-control dialog's model: layout, the coupling of sliders, fields
// and views, the recompute rule, Reset, OK and Cancel, played through the
// user's actions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dialog/errortext.h"
#include "dialog/tintwisebox_driver.h"
#include "dialog/uTintwiseBox.h"

namespace {

// Both sizes fit in one byte, as Snapshot needs for the first two bytes it stores. A 24-bit row is
// 37 * 3 = 111 bytes, which is not a multiple of four.
constexpr int kWidth = 37, kHeight = 23;

// A picture with every channel varying, saturated and grey pixels among them.
void PaintTestImage(SystemBitmap& bitmap) {
  bitmap.SetPixelFormat(SysPixelFormat::Bit24);
  bitmap.SetSize(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; x < kWidth; ++x, p += 3) {
      // The casts wrap at the edges: at x = 36, y = 22 blue comes to 274 and is stored as 18, and
      // at x = 0, y = 22 red comes to 277 and is stored as 21.
      p[0] = static_cast<uint8_t>(x * 7 + y);        // blue
      p[1] = static_cast<uint8_t>(y * 11);           // green
      p[2] = static_cast<uint8_t>(255 - x * 5 + y);  // red
      // The diagonal is grey, from 0 in the corner to 220 at x = y = 22, the last row.
      if (x == y) p[0] = p[1] = p[2] = static_cast<uint8_t>(x * 10);
    }
  }
}

// The samples of an image's alpha channel, row by row.
std::vector<uint8_t> AlphaOf(TIEBitmap& image) {
  // One byte is read per sample, so the channel must be 8 bits deep. AlphaChannel() gives an image
  // without a channel a new one, so a test that cares whether there was one asks HasAlphaChannel()
  // first.
  std::vector<uint8_t> bytes;
  TIEBitmap& a = *image.AlphaChannel();
  for (int y = 0; y < a.Height(); ++y)
    bytes.insert(bytes.end(), a.RowPointer(y), a.RowPointer(y) + a.Width());
  return bytes;
}

// Width, height, format and the pixels of every row (padding left out).
std::vector<uint8_t> Snapshot(const SystemBitmap& bitmap) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(bitmap.Width()),
                                static_cast<uint8_t>(bitmap.Height()),
                                static_cast<uint8_t>(bitmap.PixelFormat())};
  // Bits are rounded up to whole bytes: 37 pixels of 24 bits give 111, and 20 bilevel pixels give
  // 27 / 8 = 3.
  const int rowBytes = (bitmap.Width() * bitmap.BitCount() + 7) / 8;
  for (int y = 0; y < bitmap.Height(); ++y)
    bytes.insert(bytes.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + rowBytes);
  return bytes;
}

// Each test gets a dialog of its own with a painted before image. The after view is compared with
// a reference image made in a separate view, and the two counters tell previews from full-size
// work.
class TintwiseBoxTest : public ::testing::Test {
 protected:
  TintwiseBoxTest() : driver(box) {
    PaintTestImage(*box.imgSource.Bitmap());
    box.imgSource.Update();
    box.imgDest.OnImageChange = [this](TControl*) { ++recomputes; };
    box.imgDest.OnRepaint = [this] { previews += box.imgDest.ShowsPreview() ? 1 : 0; };
  }
  void ShowDialog() {
    box.Show();
    // Show itself raises OnImageChange once, so the counters restart after it. A test that counts
    // what Show does calls box.Show() directly.
    recomputes = previews = 0;
  }
  std::vector<uint8_t> Before() { return Snapshot(*box.imgSource.Bitmap()); }
  // The after image once the full-size result of the latest change is in.
  std::vector<uint8_t> After() {
    // Work still running in the background is brought in here, so this call can raise recomputes.
    // Read the counter after it, not before.
    box.FinishRecompute();
    return Snapshot(*box.imgDest.Bitmap());
  }
  // What the views paint.
  std::vector<uint8_t> ShownBefore() { return Snapshot(box.imgSource.Display()); }
  // Nothing is waited for here: while a preview is up, this is the preview, whereas After() reads
  // the full-size bitmap.
  std::vector<uint8_t> ShownAfter() { return Snapshot(box.imgDest.Display()); }
  // The before image through one operation in a view of its own.
  std::vector<uint8_t> ExpectedRGB(int r, int g, int b) {
    // The operation runs on a fresh copy of the before image, so the expected pixels carry nothing
    // over from earlier changes.
    TImageView reference;
    reference.Bitmap()->Assign(*box.imgSource.Bitmap());
    reference.Update();
    reference.Proc().IntensityRGBall(r, g, b);
    return Snapshot(*reference.Bitmap());
  }
  // The arguments are the positions of TrackBar6, TrackBar5 and TrackBar4, in that order.
  std::vector<uint8_t> ExpectedHSL(int hue, int saturation, int lightness) {
    TImageView reference;
    reference.Bitmap()->Assign(*box.imgSource.Bitmap());
    reference.Update();
    reference.Proc().HSLvar(hue, saturation, lightness);
    return Snapshot(*reference.Bitmap());
  }
  // The caption of the operation that last ran on the after image.
  std::string LastOperation() {
    // The pending work has to finish before the last undo entry is read, or the entry could belong
    // to an earlier change. An empty list, where no operation ran, gives an empty string.
    box.FinishRecompute();
    const auto& undo = box.RecomputeProc().UndoList();
    return undo.empty() ? "" : undo.back().Caption;
  }
  // Keys on the focused slider until it stands at target (or it does not move).
  void KeyTo(TSCTrackbar& slider, int target) {
    // Keys go to the focused control, not to the slider passed in, so the caller focuses it first
    // with a click or a drag. The bound of 512 covers the longest way, 510 single steps from -255
    // to 255.
    for (int n = 0; n < 512 && slider.Position() != target; ++n)
      driver.Press(slider.Position() < target ? Key::Right : Key::Left);
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(slider.Position(), target) << slider.Name;
  }

  // Declared before driver, which is constructed with a reference to it.
  TfTintwiseBox box;
  DialogDriver driver;
  // Full-size results that became the after image, and changes shown as previews.
  int recomputes = 0;
  int previews = 0;
};

std::vector<std::string> TabWalk(TfTintwiseBox& box) {
  std::vector<std::string> names;
  for (const TControl* c : box.Focus().TabOrderList()) names.push_back(c->Name);
  return names;
}

TEST_F(TintwiseBoxTest, LayoutAsCreated) {
  EXPECT_EQ(box.Bounds(), (TBounds{0, 0, 449, 404}));
  EXPECT_EQ(box.BorderStyle, bsNone);
  EXPECT_EQ(box.Font, (TFont{u"宋体", -12, kGb2312Charset, clWindowText}));
  EXPECT_EQ(box.SCSpeedButton1.Caption, u"确  定");
  EXPECT_EQ(box.SCSpeedButton2.Caption, u"取  消");
  EXPECT_EQ(box.SCSpeedButton1.EffectiveFont(), box.Font);
  EXPECT_EQ(box.Label14.EffectiveFont().Name, u"Tahoma");
  // A new dialog stands on the second page; showing it switches to the first, as the next test
  // checks.
  EXPECT_EQ(box.pagecontrol1.ActivePage(), &box.AdvTabSheet2);
  EXPECT_EQ(box.AdvTabSheet1.Caption, u"RGB模式");
  EXPECT_EQ(box.AdvTabSheet2.PageIndex(), 1);
  // Every view holds a placeholder of its own size.
  EXPECT_EQ(box.imgDest.Bitmap()->Width(), 189);
  EXPECT_EQ(box.imgDest.Bitmap()->Height(), 141);
  // Each row of a page is found where it is laid out, in dialog coordinates.
  const struct {
    int x, y;
    const TControl* control;
  } hits[] = {{29 + 1 + 304 + 5, 202 + 21 + 16 + 5, &box.Edit6},
              {29 + 1 + 48 + 100, 202 + 21 + 60 + 5, &box.TrackBar4},
              {253 + 5, 354 + 5, &box.SCSpeedButton1},
              {31 + 5, 52 + 5, &box.imgSource}};
  // Addresses are compared, so a hit on the page or the dialog behind the control fails. The first
  // point, 339, 244, is Edit6's place plus 5 pixels each way, to land inside its edge.
  for (const auto& hit : hits) EXPECT_EQ(&driver.ControlAt(hit.x, hit.y), hit.control) << hit.x;
  for (TRzNumericEdit* e : {&box.Edit1, &box.Edit4}) EXPECT_EQ(e->Text(), u"0");
  // The field and its slider have different ranges: Trackbar3 stops at 255, short of 500, but also
  // goes below 0. The tests on typing past the end and on leaving a field rest on these gaps.
  EXPECT_EQ(box.Edit3.Min, 0);
  EXPECT_EQ(box.Edit3.Max, 500);
  EXPECT_EQ(box.TrackBar5.Min(), -255);
  EXPECT_EQ(box.TrackBar5.Max(), 255);
}

TEST_F(TintwiseBoxTest, ShowingActivatesTheRgbPageAndShowsTheBeforeImageInTheAfterView) {
  // Taken before Show, so that the comparison below can tell a full-size bitmap left alone from
  // one that was copied at once.
  const std::vector<uint8_t> placeholder = After();
  box.Show();
  EXPECT_EQ(box.pagecontrol1.ActivePageIndex(), 0);
  EXPECT_EQ(box.imgDest.ImageRect(), box.imgSource.ImageRect());
  EXPECT_EQ(ShownAfter(), ShownBefore());
  EXPECT_EQ(recomputes, 1);  // the image-changed notification of the first copy
  EXPECT_TRUE(box.RecomputeProc().UndoList().empty());  // no operation ran
  EXPECT_EQ(box.Focus().Focused(), &box.pagecontrol1);
  // Nothing is copied until a change needs the after image.
  EXPECT_EQ(After(), placeholder);
  // Then it is a copy of its own: the before image stays as it was.
  const std::vector<uint8_t> before = Before();
  // Going to 9 and back to 0 forces a full-size after image while its expected pixels are still
  // those of the before image.
  driver.Click(box.Trackbar1);
  KeyTo(box.Trackbar1, 9);
  KeyTo(box.Trackbar1, 0);
  EXPECT_EQ(After(), before);
  EXPECT_NE(box.imgDest.Bitmap()->Bits(), box.imgSource.Bitmap()->Bits());
  // Flipping every bit of a byte is certain to change it, so pixels shared by the two views would
  // show up in Before().
  box.imgDest.Bitmap()->ScanLine(0)[0] ^= 0xFF;
  EXPECT_EQ(Before(), before);
}

TEST_F(TintwiseBoxTest, ClosingWithoutAChangeHandsTheBeforeImageToTheAfterView) {
  TIEBitmap& alpha = *box.imgSource.IEBitmap().AlphaChannel();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) alpha.RowPointer(y)[x] = static_cast<uint8_t>(x * 6 + y);
  // The largest sample is 36 * 6 + 22 = 238, so no pixel is fully opaque. The flag is set by hand
  // because the samples were written straight into the rows.
  alpha.AllOpaque = false;
  const std::vector<uint8_t> before = Before();
  const std::vector<uint8_t> beforeAlpha = AlphaOf(box.imgSource.IEBitmap());
  ShowDialog();
  driver.Click(box.SCSpeedButton1);
  box.CompleteAfterImage();
  EXPECT_TRUE(box.imgDest.ShowsOwnImage());
  EXPECT_EQ(After(), before);
  EXPECT_EQ(box.imgDest.IEBitmap().Width(), kWidth);
  // Asked before AlphaOf, whose call to AlphaChannel() would supply a channel if the copy had
  // none.
  ASSERT_TRUE(box.imgDest.IEBitmap().HasAlphaChannel());
  EXPECT_EQ(AlphaOf(box.imgDest.IEBitmap()), beforeAlpha);
  EXPECT_FALSE(box.imgDest.IEBitmap().AlphaChannel()->AllOpaque);
  EXPECT_EQ(recomputes, 0);
  // Once the after image is its own, completing it changes nothing.
  box.CompleteAfterImage();
  EXPECT_EQ(After(), before);
}

TEST_F(TintwiseBoxTest, ClosingAfterAChangeKeepsItsResult) {
  ShowDialog();
  driver.Click(box.Trackbar1);
  KeyTo(box.Trackbar1, -20);
  const std::vector<uint8_t> before = Before();
  driver.Click(box.SCSpeedButton1);
  box.CompleteAfterImage();
  // The expected image is computed from imgSource after the close, so a source changed along with
  // the result could go unnoticed here; the comparison with the earlier snapshot rules that out.
  EXPECT_EQ(After(), ExpectedRGB(-20, 0, 0));
  EXPECT_EQ(Before(), before);
  // The recompute's own image and undo copy are freed for the save.
  EXPECT_TRUE(box.RecomputeProc().UndoList().empty());
  EXPECT_EQ(box.RecomputeProc().Target().Width(), 0);
}

TEST_F(TintwiseBoxTest, TabWalksThePageControlThenTheFieldsThenTheSliders) {
  ShowDialog();
  EXPECT_EQ(TabWalk(box), (std::vector<std::string>{"pagecontrol1", "Edit2", "Edit1", "Edit3",
                                                    "Trackbar1", "Trackbar2", "Trackbar3"}));
  driver.ClickTab(1);
  EXPECT_EQ(TabWalk(box), (std::vector<std::string>{"pagecontrol1", "Edit5", "Edit6", "Edit4",
                                                    "TrackBar6", "TrackBar5", "TrackBar4"}));
  driver.Tab();
  EXPECT_EQ(box.Focus().Focused(), &box.Edit5);
  // Two steps back: from Edit5 to the page control, then round the start of the order to its last
  // entry.
  driver.Tab(true);
  driver.Tab(true);
  EXPECT_EQ(box.Focus().Focused(), &box.TrackBar4);
  EXPECT_EQ(previews, 0);  // switching pages and moving the focus compute nothing
}

TEST_F(TintwiseBoxTest, RedReachesFortyThroughOtherPositions) {
  ShowDialog();
  driver.Click(box.Edit2);
  // Home, then End with shift held, selects the whole text, so the typed number replaces it.
  driver.Press(Key::Home);
  driver.Press(Key::End, true);
  driver.Type(u"-30");
  driver.Click(box.Edit3);
  driver.Press(Key::Home);
  driver.Press(Key::End, true);
  driver.Type(u"20");
  TSCTrackbar& red = box.Trackbar1;
  // The way through 100 and -60 must leave no trace: the result depends on where the three sliders
  // end, not on the positions passed.
  driver.Drag(red, {red.PixelOf(0), red.PixelOf(100), red.PixelOf(-60), red.PixelOf(45)});
  ASSERT_NE(red.Position(), 40);  // 40 lies between two pixels of the track
  KeyTo(red, 40);
  EXPECT_EQ(box.Edit1.Text(), u"40");
  EXPECT_EQ(LastOperation(), "IntensityRGBall 40,-30,20");
  EXPECT_EQ(After(), ExpectedRGB(40, -30, 20));
  EXPECT_NE(After(), Before());
}

TEST_F(TintwiseBoxTest, AnHslMoveDiscardsTheRgbResult) {
  ShowDialog();
  driver.Click(box.Trackbar1);  // the middle of the track is 0: no change
  KeyTo(box.Trackbar1, 25);
  driver.ClickTab(1);
  EXPECT_EQ(After(), ExpectedRGB(25, 0, 0));  // switching pages keeps the result
  driver.Click(box.TrackBar6);
  KeyTo(box.TrackBar6, -35);
  // The red slider still stands at 25, yet its effect is gone from the image: an HSL change starts
  // again from the before image and not from the RGB result.
  EXPECT_EQ(box.Trackbar1.Position(), 25);
  EXPECT_EQ(LastOperation(), "HSLvar -35,0,0");
  EXPECT_EQ(After(), ExpectedHSL(-35, 0, 0));
  EXPECT_NE(After(), ExpectedRGB(25, 0, 0));
}

TEST_F(TintwiseBoxTest, EveryFieldMovesItsOwnSlider) {
  // The captions pin which argument each field feeds. Edit4 is the third one of HSLvar and Edit6
  // the first, the reverse of the RGB page's order.
  const struct {
    int page;
    TRzNumericEdit* field;
    TSCTrackbar* slider;
    const char* operation;
  } rows[] = {{0, &box.Edit1, &box.Trackbar1, "IntensityRGBall 7,0,0"},
              {0, &box.Edit2, &box.Trackbar2, "IntensityRGBall 0,7,0"},
              {0, &box.Edit3, &box.Trackbar3, "IntensityRGBall 0,0,7"},
              {1, &box.Edit4, &box.TrackBar4, "HSLvar 0,0,7"},
              {1, &box.Edit5, &box.TrackBar5, "HSLvar 0,7,0"},
              {1, &box.Edit6, &box.TrackBar6, "HSLvar 7,0,0"}};
  ShowDialog();
  for (const auto& row : rows) {
    driver.ClickTab(row.page);
    driver.Click(*row.field);  // entering selects the whole text
    driver.Type(u"7");
    EXPECT_EQ(row.slider->Position(), 7) << row.field->Name;
    EXPECT_EQ(LastOperation(), row.operation);
    driver.Type(u"\b");  // empty: the field's minimum comes in at once
    EXPECT_EQ(row.field->Text(), row.field->Min == 0 ? u"0" : u"-100");
    driver.Tab();
    // Back to 0, or this row's value would appear among the zeros of the next row's caption.
    row.slider->SetPosition(0);
  }
}

TEST_F(TintwiseBoxTest, TypingPastTheSliderEndStopsAtTheEnd) {
  ShowDialog();
  driver.Click(box.Edit3);
  // 300 is within the field's own limit of 500, so it is the slider's end at 255 that stops it,
  // and the slider then writes 255 back into the field.
  driver.Type(u"300");
  EXPECT_EQ(box.Trackbar3.Position(), 255);
  EXPECT_EQ(box.Edit3.Text(), u"255");
  EXPECT_EQ(previews, 3);  // 3, 30, then 255
  EXPECT_EQ(LastOperation(), "IntensityRGBall 0,0,255");
  EXPECT_EQ(recomputes, 1);  // only the last one is made in full
  EXPECT_EQ(After(), ExpectedRGB(0, 0, 255));
}

TEST_F(TintwiseBoxTest, LeavingAFieldClampsItToItsRange) {
  ShowDialog();
  driver.Tab();
  driver.Tab();
  ASSERT_EQ(box.Focus().Focused(), &box.Edit1);
  driver.Type(u"150");
  EXPECT_EQ(box.Trackbar1.Position(), 150);
  EXPECT_EQ(LastOperation(), "IntensityRGBall 150,0,0");
  // Counts from here on what leaving does, without the previews of the typing. The slider accepted
  // 150; the field's limit of 100 is applied when the focus goes, and moves text and slider with
  // one preview.
  previews = 0;
  driver.Tab();
  EXPECT_EQ(box.Focus().Focused(), &box.Edit3);
  EXPECT_EQ(box.Edit1.Text(), u"100");
  EXPECT_EQ(box.Trackbar1.Position(), 100);
  EXPECT_EQ(previews, 1);
  EXPECT_EQ(After(), ExpectedRGB(100, 0, 0));
}

TEST_F(TintwiseBoxTest, ADraggedValueBelowTheFieldRangeBecomesItsMinimumOnLeaving) {
  ShowDialog();
  TSCTrackbar& blue = box.Trackbar3;
  driver.Drag(blue, {blue.PixelOf(-30), blue.PixelOf(-45)});
  KeyTo(blue, -50);
  EXPECT_EQ(box.Edit3.Text(), u"-50");
  previews = 0;
  driver.Click(box.Edit3);
  // Entering the field leaves the out-of-range -50 alone; the minimum of 0 is applied on the way
  // out.
  EXPECT_EQ(previews, 0);
  driver.Tab();
  EXPECT_EQ(box.Edit3.Text(), u"0");
  EXPECT_EQ(blue.Position(), 0);
  EXPECT_EQ(previews, 1);
  EXPECT_EQ(LastOperation(), "IntensityRGBall 0,0,0");
  // The operation does run with all three values at 0, and gives back the before image's pixels.
  EXPECT_EQ(After(), Before());
}

TEST_F(TintwiseBoxTest, ClearingAFieldPutsItsMinimumInWithOneRecompute) {
  ShowDialog();
  driver.Tab();
  ASSERT_EQ(box.Focus().Focused(), &box.Edit2);
  driver.Type(u"\b");
  EXPECT_EQ(box.Edit2.Text(), u"-100");
  EXPECT_EQ(box.Trackbar2.Position(), -100);
  // The new text and the slider's move to -100 count as one change, so neither sets off a second
  // preview through the other.
  EXPECT_EQ(previews, 1);
  EXPECT_EQ(LastOperation(), "IntensityRGBall 0,-100,0");
}

TEST_F(TintwiseBoxTest, PastedTextIsReadForItsDigits) {
  ShowDialog();
  driver.Tab();
  driver.Paste(u"1x2");  // replaces the selected "0"
  // The pasted text stays as it is, letter included, while its digits 1 and 2 are read together as
  // 12.
  EXPECT_EQ(box.Edit2.Text(), u"1x2");
  EXPECT_EQ(box.Trackbar2.Position(), 12);
  EXPECT_EQ(LastOperation(), "IntensityRGBall 0,12,0");
}

TEST_F(TintwiseBoxTest, ResetRecomputesOncePerSliderOffZero) {
  const struct {
    std::vector<TSCTrackbar*> moved;
    int recomputes;
    const char* last;
  } cases[] = {
      {{}, 0, ""},
      {{&box.Trackbar2}, 1, "IntensityRGBall 0,0,0"},
      {{&box.Trackbar1, &box.Trackbar3, &box.TrackBar5}, 3, "HSLvar 0,0,0"},
  };
  ShowDialog();
  for (const auto& c : cases) {
    int value = 10;
    // The sliders get 15, 20 and 25: none is 0, so Reset has to move each of them.
    for (TSCTrackbar* s : c.moved) s->SetPosition(value += 5);
    box.FinishRecompute();
    // Finishing the work and emptying the undo list first makes LastOperation() report what Reset
    // did; with no slider moved it must be empty.
    box.RecomputeProc().ClearUndo();
    previews = 0;
    driver.Click(box.Button1);
    EXPECT_EQ(previews, c.recomputes) << c.last;
    EXPECT_EQ(LastOperation(), c.last);
    EXPECT_EQ(ShownAfter(), ShownBefore());
    // In the first case no change has been made yet, so the full-size after image is still the
    // placeholder and cannot equal the before image.
    if (c.recomputes > 0) {
      EXPECT_EQ(After(), Before());
    }
    for (const TSCTrackbar* s : {&box.Trackbar1, &box.Trackbar2, &box.TrackBar5})
      EXPECT_EQ(s->Position(), 0);
  }
}

TEST_F(TintwiseBoxTest, ADragPreviewsOncePerDistinctPositionAndRecomputesOnceAtItsEnd) {
  ShowDialog();
  TSCTrackbar& s = box.TrackBar5;
  const std::vector<int> xs = {s.PixelOf(0), 140, 140, 141, 150, 150, 60, 60};
  std::vector<int> passed;
  for (int x : xs)
    if (const int p = s.PositionAt(x, 5); p != (passed.empty() ? 0 : passed.back()))
      passed.push_back(p);
  // Guards the test's own data: 140, 141, 150 and 60 must fall on four different positions for the
  // count of previews to mean anything.
  ASSERT_EQ(passed.size(), 4u);
  driver.ClickTab(1);
  // Drag takes an initializer_list, which cannot be made from a vector, hence the elements one by
  // one.
  driver.Drag(s, {xs[0], xs[1], xs[2], xs[3], xs[4], xs[5], xs[6], xs[7]});
  EXPECT_EQ(previews, 4);
  box.FinishRecompute();
  EXPECT_EQ(recomputes, 1);
  EXPECT_EQ(LastOperation(), "HSLvar 0," + std::to_string(passed.back()) + ",0");
  EXPECT_EQ(box.Edit5.Value(), passed.back());
  EXPECT_EQ(After(), ExpectedHSL(0, passed.back(), 0));
}

TEST_F(TintwiseBoxTest, OkAndCancelRecordTheChoiceAndClose) {
  const struct {
    TSCSpeedButton* button;
    bool accepted;
  } cases[] = {{&box.SCSpeedButton2, false}, {&box.SCSpeedButton1, true}};
  for (const auto& c : cases) {
    ShowDialog();
    int hidden = 0;
    // Set anew in each pass, since the handler refers to that pass's own counter.
    box.OnHide = [&] { ++hidden; };
    box.Trackbar1.SetPosition(30);
    // The full-size result is brought in before the click, so a recompute counted afterwards would
    // come from the closing itself.
    box.FinishRecompute();
    recomputes = 0;
    driver.Click(*c.button);
    EXPECT_EQ(box.Accepted(), c.accepted);
    EXPECT_EQ(hidden, 1);
    EXPECT_FALSE(box.Visible);
    // ModalResult is the same for both buttons; Accepted() is what tells OK from Cancel.
    EXPECT_EQ(box.ModalResult, mrCancel);
    EXPECT_EQ(recomputes, 0);
    EXPECT_EQ(After(), ExpectedRGB(30, 0, 0));  // the result stays for the save
    box.Trackbar1.SetPosition(0);
  }
}

TEST_F(TintwiseBoxTest, ABilevelImageStaysAnUnchangedCopy) {
  SystemBitmap& before = *box.imgSource.Bitmap();
  before.SetPixelFormat(SysPixelFormat::Bit1);
  before.SetSize(20, 9);
  for (int y = 0; y < 9; ++y) before.ScanLine(y)[0] = static_cast<uint8_t>(0x5A + y);
  before.Palette()[1] = {255, 255, 255, 0};
  // The constructor updated the view for the 24-bit picture, so it is updated again after the
  // change of format, size and palette.
  box.imgSource.Update();
  ShowDialog();
  EXPECT_EQ(ShownAfter(), ShownBefore());
  driver.Click(box.Edit1);
  driver.Type(u"60");
  // Slider and field follow the typing as usual; it is the image that stays unchanged.
  EXPECT_EQ(box.Trackbar1.Position(), 60);
  EXPECT_EQ(box.Edit1.Text(), u"60");
  EXPECT_EQ(After(), Before());
  EXPECT_EQ(box.imgDest.IEBitmap().PixelFormat(), ieGray1);
  EXPECT_TRUE(box.RecomputeProc().UndoList().empty());
  EXPECT_EQ(recomputes, 0);  // the operation refused the format: no refresh
}

TEST_F(TintwiseBoxTest, TheAlphaChannelTravelsWithTheCopy) {
  TIEBitmap& alpha = *box.imgSource.IEBitmap().AlphaChannel();
  ASSERT_EQ(alpha.Width(), kWidth);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) alpha.RowPointer(y)[x] = static_cast<uint8_t>(x * 6 + y);
  alpha.AllOpaque = false;
  ShowDialog();
  driver.Click(box.Trackbar1);
  KeyTo(box.Trackbar1, -20);
  EXPECT_EQ(After(), ExpectedRGB(-20, 0, 0));
  ASSERT_TRUE(box.imgDest.IEBitmap().HasAlphaChannel());
  // The colours went through an operation, the alpha samples did not: they must match the source's
  // one for one.
  EXPECT_EQ(AlphaOf(box.imgDest.IEBitmap()), AlphaOf(box.imgSource.IEBitmap()));
  EXPECT_FALSE(box.imgDest.IEBitmap().AlphaChannel()->AllOpaque);
}

// A full stop is added after a letter, a digit or a slash. Text that ends in a full stop, a hyphen
// or a space is left alone, and so is an empty one.
TEST(ErrorBoxText, ASentenceEndsInAFullStop) {
  const struct {
    const char* message;
    const char* text;
  } cases[] = {{"Disk full", "Disk full."},
               {"Error 112", "Error 112."},
               {"Done.", "Done."},
               {"Cut short -", "Cut short -"},
               {"Trailing space ", "Trailing space "},
               {"Path C:/", "Path C:/."},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.text) << c.message;
}

}  // namespace
