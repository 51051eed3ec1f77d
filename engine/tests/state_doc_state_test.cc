/*
 * Drives a DocState through local ops, imported diffs and transactions, and checks the values,
 * liveness answers, events and reachable sets that come out. Most tests run a bare state over a
 * shared arena and pick ids, lamports and parent links by hand; one goes through YerlDoc, where
 * handlers, checkouts and imports drive the state. The liveness tests depend on when a dead answer
 * may be kept, since an applied diff can bring a container back. The event tests switch recording
 * on before their first diff and then drain with take_events, so a later call sees only what was
 * recorded after the earlier one.
 */
#include "engine/state/doc_state.h"

#include <gtest/gtest.h>

#include "engine/base/mergeable.h"
#include "engine/doc/yerl_doc.h"
#include "engine/encoding/export_mode.h"
#include "engine/handler/map_handler.h"
#include "engine/handler/tree_handler.h"
#include "engine/op/op.h"
#include "engine/text/richtext_state.h"

namespace yerl {
namespace state_doc_state_test {

// A state with one root map registered. Members are initialised in declaration order, so the arena
// must stay above the state built on it, and root_id above the index registered from it.
struct Fixture {
  SharedArena arena;
  DocState state{arena};
  ContainerID root_id = ContainerID::new_root("root", ContainerType::Map);
  ContainerIdx root = arena.register_container(root_id);

