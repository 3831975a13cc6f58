// TImageIO: the load and save frame (errors, abort flag, progress and completion, stream
// headers, resolution, alpha), the view it is attached to, and saves that never damage the
// file they replace.
#include "io/imageio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "dialog/imageview.h"
#include "io/tiff/tags.h"
#include "platform/files.h"
#include "platform/random.h"
#include "support/tiff_testfile.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#endif

namespace {
namespace fs = std::filesystem;

// A directory of the test's own under the system temporary directory, removed afterwards.
class ScratchDir {
 public:
  // The name is appended straight to TempDirectory(), so any separator between them has to come
  // from that call. The random number keeps tests and parallel runs out of each other's
  // directories.
  ScratchDir() : path_(TempDirectory() + "imageio_test_" + std::to_string(SystemRandom32())) {
    fs::create_directory(path_);
  }
  // The error_code overload reports a failed removal through its argument. The throwing overload
  // could let an exception leave a destructor, which would end the whole test program instead of
  // failing one test.
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Lists file names without their directory and does not descend. The iterator gives no fixed
  // order, so a comparison with a list of more than one name would need sorting first.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    return names;
  }

 private:
  std::string path_;
};

// Opening truncates a file that already exists. The stream is closed when it goes out of scope, so
// the bytes are readable as soon as this returns. Binary mode stops byte 10 from being expanded on
// Windows.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The stream-buffer iterators take raw characters, where formatted reading would skip whitespace
// bytes. A file that cannot be opened gives an empty vector, which looks the same as an empty
// file.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An 8-bit RGB image whose pixel (x, y) is (10x + y, 20 + y, 30 + x), optionally with an alpha
// sample 40 + x + y, and a stated resolution (none when dpi is 0).
std::vector<uint8_t> RgbTiff(int width, int height, bool alpha = false, int dpiX = 72,
                             int dpiY = 72) {
  std::vector<uint8_t> strip;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Samples wrap modulo 256 in large images: at (63, 63) red is 693, stored as 181. Expected()
      // makes the same conversion, so comparisons hold at any size.
      strip.insert(strip.end(), {uint8_t(10 * x + y), uint8_t(20 + y), uint8_t(30 + x)});
      if (alpha) strip.push_back(uint8_t(40 + x + y));
    }
  TiffTestFile file;
  file.Image(width, height, alpha ? 4 : 3, 8, kPhotometricRgb, strip);
  // Without this tag the fourth sample would have no stated meaning, as the photometric
  // interpretation accounts for only three.
  if (alpha) file.Short(kTagExtraSamples, kExtraSamplesUnassociatedAlpha);
  // Only dpiX is tested: 0 leaves out all three resolution tags, whatever dpiY is.
  if (dpiX)
    file.Rational(kTagXResolution, {{dpiX, 1}})
        .Rational(kTagYResolution, {{dpiY, 1}})
        .Short(kTagResolutionUnit, kResolutionUnitInch);
  return file.Build();
}

