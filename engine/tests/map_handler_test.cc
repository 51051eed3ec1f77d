// The map handler, detached and attached, and the value helpers every handler shares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/mergeable.h"
#include "engine/codec/value_codec.h"
#include "engine/doc/yerl_doc.h"
#include "engine/handler/list_handler.h"
#include "engine/handler/map_handler.h"

namespace yerl {
namespace map_handler_test {

// Compared as a whole, so any change to the handlers' wording has to be repeated here.
const char* kContainerValueText =
    "Invalid argument (Cannot use a YerlValue::Container as a regular value. To create a child container, "
    "use "
    "insert_container/set_container, or ensure_mergeable_* on maps for mergeable children)";

// The container sits two levels down, inside a map inside a list, so a check that looks only at
// the top value or its direct items would miss it.
YerlValue nested_with_container() {
  YerlValue inner =
      YerlValue::map({{"c", YerlValue::container(ContainerID::new_root("x", ContainerType::Text))}});
  return YerlValue::list({YerlValue::i64(1), inner});
}

struct AttachedFixture {
  YerlDoc doc;
  MapHandler map = MapHandler::root(doc, "m");
  // Counts callbacks. It is declared before the subscription that increments it, so it exists for
  // as long as the callback can run.
  int events = 0;
  Subscription sub = doc.subscribe_root([this](const DiffEvent&) { ++events; });
  AttachedFixture() { doc.start_auto_commit(); }
};

// Insert compares with the stored value and skips equal ones; insert_always records in either
// case.
TEST(MapHandlerTest, EqualValueRecordsNothing) {
  AttachedFixture f;
  YerlValue nested = YerlValue::map({{"a", YerlValue::list({YerlValue::f64(1.5)})}});
  ASSERT_TRUE(f.map.insert("k", nested));
  f.doc.commit();
  EXPECT_EQ(f.events, 1);

  // Built again from scratch, so equality has to be decided by content, down through the map and
  // the list.
  ASSERT_TRUE(f.map.insert("k", YerlValue::map({{"a", YerlValue::list({YerlValue::f64(1.5)})}})));
  EXPECT_EQ(f.doc.get_pending_txn_len(), 0u);
  f.doc.commit();
  // A commit with nothing pending raises no event, so the count stays at 1.
  EXPECT_EQ(f.events, 1);

  ASSERT_TRUE(f.map.insert_always("k", nested));  // records although equal
  EXPECT_EQ(f.doc.get_pending_txn_len(), 1u);
  ASSERT_TRUE(f.map.insert("k", YerlValue::string("other")));
  EXPECT_EQ(f.doc.get_pending_txn_len(), 2u);
}

TEST(MapHandlerTest, ContainerValuesAreRefusedEverywhere) {
  AttachedFixture f;
  MapHandler detached = MapHandler::new_detached();
  // The attached and the detached map must refuse with the same text, whether the container is
  // nested or is the value itself.
  for (const MapHandler* m : {&f.map, &detached}) {
    for (const YerlValue& v : {nested_with_container(), YerlValue::container(f.map.id())}) {
      auto r = m->insert("k", v);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().to_string(), kContainerValueText);
      auto always = m->insert_always("k", v);
      ASSERT_FALSE(always);
    }
  }
  EXPECT_EQ(f.doc.get_pending_txn_len(), 0u);
  // Empty lists and maps hold no container and so are accepted.
  EXPECT_TRUE(ensure_no_regular_container_value(YerlValue::list({})));
  EXPECT_TRUE(ensure_no_regular_container_value(YerlValue::map({})));
}

// A value nested as deep as a peer's decoder reads is written and imported; one level more is
// refused at the write, so no change is made that another copy cannot import.
TEST(MapHandlerTest, ValuesNestDeepOnlyAsFarAsPeersRead) {
  // Wraps the number 1 in the given number of lists or maps: 0 levels is the bare number, 2 levels
  // is [[1]].
  auto nested = [](size_t levels, bool maps) {
    YerlValue v = YerlValue::i64(1);
    for (size_t i = 0; i < levels; ++i) v = maps ? YerlValue::map({{"k", v}}) : YerlValue::list({v});
    return v;
  };
  for (bool maps : {false, true}) {
    SCOPED_TRACE(maps ? "maps" : "lists");
    AttachedFixture f;
    ASSERT_TRUE(f.map.insert("ok", nested(kMaxValueDepth, maps)));
    // One level above the limit is refused locally, before the change could be exported.
    auto deeper = f.map.insert("deep", nested(kMaxValueDepth + 1, maps));
    ASSERT_FALSE(deeper);
    EXPECT_EQ(deeper.error().to_string(), "Invalid argument (The value is nested too deeply)");
    f.doc.commit();
    YerlDoc copy;
    // An empty version vector means that the receiver has nothing yet, so the whole history is
    // exported and then decoded by the copy.
    ASSERT_TRUE(copy.import(*f.doc.export_with_mode(ExportMode::updates(VersionVector()))));
    const MapHandler read = MapHandler::root(copy, "m");
    auto ok = read.get("ok");
    ASSERT_TRUE(ok && *ok);
    EXPECT_TRUE((*ok)->eq(nested(kMaxValueDepth, maps)));
    auto deep = read.get("deep");
    ASSERT_TRUE(deep);
    // The refused insert left no trace that could reach the copy.
    EXPECT_FALSE(*deep);
  }
}

// Calls that take a transaction need the document's state, which a detached map lacks, even when a
// valid transaction of some document is passed in.
TEST(MapHandlerTest, DetachedTransactionOpsNeedADocument) {
  YerlDoc doc;
  auto txn = doc.txn_with_origin("");
  ASSERT_TRUE(txn);
  MapHandler detached = MapHandler::new_detached();
  ASSERT_TRUE(detached.insert("k", YerlValue::i64(1)));
  EXPECT_TRUE(detached.insert_with_txn(**txn, "k", YerlValue::i64(1)));  // equal: nothing to do
  // The value differs from the stored one, so this call gets past the equality shortcut that let
  // the previous one succeed, and fails at the state access.
  auto r = detached.insert_with_txn(**txn, "k", YerlValue::i64(2));
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().to_string(),
      "The given method (inner_state) is not allowed when the container is detached. You should insert the "
      "container to the doc first.");
  EXPECT_FALSE(detached.delete_with_txn(**txn, "k"));
  EXPECT_FALSE(detached.insert_container_with_txn(**txn, "c", MapHandler::new_detached().to_handler()));
}