  // Writes a key of the root map as peer 1; nullopt deletes the key. The counter doubles as the
  // lamport, so tests raise it from write to write. A child container created by a write takes the
  // id ID(1, counter) of that write.
  vova::Result<void, YerlError> set(const char* key, std::optional<YerlValue> value, Counter counter = 0) {
    return state.apply_local_op(Op(InnerContent(MapSet{key, std::move(value)}), counter, root), 1, counter);
  }
  // A child registered under `parent` the way the op log registers containers of new changes.
  ContainerIdx child(const ContainerID& id, ContainerIdx parent) {
    // Registration alone leaves the parent unknown, and a normal container with an unknown parent
    // counts as dead, so the link is set at once.
    const ContainerIdx idx = arena.register_container(id);
    arena.set_parent(idx, parent);
    return idx;
  }
  // `version` becomes the state's frontiers once the diff is applied. `origin` decides whether the
  // diff shares an event with the one before it.
  InternalDocDiff import_of(std::vector<InternalContainerDiff> diffs, ID version, const char* origin = "") {
    return InternalDocDiff{origin, kTriggerImport, std::move(diffs), Frontiers(version)};
  }
  // A diff of one key. The MapValue holds the value, then the lamport, then the peer: {1, 5, 2} is
  // the value 1 written at lamport 5 by peer 2.
  static InternalContainerDiff map_diff(ContainerIdx idx, const char* key, MapValue v) {
    return InternalContainerDiff{idx, false, DiffMode::Import, InternalDiff(MapDiff{{key, v}})};
  }
  // `d` is an amount to add and not a new total, so two diffs of 1 and 2 make 3.
  static InternalContainerDiff counter_diff(ContainerIdx idx, double d) {
    return InternalContainerDiff{idx, false, DiffMode::Import, InternalDiff(CounterRawDiff{d})};
  }
};

// Creates a counter by writing its id into the map, then edits it through its own index.
TEST(StateDocState, LocalOpsChangeMapsAndCounters) {
  Fixture f;
  ASSERT_TRUE(f.set("a", YerlValue::i64(1)).ok());
  const ContainerID counter_id = ContainerID::new_normal(ID(1, 1), ContainerType::Counter);
  ASSERT_TRUE(f.set("n", YerlValue::container(counter_id), 1).ok());
  // The test never registers the counter: applying the write that holds its id did so and also
  // linked it to the root map, which the parent check relies on.
  const ContainerIdx counter = *f.arena.id_to_idx(counter_id);
  EXPECT_EQ(*f.arena.get_parent(counter), std::optional<ContainerIdx>(f.root));
  ASSERT_TRUE(f.state.apply_local_op(Op(InnerContent(CounterIncrement{2.5}), 2, counter), 1, 2).ok());
  // The counter started at 0, so one increment of 2.5 is its whole value.
  EXPECT_EQ(*f.state.get_value(counter), YerlValue::f64(2.5));
  const YerlValue value = *f.state.get_value(f.root);
  EXPECT_EQ(value.as_map()->size(), 2u);
  EXPECT_EQ(*f.state.is_container_alive(counter_id), true);
  EXPECT_TRUE(f.state.does_container_exist(counter_id));
  EXPECT_FALSE(f.state.does_container_exist(ContainerID::new_normal(ID(9, 9), ContainerType::Map)));
  EXPECT_FALSE(f.state.can_import_snapshot());
}

// Builds root, then a map under "m", then a counter under "c", so the leaf's death can only be
// found by walking up past its own parent.
TEST(StateDocState, DeadContainersAreFoundAndCached) {
  Fixture f;
  const ContainerID inner_id = ContainerID::new_normal(ID(1, 0), ContainerType::Map);
  ASSERT_TRUE(f.set("m", YerlValue::container(inner_id)).ok());
  const ContainerIdx inner = *f.arena.id_to_idx(inner_id);
  const ContainerID leaf_id = ContainerID::new_normal(ID(1, 1), ContainerType::Counter);
  ASSERT_TRUE(
      f.state.apply_local_op(Op(InnerContent(MapSet{"c", YerlValue::container(leaf_id)}), 1, inner), 1, 1)
          .ok());
  const ContainerIdx leaf = *f.arena.id_to_idx(leaf_id);

  EXPECT_FALSE(*f.state.is_deleted(f.root));
  // A live answer leaves no entry in the dead cache.
  EXPECT_FALSE(f.state.dead_cache_holds(f.root));
  EXPECT_FALSE(*f.state.is_deleted(leaf));

  ASSERT_TRUE(f.set("m", std::nullopt, 2).ok());  // deleting the key kills the subtree
  EXPECT_TRUE(*f.state.is_deleted(leaf));
  EXPECT_TRUE(f.state.dead_cache_holds(leaf));
  // Nobody asked about the inner map: the walk up from the leaf recorded it on the way.
  EXPECT_TRUE(f.state.dead_cache_holds(inner));
  EXPECT_FALSE(*f.state.is_container_alive(leaf_id));

  // Any applied diff empties the cache, in whatever mode: it may bring a container back.
  for (DiffMode mode : {DiffMode::Import, DiffMode::Linear, DiffMode::Checkout}) {
    // Asks again in each round, because the diff of the previous round emptied the cache and there
    // would be nothing left to drop.
    EXPECT_TRUE(*f.state.is_deleted(leaf));
    ASSERT_TRUE(f.state.dead_cache_holds(leaf));
    // The diff holds no container diffs at all, which shows that the cache is emptied whatever the
    // diff touches.
    ASSERT_TRUE(f.state.apply_diff(f.import_of({}, ID(1, 3)), mode).ok());
    EXPECT_FALSE(f.state.dead_cache_holds(leaf));
  }
  // Even an empty diff moves the frontiers to its version.
  EXPECT_EQ(f.state.frontiers(), Frontiers(ID(1, 3)));

  // A normal container whose parent nobody knows is dead.
  const ContainerIdx orphan =
      f.arena.register_container(ContainerID::new_normal(ID(4, 4), ContainerType::Map));
  EXPECT_TRUE(*f.state.is_deleted(orphan));
}

// A container found dead was refused every later edit, even once it came back: by a checkout
// forward (a diff not in checkout mode), by an imported move that wins over the local delete, or
// by a local move that creates a deleted tree node again.
TEST(StateDocState, EditsReachAContainerThatCameBack) {
  const TreeParentId root = TreeParentId::root();
  // Makes a new handler for the root tree "t" on each call, so the blocks below share no handler
  // between steps or documents.
  auto tree_of = [](const YerlDoc& doc) {
    return TreeHandler(BasicHandler::new_attached(ContainerID::new_root("t", ContainerType::Tree), doc));
  };
  // The probe is a real edit: where it is accepted, "k" is written into the container.
  auto refused = [](const MapHandler& m) { return !m.insert("k", YerlValue::i64(9)).ok(); };

  {  // Checked out to before the child existed, then back.
    YerlDoc doc;
    doc.start_auto_commit();
    const MapHandler child = *MapHandler::from_handler(
        *MapHandler::root(doc, "m").insert_container("c", MapHandler::new_detached().to_handler()));
    doc.commit();
    ASSERT_TRUE(doc.checkout(Frontiers()).ok());
    // At the empty version the child is dead. Asking here puts that answer into the cache, so the
    // edit after the checkout back would meet it if it were still kept.
    EXPECT_TRUE(*doc.inner()->state.lock()->is_deleted(*doc.arena().id_to_idx(child.id())));
    ASSERT_TRUE(doc.checkout_to_latest().ok());
    EXPECT_FALSE(refused(child));
  }
  {  // A concurrent move of a node, later than its local delete.
    YerlDoc a, b;
    ASSERT_TRUE(a.set_peer_id(1) && b.set_peer_id(2));
    a.start_auto_commit();
    b.start_auto_commit();
    const TreeID p = *tree_of(a).create(root, 0);
    // n starts below p, so that b's move to the root is a real change of parent.
    const TreeID n = *tree_of(a).create(TreeParentId::of_node(p), 0);
    a.commit();
    ASSERT_TRUE(b.import(*a.export_with_mode(ExportMode::snapshot())).ok());
    // These writes only push b's clock forward. The delete in a follows the two creates, while the
    // move in b follows the same two creates and three writes, so the move has the greater lamport
    // and wins.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(MapHandler::root(b, "m").insert("x", YerlValue::i64(i)).ok());
    ASSERT_TRUE(*tree_of(b).move_for_apply_diff(root, FractionalIndex(), n));
    b.commit();
    ASSERT_TRUE(tree_of(a).del(n).ok());
    // A deleted node still hands out its meta map, which lets the test hold a handler to a dead
    // container.
    const MapHandler meta = *tree_of(a).get_meta(n);
    // The refusal also records the meta map as dead before the import arrives.
    EXPECT_TRUE(refused(meta));
    ASSERT_TRUE(a.import(*b.export_with_mode(ExportMode::snapshot())).ok());
    // Confirms that the move won over the delete before the handler is probed again.
    ASSERT_EQ(tree_of(a).get_parent_of(n), std::optional<TreeParentId>(root));
    EXPECT_FALSE(refused(meta));
  }
  {  // A node deleted with its parent, then created again under the root.
    YerlDoc doc;
    doc.start_auto_commit();
    const TreeID p = *tree_of(doc).create(root, 0);
    const TreeID n = *tree_of(doc).create(TreeParentId::of_node(p), 0);
    const MapHandler meta = *tree_of(doc).get_meta(n);
    // Only p is deleted by name; n and its meta map die with it because they hang below it.
    ASSERT_TRUE(tree_of(doc).del(p).ok());
    EXPECT_TRUE(refused(meta));
    // The node returns under its old id, so the handler taken before the delete names the same
    // meta map and must work again.
    ASSERT_TRUE(*tree_of(doc).recreate_for_apply_diff(root, FractionalIndex(), n));
    EXPECT_FALSE(refused(meta));
  }
}

// A mergeable child hangs under its map through the marker the map holds at its key, not through
// a recorded parent link of an op.
TEST(StateDocState, MergeableChildrenLiveWhileTheirMapHoldsTheMarker) {
  Fixture f;
  // The id is derived from the parent's id, the key and the kind, so it can be named before
  // anything is written.
  const ContainerID child_id = ContainerID::new_mergeable(f.root_id, "tasks", ContainerType::Counter);
  EXPECT_FALSE(*f.state.is_container_alive(child_id)) << "no marker yet";
  ASSERT_TRUE(f.set("tasks", mergeable_marker(f.root_id, "tasks", ContainerType::Counter)).ok());
  EXPECT_TRUE(*f.state.is_container_alive(child_id));
  EXPECT_TRUE(f.state.does_container_exist(child_id));
  // The test never registers this child either; the calls above have done it, with the map as its
  // parent.
  const ContainerIdx child = *f.arena.id_to_idx(child_id);
  EXPECT_EQ(*f.arena.get_parent(child), std::optional<ContainerIdx>(f.root));
  EXPECT_FALSE(*f.state.is_deleted(child));
  auto path = f.state.get_path(child);
  ASSERT_TRUE(path.ok() && path->has_value());
  // One step for the root map and one for the child, whose index is the key that holds the marker.
  ASSERT_EQ((*path)->size(), 2u);
  EXPECT_EQ(std::get<InternalString>((**path)[1].index), InternalString("tasks"));
  auto reachable = f.state.reachable_containers();
  ASSERT_TRUE(reachable.ok()) << reachable.error().to_string();
  EXPECT_EQ((*reachable)->count(child), 1u) << "exports reach it through the marker";

  // A marker copied under another key does not name the child there; the child, found alive
  // before, is dead from then on, and so is a mergeable child whose marker is deleted.
  ASSERT_TRUE(f.set("tasks", mergeable_marker(f.root_id, "other", ContainerType::Counter), 1).ok());
  EXPECT_FALSE(*f.state.is_container_alive(child_id));
  EXPECT_TRUE(*f.state.is_deleted(child));
  const ContainerID list_id = ContainerID::new_mergeable(f.root_id, "list", ContainerType::List);
  ASSERT_TRUE(f.set("list", mergeable_marker(f.root_id, "list", ContainerType::List), 2).ok());
  ASSERT_TRUE(*f.state.is_container_alive(list_id));
  const ContainerIdx list = *f.arena.id_to_idx(list_id);
  EXPECT_FALSE(*f.state.is_deleted(list));
  ASSERT_TRUE(f.set("list", std::nullopt, 3).ok());
  EXPECT_TRUE(*f.state.is_deleted(list));
  // Writing the marker at the key again would revive the child under the same id, so a kept answer
  // could go stale.
  EXPECT_FALSE(f.state.dead_cache_holds(list)) << "a mergeable answer is never kept";
}

TEST(StateDocState, ImportsApplyLastWriterWinsAndRecordOneEventPerBatch) {
  Fixture f;
  f.state.set_recording(true);
  ASSERT_TRUE(f.state
                  .apply_diff(f.import_of({Fixture::map_diff(f.root, "k", MapValue{YerlValue::i64(1), 5, 2})},
                                          ID(2, 0), "sync"),
                              DiffMode::Import)
                  .ok());
  // This write has the greater peer, 9 against 2, but the lower lamport, 4 against 5. Lamports are
  // compared first, so it loses and the value stays 1.
  ASSERT_TRUE(f.state
                  .apply_diff(f.import_of({Fixture::map_diff(f.root, "k", MapValue{YerlValue::i64(9), 4, 9})},
                                          ID(9, 0), "sync"),
                              DiffMode::Import)
                  .ok());
  EXPECT_EQ(*(*f.state.get_value(f.root)).as_map()->entries().at("k").as_i64(), 1);
  auto events = f.state.take_events();
  ASSERT_TRUE(events.ok());
  ASSERT_EQ(events->size(), 1u);  // the older write changed nothing and recorded nothing
  const DocDiff& e = (*events)[0];
  EXPECT_EQ(e.from, Frontiers());
  // The second diff had the same origin but changed nothing, so the event still ends at the first
  // diff's version and not at ID(9, 0).
  EXPECT_EQ(e.to, Frontiers(ID(2, 0)));
  EXPECT_EQ(e.origin, InternalString("sync"));
  ASSERT_EQ(e.diff.size(), 1u);
  EXPECT_EQ(e.diff[0].id, f.root_id);
  // The path of a root container is a single step that carries its name.
  ASSERT_EQ(e.diff[0].path.size(), 1u);
  EXPECT_EQ(std::get<InternalString>(e.diff[0].path[0].index), InternalString("root"));
}

// Three counter diffs with the origins "a", "a" and "b" give two events. The first two compose to
// 1 + 2 = 3, and the change of origin starts a new batch for the 4.
TEST(StateDocState, BatchesSplitOnOriginAndComposePerContainer) {
  Fixture f;
  const ContainerIdx counter = f.arena.register_container(ContainerID::new_root("n", ContainerType::Counter));
  f.state.set_recording(true);
  ASSERT_TRUE(
      f.state.apply_diff(f.import_of({Fixture::counter_diff(counter, 1)}, ID(1, 0), "a"), DiffMode::Import)
          .ok());
  ASSERT_TRUE(
      f.state.apply_diff(f.import_of({Fixture::counter_diff(counter, 2)}, ID(1, 1), "a"), DiffMode::Import)
          .ok());
  ASSERT_TRUE(
      f.state.apply_diff(f.import_of({Fixture::counter_diff(counter, 4)}, ID(1, 2), "b"), DiffMode::Import)
          .ok());
  auto events = *f.state.take_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(*events[0].diff[0].diff.as_counter(), 3);
  EXPECT_EQ(events[0].from, Frontiers());
  EXPECT_EQ(events[0].to, Frontiers(ID(1, 1)));
  // Events chain without gaps: the second starts at the version where the first ended.
  EXPECT_EQ(events[1].from, Frontiers(ID(1, 1)));
  EXPECT_EQ(*events[1].diff[0].diff.as_counter(), 4);
  // Taking the events drains them, so with no diff in between there is nothing more to take.
  EXPECT_TRUE(f.state.take_events()->empty());
}

// No op created these containers, so the test registers and links them itself. The counter and
// `side` lie one level below the root, `deep` two.
TEST(StateDocState, ChildrenShownByADiffAreRevivedAfterTheirParent) {
  Fixture f;
  f.state.set_recording(true);
  const ContainerID counter_id = ContainerID::new_normal(ID(3, 0), ContainerType::Counter);
  const ContainerIdx counter = f.child(counter_id, f.root);
  const ContainerID side_id = ContainerID::new_normal(ID(3, 1), ContainerType::Map);
  const ContainerIdx side = f.child(side_id, f.root);
  const ContainerIdx deep = f.child(ContainerID::new_normal(ID(3, 2), ContainerType::Counter), side);

  // Only the root map's diff: the child counter, still 0, is left out in the final drain.
  ASSERT_TRUE(f.state
                  .apply_diff(f.import_of({Fixture::map_diff(
                                              f.root, "c", MapValue{YerlValue::container(counter_id), 1, 3})},
                                          ID(3, 0)),
                              DiffMode::Import)
                  .ok());
  auto first = *f.state.take_events();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].diff.size(), 1u);