// Steps 3 bytes per pixel, so it fits only 24-bit bitmaps, and it checks no bounds. Callers assert
// the size first.
TBGRTriple PixelAt(TIEBitmap& bitmap, int x, int y) {
  const uint8_t* p = bitmap.RowPointer(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

// The formulas of RgbTiff in memory order, blue first. Pixel (2, 1) has red 21, green 21 and blue
// 32, so it is {32, 21, 21}. A change to one function must be made in the other.
TBGRTriple Expected(int x, int y) {
  return {uint8_t(30 + x), uint8_t(20 + y), uint8_t(10 * x + y)};
}

// Every progress call and the completion, in order.
struct EventLog {
  std::vector<int> progress;
  std::vector<std::string> order;
  // Both handlers hold the addresses of this log and of io, so neither object may move or go away
  // while io can still run an operation. A test that later assigns its own OnProgress replaces the
  // recording one and must push to the log itself.
  void Attach(TImageIO& io) {
    io.OnProgress = [this, &io](void* sender, int per) {
      EXPECT_EQ(sender, &io);
      progress.push_back(per);
      order.push_back("progress " + std::to_string(per));
    };
    io.OnFinishWork = [this, &io](void* sender) {
      EXPECT_EQ(sender, &io);
      order.push_back("finish");
    };
  }
  int Count(int per) const {
    return static_cast<int>(std::count(progress.begin(), progress.end(), per));
  }
};

// The operation ended with one 100 and then the completion, after any progress of the codec.
void ExpectCompletedOnce(const EventLog& log) {
  // Guards the index size() - 2 below, which would wrap on a shorter log. A failed ASSERT leaves
  // only this helper; the calling test goes on.
  ASSERT_GE(log.order.size(), 2u);
  EXPECT_EQ(log.Count(100), 1);
  EXPECT_EQ(log.order[log.order.size() - 2], "progress 100");
  EXPECT_EQ(log.order.back(), "finish");
  EXPECT_EQ(std::count(log.order.begin(), log.order.end(), "finish"), 1);
}

TEST(ImageIOLoad, AMissingFileRaisesTheOpenErrorAndTouchesNothing) {
  ScratchDir dir;
  const std::string path = dir.File("absent.tif");
  TImageIO io;
  EventLog log;
  log.Attach(io);
  io.Bitmap().Allocate(3, 2, ieRGB24);
  io.Bitmap().Fill(0x123456);
  const TBGRTriple before = PixelAt(io.Bitmap(), 2, 1);
  // The flag and the name below get values that a load would change, so the checks after the
  // failure can tell an untouched component from one that was reset before the open was tried.
  io.Aborted = true;
  io.Params.LoadedFileName = "earlier.tif";
  try {
    io.LoadTiffFile(path);
    FAIL() << "no error";
  } catch (const EFOpenError& e) {
    const std::string message = e.what();
    // rfind with start position 0 can match only at the beginning, which makes this a test for the
    // prefix.
    EXPECT_EQ(message.rfind("Cannot open file \"" + path + "\". ", 0), 0u) << message;
    // The fixed text around the path is 21 characters long, so more than 22 asks for at least two
    // characters of system text after it.
    EXPECT_GT(message.size(), path.size() + 22) << "the system's text is missing";
  }
  EXPECT_TRUE(io.Aborted);
  EXPECT_EQ(io.Params.LoadedFileName, "earlier.tif");
  EXPECT_EQ(io.Bitmap().Width(), 3);
  EXPECT_EQ(PixelAt(io.Bitmap(), 2, 1), before);
  EXPECT_TRUE(log.order.empty()) << "no completion for a file that never opened";
}

TEST(ImageIOLoad, AFileLoadRecordsItsNameAndAStreamLoadClearsIt) {
  ScratchDir dir;
  const std::string path = dir.File("in.tif");
  WriteBytes(path, RgbTiff(4, 3));
  TImageIO io;
  EventLog log;
  log.Attach(io);
  EXPECT_EQ(io.LoadTiffFile(path), 1);
  EXPECT_FALSE(io.Aborted);
  EXPECT_EQ(io.Params.LoadedFileName, path);
  EXPECT_EQ(io.Params.LoadedFormat, 1);
  ExpectCompletedOnce(log);
  ASSERT_EQ(io.Bitmap().Width(), 4);
  ASSERT_EQ(io.Bitmap().Height(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(io.Bitmap(), x, y), Expected(x, y));

  // The same component is used again on purpose: it still holds the file name of the first load,
  // which the stream load has to clear.
  TMemoryStream stream(RgbTiff(2, 2));
  EXPECT_EQ(io.LoadTiffStream(stream), 1);
  EXPECT_EQ(io.Params.LoadedFileName, "");
  EXPECT_EQ(io.Params.LoadedFormat, 1);
  EXPECT_EQ(io.Bitmap().Width(), 2);
}

TEST(ImageIOLoad, AResolutionBelowTwoBecomesTheDefault) {
  struct Case {
    int stated, loaded;
  };
  // 0 writes no resolution tags at all, 1 is stated but too low, and 2 is the smallest value that
  // is kept. Each case gets a new component so that no resolution carries over.
  for (const Case c : {Case{0, 300}, Case{1, 300}, Case{2, 2}, Case{96, 96}}) {
    TImageIO io;
    TMemoryStream stream(RgbTiff(2, 2, false, c.stated, c.stated));
    io.LoadTiffStream(stream);
    EXPECT_EQ(io.Params.DpiX, c.loaded) << "stated " << c.stated;
    EXPECT_EQ(io.Params.DpiY, c.loaded) << "stated " << c.stated;
  }
}

TEST(ImageIOLoad, DataThatIsNoTiffSetsAbortedButCompletesTheLoad) {
  ScratchDir dir;
  const std::string path = dir.File("text.tif");
  WriteBytes(path, std::vector<uint8_t>(64, 'x'));
  TImageView view;
  TImageIO io;
  io.SetAttachedView(&view);
  int repaints = 0;
  // Set after the view is attached, so a repaint caused by attaching would not be counted.
  view.OnRepaint = [&] { ++repaints; };
  EventLog log;
  log.Attach(io);
  EXPECT_EQ(io.LoadTiffFile(path), 0);
  EXPECT_TRUE(io.Aborted);
  EXPECT_EQ(io.Params.LoadedFileName, path);
  EXPECT_EQ(repaints, 1) << "the view is refreshed all the same";
  ExpectCompletedOnce(log);
}

TEST(ImageIOLoad, AWrongStreamSignatureLoadsNothing) {
  const std::vector<uint8_t> tiff = RgbTiff(2, 2);
  for (const char* signature : {"TIFX", "XIFF", "TiFF", "tiff", "TIF", "\0IFF", "TIFFF"}) {
    SCOPED_TRACE(signature);
    // The stream header is 12 bytes: 8 of signature, then the length of the TIFF data, low byte
    // first.
    std::vector<uint8_t> bytes(12, 0);
    // At most five bytes are copied, which keeps clear of the length at offset 8. "TIFFF" has the
    // four right letters but a non-zero fifth byte, where a valid header holds 0.
    std::memcpy(bytes.data(), signature, std::min<size_t>(std::strlen(signature), 5));
    // The length is right and a valid TIFF follows, so the signature is the only reason to refuse
    // the stream. Two bytes are enough for this small file; the upper two stay 0.
    bytes[8] = static_cast<uint8_t>(tiff.size());
    bytes[9] = static_cast<uint8_t>(tiff.size() >> 8);
    bytes.insert(bytes.end(), tiff.begin(), tiff.end());
    TMemoryStream stream(bytes);
    TImageIO io;
    io.StreamHeaders = true;
    // One pixel wide, while the TIFF is two wide, so a load that went ahead would show in the
    // width.
    io.Bitmap().Allocate(1, 1, ieRGB24);
    EventLog log;
    log.Attach(io);
    EXPECT_EQ(io.LoadTiffStream(stream), 0);
    EXPECT_TRUE(io.Aborted);
    EXPECT_EQ(io.Bitmap().Width(), 1) << "nothing was read";
    EXPECT_EQ(io.Params.LoadedFormat, 0);
    ExpectCompletedOnce(log);
  }
}

TEST(ImageIOLoad, ProgressEndsWithOneHundredAfterTheReadersCalls) {
  TImageIO io;
  EventLog log;
  log.Attach(io);
  TMemoryStream stream(RgbTiff(3, 8));
  io.LoadTiffStream(stream);
  ExpectCompletedOnce(log);
  EXPECT_GE(log.progress.size(), 8u) << "the reader reports every row";
  // Equal neighbours pass, as several rows may report the same percentage. ExpectCompletedOnce has
  // already ruled out a second 100, so the reader's own calls must stay below it.
  EXPECT_TRUE(std::is_sorted(log.progress.begin(), log.progress.end()));
}

TEST(ImageIOLoad, AnExceptionInsideTheLoadStillCompletesItAndReachesTheCaller) {
  TImageIO io;
  EventLog log;
  log.Attach(io);
  // Replaces the handler from Attach but leaves its finish handler in place. The call is logged
  // before the throw, and the closing 100 does not throw, so the log can show that both closing
  // steps ran after the failure.
  io.OnProgress = [&](void*, int per) {
    log.order.push_back("progress " + std::to_string(per));
    if (per < 100) throw std::runtime_error("handler failed");
  };
  TMemoryStream stream(RgbTiff(2, 4));
  EXPECT_THROW(io.LoadTiffStream(stream), std::runtime_error);
  ASSERT_GE(log.order.size(), 2u);
  EXPECT_EQ(log.order[log.order.size() - 2], "progress 100");
  EXPECT_EQ(log.order.back(), "finish");
}

TEST(ImageIOLoad, AFailingCompletionIsTheCallersErrorUnlessTheLoadFailedFirst) {
  // After a load that went well the finish handler's error reaches the caller; after one that
  // failed the load's own error does, and the handler's is dropped.
  struct Case {
    bool loadFails;
    std::string error;
  } cases[] = {{false, "finish failed"}, {true, "progress failed"}};
  for (const Case& c : cases) {
    TImageIO io;
    io.OnProgress = [&](void*, int per) {
      if (c.loadFails && per < 100) throw std::runtime_error("progress failed");
    };
    // Throws in both cases. When progress has failed as well, two errors compete, and the text
    // caught below tells which one came through.
    io.OnFinishWork = [](void*) { throw std::runtime_error("finish failed"); };
    TMemoryStream stream(RgbTiff(2, 4));
    try {
      io.LoadTiffStream(stream);
      // ADD_FAILURE does not return from the test, so the second case still runs if the first
      // raises nothing.
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), c.error);
    }
  }
}

TEST(ImageIOLoad, AlphaSamplesBecomeTheAlphaChannelAndAnOldChannelGoes) {
  TImageIO io;
  TMemoryStream withAlpha(RgbTiff(3, 2, true));
  io.LoadTiffStream(withAlpha);
  ASSERT_TRUE(io.Bitmap().HasAlphaChannel());
  TIEBitmap& alpha = *io.Bitmap().AlphaChannel();
  ASSERT_EQ(alpha.Width(), 3);
  ASSERT_EQ(alpha.Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(alpha.RowPointer(y)[x], 40 + x + y);
  EXPECT_EQ(PixelAt(io.Bitmap(), 2, 1), Expected(2, 1));

  // This image has the same size as the first, so a leftover alpha channel would fit it without
  // any mismatch. Only the check for its absence can find it.
  TMemoryStream opaque(RgbTiff(3, 2));
  io.LoadTiffStream(opaque);
  EXPECT_FALSE(io.Bitmap().HasAlphaChannel());
}

TEST(ImageIOLoad, AutoAdjustDpiResamplesToOneResolution) {
  // 4 x 2 at 100 x 200 dpi: wider than high, so the height follows: 2 / 200 x 100 = 1 row.
  TImageIO io;
  io.AutoAdjustDPI = true;
  TMemoryStream wide(RgbTiff(4, 2, true, 100, 200));
  io.LoadTiffStream(wide);
  EXPECT_EQ(io.Params.DpiX, 100);
  EXPECT_EQ(io.Params.DpiY, 100);
  ASSERT_EQ(io.Bitmap().Width(), 4);
  ASSERT_EQ(io.Bitmap().Height(), 1);
  // Of the two source rows, row 0 is the one kept.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(io.Bitmap(), x, 0), Expected(x, 0));
  ASSERT_TRUE(io.Bitmap().HasAlphaChannel());
  EXPECT_EQ(io.Bitmap().AlphaChannel()->Height(), 1);
  // The alpha sample of source pixel (3, 0) is 40 + 3 + 0 = 43, so the alpha channel was reduced
  // along with the colours and from the same row.
  EXPECT_EQ(io.Bitmap().AlphaChannel()->RowPointer(0)[3], 43);

  // 2 x 4 at 50 x 100: the width follows, 2 / 50 x 100 = 4 columns, each source column twice.
  TMemoryStream tall(RgbTiff(2, 4, false, 50, 100));
  io.LoadTiffStream(tall);
  EXPECT_EQ(io.Params.DpiX, 100);
  ASSERT_EQ(io.Bitmap().Width(), 4);
  ASSERT_EQ(io.Bitmap().Height(), 4);
  // x / 2 gives source columns 0, 0, 1, 1. Row 3 is looked at because the height must not have
  // changed.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(io.Bitmap(), x, 3), Expected(x / 2, 3));
}

TEST(ImageIOLoad, FilteredDpiAdjustmentBlendsNeighbours) {
  // 2 x 4 at 50 x 100 becomes 4 x 4; inner columns mix the two source columns.
  TImageIO io;
  io.AutoAdjustDPI = true;
  io.FilteredAdjustDPI = true;
  TMemoryStream tall(RgbTiff(2, 4, false, 50, 100));
  io.LoadTiffStream(tall);
  ASSERT_EQ(io.Bitmap().Width(), 4);
  EXPECT_EQ(io.Bitmap().PixelFormat(), ieRGB24);
  const TBGRTriple left = PixelAt(io.Bitmap(), 0, 0), inner = PixelAt(io.Bitmap(), 1, 0),
                   right = PixelAt(io.Bitmap(), 3, 0);
  EXPECT_EQ(left, Expected(0, 0));
  EXPECT_EQ(right, Expected(1, 0));
  // In row 0 the source reds are 0 and 10. Repeating columns without a filter would make column 1
  // equal to column 0, so the strict comparisons fail if the filter setting is ignored.
  EXPECT_GT(inner.red, left.red);
  EXPECT_LT(inner.red, right.red);
}

TEST(ImageIOLoad, EqualResolutionsOrNoAutoAdjustLeaveTheSize) {
  for (bool autoAdjust : {false, true}) {
    TImageIO io;
    io.AutoAdjustDPI = autoAdjust;
    // Each pass lacks one of the two conditions for resampling: first unequal resolutions (100 x
    // 200) with the option off, then the option on with equal ones (150 x 150).
    TMemoryStream stream(RgbTiff(4, 2, false, autoAdjust ? 150 : 100, autoAdjust ? 150 : 200));
    io.LoadTiffStream(stream);
    EXPECT_EQ(io.Bitmap().Width(), 4);
    EXPECT_EQ(io.Bitmap().Height(), 2);
  }
}

// --- the view ---

TEST(ImageIOView, ALoadGoesIntoTheViewsBufferAndRefreshesIt) {
  TImageView view;
  TImageIO io;
  io.SetAttachedView(&view);
  EXPECT_FALSE(io.OwnsBitmap());
  EXPECT_EQ(&io.Bitmap(), &view.IEBitmap());
  std::vector<std::string> calls;
  view.OnRepaint = [&] { calls.push_back("refresh"); };
  view.OnImageChange = [&](TControl*) { calls.push_back("image change"); };
  TMemoryStream stream(RgbTiff(5, 3));
  io.LoadTiffStream(stream);
  // Comparing the whole list checks that each notification comes exactly once and that the refresh
  // comes before the change event.
  EXPECT_EQ(calls, (std::vector<std::string>{"refresh", "image change"}));
  ASSERT_EQ(view.Bitmap()->Width(), 5);
  const uint8_t* top = view.Bitmap()->ScanLine(0);
  EXPECT_EQ((TBGRTriple{top[0], top[1], top[2]}), Expected(0, 0));
}

TEST(ImageIOView, TheViewHandsOutOneComponentOnItsBufferWithItsProgressHandler) {
  TImageView view;
  int calls = 0;
  view.OnProgress = [&](void*, int) { ++calls; };
  TImageIO& io = view.IO();
  EXPECT_EQ(&view.IO(), &io);
  EXPECT_EQ(io.AttachedView(), &view);
  EXPECT_EQ(&io.Bitmap(), &view.IEBitmap());
  TMemoryStream stream(RgbTiff(2, 2));
  io.LoadTiffStream(stream);
  EXPECT_GT(calls, 0);
  EXPECT_EQ(view.IEBitmap().Width(), 2);
}

TEST(ImageIOView, TheViewsEndLeavesTheComponentWithABufferOfItsOwn) {
  TImageIO io;
  {
    // The inner block destroys the view while the component lives on. The component has to let go
    // of the view's buffer at that moment, or the load below would write into freed memory.
    TImageView view;
    io.SetAttachedView(&view);
  }
  EXPECT_EQ(io.AttachedView(), nullptr);
  EXPECT_TRUE(io.OwnsBitmap());
  TMemoryStream stream(RgbTiff(2, 2));
  io.LoadTiffStream(stream);
  EXPECT_EQ(io.Bitmap().Width(), 2);
}

// A view without an image buffer of its own, which keeps the resolution it is given.
class BareView : public TImageProcView, public TImageIOResolutionSink {
 public:
  SystemBitmap bitmap{1, 1, SysPixelFormat::Bit24};
  TIEMask selection;
  TIEChangeCallbacks callbacks;
  int dpiX = 0, dpiY = 0, updates = 0;

  SystemBitmap* ViewSystemBitmap() override { return &bitmap; }
  // Null means there is no buffer to share, so the component keeps a bitmap of its own and mirrors
  // the system bitmap. The test sees this as OwnsBitmap() being true.
  TIEBitmap* ViewImageBuffer() override { return nullptr; }
  int RegisterChangeCallback(TIEChangeCallback c) override { return callbacks.Register(c); }
  void UnregisterChangeCallback(int handle) override { callbacks.Unregister(handle); }
  TIEMask& SelectionMask() override { return selection; }
  bool Selected() override { return false; }
  void SaveSelectionToStream(TStream&) override {}
  void LoadSelectionFromStream(TStream&) override {}
  void Update() override { ++updates; }
  void ImageChange() override {}
  // The two setters store their values separately, so a test with different horizontal and
  // vertical resolutions notices if they are swapped.
  void SetViewDpiX(int dpi) override { dpiX = dpi; }
  void SetViewDpiY(int dpi) override { dpiY = dpi; }
};

TEST(ImageIOView, AViewWithOnlyASystemBitmapIsMirroredAndGetsTheResolution) {
  BareView view;
  TImageIO io;
  io.SetAttachedView(&view);
  EXPECT_TRUE(io.OwnsBitmap());
  EXPECT_EQ(io.AttachedGraphic(), &view.bitmap);
  TMemoryStream stream(RgbTiff(3, 2, true, 150, 75));
  io.LoadTiffStream(stream);
  EXPECT_EQ(view.bitmap.Width(), 3) << "the pixels land in the view's bitmap";
  EXPECT_FALSE(io.Bitmap().HasAlphaChannel()) << "a system bitmap holds no alpha";
  EXPECT_EQ(view.dpiX, 150);
  EXPECT_EQ(view.dpiY, 75);
  EXPECT_EQ(view.updates, 1);
}

// --- saves ---

// A stream that accepts only the first `limit` bytes written to it.
class ShortStream : public TMemoryStream {
 public:
  explicit ShortStream(int64_t limit) : limit_(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    // The room shrinks with every byte accepted, not with the stream's size, so rewriting earlier
    // bytes after a seek uses it up too. With a limit of 20, writes of 8, 16 and 4 bytes are
    // accepted as 8, 12 and 0.
    const int64_t room = std::max<int64_t>(0, limit_ - written_);
    const int64_t accepted = TMemoryStream::Write(buffer, std::min(count, room));
    written_ += accepted;
    return accepted;
  }

 private:
  int64_t limit_;
  int64_t written_ = 0;
};

// A component holding the 4 x 3 test image.
void LoadTestImage(TImageIO& io, int width = 4, int height = 3, bool alpha = false) {
  TMemoryStream stream(RgbTiff(width, height, alpha));
  io.LoadTiffStream(stream);
  // A failure here returns to the test without stopping it. Save tests attach their event log
  // after this call so that the load's events stay out of it.
  ASSERT_FALSE(io.Aborted);
}

void ExpectTestImage(TImageIO& io, int width = 4, int height = 3) {
  ASSERT_EQ(io.Bitmap().Width(), width);
  ASSERT_EQ(io.Bitmap().Height(), height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) ASSERT_EQ(PixelAt(io.Bitmap(), x, y), Expected(x, y));
}

// Offsets count from the start of the stream while the TIFF header follows the stream header.
TEST(ImageIOSave, TheStreamHeaderRoundTripEndsJustAfterTheData) {
  TImageIO source;
  LoadTestImage(source);
  source.StreamHeaders = true;
  TMemoryStream stream;
  // Puts the header at offset 4 and the TIFF data at 16, so code that takes the start of the
  // stream for the start of the header fails.
  stream.Write("lead", 4);
  source.SaveTiffStream(stream);
  EXPECT_FALSE(source.Aborted);
  // Taken before the tail is written: this is where the save left the stream, and where the load
  // must leave it as well.
  const int64_t end = stream.Position();
  stream.Write("tail", 4);

  const std::vector<uint8_t>& bytes = stream.Bytes();
  EXPECT_EQ(std::memcmp(bytes.data() + 4, "TIFF\0\0\0\0", 8), 0);
  // Assembled low byte first. The top byte is made unsigned before the shift, since shifting a
  // value of 128 or more by 24 would overflow an int.
  const uint32_t length = bytes[12] | bytes[13] << 8 | bytes[14] << 16 | uint32_t(bytes[15]) << 24;
  // The length covers the TIFF data alone, without the 4 leading bytes and the 12 of the header.
  EXPECT_EQ(length, end - 4 - 12);

  TImageIO target;
  target.StreamHeaders = true;
  stream.SetPosition(4);
  EXPECT_EQ(target.LoadTiffStream(stream), 1);
  EXPECT_FALSE(target.Aborted);
  EXPECT_EQ(stream.Position(), end);
  ExpectTestImage(target);
}

TEST(ImageIOSave, AFileSaveReadsBackAndReportsTheEndOnce) {
  ScratchDir dir;
  const std::string path = dir.File("out.tif");
  TImageIO io;
  LoadTestImage(io, 4, 3, true);
  EventLog log;
  log.Attach(io);
  io.SaveTiffFile(path);
  EXPECT_FALSE(io.Aborted);
  ExpectCompletedOnce(log);
  // The finished file must be the only entry; a temporary left in the directory would appear here.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.tif"});

  TImageIO back;
  EXPECT_EQ(back.LoadTiffFile(path), 1);
  ExpectTestImage(back);
  ASSERT_TRUE(back.Bitmap().HasAlphaChannel()) << "the alpha channel is written";
  // 40 + 3 + 2 = 45, the alpha sample of the last pixel.
  EXPECT_EQ(back.Bitmap().AlphaChannel()->RowPointer(2)[3], 45);
}

TEST(ImageIOSave, ATargetThatCannotBeCreatedRaisesAfterTheCompletion) {
  ScratchDir dir;
  WriteBytes(dir.File("plain"), {1, 2, 3});
  // A directory that does not exist, and one whose place is taken by a regular file.
  for (const std::string& path : {dir.File("missing/out.tif"), dir.File("plain/out.tif")}) {
    SCOPED_TRACE(path);
    TImageIO io;
    LoadTestImage(io);
    EventLog log;
    log.Attach(io);
    try {
      io.SaveTiffFile(path);
      FAIL() << "no error";
    } catch (const EFCreateError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("Cannot create file \"" + path + "\". ", 0), 0u) << message;
      // The fixed text is 23 characters here, so again at least two characters of system text are
      // required.
      EXPECT_GT(message.size(), path.size() + 24) << "the system's text is missing";
      // Checked inside the catch block: the completion must already have been reported when the
      // exception arrives.
      ExpectCompletedOnce(log);
    }
    EXPECT_TRUE(io.Aborted);
  }
  EXPECT_EQ(ReadBytes(dir.File("plain")), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(ImageIOSave, AShortWriteToAStreamSetsAbortedWithoutAnError) {
  TImageIO io;
  LoadTestImage(io);
  EventLog log;
  log.Attach(io);
  ShortStream stream(20);
  // Unlike a file that cannot be created, a stream that takes too little raises nothing; the
  // caller learns of it only from Aborted.
  EXPECT_NO_THROW(io.SaveTiffStream(stream));
  EXPECT_TRUE(io.Aborted);
  EXPECT_EQ(stream.Size(), 20);
  ExpectCompletedOnce(log);
}

// An existing target with content of its own that a failed save must leave alone.
std::vector<uint8_t> PlaceOldTarget(const std::string& path) {
  std::vector<uint8_t> old = RgbTiff(2, 2);
  old.push_back(0x5A);
  WriteBytes(path, old);
  return old;
}

TEST(ImageIOSave, AnAbortedFileSaveKeepsTheOldFileAndLeavesNoTemporary) {
  ScratchDir dir;
  const std::string path = dir.File("keep.tif");
  const std::vector<uint8_t> old = PlaceOldTarget(path);
  TImageIO io;
  LoadTestImage(io, 64, 64);
  EventLog log;
  log.Attach(io);
  // The handler stops the writer half-way, as a user's cancel would.
  io.OnProgress = [&](void*, int per) {
    log.progress.push_back(per);
    log.order.push_back("progress " + std::to_string(per));
    // The closing 100 is left out so that the flag can only be set while the writer is still at
    // work. Setting it at 100 would make Aborted true even for a save that had run to its end.
    if (per >= 50 && per < 100) io.Aborted = true;
  };
  io.SaveTiffFile(path);
  EXPECT_TRUE(io.Aborted);
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"keep.tif"});
  ExpectCompletedOnce(log);
}

#ifndef _WIN32
// Files beyond the limit cannot grow: the write comes back short, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // A write past the limit raises SIGXFSZ, which ends the process by default. Ignoring it before
    // the limit is lowered turns such a write into an ordinary error or a short count.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered. An unprivileged process may raise that again up to the hard
    // limit, which the destructor relies on.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back first, so no write can meet it once the old signal handling has
    // returned.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  void (*oldHandler_)(int);
};

