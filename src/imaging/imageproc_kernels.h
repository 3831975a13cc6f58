// The pixel kernels of the two colour operations, working on runs of ieRGB24
// pixels, and the row runner that spreads rows over worker threads. The
// kernels give exactly the bytes of the per-pixel formulas; they only do it
// faster.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// --- RGB intensity shift ---

// The offsets of one call, prepared for whole-row saturating arithmetic.
struct TRGBShift {
  TRGBShift(int r, int g, int b);
  // Bytes to add and to subtract, repeating blue, green, red over 48 bytes.
  alignas(16) uint8_t add[48];
  alignas(16) uint8_t sub[48];
};

// Shifts count pixels (3 * count bytes) starting at pixels.
void IntensityRGBRun(uint8_t* pixels, int count, const TRGBShift& shift);

// --- HSL variation ---

// The offsets of one call as fractions: hue / 360, saturation / 100,
// lightness / 100.
struct THSLShift {
  THSLShift(int hue, int saturation, int lightness)
      : dH(hue / 360.0), dS(saturation / 100.0), dL(lightness / 100.0) {}
  double dH, dS, dL;
};

using THSLRunKernel = void (*)(uint8_t* pixels, int count, const THSLShift& shift);

struct THSLKernel {
  const char* Name;
  THSLRunKernel Run;
};

// The kernels this processor can run, the fastest first.
const std::vector<THSLKernel>& HSLKernels();
void HSLvarRun(uint8_t* pixels, int count, const THSLShift& shift);

// --- 16-bit samples: ieRGB48 runs (red, green, blue words) ---

// Adds r, g and b steps of the sliders' range (x 257) to the red, green and blue words.
void IntensityRGB48Run(uint8_t* pixels, int count, int r, int g, int b);
// The HSL variation on value / 65535, each channel rounded back to a word.
void HSLvar48Run(uint8_t* pixels, int count, const THSLShift& shift);

// --- the kernel of each operation for a pixel format ---

// A run of `count` pixels shifted as the operation shifts them: 16-bit samples (ieRGB48) when
// `wide`, else ieRGB24. The shift is prepared once, here.
using TPixelRun = std::function<void(uint8_t* pixels, int count)>;
TPixelRun RGBShiftRun(bool wide, int r, int g, int b);
TPixelRun HSLShiftRun(bool wide, int hue, int saturation, int lightness);

// --- rows over threads ---

// Threads worth using for rowCount rows of pixelsPerRow pixels, given that one
// thread should get at least minPixels pixels; maxThreads 0 means one per
// processor.
int ThreadsFor(int64_t rowCount, int64_t pixelsPerRow, int64_t minPixels, int maxThreads);

// Calls runRow on every row address, spreading bands of rows over up to
// threads threads of the shared worker pool (the caller's included) and
// returning when all are done.
// The floating-point control of every thread involved is set to round to
// nearest with all exceptions masked while it works, whatever the caller's.
void RunRows(uint8_t* const* rows, int rowCount, int threads,
             const std::function<void(uint8_t* row)>& runRow);

// RunRows with progress: the bands run on the workers while `rowsDone(n)` is called on the
// calling thread, in order, as the first n rows are done. What rowsDone throws stops the bands
// not yet begun and leaves here once the others have ended.
void RunRowsReporting(uint8_t* const* rows, int rowCount, int threads,
                      const std::function<void(uint8_t* row)>& runRow,
                      const std::function<void(int rowsDone)>& rowsDone);

// The same floating-point control for work done on the calling thread alone.
class TStandardFloatMode {
 public:
  TStandardFloatMode();
  ~TStandardFloatMode();
  TStandardFloatMode(const TStandardFloatMode&) = delete;
  TStandardFloatMode& operator=(const TStandardFloatMode&) = delete;

 private:
  unsigned saved_;
};
