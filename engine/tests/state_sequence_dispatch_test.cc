// Lists, movable lists and trees behind the document state's dispatch: diffs of imports are
// validated per batch, applied with their events and create the child containers they hold; local
// deletes leave the children they removed dead.
#include <gtest/gtest.h>

#include "engine/doc/yerl_doc.h"
#include "engine/handler/list_handler.h"
#include "engine/handler/map_handler.h"
#include "engine/op/op.h"
#include "engine/state/doc_state.h"

namespace yerl {
namespace state_sequence_dispatch_test {

// One state with an empty root container of each kind under test. The arena comes first because
// the state and the four indices are initialised from it.
struct DispatchFixture {
  SharedArena arena;
  DocState state{arena};
  ContainerIdx map = arena.register_container(ContainerID::new_root("m", ContainerType::Map));
  ContainerIdx list = arena.register_container(ContainerID::new_root("l", ContainerType::List));
  ContainerIdx movable = arena.register_container(ContainerID::new_root("ml", ContainerType::MovableList));
  ContainerIdx tree = arena.register_container(ContainerID::new_root("t", ContainerType::Tree));

  // Applies all diffs as one batch; on success the frontiers become `version`.
  vova::Result<void, YerlError> import(std::vector<InternalContainerDiff> diffs, ID version) {
    return state.apply_diff(InternalDocDiff{"", kTriggerImport, std::move(diffs), Frontiers(version)},
                            DiffMode::Import);
  }
  static InternalContainerDiff diff(ContainerIdx idx, InternalDiff d) {
    return InternalContainerDiff{idx, false, DiffMode::Import, std::move(d)};
  }
  // The event diffs recorded for one container since recording started.
  std::vector<Diff> events_of(ContainerIdx idx) {
    // Taking the events drains those of every container, so a test can ask for only one container
    // per recording.
    std::vector<Diff> out;
    auto events = state.take_events();
    // A failure gives an empty list, which the caller's size check then reports.
    if (!events) return out;
    for (const DocDiff& e : *events) {
      for (const ContainerDiff& d : e.diff) {
        if (d.idx == idx) out.push_back(d.diff);
      }
    }
    return out;
  }
};

TEST(StateSequenceDispatch, ABadListDiffRejectsTheWholeBatch) {
  DispatchFixture f;
  // The valid map diff stands before the bad one on purpose. Removing an item from an empty list
  // is impossible, and if diffs were applied as they were checked, "k" would already be set.
  auto rejected = f.import({f.diff(f.map, MapDiff{{"k", MapValue{YerlValue::i64(1), 1, 1}}}),
                            f.diff(f.list, ListRawDiff{ListRawItem::remove(1)})},
                           ID(1, 1));
  ASSERT_FALSE(rejected);
  EXPECT_TRUE(rejected.error().is<YerlError::Unknown>());
  EXPECT_EQ(*f.state.get_value(f.map), YerlValue::map({}));
  // A rejected batch leaves the version alone as well as the values.
  EXPECT_EQ(f.state.frontiers(), Frontiers());
}

TEST(StateSequenceDispatch, ImportedListsAndTreesWithTheirChildrenAndEvents) {
  DispatchFixture f;
  f.state.set_recording(true);
  // The child's id is the id of the insert that puts it into the list: peer 2, counter 1. The ops
  // of this batch use counters 0 to 4, so it ends at ID(2, 4).
  const ContainerID child = ContainerID::new_normal(ID(2, 1), ContainerType::Map);
  ListRawDiff list{ListRawItem::insert(YerlValue::string("a"), IdFull(2, 0, 0)),
                   ListRawItem::insert(YerlValue::container(child), IdFull(2, 1, 1))};
  MovableListInnerDelta movable;
  // A movable list delta keeps positions and values apart. This item inserts two positions, and
  // the elements below supply their values under the matching peer and lamport: IdFull(2, 3, 3)
  // belongs to IdLp(2, 3), which holds 2.
  movable.list.push_back(
      {MovableListInnerDelta::ListItem::Kind::Insert, 0, {IdFull(2, 2, 2), IdFull(2, 3, 3)}});
  movable.elements.emplace(
      IdLp(2, 2), MovableListInnerDelta::ElementDelta{IdLp(2, 2), IdLp(2, 2), YerlValue::i64(1), true});
  movable.elements.emplace(
      IdLp(2, 3), MovableListInnerDelta::ElementDelta{IdLp(2, 3), IdLp(2, 3), YerlValue::i64(2), true});
  const TreeID node(2, 4);
  TreeDelta tree{{TreeDeltaItem{node, TreeDeltaItem::Action::Create, TreeParentId::root(), FractionalIndex(),
                                IdFull(2, 4, 4)}}};
  ASSERT_TRUE(f.import({f.diff(f.list, list), f.diff(f.movable, movable), f.diff(f.tree, tree)}, ID(2, 4)));

  EXPECT_EQ(*f.state.get_value(f.list),
            YerlValue::list({YerlValue::string("a"), YerlValue::container(child)}));
  EXPECT_EQ(*f.state.get_value(f.movable), YerlValue::list({YerlValue::i64(1), YerlValue::i64(2)}));
  // The tree's value lists its root nodes, here just the created one.
  EXPECT_EQ(f.state.get_value(f.tree)->as_list()->size(), 1u);
  // Children the diffs create exist and hang under their containers.
  EXPECT_TRUE(*f.state.is_container_alive(child));
  // Creating a node also brings its meta map to life; that container's id is derived from the
  // node's.
  EXPECT_TRUE(*f.state.is_container_alive(tree_meta_container(node)));
  // A list child is found by position, 1 here because "a" comes first, while a tree child is found
  // by its node id.
  EXPECT_EQ(*f.state.get_child_index(f.list, child), std::optional<PathIndex>(PathIndex(uint64_t{1})));
  EXPECT_EQ(*f.state.get_child_index(f.tree, tree_meta_container(node)),
            std::optional<PathIndex>(PathIndex(node)));

  // Turns the recorded batch into an event explicitly before the events are taken.
  ASSERT_TRUE(f.state.convert_batch_to_event());
  std::vector<Diff> list_events = f.events_of(f.list);
  ASSERT_EQ(list_events.size(), 1u);
  const std::vector<ListDiff::Item> items = list_events[0].as_list()->items();
  // The two neighbouring inserts arrive as one item with two values.
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(items[0].value.size(), 2u);
  EXPECT_EQ(*items[0].value[1].handler_id(), child);  // a child shows as its handle
}

TEST(StateSequenceDispatch, EmptyStatesOfEveryNewKind) {
  DispatchFixture f;
  for (ContainerIdx idx : {f.list, f.movable, f.tree}) {
    // The index carries the container type, which is enough to pick the kind of state. An empty
    // tree also shows as an empty list.
    ContainerState state = ContainerState::new_empty(idx);
    EXPECT_TRUE(state.is_state_empty());
    EXPECT_EQ(state.get_value(), YerlValue::list({}));
  }
}

TEST(StateSequenceDispatch, ChildrenDeletedFromAListAreDead) {
  YerlDoc doc;
  doc.start_auto_commit();
  ListHandler list(BasicHandler::new_attached(ContainerID::new_root("l", ContainerType::List), doc));
  auto child = list.insert_container(0, MapHandler::new_detached().to_handler());
  ASSERT_TRUE(child);
  ASSERT_TRUE(list.insert(1, YerlValue::i64(1)));
  const ContainerIdx idx = child->basic()->idx;
  // Asking while the child is alive makes sure that a live answer does not outlast the delete.
  EXPECT_FALSE(*doc.with_state([&](DocState& s) { return s.is_deleted(idx); }));
  // Removes one item at position 0, the child map, so that only the 1 behind it remains.
  ASSERT_TRUE(list.del(0, 1));
  doc.commit();
  EXPECT_TRUE(*doc.with_state([&](DocState& s) { return s.is_deleted(idx); }));
  EXPECT_EQ(*list.get_value(), YerlValue::list({YerlValue::i64(1)}));
}

}  // namespace state_sequence_dispatch_test
}  // namespace yerl
