// Text forms of the engine's public types: their exact shapes appear inside user-visible texts.
#include "engine/base/debug_forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/version.h"
#include "engine/delta/seq_delta.h"
#include "engine/diffcalc/tracker.h"
#include "engine/event/diff_debug.h"
#include "engine/handler/handler_debug.h"
#include "engine/handler/map_handler.h"
#include "engine/kv/mem_store.h"
#include "engine/op/op_debug.h"
#include "engine/state/map_debug.h"
#include "engine/state/state_debug.h"
#include "engine/text/style_debug.h"
#include "engine/tree/tree_debug.h"

namespace yerl {
namespace debug_forms_test {

// An ID is built as (peer, counter) but printed as counter@peer, so ID(7, 2) becomes 2@7. IdFull
// takes (peer, counter, lamport) and prints the lamport before the counter: IdFull(1, 3, 2) gives
// lamport 2, counter 3. An IdLp inside a larger text is marked with L, as in L2@1 for lamport 2 of
// peer 1.
TEST(DebugForms, IdsVersionsAndOps) {
  // Each pair holds the text produced and the text wanted. The version vector and the two-head
  // frontiers are given with peer 7 first and must print peer 1 first, so the output does not
  // depend on the order of construction.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {debug_string(IdSpan(1, 0, 3)), "IdSpan { peer: 1, counter: 0~3 }"},
      {debug_string(IdFull(1, 3, 2)), "IdFull { peer: 1, lamport: 2, counter: 3 }"},
      {debug_string(IdLp(1, 2).compact()), "CompactIdLp { peer: 1, lamport: 2 }"},
      {debug_string(*CompactId::from_id(ID(1, 2))), "CompactId { peer: 1, counter: 2 }"},
      {debug_string(Frontiers()), "Frontiers([])"},
      {debug_string(Frontiers(ID(7, 2))), "Frontiers([2@7])"},
      {debug_string(Frontiers::from({ID(7, 0), ID(1, 2)})), "Frontiers([2@1, 0@7])"},
      {debug_string(VersionVector{{7, 1}, {1, 3}}), "VersionVector({1: 3, 7: 1})"},
      {debug_string(ContainerIdx::from_index_and_type(3, ContainerType::Map)), "ContainerIdx(Map 3)"},
      {debug_string(SliceRange{0, 3}), "SliceRange(0..3)"},
      {debug_string(InnerListOp(ListInsert{SliceRange{0, 3}, 4})),
       "Insert { slice: SliceRange(0..3), pos: 4 }"},
      {debug_string(InnerListOp(ListDelete{DeleteSpanWithId{ID(1, 2), DeleteSpan{5, -2}}})),
       "Delete(DeleteSpanWithId { id_start: 2@1, span: DeleteSpan { pos: 5, signed_len: -2 } })"},
      {debug_string(InnerListOp(StyleEnd{})), "StyleEnd"},
      {debug_string(MapValue{YerlValue::i64(1), 2, 3}), "MapValue { value: Some(1), lamp: 2, peer: 3 }"},
      {debug_string(MapValue{std::nullopt, 2, 3}), "MapValue { value: None, lamp: 2, peer: 3 }"},
      {debug_string(NodePosition{FractionalIndex::from_vec({128, 7}), IdLp(1, 2)}),
       "NodePosition { position: FractionalIndex([128, 7]), idlp: L2@1 }"},
      {debug_string(StyleOp{1, 2, 3, InternalString("bold"), YerlValue::boolean(true), 4}),
       "StyleOp { lamport: 1, peer: 2, cnt: 3, key: InternalString(\"bold\"), value: true, info: "
       "TextStyleInfo { data: 4, expand_before: false, expand_after: true } }"},
  };
  // EXPECT_EQ rather than ASSERT_EQ lets one run report every text that differs.
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(DebugForms, DiffsAndHandlers) {
  EventTextDelta text;
  text.push_retain(2, {});
  // An insert is held as a replacement that deletes nothing, hence the "Replace" with "delete: 0"
  // in the wanted text.
  text.push_insert(StringSlice("ab"), {});
  ResolvedMapDelta map;
  // "k" is stored before "gone", yet "gone" must print first: entries appear in key order.
  map.updated[InternalString("k")] =
      ResolvedMapValue{ValueOrHandler::from_value(YerlValue::i64(1)), IdLp(3, 4)};
  // An entry without a value still prints, as "value: None" with its own idlp, so a removed key
  // stays distinct from an untouched one.
  map.updated[InternalString("gone")] = ResolvedMapValue{std::nullopt, IdLp(3, 5)};
  // The two container ids cover both printed shapes. A normal id comes out as cid:0@1:Map, with
  // the counter in front of the peer, while a root prints its name and type.
  const ContainerID child = ContainerID::new_normal(ID(1, 0), ContainerType::Map);
  const ContainerID text_root = ContainerID::new_root("t", ContainerType::Text);

  // The shapes are not uniform between types and must be kept as they are. A handler without a
  // document is "TextHandler(Unattached)" for text but "MapHandler Detached" for a map, and a
  // counter of 2 keeps its decimal as 2.0. A default-built Diff prints "Unknown".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {debug_string(Diff(text)),
       "Text([Retain { len: 2, attr: TextMeta({}) }, Replace { value: \"ab\", attr: TextMeta({}), delete: 0 "
       "}])"},
      {debug_string(Diff(map)),
       "Map(ResolvedMapDelta { updated: {InternalString(\"gone\"): ResolvedMapValue { value: None, idlp: "
       "L5@3 }, "
       "InternalString(\"k\"): ResolvedMapValue { value: Some(Value(1)), idlp: L4@3 }} })"},
      {debug_string(Diff::counter(2)), "Counter(2.0)"},
      {debug_string(Diff()), "Unknown"},
      {debug_string(Diff(TreeDiff())), "Tree(TreeDiff { diff: [] })"},
      {debug_string(ValueOrHandler::handler(child)), "Handler(MapHandler cid:0@1:Map)"},
      {debug_string(ValueOrHandler::handler(text_root)), "Handler(TextHandler(Root(\"t\" Text)))"},
      {debug_string(TextHandler::new_detached()), "TextHandler(Unattached)"},
      {MapHandler::new_detached().debug_string(), "MapHandler Detached"},
      {debug_string(TextDelta::retain(3)), "Retain { retain: 3, attributes: None }"},
      {debug_string(TextDelta::insert_text("a", StyleAttributes{{"bold", YerlValue::boolean(true)}})),
       "Insert { insert: \"a\", attributes: Some({\"bold\": true}) }"},
      {debug_string(TextDelta::remove(2)), "Delete { delete: 2, attributes: None }"},
      {debug_string(TreeDelta{}), "TreeDelta{ diff: [\n]}"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);

