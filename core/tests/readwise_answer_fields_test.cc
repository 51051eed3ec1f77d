/*
 * Checks three small readers for parts of a Readwise answer: fixed-width digits, tag names and
 * author names. They are independent of each other, and unusable input gives nothing or is
 * skipped.
 */
#include "core/readwise/answer_fields.h"

#include <gtest/gtest.h>

#include "core/json/reader.h"

namespace core::readwise {
namespace readwise_answer_fields_test {

TEST(ReadwiseAnswerFields, DigitsAt) {
  struct Case {
    std::string_view text;
    size_t start, count;
    std::optional<int64_t> want;
  };
  // Positions count bytes, and all the digits asked for must be there. Start 4 in "+0530" leaves
  // just one, and start 1 in the first accented text lands inside the letter.
  const Case cases[] = {
      {"+0530", 1, 2, 5},
      {"+0530", 3, 2, 30},
      {"+0530", 4, 2, std::nullopt},
      {"+0530", 9, 2, std::nullopt},
      {"+05a0", 3, 2, std::nullopt},
      {"\xC3\xA9"
       "12",
       1, 2, std::nullopt},
      {"12\xC3\xA9", 1, 2, std::nullopt},
      {"2024", 0, 4, 2024},
  };
  for (const Case& c : cases)
    EXPECT_EQ(digits_at(c.text, c.start, c.count), c.want) << c.text << " " << c.start;
}

TEST(ReadwiseAnswerFields, TagNames) {
  auto tags = json::parse(R"([{"name":" fav "},{"name":""},{"name":7},{"id":1},"x",{"name":"to read"}])");
  ASSERT_TRUE(tags);
  EXPECT_EQ(tag_names(*tags), (std::vector<std::string>{"fav", "to read"}));
  EXPECT_TRUE(tag_names(json::Value("nope")).empty());
}

TEST(ReadwiseAnswerFields, AuthorPeople) {
  const auto people =
      author_people({"@someone", "Ann Lee", "Ann  Lee", " \t", "Plato", "Mary Ann Evans\u00A0"}, "author");
  using P = cite::Person;
  // Six names give five people because the blank one is dropped. The split is at the last space,
  // so a doubled space leaves one behind in the first part.
  ASSERT_EQ(people.size(), 5u);
  EXPECT_EQ(people[0], P::named("author", "@someone"));
  EXPECT_EQ(people[1], (P{"author", "Ann", "Lee", std::nullopt}));
  EXPECT_EQ(people[2], (P{"author", "Ann ", "Lee", std::nullopt}));
  EXPECT_EQ(people[3], P::named("author", "Plato"));
  EXPECT_EQ(people[4], (P{"author", "Mary Ann", "Evans", std::nullopt}));
}

}  // namespace readwise_answer_fields_test
}  // namespace core::readwise
