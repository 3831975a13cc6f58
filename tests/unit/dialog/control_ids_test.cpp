// The control IDs by which programs outside the plug-in find the dialog's
// windows: one for every control, each its own, and none for a stranger.
#include "dialog/win32/control_ids.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dialog/uTintwiseBox.h"

namespace {

void CollectNames(TControl& parent, std::set<std::string>& names) {
  for (TControl* child : parent.Controls()) {
    names.insert(child->Name);
    CollectNames(*child, names);
  }
}

TEST(ControlIds, EveryControlOfTheDialogHasAnIdOfItsOwn) {
  TfTintwiseBox box;
  std::set<std::string> names;
  CollectNames(box, names);
  ASSERT_EQ(names.size(), std::size(kTintwiseBoxControlNames));
  std::set<int> ids;
  for (const std::string& name : names) {
    const int id = TintwiseBoxControlId(name);
    EXPECT_NE(id, 0) << name << " has no ID";
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), names.size());
  EXPECT_EQ(TintwiseBoxControlId("fTintwiseBox"), 0) << "the dialog's own window is a popup";
  EXPECT_EQ(TintwiseBoxControlId("Trackbar7"), 0);
}

}  // namespace