  // The item's last_effective_move_op_id is left at its default, which prints as an IdFull of
  // zeros. Every item is followed by a comma, a space and a newline, even the last, so a list of
  // one still ends in a separator.
  TreeDeltaItem item;
  item.target = TreeID(1, 2);
  item.action = TreeDeltaItem::Action::UnCreate;
  EXPECT_EQ(debug_string(TreeDelta{{item}}),
            "TreeDelta{ diff: [\n\tTreeDeltaItem { target: TreeID { peer: 1, counter: 2 }, action: UnCreate, "
            "last_effective_move_op_id: IdFull { peer: 0, lamport: 0, counter: 0 } }, \n]}");
}

// These are the diffs used below the event level, and their texts differ from the event forms of
// the same kind of change. A map key prints here as a bare "k", where the resolved map delta above
// wraps it in InternalString.
TEST(DebugForms, OpLevelDiffsExportModesAndStorage) {
  MapDiff map;
  map.emplace(InternalString("k"), MapValue{YerlValue::i64(1), 2, 3});
  MovableListInnerDelta movable;
  movable.list.push_back({MovableListInnerDelta::ListItem::Kind::Retain, 2, {}});
  // The printed order is not the order of the initialiser. The nullopt given second comes out last
  // as value_id, after the value 5 and its value_updated flag.
  movable.elements.emplace(
      IdLp(1, 2), MovableListInnerDelta::ElementDelta{IdLp(1, 2), std::nullopt, YerlValue::i64(5), true});
  // A rope without text attributes prints "()" in the place where the event form has TextMeta.
  TextDeltaRope text;
  text.push_retain(1, NoTextAttr{});
  // The text chunk tells the two length units apart: "a" and the emoji are 2 code points, but the
  // emoji needs a surrogate pair, so utf16_len is 3. In the movable list items, an empty
  // pointed_by prints as None, and a present one is wrapped in Some.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {debug_string(DiffMode::ImportGreaterUpdates), "ImportGreaterUpdates"},
      {debug_string(
           DiffCalcVersionInfo{{{1, 2}}, {{1, 3}}, Frontiers(ID(1, 1)), Frontiers(ID(1, 2)), {}, true}),
       "DiffCalcVersionInfo { from_vv: VersionVector({1: 2}), to_vv: VersionVector({1: 3}), from_frontiers: "
       "Frontiers([1@1]), to_frontiers: Frontiers([2@1]), replay_base_vv: VersionVector({}), "
       "replay_base_is_critical: true }"},
      {debug_string(TrackerStatus{false, 2}), "Status { future: false, delete_times: 2 }"},
      {debug_string(AnchorType::End), "End"},
      {debug_string(
           RichtextStateChunk(TextChunk::make(BytesSlice::from_bytes("a\U0001F600"), IdFull(1, 3, 2)))),
       "Text(TextChunk { text: \"a\U0001F600\", unicode_len: 2, utf16_len: 3, "
       "id: IdFull { peer: 1, lamport: 2, counter: 3 } })"},
      {debug_string(InternalDiff(CounterRawDiff{1.5})), "Counter(1.5)"},
      {debug_string(InternalDiff(map)),
       "Map(MapDelta { updated: {\"k\": Some(MapValue { value: Some(1), lamp: 2, peer: 3 })} })"},
      {debug_string(InternalDiff(ListRawDiff{ListRawItem::retain(2), ListRawItem::remove(1)})),
       "ListRaw([Retain { len: 2 }, Delete { len: 1 }])"},
      {debug_string(InternalDiff(std::move(movable))),
       "MovableList(MovableListInnerDelta { list: [Retain { len: 2 }], elements: {L2@1: ElementDelta { pos: "
       "Some(L2@1), value: 5, value_updated: true, value_id: None }} })"},
      {debug_string(InternalDiff(text)), "RichtextRaw([Retain { len: 1, attr: () }])"},
      {debug_string(ExportMode::snapshot()), "Snapshot"},
      {debug_string(ExportMode::updates({{1, 2}})), "Updates { from: VersionVector({1: 2}) }"},
      {debug_string(ExportMode::state_only()), "StateOnly(None)"},
      {debug_string(ExportMode::snapshot_at(Frontiers(ID(1, 0)))),
       "SnapshotAt { version: Frontiers([0@1]) }"},
      {debug_string(Index{3, 1}), "Index { slot: 3, generation: 1 }"},
      {debug_string(ListItem{YerlValue::i64(4), IdFull(1, 3, 2)}),
       "Elem { v: 4, id: IdFull { peer: 1, lamport: 2, counter: 3 } }"},
      {debug_string(MovableListItem{IdLp(1, 2), IdFull(1, 3, 2)}),
       "ListItem { pointed_by: Some(L2@1), id: IdFull { peer: 1, lamport: 2, counter: 3 } }"},
      {debug_string(MovableListItem{std::nullopt, IdFull(1, 3, 2)}),
       "ListItem { pointed_by: None, id: IdFull { peer: 1, lamport: 2, counter: 3 } }"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(DebugForms, TrackerSpansStyleRunsDeltasValueWrappersAndStores) {
  // The text starts at value 4 and is 2 long, so it covers values 4..6 and the ids 0@1 and 1@1.
  Tracker tracker;
  // The anchor goes in at position 1, which cuts the text into 4..5 and 5..6. The right half takes
  // counter 1, lamport 1 and 0@1 as its left origin. The anchor itself records 0@1 and 1@1 as its
  // neighbours. The cut also shows in the inserts table, where peer 1 now points at slots 0 and 2
  // with the anchor in slot 1 between them.
  tracker.insert(IdFull(1, 0, 0), 0, TrackerContent{TrackerContent::Kind::Text, 4}, 2);
  tracker.insert(IdFull(2, 0, 5), 1, TrackerContent{TrackerContent::Kind::StyleStart, 0}, 1);

  // The run of styles prints each key with the set of ops behind it, so the full StyleOp text is
  // nested inside.
  Styles styles;
  styles.insert(
      std::make_shared<const StyleOp>(StyleOp{1, 2, 3, InternalString("bold"), YerlValue::boolean(true), 4}));

  // The value type is std::string, but an insert can hold either a range of values or the string
  // itself. The range prints as 0..3, and only the string goes through the formatter passed to
  // debug_string, which adds the quotes.
  seq::SeqDelta<std::string> delta;
  delta.push_merge(seq::DeltaItem<std::string>::retain(2));
  delta.push_merge(seq::DeltaItem<std::string>::inserted({seq::ValueRange{0, 3}, IdFull(1, 0, 0)}));
  delta.push_merge(seq::DeltaItem<std::string>::remove(1));
  // The ids run on from the first insert, counters 0 to 2 and then 3, yet the two stay separate
  // items: one holds a range and the other a string.
  delta.push_merge(seq::DeltaItem<std::string>::inserted({std::string("x"), IdFull(1, 3, 3)}));

  // The store is built without arguments, so the wanted text also pins its default block size,
  // compression and flag; changing a default changes this text. The entry stays in the mem table,
  // with no ss table listed.
  MemKvStore store;
  store.set(std::vector<uint8_t>{1}, SharedBytes(std::vector<uint8_t>{2, 3}));

  // Bytes have two notations here: the store lists them in decimal, [2, 3], while a binary value
  // uses two hex digits each, b[01 02].
  const std::vector<std::pair<std::string, std::string>> cases = {
      // The style anchor typed between the two characters splits their span.
      {tracker.debug_string(),
       "Tracker { spans: [FugueSpan { id: IdFull { peer: 1, lamport: 0, counter: 0 }, real_id: Some(0@1), "
       "status: "
       "Status { future: false, delete_times: 0 }, diff_status: None, origin_left: None, origin_right: None, "
       "content: RichtextChunk { value: 4..5 } }, FugueSpan { id: IdFull { peer: 2, lamport: 5, counter: 0 "
       "}, "
       "real_id: Some(0@2), status: Status { future: false, delete_times: 0 }, diff_status: None, "
       "origin_left: "
       "Some(0@1), origin_right: Some(1@1), content: RichtextChunk { value: StyleAnchor { style: 0, "
       "anchor_type: "
       "Start } } }, FugueSpan { id: IdFull { peer: 1, lamport: 1, counter: 1 }, real_id: Some(1@1), status: "
       "Status { future: false, delete_times: 0 }, diff_status: None, origin_left: Some(0@1), origin_right: "
       "None, "
       "content: RichtextChunk { value: 5..6 } }], inserts: {1: [Insert { leaf: Index { slot: 0, generation: "
       "1 "
       "}, len: 1 }, Insert { leaf: Index { slot: 2, generation: 1 }, len: 1 }], 2: [Insert { leaf: Index { "
       "slot: 1, generation: 1 }, len: 1 }]} }"},
      {debug_string(StyleRange{styles, 3}),
       "Elem { styles: {InternalString(\"bold\"): StyleValue { set: {StyleOp { lamport: 1, peer: 2, cnt: 3, "
       "key: "
       "InternalString(\"bold\"), value: true, info: TextStyleInfo { data: 4, expand_before: false, "
       "expand_after: true } }} }}, len: 3 }"},
      // An insert goes in front of the delete it follows.
      {debug_string(delta, [](const std::string& v) { return "\"" + v + "\""; }),
       "Delta { vec: [Retain { len: 2 }, Insert { values: 0..3, id: IdFull { peer: 1, lamport: 0, counter: 0 "
       "} "
       "}, Insert { values: \"x\", id: IdFull { peer: 1, lamport: 3, counter: 3 } }, Delete { len: 1 }] }"},
      {debug_string(YerlStringValue("s")), "YerlStringValue(\"s\")"},
      {debug_string(YerlBinaryValue({1, 2})), "YerlBinaryValue(b[01 02])"},
      {debug_string(YerlListValue({YerlValue::i64(1)})), "YerlListValue([1])"},
      {debug_string(YerlMapValue({{"a", YerlValue::i64(1)}})), "YerlMapValue({\"a\": 1})"},
      {store.debug_string(),
       "MemKvStore { mem_table: {[1]: [2, 3]}, ss_table: [], block_size: 4096, compression_type: LZ4, "
       "should_encode_none: false }"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

}  // namespace debug_forms_test
}  // namespace yerl
