// Data a peer can send, or an edit a caller can make, that used to stop the process, exhaust its
// memory or leave a document that cannot be saved. Each must end in an error or a sound state.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/change/block_codec.h"
#include "engine/codec/column_io.h"
#include "engine/codec/columnar.h"
#include "engine/codec/state_fields.h"
#include "engine/diffcalc/tracker.h"
#include "engine/doc/yerl_doc.h"
#include "engine/encoding/export_blob.h"
#include "engine/encoding/updates.h"
#include "engine/handler/list_handler.h"
#include "engine/handler/map_handler.h"
#include "engine/handler/movable_list_handler.h"
#include "engine/handler/text_handler.h"
#include "engine/handler/tree_handler.h"
#include "engine/list/list_snapshot.h"
#include "engine/state/state_debug.h"
#include "engine/text/richtext_snapshot.h"
#include "engine/tree/tree_snapshot.h"

namespace yerl {
namespace hostile_peer_test {

constexpr PeerID kPeer = 2;

// An updates blob holding `changes`, written with the arena the changes were made in.
std::vector<uint8_t> updates_blob(const std::vector<Change>& changes, const SharedArena& arena) {
  auto blob = encode_header_and_body(EncodeMode::FastUpdates, 0, [&](Bytes& out) {
    write_change_blocks(changes, arena, out);
    return vova::Result<void, YerlEncodeError>();
  });
  EXPECT_TRUE(blob.ok());
  return blob.ok() ? *blob : std::vector<uint8_t>{};
}

Change change_at(Counter counter, Lamport lamport, Frontiers deps, std::vector<Op> ops) {
  Change c;
  c.id = ID(kPeer, counter);
  c.lamport = lamport;
  c.deps = std::move(deps);
  c.ops = std::move(ops);
  return c;
}

Op text_insert(const SharedArena& arena, ContainerIdx text, Counter at, const char* s) {
  const ArenaText t = arena.alloc_str_with_slice(s);
  return Op(InnerContent(TextInsert{t.slice, t.unicode_start, t.unicode_end - t.unicode_start, 0}), at, text);
}

std::string text_of(const YerlDoc& doc, const char* name) {
  auto s = TextHandler::root(doc, name).to_string();
  return s.ok() ? *s : "<" + s.error().to_string() + ">";
}

// A peer's change that starts a style in text "a" and ends it in text "b": the two halves of a
// style must sit in one text, so the data is refused whether it comes in one blob or two.
TEST(HostilePeerStyles, AStyleEndInAnotherTextIsRefused) {
  YerlDoc source;
  const SharedArena& arena = source.arena();
  const ContainerIdx a = arena.register_container(ContainerID::new_root("a", ContainerType::Text));
  const ContainerIdx b = arena.register_container(ContainerID::new_root("b", ContainerType::Text));
  const Op start(InnerContent(StyleStart{0, 5, InternalString("bold"), YerlValue::boolean(true), 0x84}), 10,
                 a);
  const Op end(InnerContent(StyleEnd{}), 11, b);
  const Change whole =
      change_at(0, 0, {}, {text_insert(arena, a, 0, "hello"), text_insert(arena, b, 5, "world"), start, end});
  const Change first =
      change_at(0, 0, {}, {text_insert(arena, a, 0, "hello"), text_insert(arena, b, 5, "world"), start});
  const Change second = change_at(11, 11, Frontiers(ID(kPeer, 10)), {end});

  struct Case {
    const char* name;
    std::vector<std::vector<Change>> blobs;  // imported in order; the last one is refused
  };
  const std::vector<Case> cases = {
      {"one change", {{whole}}},
      {"two changes in one blob", {{first, second}}},
      {"the end in a blob of its own", {{first}, {second}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    YerlDoc doc;
    doc.start_auto_commit();
    for (size_t i = 0; i + 1 < c.blobs.size(); ++i) {
      ASSERT_TRUE(doc.import(updates_blob(c.blobs[i], arena)).ok());
    }
    const VersionVector before = doc.oplog_vv();
    auto refused = doc.import(updates_blob(c.blobs.back(), arena));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().is<YerlError::DecodeDataCorruptionError>()) << refused.error().to_string();
    EXPECT_EQ(doc.oplog_vv(), before);
    EXPECT_EQ(text_of(doc, "b"), c.blobs.size() == 1 ? "" : "world");
  }

  // An end whose start is not known yet cannot be checked when it arrives; once the start comes,
  // the text whose op it is not leaves it out instead of stopping.
  YerlDoc doc;
  doc.start_auto_commit();
  (void)doc.import(updates_blob({second}, arena));  // waits for the start
  (void)doc.import(updates_blob({first}, arena));
  EXPECT_EQ(text_of(doc, "b"), "world");
  EXPECT_EQ(text_of(doc, "a"), "hello");
}

// A change at, or depending on, a counter before a peer's first names an op no store holds, though
// every version counts it as seen: it was taken as ready and the import stopped the process.
TEST(HostilePeerDeps, ACounterBeforeAPeersFirstOpIsRefused) {
  YerlDoc source;
  const SharedArena& arena = source.arena();
  const ContainerIdx text = arena.register_container(ContainerID::new_root("t", ContainerType::Text));
  struct Case {
    const char* name;
    Counter counter;
    Frontiers deps;
  };
  const std::vector<Case> cases = {
      {"its own peer's, at counter 0", 0, Frontiers(ID(kPeer, -1))},
      {"another peer's", 3, Frontiers::from({ID(kPeer, 2), ID(kPeer + 1, -1)})},
      {"the change's own", -2, {}},
      {"the smallest counter", std::numeric_limits<Counter>::min(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    YerlDoc doc;
    doc.start_auto_commit();
    if (c.counter > 0)
      ASSERT_TRUE(
          doc.import(updates_blob({change_at(0, 0, {}, {text_insert(arena, text, 0, "abc")})}, arena)).ok());
    const VersionVector before = doc.oplog_vv();
    auto refused = doc.import(updates_blob({change_at(c.counter, c.counter > 0 ? Lamport(c.counter) : 0,
                                                      c.deps, {text_insert(arena, text, c.counter, "x")})},
                                           arena));
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(doc.oplog_vv(), before);
    EXPECT_EQ(text_of(doc, "t"), c.counter > 0 ? "abc" : "");
  }
}

// A change that waited for its predecessor keeps the larger of its own stamp and its deps'; one that
// claims more than its predecessor's next stamp stopped the process when it was joined on to it.
TEST(HostilePeerDeps, AWaitingChangeWhoseStampJumpsIsTakenIn) {
  YerlDoc source;
  const SharedArena& arena = source.arena();
  const ContainerIdx text = arena.register_container(ContainerID::new_root("t", ContainerType::Text));
  const Change first = change_at(0, 0, {}, {text_insert(arena, text, 0, "ab")});
  const Change jumped = change_at(2, 50, Frontiers(ID(kPeer, 1)), {text_insert(arena, text, 2, "c")});
  YerlDoc doc;
  doc.start_auto_commit();
  ASSERT_TRUE(doc.import(updates_blob({jumped}, arena)).ok());  // waits for its predecessor
  ASSERT_TRUE(doc.import(updates_blob({first}, arena)).ok());
  EXPECT_EQ(text_of(doc, "t"), "cab");
  auto updates = doc.export_with_mode(ExportMode::updates({}));
  ASSERT_TRUE(updates.ok());
  YerlDoc again;
  ASSERT_TRUE(again.import(*updates).ok());
  EXPECT_EQ(text_of(again, "t"), "cab");
}

// A peer's change that does not depend on its own op before it and claims that op's lamport: its
// tree node, placed at the same key, would tie with the one before it under one op id, which
// stopped the process. It is stamped after its predecessor instead, whether it comes with it, after
// it, or before it and waits.
TEST(HostilePeerDeps, AChangeStampedBeforeItsPredecessorIsStampedAfterIt) {
  YerlDoc source;
  const SharedArena& arena = source.arena();
  const ContainerIdx t = arena.register_container(ContainerID::new_root("t", ContainerType::Tree));
  auto create = [&](Counter at) {
    return Op(InnerContent(TreeOp{TreeOp::Kind::Create, TreeID(kPeer, at), std::nullopt, {0x80}}), at, t);
  };
  const Change first = change_at(0, 0, {}, {create(0)});
  const Change second = change_at(1, 0, {}, {create(1)});
  struct Case {
    const char* name;
    std::vector<std::vector<Change>> blobs;
  };
  const std::vector<Case> cases = {
      {"in one blob", {{first, second}}},
      {"after it", {{first}, {second}}},
      {"before it", {{second}, {first}}},
  };
  const ContainerID tree_id = ContainerID::new_root("t", ContainerType::Tree);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    YerlDoc doc;
    ASSERT_TRUE(doc.set_peer_id(1).ok());
    doc.start_auto_commit();
    for (const auto& blob : c.blobs) ASSERT_TRUE(doc.import(updates_blob(blob, arena)).ok());
    TreeHandler tree(BasicHandler::new_attached(tree_id, doc));
    const std::vector<TreeID> both = {TreeID(kPeer, 0), TreeID(kPeer, 1)};
    EXPECT_EQ(*tree.children(TreeParentId::root()), both);
    YerlDoc other;
    ASSERT_TRUE(other.import(*doc.export_with_mode(ExportMode::snapshot())).ok());
    TreeHandler copy(BasicHandler::new_attached(tree_id, other));
    EXPECT_EQ(*copy.children(TreeParentId::root()), both);
  }
}

// A run-length header of a few bytes can ask for a billion rows. Every decoder of a whole column
// and every container state reader must refuse more rows than it can have before expanding them.
TEST(HostilePeerColumns, RunsLongerThanTheTableAreRefusedBeforeExpanding) {
  constexpr int64_t kBillion = 1'000'000'000;
  Bytes rle_run;  // one run of a billion zeros
  put_svarint(rle_run, kBillion);
  ColumnElement<i128>::write(rle_run, 0);
  Bytes bool_run;
  put_uvarint(bool_run, static_cast<uint64_t>(kBillion));

  struct Case {
    const char* name;
    std::function<bool()> refused;
  };
  auto peers = [](Bytes& out) { encode_peer_table({7}, out); };
  auto column = [](Bytes& out, ByteSpan c) { put_column(out, c); };
  const std::vector<Case> cases = {
      {"delta-rle", [&] { return !decode_delta_rle<uint64_t>(rle_run, 1000).ok(); }},
      {"rle", [&] { return !decode_rle<uint64_t>(rle_run, 1000).ok(); }},
      {"bool-rle", [&] { return !decode_bool_rle(bool_run, 1000).ok(); }},
      {"list state",
       [&] {
         Bytes state;
         peers(state);
         put_uvarint(state, 1);  // fields
         put_uvarint(state, 3);  // columns
         for (int i = 0; i < 3; ++i) column(state, rle_run);
         return !decode_list_snapshot(ContainerIdx(), {YerlValue::i64(1)}, state).ok();
       }},
      {"text state",
       [&] {
         Bytes state;
         peers(state);
         put_uvarint(state, 3);  // fields
         put_uvarint(state, 4);  // columns
         for (int i = 0; i < 4; ++i) column(state, rle_run);
         put_uvarint(state, 0);  // keys
         put_uvarint(state, 0);  // marks
         return !decode_richtext_snapshot("x", state).ok();
       }},
      {"tree state",
       [&] {
         Bytes state;
         peers(state);
         put_uvarint(state, 4);  // fields
         put_uvarint(state, 2);  // node ids
         for (int i = 0; i < 2; ++i) column(state, rle_run);
         put_uvarint(state, 5);  // nodes
         for (int i = 0; i < 4; ++i) column(state, rle_run);
         column(state, encode_plain(std::vector<uint64_t>{0}));
         column(state, encode_positions({}));
         column(state, ByteSpan());
         return !decode_tree_snapshot(ContainerIdx(), 1, state).ok();
       }},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.refused()) << c.name;
}

// A node whose key a peer made of 0xFF bytes only (or of 0x00 bytes only) has no key after (or
// before) it: local inserts next to it give the siblings fresh keys instead of failing.
TEST(HostilePeerTree, LocalInsertsFitNextToAnyPeerKey) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> keys;  // the peer's nodes, in order
    size_t at;                               // where the local node goes
  };
  const std::vector<Case> cases = {
      {"after 0xFF", {{0xFF}}, 1},
      {"after 0xFFFF", {{0xFF, 0xFF}}, 1},
      {"between two 0xFF keys", {{0xFF}, {0xFF, 0xFF}}, 1},
      {"between equal 0xFF keys", {{0xFF, 0xFF}, {0xFF, 0xFF}}, 1},
      {"before 0x00", {{0x00}}, 0},
      {"before two 0x00 keys", {{0x00}, {0x00}}, 0},
      {"after an ordinary key and 0xFF", {{0x80}, {0xFF}}, 2},
      {"after an empty key", {{}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    YerlDoc source;
    const SharedArena& arena = source.arena();
    const ContainerIdx t = arena.register_container(ContainerID::new_root("t", ContainerType::Tree));
    std::vector<Op> ops;
    std::vector<TreeID> expected;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      const TreeID node(kPeer, static_cast<Counter>(i));
      ops.emplace_back(InnerContent(TreeOp{TreeOp::Kind::Create, node, std::nullopt, c.keys[i]}),
                       static_cast<Counter>(i), t);
      expected.push_back(node);
    }
    YerlDoc doc;
    ASSERT_TRUE(doc.set_peer_id(1).ok());
    doc.start_auto_commit();
    ASSERT_TRUE(doc.import(updates_blob({change_at(0, 0, {}, ops)}, arena)).ok());
    TreeHandler tree(BasicHandler::new_attached(ContainerID::new_root("t", ContainerType::Tree), doc));
    tree.set_fractional_index(true, 0);
    auto made = tree.create(TreeParentId::root(), c.at);
    ASSERT_TRUE(made.ok()) << made.error().to_string();
    doc.commit();
    expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(c.at), *made);
    EXPECT_EQ(*tree.children(TreeParentId::root()), expected);

    // A peer that takes the local changes orders the nodes the same way.
    YerlDoc other;
    ASSERT_TRUE(other.import(*doc.export_with_mode(ExportMode::snapshot())).ok());
    TreeHandler copy(BasicHandler::new_attached(ContainerID::new_root("t", ContainerType::Tree), other));
    EXPECT_EQ(*copy.children(TreeParentId::root()), expected);
  }
}

// The tracker counts how many concurrent deletes hide an element; at 65,536 the count must not
// wrap around to zero and show the element again.
TEST(HostilePeerTracker, ManyConcurrentDeletesOfOneElementKeepItDeleted) {
  constexpr uint32_t kDeletes = 65536;
  Tracker t;
  t.insert(IdFull(1, 0, 0), 0, TrackerContent{TrackerContent::Kind::Value, 'a'}, 1);
  t.insert(IdFull(1, 1, 1), 1, TrackerContent{TrackerContent::Kind::Value, 'b'}, 1);
  const VersionVector base{{1, 2}};
  VersionVector all = base;
  for (uint32_t i = 0; i < kDeletes; ++i) {
    const PeerID peer = 10 + i;
    t.checkout(base, false);  // each delete is made on the base, concurrent with the others
    t.remove(ID(peer, 0), 0, 1, false);
    all.insert(peer, 1);
  }
  std::string text;
  for (const TrackerDiffItem& item : t.diff(VersionVector(), all)) {
    ASSERT_EQ(item.kind, TrackerDiffItem::Kind::Insert);
    for (uint32_t i = 0; i < item.len; ++i) text += char(item.content.advance(i).index);
  }
  EXPECT_EQ(text, "b");
}

// A snapshot at a version between a style's start and its end cannot be stored in the text's
// format; the export says so instead of writing bytes that no reader takes back.
TEST(HostilePeerSnapshot, EverySnapshotWrittenLoadsAgain) {
  YerlDoc doc;
  ASSERT_TRUE(doc.set_peer_id(1).ok());
  doc.start_auto_commit();
  TextHandler text = TextHandler::root(doc, "t");
  ASSERT_TRUE(text.insert_unicode(0, "hello").ok());
  ASSERT_TRUE(doc.with_txn([&](Transaction& txn) {
                   return text.mark_with_txn(txn, 1, 3, "bold", YerlValue::boolean(true));
                 })
                  .ok());
  doc.commit();
  ASSERT_EQ(doc.oplog_vv().get(1), 7);  // five characters, the style's start and its end

  for (Counter last = 4; last <= 6; ++last) {
    SCOPED_TRACE(last);
    for (const ExportMode& mode :
         {ExportMode::snapshot_at(Frontiers(ID(1, last))), ExportMode::state_only(Frontiers(ID(1, last)))}) {
      auto blob = doc.export_with_mode(mode);
      if (last == 5) {
        EXPECT_FALSE(blob.ok());
        continue;
      }
      ASSERT_TRUE(blob.ok()) << blob.error().to_string();
      YerlDoc copy;
      auto loaded = copy.import(*blob);
      EXPECT_TRUE(loaded.ok()) << loaded.error().to_string();
      EXPECT_EQ(text_of(copy, "t"), "hello");
    }
  }
  // A refused export leaves the document where it was.
  EXPECT_FALSE(doc.is_detached());
  EXPECT_EQ(doc.state_frontiers(), doc.oplog_frontiers());
  EXPECT_TRUE(doc.export_with_mode(ExportMode::snapshot()).ok());
}

// A movable list keeps the positions of deleted elements; thousands of them with consecutive
// ids take a few bytes of its stored state, and that state must still load when it is edited.
TEST(HostilePeerSnapshot, AMovableListWithManyDeadPositionsLoadsAgain) {
  YerlDoc doc;
  ASSERT_TRUE(doc.set_peer_id(1).ok());
  doc.start_auto_commit();
  const ContainerID id = ContainerID::new_root("ml", ContainerType::MovableList);
  MovableListHandler list(BasicHandler::new_attached(id, doc));
  ASSERT_TRUE(doc.with_txn([&](Transaction& txn) -> vova::Result<void, YerlError> {
                   for (int i = 0; i < 2000; ++i)
                     VOVA_TRY_VOID(list.insert_with_txn(txn, 0, YerlValue::i64(i)));
                   return {};
                 })
                  .ok());
  doc.commit();
  ASSERT_TRUE(list.del(0, 1999).ok());
  doc.commit();

  YerlDoc copy;
  ASSERT_TRUE(copy.import(*doc.export_with_mode(ExportMode::snapshot())).ok());
  MovableListHandler loaded(BasicHandler::new_attached(id, copy));
  ASSERT_TRUE(loaded.insert(1, YerlValue::i64(-1)).ok());  // an edit decodes the whole state
  EXPECT_EQ(*loaded.len(), 2u);
  EXPECT_EQ(*loaded.get(1), YerlValue::i64(-1));
}

// A detached container put inside itself, directly or through its children, would make every
// read wait on its own lock and every attach run forever.
TEST(HostilePeerDetached, AContainerCannotBePutInsideItself) {
  struct Case {
    const char* name;
    std::function<vova::Result<Handler, YerlError>()> insert;
  };
  MapHandler map = MapHandler::new_detached();
  ListHandler list = ListHandler::new_detached();
  MovableListHandler movable = MovableListHandler::new_detached();
  TreeHandler tree = TreeHandler::new_detached();
  const std::vector<Case> cases = {
      {"map into itself", [&] { return map.insert_container("self", map.to_handler()); }},
      {"list into itself", [&] { return list.insert_container(0, list.to_handler()); }},
      {"movable list into itself", [&] { return movable.insert_container(0, movable.to_handler()); }},
      {"map into the list it holds",
       [&] {
         EXPECT_TRUE(map.insert_container("list", list.to_handler()).ok());
         return list.insert_container(0, map.to_handler());
       }},
      {"tree into a node's metadata",
       [&] {
         auto node = tree.create(TreeParentId::root(), 0);
         EXPECT_TRUE(node.ok());
         return (*tree.get_meta(*node)).insert_container("tree", tree.to_handler());
       }},
  };
  for (const Case& c : cases) {
    auto r = c.insert();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_TRUE(r.error().is<YerlError::ArgErr>()) << c.name;
  }
  // Reads still answer, and a container may still hold another one twice.
  ListHandler other = ListHandler::new_detached();
  ASSERT_TRUE(list.insert_container(0, other.to_handler()).ok());
  ASSERT_TRUE(list.insert_container(0, other.to_handler()).ok());
  EXPECT_TRUE(map.get_value().ok());
  EXPECT_TRUE(tree.get_value().ok());
}

// A tree whose every node was made under the one before, as a peer may send it: the document
// holding it reads its value and saves, which walks every container reachable from the roots, and
// a document with a subscriber takes in what it saved.
TEST(HostilePeerTree, AChainedTreeDeeperThanTheCallStackReadsAndSaves) {
  constexpr size_t kDepth = 10000;
  const ContainerID id = ContainerID::new_root("t", ContainerType::Tree);
  YerlDoc doc;
  doc.start_auto_commit();
  TreeHandler chain(BasicHandler::new_attached(id, doc));
  TreeParentId parent = TreeParentId::root();
  for (size_t i = 0; i < kDepth; ++i) parent = TreeParentId::of_node(*chain.create(parent, 0));
  doc.commit();
  auto value = doc.get_container_value(id);
  ASSERT_TRUE(value.ok()) << value.error().to_string();
  EXPECT_EQ(value->as_list()->size(), 1u);
  for (const ExportMode& mode : {ExportMode::snapshot(), ExportMode::state_only(), ExportMode::updates({})}) {
    auto saved = doc.export_with_mode(mode);
    ASSERT_TRUE(saved.ok()) << debug_string(mode);
    YerlDoc taker;
    size_t created = 0;
    Subscription sub = taker.subscribe_root([&](const DiffEvent& e) {
      for (const ContainerDiff* cd : e.events) {
        if (const TreeDiff* tree = cd->diff.as_tree()) created += tree->diff.size();
      }
    });
    ASSERT_TRUE(taker.import(*saved)) << debug_string(mode);
    EXPECT_EQ(created, kDepth) << debug_string(mode);
  }
}

// A chain of containers each nested in the one before, as a peer may send it, taken in by a
// document with a subscriber: each event's path from the root is built on its parent's, so the
// events cost memory in proportion to the depth, not to its square.
TEST(HostilePeerNesting, EventsOfADeepChainShareTheirPathsLevels) {
  constexpr size_t kDepth = 1000;
  YerlDoc peer;
  peer.start_auto_commit();
  Handler at = MapHandler::root(peer, "m").to_handler();
  std::vector<ContainerID> chain{at.id()};
  for (size_t i = 1; i < kDepth; ++i) {
    const Handler child = *Handler::new_detached(i % 2 ? ContainerType::Map : ContainerType::List);
    if (auto map = MapHandler::from_handler(at)) {
      at = *map->insert_container("c", child);
    } else {
      at = *ListHandler::from_handler(at)->insert_container(0, child);
    }
    chain.push_back(at.id());
  }
  ASSERT_TRUE(MapHandler::from_handler(at)->insert("end", YerlValue::boolean(true)));
  peer.commit();

  for (const ExportMode& mode : {ExportMode::updates({}), ExportMode::snapshot()}) {
    SCOPED_TRACE(debug_string(mode));
    auto blob = peer.export_with_mode(mode);
    ASSERT_TRUE(blob.ok());
    YerlDoc doc;
    struct Seen {
      ContainerID id;
      ContainerID end_id;
      size_t size;
      // Compared only: the event's paths live for the call alone.
      const PathItem* top;
      const PathItem* end;
      const PathItem* above_end;
    };
    std::vector<Seen> seen;
    Subscription sub = doc.subscribe_root([&](const DiffEvent& e) {
      for (const ContainerDiff* cd : e.events) {
        const size_t n = cd->path.size();
        seen.push_back({cd->id, cd->path[n - 1].id, n, &cd->path[0], &cd->path[n - 1],
                        n > 1 ? &cd->path[n - 2] : nullptr});
      }
    });
    ASSERT_TRUE(doc.import(*blob));
    ASSERT_EQ(seen.size(), kDepth);
    for (size_t k = 0; k < kDepth; ++k) {
      SCOPED_TRACE(k);
      ASSERT_EQ(seen[k].id, chain[k]);
      ASSERT_EQ(seen[k].size, k + 1);
      EXPECT_EQ(seen[k].end_id, chain[k]);
      // One root level for all, and each container's parent level is its parent's own.
      EXPECT_EQ(seen[k].top, seen[0].top);
      if (k > 0) EXPECT_EQ(seen[k].above_end, seen[k - 1].end);
    }
  }
}

// Building such a chain asks at every level whether the container built on is still alive: the
// answers follow parent links in proportion to the depth, not to its square, and a cut in the
// chain is still seen below it.
TEST(HostilePeerNesting, BuildingADeepChainChecksItInLinearSteps) {
  constexpr size_t kDepth = 20000;
  YerlDoc doc;
  doc.start_auto_commit();
  std::vector<Handler> chain{MapHandler::root(doc, "m").to_handler()};
  for (size_t i = 1; i < kDepth; ++i) {
    const Handler child = *Handler::new_detached(i % 2 ? ContainerType::List : ContainerType::Map);
    if (auto map = MapHandler::from_handler(chain.back())) {
      chain.push_back(*map->insert_container("c", child));
    } else {
      chain.push_back(*ListHandler::from_handler(chain.back())->insert_container(0, child));
    }
  }
  doc.commit();
  EXPECT_LE(doc.with_state([](DocState& s) { return s.deleted_steps(); }), 4 * kDepth);

  const size_t cut = kDepth / 2;  // a map: the even levels are
  ASSERT_TRUE(MapHandler::from_handler(chain[cut])->del("c"));
  for (size_t level : {cut + 1, kDepth - 1}) {
    SCOPED_TRACE(level);
    auto refused = ListHandler::from_handler(chain[level])->insert(0, YerlValue::boolean(true));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().is<YerlError::ContainerDeleted>());
  }
  EXPECT_TRUE(MapHandler::from_handler(chain[cut])->insert("end", YerlValue::boolean(true)));
  EXPECT_TRUE(ListHandler::from_handler(chain[cut - 1])->insert(0, YerlValue::boolean(true)));
  doc.commit();
}

// The arena keeps a container's depth in 16 bits. A container that would sit deeper stopped the
// process: it is refused, and the chain at the bound still takes values.
TEST(HostilePeerNesting, ALocalContainerPastTheDepthBoundIsRefused) {
  constexpr size_t kBound = SharedArena::kMaxContainerDepth;
  YerlDoc doc;
  doc.start_auto_commit();
  auto list = [] { return *Handler::new_detached(ContainerType::List); };
  Handler at = *MapHandler::root(doc, "m").insert_container("c", list());
  for (size_t depth = 2; depth < kBound - 1; ++depth)
    at = *ListHandler::from_handler(at)->insert_container(0, list());
  const ListHandler above = *ListHandler::from_handler(at);
  const ListHandler deepest = *ListHandler::from_handler(*above.insert_container(0, list()));
  EXPECT_EQ(doc.arena().get_depth(deepest.basic()->idx), kBound);

  const std::string refusal = "Invalid argument (The container is nested too deeply)";
  for (ContainerType kind : {ContainerType::Map, ContainerType::List, ContainerType::MovableList,
                             ContainerType::Text, ContainerType::Tree, ContainerType::Counter}) {
    SCOPED_TRACE(debug_string(kind));
    auto refused = deepest.insert_container(0, *Handler::new_detached(kind));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().to_string(), refusal);
  }
  // A tree at the bound holds no nodes: each node brings a map a level below it.
  const TreeHandler tree =
      *TreeHandler::from_handler(*above.insert_container(1, *Handler::new_detached(ContainerType::Tree)));
  auto node = tree.create(TreeParentId::root(), 0);
  ASSERT_FALSE(node.ok());
  EXPECT_EQ(node.error().to_string(), refusal);
  // A detached map that holds a list brings the list a level below the map.
  const MapHandler holder = *MapHandler::from_handler(*Handler::new_detached(ContainerType::Map));
  ASSERT_TRUE(holder.insert_container("inner", list()));
  auto nested = deepest.insert_container(0, holder.to_handler());
  ASSERT_FALSE(nested.ok());
  EXPECT_EQ(nested.error().to_string(), refusal);

