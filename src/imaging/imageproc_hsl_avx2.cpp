// The HSL kernel for processors with AVX2: four double lanes per register.
// FMA is left out of the target on purpose: a fused multiply-add rounds once
// where the formulas round twice.
#if defined(__x86_64__) || defined(__i386__)
#define HSL_LANES 4
#define HSL_TARGET __attribute__((target("avx2")))
#include "imaging/imageproc_hsl_kernel.h"

HSL_TARGET void HSLRunAVX2(uint8_t* pixels, int count, const THSLShift& shift) {
  ShiftRun(pixels, count, shift);
}
#endif
