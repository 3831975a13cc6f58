// The system string allocator for automation strings: a 32-bit byte length,
// UTF-16 text, a zero character; a null pointer is the empty string. On Windows
// these are oleaut32's; the POSIX body keeps the same memory layout.
#pragma once

#include <cstdint>

namespace platform {

using BSTR = char16_t*;

// A new string holding len characters copied from text (uninitialised but
// terminated when text is null); nullptr when memory is refused.
BSTR SysAllocStringLen(const char16_t* text, uint32_t len);
// Replaces *str by a new string as SysAllocStringLen would, releasing the old
// one; false when memory is refused (*str is then unchanged).
bool SysReAllocStringLen(BSTR* str, const char16_t* text, uint32_t len);
void SysFreeString(BSTR str);
uint32_t SysStringLen(BSTR str);

// Strings currently allocated by this body (POSIX only: for leak tests).
int64_t SysLiveStringCount();

}  // namespace platform