// An attached map records a delete even if the key is absent, whereas on a detached map it simply
// succeeds.
TEST(MapHandlerTest, DeletingAnAbsentKey) {
  AttachedFixture f;
  ASSERT_TRUE(f.map.del("absent"));
  EXPECT_EQ(f.doc.get_pending_txn_len(), 1u);  // still a delete op

  MapHandler detached = MapHandler::new_detached();
  EXPECT_TRUE(detached.del("absent"));
  ASSERT_TRUE(detached.insert("k", YerlValue::i64(1)));
  ASSERT_TRUE(detached.del("k"));
  EXPECT_EQ(*detached.get("k"), std::nullopt);
}

// An absent key is a successful read that holds an empty optional, so callers must test the result
// and the optional separately.
TEST(MapHandlerTest, ReadsOfPresentAndAbsentKeys) {
  AttachedFixture f;
  MapHandler detached = MapHandler::new_detached();
  for (const MapHandler* m : {&f.map, &detached}) {
    ASSERT_TRUE(m->insert("Key", YerlValue::string("v")));
    EXPECT_EQ(*m->get("Key"), std::optional<YerlValue>(YerlValue::string("v")));
    EXPECT_EQ(*m->get("key"), std::nullopt);  // exact bytes
    auto entry = m->get_("absent");
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->has_value());
    ASSERT_TRUE(m->del("Key"));
    EXPECT_EQ(*m->get("Key"), std::nullopt);
  }
}

// A detached map has no document in which a child id could be looked up, so its value contains the
// child's entries. A null entry is kept too: "n" is present with the value null, which is not the
// same as absent.
TEST(MapHandlerTest, DetachedValueShowsChildrenWhole) {
  MapHandler parent = MapHandler::new_detached();
  MapHandler child = MapHandler::new_detached();
  ASSERT_TRUE(child.insert("x", YerlValue::i64(1)));
  ASSERT_TRUE(parent.insert_container("child", child.to_handler()));
  ASSERT_TRUE(parent.insert("n", YerlValue::null()));
  auto value = parent.get_value();
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, YerlValue::map(
                        {{"child", YerlValue::map({{"x", YerlValue::i64(1)}})}, {"n", YerlValue::null()}}));
  auto entry = parent.get_("child");
  ASSERT_TRUE(entry && *entry && (*entry)->handler());
  // A detached map reports this fixed id, with the highest peer and counter 0, so the id cannot
  // tell two detached maps apart.
  EXPECT_EQ((*entry)->handler()->id(), ContainerID::new_normal(ID(kPeerIdMax, 0), ContainerType::Map));
}

