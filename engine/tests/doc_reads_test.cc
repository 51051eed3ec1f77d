// Reads of a loaded document answer from the stored values: they create nothing for containers
// nobody wrote, mark nothing changed (so the next export writes the same bytes without encoding
// anything again), and a stored state that does not decode is an error, not an empty container.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tests/doc_kinds_support.h"

namespace yerl {
namespace {

std::vector<uint8_t> sample_snapshot() {
  YerlDoc doc = make_doc(1);
  KindHandlers h(doc);
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(h.list.insert(0, YerlValue::string("l" + std::to_string(round))));
    EXPECT_TRUE(h.movable.insert(0, YerlValue::i64(round)));
    EXPECT_TRUE(h.text.insert_unicode(0, "w\u00e9\U0001F600 "));
    EXPECT_TRUE(
        h.text.apply_delta({TextDelta::retain(2, StyleAttributes{{"bold", YerlValue::boolean(true)}})}));
    EXPECT_TRUE(h.tree.create(TreeParentId::root(), 0));
    EXPECT_TRUE(h.counter.increment(1.5));
    EXPECT_TRUE(h.map.insert("k" + std::to_string(round), YerlValue::i64(round)));
    doc.commit();
  }
  return must_export(doc, ExportMode::snapshot());
}

// Every wrapper the store holds still matches its stored entry.
bool all_flushed(YerlDoc& doc) {
  return doc.with_state([](DocState& s) {
    for (size_t i = 0; i < s.store().slot_count(); ++i) {
      if (const ContainerWrapper* w = s.store().slot(i); w && !w->flushed) return false;
    }
    return true;
  });
}

TEST(DocReads, ReadsOfEveryKindLeaveTheNextExportAsItWas) {
  const std::vector<uint8_t> snapshot = sample_snapshot();
  YerlDoc untouched = make_doc(2);
  ASSERT_TRUE(untouched.import(snapshot).ok());
  const std::vector<uint8_t> expected = must_export(untouched, ExportMode::snapshot());

  YerlDoc doc = make_doc(2);
  ASSERT_TRUE(doc.import(snapshot).ok());
  KindHandlers h(doc);
  const ListHandler never_list(
      BasicHandler::new_attached(ContainerID::new_root("nl", ContainerType::List), doc));
  const TextHandler never_text = TextHandler::root(doc, "nt");

  EXPECT_EQ(h.list.len(), 3u);
  EXPECT_EQ(*h.list.get(0), YerlValue::string("l2"));
  EXPECT_FALSE(h.list.get(3).has_value());
  EXPECT_EQ(h.movable.len(), 3u);
  EXPECT_EQ(*h.movable.get(2), YerlValue::i64(0));
  EXPECT_EQ(h.text.len_unicode(), 12u);
  EXPECT_EQ(h.text.len_utf16(), 15u);
  EXPECT_EQ(h.text.len_utf8(), 24u);
  EXPECT_TRUE(h.text.to_string().ok());
  EXPECT_TRUE(h.text.get_delta().ok());  // a styled read builds the span tree
  EXPECT_TRUE(h.map.get("k1").ok());
  EXPECT_TRUE(h.map.get_value().ok());
  EXPECT_TRUE(h.counter.get_value().ok());
  EXPECT_TRUE(h.tree.get_value().ok());
  const std::optional<std::vector<TreeID>> nodes = h.tree.children(TreeParentId::root());
  ASSERT_TRUE(nodes && nodes->size() == 3u);
  EXPECT_EQ(h.tree.get_parent_of(nodes->front()), TreeParentId::root());
  EXPECT_FALSE(h.tree.lacks_node(nodes->back()));
  EXPECT_EQ(h.tree.get_index_by_tree_id(nodes->back()), 2u);
  EXPECT_TRUE(h.tree.get_position_by_tree_id(nodes->back()).has_value());
  EXPECT_EQ(h.tree.get_all_hierarchy_nodes_under(TreeParentId::root()).size(), 3u);
  EXPECT_TRUE(h.tree.get_meta(nodes->front())->get_value().ok());
  EXPECT_EQ(never_list.len(), 0u);
  EXPECT_FALSE(never_list.get(0).has_value());
  EXPECT_EQ(never_text.len_unicode(), 0u);
  EXPECT_EQ(*never_text.to_string(), "");
  for (const ContainerID& id : kRoots) EXPECT_TRUE(doc.get_container_value(id).ok());

  EXPECT_TRUE(all_flushed(doc));
  EXPECT_FALSE(doc.with_state([](DocState& s) {
    return s.store().contains_id(ContainerID::new_root("nl", ContainerType::List)) ||
           s.store().contains_id(ContainerID::new_root("nt", ContainerType::Text));
  }));
  EXPECT_EQ(must_export(doc, ExportMode::snapshot()), expected);
}

// A stored list or text that does not decode is an error to whoever reads it through the store.
TEST(DocReads, UnreadableStatesAreErrorsNotEmptyContainers) {
  SharedArena arena;
  ContainerStore store(arena);
  const ContainerID list_id = ContainerID::new_root("l", ContainerType::List);
  const ContainerID text_id = ContainerID::new_root("t", ContainerType::Text);
  const ContainerIdx list = arena.register_container(list_id);
  const ContainerIdx text = arena.register_container(text_id);
  // Headers of a root list and a root text, then value parts that end too early.
  store.kv().set(list_id.to_bytes(), SharedBytes(std::vector<uint8_t>{1, 1, 0, 4, 0}));
  store.kv().set(text_id.to_bytes(), SharedBytes(std::vector<uint8_t>{2, 1, 0, 9, 'a'}));
  EXPECT_FALSE(store.list_len(list).ok());
  EXPECT_FALSE(store.list_get(list, 0).ok());
  for (PosType unit : {PosType::Bytes, PosType::Unicode, PosType::Utf16}) {
    EXPECT_FALSE(store.text_len(text, unit).ok());
  }
  // A container nobody wrote reads as empty and gets no wrapper.
  const ContainerIdx other = arena.register_container(ContainerID::new_root("o", ContainerType::List));
  EXPECT_EQ(*store.list_len(other), 0u);
  EXPECT_FALSE(
      store.text_unicode_len(arena.register_container(ContainerID::new_root("o", ContainerType::Text)))
          ->has_value());
  EXPECT_EQ(store.slot_count(), 0u);  // nothing read is kept: what failed, nor what is nowhere
}

}  // namespace
}  // namespace yerl
