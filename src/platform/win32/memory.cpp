/*
 * Reports available physical memory, and hands out zeroed C-heap blocks that go back through
 * PageFree.
 */
#include "platform/memory.h"

#include <windows.h>

#include <cstdlib>

uint64_t AvailablePhysicalMemory() {
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx fails unless the size is set first.
  status.dwLength = sizeof status;
  return ::GlobalMemoryStatusEx(&status) ? status.ullAvailPhys : 0;
}

void* PageAllocate(size_t size) {
  return size == 0 ? nullptr : std::calloc(1, size);
}

void PageFree(void* block, size_t) {
  std::free(block);
}
