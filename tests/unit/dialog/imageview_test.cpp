#include "dialog/imageview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/stream.h"

namespace {
// A view placed as the dialog's layout places the previews.
void Place(TImageView& view) {
  view.SetLoading(true);
  view.SetBounds(231, 52, 189, 141);
  view.Background = clWhite;
  view.SetLoading(false);
}

void LoadImage(TImageView& view, int width, int height, uint8_t value = 100) {
  SystemBitmap& bitmap = *view.Bitmap();
  bitmap.SetPixelFormat(SysPixelFormat::Bit24);
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y) std::memset(bitmap.ScanLine(y), value, 3 * width);
  view.Update();
}
}  // namespace

TEST(ImageView, StartsWithAnEmpty24BitBitmapThatItsBufferWraps) {
  TImageView view;
  EXPECT_EQ(view.Bitmap()->PixelFormat(), SysPixelFormat::Bit24);
  EXPECT_TRUE(view.Bitmap()->Empty());
  EXPECT_EQ(view.IEBitmap().Location(), ieTBitmap);
  EXPECT_EQ(view.IEBitmap().SystemBitmap(), view.Bitmap());
  EXPECT_FALSE(view.Selected());
  EXPECT_EQ(view.Zoom(), 100);
}

TEST(ImageView, LayoutGivesAPlaceholderInTheBackgroundColourOfThatMoment) {
  TImageView view;
  view.SystemColors = [](int index) -> TColor { return index == 15 ? 0x3C2D1E : 0; };
  int repaints = 0;
  view.OnRepaint = [&] { ++repaints; };
  Place(view);
  ASSERT_EQ(view.IEBitmap().Width(), 189);
  ASSERT_EQ(view.IEBitmap().Height(), 141);
  EXPECT_GE(repaints, 1);
  // Button face as the scheme gives it: red 0x1E, green 0x2D, blue 0x3C.
  for (int y : {0, 140})
    for (int x : {0, 188})
      EXPECT_EQ(view.IEBitmap().PixelAsTriple(x, y), (TBGRTriple{0x3C, 0x2D, 0x1E}));
  // Later size changes leave the image alone.
  view.SetBounds(0, 0, 50, 50);
  EXPECT_EQ(view.IEBitmap().Width(), 189);
  EXPECT_EQ(view.BackgroundRGB(), clWhite);
}

TEST(ImageView, DefaultSchemeResolvesButtonFace) {
  TImageView view;
  EXPECT_EQ(view.BackgroundRGB(), 0xF0F0F0u);
  view.Background = 0x123456;
  EXPECT_EQ(view.BackgroundRGB(), 0x123456u);
}

TEST(ImageView, RefreshFitsTheImageInsideTheBorder) {
  struct Case {
    int width, height;
    double zoom;
  } cases[] = {
      {1000, 500, 18.7},                   // 100 x min(187 / 1000, 139 / 500)
      {20, 10, 935},                       // enlarged to the width: 187 / 20
      {10, 20, 695},                       // enlarged to the height: 139 / 20
      {187, 139, 100},   {1, 1, 100},      // a single pixel stays at 100
      {1, 2, 6950},      {100000, 10, 1},  // 0.187 is floored at 1
  };
  for (const Case& c : cases) {
    TImageView view;
    Place(view);
    LoadImage(view, c.width, c.height);
    EXPECT_NEAR(view.Zoom(), c.zoom, 1e-9) << c.width << "x" << c.height;
  }
}

TEST(ImageView, TheFittedImageIsCentred) {
  TImageView view;
  Place(view);
  LoadImage(view, 1000, 500);
  // 187 x 93.5 inside 187 x 139 at (1, 1): white bands above and below.
  const TBounds r = view.ImageRect();
  EXPECT_EQ(r.Left, 1);
  EXPECT_EQ(r.Width, 187);
  EXPECT_EQ(r.Height, 94);
  EXPECT_EQ(r.Top, 1 + (139 - 94) / 2);
  LoadImage(view, 20, 10);
  EXPECT_EQ(view.ImageRect().Width, 187);
  EXPECT_EQ(view.ImageRect().Left, 1);
}

TEST(ImageView, WithoutAutoFitTheZoomStays) {
  TImageView view;
  Place(view);
  const double placeholder = view.Zoom();
  view.AutoFit = false;
  LoadImage(view, 1000, 500);
  EXPECT_EQ(view.Zoom(), placeholder);
}

TEST(ImageView, ProcessingObjectIsCreatedOnceAndWorksOnTheViewsPixels) {
  TImageView view;
  int progress = 0;
  view.OnProgress = [&](void*, int) { ++progress; };
  TImageProc& proc = view.Proc();
  EXPECT_EQ(&view.Proc(), &proc);
  EXPECT_EQ(proc.AttachedView(), &view);
  EXPECT_EQ(&proc.Target(), &view.IEBitmap());
  Place(view);
  LoadImage(view, 30, 4);
  int changes = 0, repaints = 0;
  view.OnImageChange = [&](TControl* sender) {
    EXPECT_EQ(sender, &view);
    ++changes;
  };
  view.OnRepaint = [&] { ++repaints; };
  proc.IntensityRGBall(5, 6, 7);
  EXPECT_EQ(view.Bitmap()->ScanLine(3)[89], 105);  // the red byte of the last pixel
  EXPECT_EQ(progress, 4);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(repaints, 1);
}

