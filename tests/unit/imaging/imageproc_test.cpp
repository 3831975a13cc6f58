/*
 * Checks the colour operations of TImageProc and the frame they run in: the choice of region, the
 * work copy, the merge through the mask, undo and redo, progress reports and the binding of a
 * target. Noise images go through an operation and whole rows are then compared with rows computed
 * pixel by pixel in namespace oracle, or single pixels with numbers worked by hand. FakeView and
 * FakePicture take the place of the controls: they own the pixels, register callbacks and count
 * refreshes, and their destructors announce ieViewDestroyed so that a TImageProc which outlives
 * them can let go. Some tests call StartProcessing and FinishProcessing themselves, as a pair, to
 * look at or alter the work buffer between the two.
 */
#include "imaging/imageproc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "imaging/iemask.h"
#include "imaging/imageproc_kernels.h"
#include "imaging/imageproc_oracle.h"
#include "platform/files.h"
#include "platform/systembitmap.h"

namespace {
using Rows = std::vector<std::vector<uint8_t>>;

// Random bytes in every row, padding included.
void FillNoise(TIEBitmap& image, int width, int height, TIEPixelFormat format = ieRGB24,
               uint32_t seed = 1) {
  // Allocation comes first because RowLength and RowPointer depend on it. The generator starts
  // from the seed on each call, so two images of the same size and format get identical bytes; the
  // comparison of runs with and without a handler relies on that.
  image.Allocate(width, height, format);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image.RowPointer(y);
    for (int i = 0; i < image.RowLength(); ++i) row[i] = static_cast<uint8_t>(random());
  }
}

// Copies whole rows, padding included, so that comparing two snapshots also catches a write past
// the last pixel. The result is independent of the image and survives later operations on it.
Rows Snapshot(TIEBitmap& image) {
  Rows rows;
  for (int y = 0; y < image.Height(); ++y) {
    const uint8_t* row = image.RowPointer(y);
    rows.emplace_back(row, row + image.RowLength());
  }
  return rows;
}

// For 24-bit images only: three bytes per pixel, stored blue, green, red. Values outside 0 to 255
// are cut to their low byte, not clamped.
void SetPixel(TIEBitmap& image, int x, int y, int r, int g, int b) {
  uint8_t* p = image.RowPointer(y) + 3 * x;
  p[0] = static_cast<uint8_t>(b);
  p[1] = static_cast<uint8_t>(g);
  p[2] = static_cast<uint8_t>(r);
}

// Returns red, green, blue, the reverse of the order in memory, so that expected values read like
// the arguments of IntensityRGBall.
std::vector<int> Pixel(TIEBitmap& image, int x, int y) {
  const uint8_t* p = image.RowPointer(y) + 3 * x;
  return {p[2], p[1], p[0]};
}

// A view as the frame sees it: a system bitmap, optionally its own buffer over
// it, a selection, the change callbacks; it counts refreshes.
class FakeView : public TImageProcView {
 public:
  // With supplyBuffer false ViewImageBuffer returns null, which makes TImageProc reach the pixels
  // through the system bitmap instead.
  explicit FakeView(bool supplyBuffer = true) : supplyBuffer_(supplyBuffer) {
    buffer.WrapSystemBitmap(&bitmap, true);
  }
  // The notice goes out in the destructor body, while the bitmap, buffer and mask still exist; the
  // members are destroyed after it.
  ~FakeView() { callbacks.Notify(ieViewDestroyed); }

  SystemBitmap* ViewSystemBitmap() override { return &bitmap; }
  TIEBitmap* ViewImageBuffer() override { return supplyBuffer_ ? &buffer : nullptr; }
  int RegisterChangeCallback(TIEChangeCallback callback) override {
    return callbacks.Register(std::move(callback));
  }
  void UnregisterChangeCallback(int handle) override { callbacks.Unregister(handle); }
  TIEMask& SelectionMask() override { return mask; }
  bool Selected() override { return !mask.IsEmpty(); }
  void SaveSelectionToStream(TStream& stream) override {
    // Only the four bounds travel through the stream, not the mask samples, so a reload restores
    // the selected rectangle's edges and nothing more. LoadSelectionFromStream must read them in
    // this same order.
    const int32_t bounds[4] = {mask.Left, mask.Top, mask.Right, mask.Bottom};
    stream.Write(bounds, sizeof bounds);
  }
  void LoadSelectionFromStream(TStream& stream) override {
    int32_t bounds[4];
    stream.Read(bounds, sizeof bounds);
    mask.Left = bounds[0];
    mask.Top = bounds[1];
    mask.Right = bounds[2];
    mask.Bottom = bounds[3];
  }
  void Update() override {
    // The wrapper is renewed because the bitmap may have changed size or storage. A buffer that a
    // test moved to the heap holds its own pixels and must keep them, hence the test on the
    // location.
    if (buffer.Location() == ieTBitmap) buffer.WrapSystemBitmap(&bitmap, false);
    ++updates;
  }
  void ImageChange() override { ++imageChanges; }

  // The bitmap is declared before the buffer that wraps it, so it is constructed first and
  // destroyed last.
  SystemBitmap bitmap{0, 0, SysPixelFormat::Bit24};
  TIEBitmap buffer;
  TIEMask mask;
  TIEChangeCallbacks callbacks;
  int updates = 0, imageChanges = 0;

 private:
  bool supplyBuffer_;
};