  EXPECT_TRUE(deepest.insert(0, YerlValue::i64(7)));
  doc.commit();
}

// A peer's chain of maps: the op at counter k sets key "c" of the map at depth k + 1 to a new
// map, one level deeper. The ops from `first` up to `end`, in one change.
Change map_chain(const SharedArena& arena, Counter first, Counter end) {
  auto level = [](Counter k) {
    return k == 0 ? ContainerID::new_root("m", ContainerType::Map)
                  : ContainerID::new_normal(ID(kPeer, k - 1), ContainerType::Map);
  };
  std::vector<Op> ops;
  ops.reserve(static_cast<size_t>(end - first));
  for (Counter k = first; k < end; ++k) {
    ops.emplace_back(MapSet{InternalString("c"), YerlValue::container(level(k + 1))}, k,
                     arena.register_container(level(k)));
  }
  return change_at(first, static_cast<Lamport>(first), first ? Frontiers(ID(kPeer, first - 1)) : Frontiers(),
                   std::move(ops));
}

// A peer's chain that goes a level past the depth bound stopped the process as it was imported
// or checked out. However its ops come, the level past the bound is refused and the document keeps
// what it had.
struct ChainPastTheBound {
  // The op at counter k makes a map at depth k + 2.
  static constexpr Counter kAtBound = SharedArena::kMaxContainerDepth - 2;
  YerlDoc source;
  const SharedArena& arena = source.arena();
  std::vector<uint8_t> chain() const { return updates_blob({map_chain(arena, 0, kAtBound + 1)}, arena); }
  std::vector<uint8_t> past() const {
    return updates_blob({map_chain(arena, kAtBound + 1, kAtBound + 2)}, arena);
  }

