#include "platform/bstr.h"

#include <windows.h>
// after windows.h
#include <oleauto.h>

// OLECHAR is a 16-bit wchar_t here: the same code units as char16_t.
static_assert(sizeof(OLECHAR) == sizeof(char16_t));

namespace platform {
namespace {
const OLECHAR* AsOle(const char16_t* text) {
  return reinterpret_cast<const OLECHAR*>(text);
}
::BSTR AsOle(BSTR str) {
  return reinterpret_cast<::BSTR>(str);
}
}  // namespace

BSTR SysAllocStringLen(const char16_t* text, uint32_t len) {
  return reinterpret_cast<BSTR>(::SysAllocStringLen(AsOle(text), len));
}

bool SysReAllocStringLen(BSTR* str, const char16_t* text, uint32_t len) {
  return ::SysReAllocStringLen(reinterpret_cast<::BSTR*>(str), AsOle(text), len) != 0;
}

void SysFreeString(BSTR str) {
  ::SysFreeString(AsOle(str));
}

uint32_t SysStringLen(BSTR str) {
  return ::SysStringLen(AsOle(str));
}

// oleaut32 keeps no count of its strings.
int64_t SysLiveStringCount() {
  return -1;
}

}  // namespace platform
