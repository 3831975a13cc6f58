// What the processor offers beyond the build's baseline, asked once.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define TINTWISE_X86 1

inline bool CpuHasSsse3() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}
#endif
