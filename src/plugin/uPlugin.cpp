#include "plugin/uPlugin.h"

#include <new>
#include <string_view>

TPluginInfo PluginInfo{};
std::unique_ptr<TPlugin> Plugin;

namespace {
using platform::BSTR;

void ReleaseString(BSTR& field) {
  platform::SysFreeString(field);
  field = nullptr;
}

void AssignText(BSTR& field, std::u16string_view text) {
  if (!platform::SysReAllocStringLen(&field, text.data(), static_cast<uint32_t>(text.size())))
    throw std::bad_alloc();
}

// An empty source leaves the target null rather than a zero-length string.
void CopyField(BSTR source, BSTR& target) {
  const uint32_t length = platform::SysStringLen(source);
  if (length == 0) {
    ReleaseString(target);
    return;
  }
  AssignText(target, std::u16string_view(source, length));
}

void FillPluginInfo(TPluginInfo& info) {
  ReleaseString(PluginInfo.Reserved);
  AssignText(PluginInfo.EntryName, u"Tintwise");
  AssignText(PluginInfo.Title, u"Tintdesk");
  AssignText(PluginInfo.Version, u"V1.0");

  CopyField(PluginInfo.Reserved, info.Reserved);
  CopyField(PluginInfo.EntryName, info.EntryName);
  CopyField(PluginInfo.Title, info.Title);
  CopyField(PluginInfo.Version, info.Version);
}
}  // namespace

extern "C" void TINTWISE_STDCALL GetPluginInfo(TPluginInfo* Info) noexcept {
  // Out of memory ends the copy; fields done so far keep their new strings. Nothing
  // may unwind into the host.
  try {
    FillPluginInfo(*Info);
  } catch (...) {
  }
}

void InitializePluginUnit() {
  Plugin = std::make_unique<TPlugin>();
}

void FinalizePluginUnit() {
  Plugin.reset();
  ReleaseString(PluginInfo.Reserved);
  ReleaseString(PluginInfo.EntryName);
  ReleaseString(PluginInfo.Title);
  ReleaseString(PluginInfo.Version);
}
