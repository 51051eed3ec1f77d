// The sources of chosen things: one per source, quotes giving way, keys unique and in byte order.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "core/cite/chosen.h"
#include "core/cite/quotes.h"

namespace core::cite {
namespace cite_chosen_test {

// Things over cards and links that live as long as the fixture.
struct Things {
  // A deque does not move its elements when it grows at the end, so the pointers that add stores
  // in the list stay good. In a vector, a later add could leave earlier things pointing at freed
  // memory.
  std::deque<Card> cards;
  std::deque<std::string> links;
  std::vector<CitedThing> list;

  // Stores the card and link first, then makes a thing that points at them. An empty link leaves
  // the pointer unset, and an empty byline or detail leaves that member unset. Returning the
  // object lets calls be chained.
  Things& add(std::string kind, std::string title, std::string link,
              std::optional<Record> record = std::nullopt, std::string byline = "", std::string detail = "") {
    Card& card = cards.emplace_back();
    card.kind = std::move(kind);
    card.title = std::move(title);
    if (!byline.empty()) card.byline = std::move(byline);
    if (!detail.empty()) card.detail = std::move(detail);
    CitedThing thing;
    thing.id = Uuid::random();
    thing.card = &card;
    if (!link.empty()) thing.link = &links.emplace_back(std::move(link));
    thing.record = std::move(record);
    list.push_back(thing);
    return *this;
  }
};

// The title copies the key before the last insertion moves it away, so those lines cannot be
// swapped.
Record keyed(std::string key) {
  Record r;
  r.type = "book";
  r.fields.emplace("title", "T " + key);
  r.fields.emplace("citationKey", std::move(key));
  return r;
}

// Keeps the order of the sources, which the sorting checks rely on.
std::vector<std::string> keys_of(const std::vector<std::pair<Record, std::string>>& sources) {
  std::vector<std::string> keys;
  for (const auto& [record, key] : sources) keys.push_back(key);
  return keys;
}

TEST(ChosenSources, OneRecordPerSource) {
  EXPECT_TRUE(chosen_sources({}, "2026-12-14").empty());

  Things skipped;
  // Three things that are no sources: a card for a sheet, an Obsidian note without a link, and a
  // link to a file in a vault. The vault link below names no file and does count.
  skipped.add("sheet", "A sheet", "vovadavare://open?sheet=1")
      .add("obsidian", "A note", "")
      .add("page", "Vault note", "obsidian://open?vault=V&file=N");
  EXPECT_TRUE(chosen_sources(skipped.list, "2026-12-14").empty());
  Things vaultOnly;
  vaultOnly.add("page", "Vault", "obsidian://open?vault=V");
  EXPECT_EQ(chosen_sources(vaultOnly.list, "2026-12-14").size(), 1u);

  // Same link twice: the first card's record. A quote first gives way to the page it quotes.
  Things same;
  same.add("page", "First", "https://example.org/a").add("page", "Second", "https://example.org/a");
  auto one = chosen_sources(same.list, "2026-12-14");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].first.field("title"), "First");

  Things quoted;
  quoted.add("quote", "Quoted words", "https://example.org/p")
      .add("page", "The page", "https://example.org/p")
      .add("quote", "Q1", "https://example.org/q")
      .add("quote", "Q2", "https://example.org/q");
  auto two = chosen_sources(quoted.list, "2026-12-14");
  ASSERT_EQ(two.size(), 2u);
  // Collected in a set because the results are ordered by key, and this test is about which
  // sources survive.
  std::set<std::string> titles;
  for (const auto& [record, key] : two) titles.insert(std::string(record.field("title").value_or("")));
  EXPECT_EQ(titles, (std::set<std::string>{"The page", "Q1"}));
}

TEST(ChosenSources, KeysAreUniqueAndSortedByBytes) {
  Things clashing;
  // Different links keep the 28 sources apart while the key is the same for all. The first stays
  // bare and the next 25 take "b" to "z", so numbers begin at 27 and "smith202026" never occurs.
  for (int i = 0; i < 28; ++i)
    clashing.add("page", "T", "https://example.org/" + std::to_string(i), keyed("smith2020"));
  auto keys = keys_of(chosen_sources(clashing.list, "2026-12-14"));
  ASSERT_EQ(keys.size(), 28u);
  std::set<std::string> distinct(keys.begin(), keys.end());
  EXPECT_EQ(distinct.size(), 28u);
  for (const char* want :
       {"smith2020", "smith2020b", "smith2020c", "smith2020z", "smith202027", "smith202028"})
    EXPECT_TRUE(distinct.contains(want)) << want;
  EXPECT_FALSE(distinct.contains("smith202026"));
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

  Things mixed;
  // Capital letters have lower byte values than small ones, so "Zed2001" comes before "adams2019".
  mixed.add("page", "T", "https://example.org/1", keyed("adams2019"))
      .add("page", "T", "https://example.org/2", keyed("Zed2001"));
  EXPECT_EQ(keys_of(chosen_sources(mixed.list, "2026-12-14")),
            (std::vector<std::string>{"Zed2001", "adams2019"}));
}

}  // namespace cite_chosen_test
}  // namespace core::cite