TEST(ImageIOSave, AFileThatFillsUpPartWayKeepsTheOldFile) {
  ScratchDir dir;
  const std::string path = dir.File("full.tif");
  const std::vector<uint8_t> old = PlaceOldTarget(path);
  TImageIO io;
  LoadTestImage(io, 64, 64);
  {
    // The 64 x 64 image has 12,288 bytes of samples before any compression. The limit holds for
    // every file the process writes, so the block lifts it before the checks below report
    // anything.
    FileSizeLimit limit(4096);
    EXPECT_NO_THROW(io.SaveTiffFile(path));
  }
  EXPECT_TRUE(io.Aborted);
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"full.tif"});
}

TEST(ImageIOSave, ASaveThroughALinkReplacesTheFileItLeadsTo) {
  ScratchDir dir;
  const std::string file = dir.File("real.tif"), link = dir.File("link.tif");
  PlaceOldTarget(file);
  fs::create_symlink(file, link);
  TImageIO io;
  LoadTestImage(io);
  io.SaveTiffFile(link);
  EXPECT_FALSE(io.Aborted);
  // A save that put its new file at the link's own path would leave a regular file there and the
  // old content in real.tif. This check and the reload of the real file cover both signs.
  EXPECT_TRUE(fs::is_symlink(link));
  TImageIO back;
  back.LoadTiffFile(file);
  ExpectTestImage(back);
}