  // With a deeper diff in the same batch the counter is revived at its depth, 0 or not. The deep
  // counter changes but is left out of the event: the map above it does not list it.
  ASSERT_TRUE(
      f.state
          .apply_diff(
              f.import_of({Fixture::counter_diff(deep, 1),
                           Fixture::map_diff(f.root, "d", MapValue{YerlValue::container(counter_id), 2, 3}),
                           Fixture::map_diff(f.root, "s", MapValue{YerlValue::container(side_id), 3, 3})},
                          ID(3, 3)),
              DiffMode::Import)
          .ok());
  auto second = *f.state.take_events();
  ASSERT_EQ(second.size(), 1u);
  // Position matters as much as presence. The batch lists the deep counter first, yet the event
  // must show the root map before the counter that the map holds.
  std::vector<ContainerIdx> order;
  for (const ContainerDiff& cd : second[0].diff) order.push_back(cd.idx);
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], f.root);
  EXPECT_EQ(order[1], counter);
  EXPECT_EQ(*second[0].diff[1].diff.as_counter(), 0);
  EXPECT_EQ(*f.state.get_value(deep), YerlValue::f64(1));
}

// The text inserted by a text event, in order.
std::string inserted_text(const Diff& d) {
  // Joins the inserted pieces and skips retained ones; style attributes are ignored. `d` must hold
  // a text diff, since as_text is dereferenced without a check.
  std::string out;
  for (const auto& item : *d.as_text()) {
    if (!item.is_retain()) out += item.value.as_str();
  }
  return out;
}

