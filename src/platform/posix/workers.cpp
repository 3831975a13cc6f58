/*
 * Counts the processors the affinity mask allows, or else the library's count, raised to at least
 * 1.
 */
#include "platform/workers.h"

#include <sched.h>

#include <algorithm>
#include <thread>

int HardwareThreads() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return CPU_COUNT(&allowed);
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}
