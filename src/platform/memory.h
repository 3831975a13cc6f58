// Memory services of the operating system.
#pragma once

#include <cstddef>
#include <cstdint>

// Physical memory the system reports as available, in bytes (0 when unknown).
uint64_t AvailablePhysicalMemory();

// A zero-filled block for image storage; nullptr when refused. Large blocks
// come as fresh pages from the system; freed blocks are reused, so the many
// short-lived buffers of a decode do not fault in new pages every time.
void* PageAllocate(size_t size);
void PageFree(void* block, size_t size);
