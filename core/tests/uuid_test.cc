/*
 * Covers reading ids from text, the exact wording of each refusal, and making ids at random or
 * from a name. Whatever form is read, to_string answers capitals with hyphens.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/uuid.h"

namespace core {
namespace uuid_test {

TEST(Uuid, ReadsEveryTextFormInEitherCase) {
  const char* forms[] = {
      "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8",
      "6f1c2b9a-0d3e-4a57-9b88-21c4e5f6a7b8",
      "6f1c2b9a0d3e4a579b8821c4e5f6a7b8",
      "{6f1c2b9a-0d3e-4A57-9b88-21c4e5f6a7b8}",
      "urn:uuid:6f1c2b9a-0d3e-4a57-9b88-21c4e5f6a7b8",
      "URN:UUID:6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8",
  };
  for (const char* f : forms) {
    auto id = Uuid::parse(f);
    // The streamed part runs only when the assertion fails, so error() is not asked of a good id.
    ASSERT_TRUE(id.ok()) << f << ": " << id.error();
    EXPECT_EQ(id->to_string(), "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8");
  }
}

TEST(Uuid, RefusesOtherTextsSayingWhy) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Character positions count from 1 and include an opening brace, hence 37 rather than 36, while
  // groups count from 0. The é takes two bytes, which brings that text to 36 bytes, but it is
  // reported as one character.
  const Case cases[] = {
      {"", "invalid length: found 0"},
      {"abc", "invalid length: found 3"},
      {"6f1c2b9a0d3e4a579b8821c4e5f6a7b8a", "invalid length: found 33"},
      {"6f1c2b9a-0d3e-4a57-9b88-21c4e5f6a7bx", "invalid character: found `x` at 36"},
      {"{6f1c2b9a-0d3e-4a57-9b88-21c4e5f6a7bx}", "invalid character: found `x` at 37"},
      {"6f1c2b9a-0d3e-4a57-9b88-21c4é5f6a7b", "invalid character: found `é` at 29"},
      {"6f1c2b9a-0d3e-4a579b88-21c4e5f6a7b8", "invalid group count: expected 5, found 4"},
      {"6f1c2b9a-0d3e-4a57-9b8-821c4e5f6a7b8", "invalid group length in group 3: expected 4, found 3"},
      {"6f1c2b9-a0d3e-4a57-9b88-21c4e5f6a7b8", "invalid group length in group 0: expected 8, found 7"},
      {"6f1c2b9a-0d3e-4a57-9b88-21c4e5f6a7b", "invalid group length in group 4: expected 12, found 11"},
      {"urn:uuid:6f1c2b9a0d3e4a579b8821c4e5f6a7b8", "invalid group count: expected 5, found 1"},
  };
  for (const Case& c : cases) {
    auto id = Uuid::parse(c.text);
    ASSERT_FALSE(id.ok()) << c.text;
    EXPECT_EQ(id.error(), c.error) << c.text;
  }
}

TEST(Uuid, RandomIdsAreVersionFour) {
  std::set<Uuid> seen;
  for (int i = 0; i < 100; ++i) {
    const Uuid id = Uuid::random();
    // The top four bits of byte 6 hold the version, and the top two of byte 8 are binary 10.
    EXPECT_EQ(id.bytes()[6] >> 4, 4);
    EXPECT_EQ(id.bytes()[8] >> 6, 2);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Uuid, NameBasedIdsAreVersionFive) {
  // The DNS namespace and "python.org", a well-known pair.
  const Uuid dns = *Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  // Name-based ids are fixed by namespace and name, so the whole value can be compared.
  EXPECT_EQ(Uuid::from_name(dns, "python.org").to_string(), "886313E1-3B8A-5372-9B90-0C9AEE199E5D");
}

}  // namespace uuid_test
}  // namespace core
