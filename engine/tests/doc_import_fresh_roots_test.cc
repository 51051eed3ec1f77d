// A new peer's history that only writes root maps nobody wrote before is diffed from the empty
// version; the document must end exactly as it would have by the ordinary way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tests/doc_kinds_support.h"

namespace yerl {
namespace doc_import_fresh_roots_test {

const ContainerID kNew = ContainerID::new_root("n", ContainerType::Map);

std::vector<YerlValue> root_values(const YerlDoc& doc) {
  std::vector<YerlValue> out;
  for (const ContainerID& id : kRoots) out.push_back(*doc.get_container_value(id));
  out.push_back(*doc.get_container_value(kNew));
  return out;
}

TEST(DocImportFreshRoots, NewRootMapsComeInAsTheOrdinaryWayWouldBringThem) {
  YerlDoc one = make_doc(1);
  KindHandlers h(one);
  ASSERT_TRUE(h.list.insert(0, YerlValue::string("x")));
  ASSERT_TRUE(h.text.insert_unicode(0, "hello"));
  ASSERT_TRUE(h.map.insert("k", YerlValue::i64(1)));
  one.commit();
  const std::vector<uint8_t> base = must_export(one, ExportMode::snapshot());

  // Peer 2 saw peer 1's work, then wrote only in a root map of its own.
  YerlDoc two = make_doc(2);
  ASSERT_TRUE(two.import(base).ok());
  MapHandler n = MapHandler::root(two, "n");
  ASSERT_TRUE(n.insert("a", YerlValue::i64(1)));
  ASSERT_TRUE(n.insert("b", YerlValue::string("b")));
  two.commit();
  ASSERT_TRUE(n.del("a"));
  two.commit();
  const std::vector<uint8_t> fresh = must_export(two, ExportMode::updates(one.oplog_vv()));

  YerlDoc doc = make_doc(9);
  ASSERT_TRUE(doc.import(base).ok());
  std::vector<ContainerID> told;
  Subscription sub = doc.subscribe_root([&](const DiffEvent& e) {
    for (const ContainerDiff* d : e.events) told.push_back(d->id);
  });
  ASSERT_TRUE(doc.import(fresh).ok());
  EXPECT_EQ(told, std::vector<ContainerID>{kNew});
  EXPECT_EQ(root_values(doc), root_values(two));
  EXPECT_EQ(doc.state_frontiers(), doc.oplog_frontiers());

  // The document moves on from there as usual: back to before the import, forward again, and
  // an ordinary import on top.
  ASSERT_TRUE(doc.checkout(one.oplog_frontiers()).ok());
  EXPECT_EQ(*doc.get_container_value(kNew), *YerlDoc().get_container_value(kNew));
  ASSERT_TRUE(doc.checkout_to_latest().ok());
  EXPECT_EQ(root_values(doc), root_values(two));
  ASSERT_TRUE(n.insert("c", YerlValue::i64(3)));
  ASSERT_TRUE(h.map.insert("k", YerlValue::i64(2)));
  two.commit();
  one.commit();
  ASSERT_TRUE(two.import(must_export(one, ExportMode::snapshot())).ok());
  ASSERT_TRUE(doc.import(must_export(two, ExportMode::snapshot())).ok());
  EXPECT_EQ(root_values(doc), root_values(two));
}

}  // namespace doc_import_fresh_roots_test
}  // namespace yerl