// The picture counterpart of FakeView: it offers just a system bitmap, with no buffer, mask or
// selection, and counts PictureModified calls.
class FakePicture : public TImageProcPicture {
 public:
  ~FakePicture() { callbacks.Notify(ieViewDestroyed); }
  SystemBitmap* PictureBitmap() override { return &bitmap; }
  void PictureModified() override { ++modified; }
  int RegisterChangeCallback(TIEChangeCallback callback) override {
    return callbacks.Register(std::move(callback));
  }
  void UnregisterChangeCallback(int handle) override { callbacks.Unregister(handle); }

  SystemBitmap bitmap{0, 0, SysPixelFormat::Bit24};
  TIEChangeCallbacks callbacks;
  int modified = 0;
};

// A 1-bit selection of the inclusive rectangle.
void SelectRectangle(TIEMask& mask, int width, int height, int left, int top, int right,
                     int bottom) {
  // Right and bottom belong to the selection here, while TProcessingRegion ends one past the last
  // pixel: columns 10 to 29 come back as x1 = 10 and x2 = 30.
  mask.Allocate(width, height, 1);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) mask.SetSample(x, y, 1);
}

// Runs one operation on the processor's own target, with no view attached, and returns the
// percentages in the order they were reported.
std::vector<int> ProgressOf(int width, int height, bool hsl) {
  TImageProc proc;
  FillNoise(proc.Target(), width, height);
  std::vector<int> reports;
  proc.OnProgress = [&](void* sender, int per) {
    EXPECT_EQ(sender, &proc);
    reports.push_back(per);
  };
  if (hsl)
    proc.HSLvar(10, 10, 10);
  else
    proc.IntensityRGBall(1, 2, 3);
  return reports;
}
}  // namespace

// --- the RGB shift ---

TEST(IntensityRGBall, KernelGivesTheClampedSumForEveryByteAndOffset) {
  // Pixel i holds i, 255 - i and 7 i in its three bytes: every byte value in
  // every channel.
  std::vector<uint8_t> original(3 * 256);
  // The cast keeps 7 i modulo 256, for example 259 becomes 3 at i = 37. As 7 is odd, the 256
  // results are all different, so the third channel also meets every byte value.
  for (int i = 0; i < 256; ++i) {
    original[3 * i] = static_cast<uint8_t>(i);
    original[3 * i + 1] = static_cast<uint8_t>(255 - i);
    original[3 * i + 2] = static_cast<uint8_t>(7 * i);
  }
  int wrong = 0;
  for (int o = -1000; o <= 1000; ++o) {
    // The three offsets differ so that a mix-up of channels shows. The remainder takes the sign of
    // o, so b stays within -1000 to 1000: o = -1000 gives -37000 % 1001 = -964.
    const int r = o, g = -o, b = (o * 37) % 1001;
    std::vector<uint8_t> expected = original, got = original;
    for (int i = 0; i < 256; ++i) oracle::IntensityRGB(&expected[3 * i], r, g, b);
    const TRGBShift shift(r, g, b);
    // Runs of many lengths, so that every way a run ends within the 16-pixel
    // steps of the kernel comes up.
    for (int at = 0, n = 1; at < 256; at += n, n = n % 37 + 1)
      IntensityRGBRun(&got[3 * at], std::min(n, 256 - at), shift);
    // Failing offsets are counted and asserted once after the loop, so that a broken kernel gives
    // one message and not up to 2001.
    wrong += got != expected;
  }
  EXPECT_EQ(wrong, 0);
}

// In the first case 250 + 10 and 200 + 100 stop at 255 and 10 - 20 stops at 0. The INT_MAX and
// INT_MIN case needs care with overflow: 3 + INT_MAX does not fit in an int, yet the result has to
// saturate like any large offset.
TEST(IntensityRGBall, WorkedExamplesAndSaturation) {
  struct Case {
    std::vector<int> in;  // red, green, blue
    int r, g, b;
    std::vector<int> out;
  } cases[] = {
      {{250, 200, 10}, 10, 100, -20, {255, 255, 0}},
      {{0, 17, 254}, 255, 0, 0, {255, 17, 254}},
      {{255, 17, 254}, -255, 0, 0, {0, 17, 254}},
      {{3, 17, 254}, 1000, 0, 0, {255, 17, 254}},
      {{3, 17, 254}, -1000, 0, 0, {0, 17, 254}},
      {{3, 0, 255}, INT_MAX, INT_MAX, INT_MIN, {255, 255, 0}},
      {{3, 17, 254}, 0, 0, 0, {3, 17, 254}},
  };
  for (const Case& c : cases) {
    TImageProc proc;
    proc.Target().Allocate(3, 2, ieRGB24);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) SetPixel(proc.Target(), x, y, c.in[0], c.in[1], c.in[2]);
    proc.IntensityRGBall(c.r, c.g, c.b);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(Pixel(proc.Target(), x, y), c.out) << c.r << "," << c.g << "," << c.b;
  }
}

// An operation that changes no pixel is still a full operation to the caller: one undo entry, one
// Update and one ImageChange.
TEST(IntensityRGBall, ZeroOffsetsStillMakeAnUndoEntryAndRefresh) {
  FakeView view;
  FillNoise(view.buffer, 9, 7);
  const Rows before = Snapshot(view.buffer);
  TImageProc proc;
  proc.SetAttachedView(&view);
  proc.IntensityRGBall(0, 0, 0);
  EXPECT_EQ(Snapshot(view.buffer), before);
  ASSERT_EQ(proc.UndoList().size(), 1u);
  EXPECT_EQ(proc.UndoList()[0].Caption, "IntensityRGBall 0,0,0");
  EXPECT_EQ(view.updates, 1);
  EXPECT_EQ(view.imageChanges, 1);
}