TEST(StateDocState, TextStatesTakeOpsAndDiffsAndShowTheirWholeContent) {
  Fixture f;
  f.state.set_recording(true);
  AppendOnlyBytes bytes;
  const ContainerID text_id = ContainerID::new_normal(ID(3, 0), ContainerType::Text);
  const ContainerIdx text = f.child(text_id, f.root);
  // The container took counter 0 of peer 3, so "hi" starts at counter 1 and its two characters use
  // 1 and 2. That is why the diff below ends at version ID(3, 2).
  const TextDeltaRope typed = TextDeltaRope::from_items({TextDeltaRope::Item::insert(
      RichtextStateChunk(TextChunk::make(bytes.append("hi"), IdFull(3, 1, 1))))});
  ASSERT_TRUE(
      f.state
          .apply_diff(
              f.import_of({InternalContainerDiff{text, false, DiffMode::Import, InternalDiff(typed)},
                           Fixture::map_diff(f.root, "t", MapValue{YerlValue::container(text_id), 1, 3})},
                          ID(3, 2)),
              DiffMode::Import)
          .ok());
  auto first = *f.state.take_events();
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(first[0].diff.size(), 2u);
  // The text diff came first in the batch, but the map that shows the text leads the event.
  EXPECT_EQ(first[0].diff[0].idx, f.root);
  EXPECT_EQ(first[0].diff[1].idx, text);
  EXPECT_EQ(inserted_text(first[0].diff[1].diff), "hi");

  // A local insertion, then the text shown again under a second key: its whole content.
  const ArenaText bang = f.arena.alloc_str_with_slice("!");
  ASSERT_TRUE(
      f.state.apply_local_op(Op(TextInsert{bang.slice, bang.unicode_start, 1, 2}, 0, text), 1, 4).ok());
  EXPECT_EQ(*f.state.get_value(text), YerlValue::string("hi!"));
  ASSERT_TRUE(f.state
                  .apply_diff(f.import_of({Fixture::map_diff(f.root, "u",
                                                             MapValue{YerlValue::container(text_id), 5, 3})},
                                          ID(3, 3)),
                              DiffMode::Import)
                  .ok());
  auto second = *f.state.take_events();
  ASSERT_EQ(second.size(), 1u);
  ASSERT_EQ(second[0].diff.size(), 2u);
  // The second import carried no text diff. The event is built from the text's state, so it holds
  // "hi!", including the local edit, and not just the last change.
  EXPECT_EQ(inserted_text(second[0].diff[1].diff), "hi!");
}

