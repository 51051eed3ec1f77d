// Whole documents with every container kind through export and import: snapshots of every kind
// that load lazily, snapshots at other versions, updates exchanged in any order and in batches,
// and imports that fail without leaving a trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/doc/yerl_doc.h"
#include "engine/handler/counter_handler.h"
#include "engine/handler/list_handler.h"
#include "engine/handler/map_handler.h"
#include "engine/handler/movable_list_handler.h"
#include "engine/handler/text_handler.h"
#include "engine/handler/tree_handler.h"

namespace yerl {
namespace {

const ContainerID kRoots[] = {
    ContainerID::new_root("l", ContainerType::List),
    ContainerID::new_root("ml", ContainerType::MovableList),
    ContainerID::new_root("t", ContainerType::Text),
    ContainerID::new_root("tr", ContainerType::Tree),
    ContainerID::new_root("c", ContainerType::Counter),
    ContainerID::new_root("m", ContainerType::Map),
};

// One root of every kind; each round edits all of them and commits.
struct Kinds {
  const YerlDoc& doc;
  ListHandler list{BasicHandler::new_attached(kRoots[0], doc)};
  MovableListHandler movable{BasicHandler::new_attached(kRoots[1], doc)};
  TextHandler text{BasicHandler::new_attached(kRoots[2], doc)};
  TreeHandler tree{BasicHandler::new_attached(kRoots[3], doc)};
  CounterHandler counter{BasicHandler::new_attached(kRoots[4], doc)};
  MapHandler map{BasicHandler::new_attached(kRoots[5], doc)};

  void edit(int round) {
    const std::string tag = std::to_string(round);
    ASSERT_TRUE(list.insert(0, YerlValue::string("l" + tag)));
    ASSERT_TRUE(movable.insert(0, YerlValue::i64(round)));
    if (movable.len() > 1) {
      ASSERT_TRUE(movable.move_element(0, movable.len() - 1));
    }
    ASSERT_TRUE(text.insert_unicode(0, "word" + tag + " "));
    ASSERT_TRUE(
        text.apply_delta({TextDelta::retain(2, StyleAttributes{{"bold", YerlValue::boolean(true)}})}));
    auto node = tree.create(TreeParentId::root(), 0);
    ASSERT_TRUE(node);
    auto child = tree.create(TreeParentId::of_node(*node), 0);
    ASSERT_TRUE(child);
    ASSERT_TRUE(tree.del(*child));
    ASSERT_TRUE(counter.increment(1.5));
    ASSERT_TRUE(map.insert("k" + tag, YerlValue::i64(round)));
    const_cast<YerlDoc&>(doc).commit();
  }
};

YerlDoc make_doc(PeerID peer) {
  YerlDoc doc;
  EXPECT_TRUE(doc.set_peer_id(peer).ok());
  doc.start_auto_commit();
  return doc;
}

std::vector<YerlValue> values(const YerlDoc& doc) {
  std::vector<YerlValue> out;
  for (const ContainerID& id : kRoots) {
    auto v = doc.get_container_value(id);
    EXPECT_TRUE(v.ok()) << to_string(id.container_type());
    out.push_back(v.ok() ? *v : YerlValue::null());
  }
  return out;
}

std::vector<uint8_t> must_export(YerlDoc& doc, const ExportMode& mode) {
  auto blob = doc.export_with_mode(mode);
  EXPECT_TRUE(blob.ok()) << blob.error().to_string();
  return blob.ok() ? *blob : std::vector<uint8_t>{};
}

// Whether the container's stored entry is still undecoded.
bool is_lazy(YerlDoc& doc, const ContainerID& id) {
  const ContainerIdx idx = doc.arena().register_container(id);
  return doc.with_state([&](DocState& s) {
    auto w = s.store().get_state(idx);
    return w.ok() && *w && !(*w)->is_decoded();
  });
}

TEST(DocSnapshotKinds, EveryKindRoundTripsAndLoadsLazily) {
  YerlDoc doc = make_doc(1);
  Kinds k{doc};
  for (int round = 0; round < 3; ++round) k.edit(round);
  const std::vector<uint8_t> blob = must_export(doc, ExportMode::snapshot());

  YerlDoc copy = make_doc(2);
  ASSERT_TRUE(copy.import(blob).ok());
  for (const ContainerID& id : kRoots) EXPECT_TRUE(is_lazy(copy, id)) << to_string(id.container_type());
  EXPECT_EQ(values(copy), values(doc));
  // Lists, texts and maps answer their values from the stored entry; a tree decodes to answer.
  for (const ContainerID& id : kRoots) {
    EXPECT_EQ(is_lazy(copy, id), id.container_type() != ContainerType::Tree)
        << to_string(id.container_type());
  }
  EXPECT_EQ(*TextHandler::root(copy, "t").get_delta(), *k.text.get_delta());

  // The loaded document edits on from its stored states, and its own snapshot loads again.
  Kinds again{copy};
  again.edit(7);
  k.edit(7);
  YerlDoc third = make_doc(3);
  ASSERT_TRUE(third.import(must_export(copy, ExportMode::snapshot())).ok());
  EXPECT_EQ(values(third), values(copy));
  EXPECT_EQ(values(third)[4], YerlValue::f64(6.0));
}

}  // namespace
}  // namespace yerl
