/*
 * Exercises the helpers that fetch root maps, write to them and commit on a YerlDoc. Writes gather
 * in the open transaction until a commit closes it, and the next write joins a new one. A
 * read-only document refuses writes and keeps its content.
 */
#include "core/doc/doc_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace core::doc {
namespace doc_access_test {

using yerl::YerlValue;

constexpr const char* kReadOnly =
    "Auto commit has not started. The doc is readonly when detached and detached editing is not enabled.";

TEST(DocAccessTest, RootMapsExistEmptyAndNameOneContainer) {
  yerl::YerlDoc doc;
  doc.start_auto_commit();
  const yerl::MapHandler nodes = root_map(doc, "nodes");
  EXPECT_EQ(*nodes.get_value(), YerlValue::map({}));
  ASSERT_TRUE(set(nodes, "k", "v"));
  // A second handler fetched by the same name sees the write made through the first.
  EXPECT_EQ(**root_map(doc, "nodes").get("k"), YerlValue::string("v"));
}

TEST(DocAccessTest, SetsJoinTheOpenTransactionAndCommitRenewsIt) {
  yerl::YerlDoc doc;
  doc.start_auto_commit();
  std::vector<std::string> origins;
  auto sub = doc.subscribe_root(
      [&](const yerl::DiffEvent& e) { origins.push_back(std::string(e.batch->origin.as_str())); });
  const yerl::MapHandler map = root_map(doc, "sheet");

  ASSERT_TRUE(set(map, "a", YerlValue::f64(1)));
  ASSERT_TRUE(set(map, "a", YerlValue::f64(1)));  // unchanged: nothing recorded
  EXPECT_EQ(doc.get_pending_txn_len(), 1u);
  commit(doc, true);
  commit(doc, false);  // nothing pending: no commit
  ASSERT_TRUE(set(map, "b", YerlValue::f64(2)));
  commit(doc, false);
  // Three commits give two events: true sets the origin "background", false leaves it empty, and
  // the commit with nothing pending raises none.
  EXPECT_EQ(origins, (std::vector<std::string>{"background", ""}));
}

TEST(DocAccessTest, ReadOnlyDocumentsRefuseWrites) {
  yerl::YerlDoc doc;
  // Detached is set directly on the inner state and auto commit is left unstarted, the two
  // conditions the message speaks of.
  doc.inner()->detached = true;
  const yerl::MapHandler map = root_map(doc, "sheet");
  auto done = set(map, "a", YerlValue::f64(1));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), std::string("the document: ") + kReadOnly);
  EXPECT_EQ(*map.get_value(), YerlValue::map({}));
  EXPECT_FALSE(set(map, "a", YerlValue::container(map.id())));
}

TEST(DocAccessTest, MapValueOfAHashMap) {
  EXPECT_EQ(map_value({}), YerlValue::map({}));
  EXPECT_EQ(map_value({{"a", YerlValue::i64(1)}}), YerlValue::map({{"a", YerlValue::i64(1)}}));
}

}  // namespace doc_access_test
}  // namespace core::doc
