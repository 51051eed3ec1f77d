// The guesser's small text operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cite/guess.h"
#include "core/cite/links.h"

namespace core::cite {
namespace {

TEST(CiteGuess, TextOperations) {
  EXPECT_TRUE(guess::mentions_conference("Proc. CONFERENCE on X"));
  EXPECT_FALSE(guess::mentions_conference("Journal"));
  EXPECT_EQ(guess::byline_name("Jane Doe · 2021 · 12 min read"), "Jane Doe");
  EXPECT_EQ(guess::byline_name("★★★★☆ · Ann Lee"), "Ann Lee");
  EXPECT_EQ(guess::byline_name("2024 · 5 min"), std::nullopt);
  EXPECT_EQ(guess::byline_name(" ·  · Ⅻ ·  Bo "), "Bo");
  EXPECT_EQ(guess::author_names("A, B and C, , D and ", ", "),
            (std::vector<std::string>{"A", "B", "C", "D"}));

  Record r{"blogPost", {{"blogTitle", "Old"}}, {}, {}, {}, {}, {}, {}};
  guess::set_type_field(r, "publicationTitle", "New");
  guess::set_type_field(r, "publisher", "P");  // a blog post has no publisher
  guess::set_type_field(r, "date", "");
  guess::set_type_field(r, "url", "https://x.org");
  EXPECT_EQ(r.fields, (FieldMap{{"blogTitle", "New"}, {"url", "https://x.org"}}));
}

TEST(CiteGuess, QueryValues) {
  const auto link = [](const char* text) { return links::parse(text)->url; };
  EXPECT_TRUE(links::has_query_value(link("obsidian://open?file=a+b&vault=V"), "file"));
  EXPECT_FALSE(links::has_query_value(link("obsidian://open?file=&vault=V"), "file"));
  EXPECT_FALSE(links::has_query_value(link("obsidian://open"), "file"));
  EXPECT_TRUE(links::has_query_value(link("https://x.org/?f%69le=1"), "file"));
}

}  // namespace
}  // namespace core::cite
