#include "imaging/imageproc_events.h"

#include <algorithm>

int TIEChangeCallbacks::Register(TIEChangeCallback callback) {
  entries_.emplace_back(++lastHandle_, std::move(callback));
  return lastHandle_;
}

void TIEChangeCallbacks::Unregister(int handle) {
  std::erase_if(entries_, [handle](const auto& e) { return e.first == handle; });
}

void TIEChangeCallbacks::Notify(TIEChangeFlag flag) {
  // Work on a snapshot of the handles: a callback may change the list.
  std::vector<int> handles;
  handles.reserve(entries_.size());
  for (const auto& e : entries_) handles.push_back(e.first);
  for (int handle : handles) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [handle](const auto& e) { return e.first == handle; });
    if (it == entries_.end()) continue;
    TIEChangeCallback callback = it->second;  // the entry may be erased while it runs
    callback(flag);
  }
}