// Inserting a detached map creates a new container and copies the whole tree into it, nested
// children included, while the detached handler lives on separately.
TEST(MapHandlerTest, AttachingADetachedTree) {
  AttachedFixture f;
  MapHandler node = MapHandler::new_detached();
  MapHandler style = MapHandler::new_detached();
  ASSERT_TRUE(style.insert("colour", YerlValue::string("red")));
  ASSERT_TRUE(node.insert("x", YerlValue::i64(1)));
  ASSERT_TRUE(node.insert_container("style", style.to_handler()));

  ASSERT_TRUE(f.map.insert("before", YerlValue::i64(0)));
  // Read right before the insert, because the new container's id uses the counter of its creating
  // operation. The insert of "before" took counter 0, so this is 1.
  const Counter counter = static_cast<Counter>(f.doc.get_pending_txn_len());
  auto attached = f.map.insert_container("node", node.to_handler());
  ASSERT_TRUE(attached);
  EXPECT_EQ(attached->id(), ContainerID::new_normal(ID(f.doc.peer_id(), counter), ContainerType::Map));
  // The detached handler remembers the container it was attached as, which links the old handler
  // to the new id.
  ASSERT_TRUE(node.to_handler().detached()->attached().has_value());
  EXPECT_EQ(node.to_handler().detached()->attached()->id, attached->id());

  auto child = f.map.get_("node");
  ASSERT_TRUE(child && *child && (*child)->handler());
  auto child_map = MapHandler::from_handler(*(*child)->handler());
  ASSERT_TRUE(child_map);
  // get shows a child as a container id, so a handler has to be built from that id below; get_
  // above returns the handler itself.
  auto style_entry = child_map->get("style");
  ASSERT_TRUE(style_entry && *style_entry && (*style_entry)->as_container());
  MapHandler attached_style(BasicHandler::new_attached(*(*style_entry)->as_container(), f.doc));
  EXPECT_EQ(*attached_style.get("colour"), std::optional<YerlValue>(YerlValue::string("red")));

  // The detached handler stays detached: editing it leaves the document alone.
  ASSERT_TRUE(node.insert("x", YerlValue::i64(99)));
  EXPECT_EQ(*child_map->get("x"), std::optional<YerlValue>(YerlValue::i64(1)));

  // Attaching a copy of an attached map copies its content into a new container.
  auto copy = f.map.insert_container("copy", *(*child)->handler());
  ASSERT_TRUE(copy);
  // One container cannot sit in two places, so inserting an attached map again yields a container
  // with its own id.
  EXPECT_NE(copy->id(), attached->id());
  auto copy_value = MapHandler::from_handler(*copy)->get("x");
  EXPECT_EQ(*copy_value, std::optional<YerlValue>(YerlValue::i64(1)));
}

TEST(MapHandlerTest, EditsOfAReplacedChildAreRefused) {
  AttachedFixture f;
  auto child = f.map.insert_container("c", MapHandler::new_detached().to_handler());
  ASSERT_TRUE(child);
  ASSERT_TRUE(f.map.insert("c", YerlValue::i64(1)));  // the child container is gone
  // Taken after the overwrite, so the comparison at the end covers the refused edit alone.
  const uint32_t before = f.doc.get_pending_txn_len();
  auto r = MapHandler::from_handler(*child)->insert("k", YerlValue::i64(2));
  ASSERT_FALSE(r);
  // The old handler still exists, but its container is no longer held by the map, so the edit
  // fails with an error of its own kind and records nothing.
  EXPECT_TRUE(r.error().is<YerlError::ContainerDeleted>());
  EXPECT_EQ(f.doc.get_pending_txn_len(), before);
}

// A mergeable child is held as its marker; every read of the map, its whole value included, shows
// the child instead. The same bytes under another key are a plain binary value.
TEST(MapHandlerTest, MergeableChildrenShowAsTheirContainerInTheMapsValue) {
  AttachedFixture f;
  const ContainerID own = f.map.id();
  // The marker is made from the parent id, the key and the type, so the same bytes are recognised
  // under "tasks" but not under "copy".
  const YerlValue marker = mergeable_marker(own, "tasks", ContainerType::List);
  const YerlValue tasks = YerlValue::container(ContainerID::new_mergeable(own, "tasks", ContainerType::List));
  ASSERT_TRUE(f.map.insert("tasks", marker));
  ASSERT_TRUE(f.map.insert("copy", marker));
  ASSERT_TRUE(f.map.insert("n", YerlValue::i64(1)));
  f.doc.commit();
  const YerlValue want = YerlValue::map({{"tasks", tasks}, {"copy", marker}, {"n", YerlValue::i64(1)}});
  EXPECT_EQ(*f.map.get("tasks"), std::optional<YerlValue>(tasks));
  // The whole value must agree with the single reads, through the handler, through the document,
  // and in a copy loaded from a snapshot.
  EXPECT_EQ(*f.map.get_value(), want);
  EXPECT_EQ(*f.doc.get_container_value(own), want);
  YerlDoc copy;
  ASSERT_TRUE(copy.import(*f.doc.export_with_mode(ExportMode::snapshot())));
  EXPECT_EQ(*copy.get_container_value(own), want);
}