TEST(ColourOperations, PaddingBytesAreNotTouched) {
  // Widths whose rows end in 1, 2 and 3 padding bytes.
  for (int width : {1, 5, 6, 7, 37}) {
    for (bool hsl : {false, true}) {
      TImageProc proc;
      FillNoise(proc.Target(), width, 5);
      Rows before = Snapshot(proc.Target());
      if (hsl)
        proc.HSLvar(45, 30, 20);
      else
        proc.IntensityRGBall(40, -40, 90);
      Rows after = Snapshot(proc.Target());
      for (int y = 0; y < 5; ++y) {
        EXPECT_TRUE(std::equal(before[y].begin() + 3 * width, before[y].end(),
                               after[y].begin() + 3 * width))
            << "width " << width << " row " << y << (hsl ? " HSLvar" : " IntensityRGBall");
        // Guards the check above against passing for the wrong reason: an operation that did
        // nothing would leave the padding alone too.
        EXPECT_NE(before[y], after[y]);
      }
    }
  }
}

// --- the frame ---

TEST(ProcessingFrame, FormatsOtherThanRGBAreLeftAlone) {
  // A refused format must leave no trace at all: same bytes, no undo entry, no refresh and no
  // progress report. The buffer leaves the 24-bit system bitmap for the heap before it takes on
  // another format.
  for (TIEPixelFormat format : {ieGray1, ieGray8, iePalette8, ieGray16, ieNoFormat}) {
    FakeView view;
    view.buffer.SetLocation(ieHeap);
    FillNoise(view.buffer, 16, 8, format);
    TImageProc proc;
    proc.SetAttachedView(&view);
    const Rows before = Snapshot(proc.Target());
    int reports = 0;
    proc.OnProgress = [&](void*, int) { ++reports; };
    proc.IntensityRGBall(50, 50, 50);
    proc.HSLvar(50, 50, 50);
    EXPECT_EQ(Snapshot(proc.Target()), before) << PixelFormatName(format);
    EXPECT_TRUE(proc.UndoList().empty());
    EXPECT_EQ(view.updates + view.imageChanges + reports, 0);
  }
}

// 16-bit RGB (red, green, blue words): the offsets in steps of 257, the HSL arithmetic on
// value / 65535.
TEST(ProcessingFrame, SixteenBitRGBTakesBothOperations) {
  // In the first case 1000 + 10 x 257 = 3570, 1000 - 5 x 257 = -285 stops at 0, and 65000 + 3 x
  // 257 = 65771 stops at 65535. In the HSL cases a hue of 120 turns red into green, and lightness
  // +100 clamps L to 1, which is white whatever the colour was.
  struct Case {
    bool rgb;
    int a, b, c;
    uint16_t in[3], want[3];
  };
  const Case cases[] = {
      {true, 10, -5, 3, {1000, 1000, 65000}, {3570, 0, 65535}},
      {true, 1000, 0, -1000, {0, 5, 65535}, {65535, 5, 0}},
      {false, 120, 0, 0, {65535, 0, 0}, {0, 65535, 0}},
      {false, 0, -100, 0, {65535, 0, 0}, {32768, 32768, 32768}},  // 0.5 x 65535 rounds to even
      {false, 0, 0, 100, {123, 4567, 8910}, {65535, 65535, 65535}},
      {false, 0, 0, 0, {51400, 25700, 12850}, {51400, 25700, 12850}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + "," + std::to_string(c.b) + "," + std::to_string(c.c));
    TImageProc proc;
    proc.AutoUndo = false;
    TIEBitmap& image = proc.Target();
    image.Allocate(2, 1, ieRGB48);
    for (int x = 0; x < 2; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        // Each channel is a 16-bit word with its low byte first, and the channels run red, green,
        // blue, unlike the blue-first 24-bit pixels.
        image.RowPointer(0)[6 * x + 2 * ch] = static_cast<uint8_t>(c.in[ch]);
        image.RowPointer(0)[6 * x + 2 * ch + 1] = static_cast<uint8_t>(c.in[ch] >> 8);
      }
    if (c.rgb)
      proc.IntensityRGBall(c.a, c.b, c.c);
    else
      proc.HSLvar(c.a, c.b, c.c);
    for (int x = 0; x < 2; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        const uint8_t* p = image.RowPointer(0) + 6 * x + 2 * ch;
        EXPECT_EQ(p[0] | p[1] << 8, c.want[ch]) << "pixel " << x << " channel " << ch;
      }
  }
}

// An empty set puts no restriction on the format, which is why StartProcessing can be called with
// 0 for grey and palette images elsewhere in these tests. Otherwise the target's own bit has to be
// in the set.
TEST(ProcessingFrame, FormatAllowedReadsTheSetAsBits) {
  TImageProc proc;
  proc.Target().Allocate(2, 2, ieRGB24);
  EXPECT_TRUE(proc.FormatAllowed(0));
  EXPECT_TRUE(proc.FormatAllowed(32));
  EXPECT_TRUE(proc.FormatAllowed(FormatBit(ieGray8) | FormatBit(ieRGB24)));
  EXPECT_FALSE(proc.FormatAllowed(FormatBit(ieGray1)));
}