  template <class T>
  static void expect_refused(const vova::Result<T, YerlError>& refused) {
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().template is<YerlError::DecodeDataCorruptionError>());
  }
  static void expect_empty(const YerlDoc& doc) {
    EXPECT_EQ(MapHandler::root(doc, "m").get_value().value(), YerlValue::map({}));
  }
};

// Read whole, the blob is refused before it reaches the op log, so a detached document, which
// would take it in without its state, refuses it too.
TEST(HostilePeerNesting, ABlobNestingPastTheDepthBoundIsRefused) {
  const ChainPastTheBound peer;
  const std::vector<uint8_t> blob =
      updates_blob({map_chain(peer.arena, 0, ChainPastTheBound::kAtBound + 2)}, peer.arena);
  for (bool detached : {false, true}) {
    SCOPED_TRACE(detached ? "detached" : "attached");
    YerlDoc doc;
    if (detached) ASSERT_TRUE(doc.detach());
    ChainPastTheBound::expect_refused(doc.import(blob));
    EXPECT_TRUE(doc.oplog_vv().empty());
    ChainPastTheBound::expect_empty(doc);
  }
}

// The level past the bound came before the chain it hangs from: it waits, and the chain's import
// is refused with it.
TEST(HostilePeerNesting, AWaitingLevelPastTheDepthBoundRefusesItsChain) {
  const ChainPastTheBound peer;
  YerlDoc doc;
  ASSERT_TRUE(doc.import(peer.past()));
  ChainPastTheBound::expect_refused(doc.import(peer.chain()));
  EXPECT_TRUE(doc.oplog_vv().empty());
  ChainPastTheBound::expect_empty(doc);
}

// A detached document takes in changes without its state: checking them out is refused.
TEST(HostilePeerNesting, CheckingOutALevelPastTheDepthBoundIsRefused) {
  const ChainPastTheBound peer;
  YerlDoc doc;
  ASSERT_TRUE(doc.detach());
  ASSERT_TRUE(doc.import(peer.past()));
  ASSERT_TRUE(doc.import(peer.chain()));
  ChainPastTheBound::expect_refused(doc.checkout_to_latest());
  ChainPastTheBound::expect_empty(doc);
  EXPECT_TRUE(doc.state_frontiers().empty());
}

// A path far deeper than the call stack is freed without running out of it.
TEST(HostilePeerNesting, AVeryDeepEventPathIsFreed) {
  const PathItem level{ContainerID::new_root("m", ContainerType::Map), PathIndex(InternalString("c"))};
  std::optional<EventPath> path = EventPath();
  for (size_t i = 0; i < 300000; ++i) path = path->child(level);
  EXPECT_EQ(path->size(), 300000u);
  path.reset();
}

}  // namespace hostile_peer_test
}  // namespace yerl
