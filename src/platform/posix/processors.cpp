#include <sched.h>
#include <unistd.h>

// The processors this process may run on (fewer than the machine's under an affinity mask).
int ProcessorCount() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
  return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}