TEST(ImageView, AfterTheCopyRefreshAndOperationSeeTheNewSize) {
  TImageView before, after;
  Place(before);
  Place(after);
  LoadImage(before, 1000, 500, 10);
  after.Proc();
  // The dialog's copy: the after view's system bitmap is assigned from the
  // before view's.
  after.Bitmap()->Assign(*before.IEBitmap().SystemBitmap());
  after.Update();
  EXPECT_NEAR(after.Zoom(), 18.7, 1e-9);
  after.Proc().IntensityRGBall(1, 2, 3);
  EXPECT_EQ(after.IEBitmap().Width(), 1000);
  EXPECT_EQ(after.Bitmap()->ScanLine(499)[3 * 999 + 2], 11);
  EXPECT_EQ(after.Bitmap()->ScanLine(0)[0], 13);
  // The before image is independent of the copy.
  EXPECT_EQ(before.Bitmap()->ScanLine(499)[3 * 999 + 2], 10);
  ASSERT_EQ(after.Proc().UndoList().size(), 1u);
  EXPECT_EQ(after.Proc().UndoList()[0].Image->Width(), 1000);
}

TEST(ImageView, ChangeCallbacksHearOfReplacedStorageAndOfTheEnd) {
  std::vector<int> flags;
  {
    TImageView view;
    view.RegisterChangeCallback([&](TIEChangeFlag flag) { flags.push_back(flag); });
    const int gone = view.RegisterChangeCallback([&](TIEChangeFlag) { flags.push_back(99); });
    view.UnregisterChangeCallback(gone);
    TImageProc& proc = view.Proc();
    view.SetBitmap(std::make_unique<SystemBitmap>(7, 5, SysPixelFormat::Bit24));
    EXPECT_EQ(proc.Target().Width(), 7);
    proc.HSLvar(10, 0, 0);
    ASSERT_EQ(proc.UndoList().size(), 1u);
  }
  EXPECT_EQ(flags, (std::vector<int>{ieStorageReplaced, ieViewDestroyed}));
}

TEST(ImageView, CodeCanSetASelectionThatOperationsKeepTo) {
  TImageView view;
  Place(view);
  LoadImage(view, 40, 30, 50);
  TIEMask& mask = view.SelectionMask();
  EXPECT_FALSE(view.Selected());
  mask.Allocate(40, 30, 1);
  EXPECT_FALSE(view.Selected());  // allocated but empty: no selection
  for (int y = 5; y < 10; ++y)
    for (int x = 5; x < 10; ++x) mask.SetSample(x, y, 1);
  EXPECT_TRUE(view.Selected());
  view.Proc().IntensityRGBall(100, 100, 100);
  EXPECT_EQ(view.IEBitmap().PixelAsTriple(7, 7).red, 150);
  EXPECT_EQ(view.IEBitmap().PixelAsTriple(4, 7).red, 50);
  EXPECT_TRUE(view.Selected());  // same image size: the selection stays

  // Saved and restored through the undo list.
  view.Proc().PushUndo(UndoSelection);
  view.Deselect();
  EXPECT_FALSE(view.Selected());
  view.Proc().Undo();
  EXPECT_TRUE(view.Selected());
  EXPECT_EQ((std::vector<int>{mask.Left, mask.Top, mask.Right, mask.Bottom}),
            (std::vector<int>{5, 5, 9, 9}));
  EXPECT_NE(mask.GetSample(9, 9), 0);
  EXPECT_EQ(mask.GetSample(10, 9), 0);

  // An image of another size drops the selection.
  LoadImage(view, 41, 30);
  EXPECT_FALSE(view.Selected());
}

TEST(ImageView, ASelectionStreamThatIsCutShortLeavesNoSelection) {
  TImageView view;
  view.SelectionMask().Allocate(16, 16, 8);
  view.SelectionMask().SetSample(3, 3, 200);
  TMemoryStream stream;
  view.SaveSelectionToStream(stream);
  for (int64_t size : {stream.Size() - 1, int64_t{20}, int64_t{0}, stream.Size()}) {
    TMemoryStream part(std::vector<uint8_t>(stream.Bytes().begin(), stream.Bytes().begin() + size));
    view.LoadSelectionFromStream(part);
    EXPECT_EQ(view.Selected(), size == stream.Size()) << size;
  }
  EXPECT_EQ(view.SelectionMask().GetSample(3, 3), 200);
}

