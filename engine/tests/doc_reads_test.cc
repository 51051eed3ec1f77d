// Reads of a loaded document answer from the stored values: they create nothing for containers
// nobody wrote, mark nothing changed (so the next export writes the same bytes without encoding
// anything again), and a stored state that does not decode is an error, not an empty container.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/tests/doc_kinds_support.h"

namespace yerl {
namespace doc_reads_test {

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

  const MovableListHandler never_movable(
      BasicHandler::new_attached(ContainerID::new_root("nm", ContainerType::MovableList), doc));

  EXPECT_EQ(*h.list.len(), 3u);
  EXPECT_EQ(**h.list.get(0), YerlValue::string("l2"));
  EXPECT_FALSE(h.list.get(3)->has_value());
  EXPECT_EQ(*h.movable.len(), 3u);
  EXPECT_EQ(**h.movable.get(2), YerlValue::i64(0));
  EXPECT_EQ(*h.text.len_unicode(), 12u);
  EXPECT_EQ(*h.text.len_utf16(), 15u);
  EXPECT_EQ(*h.text.len_utf8(), 24u);
  // Cursors read the element ids from the state, which they decode but never mark changed.
  for (size_t pos : {0, 1, 3}) {
    EXPECT_TRUE(h.list.get_cursor(pos, TextCursor::Side::Left)->has_value());
    EXPECT_TRUE(h.movable.get_cursor(pos, TextCursor::Side::Left)->has_value());
    EXPECT_TRUE(h.text.get_cursor(pos, TextCursor::Side::Left)->has_value());
  }
  EXPECT_EQ(h.list.get_cursor(1, TextCursor::Side::Left)->value().origin_pos, 1u);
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
  EXPECT_EQ(*never_list.len(), 0u);
  EXPECT_FALSE(never_list.get(0)->has_value());
  EXPECT_EQ(*never_text.len_unicode(), 0u);
  EXPECT_EQ(*never_text.to_string(), "");
  EXPECT_EQ(*never_movable.len(), 0u);
  for (const auto& cursor : {never_list.get_cursor(0, TextCursor::Side::Middle),
                             never_movable.get_cursor(2, TextCursor::Side::Middle),
                             never_text.get_cursor(0, TextCursor::Side::Middle)}) {
    ASSERT_TRUE(cursor.ok() && cursor->has_value());
    EXPECT_FALSE((*cursor)->id.has_value());  // an edge of an empty sequence
  }
  for (const ContainerID& id : kRoots) EXPECT_TRUE(doc.get_container_value(id).ok());

  EXPECT_TRUE(all_flushed(doc));
  EXPECT_FALSE(doc.with_state([](DocState& s) {
    return s.store().contains_id(ContainerID::new_root("nl", ContainerType::List)) ||
           s.store().contains_id(ContainerID::new_root("nm", ContainerType::MovableList)) ||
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

// Every read of a container whose stored state does not decode answers the decode error, through
// the handlers and the document alike, whatever the kind: never an empty container.
TEST(DocReads, EveryReadOfAnUndecodableStateIsTheDecodeError) {
  YerlDoc doc = make_doc(1);
  KindHandlers h(doc);
  doc.with_state([](DocState& s) {
    for (const ContainerID& id : kRoots) {
      // A root's header, then a value part whose length runs past its end.
      s.store().kv().set(id.to_bytes(), SharedBytes(std::vector<uint8_t>{
                                            container_type_to_wire(id.container_type()), 1, 0, 9, 'a'}));
    }
  });
  auto failure = [](const auto& result) {
    return result.ok() ? std::string("answered") : result.error().to_string();
  };
  using Side = TextCursor::Side;
  const std::vector<std::pair<const char*, std::function<std::string()>>> reads = {
      {"list len", [&] { return failure(h.list.len()); }},
      {"list get", [&] { return failure(h.list.get(0)); }},
      {"list get_", [&] { return failure(h.list.get_(0)); }},
      {"list value", [&] { return failure(h.list.get_value()); }},
      {"list cursor", [&] { return failure(h.list.get_cursor(0, Side::Left)); }},
      {"list insert", [&] { return failure(h.list.insert(0, YerlValue::i64(1))); }},
      {"movable len", [&] { return failure(h.movable.len()); }},
      {"movable get", [&] { return failure(h.movable.get(0)); }},
      {"movable get_", [&] { return failure(h.movable.get_(0)); }},
      {"movable value", [&] { return failure(h.movable.get_value()); }},
      {"movable cursor", [&] { return failure(h.movable.get_cursor(0, Side::Left)); }},
      {"text unicode len", [&] { return failure(h.text.len_unicode()); }},
      {"text utf-8 len", [&] { return failure(h.text.len_utf8()); }},
      {"text utf-16 len", [&] { return failure(h.text.len_utf16()); }},
      {"text string", [&] { return failure(h.text.to_string()); }},
      {"text delta", [&] { return failure(h.text.get_delta()); }},
      {"text cursor", [&] { return failure(h.text.get_cursor(0, Side::Left)); }},
      {"map get", [&] { return failure(h.map.get("k")); }},
      {"map get_", [&] { return failure(h.map.get_("k")); }},
      {"map value", [&] { return failure(h.map.get_value()); }},
      {"counter value", [&] { return failure(h.counter.get_value()); }},
      {"tree value", [&] { return failure(h.tree.get_value()); }},
  };
  for (const auto& [name, read] : reads) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(read().starts_with("Decode error: ")) << read();
  }
  for (const ContainerID& id : kRoots) {
    SCOPED_TRACE(to_string(id));
    EXPECT_TRUE(failure(doc.get_container_value(id)).starts_with("Decode error: "));
  }
}

}  // namespace doc_reads_test
}  // namespace yerl
