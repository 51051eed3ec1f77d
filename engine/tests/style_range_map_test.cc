/*
 * Checks how style ops on the same key are resolved and how styled runs follow edits of the text.
 * A StyleRangeMap splits the text's positions into runs, each with a length and its Styles;
 * annotate cuts runs, while insert and remove resize them. Styles keeps the ops of each key and
 * picks a winner, and the range queries answer from those winners. Ranges are half-open, so a run
 * that ends at 4 does not cover position 4.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/text/style.h"
#include "engine/text/style_range_map.h"

namespace yerl {
namespace style_range_map_test {

// Every op carries the flag that the config test below expects for "bold", whatever its key, so
// only the key, stamp and value tell ops apart.
StyleOpRef op(const char* key, Lamport lamport, PeerID peer, YerlValue value = YerlValue::boolean(true)) {
  return std::make_shared<const StyleOp>(StyleOp{lamport, peer, 0, key, std::move(value), 0x84});
}

// (start, len, number of style keys) of every run below `limit`.
std::vector<std::vector<std::uint64_t>> runs(const StyleRangeMap& m, std::uint64_t limit = 1000) {
  std::vector<std::vector<std::uint64_t>> out;
  m.for_each_run([&](std::uint64_t start, const StyleRange& r) {
    // Cuts the run that crosses `limit`, since the last one is huge: after a style that ends at 7
    // it shows as 993 long. The last number counts keys, so two "bold" ops in a run still give 1.
    if (start < limit) out.push_back({start, std::min(r.len, limit - start), r.styles.size()});
  });
  return out;
}

TEST(StyleConfig, FlagsFollowExpandKindAndRemoval) {
  StyleConfigMap config = StyleConfigMap::default_rich_text_config();
  config.insert("both", ExpandType::Both);
  config.insert("before", ExpandType::Before);
  struct Case {
    const char* key;
    bool unmark;
    std::optional<std::uint8_t> flag;
  } cases[] = {
      {"bold", false, 0x84},           {"bold", true, 0x84},
      {"link", false, 0x80},           {"link", true, 0x86},
      {"both", false, 0x86},           {"both", true, 0x80},
      {"before", false, 0x82},         {"before", true, 0x82},
      {"comment:abc", false, 0x80},    {":x", false, std::nullopt},
      {"shadow", false, std::nullopt},
  };
  // Unmarking swaps the flags of keys that expand on both sides or on neither: "both" goes from
  // 0x86 to 0x80 and "link" from 0x80 to 0x86. Keys that expand on one side keep theirs.
  for (const Case& c : cases) EXPECT_EQ(config.get_style_flag(c.key, c.unmark), c.flag) << c.key;
  // A default catches keys without a config of their own: ":x" had no flag and now gets the one
  // for After.
  config.set_default(ExpandType::After);
  EXPECT_EQ(config.get_style_flag(":x", false), 0x84);
}

TEST(Styles, WinnerIsLatestLamportThenGreaterPeer) {
  Styles s;
  s.insert(op("bold", 5, 2, YerlValue::string("p2")));
  // Same lamport but a smaller peer, so it loses although it was inserted later.
  s.insert(op("bold", 5, 1, YerlValue::string("p1")));
  EXPECT_TRUE(s.has_key_value("bold", YerlValue::string("p2")));
  s.insert(op("bold", 6, 1, YerlValue::null()));
  EXPECT_TRUE(s.has_key_value("bold", YerlValue::null()));
  // Losing ops are kept beside the winner, and a null value can win like any other.
  EXPECT_EQ(s.get("bold")->size(), 3u);
  EXPECT_TRUE(s.to_meta().items.at("bold").value.is_null());

  Styles t;
  t.insert(op("bold", 5, 1, YerlValue::string("p1")));
  // `t` holds a separately built op with the same stamp as one in `s`, so the match does not
  // depend on the pointer.
  Styles both = s.intersect(t);
  EXPECT_EQ(both.get("bold")->size(), 1u);
  EXPECT_FALSE(both == s);
}

TEST(StyleRangeMap, NewMapIsOneStyleFreeRun) {
  StyleRangeMap m;
  // This is 2^62 - 1.
  EXPECT_EQ(m.total_len(), 4611686018427387903u);
  EXPECT_TRUE(m.styles_at(12345).empty());
  // Before the first style, inserts and deletes change nothing.
  EXPECT_TRUE(m.insert(3, 4).empty());
  m.remove(0, 2);
  EXPECT_EQ(m.total_len(), StyleRangeMap::kInitialLen);
}

TEST(StyleRangeMap, AnnotateCutsRunsAtBothEnds) {
  StyleRangeMap m;
  auto bold = op("bold", 1, 1);
  m.annotate(3, 7, bold);
  EXPECT_EQ(runs(m), (std::vector<std::vector<std::uint64_t>>{{0, 3, 0}, {3, 4, 1}, {7, 993, 0}}));
  // The range matches an existing run, so nothing is cut and the op joins the one already there.
  m.annotate(3, 7, op("bold", 2, 1));
  EXPECT_EQ(m.styles_at(4).get("bold")->size(), 2u);
}

TEST(StyleRangeMap, InsertTakesTheStylesSharedByBothSides) {
  // Runs: [0,1) none, [1,4) bold, [4,..) none: "abc" with b bold after marking.
  struct Case {
    std::uint64_t pos;
    bool bold;
  } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, false}};
  // Each case gets a new map, because an insertion would shift the positions of the next. At 1 and
  // 4 only one neighbour is bold, so the new text is plain.
  for (const Case& c : cases) {
    StyleRangeMap m;
    m.annotate(1, 4, op("bold", 1, 1));
    Styles got = m.insert(c.pos, 1);
    EXPECT_EQ(got.get("bold") != nullptr, c.bold) << c.pos;
    EXPECT_EQ(m.styles_at(c.pos).get("bold") != nullptr, c.bold) << c.pos;
    EXPECT_EQ(m.total_len(), StyleRangeMap::kInitialLen + 1);
  }
  // Between a bold run and an italic run the new text gets neither.
  StyleRangeMap m;
  m.annotate(0, 2, op("bold", 1, 1));
  m.annotate(2, 4, op("italic", 2, 1));
  EXPECT_TRUE(m.insert(2, 1).empty());
  // Bold, the plain insertion, italic and the rest: four runs below 6.
  EXPECT_EQ(runs(m, 6).size(), 4u);
}

TEST(StyleRangeMap, TypingAtABoundaryGrowsTheRunWhoseStylesItTakes) {
  // Typed one entity at a time just before a bold run's start, and just after its end: the text
  // joins the run on the side whose styles it takes, so the runs stay three.
  StyleRangeMap m;
  m.annotate(1, 4, op("bold", 1, 1));
  for (std::uint64_t i = 0; i < 5; ++i) EXPECT_TRUE(m.insert(1 + i, 1).empty());
  // The first five insertions grew the plain run from 1 to 6 and moved bold to [6, 9), so its end
  // is now at 9.
  for (std::uint64_t i = 0; i < 5; ++i) EXPECT_TRUE(m.insert(9 + i, 1).empty());
  EXPECT_EQ(runs(m, 20), (std::vector<std::vector<std::uint64_t>>{{0, 6, 0}, {6, 3, 1}, {9, 11, 0}}));
}

TEST(StyleRangeMap, RemoveShortensOrDropsRuns) {
  StyleRangeMap m;
  m.annotate(3, 7, op("bold", 1, 1));
  m.remove(4, 6);
  // Two of the four bold positions are gone, and the run behind moves from 7 to 5.
  EXPECT_EQ(runs(m, 10), (std::vector<std::vector<std::uint64_t>>{{0, 3, 0}, {3, 2, 1}, {5, 5, 0}}));
  m.remove(2, 6);
  // Removing [2, 6) swallows the bold run [3, 5) and one position on either side. The two plain
  // runs that now touch stay separate.
  EXPECT_EQ(runs(m, 10), (std::vector<std::vector<std::uint64_t>>{{0, 2, 0}, {2, 8, 0}}));
  EXPECT_FALSE(m.range_has_style_key(0, 5, "bold"));
}

TEST(StyleRangeMap, RangeQueries) {
  StyleRangeMap m;
  m.annotate(2, 6, op("bold", 1, 1));
  // Where the two overlap, in [4, 6), the null has the later lamport and wins.
  m.annotate(4, 8, op("bold", 2, 1, YerlValue::null()));
  EXPECT_TRUE(m.range_has_style_key(0, 3, "bold"));
  // Touching any part of a styled run is enough, but the end is exclusive, so [0, 2) misses the
  // run that starts at 2.
  EXPECT_FALSE(m.range_has_style_key(0, 2, "bold"));
  EXPECT_TRUE(m.range_has_style_key_value(2, 4, "bold", YerlValue::boolean(true)));
  // Here the whole range must have the value, and position 4 already resolves to null.
  EXPECT_FALSE(m.range_has_style_key_value(2, 5, "bold", YerlValue::boolean(true)));
  EXPECT_TRUE(m.range_has_style_key_value(4, 8, "bold", YerlValue::null()));
  EXPECT_TRUE(m.styles_of_single_run(2, 4).has_value());
  // Position 4 begins another run, so there is no single set of styles to return.
  EXPECT_FALSE(m.styles_of_single_run(2, 5).has_value());
  EXPECT_TRUE(m.get_styles_for_insert(3).items.count("bold"));
  EXPECT_TRUE(m.get_styles_for_insert(2).empty());
}

}  // namespace style_range_map_test
}  // namespace yerl