// No limit or location is set here, so this pins the defaults: one entry, kept in a temporary
// file. Each file name is noted straight after its operation because the next operation drops that
// entry. The inner scope ends the processor's life, after which the last file must be gone too.
TEST(ProcessingFrame, UndoLimitOneKeepsOneEntryAndOneFile) {
  std::vector<std::string> files;
  {
    FakeView view;
    FillNoise(view.buffer, 40, 30);
    TImageProc proc;
    proc.SetAttachedView(&view);
    proc.IntensityRGBall(1, 2, 3);
    files.push_back(proc.UndoList().back().Image->FileBuffer().FileName());
    proc.HSLvar(4, 5, 6);
    files.push_back(proc.UndoList().back().Image->FileBuffer().FileName());
    const Rows beforeThird = Snapshot(view.buffer);
    proc.IntensityRGBall(-7, 8, -9);
    files.push_back(proc.UndoList().back().Image->FileBuffer().FileName());

    ASSERT_EQ(proc.UndoList().size(), 1u);
    const TUndoEntry& entry = proc.UndoList()[0];
    EXPECT_EQ(entry.Caption, "IntensityRGBall -7,8,-9");
    EXPECT_EQ(entry.Image->Location(), ieTempFile);
    EXPECT_EQ(Snapshot(*entry.Image), beforeThird);
    EXPECT_FALSE(FileExists(files[0]));
    EXPECT_FALSE(FileExists(files[1]));
    EXPECT_TRUE(FileExists(files[2]));
    for (const std::string& name : files) EXPECT_NE(name.find("IMG-"), std::string::npos) << name;
  }
  EXPECT_FALSE(FileExists(files[2]));
}

// The entry holds the image as it was before the operation, since the copy is taken before any
// pixel changes.
TEST(ProcessingFrame, UndoCopiesAskedForOnTheHeapStayInMemory) {
  FakeView view;
  FillNoise(view.buffer, 40, 30);
  const Rows before = Snapshot(view.buffer);
  TImageProc proc;
  proc.SetAttachedView(&view);
  proc.UndoLocation = ieHeap;
  proc.HSLvar(4, 5, 6);
  ASSERT_EQ(proc.UndoList().size(), 1u);
  const TUndoEntry& entry = proc.UndoList()[0];
  EXPECT_EQ(entry.Caption, "HSLvar 4,5,6");
  EXPECT_EQ(entry.Image->Location(), ieHeap);
  EXPECT_EQ(Snapshot(*entry.Image), before);
}

// With a limit of one, each operation replaces the sole entry. The image then shrinks from 40 x 30
// to 23 x 17, so memory kept from the earlier copy would have the wrong row length and height.
TEST(ProcessingFrame, AHeapUndoCopyThatReplacesAnEntryHoldsTheNewImageWhateverItsSize) {
  FakeView view;
  FillNoise(view.buffer, 40, 30);
  TImageProc proc;
  proc.SetAttachedView(&view);
  proc.UndoLocation = ieHeap;
  proc.HSLvar(4, 5, 6);
  const Rows beforeSecond = Snapshot(view.buffer);
  proc.IntensityRGBall(1, 2, 3);
  ASSERT_EQ(proc.UndoList().size(), 1u);
  TIEBitmap& second = *proc.UndoList()[0].Image;
  EXPECT_EQ(proc.UndoList()[0].Caption, "IntensityRGBall 1,2,3");
  EXPECT_EQ(Snapshot(second), beforeSecond);
  // An image of another size gets memory of its size.
  FillNoise(view.buffer, 23, 17);
  const Rows beforeThird = Snapshot(view.buffer);
  proc.IntensityRGBall(-1, 0, 9);
  // The image is fetched from the list again, since the reference taken before this operation
  // belongs to an entry that has been replaced.
  TIEBitmap& third = *proc.UndoList()[0].Image;
  EXPECT_EQ(third.Width(), 23);
  EXPECT_EQ(Snapshot(third), beforeThird);
  // Undo brings back the latest copy.
  proc.Undo();
  EXPECT_EQ(Snapshot(view.buffer), beforeThird);
}

// The list runs from oldest to newest. Five operations with offsets 0 to 4 and room for three
// leave 2, 3 and 4, with 4 at the back.
TEST(ProcessingFrame, UndoLimitIsAtLeastOneAndDropsTheOldest) {
  TImageProc proc;
  proc.SetUndoLimit(0);
  EXPECT_EQ(proc.UndoLimit(), 1);
  proc.SetUndoLimit(3);
  FillNoise(proc.Target(), 4, 4);
  for (int i = 0; i < 5; ++i) proc.IntensityRGBall(i, 0, 0);
  ASSERT_EQ(proc.UndoList().size(), 3u);
  EXPECT_EQ(proc.UndoList()[0].Caption, "IntensityRGBall 2,0,0");
  EXPECT_EQ(proc.UndoList()[2].Caption, "IntensityRGBall 4,0,0");
}

