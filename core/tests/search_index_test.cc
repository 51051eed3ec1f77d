/*
 * Checks the search index from stored record to ranked answer. Records go in through add, or as
 * ready-made batches through add_prepared, and take positions in the order they arrive; a typed
 * text goes through parse_query and then find, which returns such positions. Other tests look at
 * the steps between: folded fields, vocabulary, postings, near words and scores. The larger ones
 * reach the same answer in two ways, for example by a plain walk over the vocabulary or an index
 * built in one go.
 */
#include "core/search/index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace core::search {
namespace search_index_test {

// The date matters to tests of order, since it decides between equal scores.
Findable titled(std::string title, std::string kind = "note", double date = 0) {
  Findable record;
  record.kind = std::move(kind);
  record.date = date;
  record.title = std::move(title);
  return record;
}

Findable in_text(std::string text, double date = 0) {
  Findable record;
  record.kind = "words";
  record.date = date;
  record.text = std::move(text);
  return record;
}

Findable by(std::string byline) {
  Findable record;
  record.kind = "paper";
  record.byline = std::move(byline);
  return record;
}

TEST(SearchIndex, AddingKeepsPositionsFieldsAndPostings) {
  Index index;
  Findable both = titled("Hello, World! 2017");
  both.text = "the world";
  // The capital in Quote matters: it matches no kind, so entry 1 ends up with kNoKind.
  index.add({both, Findable{.kind = "Quote"}});
  // An empty batch takes no position, so "worlds apart" becomes entry 2.
  index.add({});
  index.add({titled("worlds apart")});
  EXPECT_EQ(index.count(), 3u);
  EXPECT_EQ(index.entry(0).kind, static_cast<uint8_t>(Kind::Note));
  EXPECT_EQ(index.entry(1).kind, kNoKind);
  // The entry without any text is counted but gives no words and no folded fields.
  EXPECT_EQ(index.folded(1), FoldedFields{});
  EXPECT_EQ(index.folded(0)[0], "hello, world! 2017");
  EXPECT_EQ(index.folded(0)[1], std::nullopt);

  std::vector<std::string> vocabulary;
  for (const auto& word : index.vocabulary()) vocabulary.push_back(word.text);
  // Words stand in the order they were first seen, title before text; "world" occurs twice but is
  // stored once.
  EXPECT_EQ(vocabulary, (std::vector<std::string>{"hello", "world", "2017", "the", "worlds", "apart"}));
  // One posting for a word in the title and the text of the same entry, with both bits.
  ASSERT_NE(index.postings("world"), nullptr);
  // The mask 9 is 1 for the title plus 8 for the text; "worlds" is in a title alone, hence its 1.
  EXPECT_EQ(*index.postings("world"), (std::vector<Index::Posting>{{0, 9}}));
  EXPECT_EQ(*index.postings("worlds"), (std::vector<Index::Posting>{{2, 1}}));
  EXPECT_EQ(index.postings("missing"), nullptr);
}

TEST(SearchIndex, SiteFieldTakesOnlyTheLinksHost) {
  struct Case {
    std::optional<std::string> site;
    std::optional<std::string> link;
    std::optional<std::string> field;
  };
  // The host is what follows the scheme's slashes, without user part, path, query or fragment, and
  // it keeps its case. Without :// there is no host, so example.org/page adds nothing to Blog.
  // With neither a site nor a host the field is nullopt, not an empty string.
  const Case cases[] = {
      {"Blog", "https://user:pw@Example.org:8080/path?q=1#top", "Blog Example.org"},
      {std::nullopt, "http://host.net?x", "host.net"},
      {std::nullopt, "http://[::1]:80/x", "[::1]:80"},
      {"Blog", "example.org/page", "Blog"},
      {std::nullopt, "mailto:someone@example.org", std::nullopt},
      {std::nullopt, "https://user@/path", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Findable record;
    record.site = c.site;
    record.link = c.link;
    EXPECT_EQ(field_text(record, 2), c.field) << c.link.value_or("-");
  }
}

TEST(SearchIndex, ParsesTypedQueries) {
  using enum Kind;
  struct Case {
    std::string text;
    Query query;
  };
  // A closed quoted part is lifted out and the text around it joins up, so a"b"c gives the phrase
  // b and the term ac; an unclosed quote stays in its term. A key ends at the first colon, which
  // leaves a:b whole as a site. When a value can't be read, as in year:2015-2017 or kind:xyz, the
  // whole word becomes a term. Bare numbers count as years from 1800 to 2100 inclusive, while
  // year: also takes others, even negative ones. Repeated years are kept.
  const Case cases[] = {
      {"", {}},
      {" \t\xE3\x80\x80 ", {}},
      {"kind:quote 2017 \"exact words\"", {.phrases = {"exact words"}, .years = {2017}, .kinds = {Quote}}},
      {"\"  Inner  Spaces \" \"\" \"  \"", {.phrases = {"inner  spaces"}}},
      {"a\"b\"c", {.terms = {"ac"}, .phrases = {"b"}}},
      {"Say\"hi", {.terms = {"say\"hi"}}},
      {"\"a\" \"b", {.terms = {"\"b"}, .phrases = {"a"}}},
      {"BY:Smith author:Jones", {.authors = {"smith", "jones"}}},
      {"site:a:b from:BBC", {.sites = {"a:b", "bbc"}}},
      {"kind:quotes", {.kinds = {Quote}}},
      {"kind:cards", {.kinds = {Quote, Paper, Link, Video, Post, Repo, Pdf}}},
      {"type:page is:pages", {.kinds = {Link}}},
      {"kind:xyz kind:s", {.terms = {"kind:xyz", "kind:s"}}},
      {"year:1500 year:-2017 year:+12", {.years = {1500, -2017, 12}}},
      {"year:2015-2017 year: year:99999999999", {.terms = {"year:2015-2017", "year:", "year:99999999999"}}},
      // Full-width digits are folded for the key but not read as a bare year.
      {"year:\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x91\xEF\xBC\x97 "
       "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x91\xEF\xBC\x97",
       {.terms = {"2017"}, .years = {2017}}},
      {"1800 2100 2017 2017", {.years = {1800, 2100, 2017, 2017}}},
      {"1799 2101 0017 99999 +999 E-Mail", {.terms = {"1799", "2101", "0017", "99999", "+999", "e-mail"}}},
      {"odd:key", {.terms = {"odd:key"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_query(c.text), c.query) << c.text;
}

TEST(SearchIndex, NearWordsAllowOneOrTwoEdits) {
  struct Case {
    std::u32string a;
    std::u32string b;
    bool near;
  };
  // Nearness is counted in edits: photosynthesis passes with two wrong letters, but quantum is
  // three letters longer than quan and fails. Case isn't folded here. Colour is one edit from
  // colour and passes, COLOUR is six away and doesn't, so callers need to fold both words first.
  const Case cases[] = {
      {U"colour", U"color", true},
      {U"cat", U"dog", false},
      {U"photosynthesis", U"photosinthesys", true},
      {U"Colour", U"colour", true},
      {U"COLOUR", U"colour", false},
      {U"quan", U"quantum", false},
      {U"quan", U"quant", true},
      {U"recieve", U"receive", true},  // a swap of neighbours is one edit
      {U"algoritm", U"algorithm", true},
      {U"algoritm", U"algorithms", true},
      {U"algoritm", U"algorithmically", false},
      {U"smyth", U"smith", true},
      {U"abcd", U"abxdzz", false},
      {U"abcd", U"abxdz", true},  // two edits as a whole, but its first four are one off
      {U"abcd", U"abxd", true},
      {U"", U"a", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(near_word(c.a, c.b), c.near)
        << std::string(c.a.begin(), c.a.end()) << " / " << std::string(c.b.begin(), c.b.end());
  }
  EXPECT_TRUE(within_edits(U"ab", U"ba", 1));
  EXPECT_FALSE(within_edits(U"abc", U"ca", 1));
  // kitten becomes sitting by k to s, e to i and an added g, exactly three edits, so the limits 3
  // and 2 test both sides of the bound.
  EXPECT_TRUE(within_edits(U"kitten", U"sitting", 3));
  EXPECT_FALSE(within_edits(U"kitten", U"sitting", 2));
}

TEST(SearchIndex, ScoresByFieldAndMatch) {
  Index index;
  Findable black = in_text("the blacksmith");
  Findable email_text = in_text("send an e-mail");
  Findable email_word = in_text("by email");
  Findable neither = in_text("electronic letters");
  index.add({titled("Smith"), by("Jane Smith"), black, email_text, email_word, neither});

  // A score is field weight times match quality. Title, byline and text weigh 6, 5 and 2; a word
  // that starts with the query counts 3, one that holds it further in 2, a near word 1. So Smith
  // gives 6 * 3 = 18 in a title and 5 * 3 = 15 in a byline, and blacksmith in a text gives 2 * 2 =
  // 4.
  EXPECT_EQ(index.phrase_scores("smith", kAllFields), (Scores{{0, 18}, {1, 15}, {2, 4}}));
  // The text spelled e-mail gets 2 * 3 = 6; email is one edit away and gets 2 * 1 = 2.
  EXPECT_EQ(index.phrase_scores("e-mail", kAllFields), (Scores{{3, 6}, {4, 2}}));
  // The author key reads the byline only, near words included.
  EXPECT_EQ(index.phrase_scores("smyth", kBylineField), (Scores{{1, 5}}));
  // Three code points are never matched by nearness.
  EXPECT_EQ(index.term_scores("smx", kAllFields, true), Scores{});
  EXPECT_EQ(index.quoted_scores("jane smith"), (Scores{{1, 15}}));
}

// Term matching skips words cheaply before comparing them; it must find exactly the words a
// plain walk over the vocabulary finds.
TEST(SearchIndex, TermMatchingAgreesWithAPlainWalk) {
  // The fixed seed gives the same generator output on each run, so a failure can be repeated.
  std::mt19937 rng(51);
  // Few letters, and two that share a class modulo 64, so near words and collisions are common.
  const std::u32string letters = U"abce\u00e1\u0121";
  auto random_word = [&](int shortest, int longest) {
    std::u32string word;
    int length = std::uniform_int_distribution<int>(shortest, longest)(rng);
    for (int i = 0; i < length; ++i)
      word += letters[std::uniform_int_distribution<size_t>(0, letters.size() - 1)(rng)];
    return word;
  };
  // Handles one-byte and two-byte forms, which is enough below U+0800; a letter above that in the
  // list would need another branch. U+0121 becomes C4 A1.
  auto utf8 = [](const std::u32string& word) {
    std::string out;
    for (char32_t c : word) {
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return out;
  };
  Index index;
  std::vector<Findable> records;
  for (int i = 0; i < 300; ++i) records.push_back(in_text(utf8(random_word(1, 11))));
  index.add(records);
  for (int round = 0; round < 200; ++round) {
    // Terms start at four letters because the walk below calls near_word unguarded, while
    // term_scores matches nothing shorter by nearness.
    std::u32string term = random_word(4, 10);
    std::string text = utf8(term);
    Scores expected;
    for (const auto& word : index.vocabulary()) {
      // The cases run from best to worst, so a word that both starts with the term and lies near
      // it counts 3 and not 1.
      double quality = word.text.starts_with(text)                                                     ? 3
                       : word.points.size() > term.size() && word.text.find(text) != std::string::npos ? 2
                       : near_word(term, word.points)                                                  ? 1
                                                                                                       : 0;
      for (const auto& posting : word.postings) {
        // The 2 is the weight of the text field, the one field these records fill. Entries are
        // created only for a match, since a stored zero would make the maps differ.
        if (quality > 0) expected[posting.entry] = std::max(expected[posting.entry], 2 * quality);
      }
    }
    EXPECT_EQ(index.term_scores(text, kAllFields, true), expected) << text;
  }
}

TEST(SearchIndex, FindCombinesClausesFiltersAndOrders) {
  Index index;
  Findable old_quote = titled("Old words", "quote", 10);
  Findable new_quote = titled("New words", "quote", 20);
  Findable dated = titled("Dated", "paper", 5);
  dated.year = 2017;
  // This record has no year, yet year:2017 finds it because the word 20170 starts with those
  // digits.
  Findable undated = titled("Notes 20170", "note", 5);
  Findable split = titled("alpha", "note", 1);
  split.text = "beta";
  index.add({old_quote, new_quote, dated, undated, split, titled("alpha beta", "note", 1),
             titled("alpha", "note", 2)});
  auto find = [&](std::string_view text, uint32_t limit = 100) {
    return index.find(parse_query(text), limit);
  };

  // A blank query finds nothing rather than everything.
  EXPECT_EQ(find(" "), std::vector<uint32_t>{});
  EXPECT_EQ(find("words", 0), std::vector<uint32_t>{});
  // A kind filter alone ranks no entry above another, so the date decides: 20 before 10.
  EXPECT_EQ(find("kind:quote"), (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(find("year:2017"), (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(find("kind:quote words", 1), std::vector<uint32_t>{1});
  // Both terms must match and their scores add: 18 + 18 for entry 5, 18 + 6 for entry 4.
  EXPECT_EQ(find("alpha beta"), (std::vector<uint32_t>{5, 4}));
  // A phrase is found inside one field only, whatever its case.
  EXPECT_EQ(find("\"ALPHA BETA\""), std::vector<uint32_t>{5});
  // Equal scores: newer first, then lower position.
  EXPECT_EQ(find("alpha"), (std::vector<uint32_t>{6, 4, 5}));
  EXPECT_EQ(find("kind:handwriting"), std::vector<uint32_t>{});
}

TEST(SearchIndex, SharedBatchesAnswerAsTheirRecordsDo) {
  // Three batches with words in common, one of them empty; the same batch objects go into two
  // indexes, one of which also takes the first batch twice.
  Findable cited = titled("Figs and honey", "quote", 3);
  cited.byline = "Ann Lee";
  // The host of this link is what site:figs.example has to match below, as the record has no site.
  cited.link = "https://figs.example/post";
  Findable dated = in_text("honey cake from 2017", 5);
  dated.year = 2017;
  const std::vector<std::vector<Findable>> parts = {
      {cited, in_text("ripe figs", 1), by("Lee Honey")},
      {},
      {dated, titled("figs", "note", 1), in_text("figgy pudding", 9), Findable{.kind = "Quote"}},
  };
  Index plain, shared, twice;
  std::vector<std::shared_ptr<const Batch>> batches;
  for (const auto& part : parts) {
    plain.add(part);
    // A batch is built once and then shared as const, so several indexes can hold the same object.
    batches.push_back(std::make_shared<const Batch>(part));
    shared.add_prepared(batches.back());
  }
  for (const auto& batch : batches) twice.add_prepared(batch);
  // The first three batches fill positions 0 to 6, so this copy of entries 0 to 2 lands on 7 to 9.
  twice.add_prepared(batches[0]);

  ASSERT_EQ(shared.count(), plain.count());
  EXPECT_EQ(twice.count(), plain.count() + 3);
  // A fatal check, because the loop below reads both vocabularies by the same index.
  ASSERT_EQ(shared.vocabulary().size(), plain.vocabulary().size());
  for (size_t i = 0; i < plain.vocabulary().size(); ++i) {
    EXPECT_EQ(shared.vocabulary()[i].text, plain.vocabulary()[i].text);
    EXPECT_EQ(shared.vocabulary()[i].postings, plain.vocabulary()[i].postings) << plain.vocabulary()[i].text;
  }
  for (uint32_t at = 0; at < plain.count(); ++at) {
    EXPECT_EQ(shared.entry(at).record, plain.entry(at).record);
    EXPECT_EQ(shared.folded(at), plain.folded(at));
  }
  // Among the plain words, keys and quotes, fgis is a swap of neighbours in figs and so exercises
  // near matching.
  for (const char* text : {"figs", "honey", "author:lee", "site:figs.example", "\"ripe figs\"", "2017",
                           "kind:quote", "fgis", "pudding kind:words"}) {
    auto expected = plain.find(parse_query(text), 100);
    EXPECT_EQ(shared.find(parse_query(text), 100), expected) << text;
    // The second copy of the first batch answers at its own positions, after the rest.
    std::vector<uint32_t> again = expected;
    // Positions below 3 belong to the first batch; with seven entries in plain, a hit at 1 must
    // also appear at 8.
    for (uint32_t at : expected)
      if (at < 3) again.push_back(at + plain.count());
    auto found = twice.find(parse_query(text), 100);
    // Copies tie with their originals and may rank between other hits, so the sets of positions
    // are compared and not their order.
    std::sort(found.begin(), found.end());
    std::sort(again.begin(), again.end());
    EXPECT_EQ(found, again) << text;
  }
}

// Words from several batches share one vocabulary and table; whatever order the batches come in,
// each record must be found by the same queries with the same scores.
TEST(SearchIndex, BatchesAnswerAlikeInAnyOrder) {
  std::mt19937 rng(84);
  // Few letters, so words repeat across batches, some are near others and the table grows a few
  // times.
  const std::string letters = "abcdeo";
  auto word = [&] {
    std::string out;
    int length = std::uniform_int_distribution<int>(1, 7)(rng);
    for (int i = 0; i < length; ++i)
      out += letters[std::uniform_int_distribution<size_t>(0, letters.size() - 1)(rng)];
    return out;
  };
  // The date tells a record apart wherever it lands.
  std::vector<std::vector<Findable>> parts(9);
  double id = 0;
  for (size_t part = 0; part < parts.size(); ++part) {
    // Part 4 stays empty to test a batch without records in the middle; the other eight hold 40
    // each, 320 in total.
    for (size_t n = part == 4 ? 0 : 40; n > 0; --n) {
      Findable record = in_text(word() + " " + word() + " " + word(), ++id);
      record.title = word();
      if (n % 3 == 0) record.byline = word() + " " + word();
      parts[part].push_back(record);
    }
  }
  std::vector<std::shared_ptr<const Batch>> batches;
  for (const auto& part : parts) batches.push_back(std::make_shared<const Batch>(part));
  std::vector<size_t> forward(parts.size());
  for (size_t i = 0; i < forward.size(); ++i) forward[i] = i;
  std::vector<size_t> backward(forward.rbegin(), forward.rend());
  std::vector<size_t> shuffled = forward;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);

  // Positions depend on the order of the batches, so scores are keyed and hits listed by date,
  // which is unique here. Sorting the hits leaves their rank out of the comparison, and the limit
  // of 1000 exceeds the 320 records, so no hit is cut off.
  auto answers = [&](const Index& index, const std::string& text) {
    std::map<double, double> by_record;
    for (const auto& [at, score] : index.term_scores(text, kAllFields, true))
      by_record[index.entry(at).record.date] = score;
    std::vector<double> found;
    for (uint32_t at : index.find(parse_query(text), 1000)) found.push_back(index.entry(at).record.date);
    std::sort(found.begin(), found.end());
    return std::make_pair(by_record, found);
  };
  Index whole;
  std::vector<Findable> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  whole.add(all);
  // The fixed queries cover lengths below and above the four letters that nearness needs.
  // term_scores gets the raw text, so author:ce is read as a key only on the way through find.
  std::vector<std::string> queries = {"a", "ab", "ded", "oooo", "abcde", "author:ce", "boa cad"};
  for (int i = 0; i < 12; ++i) queries.push_back(word());
  for (const auto& order : {forward, backward, shuffled}) {
    Index index;
    for (size_t part : order) index.add_prepared(batches[part]);
    ASSERT_EQ(index.count(), whole.count());
    // Size is compared here, not order, because words are stored as first seen and that changes
    // with the batches.
    EXPECT_EQ(index.vocabulary().size(), whole.vocabulary().size());
    for (const auto& text : queries) EXPECT_EQ(answers(index, text), answers(whole, text)) << text;
    // Postings hold positions, which differ between the two indexes, so each word is looked up by
    // its text and just the number of its entries compared.
    for (const auto& w : whole.vocabulary()) {
      ASSERT_NE(index.postings(w.text), nullptr) << w.text;
      EXPECT_EQ(index.postings(w.text)->size(), w.postings.size()) << w.text;
    }
  }
}

}  // namespace search_index_test
}  // namespace core::search