TEST(StateDocState, RefusedDiffsChangeNothing) {
  Fixture f;
  ASSERT_TRUE(f.state.start_txn("").ok());
  // Only one transaction can be open at a time; the second start is refused and the first stays
  // open.
  EXPECT_TRUE(f.state.start_txn("").error().is<YerlError::DuplicatedTransactionError>());
  auto in_txn = f.state.apply_diff(f.import_of({}, ID(1, 0)), DiffMode::Import);
  ASSERT_FALSE(in_txn.ok());
  EXPECT_EQ(in_txn.error().to_string(),
            "Transaction error (apply_diff should not be called in a transaction)");
  // Closes the transaction so that it does not stay open. The commit has no container diffs and
  // still moves the frontiers to the version it names.
  ASSERT_TRUE(f.state.commit_txn(InternalDocDiff{"", kTriggerLocal, {}, Frontiers(ID(1, 0))}).ok());

  EXPECT_EQ(f.state.frontiers(), Frontiers(ID(1, 0)));
}

TEST(StateDocState, ReachableContainersAreCachedAndChecked) {
  Fixture f;
  auto empty = f.state.reachable_containers();
  ASSERT_TRUE(empty.ok());
  // The root map is registered in the arena, but nothing has been written to it, and it is not
  // counted as reachable.
  EXPECT_TRUE((*empty)->empty());
  // Compares pointers and not contents: an unchanged state hands out the very same set.
  EXPECT_EQ(f.state.reachable_containers()->get(), empty->get());

  const ContainerID child_id = ContainerID::new_normal(ID(1, 0), ContainerType::Counter);
  ASSERT_TRUE(f.set("c", YerlValue::container(child_id)).ok());
  auto first = f.state.reachable_containers();
  ASSERT_TRUE(first.ok());
  // The write made the cached set stale. The new one holds the root map and the counter inside it.
  EXPECT_EQ((*first)->size(), 2u);
  EXPECT_EQ(f.state.reachable_containers()->get(), first->get());

  // A transaction recomputes and leaves no cache behind.
  ASSERT_TRUE(f.state.start_txn("").ok());
  // `first` still holds its set, so a different address proves that a new one was computed.
  EXPECT_NE(f.state.reachable_containers()->get(), first->get());
  ASSERT_TRUE(f.state.commit_txn(InternalDocDiff{"", kTriggerLocal, {}, Frontiers()}).ok());
}

