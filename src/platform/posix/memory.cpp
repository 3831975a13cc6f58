#include "platform/memory.h"

#include <unistd.h>

#include <cstdlib>

uint64_t AvailablePhysicalMemory() {
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

void* PageAllocate(size_t size) {
  return size == 0 ? nullptr : std::calloc(1, size);
}

void PageFree(void* block, size_t) {
  std::free(block);
}