TEST(ImageView, ClickingAndDraggingChangeNothing) {
  TImageView view;
  Place(view);
  LoadImage(view, 20, 10, 77);
  const double zoom = view.Zoom();
  view.MouseDown(MouseButton::Left, 30, 30);
  view.MouseMove(80, 60);
  view.MouseUp(MouseButton::Left, 80, 60);
  view.MouseWheel(2);
  EXPECT_FALSE(view.Selected());
  EXPECT_FALSE(view.Focused());
  EXPECT_EQ(view.Zoom(), zoom);
  EXPECT_EQ(view.IEBitmap().PixelAsTriple(5, 5).red, 77);
}

TEST(ImageView, DisplayIsTheImageSampledToItsRectangleAndFollowsEachRefresh) {
  TImageView view;
  Place(view);
  LoadImage(view, 1000, 500, 40);
  const TBounds r = view.ImageRect();
  const SystemBitmap& shown = view.Display();
  ASSERT_EQ(shown.Width(), r.Width);
  ASSERT_EQ(shown.Height(), r.Height);
  EXPECT_EQ(shown.ScanLine(0)[0], 40);
  // A change of the image shows after the refresh that follows it.
  for (int y = 240; y < 260; ++y) std::memset(view.Bitmap()->ScanLine(y), 90, 3000);
  view.Update();
  const int row = r.Height / 2;
  EXPECT_EQ(view.Display().ScanLine(row)[0], 90);
  EXPECT_EQ(view.Display().ScanLine(0)[0], 40);
}

TEST(ImageView, APreviewIsShownUntilTheNextRefresh) {
  TImageView view;
  Place(view);
  LoadImage(view, 300, 200, 40);
  int repaints = 0;
  view.OnRepaint = [&] { ++repaints; };
  SystemBitmap preview(4, 3, SysPixelFormat::Bit24);
  std::memset(preview.ScanLine(1), 200, 12);
  view.ShowPreview(preview);
  EXPECT_EQ(repaints, 1);
  EXPECT_TRUE(view.ShowsPreview());
  EXPECT_EQ(view.Display().Width(), 4);
  EXPECT_EQ(view.Display().ScanLine(1)[0], 200);
  EXPECT_EQ(view.Bitmap()->ScanLine(0)[0], 40);  // the image itself is untouched
  view.Update();
  EXPECT_FALSE(view.ShowsPreview());
  EXPECT_EQ(view.Display().Width(), view.ImageRect().Width);
  EXPECT_EQ(view.Display().ScanLine(1)[0], 40);
}

TEST(ImageView, AResizedViewShowsTheImageAtItsNewSize) {
  TImageView view;
  Place(view);
  LoadImage(view, 400, 400);
  view.Display();
  view.SetBounds(0, 0, 102, 102);
  view.Update();
  EXPECT_EQ(view.Display().Width(), 100);
  // Without a refresh too: the painter asks for what fits the view now.
  view.SetBounds(0, 0, 52, 52);
  EXPECT_EQ(view.Display().Width(), view.ImageRect().Width);
}

TEST(ImageView, AViewShowingAnothersImageFitsItAndLeavesItsOwnAlone) {
  TImageView source, mirror;
  Place(source);
  Place(mirror);
  LoadImage(source, 1000, 500, 40);
  mirror.ShowImageOf(source);
  mirror.Update();
  EXPECT_FALSE(mirror.ShowsOwnImage());
  EXPECT_NEAR(mirror.Zoom(), 18.7, 1e-9);
  EXPECT_EQ(mirror.ImageRect(), source.ImageRect());
  EXPECT_EQ(mirror.Display().Width(), source.ImageRect().Width);
  EXPECT_EQ(mirror.Display().ScanLine(0)[0], 40);
  // Its own image is the placeholder still, and what pixel code works on.
  EXPECT_EQ(mirror.IEBitmap().Width(), 189);
  // Of another size, the view fits the other's image to itself.
  mirror.SetBounds(0, 0, 102, 102);
  EXPECT_EQ(mirror.ImageRect().Width, 100);
  EXPECT_EQ(mirror.Display().Width(), 100);
  EXPECT_EQ(mirror.Display().ScanLine(0)[0], 40);
  // A change of the other's image shows with the other's refresh.
  for (int y = 0; y < 500; ++y) std::memset(source.Bitmap()->ScanLine(y), 90, 3000);
  source.Update();
  EXPECT_EQ(mirror.Display().ScanLine(0)[0], 90);
  // A preview is shown over it until the next refresh, which shows the other's image again.
  mirror.ShowPreview(SystemBitmap(4, 3, SysPixelFormat::Bit24));
  EXPECT_EQ(mirror.Display().Width(), 4);
  mirror.Update();
  EXPECT_EQ(mirror.Display().ScanLine(0)[0], 90);
  mirror.ShowOwnImage();
  mirror.Update();
  EXPECT_TRUE(mirror.ShowsOwnImage());
  EXPECT_EQ(mirror.ImageRect().Width, 100);  // its 189 x 141 placeholder, fitted
  EXPECT_NE(mirror.Display().ScanLine(0)[0], 90);
}