// Copying an attached map copies a mergeable child's content into a child of the copy.
TEST(MapHandlerTest, CopyingAMapCopiesItsMergeableChildren) {
  AttachedFixture f;
  const ContainerID own = f.map.id();
  ASSERT_TRUE(f.map.insert("tasks", mergeable_marker(own, "tasks", ContainerType::List)));
  // The child is reached by building its id from parent, key and type; it has no creating insert
  // whose id would have to be known.
  ListHandler tasks(
      BasicHandler::new_attached(ContainerID::new_mergeable(own, "tasks", ContainerType::List), f.doc));
  ASSERT_TRUE(tasks.insert(0, YerlValue::string("a")));
  auto copy = MapHandler::root(f.doc, "other").insert_container("c", f.map.to_handler());
  ASSERT_TRUE(copy);
  auto held = MapHandler::from_handler(*copy)->get("tasks");
  ASSERT_TRUE(held && *held && (*held)->as_container());
  const ContainerID child = *(*held)->as_container();
  // A mergeable id depends on its parent and key, so the copy gets an ordinary child of its own,
  // and the content is read through that child's id.
  EXPECT_FALSE(child.is_mergeable());
  EXPECT_EQ(*f.doc.get_container_value(child), YerlValue::list({YerlValue::string("a")}));
}

TEST(MapHandlerTest, DebugForms) {
  YerlDoc doc;
  EXPECT_EQ(MapHandler::new_detached().debug_string(), "MapHandler Detached");
  EXPECT_EQ(MapHandler::root(doc, "m").debug_string(),
            "MapHandler " + to_string(ContainerID::new_root("m", ContainerType::Map)));
}

// Used in both directions: for to_index, `in` is counted in `unit` and `out` in characters; for
// to_pos it is the reverse. An empty `out` means the conversion is refused.
struct PosCase {
  size_t in;
  PosType unit;
  std::optional<size_t> out;
};

TEST(HandlerValuesTest, PlainTextPositions) {
  // Characters of 1, 2, 4 and 1 bytes (UTF-16 lengths 1, 1, 2, 1).
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";
  // The characters start at bytes 0, 1, 3 and 7 and the text ends at 8, so byte 4 lies inside the
  // third one and goes back to index 2. In UTF-16 they start at 0, 1, 2 and 4 with the end at 5,
  // and unit 3, inside the pair, goes forward to index 3. Positions past the end, 9 and 6, give
  // nothing.
  const std::vector<PosCase> to_index = {
      {3, PosType::Bytes, 2},
      {4, PosType::Bytes, 2},
      {9, PosType::Bytes, std::nullopt},
      {3, PosType::Utf16, 2},
      {4, PosType::Utf16, 3},
      {6, PosType::Utf16, std::nullopt},
      {4, PosType::Unicode, 4},
      {5, PosType::Event, std::nullopt},
      {0, PosType::Entity, std::nullopt},
  };
  for (const PosCase& c : to_index) {
    EXPECT_EQ(unicode_index_of_pos(text, c.in, c.unit), c.out) << c.in << " unit " << int(c.unit);
  }
  // Index 3 is "z", at byte 7 and UTF-16 unit 4. Index 4 is the end of the text and still valid,
  // while 5 is beyond it in every unit tried.
  const std::vector<PosCase> to_pos = {
      {3, PosType::Bytes, 7},
      {3, PosType::Utf16, 4},
      {4, PosType::Bytes, 8},
      {0, PosType::Utf16, 0},
      {5, PosType::Bytes, std::nullopt},
      {5, PosType::Utf16, std::nullopt},
      {5, PosType::Unicode, std::nullopt},
      {1, PosType::Entity, std::nullopt},
  };
  for (const PosCase& c : to_pos) {
    EXPECT_EQ(pos_of_unicode_index(text, c.in, c.unit), c.out) << c.in << " unit " << int(c.unit);
  }
}

TEST(HandlerValuesTest, ContainerValuesBecomeHandlers) {
  YerlDoc doc;
  const ContainerID id = ContainerID::new_root("t", ContainerType::Text);
  HandlerValue a = value_to_handler_value(doc, YerlValue::container(id));
  HandlerValue b = value_to_handler_value(doc, YerlValue::container(id));
  ASSERT_TRUE(a.handler() && b.handler());
  // Converting the same id twice must give the same index in the document, so both handlers refer
  // to one container.
  EXPECT_EQ(a.handler()->basic()->idx, b.handler()->basic()->idx);
  // Turning the handler back into a value gives the container id again, so the conversion loses
  // nothing.
  EXPECT_EQ(a.to_value(), YerlValue::container(id));
  HandlerValue s = value_to_handler_value(doc, YerlValue::string("s"));
  ASSERT_TRUE(s.value());
  EXPECT_EQ(*s.value(), YerlValue::string("s"));
}

}  // namespace map_handler_test
}  // namespace yerl
