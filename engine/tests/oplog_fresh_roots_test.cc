// Which decoded batches an import may treat as whole new histories of root maps (diffed from the
// empty version), and which root containers waiting changes name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/mergeable.h"
#include "engine/oplog/oplog.h"

namespace yerl {
namespace oplog_fresh_roots_test {

const ContainerID kStoredMap = ContainerID::new_root("m", ContainerType::Map);
const ContainerID kNewMap = ContainerID::new_root("n", ContainerType::Map);

// Builds a change with a single op, whose counter equals that of the change. The container index
// comes from `arena`, so the change must go to a log that uses that arena. The lamport is left at
// its default.
Change change_of(const SharedArena& arena, PeerID peer, Counter counter, Frontiers deps,
                 const ContainerID& target, InnerContent content) {
  Change c;
  c.id = ID(peer, counter);
  c.deps = std::move(deps);
  c.ops.emplace_back(std::move(content), counter, arena.register_container(target));
  return c;
}

MapSet set(const char* key, YerlValue value) { return MapSet{InternalString(key), std::move(value)}; }

// Peer 1's change on "m", saved and loaded again, so that it sits in the store's stored blocks.
void load_stored(OpLog& log) {
  OpLog writer;
  // A failed ASSERT here returns from this helper only; the calling test would go on with a log
  // that was not filled.
  ASSERT_TRUE(
      writer.import_changes({change_of(writer.arena(), 1, 0, {}, kStoredMap, set("k", YerlValue::i64(1)))})
          .ok());
  auto bytes = writer.encode_change_store();
  ASSERT_TRUE(bytes.ok());
  // Loading the encoded bytes, instead of importing the change into `log`, is what puts it into
  // stored blocks.
  ASSERT_TRUE(log.load_change_store(*bytes).ok());
}

TEST(OpLogFreshRoots, OnlyWholeNewHistoriesOfPlainValuesInUnwrittenRootMaps) {
  OpLog log;
  load_stored(log);
  const SharedArena& a = log.arena();
  const ContainerID list = ContainerID::new_root("l", ContainerType::List);
  // This map is a child under key "k" of "n", so it is not a root itself even though its id
  // derives from one.
  const ContainerID child = ContainerID::new_mergeable(kNewMap, "k", ContainerType::Map);

  struct Case {
    const char* name;
    std::vector<Change> batch;
    bool fresh;
  };
  // Both accepted batches start an unknown peer at counter 0 and write plain values to "n".
  // Deleting a key counts as plain, and depending on known history is allowed. In the gap case,
  // peer 2 has counter 0 and then jumps to 5 where 1 would follow.
  const std::vector<Case> cases = {
      {"plain values in a new root map",
       {change_of(a, 2, 0, {}, kNewMap, set("k", YerlValue::i64(1))),
        change_of(a, 2, 1, Frontiers(ID(2, 0)), kNewMap, MapSet{InternalString("k"), std::nullopt})},
       true},
      {"a new peer resting on known history",
       {change_of(a, 2, 0, Frontiers(ID(1, 0)), kNewMap, set("k", YerlValue::i64(1)))},
       true},
      {"a root map the stored changes wrote",
       {change_of(a, 2, 0, {}, kStoredMap, set("k", YerlValue::i64(2)))},
       false},
      {"a peer the log knows",
       {change_of(a, 1, 1, Frontiers(ID(1, 0)), kNewMap, set("k", YerlValue::i64(2)))},
       false},
      {"a history that does not start at 0",
       {change_of(a, 2, 3, {}, kNewMap, set("k", YerlValue::i64(2)))},
       false},
      {"a gap in a peer's history",
       {change_of(a, 2, 0, {}, kNewMap, set("k", YerlValue::i64(1))),
        change_of(a, 2, 5, Frontiers(ID(2, 4)), kNewMap, set("k", YerlValue::i64(2)))},
       false},
      {"a container as the value",
       {change_of(a, 2, 0, {}, kNewMap, set("k", YerlValue::container(list)))},
       false},
      {"a child's marker as the value",
       {change_of(a, 2, 0, {}, kNewMap, set("k", mergeable_marker(kNewMap, "k", ContainerType::Map)))},
       false},
      {"a root that is no map", {change_of(a, 2, 0, {}, list, CounterIncrement{1})}, false},
      {"a mergeable child map", {change_of(a, 2, 0, {}, child, set("k", YerlValue::i64(1)))}, false},
      {"a root name no local edit can make",
       {change_of(a, 2, 0, {}, ContainerID::new_root("a/b", ContainerType::Map),
                  set("k", YerlValue::i64(1)))},
       false},
      {"nothing", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one log and several reuse peer 2 from counter 0, so asking must not record
    // the batch. Otherwise the second accepted case would meet a peer the log already knows.
    auto fresh = log.isolated_scalar_root_batch(c.batch);
    ASSERT_EQ(fresh.has_value(), c.fresh);
    if (!fresh) continue;
    EXPECT_EQ(fresh->names, std::unordered_set<InternalString>{InternalString("n")});
    // The accepted batches hold one peer each, so the end of the last change is the whole version:
    // 2 for the first case and 1 for the second.
    EXPECT_EQ(fresh->vv, (VersionVector{{2, c.batch.back().ctr_end()}}));
  }
}

// The stored names are read once; changes taken in afterwards must still count.
TEST(OpLogFreshRoots, StoredNamesFollowLaterChanges) {
  OpLog log;
  load_stored(log);
  const std::unordered_set<InternalString> n{InternalString("n")};
  // Asking before the import matters, because it makes the store read its stored names first. The
  // check after the import then shows that an answer already read is kept up to date.
  EXPECT_TRUE(log.change_store().touches_root_names({InternalString("m")}));
  EXPECT_FALSE(log.change_store().touches_root_names(n));
  ASSERT_TRUE(
      log.import_changes({change_of(log.arena(), 3, 0, {}, kNewMap, set("k", YerlValue::i64(1)))}).ok());
  EXPECT_TRUE(log.change_store().touches_root_names(n));
  // Peer 4 is new and starts at 0 with a plain value, so the earlier write to "n" by peer 3 is the
  // reason for the refusal.
  EXPECT_FALSE(log.isolated_scalar_root_batch(
      std::vector{change_of(log.arena(), 4, 0, {}, kNewMap, set("j", YerlValue::i64(1)))}));
}

TEST(OpLogFreshRoots, WaitingChangesNameTheirRootsOnce) {
  OpLog log;
  load_stored(log);
  const SharedArena& a = log.arena();
  const ContainerID child = ContainerID::new_mergeable(kNewMap, "k", ContainerType::Map);
  // Nothing here supplies peer 9, so changes resting on it must wait. The second change of peer 3
  // depends on its first, which is itself waiting, so it waits too.
  const std::vector<Change> batch = {
      change_of(a, 1, 0, {}, kStoredMap, set("k", YerlValue::i64(1))),                // known
      change_of(a, 2, 0, {}, kNewMap, set("k", YerlValue::i64(1))),                   // applicable
      change_of(a, 3, 0, Frontiers(ID(9, 0)), kNewMap, set("j", YerlValue::i64(1))),  // waits
      change_of(a, 3, 1, Frontiers(ID(3, 0)), kNewMap, set("i", YerlValue::i64(1))),  // waits
      change_of(a, 4, 0, Frontiers(ID(9, 0)), child, set("k", YerlValue::i64(1))),    // a child
      change_of(a, 5, 0, Frontiers(ID(9, 0)), ContainerID::new_root("t", ContainerType::Text),
                MapSet{InternalString("x"), std::nullopt}),
  };
  // "n" appears once although two waiting changes write it, and "m" is absent because its change
  // is already known. The child map is left out as it is no root, while "t" shows that roots other
  // than maps are named too. The vector comparison also fixes the order, which here is that of the
  // batch.
  EXPECT_EQ(log.pending_root_containers(batch),
            (std::vector<ContainerID>{kNewMap, ContainerID::new_root("t", ContainerType::Text)}));
}

}  // namespace oplog_fresh_roots_test
}  // namespace yerl
