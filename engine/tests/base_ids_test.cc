// Identifiers: byte keys, container id forms, text forms, kind numberings and span arithmetic.
#include <gtest/gtest.h>

#include <unordered_set>

#include "engine/base/error.h"
#include "engine/base/ids.h"

namespace yerl {
namespace base_ids_test {

using Raw = std::vector<uint8_t>;

// A key is twelve bytes, the peer in eight and then the counter in four, each with its high byte
// first. A counter of -1 is written in two's complement as FF FF FF FF, so as plain bytes its key
// sorts after that of counter 2 for the same peer.
TEST(IdTest, KeyBytesAreBigEndianAndRoundTrip) {
  struct Case {
    ID id;
    Raw bytes;
  };
  const Case cases[] = {
      {ID(1, 2), {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2}},
      {ID(1, -1), {0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}},
      {ID(0x0102030405060708ull, 0x0A0B0C0D), {1, 2, 3, 4, 5, 6, 7, 8, 0x0A, 0x0B, 0x0C, 0x0D}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.id.to_bytes(), c.bytes) << to_string(c.id);
    EXPECT_EQ(ID::from_bytes(c.bytes.data(), c.bytes.size()), c.id);
  }
  // Keys of one peer sort by counter.
  EXPECT_LT(ID(3, 5).to_bytes(), ID(3, 300).to_bytes());
  // The peer's bytes come first, so they outrank the counter: (3, 300) sorts before (4, 0)
  // although 300 is the larger counter.
  EXPECT_LT(ID(3, 300).to_bytes(), ID(4, 0).to_bytes());
}

// A wrong length ends the process instead of returning an error, unlike
// ContainerID::try_from_bytes, so the call needs a death test, which runs it in a child process.
TEST(IdDeathTest, WrongKeyLengthIsAnInternalError) {
  Raw bytes(11);
  EXPECT_DEATH(ID::from_bytes(bytes.data(), bytes.size()),
               "Invalid ID bytes. Expected 12 bytes but got 11 bytes");
}

// The first byte holds the kind's wire number, with the high bit set for a root. A root goes on
// with a varint length and the name; a normal id goes on with the peer in eight bytes and the
// counter in four. These are low byte first, the reverse of ID::to_bytes, so the two encodings
// cannot stand in for each other. Unknown kind 9 gives 0x09 for a normal id and 0x89 for a root.
TEST(ContainerIdTest, BinaryForms) {
  struct Case {
    ContainerID id;
    Raw bytes;
  };
  const Case cases[] = {
      {ContainerID::new_root("sheet", ContainerType::Map), {0x80, 0x05, 's', 'h', 'e', 'e', 't'}},
      {ContainerID::new_normal(ID(1, 2), ContainerType::Text), {0x02, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}},
      {ContainerID::new_normal(ID(1, -1), ContainerType::Counter),
       {0x05, 1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {ContainerID::new_root("", ContainerType::List), {0x81, 0x00}},
      {ContainerID::new_root("x", ContainerType::unknown(9)), {0x89, 0x01, 'x'}},
      {ContainerID::new_normal(ID(7, 1), ContainerType::unknown(9)),
       {0x09, 7, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.id.to_bytes(), c.bytes) << debug_string(c.id);
    auto back = ContainerID::try_from_bytes(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(back.ok()) << debug_string(c.id);
    EXPECT_EQ(*back, c.id);
  }
}

TEST(ContainerIdTest, LongRootNamesRoundTrip) {
  // 300 does not fit in seven bits. Its low seven bits are 0x2C, which become 0xAC with the
  // continuation bit, and 300 >> 7 leaves 0x02. With the kind byte that makes 1 + 2 + 300 = 303
  // bytes.
  const std::string name(300, 'n');  // a two-byte length
  const ContainerID id = ContainerID::new_root(name, ContainerType::Tree);
  const Raw bytes = id.to_bytes();
  ASSERT_EQ(bytes.size(), 303u);
  EXPECT_EQ(bytes[1], 0xAC);
  EXPECT_EQ(bytes[2], 0x02);
  auto back = ContainerID::try_from_bytes(bytes.data(), bytes.size());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, id);
}

// Thirteen bytes is also the exact size of a normal id, 1 + 8 + 4. Here it comes from 1 + 1 + 11,
// so the decoder has to choose the form by the high bit and not by the length.
TEST(ContainerIdTest, ThirteenBytesWithHighBitIsARoot) {
  const Raw bytes = {0x80, 11, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k'};
  auto id = ContainerID::try_from_bytes(bytes.data(), bytes.size());
  ASSERT_TRUE(id.ok());
  EXPECT_TRUE(id->is_root());
  EXPECT_EQ(id->name(), "abcdefghijk");
  EXPECT_EQ(id->container_type(), ContainerType::Map);
}

TEST(ContainerIdTest, MalformedBytesAreDecodeErrors) {
  // In the UTF-8 case 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte. In the
  // varint case nine bytes already carry 63 bits, so the 0x02 in the tenth would set bit 64, past
  // a 64-bit value.
  const Raw cases[] = {
      {},                                                                  // empty
      {0x02, 1, 0, 0},                                                     // normal, too short
      {0x02, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0},                       // normal, too long
      {0x80},                                                              // root without length
      {0x80, 0x03, 'a', 'b'},                                              // length past the end
      {0x80, 0x01, 'a', 'b'},                                              // bytes after the name
      {0x80, 0x02, 0xC3, 0x28},                                            // not UTF-8
      {0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02},  // bad varint
  };
  for (const auto& bytes : cases) {
    auto r = ContainerID::try_from_bytes(bytes.data(), bytes.size());
    // This must be an ASSERT: if decoding succeeded there would be no error for the next line to
    // read.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), "Decode error: (Decode container id failed)");
  }
}

// Text puts the counter before the peer, the reverse of the constructor: ID(12, 5) reads 5@12. A
// root has "root-" and its name in that place, and an unknown kind keeps its number in brackets.
TEST(ContainerIdTest, TextForms) {
  const ContainerID map = ContainerID::new_normal(ID(12, 5), ContainerType::Map);
  EXPECT_EQ(to_string(map), "cid:5@12:Map");
  EXPECT_EQ(debug_string(map), "Normal(Map 5@12)");
  const ContainerID root = ContainerID::new_root("board", ContainerType::MovableList);
  EXPECT_EQ(to_string(root), "cid:root-board:MovableList");
  EXPECT_EQ(debug_string(root), "Root(\"board\" MovableList)");
  EXPECT_EQ(to_string(ContainerID::new_root("x", ContainerType::unknown(9))), "cid:root-x:Unknown(9)");
}

TEST(IdTextTest, DisplayAndDebugForms) {
  EXPECT_EQ(to_string(ID(7, 3)), "3@7");
  EXPECT_EQ(to_string(IdLp(7, 3)), "L3@7");
  EXPECT_EQ(to_string(TreeID(1, 2)), "2@1");
  EXPECT_EQ(debug_string(TreeID(1, 2)), "TreeID { peer: 1, counter: 2 }");
  // The span is printed as start~end without being reordered, so 5~3 shows that it runs downward.
  EXPECT_EQ(debug_string(CounterSpan(5, 3)), "5~3");
  EXPECT_EQ(debug_string(ContainerIdx::from_index_and_type(3, ContainerType::Map)), "ContainerIdx(Map 3)");
}

// Container ids use the wire numbers, and the declaration codes are a second order. Most low
// numbers are valid in both but name different kinds: 0 is Map on the wire and Text by
// declaration. Using the wrong mapping therefore gives a wrong kind and no error. Counter and the
// unknown kind 9 have the same number in both.
TEST(ContainerTypeTest, NumberingsAreSeparateMappings) {
  struct Case {
    ContainerType type;
    uint8_t wire;
    uint8_t declaration;
    const char* name;
  };
  const Case cases[] = {
      {ContainerType::Text, 2, 0, "Text"},
      {ContainerType::Map, 0, 1, "Map"},
      {ContainerType::List, 1, 2, "List"},
      {ContainerType::MovableList, 4, 3, "MovableList"},
      {ContainerType::Tree, 3, 4, "Tree"},
      {ContainerType::Counter, 5, 5, "Counter"},
      {ContainerType::unknown(9), 9, 9, "Unknown(9)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(container_type_to_wire(c.type), c.wire) << c.name;
    EXPECT_EQ(container_type_from_wire(c.wire), c.type) << c.name;
    EXPECT_EQ(container_type_to_declaration_code(c.type), c.declaration) << c.name;
    EXPECT_EQ(container_type_from_declaration_code(c.declaration), c.type) << c.name;
    EXPECT_EQ(to_string(c.type), c.name);
  }
  // Two unknown kinds are equal only when their numbers are, so a kind this build does not know
  // keeps its identity.
  EXPECT_NE(ContainerType::unknown(9), ContainerType::unknown(10));
}

TEST(ContainerIdxTest, BitLayout) {
  const ContainerType types[] = {ContainerType::Text,      ContainerType::Map,     ContainerType::List,
                                 ContainerType::Tree,      ContainerType::Counter, ContainerType::MovableList,
                                 ContainerType::unknown(9)};
  for (ContainerType t : types) {
    // With the largest index every index bit is set, so a type field that overlapped the index
    // would come back changed, or would change the index.
    const ContainerIdx idx = ContainerIdx::from_index_and_type(ContainerIdx::kIndexMask, t);
    EXPECT_EQ(idx.get_type(), t) << to_string(t);
    EXPECT_EQ(idx.to_index(), ContainerIdx::kIndexMask);
  }
  // The type sits above the index from bit 27 up, using the wire number: Text is 2 there, though
  // its declaration code is 0.
  EXPECT_EQ(ContainerIdx::from_index_and_type(5, ContainerType::Text).raw(), (2u << 27) | 5);
  EXPECT_EQ(ContainerIdx::from_raw(7u << 27).get_type(), ContainerType::unknown(7));
  // 3 is Tree's wire number, yet with the top bit set it reads as unknown(3). The 7 above reads as
  // unknown even with that bit clear, since no kind has that number.
  EXPECT_EQ(ContainerIdx::from_raw(0x80000000u | (3u << 27)).get_type(), ContainerType::unknown(3));
}

TEST(RootNameTest, Check) {
  struct Case {
    std::string name;
    bool ok;
  };
  // A name is refused when it is empty, holds '/' or a NUL, or starts with the four emoji bytes
  // followed by ':'. The emoji without the colon is allowed. The NUL case gives its length because
  // a plain literal would stop at "a".
  const Case cases[] = {
      {"sheet", true},
      {"a/b", false},
      {"", false},
      {std::string("a\0b", 3), false},
      {"\xF0\x9F\xA4\x9D:x", false},
      {"\xF0\x9F\xA4\x9Dx", true},
  };
  for (const auto& c : cases) EXPECT_EQ(check_root_container_name(c.name), c.ok) << c.name;
}

TEST(CounterSpanTest, SliceAndSetStart) {
  EXPECT_EQ(CounterSpan(10, 20).slice(2, 5), CounterSpan(12, 15));
  // Offsets count from the start in the span's own direction, so on 20 down to 10 they are
  // subtracted: 20 - 2 = 18 and 20 - 5 = 15.
  EXPECT_EQ(CounterSpan(20, 10).slice(2, 5), CounterSpan(18, 15));
  CounterSpan up(10, 20);
  // A start past the end is clamped to the end and leaves an empty span; it never turns the span
  // around. For a downward span, past the end means below it, as with 5 against 10 further on.
  up.set_start(25);
  EXPECT_EQ(up, CounterSpan(20, 20));
  CounterSpan down(20, 10);
  down.set_start(5);
  EXPECT_EQ(down, CounterSpan(10, 10));
  down = CounterSpan(20, 10);
  down.set_start(15);
  EXPECT_EQ(down, CounterSpan(15, 10));
  EXPECT_EQ(CounterSpan(20, 10).content_len(), 10u);
}

TEST(IdSpanTest, SliceRangeOnOther) {
  const IdSpan a(1, 5, 10), b(1, 8, 20);
  // The result is the overlap given as offsets into the argument. Counters 8 and 9 are shared; in
  // b, which starts at 8, they are offsets 0 to 2, and in a, which starts at 5, they are 3 to 5.
  EXPECT_EQ(a.get_slice_range_on(b), std::make_pair(0u, 2u));
  EXPECT_EQ(b.get_slice_range_on(a), std::make_pair(3u, 5u));
  // The end is exclusive in both directions, so 10 down to 5 holds 10, 9, 8, 7 and 6. Of these, 6
  // and 7 lie in 0 to 8.
  EXPECT_EQ(IdSpan(1, 10, 5).get_slice_range_on(IdSpan(1, 0, 8)), std::make_pair(6u, 8u));
  EXPECT_FALSE(a.get_slice_range_on(IdSpan(2, 5, 10)).has_value());
  EXPECT_FALSE(a.get_slice_range_on(IdSpan(1, 10, 12)).has_value());
}

// A span of one counter has no fixed direction and takes that of its neighbour, while two longer
// runs must agree. For 9 down to 5 plus the single 5, the merged end moves to 4, because the end
// is exclusive and 5 is now included.
TEST(IdSpanTest, MergeRuns) {
  struct Case {
    IdSpan a, b;
    bool mergable;
    IdSpan merged;
  };
  const Case cases[] = {
      {IdSpan(1, 5, 6), IdSpan(1, 6, 7), true, IdSpan(1, 5, 7)},  // singles upward
      {IdSpan(1, 5, 6), IdSpan(1, 4, 5), true, IdSpan(1, 5, 3)},  // singles downward
      {IdSpan(1, 0, 5), IdSpan(1, 5, 9), true, IdSpan(1, 0, 9)},  // runs, same direction
      {IdSpan(1, 0, 5), IdSpan(1, 5, 2), false, IdSpan()},        // runs, opposite directions
      {IdSpan(1, 9, 5), IdSpan(1, 5, 1), true, IdSpan(1, 9, 1)},  // downward runs
      {IdSpan(1, 0, 5), IdSpan(1, 5, 6), true, IdSpan(1, 0, 6)},  // run then single
      {IdSpan(1, 9, 5), IdSpan(1, 5, 6), true, IdSpan(1, 9, 4)},  // downward run then single
      {IdSpan(1, 4, 5), IdSpan(1, 5, 9), true, IdSpan(1, 4, 9)},  // single then upward run
      {IdSpan(1, 6, 7), IdSpan(1, 5, 1), true, IdSpan(1, 6, 1)},  // single then downward run
      {IdSpan(1, 6, 7), IdSpan(1, 7, 3), false, IdSpan()},        // single then wrong-way run
      {IdSpan(1, 5, 6), IdSpan(2, 6, 7), false, IdSpan()},        // other peer
      {IdSpan(1, 5, 6), IdSpan(1, 8, 9), false, IdSpan()},        // gap
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.is_mergable(c.b), c.mergable)
        << debug_string(c.a.counter) << " + " << debug_string(c.b.counter);
    // The merged field of such a case is only a placeholder, and merge is called only on spans
    // that is_mergable accepts.
    if (!c.mergable) continue;
    IdSpan m = c.a;
    m.merge(c.b);
    EXPECT_EQ(m, c.merged) << debug_string(m.counter);
  }
}

TEST(CompactIdTest, ReservedValuesAreAbsent) {
  EXPECT_FALSE(CompactId::from_id(ID(1, INT32_MAX)).has_value());
  auto c = CompactId::from_id(ID(3, -7));
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->to_id(), ID(3, -7));
  // The counter is signed and may cross zero: -7 + 10 = 3.
  EXPECT_EQ(c->inc(10).to_id(), ID(3, 3));
  EXPECT_FALSE(IdLp(1, UINT32_MAX).try_compact().has_value());
  EXPECT_EQ(IdLp(1, 0).compact().to_id_lp(), IdLp(1, 0));
  // Lamport 0 is stored as all ones, so lamport_bits is not the lamport itself and has to be read
  // through to_id_lp.
  EXPECT_EQ(IdLp(1, 0).compact().lamport_bits, UINT32_MAX);
}

// IdLp compares the lamport first and uses the peer only to break ties, while TreeID compares the
// peer first. TreeID counters compare as signed numbers, so -1 comes before 0.
TEST(IdOrderTest, IdLpByLamportThenPeer) {
  EXPECT_LT(IdLp(9, 1), IdLp(1, 2));
  EXPECT_LT(IdLp(1, 2), IdLp(2, 2));
  EXPECT_LT(TreeID(1, 100), TreeID(2, -5));
  EXPECT_LT(TreeID(1, -1), TreeID(1, 0));
}

// A root's name and a normal id's peer share their bytes: copies and moves between the two forms
// keep each id whole and an interned name counted.
TEST(ContainerIdTest, CopiesAndMovesBetweenRootsAndNormalIds) {
  // The first name is too long to be inline, the second is inline, and one peer has every bit set,
  // so reading one form's bytes as the other would show. The loops put each id over each other one
  // and over itself.
  const ContainerID ids[] = {
      ContainerID::new_root("a root name longer than inline", ContainerType::Map),
      ContainerID::new_root("short", ContainerType::Text),
      ContainerID::new_normal(ID(0xFFFFFFFFFFFFFFFFull, 7), ContainerType::List),
      ContainerID::new_normal(ID(3, -1), ContainerType::unknown(9)),
  };
  // Counted after the array is built, so the long name is already included.
  const size_t interned = interned_string_count();
  for (const ContainerID& from : ids) {
    for (const ContainerID& to : ids) {
      ContainerID copied = to;
      copied = from;
      EXPECT_EQ(copied, from) << debug_string(from) << " over " << debug_string(to);
      EXPECT_EQ(copied.name(), from.name());
      EXPECT_EQ(copied.peer(), from.peer());
      EXPECT_EQ(copied.to_bytes(), from.to_bytes());
      ContainerID source = from;
      ContainerID moved = to;
      moved = std::move(source);
      EXPECT_EQ(moved, from);
      ContainerID constructed(std::move(moved));
      EXPECT_EQ(constructed, from);
      // Self-assignment, made through a reference: an assignment that released its old content
      // before copying would lose the name here.
      const ContainerID& same = constructed;
      constructed = same;
      EXPECT_EQ(constructed, from);
    }
  }
  // All the copies are gone by now. A higher count would mean a reference was leaked, a lower one
  // that a name was released too often.
  EXPECT_EQ(interned_string_count(), interned);
  // Asking an id for the other form's part gives a neutral value, an empty name or peer 0, and not
  // the shared bytes.
  EXPECT_EQ(ids[2].name(), "");
  EXPECT_EQ(ids[0].peer(), 0u);
}

TEST(ContainerIdTest, HashSeparatesKinds) {
  std::unordered_set<ContainerID> set;
  set.insert(ContainerID::new_normal(ID(1, 1), ContainerType::Map));
  set.insert(ContainerID::new_normal(ID(1, 1), ContainerType::List));
  set.insert(ContainerID::new_normal(ID(1, 1), ContainerType::unknown(8)));
  set.insert(ContainerID::new_normal(ID(1, 1), ContainerType::unknown(9)));
  set.insert(ContainerID::new_root("m", ContainerType::Map));
  set.insert(ContainerID::new_root("m", ContainerType::Map));
  // Six inserts leave five entries: only the repeated root folds, while the normal ids differ by
  // kind alone, two of them just by the unknown number.
  EXPECT_EQ(set.size(), 5u);
}

}  // namespace base_ids_test
}  // namespace yerl
