/*
 * Feeds single encoded operations through decode_op_content and checks the typed content or the
 * error that comes back. The fixture supplies small peer, key and position tables plus an arena,
 * and its helper fixes the operation's own id, so a test states just the container type, value,
 * prop and delete starts. Two tests cover accepted input and the last covers rows that must be
 * refused with a corruption error.
 */
#include <gtest/gtest.h>

#include "engine/base/error.h"
#include "engine/op/op_content_decode.h"
#include "engine/op/shared_arena.h"

namespace yerl {
namespace op_content_decode_test {

class OpContentDecode : public testing::Test {
 protected:
  // The meaning of prop depends on the container: a position for text and lists, an index into
  // keys_ for maps.
  vova::Result<InnerContent, YerlError> decode(ContainerType type, OpValue value, int32_t prop,
                                               std::vector<EncodedDeleteStartId> deletes = {}) {
    const ContainerID cid = ContainerID::new_root(InternalString("c"), type);
    // A new cursor for each call means every decode starts at the first entry of deletes.
    DeleteStartCursor cursor(deletes);
    return decode_op_content(cid, std::move(value), prop, ID(7, 3), registers_, cursor, arena_);
  }

  std::vector<PeerID> peers_{7, 9};
  std::vector<InternalString> keys_{InternalString("k")};
  std::vector<std::vector<uint8_t>> positions_{{0x80}};
  // Built from the three vectors above, so it must stay declared after them: members are
  // initialised in declaration order.
  BlockRegisters registers_{peers_, keys_, positions_};
  SharedArena arena_;
};

TEST_F(OpContentDecode, KindsEachContainerTakes) {
  auto text = decode(ContainerType::Text, OpValue{OpValue::Str{"hé"}}, 4);
  ASSERT_TRUE(text.ok());
  const auto& insert = text->list().get<TextInsert>();
  EXPECT_EQ(insert.pos, 4u);
  EXPECT_EQ(insert.unicode_len, 2u);
  EXPECT_EQ(std::string(insert.slice.bytes()), "hé");

  // The delete start names its peer by index: 1 selects peer 9 from peers_, giving ID(9, 5), and
  // the signed length -2 is kept.
  auto del = decode(ContainerType::List, OpValue{OpValue::DeleteSeq{}}, 2, {{1, 5, -2}});
  ASSERT_TRUE(del.ok());
  EXPECT_EQ(del->list().get<ListDelete>().span, (DeleteSpanWithId{ID(9, 5), DeleteSpan{2, -2}}));

  auto list =
      decode(ContainerType::MovableList, OpValue{OpValue::Value{YerlValue::list({YerlValue::i64(1)})}}, 0);
  ASSERT_TRUE(list.ok());
  // The operation holds just a range; the list's elements themselves are stored in the arena.
  const SliceRange range = list->list().get<ListInsert>().slice;
  EXPECT_EQ(arena_.get_values(range.start, range.end), std::vector<YerlValue>{YerlValue::i64(1)});

  auto counter = decode(ContainerType::Counter, OpValue{OpValue::I64{3}}, 0);
  ASSERT_TRUE(counter.ok());
  EXPECT_EQ(counter->counter().delta, 3.0);

  auto map = decode(ContainerType::Map, OpValue{OpValue::DeleteOnce{}}, 0);
  ASSERT_TRUE(map.ok());
  EXPECT_EQ(map->map(), (MapSet{InternalString("k"), std::nullopt}));

  // A container kind from a newer peer keeps whatever it was given.
  auto future = decode(ContainerType::unknown(12), OpValue{OpValue::ListMove{1, 99, 2}}, -5);
  ASSERT_TRUE(future.ok());
  EXPECT_EQ(future->unknown(), (UnknownOp{-5, OpValue{OpValue::ListMove{1, 99, 2}}}));
}

TEST_F(OpContentDecode, TreeOpsAreCreateMoveOrDelete) {
  // The target, peer index 0 with counter 3, is 7@3, the operation's own id, which makes this a
  // create.
  auto create = decode(ContainerType::Tree, OpValue{OpValue::TreeMove{0, 3, 0, true, 0, 0}}, 0);
  ASSERT_TRUE(create.ok());
  EXPECT_EQ(create->tree().kind, TreeOp::Kind::Create);
  EXPECT_EQ(create->tree().position, std::vector<uint8_t>{0x80});

  // Here the target is 9@3, not the operation's own id, so the same value kind decodes as a move.
  auto move = decode(ContainerType::Tree, OpValue{OpValue::TreeMove{1, 3, 0, false, 0, 1}}, 0);
  ASSERT_TRUE(move.ok());
  EXPECT_EQ(move->tree().kind, TreeOp::Kind::Move);
  EXPECT_EQ(move->tree().parent, TreeID(7, 1));

  // The deleted-nodes root as parent deletes, whatever the position says.
  peers_.push_back(kPeerIdMax);
  // The pushed peer has index 2, which the parent refers to. The target is again the operation's
  // own id, yet the result is a delete, and position 50 in a one-entry table raises no error.
  auto gone = decode(ContainerType::Tree, OpValue{OpValue::TreeMove{0, 3, 50, false, 2, 2147483647}}, 0);
  ASSERT_TRUE(gone.ok());
  EXPECT_EQ(gone->tree().kind, TreeOp::Kind::Delete);
}

TEST_F(OpContentDecode, CorruptRowsAreRefused) {
  struct Case {
    const char* name;
    ContainerType type;
    OpValue value;
    int32_t prop;
    std::vector<EncodedDeleteStartId> deletes;
  };
  // Indexes sit just past the end of the fixture's tables: key 1 of one, peer 2 of two, position 1
  // of one.
  const std::vector<Case> cases = {
      {"map key index at the key count", ContainerType::Map, OpValue{OpValue::DeleteOnce{}}, 1, {}},
      {"list insert of a non-list",
       ContainerType::List,
       OpValue{OpValue::Value{YerlValue::string("x")}},
       0,
       {}},
      {"text deletion without a start", ContainerType::Text, OpValue{OpValue::DeleteSeq{}}, 0, {}},
      {"deletion start peer out of range",
       ContainerType::Text,
       OpValue{OpValue::DeleteSeq{}},
       0,
       {{2, 0, 1}}},
      {"deletion longer than any span",
       ContainerType::List,
       OpValue{OpValue::DeleteSeq{}},
       0,
       {{0, 0, (int64_t{1} << 32) + 1}}},
      {"move on a plain list", ContainerType::List, OpValue{OpValue::ListMove{0, 0, 0}}, 0, {}},
      {"tree position out of range",
       ContainerType::Tree,
       OpValue{OpValue::TreeMove{0, 3, 1, true, 0, 0}},
       0,
       {}},
      {"counter of a string", ContainerType::Counter, OpValue{OpValue::Str{"1"}}, 0, {}},
      {"negative insert position", ContainerType::Text, OpValue{OpValue::Str{"a"}}, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = decode(c.type, c.value, c.prop, c.deletes);
    // A row that decodes ends the test here, since error() is meaningful only on failure; the
    // trace names that row.
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().is<YerlError::DecodeDataCorruptionError>());
  }
}

}  // namespace op_content_decode_test
}  // namespace yerl
