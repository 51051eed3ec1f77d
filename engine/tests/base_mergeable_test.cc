// Mergeable children: names, their parse, rejected payloads and the checked marker value.
#include <gtest/gtest.h>

#include "engine/base/mergeable.h"

namespace yerl {
namespace base_mergeable_test {

using Bytes = std::vector<uint8_t>;
// These five bytes open the root name of every mergeable child built here. They are the same ones
// that check_root_container_name refuses at the start of a name.
const std::string kPrefix = "\xF0\x9F\xA4\x9D:";

// Builds the id straight from a payload without new_mergeable, so names and their parse are
// checked against literal text and not against each other.
ContainerID root_named(const std::string& payload, ContainerType type = ContainerType::Map) {
  return ContainerID::new_root(InternalString(kPrefix + payload), type);
}

// After the prefix, '$' and a name stand for a root parent, '@' and peer:counter for a normal one,
// and '>' comes before the key. Numbers are in base 36, so peer 35 is "z" and counter 36 is "10".
// A '/' in a key is written as "\s".
TEST(MergeableNameTest, Names) {
  const ContainerID board = ContainerID::new_root("board", ContainerType::Map);
  const ContainerID tasks = ContainerID::new_mergeable(board, "tasks", ContainerType::List);
  EXPECT_EQ(tasks, root_named("$board>tasks", ContainerType::List));

  const ContainerID normal = ContainerID::new_normal(ID(35, -1), ContainerType::Map);
  const ContainerID child = ContainerID::new_mergeable(normal, "a/b", ContainerType::Map);
  EXPECT_EQ(child, root_named("@z:-1>a\\sb"));
  // A child of a mergeable child extends the parent's payload with one more '>' and key; the
  // prefix is not repeated.
  const ContainerID grandchild = ContainerID::new_mergeable(child, "x", ContainerType::Text);
  EXPECT_EQ(grandchild, root_named("@z:-1>a\\sb>x", ContainerType::Text));
  EXPECT_EQ(ContainerID::new_mergeable(ContainerID::new_normal(ID(0, 36), ContainerType::Map), "k",
                                       ContainerType::Counter),
            root_named("@0:10>k", ContainerType::Counter));

  // Parsing removes only the last key, so the parent of a grandchild is itself a mergeable id that
  // can be parsed again.
  auto parsed = grandchild.parse_mergeable();
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->first, child);
  EXPECT_EQ(parsed->second, "x");
  auto parsed_child = child.parse_mergeable();
  ASSERT_TRUE(parsed_child.has_value());
  EXPECT_EQ(parsed_child->first, normal);
  EXPECT_EQ(parsed_child->second, "a/b");
  EXPECT_EQ(tasks.parse_mergeable()->first, board);
}

TEST(MergeableNameTest, AwkwardKeysAndRootNamesRoundTrip) {
  const std::string keys[] = {"a>b", "back\\slash", std::string("nul\0x", 5), "/", ">", "\\", ""};
  // The root name holds the separator and the escape character, so it has to be escaped as well or
  // the parent would end too early. The other parent has the largest peer and the lowest counter.
  const ContainerID parents[] = {ContainerID::new_root("odd>name\\", ContainerType::Map),
                                 ContainerID::new_normal(ID(UINT64_MAX, INT32_MIN), ContainerType::Map)};
  for (const auto& parent : parents) {
    for (const auto& key : keys) {
      const ContainerID id = ContainerID::new_mergeable(parent, key, ContainerType::Tree);
      ASSERT_TRUE(id.is_mergeable()) << debug_string(id);
      auto parsed = id.parse_mergeable();
      if (key.empty()) continue;  // the grammar has no empty key path to check
      ASSERT_TRUE(parsed.has_value()) << debug_string(id);
      EXPECT_EQ(parsed->first, parent);
      EXPECT_EQ(parsed->second, key);
    }
  }
}

TEST(MergeableNameTest, RejectedPayloads) {
  // Each parent has one spelling, which is why a leading zero and "-0" are refused. Digits are
  // read in base 36, so "2147483648" is far greater than the decimal number it looks like.
  const std::string rejected[] = {
      "$" + kPrefix + "x>k",  // a root name with the reserved prefix
      "@01:1>k",              // leading zero
      "@1:-0>k",
      "@1:2147483648>k",  // counter out of range
      "@1:zik0zk>k",      // 2^31 in base 36
      "@1:->k",
      "@1>k",  // no counter
      ">k",    // no parent part
      "$>k",
      "$a",                   // no key path
      "$a>b\\",               // trailing backslash
      "$a>b\\q",              // unknown escape
      "$a>b/c",               // raw '/'
      "%a>b",                 // unknown parent form
      "@zzzzzzzzzzzzzz:1>k",  // peer beyond 64 bits
  };
  for (const auto& payload : rejected) {
    const ContainerID id = root_named(payload);
    EXPECT_FALSE(id.is_mergeable()) << payload;
    EXPECT_FALSE(id.parse_mergeable().has_value()) << payload;
  }
  // The range is that of a signed 32-bit counter: zik0zk is accepted with a minus sign but refused
  // without one.
  EXPECT_TRUE(root_named("@1:-zik0zk>k").is_mergeable());        // -2^31
  EXPECT_TRUE(root_named("@1:zik0zj>k").is_mergeable());         // 2^31 - 1
  EXPECT_TRUE(root_named("@3w5e11264sgsf:1>k").is_mergeable());  // 2^64 - 1
  EXPECT_FALSE(ContainerID::new_normal(ID(1, 1), ContainerType::Map).is_mergeable());
  EXPECT_FALSE(ContainerID::new_root("plain", ContainerType::Map).is_mergeable());
}

// A parent of another kind ends the process; it is not reported as a result the caller could
// handle.
TEST(MergeableNameDeathTest, ParentMustBeAMap) {
  EXPECT_DEATH(
      ContainerID::new_mergeable(ContainerID::new_root("l", ContainerType::List), "k", ContainerType::Map),
      "mergeable child parent must be a map");
}

TEST(MergeableMarkerTest, CheckedMarkers) {
  const ContainerID parent = ContainerID::new_root("board", ContainerType::Map);
  const YerlValue marker = mergeable_marker(parent, "tasks", ContainerType::List);
  ASSERT_NE(marker.as_binary(), nullptr);
  const Bytes& b = marker.as_binary()->bytes();
  ASSERT_EQ(b.size(), 8u);
  // The fifth byte is the kind as its wire number, 1 for List. Three more bytes follow the ones
  // compared here, and changing the last of them is enough to have the marker refused.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 5), (Bytes{0x00, 0x59, 0x4D, 0x01, 0x01}));

  EXPECT_EQ(parse_mergeable_marker(marker, parent, "tasks"), ContainerType::List);
  // A marker is valid only for the parent and key it was made for, so one copied to another place
  // is not taken for a child there.
  EXPECT_FALSE(parse_mergeable_marker(marker, parent, "other").has_value());
  EXPECT_FALSE(
      parse_mergeable_marker(marker, ContainerID::new_root("b2", ContainerType::Map), "tasks").has_value());
  Bytes tampered = b;
  tampered[7] ^= 1;
  EXPECT_FALSE(parse_mergeable_marker(YerlValue::binary(tampered), parent, "tasks").has_value());
  Bytes unknown = b;
  unknown[4] = 9;
  EXPECT_FALSE(parse_mergeable_marker(YerlValue::binary(unknown), parent, "tasks").has_value());

  EXPECT_EQ(translate_mergeable_marker_value(marker, parent, "tasks"),
            YerlValue::container(ContainerID::new_mergeable(parent, "tasks", ContainerType::List)));
  // A value that is no valid marker for this place comes back unchanged, be it a marker for
  // another key or no binary at all.
  EXPECT_EQ(translate_mergeable_marker_value(marker, parent, "moved"), marker);
  EXPECT_EQ(translate_mergeable_marker_value(YerlValue::i64(3), parent, "tasks"), YerlValue::i64(3));
}

TEST(MergeableMarkerTest, Crc32) {
  // The standard check input of CRC-32 and its known result.
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32(""), 0u);
}

}  // namespace base_mergeable_test
}  // namespace yerl
