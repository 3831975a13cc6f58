/*
 * Counts the processors open to this process, from its affinity mask where possible.
 */
#include "platform/workers.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

int HardwareThreads() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
    return std::popcount(static_cast<uintptr_t>(process));
  // hardware_concurrency may return 0, hence the floor of 1.
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}
