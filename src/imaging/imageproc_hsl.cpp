/*
 * Lists the HSL kernels the processor can run, fastest first, and sends each run of pixels to the
 * first of them. Detection happens once, on first use.
 */
#include <vector>

#include "imaging/imageproc_kernels.h"

void HSLRunBaseline(uint8_t* pixels, int count, const THSLShift& shift);
#if defined(__x86_64__) || defined(__i386__)
void HSLRunAVX2(uint8_t* pixels, int count, const THSLShift& shift);
#endif

namespace {
std::vector<THSLKernel> DetectKernels() {
  std::vector<THSLKernel> kernels;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) kernels.push_back({"avx2", HSLRunAVX2});
  kernels.push_back({"sse2", HSLRunBaseline});
#else
  kernels.push_back({"generic", HSLRunBaseline});
#endif
  return kernels;
}
}  // namespace

const std::vector<THSLKernel>& HSLKernels() {
  static const std::vector<THSLKernel> kernels = DetectKernels();
  return kernels;
}

void HSLvarRun(uint8_t* pixels, int count, const THSLShift& shift) {
  // The list is never empty, because a baseline kernel is added on every platform, so front() is
  // valid.
  static const THSLRunKernel best = HSLKernels().front().Run;
  best(pixels, count, shift);
}