// A width or height of 1 is enough to go without an undo entry, although the pixels are still
// processed: 10, 20, 30 becomes 15, 25, 35.
TEST(ProcessingFrame, OnePixelHighOrWideImagesAreProcessedWithoutUndo) {
  for (auto [w, h] : {std::pair{50, 1}, std::pair{1, 50}, std::pair{1, 1}}) {
    TImageProc proc;
    FillNoise(proc.Target(), w, h);
    SetPixel(proc.Target(), 0, 0, 10, 20, 30);
    proc.IntensityRGBall(5, 5, 5);
    EXPECT_EQ(Pixel(proc.Target(), 0, 0), (std::vector<int>{15, 25, 35})) << w << "x" << h;
    EXPECT_TRUE(proc.UndoList().empty()) << w << "x" << h;
  }
}

// GetProcessingRegion returns false for "no selection" but still fills in the region, with the
// ends one past the last column and row. StartProcessing then hands out the view's own buffer, so
// writes to it are immediate and there is nothing to merge at the end.
TEST(ProcessingFrame, WithoutSelectionTheWholeImageIsProcessedInPlace) {
  FakeView view;
  FillNoise(view.buffer, 30, 20);
  TImageProc proc;
  proc.SetAttachedView(&view);
  TProcessingRegion region;
  EXPECT_FALSE(proc.GetProcessingRegion(region));
  EXPECT_EQ((std::vector<int>{region.x1, region.y1, region.x2, region.y2}),
            (std::vector<int>{0, 0, 30, 20}));
  EXPECT_EQ(region.mask, &view.mask);
  TProcessingWork work;
  ASSERT_TRUE(proc.StartProcessing(FormatBit(ieRGB24), "x", work));
  EXPECT_EQ(work.buffer, &view.buffer);
  EXPECT_FALSE(work.copy);
  proc.FinishProcessing(work);
}

// The work buffer is a copy of the selected 20 x 20 pixels, so its (0, 0) is (10, 20) in the view
// and its (19, 19) is (29, 39). Forgetting that shift when the result goes back would move the
// whole patch.
TEST(ProcessingFrame, RectangularSelectionProcessesOnlyItsPixels) {
  for (bool hsl : {false, true}) {
    FakeView view;
    FillNoise(view.buffer, 50, 60);
    SelectRectangle(view.mask, 50, 60, 10, 20, 29, 39);
    TImageProc proc;
    proc.SetAttachedView(&view);

    TProcessingRegion region;
    EXPECT_TRUE(proc.GetProcessingRegion(region));
    EXPECT_EQ((std::vector<int>{region.x1, region.y1, region.x2, region.y2}),
              (std::vector<int>{10, 20, 30, 40}));
    TProcessingWork work;
    ASSERT_TRUE(proc.StartProcessing(FormatBit(ieRGB24), "x", work));
    ASSERT_TRUE(work.copy);
    EXPECT_EQ(work.buffer->Width(), 20);
    EXPECT_EQ(work.buffer->Height(), 20);
    EXPECT_EQ(Pixel(*work.buffer, 0, 0), Pixel(view.buffer, 10, 20));
    EXPECT_EQ(Pixel(*work.buffer, 19, 19), Pixel(view.buffer, 29, 39));
    proc.FinishProcessing(work);

    // The expected rows start as a copy of the full image and only the selected pixels go through
    // the oracle, so a change to a pixel outside the selection or to the padding fails the
    // comparison.
    Rows expected = Snapshot(view.buffer);
    for (int y = 20; y < 40; ++y)
      for (int x = 10; x < 30; ++x) {
        if (hsl)
          oracle::HSLvar(&expected[y][3 * x], 100, 20, -5);
        else
          oracle::IntensityRGB(&expected[y][3 * x], 60, -60, 120);
      }
    if (hsl)
      proc.HSLvar(100, 20, -5);
    else
      proc.IntensityRGBall(60, -60, 120);
    EXPECT_EQ(Snapshot(view.buffer), expected) << (hsl ? "HSLvar" : "IntensityRGBall");
  }
}

// With an 8-bit mask each channel becomes old + floor((work - old) x m / 256), where work is the
// already clamped result of the operation.
TEST(ProcessingFrame, EightBitMaskBlendsTowardsTheResult) {
  FakeView view;
  view.buffer.Allocate(40, 6, ieRGB24);
  view.buffer.Fill(0);
  view.mask.Allocate(40, 6, 8);
  // Column x of row 1 has mask value 0, 1, 2, ... 254, 255 spread along the row.
  for (int x = 0; x < 40; ++x) view.mask.SetSample(x, 1, x == 39 ? 255 : x * 6);
  view.mask.SetSample(5, 4, 127);
  SetPixel(view.buffer, 5, 4, 200, 100, 50);
  TImageProc proc;
  proc.SetAttachedView(&view);
  proc.IntensityRGBall(255, -100, 130);
  for (int x = 0; x < 40; ++x) {
    // Repeats the mask values set above: multiples of 6 up to 228, and 255 in the last column.
    const int m = x == 39 ? 255 : x * 6;
    // 0 + floor((work - 0) * m / 256) with work 255, 0 and 130.
    EXPECT_EQ(Pixel(view.buffer, x, 1), (std::vector<int>{255 * m / 256, 0, 130 * m / 256})) << x;
  }
  // The divisor is 256, not 255, so even the highest mask value stops just short of the result:
  // 255 x 255 / 256 = 254.
  EXPECT_EQ(Pixel(view.buffer, 39, 1)[0], 254);
  // Work 255, 0, 180 at m = 127; downwards the floor goes away from zero:
  // green 100 + floor(-100 * 127 / 256) = 100 - 50.
  EXPECT_EQ(Pixel(view.buffer, 5, 4), (std::vector<int>{227, 50, 114}));
  // This pixel lies within the rows and columns the selection spans, but its mask value is 0, so
  // it keeps its old black.
  EXPECT_EQ(Pixel(view.buffer, 5, 3), (std::vector<int>{0, 0, 0}));
}

