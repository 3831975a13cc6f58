#include "platform/memory.h"

#include <windows.h>

uint64_t AvailablePhysicalMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return ::GlobalMemoryStatusEx(&status) ? status.ullAvailPhys : 0;
}

void* PageAllocate(size_t size) {
  if (size == 0) return nullptr;
  return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void PageFree(void* block, size_t size) {
  if (block) ::VirtualFree(block, 0, MEM_RELEASE);
}