// Plants a stored entry whose parent contradicts the map that really holds the child, then expects
// the walk to report it.
TEST(StateDocState, StoredParentDisagreeingFailsTheWalk) {
  Fixture f;
  const ContainerID child_id = ContainerID::new_normal(ID(1, 0), ContainerType::Counter);
  (*f.state.store().get_or_create_mut(f.root))
      ->as_map()
      ->insert("c", MapValue{YerlValue::container(child_id), 0, 1});
  // The child's entry names another map as its parent.
  Bytes entry = {5, 2, 1, 0};
  // The entry names a root map called "other" as parent, while the walk reaches the child from
  // "root".
  put_byte_string(entry, std::string_view("other"));
  entry.push_back(1);  // Map, in the compact id's kind order
  // Goes straight to the key-value store under the child's id. No op is applied, so nothing
  // compares the two parents until the walk loads the entry.
  f.state.store().kv().set(child_id.to_bytes(), SharedBytes(std::move(entry)));
  auto walk = f.state.reachable_containers();
  ASSERT_FALSE(walk.ok());
  EXPECT_EQ(walk.error().to_string(),
            "Decode error: (container cid:0@1:Counter expects parent Some(Root(\"root\" Map)), but its "
            "snapshot state "
            "encodes parent Some(Root(\"other\" Map)))");
}

}  // namespace state_doc_state_test
}  // namespace yerl