TEST(ProcessingFrame, SelectionMergeByFormat) {
  // Through the frame directly: every work pixel is set to its maximum, then
  // merged back through the mask.
  struct Case {
    TIEPixelFormat format;
    int maskBits;
    bool changes;
  } cases[] = {{ieGray1, 1, true},    {ieGray1, 8, true},  {ieGray8, 8, true},
               {iePalette8, 1, true}, {ieGray16, 1, true}, {ieGray16, 8, false}};
  for (const Case& c : cases) {
    FakeView view;
    view.buffer.SetLocation(ieHeap);
    view.buffer.Allocate(21, 9, c.format);
    for (int y = 0; y < 9; ++y) std::memset(view.buffer.RowPointer(y), 0, view.buffer.RowLength());
    view.mask.Allocate(21, 9, c.maskBits);
    // Two single samples at opposite corners span columns 3 to 12 and rows 2 to 6, which makes a
    // work buffer 10 wide and 5 high. The pixels between them are copied out and filled with 255,
    // but must not come back.
    view.mask.SetSample(3, 2, 1);
    view.mask.SetSample(12, 6, c.maskBits == 8 ? 128 : 1);
    TImageProc proc;
    proc.SetAttachedView(&view);
    TProcessingWork work;
    ASSERT_TRUE(proc.StartProcessing(0, "merge", work));
    ASSERT_EQ(work.buffer->Width(), 10);
    for (int y = 0; y < work.buffer->Height(); ++y)
      std::memset(work.buffer->RowPointer(y), 255, work.buffer->RowLength());
    proc.FinishProcessing(work);
    // The first byte of pixel (12, 6), inside the mask, and of (4, 2), outside.
    const int bytes = std::max(BytesPerPixelOf(c.format), 1);
    const int inside =
        c.format == ieGray1 ? view.buffer.RowPointer(6)[1] : view.buffer.RowPointer(6)[12 * bytes];
    const int outside =
        c.format == ieGray1 ? view.buffer.RowPointer(2)[0] : view.buffer.RowPointer(2)[4 * bytes];
    // In the 1-bit format the leftmost pixel is the highest bit, so pixel 12 is 0x80 >> 4 = 0x08
    // in the second byte. An 8-bit mask value of 128 gives 255 x 128 / 256 = 127 for grey bytes,
    // while a 1-bit mask copies the full 255. ieGray16 with an 8-bit mask is not merged and stays
    // 0.
    const int expected = !c.changes ? 0 : c.format == ieGray1 ? 0x08 : c.maskBits == 1 ? 255 : 127;
    EXPECT_EQ(inside, expected) << PixelFormatName(c.format) << " mask " << c.maskBits;
    // For ieGray1 the byte read also holds pixel 3, which is selected, so 0x10 means that pixel 3
    // was set and its neighbour 4 was not. A mask value of 1 out of 255 is enough to take over a
    // 1-bit pixel.
    EXPECT_EQ(outside, c.format == ieGray1 ? 0x10 : 0) << PixelFormatName(c.format);
  }
}

TEST(ProcessingFrame, SelectionMergeCarriesTheWorkAlphaChannel) {
  FakeView view;
  FillNoise(view.buffer, 16, 16);
  view.buffer.AlphaChannel();  // opaque
  SelectRectangle(view.mask, 16, 16, 4, 4, 7, 7);
  TImageProc proc;
  proc.SetAttachedView(&view);
  TProcessingWork work;
  ASSERT_TRUE(proc.StartProcessing(FormatBit(ieRGB24), "alpha", work));
  TIEBitmap* alpha = work.buffer->AlphaChannel();
  for (int y = 0; y < 4; ++y) std::memset(alpha->RowPointer(y), 40, 4);
  // The flag is cleared by hand because the alpha rows were written directly through their
  // pointers.
  alpha->AllOpaque = false;
  proc.FinishProcessing(work);
  TIEBitmap* merged = view.buffer.AlphaChannel();
  EXPECT_FALSE(merged->AllOpaque);
  // Row 5, column 5 is inside the selection of 4 to 7. The next two checks look one column past
  // its right edge and one row above its top, where the view's opaque alpha must survive.
  EXPECT_EQ(merged->RowPointer(5)[5], 40);
  EXPECT_EQ(merged->RowPointer(5)[8], 255);
  EXPECT_EQ(merged->RowPointer(3)[5], 255);
}

// Row n of h reports n x 100 / (h - 0.5), cut to an integer. For 100 rows the last report is 100,
// but for ten rows it is 10 x 100 / 9.5 = 105 and for a single row 100 / 0.5 = 200. Handlers
// therefore have to accept values above 100.
TEST(ProcessingFrame, ProgressSeries) {
  std::vector<int> hundred;
  for (int n = 1; n <= 100; ++n) hundred.push_back(static_cast<int>(n * 100 / 99.5));
  EXPECT_EQ(hundred.back(), 100);
  const std::vector<int> ten = {10, 21, 31, 42, 52, 63, 73, 84, 94, 105};
  for (bool hsl : {false, true}) {
    EXPECT_EQ(ProgressOf(20, 100, hsl), hundred);
    EXPECT_EQ(ProgressOf(20, 10, hsl), ten);
    EXPECT_EQ(ProgressOf(20, 1, hsl), std::vector<int>{200});
    EXPECT_EQ(ProgressOf(1, 10, hsl), ten);
  }
}

