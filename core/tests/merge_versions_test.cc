/*
 * Checks the three-way merge on copies of one sample sheet: edits to different fields are both
 * kept, a field edited on both sides takes the remote value, and sheets with differing ids are
 * refused.
 */
#include "core/doc/merge_versions.h"

#include <gtest/gtest.h>

#include "core/tests/sheet_doc_support.h"

namespace core::doc {
namespace merge_versions_test {

using namespace core::doc::testing;

TEST(MergeVersionsTest, KeepsBothSidesAndRemoteWinsWhereBothChanged) {
  const CoreSheet base = sample_sheet(true);
  CoreSheet local = base, remote = base;
  local.name = "Local";
  for (auto& node : remote.nodes) {
    if (node.id == kSticker) node.x += 40;
  }
  // Starting from remote brings the sticker's shift of 40, so only the local name has to be added.
  CoreSheet both = remote;
  both.name = "Local";
  auto merged = merge_versions(base, local, remote);
  ASSERT_TRUE(merged) << merged.error().message();
  EXPECT_EQ(*merged, both);

  remote.name = "Remote";
  merged = merge_versions(base, local, remote);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->name, "Remote");
}

TEST(MergeVersionsTest, RefusesThreeSheetsThatAreNotOne) {
  const CoreSheet base = sample_sheet(false);
  CoreSheet other = base;
  // Only the id differs, so it alone causes the refusal, first as remote, then as local.
  other.id = kPicture;
  EXPECT_FALSE(merge_versions(base, base, other));
  EXPECT_FALSE(merge_versions(base, other, base));
}

}  // namespace merge_versions_test
}  // namespace core::doc
