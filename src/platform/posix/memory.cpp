#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

uint64_t AvailablePhysicalMemory() {
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

void* PageAllocate(size_t size) {
  if (size == 0) return nullptr;
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void PageFree(void* block, size_t size) {
  if (block) ::munmap(block, size);
}
