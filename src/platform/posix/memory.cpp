#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

// Blocks from this size on are mapped on their own, aligned to and asking for huge pages: a fresh
// image buffer of tens of megabytes otherwise costs one page fault per 4 KiB on its first touch,
// which takes longer than decoding a JPEG page into it. The mapping ends with the block's last
// page, so the part of a huge page past it is never taken.
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kMappedFrom = 2 * kHugePage;

size_t MappedSize(size_t size) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

void* MapHugeAligned(size_t size) {
  const size_t length = MappedSize(size);
  void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = start + length + kHugePage;
  if (aligned > start) ::munmap(raw, aligned - start);
  if (end > aligned + length)
    ::munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
  void* block = reinterpret_cast<void*>(aligned);
  ::madvise(block, length, MADV_HUGEPAGE);  // a hint: refused, the block still works
  return block;
}

}  // namespace

uint64_t AvailablePhysicalMemory() {
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

void* PageAllocate(size_t size) {
  if (size == 0) return nullptr;
  if (size >= kMappedFrom) return MapHugeAligned(size);
  return std::calloc(1, size);
}

void PageFree(void* block, size_t size) {
  if (block && size >= kMappedFrom)
    ::munmap(block, MappedSize(size));
  else
    std::free(block);
}