// Progress counts the rows of the selection, not those of the image: ten selected rows out of 400
// give the ten-row series.
TEST(ProcessingFrame, ProgressComesFromTheCallerAfterEachRowInOrder) {
  FakeView view;
  FillNoise(view.buffer, 300, 400);
  SelectRectangle(view.mask, 300, 400, 0, 100, 299, 109);  // ten rows
  TImageProc proc;
  proc.SetAttachedView(&view);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int> reports;
  proc.OnProgress = [&](void* sender, int per) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    reports.push_back(per);
  };
  proc.HSLvar(10, 0, 0);
  EXPECT_EQ(reports, (std::vector<int>{10, 21, 31, 42, 52, 63, 73, 84, 94, 105}));
}

// A handler does not make a large image run on one thread: the rows run on the workers and the
// handler, on the caller's thread, hears of them band by band in order, up to the last row; the
// pixels are those of the run without a handler.
TEST(ProcessingFrame, WithAHandlerALargeImageIsReportedBandByBand) {
  // Both images come from the same seed, so any difference between the two results must come from
  // the handler's presence.
  constexpr int kWidth = 512, kHeight = 512;
  TImageProc quiet, reported;
  FillNoise(quiet.Target(), kWidth, kHeight);
  FillNoise(reported.Target(), kWidth, kHeight);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int> reports;
  reported.OnProgress = [&](void*, int per) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    reports.push_back(per);
  };
  quiet.HSLvar(40, -20, 10);
  reported.HSLvar(40, -20, 10);
  EXPECT_EQ(Snapshot(reported.Target()), Snapshot(quiet.Target()));
  ASSERT_GT(reports.size(), 1u);
  // Equal neighbours are accepted, since 512 rows share about a hundred whole percentages and two
  // reports may round down to the same one.
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_EQ(reports.back(), static_cast<int>(kHeight * (100.0 / (kHeight - 0.5))));
}

// Without a selection the work happens in the view's buffer itself, so a throw on the third report
// leaves rows 0 to 2 changed and the rest as they were. The refresh at the end is skipped, but the
// undo entry made before the loop remains and can restore the image.
TEST(ProcessingFrame, AnExceptionFromTheProgressHandlerStopsTheLoop) {
  FakeView view;
  FillNoise(view.buffer, 64, 20);
  Rows expected = Snapshot(view.buffer);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 64; ++x) oracle::HSLvar(&expected[y][3 * x], 90, 0, 0);
  TImageProc proc;
  proc.SetAttachedView(&view);
  int reports = 0;
  proc.OnProgress = [&](void*, int) {
    if (++reports == 3) throw std::runtime_error("stop");
  };
  EXPECT_THROW(proc.HSLvar(90, 0, 0), std::runtime_error);
  EXPECT_EQ(Snapshot(view.buffer), expected);
  EXPECT_EQ(view.updates, 0);
  EXPECT_EQ(proc.UndoList().size(), 1u);
}

// UndoAt counts back from the newest entry, the reverse of the index into UndoList: UndoAt(1)
// applies UndoList()[0] here. Indexes outside the list do nothing, and applying an entry leaves it
// in place.
TEST(ProcessingFrame, UndoAndRedoApplyEntriesWithoutRemovingThem) {
  FakeView view;
  FillNoise(view.buffer, 12, 10);
  TImageProc proc;
  proc.SetAttachedView(&view);
  proc.SetUndoLimit(2);
  const Rows original = Snapshot(view.buffer);
  proc.IntensityRGBall(30, 30, 30);
  const Rows once = Snapshot(view.buffer);
  proc.IntensityRGBall(30, 30, 30);
  const Rows twice = Snapshot(view.buffer);

  const int updates = view.updates;
  proc.Undo();
  EXPECT_EQ(Snapshot(view.buffer), once);
  EXPECT_EQ(view.updates, updates + 1);
  proc.UndoAt(1);
  EXPECT_EQ(Snapshot(view.buffer), original);
  proc.UndoAt(2);
  proc.UndoAt(-1);
  EXPECT_EQ(Snapshot(view.buffer), original);
  EXPECT_EQ(proc.UndoList().size(), 2u);

  proc.Redo();  // nothing to redo yet
  EXPECT_EQ(Snapshot(view.buffer), original);
  // Puts the original pixels back from the oldest entry. The next operation then pushes a copy of
  // them and, with a limit of two, drops that oldest entry.
  view.buffer.Assign(*proc.UndoList()[0].Image);
  proc.IntensityRGBall(30, 30, 30);
  // PushRedo stores the image as it is now, so it has to come before Undo; called afterwards it
  // would keep the original and Redo would change nothing.
  proc.PushRedo();
  proc.Undo();
  EXPECT_EQ(Snapshot(view.buffer), original);
  proc.Redo();
  EXPECT_EQ(Snapshot(view.buffer), once);
  EXPECT_EQ(proc.RedoList().size(), 1u);
  proc.DiscardRedo();
  EXPECT_TRUE(proc.RedoList().empty());
  (void)twice;
}