TEST(ImageIOSave, AReplacedFileKeepsItsModeAndANewOneTakesTheUmasks) {
  ScratchDir dir;
  const std::string kept = dir.File("kept.tif"), made = dir.File("made.tif");
  PlaceOldTarget(kept);
  ::chmod(kept.c_str(), 0664);
  // With mask 027 a new file asked for with mode 0666 gets 0640. The old file's 0664 would also
  // become 0640 if it were merely created again, so finding 0664 shows that the mode was carried
  // over. The mask belongs to the whole process and is put back after the saves.
  const mode_t mask = ::umask(027);
  TImageIO io;
  LoadTestImage(io);
  io.SaveTiffFile(kept);
  io.SaveTiffFile(made);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  // 07777 drops the file type bits from st_mode and keeps the permissions with the set-id and
  // sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  ASSERT_EQ(::stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ImageIOSave, APipeIsRefusedBeforeItIsOpened) {
  ScratchDir dir;
  const std::string path = dir.File("pipe.tif");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  TImageIO io;
  LoadTestImage(io);
  EXPECT_THROW(io.SaveTiffFile(path), EFCreateError);  // without a reader an open would block
  EXPECT_TRUE(io.Aborted);
}
#endif

// A stream that takes every byte but cannot go back, as a pipe.
class ForwardOnlyStream : public TMemoryStream {
 public:
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    // A move by 0 from the current position goes nowhere, so it still answers with the position.
    // Every other seek returns -1, even one to where the stream already stands.
    return origin == SeekOrigin::Current && offset == 0 ? TMemoryStream::Seek(0, origin) : -1;
  }
};

