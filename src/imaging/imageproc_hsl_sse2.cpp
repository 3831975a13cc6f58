// The HSL kernel for the baseline instruction set (SSE2 on both x86 targets):
// two double lanes per register.
#define HSL_LANES 2
#define HSL_TARGET
#include "imaging/imageproc_hsl_kernel.h"

void HSLRunBaseline(uint8_t* pixels, int count, const THSLShift& shift) {
  ShiftRun(pixels, count, shift);
}
