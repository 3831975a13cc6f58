#include <gtest/gtest.h>

#include <string>

#include "platform/bstr.h"
#include "plugin/uPlugin.h"

namespace {
using platform::BSTR;

BSTR NewString(std::u16string_view text) {
  return platform::SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
}

std::u16string TextOf(BSTR str) {
  return str ? std::u16string(str, platform::SysStringLen(str)) : u"";
}

// Strings the host allocated; whatever the record holds at the end is released.
struct HostRecord {
  TPluginInfo info{NewString(u"old reserved"), NewString(u"old entry"), NewString(u"old title"),
                   NewString(u"old version")};
  ~HostRecord() {
    for (BSTR field : {info.Reserved, info.EntryName, info.Title, info.Version})
      platform::SysFreeString(field);
  }
};

// Checked where the allocator counts its strings (it reports -1 where it does not).
void ExpectLiveStrings(int64_t expected) {
  const int64_t live = platform::SysLiveStringCount();
  if (live >= 0) {
    EXPECT_EQ(live, expected);
  }
}

class PluginUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    stringsBefore_ = platform::SysLiveStringCount();
    InitializePluginUnit();
  }
  void TearDown() override {
    FinalizePluginUnit();
    ExpectLiveStrings(stringsBefore_);
  }
  int64_t stringsBefore_ = 0;
};

TEST_F(PluginUnit, ReplacesHostStringsAndClearsReserved) {
  HostRecord host;
  PluginInfo.Reserved = NewString(u"left over");  // the library's own copy is cleared too
  const int64_t before = platform::SysLiveStringCount();

  GetPluginInfo(&host.info);

  EXPECT_EQ(host.info.Reserved, nullptr);
  EXPECT_EQ(PluginInfo.Reserved, nullptr);
  EXPECT_EQ(TextOf(host.info.EntryName), u"Tintwise");
  EXPECT_EQ(TextOf(host.info.Title), u"Tintdesk");
  EXPECT_EQ(TextOf(host.info.Version), u"V1.0");
  // Copies, not the library's own strings, which the host would otherwise free.
  EXPECT_NE(host.info.EntryName, PluginInfo.EntryName);
  EXPECT_NE(host.info.Title, PluginInfo.Title);
  EXPECT_NE(host.info.Version, PluginInfo.Version);
  // The host's old Reserved and the library's left-over one are gone; the library
  // now holds three strings of its own.
  ExpectLiveStrings(before - 2 + 3);
}

TEST_F(PluginUnit, TwoCallsGiveEqualRecords) {
  HostRecord first, second;
  GetPluginInfo(&first.info);
  const int64_t afterFirst = platform::SysLiveStringCount();
  GetPluginInfo(&second.info);
  for (auto field : {&TPluginInfo::Reserved, &TPluginInfo::EntryName, &TPluginInfo::Title,
                     &TPluginInfo::Version})
    EXPECT_EQ(TextOf(first.info.*field), TextOf(second.info.*field));
  EXPECT_EQ(second.info.Reserved, nullptr);
  // The second call reuses the library's strings: only the host's old Reserved goes.
  ExpectLiveStrings(afterFirst - 1);
}

TEST_F(PluginUnit, NullFieldsAreFilledToo) {
  TPluginInfo info{};
  GetPluginInfo(&info);
  EXPECT_EQ(info.Reserved, nullptr);
  EXPECT_EQ(TextOf(info.EntryName), u"Tintwise");
  EXPECT_EQ(TextOf(info.Title), u"Tintdesk");
  EXPECT_EQ(TextOf(info.Version), u"V1.0");
  for (BSTR field : {info.EntryName, info.Title, info.Version}) platform::SysFreeString(field);
}

void ExpectLibraryStringsReleased() {
  for (BSTR field :
       {PluginInfo.Reserved, PluginInfo.EntryName, PluginInfo.Title, PluginInfo.Version})
    EXPECT_EQ(field, nullptr);
}

TEST(PluginLifecycle, LoadAndUnloadCreateAndFreeThePluginAndLeaveNoString) {
  const int64_t before = platform::SysLiveStringCount();
  InitializePluginUnit();
  ASSERT_NE(Plugin, nullptr);
  EXPECT_FALSE(Plugin->Accepted);
  FinalizePluginUnit();
  EXPECT_EQ(Plugin, nullptr);
  ExpectLibraryStringsReleased();
  ExpectLiveStrings(before);
}

TEST(PluginLifecycle, UnloadAfterQueriesReleasesTheLibrarysStrings) {
  const int64_t before = platform::SysLiveStringCount();
  InitializePluginUnit();
  {
    HostRecord host;
    GetPluginInfo(&host.info);
    GetPluginInfo(&host.info);
  }
  FinalizePluginUnit();
  ExpectLibraryStringsReleased();
  ExpectLiveStrings(before);
}

}  // namespace