TEST(ImageIOSave, AStreamSaveThatCannotSeekIsAborted) {
  for (const bool headers : {false, true}) {
    SCOPED_TRACE(headers);
    TImageIO io;
    LoadTestImage(io);
    io.StreamHeaders = headers;
    ForwardOnlyStream stream;
    // Called without a guard, so an exception would fail the test: a stream that cannot seek is
    // reported through the flag alone.
    io.SaveTiffStream(stream);
    EXPECT_TRUE(io.Aborted);
  }
}

TEST(ImageIOSave, ATargetThatIsADirectoryIsNotReplaced) {
  ScratchDir dir;
  const std::string path = dir.File("folder");
  // The directory is empty, so a plain remove would succeed on it; the checks below would then
  // find it gone or replaced by a file.
  fs::create_directory(path);
  TImageIO io;
  LoadTestImage(io);
  EXPECT_THROW(io.SaveTiffFile(path), EFCreateError);
  EXPECT_TRUE(io.Aborted);
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"folder"});
}

TEST(ImageIOSave, AFileSaveReplacesAnExistingFileWhole) {
  ScratchDir dir;
  const std::string path = dir.File("old.tif");
  WriteBytes(path, std::vector<uint8_t>(100000, 7));  // longer than the new file
  TImageIO io;
  LoadTestImage(io);
  io.SaveTiffFile(path);
  EXPECT_FALSE(io.Aborted);
  // The new image has only 36 bytes of samples. Writing over the old file in place without
  // truncating it would leave 100,000 bytes, and the reload below might not notice the leftover
  // tail.
  EXPECT_LT(ReadBytes(path).size(), 1000u);
  TImageIO back;
  back.LoadTiffFile(path);
  ExpectTestImage(back);
}

}  // namespace
