// Tintwise.plg loaded and queried as a host does it.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <oleauto.h>

#include <cstdint>
#include <string>

#include "e2e_support.h"

namespace {
struct InfoRecord {
  BSTR Reserved;
  BSTR EntryName;
  BSTR Title;
  BSTR Version;
};
static_assert(sizeof(InfoRecord) == 16);

std::wstring TextOf(BSTR str) {
  return str ? std::wstring(str, ::SysStringLen(str)) : L"(null)";
}

// Calls fn(arg) and returns how many bytes of arguments the callee itself took off the
// stack: 4 for the standard Windows convention, 0 for the caller-cleans one.
uint32_t CallAndMeasurePop(FARPROC fn, void* arg) {
  uint32_t before = 0, after = 0;
  asm volatile(
      "movl %%esp, %[before]\n\t"
      "pushl %%eax\n\t"
      "call *%%ebx\n\t"
      "movl %%esp, %[after]\n\t"
      "movl %[before], %%esp\n\t"
      : [before] "=&S"(before), [after] "=&D"(after), "+a"(arg)
      : "b"(fn)
      : "ecx", "edx", "memory", "cc");
  return after + 4 - before;
}

TEST(PluginLibrary, GetPluginInfoIsExportedByNameAtOrdinalTwo) {
  const e2e::Library plugin(e2e::BinDir() + L"Tintwise.plg");
  ASSERT_NE(plugin.get(), nullptr) << "LoadLibrary failed, error " << ::GetLastError();
  const FARPROC byName = ::GetProcAddress(plugin.get(), "GetPluginInfo");
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(::GetProcAddress(plugin.get(), MAKEINTRESOURCEA(2)), byName);
  EXPECT_EQ(::GetProcAddress(plugin.get(), "GetPluginInfo@4"), nullptr) << "decorated name leaked";
}

TEST(PluginLibrary, TwoQueriesOnHostStringsGiveEqualRecords) {
  const e2e::Library plugin(e2e::BinDir() + L"Tintwise.plg");
  ASSERT_NE(plugin.get(), nullptr) << "LoadLibrary failed, error " << ::GetLastError();
  const FARPROC getPluginInfo = ::GetProcAddress(plugin.get(), "GetPluginInfo");
  ASSERT_NE(getPluginInfo, nullptr);

  InfoRecord records[2];
  for (InfoRecord& r : records) {
    r = {::SysAllocString(L"host reserved"), ::SysAllocString(L"host entry"),
         ::SysAllocString(L"host title"), ::SysAllocString(L"host version")};
    EXPECT_EQ(CallAndMeasurePop(getPluginInfo, &r), 4u) << "the callee must remove its argument";
  }
  for (const InfoRecord& r : records) {
    EXPECT_EQ(r.Reserved, nullptr);
    EXPECT_EQ(TextOf(r.EntryName), L"Tintwise");
    EXPECT_EQ(TextOf(r.Title), L"Tintdesk");
    EXPECT_EQ(TextOf(r.Version), L"V1.0");
  }
  EXPECT_NE(records[0].EntryName, records[1].EntryName) << "each call stores new strings";
  // The caller owns what it got: releasing it must not disturb the library.
  for (InfoRecord& r : records)
    for (BSTR field : {r.Reserved, r.EntryName, r.Title, r.Version}) ::SysFreeString(field);
}
}  // namespace
