#include "engine/list/movable_list_snapshot.h"

#include <gtest/gtest.h>

#include "engine/list/list_snapshot.h"
#include "engine/op/op.h"
#include "engine/op/shared_arena.h"

namespace yerl {
namespace movable_list_snapshot_test {

YerlValue v(int64_t n) { return YerlValue::i64(n); }

struct MovableListSnapshot : ::testing::Test {
  SharedArena arena;
  MovableListState list{ContainerIdx{}};
  Counter counter = 0;

  IdFull next(uint32_t atoms = 1) {
    IdFull id(7, counter, static_cast<Lamport>(counter + 30));
    counter += static_cast<Counter>(atoms);
    return id;
  }
  void insert(uint32_t pos, std::vector<YerlValue> values) {
    auto [s, e] = arena.alloc_values(values);
    list.apply_local_op(Op(ListInsert{SliceRange{s, e}, pos}, 0, ContainerIdx()),
                        next(static_cast<uint32_t>(values.size())), arena);
  }
  void move(uint32_t from, uint32_t to) {
    const IdLp elem = list.item(*list.leaf_at(from, false))->pointed_by.value();
    list.apply_local_op(Op(ListMove{from, elem, to}, 0, ContainerIdx()), next(), arena);
  }
  void set(uint32_t at, YerlValue value) {
    const IdLp elem = list.item(*list.leaf_at(at, false))->pointed_by.value();
    list.apply_local_op(Op(ListSet{elem, std::move(value)}, 0, ContainerIdx()), next(), arena);
  }

  static Bytes encode(const MovableListState& s) {
    Bytes out;
    encode_movable_list_snapshot(s, out);
    return out;
  }
  static vova::Result<MovableListState, YerlError> decode(const Bytes& bytes) {
    ByteReader in(bytes);
    auto values = decode_list_value(in);
    EXPECT_TRUE(values.ok());
    return decode_movable_list_snapshot(ContainerIdx{}, *values, in.rest());
  }
};

TEST_F(MovableListSnapshot, RoundTripKeepsDeadPositionsAndIds) {
  insert(0, {v(1), v(2), v(3), v(4)});
  move(0, 3);  // leaves a dead position at the front
  set(1, v(20));
  move(3, 1);
  // Dead positions come from imports: one before the first element, two after the second.
  MovableListState imported{ContainerIdx{}};
  imported.push_decoded_item(IdFull(1, 0, 0), std::nullopt);
  imported.push_decoded_item(IdFull(1, 1, 1), MovableListState::ElementInit{IdLp(1, 1), v(10), IdLp(2, 9)});
  imported.push_decoded_item(IdFull(2, 5, 8), MovableListState::ElementInit{IdLp(1, 3), v(11), IdLp(1, 3)});
  imported.push_decoded_item(IdFull(1, 2, 2), std::nullopt);
  imported.push_decoded_item(IdFull(1, 4, 4), std::nullopt);
  for (const MovableListState* s : {&list, &imported}) {
    const Bytes bytes = encode(*s);
    auto back = decode(bytes);
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    EXPECT_EQ(back->get_value(), s->get_value());
    EXPECT_EQ(back->op_len(), s->op_len());
    EXPECT_EQ(encode(*back), bytes);
  }
  EXPECT_EQ(imported.op_len(), 5u);

  const Bytes empty = encode(MovableListState(ContainerIdx{}));
  auto e = decode(empty);
  ASSERT_TRUE(e.ok());
  EXPECT_TRUE(e->is_state_empty());
}

TEST_F(MovableListSnapshot, InconsistentTablesAreErrors) {
  insert(0, {v(1), v(2)});
  const Bytes bytes = encode(list);
  ByteReader in(bytes);
  std::vector<YerlValue> values = *decode_list_value(in);
  const ByteSpan part = in.rest();

  values.push_back(v(3));
  auto extra = decode_movable_list_snapshot(ContainerIdx{}, values, part);
  ASSERT_FALSE(extra.ok());
  EXPECT_EQ(extra.error().to_string(), "Decode error: (Decode movable list state failed: unused list value)");
  values.resize(1);
  auto missing = decode_movable_list_snapshot(ContainerIdx{}, values, part);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().to_string(),
            "Decode error: (Decode movable list state failed: missing list value)");
  auto not_list =
      decode_movable_list_snapshot(ContainerIdx{}, {}, Bytes{0, 4, 3, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 2, 0, 0});
  ASSERT_FALSE(not_list.ok());
  EXPECT_EQ(not_list.error().to_string(),
            "Decode error: (Decode movable list state failed: missing sentinel item)");
}

}  // namespace movable_list_snapshot_test
}  // namespace yerl
