/*
 * Checks the HSLvar operation against reference code that applies the formulas to one pixel at a
 * time, called the oracle here. A few worked examples are run through both the image component and
 * the oracle, which gives the later comparisons a fixed ground. The large test then runs each
 * kernel returned by HSLKernels over every colour, or over a sample of the red values in a
 * sanitized build, and the remaining tests go through the component by different routes. Pixels
 * are stored as blue, green, red throughout.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "imaging/imageproc.h"
#include "imaging/imageproc_kernels.h"
#include "imaging/imageproc_oracle.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace {
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct Rgb {
  int r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// HSLvar through the component on a 3 x 2 image of one colour.
Rgb HSLvarOf(Rgb c, int hue, int saturation, int lightness) {
  TImageProc proc;
  TIEBitmap& image = proc.Target();
  image.Allocate(3, 2, ieRGB24);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = image.RowPointer(y) + 3 * x;
      p[0] = static_cast<uint8_t>(c.b);
      p[1] = static_cast<uint8_t>(c.g);
      p[2] = static_cast<uint8_t>(c.r);
    }
  proc.HSLvar(hue, saturation, lightness);
  // Reads the last pixel of the last row, at offset 6 of row 1, so a row step or a run end handled
  // wrongly would show.
  const uint8_t* p = image.RowPointer(1) + 6;
  return {p[2], p[1], p[0]};
}

Rgb OracleOf(Rgb c, int hue, int saturation, int lightness) {
  uint8_t p[3] = {static_cast<uint8_t>(c.b), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.r)};
  oracle::HSLvar(p, hue, saturation, lightness);
  return {p[2], p[1], p[0]};
}

// An image of width x height with many different colours.
void FillNoise(TIEBitmap& image, int width, int height, uint32_t seed) {
  image.Allocate(width, height, ieRGB24);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image.RowPointer(y);
    for (int i = 0; i < image.RowLength(); ++i) row[i] = static_cast<uint8_t>(random());
  }
}
}  // namespace

TEST(HSLvar, WorkedExamples) {
  // For 200,100,50 the hue is 20 degrees and green lies a third of the way from 50 to 200. A hue
  // offset of 30 moves it to 50 degrees, so green becomes 50 + 150 * 50 / 60 = 175. Saturation
  // rises from 0.6 to 0.8 with an offset of 20, which widens the spread from 150 to 200 around the
  // middle of 125: 225, 92, 25.
  struct Case {
    Rgb in;
    int hue, saturation, lightness;
    Rgb out;
  } cases[] = {
      {{255, 0, 0}, 120, 0, 0, {0, 255, 0}},
      {{255, 0, 0}, -120, 0, 0, {0, 0, 255}},
      {{200, 100, 50}, 0, 0, 0, {200, 100, 50}},
      {{200, 100, 50}, 30, 0, 0, {200, 175, 50}},
      {{200, 100, 50}, 0, 20, 0, {225, 92, 25}},
      {{200, 100, 50}, 0, 0, -10, {159, 80, 40}},
      // 0.5 x 255 = 127.5 goes to the even 128.
      {{255, 0, 0}, 0, -100, 0, {128, 128, 128}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HSLvarOf(c.in, c.hue, c.saturation, c.lightness), c.out)
        << c.in << " " << c.hue << "," << c.saturation << "," << c.lightness;
    EXPECT_EQ(OracleOf(c.in, c.hue, c.saturation, c.lightness), c.out) << "oracle " << c.in;
  }
}

TEST(HSLvar, SaturationAndLightnessSaturateAtAHundredAndBeyond) {
  const Rgb colours[] = {{255, 0, 0},     {200, 100, 50}, {0, 0, 0},    {255, 255, 255},
                         {128, 128, 128}, {1, 2, 3},      {17, 240, 99}};
  for (const Rgb& c : colours) {
    // The largest int is among them, so the offset has to be limited without an overflow; its
    // negative still fits an int.
    for (int beyond : {100, 101, 255, 1000, 2147483647}) {
      EXPECT_EQ(HSLvarOf(c, 0, 0, beyond), (Rgb{255, 255, 255})) << c << " lightness " << beyond;
      EXPECT_EQ(HSLvarOf(c, 0, 0, -beyond), (Rgb{0, 0, 0})) << c << " lightness " << -beyond;
      EXPECT_EQ(HSLvarOf(c, 0, beyond, 0), HSLvarOf(c, 0, 100, 0)) << c << " saturation " << beyond;
      // Saturation -100 and below leaves the grey of the pixel's lightness.
      const Rgb grey = HSLvarOf(c, 0, -beyond, 0);
      // For 200,100,50 the lightness is midway between the highest and lowest channel, which gives
      // the grey 125.
      EXPECT_TRUE(grey.r == grey.g && grey.g == grey.b) << c << " gives " << grey;
      EXPECT_EQ(grey, HSLvarOf(c, 0, -100, 0)) << c << " saturation " << -beyond;
    }
  }
}

TEST(HSLvar, GreyIsTintedTowardsTheHueOffset) {
  // A grey pixel has hue 0: more saturation turns it red, or towards the hue
  // that the hue offset alone gives.
  const Rgb red = HSLvarOf({128, 128, 128}, 0, 50, 0);
  EXPECT_GT(red.r, red.g);
  EXPECT_EQ(red.g, red.b);
  const Rgb green = HSLvarOf({128, 128, 128}, 120, 50, 0);
  // A turn of 120 degrees moves the channels round by one place, so red's value goes to green and
  // the numbers themselves stay the same.
  EXPECT_EQ(green, (Rgb{red.b, red.r, red.g}));
}

TEST(HSLvar, CaptionAndUndoEntry) {
  TImageProc proc;
  proc.Target().Allocate(4, 4, ieRGB24);
  proc.HSLvar(-30, 15, 0);
  ASSERT_EQ(proc.UndoList().size(), 1u);
  EXPECT_EQ(proc.UndoList()[0].Caption, "HSLvar -30,15,0");
}

// Every kernel this processor runs, on every colour, against the formulas.
struct Offsets {
  int hue, saturation, lightness;
};

void PrintTo(const Offsets& o, std::ostream* os) {
  *os << o.hue << "," << o.saturation << "," << o.lightness;
}

class HSLEveryColour : public testing::TestWithParam<Offsets> {};

TEST_P(HSLEveryColour, KernelsGiveTheBytesOfTheFormulas) {
  const Offsets o = GetParam();
  const THSLShift shift(o.hue, o.saturation, o.lightness);
  const std::vector<THSLKernel>& kernels = HSLKernels();
  ASSERT_FALSE(kernels.empty());
  // Under the sanitizers every 15th red value (and 255) is enough.
  std::vector<int> reds;
  for (int r = 0; r < 256; r += kSanitized ? 15 : 1) reds.push_back(r);
  if (reds.back() != 255) reds.push_back(255);
  // Runs of these lengths cover the plane, so that every kernel meets every
  // way a run can end within its lanes.
  const int runLengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 16, 31, 64, 250};

  // Hands out the red values: each thread takes the next index, so no plane is done twice.
  std::atomic<size_t> next{0};
  std::atomic<int64_t> checked{0};
  std::mutex failureLock;
  // Failures are collected as text and checked after the join, on the main thread; a later failure
  // replaces an earlier one.
  std::string failure;
  auto work = [&] {
    std::vector<uint8_t> expected(3 * 65536), got(3 * 65536);
    for (size_t i = next++; i < reds.size(); i = next++) {
      for (int gb = 0; gb < 65536; ++gb) {
        expected[3 * gb] = static_cast<uint8_t>(gb & 255);
        expected[3 * gb + 1] = static_cast<uint8_t>(gb >> 8);
        expected[3 * gb + 2] = static_cast<uint8_t>(reds[i]);
      }
      // The oracle works in place, so the input is saved first; each kernel then starts from the
      // same untouched pixels.
      const std::vector<uint8_t> original = expected;
      for (int gb = 0; gb < 65536; ++gb)
        oracle::HSLvar(&expected[3 * gb], o.hue, o.saturation, o.lightness);
      for (const THSLKernel& kernel : kernels) {
        got = original;
        for (int at = 0, n = 0; at < 65536; at += runLengths[n], n = (n + 1) % 12)
          kernel.Run(&got[3 * at], std::min(runLengths[n], 65536 - at), shift);
        if (got == expected) {
          checked += 65536;
          continue;
        }
        int gb = 0;
        while (std::memcmp(&got[3 * gb], &expected[3 * gb], 3) == 0) ++gb;
        std::lock_guard<std::mutex> lock(failureLock);
        failure = std::string(kernel.Name) + ": colour r" + std::to_string(reds[i]) + " g" +
                  std::to_string(gb >> 8) + " b" + std::to_string(gb & 255) + " gives r" +
                  std::to_string(got[3 * gb + 2]) + " g" + std::to_string(got[3 * gb + 1]) + " b" +
                  std::to_string(got[3 * gb]) + ", formulas r" +
                  std::to_string(expected[3 * gb + 2]) + " g" +
                  std::to_string(expected[3 * gb + 1]) + " b" + std::to_string(expected[3 * gb]);
      }
    }
  };
  std::vector<std::thread> threads;
  // hardware_concurrency may return 0, and max then still gives one extra thread beside the
  // calling one.
  for (unsigned t = 1; t < std::max(2u, std::thread::hardware_concurrency()); ++t)
    threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failure, "");
  // An empty failure text would not reveal planes that were never run, so the count must come to
  // 65536 colours for each red value and kernel.
  EXPECT_EQ(checked.load(),
            static_cast<int64_t>(reds.size()) * 65536 * static_cast<int64_t>(kernels.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, HSLEveryColour,
    testing::Values(Offsets{0, 0, 0}, Offsets{120, 0, 0}, Offsets{-120, 0, 0}, Offsets{360, 0, 0},
                    Offsets{-360, 0, 0},
                    // 60 and 180 degrees put hues exactly on the sextant borders.
                    Offsets{60, 0, 0}, Offsets{180, -50, 0}, Offsets{0, 100, 0},
                    Offsets{0, -100, 0}, Offsets{0, 0, 100}, Offsets{0, 0, -100},
                    // Lightness 0.5 and saturation ties land on halves of 255.
                    Offsets{0, 0, -50}, Offsets{-30, 15, 0}, Offsets{30, 20, -10},
                    Offsets{720, 255, -255}, Offsets{-2147483647 - 1, 2147483647, 7}),
    [](const testing::TestParamInfo<Offsets>& info) {
      // Test names may hold only letters, digits and underscores, so a sign becomes m or p:
      // -30,15,0 gives m30_p15_p0. The value is widened before it is negated, since the smallest
      // int has no positive counterpart.
      auto name = [](int v) {
        std::string text(1, v < 0 ? 'm' : 'p');
        text += std::to_string(v < 0 ? -int64_t{v} : int64_t{v});
        return text;
      };
      return name(info.param.hue) + "_" + name(info.param.saturation) + "_" +
             name(info.param.lightness);
    });

TEST(HSLvar, EveryWayThroughTheComponentGivesTheFormulas) {
  // In memory over threads, in order with a progress handler, in a temporary
  // file, and one thread only.
  enum Way { Threads, WithProgress, TempFile, OneThread };
  for (Way way : {Threads, WithProgress, TempFile, OneThread}) {
    TImageProc proc;
    TIEBitmap& image = proc.Target();
    FillNoise(image, 613, 457, 7 + way);
    if (way == TempFile) {
      image.MemoryThreshold = 0;
      image.SetLocation(ieTempFile);
      ASSERT_EQ(image.Location(), ieTempFile);
    }
    if (way == WithProgress) proc.OnProgress = [](void*, int) {};
    if (way == OneThread) proc.MaxThreads = 1;
    // Worked out before the call, because HSLvar overwrites the image.
    std::vector<std::vector<uint8_t>> expected;
    for (int y = 0; y < image.Height(); ++y) {
      const uint8_t* row = image.RowPointer(y);
      expected.emplace_back(row, row + image.RowLength());
      for (int x = 0; x < image.Width(); ++x) oracle::HSLvar(&expected.back()[3 * x], 77, -23, 9);
    }
    proc.HSLvar(77, -23, 9);
    int wrongRows = 0;
    for (int y = 0; y < image.Height(); ++y)
      wrongRows += std::memcmp(image.RowPointer(y), expected[y].data(), expected[y].size()) != 0;
    EXPECT_EQ(wrongRows, 0) << "way " << way;
  }
}

#if defined(__SSE2__)
TEST(HSLvar, UnmaskedFloatingPointExceptionsOfTheCallerAreNeitherRaisedNorChanged) {
  // A host may run with division by zero, invalid operation and overflow
  // unmasked; grey and black pixels must not trap, and the host's setting
  // must survive the call.
  TImageProc proc;
  TIEBitmap& image = proc.Target();
  image.Allocate(64, 64, ieRGB24);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64 * 3; ++x) image.RowPointer(y)[x] = static_cast<uint8_t>((x / 3) * 4);
  const unsigned saved = _mm_getcsr();
  // Clears the six mask bits and sets those for denormal, underflow and precision again, which
  // leaves invalid operation, division by zero and overflow unmasked.
  const unsigned unmasked = (saved & ~0x1F80u) | 0x1900u;
  for (int threads : {1, 0}) {
    proc.MaxThreads = threads;
    _mm_setcsr(unmasked);
    proc.HSLvar(10, 20, 30);
    const unsigned after = _mm_getcsr();
    // The old setting returns before the check, so that the test library does not run with
    // exceptions unmasked.
    _mm_setcsr(saved);
    // The low six bits are status flags that arithmetic may set, so they are left out.
    EXPECT_EQ(after & ~0x3Fu, unmasked & ~0x3Fu) << "threads " << threads;
  }
  uint8_t grey[3] = {4, 4, 4};
  // Twice, because the loop ran HSLvar on the same image twice. The pixel compared is number 1 of
  // its row, whose value is 4.
  oracle::HSLvar(grey, 10, 20, 30);
  oracle::HSLvar(grey, 10, 20, 30);
  EXPECT_EQ(std::memcmp(image.RowPointer(5) + 3, grey, 3), 0);
}
#endif
