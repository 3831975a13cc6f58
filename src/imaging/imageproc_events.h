// Callback types shared by the image components: progress reports and the
// change callbacks a view keeps for the objects attached to it.
#pragma once

#include <functional>
#include <utility>
#include <vector>

// Progress of a pixel operation, load or save: per is a percentage. Sender is
// the component that reports.
using TIEProgressEvent = std::function<void(void* Sender, int per)>;

// Flags of a change callback.
enum TIEChangeFlag : int {
  ieStorageReplaced = 0,  // the view's image storage was replaced
  ieViewDestroyed = 1,    // the view is being destroyed
};

using TIEChangeCallback = std::function<void(TIEChangeFlag flag)>;

// The registrations of change callbacks, in the order they were made.
class TIEChangeCallbacks {
 public:
  // Returns a handle for Unregister; never 0.
  int Register(TIEChangeCallback callback);
  void Unregister(int handle);
  // Calls every entry; an entry may unregister itself (or others) meanwhile.
  void Notify(TIEChangeFlag flag);
  void Clear() { entries_.clear(); }
  size_t Count() const { return entries_.size(); }

 private:
  std::vector<std::pair<int, TIEChangeCallback>> entries_;
  int lastHandle_ = 0;
};