// Clearing the mask in between shows that Undo really loads the bounds back through the view's
// stream methods. The bounds are all that FakeView saves, so they are all that is compared.
TEST(ProcessingFrame, SelectionUndoGoesBackToTheView) {
  FakeView view;
  FillNoise(view.buffer, 12, 10);
  SelectRectangle(view.mask, 12, 10, 2, 3, 4, 5);
  TImageProc proc;
  proc.SetAttachedView(&view);
  proc.PushUndoCaptioned("selection", UndoSelection);
  ASSERT_EQ(proc.UndoList().size(), 1u);
  EXPECT_EQ(proc.UndoList()[0].Kind, UndoSelection);
  EXPECT_EQ(proc.UndoList()[0].Caption, "selection");
  view.mask.Clear();
  proc.Undo();
  EXPECT_EQ((std::vector<int>{view.mask.Left, view.mask.Top, view.mask.Right, view.mask.Bottom}),
            (std::vector<int>{2, 3, 4, 5}));
}

// --- target binding ---

TEST(ProcessingTarget, ThePictureOfAnImageControl) {
  FakePicture picture;
  picture.bitmap.SetSize(6, 4);
  TImageProc proc;
  proc.SetAttachedTImage(&picture);
  EXPECT_EQ(proc.AttachedTImage(), &picture);
  proc.IntensityRGBall(0, 0, 77);
  // Byte 15 of row 3 is the blue byte of the last pixel of a 6 x 4 bitmap: 3 x 5 = 15. Checking
  // the last row and column shows that the whole bitmap was reached.
  EXPECT_EQ(picture.bitmap.ScanLine(3)[15], 77);
  EXPECT_EQ(picture.modified, 1);
  // A picture changed from outside is seen by the next operation, and the
  // target loses an alpha channel at the refresh.
  picture.bitmap.SetSize(9, 9);
  proc.Target().AlphaChannel();
  proc.IntensityRGBall(0, 0, 7);
  EXPECT_EQ(proc.Target().Width(), 9);
  EXPECT_EQ(picture.bitmap.ScanLine(8)[24], 7);
  EXPECT_FALSE(proc.Target().HasAlphaChannel());

  proc.SetAttachedTImage(nullptr);
  EXPECT_TRUE(proc.Target().IsEmpty());
  EXPECT_EQ(picture.callbacks.Count(), 0u);
}

// The picture dies before the processor, and its destructor's notice must clear both the pointer
// and the target. A later operation then meets an empty image and leaves no undo entry.
TEST(ProcessingTarget, APictureThatGoesAwayIsForgotten) {
  TImageProc proc;
  {
    FakePicture picture;
    picture.bitmap.SetSize(6, 4);
    proc.SetAttachedTImage(&picture);
  }
  EXPECT_EQ(proc.AttachedTImage(), nullptr);
  EXPECT_TRUE(proc.Target().IsEmpty());
  proc.IntensityRGBall(1, 1, 1);
  EXPECT_TRUE(proc.UndoList().empty());
}

TEST(ProcessingTarget, AViewWithoutBufferIsReachedThroughItsSystemBitmap) {
  FakeView view(false);
  view.bitmap.SetSize(5, 5);
  TImageProc proc;
  proc.SetAttachedView(&view);
  EXPECT_NE(&proc.Target(), &view.buffer);
  // The resize comes without any notice, so the operation itself has to look at the bitmap again.
  // Byte 20 of the last row is the red byte of pixel 6: 3 x 6 + 2.
  view.bitmap.SetSize(7, 3);  // changed from outside
  proc.IntensityRGBall(9, 0, 0);
  EXPECT_EQ(view.bitmap.ScanLine(2)[20], 9);
  EXPECT_EQ(view.updates, 1);

  // Storage replaced: the system bitmap is wrapped afresh.
  view.bitmap = SystemBitmap(2, 2, SysPixelFormat::Bit24);
  // Here no operation follows, so it is the notice alone that makes the target take on the new
  // size.
  view.callbacks.Notify(ieStorageReplaced);
  EXPECT_EQ(proc.Target().Width(), 2);
}

// While attached, the target is the view's own buffer rather than a copy, so it disappears with
// the view. The processor must switch to an empty image of its own before that happens.
TEST(ProcessingTarget, AViewThatGoesAwayFirstIsForgotten) {
  TImageProc proc;
  {
    FakeView view;
    FillNoise(view.buffer, 8, 8);
    proc.SetAttachedView(&view);
    EXPECT_EQ(&proc.Target(), &view.buffer);
  }
  EXPECT_EQ(proc.AttachedView(), nullptr);
  EXPECT_TRUE(proc.Target().IsEmpty());
  proc.HSLvar(1, 2, 3);
  EXPECT_TRUE(proc.UndoList().empty());
}

// The counts show that a change of view leaves no callback behind on the old one, where it would
// still be called for a processor that has moved on. The views are declared before the processor
// and so outlive it, the opposite order to the previous test.
TEST(ProcessingTarget, DetachingUnregistersFromTheView) {
  FakeView first, second;
  TImageProc proc;
  proc.SetAttachedView(&first);
  EXPECT_EQ(first.callbacks.Count(), 1u);
  proc.SetAttachedView(&second);
  EXPECT_EQ(first.callbacks.Count(), 0u);
  EXPECT_EQ(second.callbacks.Count(), 1u);
  proc.SetAttachedView(nullptr);
  EXPECT_EQ(second.callbacks.Count(), 0u);
  EXPECT_NE(&proc.Target(), &second.buffer);
}
