/*
 * Checks two helpers: stored_parent_of, which finds a container's parent from its stored entry,
 * and record_id_change, which collects pairs of old and new ids in a map.
 */
#include "engine/state/container_ids.h"

#include <gtest/gtest.h>

namespace yerl {
namespace state_container_ids_test {

TEST(StateContainerIds, StoredParentReadsOnlyTheHeader) {
  KvWrapper store;
  const ContainerID root = ContainerID::new_root("r", ContainerType::Map);
  const ContainerID child = ContainerID::new_normal(ID(3, 1), ContainerType::List);
  const ContainerID broken = ContainerID::new_normal(ID(3, 2), ContainerType::Map);
  // Kind 0 (map), depth 1, parent flag 0, then a 0xFF body byte that plays no part in the answer.
  store.set(root.to_bytes(), SharedBytes(std::vector<uint8_t>{0, 1, 0, 0xFF}));
  // A list state the engine cannot decode yet: the header is all that is read.
  store.set(child.to_bytes(), SharedBytes(std::vector<uint8_t>{1, 2, 1, 0, 1, 'r', 1, 0xFF}));
  // The parent flag must be 0 or 1, so the 7 here makes the header unreadable.
  store.set(broken.to_bytes(), SharedBytes(std::vector<uint8_t>{0, 2, 7}));

  EXPECT_EQ(*stored_parent_of(store, root), std::nullopt);
  // An id with no entry gives the same successful, empty answer as a stored root.
  EXPECT_EQ(*stored_parent_of(store, ContainerID::new_root("absent", ContainerType::Map)), std::nullopt);
  EXPECT_EQ(*stored_parent_of(store, child), std::optional<ContainerID>(root));
  EXPECT_FALSE(stored_parent_of(store, broken).ok());
}

TEST(StateContainerIds, IdChangesSkipEqualIds) {
  ContainerIdMap map;
  const ContainerID a = ContainerID::new_root("x", ContainerType::Map);
  const ContainerID b = ContainerID::new_root("x", ContainerType::List);
  record_id_change(map, a, a);
  EXPECT_TRUE(map.empty());
  record_id_change(map, a, b);  // same name, other kind: different ids
  // A second record for the same old id replaces the first, so the map still holds one pair.
  record_id_change(map, a, ContainerID::new_normal(ID(1, 1), ContainerType::Map));
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at(a), ContainerID::new_normal(ID(1, 1), ContainerType::Map));
}

}  // namespace state_container_ids_test
}  // namespace yerl
