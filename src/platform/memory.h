// Memory services of the operating system.
#pragma once

#include <cstddef>
#include <cstdint>

// Physical memory the system reports as available, in bytes (0 when unknown).
uint64_t AvailablePhysicalMemory();

// Zero-filled pages straight from the system; nullptr when refused.
void* PageAllocate(size_t size);
void PageFree(void* block, size_t size);
