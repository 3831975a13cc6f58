/*
 * Keeps each string in one malloc block and hands out a pointer 4 bytes into it, just past the
 * length. SysStringLen and SysFreeString step back to that header, so they take only pointers made
 * here. A shared atomic count follows allocations and frees.
 */
#include "platform/bstr.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace platform {
namespace {
std::atomic<int64_t> live{0};

// Layout: 32-bit byte length, the text, a 16-bit zero.
uint32_t* HeaderOf(BSTR str) {
  return reinterpret_cast<uint32_t*>(str) - 1;
}
}  // namespace

BSTR SysAllocStringLen(const char16_t* text, uint32_t len) {
  // The 8 leaves room for the 6 bytes of header and terminator.
  if (len > (std::numeric_limits<uint32_t>::max() - 8) / 2) return nullptr;
  auto* block = static_cast<uint32_t*>(std::malloc(4 + size_t{len} * 2 + 2));
  if (!block) return nullptr;
  block[0] = len * 2;
  auto* chars = reinterpret_cast<char16_t*>(block + 1);
  if (text) std::memcpy(chars, text, size_t{len} * 2);
  chars[len] = 0;
  ++live;
  return chars;
}

bool SysReAllocStringLen(BSTR* str, const char16_t* text, uint32_t len) {
  // Allocated before the old string goes, so text may point into *str, and a failure leaves *str
  // intact.
  BSTR fresh = SysAllocStringLen(text, len);
  if (!fresh) return false;
  SysFreeString(*str);
  *str = fresh;
  return true;
}

void SysFreeString(BSTR str) {
  if (!str) return;
  std::free(HeaderOf(str));
  --live;
}

uint32_t SysStringLen(BSTR str) {
  return str ? *HeaderOf(str) / 2 : 0;
}

int64_t SysLiveStringCount() {
  return live;
}

}  // namespace platform
