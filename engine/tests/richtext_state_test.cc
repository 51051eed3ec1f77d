#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/ds/bytes_slice.h"
#include "engine/state/container_state.h"
#include "engine/text/richtext_container.h"
#include "engine/text/richtext_state.h"
#include "engine/text/text_diff.h"

namespace yerl {
namespace richtext_state_test {

StyleOpRef style(const char* key, std::uint8_t info, Lamport lamport = 100,
                 YerlValue value = YerlValue::boolean(true)) {
  return std::make_shared<const StyleOp>(
      StyleOp{lamport, 1, static_cast<Counter>(lamport), key, std::move(value), info});
}

// Text typed by one peer into one buffer, so neighbouring runs can join.
class Typist {
 public:
  explicit Typist(PeerID peer) : peer_(peer) {}
  void type(RichtextState& s, std::uint64_t entity, const std::string& text) {
    BytesSlice slice = store_.append(text);
    s.insert_text_at_entity_index(entity, slice, IdFull(peer_, counter_, counter_));
    counter_ += static_cast<Counter>(RichtextStateChunk::try_new(slice, {}).value().rle_len());
  }

 private:
  PeerID peer_;
  Counter counter_ = 0;
  AppendOnlyBytes store_;
};

// The chunks as text, anchors shown as [ and ] .
std::string layout(const RichtextState& s) {
  std::string out;
  for (const RichtextStateChunk& c : s.tree()) {
    if (const TextChunk* t = c.text()) {
      out += "(" + std::string(t->text.bytes()) + ")";
    } else {
      out += c.anchor()->anchor_type == AnchorType::Start ? "[" : "]";
    }
  }
  return out;
}

TEST(RichtextState, TypingJoinsOneChunkAndDeletingCutsIt) {
  RichtextState s;
  Typist t(1);
  for (std::uint64_t i = 0; i < 7; ++i) t.type(s, i, std::string(1, static_cast<char>('a' + i)));
  EXPECT_EQ(layout(s), "(abcdefg)");
  DrainResult r = s.drain_by_entity_index(2, 3);
  EXPECT_EQ(r.event_start, 2u);
  EXPECT_EQ(r.event_end, 5u);
  EXPECT_EQ(layout(s), "(ab)(fg)");
  const TextChunk* right = s.tree().get_elem(*s.tree().last_leaf())->text();
  EXPECT_EQ(right->id.counter, 5);
  EXPECT_EQ(right->id.lamport, 5u);
  EXPECT_EQ(s.tree().check_invariants(), "");
}

TEST(RichtextState, MarkPlacesAnchorsAndStylesBetweenThem) {
  RichtextState s;
  Typist t(1);
  t.type(s, 0, "abcd");
  s.mark_with_entity_index(1, 3, style("bold", 0x84));
  EXPECT_EQ(layout(s), "(a)[(bc)](d)");
  EXPECT_EQ(s.len(PosType::Entity), 6u);
  EXPECT_TRUE(s.range_has_style_key(1, 5, "bold"));
  EXPECT_FALSE(s.range_has_style_key(0, 1, "bold"));
  EXPECT_FALSE(s.range_has_style_key(5, 6, "bold"));
  // Ranges follow the insert ops and stop at anchors.
  auto ranges = s.text_entity_ranges(0, 4, PosType::Unicode);
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[1], (TextEntityRange{1, 1, 2, 4, 2}));
  EXPECT_TRUE(s.text_entity_ranges(2, 5, PosType::Unicode).empty());
  EXPECT_EQ(s.id_at_position(3, PosType::Unicode), ID(1, 3));
  EXPECT_EQ(s.id_at_position(4, PosType::Unicode), std::nullopt);
}

TEST(RichtextState, TypedTextSettlesAmongAnchorsByExpandFlags) {
  struct Case {
    const char* name;
    std::uint8_t info;
    YerlValue value;
    std::uint64_t pos;     // Unicode position in "ab" with "b" styled
    std::uint64_t entity;  // where the text goes
  } cases[] = {
      {"after, at end", 0x84, YerlValue::boolean(true), 2, 3},
      {"after, at start", 0x84, YerlValue::boolean(true), 1, 1},
      {"none, at end", 0x80, YerlValue::boolean(true), 2, 4},
      {"before, at start", 0x82, YerlValue::boolean(true), 1, 2},
      {"before but null", 0x82, YerlValue::null(), 1, 1},
      {"before but false", 0x86, YerlValue::boolean(false), 1, 1},
  };
  for (const Case& c : cases) {
    RichtextState s;
    Typist t(1);
    t.type(s, 0, "ab");
    s.mark_with_entity_index(1, 2, style("k", c.info, 100, c.value));
    EXPECT_EQ(s.text_insert_position(c.pos, PosType::Unicode).first, c.entity) << c.name;
    EXPECT_EQ(s.text_insert_position(c.pos, PosType::Unicode).first, c.entity) << c.name << " (cached)";
  }
  // At position 0 of a text that starts with a start anchor.
  RichtextState s;
  Typist t(1);
  t.type(s, 0, "ab");
  s.mark_with_entity_index(0, 2, style("k", 0x82));
  EXPECT_EQ(s.text_insert_position(0, PosType::Unicode).first, 1u);
  RichtextState u;
  t.type(u, 0, "ab");
  u.mark_with_entity_index(0, 2, style("k", 0x84));
  EXPECT_EQ(u.text_insert_position(0, PosType::Unicode).first, 0u);
}

TEST(RichtextState, PositionsInsideCharactersMoveToTheirStart) {
  RichtextState s;
  Typist t(1);
  t.type(s, 0, "a\u00e9\U0001D11Eb");  // 1 + 2 + 4 + 1 bytes, 1 + 1 + 2 + 1 UTF-16 units
  EXPECT_EQ(s.len(PosType::Bytes), 8u);
  EXPECT_EQ(s.len(PosType::Utf16), 5u);
  EXPECT_EQ(s.index_to_event_index(2, PosType::Bytes), 1u);
  EXPECT_EQ(s.index_to_event_index(3, PosType::Utf16), 2u);
  EXPECT_EQ(s.index_to_event_index(4, PosType::Utf16), 3u);
  EXPECT_EQ(s.event_index_to_index(3, PosType::Bytes), 7u);
}

TEST(RichtextState, DeletingAnEndAnchorReportsTheTextThatLostTheStyle) {
  RichtextState s;
  Typist t(1);
  t.type(s, 0, "abcdef");
  s.mark_with_entity_index(1, 3, style("bold", 0x84));  // a[bc]def
  DrainResult r = s.drain_by_entity_index(3, 3);        // "c", "]" and "d"
  ASSERT_TRUE(r.styles_changed);
  EXPECT_EQ(*r.styles_changed, std::make_pair(std::uint64_t{1}, std::uint64_t{2}));
  EXPECT_EQ(layout(s), "(a)[(b)(ef)");
  EXPECT_FALSE(s.range_has_style_key(0, s.len(PosType::Entity), "bold"));
  // Deleting only a start anchor changes no style.
  RichtextState u;
  t.type(u, 0, "abc");
  u.mark_with_entity_index(1, 2, style("bold", 0x84));
  EXPECT_FALSE(u.drain_by_entity_index(1, 1).styles_changed);
  EXPECT_TRUE(u.range_has_style_key(1, 3, "bold"));
}

TEST(RichtextStateDeathTest, DeletingPastTheEndStops) {
  RichtextState s;
  Typist t(1);
  t.type(s, 0, "abcdef");
  EXPECT_DEATH(s.drain_by_entity_index(3, 5), "pos: 3, len: 5, self.len\\(\\): 6");
  RichtextState empty;
  EXPECT_DEATH(empty.mark_with_entity_index(0, 0, style("bold", 0x84)), "Cannot mark an empty tree");
}

TEST(RichtextState, ChunksCarryTheStylesOfTheirRun) {
  RichtextState s;
  Typist t(1);
  t.type(s, 0, "abcde");
  s.mark_with_entity_index(2, 4, style("bold", 0x84, 100));
  s.mark_with_entity_index(4, 5, style("bold", 0x84, 101, YerlValue::string("x")));  // ab[c[d]]e
  s.mark_with_entity_index(5, 6, style("italic", 0x84, 102));                        // ab[c[[d]]]e
  std::vector<std::pair<std::string, StyleAttributes>> got;
  s.for_each_text_chunk([&](const BytesSlice& text, const StyleMeta& meta) {
    got.emplace_back(std::string(text.bytes()), meta.to_attributes());
  });
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], std::make_pair(std::string("ab"), StyleAttributes{}));
  EXPECT_EQ(got[1].second, (StyleAttributes{{"bold", YerlValue::boolean(true)}}));
  EXPECT_EQ(got[2].second,
            (StyleAttributes{{"bold", YerlValue::string("x")}, {"italic", YerlValue::boolean(true)}}));
  EXPECT_EQ(got[3].second, StyleAttributes{});
}

TEST(RichtextContainer, LoaderKeepsTheValueWithoutBuildingTheTree) {
  AppendOnlyBytes store;
  RichtextStateLoader loader;
  auto bold = style("bold", 0x84);
  loader.push(RichtextStateChunk(TextChunk::make(store.append("a"), IdFull(1, 0, 0))));
  loader.push(RichtextStateChunk(StyleAnchor{bold, AnchorType::Start}));
  loader.push(RichtextStateChunk(TextChunk::make(store.append("b"), IdFull(1, 1, 1))));
  loader.push(RichtextStateChunk(StyleAnchor{bold, AnchorType::End}));
  loader.push(RichtextStateChunk(TextChunk::make(store.append("c"), IdFull(1, 2, 2))));
  RichtextContainerState c(ContainerIdx::from_index_and_type(0, ContainerType::Text), std::move(loader));
  EXPECT_EQ(c.get_value(), YerlValue::string("abc"));
  EXPECT_FALSE(c.is_loaded());
  Diff d = c.to_diff();
  EXPECT_TRUE(c.is_loaded());
  std::vector<std::string> inserts;
  for (const auto& item : *d.as_text())
    inserts.push_back(std::string(item.value.as_str()) + (item.attr.empty() ? "" : "*"));
  EXPECT_EQ(inserts, (std::vector<std::string>{"a", "b*", "c"}));
  EXPECT_TRUE(c.state().range_has_style_key(1, 4, "bold"));
}

// Emptiness asks for no chunk at all, loaded or not: style anchors left by deleted text count,
// and the test reads the chunks rather than building the text.
TEST(RichtextContainer, EmptyOnlyWithoutAnyChunk) {
  auto bold = style("bold", 0x84);
  const ContainerIdx idx = ContainerIdx::from_index_and_type(0, ContainerType::Text);
  for (bool load : {false, true}) {
    RichtextStateLoader anchors;
    anchors.push(RichtextStateChunk(StyleAnchor{bold, AnchorType::Start}));
    anchors.push(RichtextStateChunk(StyleAnchor{bold, AnchorType::End}));
    RichtextContainerState only_anchors(idx, std::move(anchors));
    RichtextContainerState nothing(idx, RichtextStateLoader{});
    if (load) {
      only_anchors.state();
      nothing.state();
    }
    EXPECT_EQ(only_anchors.get_value(), YerlValue::string(""));
    EXPECT_FALSE(ContainerState(std::move(only_anchors)).is_state_empty()) << "loaded " << load;
    EXPECT_TRUE(ContainerState(std::move(nothing)).is_state_empty()) << "loaded " << load;
  }
}

TEST(RichtextState, ChunksCutToAnOpSpan) {
  AppendOnlyBytes store;
  RichtextStateChunk text(TextChunk::make(store.append("abcde"), IdFull(5, 10, 10)));
  struct Case {
    IdSpan span;
    std::string got;
  } cases[] = {{IdSpan(5, 12, 20), "cde"},
               {IdSpan(6, 12, 20), ""},
               {IdSpan(5, 15, 20), ""},
               {IdSpan(5, 11, 13), "bc"},
               {IdSpan(5, 12, 10), "bc"}};
  for (const Case& c : cases) {
    std::vector<RichtextStateChunk> out;
    collect_chunk_in_span(c.span, text, out);
    EXPECT_EQ(out.empty() ? "" : std::string(out[0].text()->text.bytes()), c.got);
    if (!out.empty()) {
      EXPECT_EQ(out[0].text()->id.counter, 10 + static_cast<Counter>(c.got[0] - 'a'));
    }
  }
  // Both anchors of the style op at counter 7 cover that counter only.
  auto op = std::make_shared<const StyleOp>(StyleOp{3, 5, 7, "bold", YerlValue::boolean(true), 0x84});
  struct AnchorCase {
    IdSpan span;
    size_t got;
  } anchor_cases[] = {{IdSpan(5, 0, 8), 2}, {IdSpan(5, 7, 8), 2}, {IdSpan(5, 8, 9), 0}, {IdSpan(6, 0, 8), 0}};
  for (const AnchorCase& c : anchor_cases) {
    std::vector<RichtextStateChunk> out;
    for (AnchorType type : {AnchorType::Start, AnchorType::End}) {
      collect_chunk_in_span(c.span, RichtextStateChunk(StyleAnchor{op, type}), out);
    }
    EXPECT_EQ(out.size(), c.got) << c.span.counter.start << ".." << c.span.counter.end;
    for (const RichtextStateChunk& a : out) EXPECT_EQ(a.anchor()->style, op);
  }
}

TextDeltaRope delta(std::vector<TextDeltaRope::Item> items) {
  return TextDeltaRope::from_items(std::move(items));
}

std::string describe(const Diff& d) {
  std::string out;
  for (const auto& item : *d.as_text()) {
    if (item.is_retain()) {
      out += "r" + std::to_string(item.len);
    } else {
      out += item.value_len() ? "i" + std::string(item.value.as_str()) : "";
      if (item.del) out += "d" + std::to_string(item.del);
    }
    for (const auto& [key, value] : item.attr.styles)
      out += "{" + std::string(key.as_str()) + "=" + debug_string(value) + "}";
    out += " ";
  }
  return out;
}

TEST(RichtextContainer, DiffsAppendToAnUnloadedStateOrApplyByEntity) {
  AppendOnlyBytes store;
  auto chunk = [&](const char* text, Counter c) {
    return RichtextStateChunk(TextChunk::make(store.append(text), IdFull(2, c, static_cast<Lamport>(c))));
  };
  const ContainerIdx idx = ContainerIdx::from_index_and_type(0, ContainerType::Text);
  RichtextStateLoader loader;
  loader.push(chunk("abc", 0));
  RichtextContainerState c(idx, std::move(loader));
  c.apply_diff(delta({TextDeltaRope::Item::retain(3), TextDeltaRope::Item::insert(chunk("xy", 3))}));
  EXPECT_FALSE(c.is_loaded());
  EXPECT_EQ(c.get_value(), YerlValue::string("abcxy"));
  c.apply_diff(delta({TextDeltaRope::Item::retain(2), TextDeltaRope::Item::insert(chunk("-", 5))}));
  EXPECT_TRUE(c.is_loaded());
  EXPECT_EQ(c.get_value(), YerlValue::string("ab-cxy"));
  EXPECT_EQ(c.change_count(), 2u);

  // Styling "b-c" by its anchors, then deleting "-".
  auto bold = style("bold", 0x84);
  Diff marked = c.apply_diff_and_convert(
      delta({TextDeltaRope::Item::retain(1),
             TextDeltaRope::Item::insert(RichtextStateChunk(StyleAnchor{bold, AnchorType::Start})),
             TextDeltaRope::Item::retain(3),
             TextDeltaRope::Item::insert(RichtextStateChunk(StyleAnchor{bold, AnchorType::End}))}));
  EXPECT_EQ(describe(marked), "r1 r3{bold=true} ");
  Diff deleted =
      c.apply_diff_and_convert(delta({TextDeltaRope::Item::retain(3), TextDeltaRope::Item::remove(1)}));
  EXPECT_EQ(describe(deleted), "r2 d1 ");
  Diff typed = c.apply_diff_and_convert(
      delta({TextDeltaRope::Item::retain(2), TextDeltaRope::Item::insert(chunk("!", 6))}));
  EXPECT_EQ(describe(typed), "r1 i!{bold=true} ");
  EXPECT_EQ(c.get_value(), YerlValue::string("a!bcxy"));
}

// Deleting the end anchor of a style over text part of which has another style too: each part is
// told the styles it has now, not those of the text just before the deletion.
TEST(RichtextContainer, ALostStyleIsToldPerRunOfTheTextItCovered) {
  AppendOnlyBytes store;
  Counter next = 0;
  auto chunk = [&](const char* text) {
    RichtextStateChunk c(TextChunk::make(store.append(text), IdFull(2, next, static_cast<Lamport>(next))));
    next += static_cast<Counter>(c.rle_len());
    return c;
  };
  auto anchor = [](const StyleOpRef& op, AnchorType type) {
    return TextDeltaRope::Item::insert(RichtextStateChunk(StyleAnchor{op, type}));
  };
  RichtextContainerState c(ContainerIdx::from_index_and_type(0, ContainerType::Text));
  auto bold = style("bold", 0x84, 100), italic = style("italic", 0x84, 200);
  // [bold a b [italic c d ]italic ]bold x
  c.apply_diff(delta({anchor(bold, AnchorType::Start), TextDeltaRope::Item::insert(chunk("ab")),
                      anchor(italic, AnchorType::Start), TextDeltaRope::Item::insert(chunk("cd")),
                      anchor(italic, AnchorType::End), anchor(bold, AnchorType::End),
                      TextDeltaRope::Item::insert(chunk("x"))}));
  Diff unbolded =
      c.apply_diff_and_convert(delta({TextDeltaRope::Item::retain(7), TextDeltaRope::Item::remove(1)}));
  EXPECT_EQ(describe(unbolded), "r2{bold=null} r2{bold=null}{italic=true} ");
}

// Two marks of one key and value side by side: the change shows the text they cover as one
// styled insert, the styles they tell being joined before they reach it.
TEST(RichtextContainer, NeighbouringMarksOfOneValueReachTheChangeAsOneStretch) {
  AppendOnlyBytes store;
  Counter next = 0;
  auto chunk = [&](const char* text) {
    RichtextStateChunk c(TextChunk::make(store.append(text), IdFull(2, next, static_cast<Lamport>(next))));
    next += static_cast<Counter>(c.rle_len());
    return TextDeltaRope::Item::insert(std::move(c));
  };
  auto anchor = [](const StyleOpRef& op, AnchorType type) {
    return TextDeltaRope::Item::insert(RichtextStateChunk(StyleAnchor{op, type}));
  };
  RichtextContainerState c(ContainerIdx::from_index_and_type(0, ContainerType::Text));
  auto first = style("bold", 0x84, 100), second = style("bold", 0x84, 200);
  Diff marked = c.apply_diff_and_convert(
      delta({anchor(first, AnchorType::Start), chunk("abc"), anchor(first, AnchorType::End),
             anchor(second, AnchorType::Start), chunk("de"), anchor(second, AnchorType::End)}));
  EXPECT_EQ(describe(marked), "iabcde{bold=true} ");
}

// A loaded state of 300 two-letter runs, each typed by a peer of its own so that none joins the
// next: enough tree that a dense delta over all of it is applied by one merge and a rebuild.
RichtextContainerState many_runs(AppendOnlyBytes& store) {
  RichtextStateLoader loader;
  for (PeerID p = 1; p <= 300; ++p) {
    loader.push(RichtextStateChunk(TextChunk::make(store.append("ab"), IdFull(p, 0, 0))));
  }
  RichtextContainerState c(ContainerIdx::from_index_and_type(0, ContainerType::Text), std::move(loader));
  c.state();
  return c;
}

TEST(RichtextContainer, DenseDeltaOnPlainTextKeepsEveryRunAndItsIds) {
  AppendOnlyBytes store;
  RichtextContainerState c = many_runs(store);
  // Every "b" goes, and a letter of peer 500 goes in after every tenth run.
  std::vector<TextDeltaRope::Item> items;
  for (Counter i = 0; i < 300; ++i) {
    items.push_back(TextDeltaRope::Item::retain(1));
    if (i % 10 == 9) {
      items.push_back(TextDeltaRope::Item::replace(
          RichtextStateChunk(TextChunk::make(store.append("+"), IdFull(500, i, 0))), {}, 1));
    } else {
      items.push_back(TextDeltaRope::Item::remove(1));
    }
  }
  c.apply_diff(delta(std::move(items)));
  std::string want;
  for (int i = 0; i < 300; ++i) want += i % 10 == 9 ? "a+" : "a";
  EXPECT_EQ(c.get_value(), YerlValue::string(want));
  const RichtextState& s = c.state();
  EXPECT_EQ(s.len(PosType::Entity), want.size());
  EXPECT_EQ(s.tree().check_invariants(), "");
  PeerID peer = 1;
  for (const RichtextStateChunk& chunk : s.tree()) {
    const TextChunk* t = chunk.text();
    ASSERT_NE(t, nullptr);
    if (t->id.peer == 500) continue;
    EXPECT_EQ(t->id, IdFull(peer, 0, 0));
    EXPECT_EQ(std::string(t->text.bytes()), "a");
    ++peer;
  }
  EXPECT_EQ(peer, 301u);
}

TEST(RichtextContainerDeathTest, DenseDeltaPastTheEndStopsSayingWhichItemRanOver) {
  // The same delete run past the text: on plain text the one-pass merge finds it, on styled text
  // the edit-by-edit path does.
  auto run_over = [](bool styled) {
    AppendOnlyBytes store;
    RichtextContainerState c = many_runs(store);
    if (styled) c.state().annotate_style_range(0, 1, style("bold", 0x84));
    std::vector<TextDeltaRope::Item> items;
    for (int i = 0; i < 299; ++i) {
      items.push_back(TextDeltaRope::Item::retain(1));
      items.push_back(TextDeltaRope::Item::remove(1));
    }
    items.push_back(TextDeltaRope::Item::retain(1));
    items.push_back(TextDeltaRope::Item::remove(2));
    c.apply_diff(delta(std::move(items)));
  };
  EXPECT_DEATH(run_over(false), "Delta delete exceeds source length");
  EXPECT_DEATH(run_over(true), "pos: 300, len: 2, self.len\\(\\): 301");
}

// Edits as the document makes them: every character and every deletion takes the next counter,
// typed text goes into one buffer and carries its length in scalars, so typing on at the end of
// the last run takes the in-place path. A plain model of the characters and their ids is kept
// beside it. With `typing_path` the edits go as a keystroke's do: first the shortcut that grows
// the last run over the stored bytes, the general insert only when it refuses.
class ModelledText {
 public:
  struct Char {
    std::string utf8;
    Counter counter;
  };

  void type(std::uint64_t pos, const std::vector<std::string>& chars) {
    std::string text;
    for (const std::string& c : chars) text += c;
    BytesSlice slice = store_.append(text);
    const IdFull id(7, counter_, static_cast<Lamport>(counter_));
    if (!typing_path || !state.extend_typed(pos, slice.spot(), id, chars.size())) {
      state.insert_text_at_entity_index(pos, slice, id, chars.size());
    }
    for (std::size_t i = 0; i < chars.size(); ++i) {
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(pos + i), Char{chars[i], counter_++});
    }
  }

  // Deletes as the handler does: the runs first, then each run by its entity range, last first.
  // On the typing path a delete inside one run is first cut where it is found, and the run it
  // answers must be the one the model holds there.
  void erase(std::uint64_t pos, std::uint64_t len) {
    if (typing_path) {
      if (std::optional<TextEntityRange> run = state.cut_plain_run(pos, len)) {
        ASSERT_EQ(run->entity_start, pos);
        ASSERT_EQ(run->entity_end, pos + len);
        ASSERT_EQ(run->event_len, len);
        for (std::uint64_t k = 0; k < len; ++k) {
          ASSERT_EQ(run->counter + static_cast<Counter>(k), model[pos + k].counter) << "at " << pos;
        }
        ++cut_in_place;
        forget(pos, len);
        return;
      }
    }
    std::vector<TextEntityRange> ranges = state.text_entity_ranges(pos, len, PosType::Unicode);
    std::uint64_t covered = 0;
    for (const TextEntityRange& r : ranges) {
      for (std::uint64_t k = 0; k < r.event_len; ++k) {
        ASSERT_EQ(r.counter + static_cast<Counter>(k), model[pos + covered + k].counter) << "at " << pos;
      }
      covered += r.event_len;
    }
    ASSERT_EQ(covered, len);
    if (typing_path) ASSERT_GT(ranges.size(), 1u) << "one run at " << pos << " was not cut in place";
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
      state.drain_by_entity_index(it->entity_start, it->entity_end - it->entity_start);
    }
    forget(pos, len);
  }

  // The state holds the model's characters with their ids, and every cached length agrees.
  void expect_matches() const {
    std::string text;
    std::uint64_t utf16 = 0;
    for (const Char& c : model) {
      text += c.utf8;
      utf16 += c.utf8.size() == 4 ? 2 : 1;
    }
    ASSERT_EQ(state.to_string(), text);
    EXPECT_EQ(state.len(PosType::Unicode), model.size());
    EXPECT_EQ(state.len(PosType::Entity), model.size());
    EXPECT_EQ(state.len(PosType::Bytes), text.size());
    EXPECT_EQ(state.len(PosType::Utf16), utf16);
    std::size_t i = 0;
    for (const RichtextStateChunk& chunk : state.tree()) {
      const TextChunk* t = chunk.text();
      ASSERT_NE(t, nullptr);
      for (std::int32_t k = 0; k < t->unicode_len; ++k, ++i) {
        ASSERT_EQ(t->id.counter + k, model[i].counter) << "character " << i;
      }
    }
    EXPECT_EQ(state.tree().check_invariants(), "");
  }

  RichtextState state;
  std::vector<Char> model;
  bool typing_path = false;
  int cut_in_place = 0;  // deletes the typing path cut where it found them

 private:
  void forget(std::uint64_t pos, std::uint64_t len) {
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(pos),
                model.begin() + static_cast<std::ptrdiff_t>(pos + len));
    counter_ += static_cast<Counter>(len);
  }

  Counter counter_ = 0;
  AppendOnlyBytes store_;
};

void type_and_backspace_at_random(bool typing_path) {
  const std::vector<std::string> alphabet = {"a", "b", "é", "€", "😀", "z"};
  std::mt19937 rng(12345);
  auto pick = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n)(rng); };
  ModelledText m;
  m.typing_path = typing_path;
  std::uint64_t cursor = 0;
  for (int step = 0; step < 2500; ++step) {
    const std::uint64_t n = m.model.size();
    const std::uint64_t roll = pick(99);
    if (roll < 8) cursor = pick(n);  // the writer moves elsewhere
    if (roll < 60 || n == 0) {
      std::vector<std::string> chars;
      for (std::uint64_t k = 0, len = roll % 7 == 0 ? 1 + pick(3) : 1; k < len; ++k) {
        chars.push_back(alphabet[pick(alphabet.size() - 1)]);
      }
      m.type(cursor, chars);
      cursor += chars.size();
    } else if (roll < 90 && cursor > 0) {
      const std::uint64_t len = std::min<std::uint64_t>(cursor, roll % 5 == 0 ? 1 + pick(4) : 1);
      m.erase(cursor - len, len);  // backspace
      cursor -= len;
    } else if (cursor < n) {
      m.erase(cursor, std::min<std::uint64_t>(n - cursor, 1 + pick(2)));  // delete forward
    }
    if (::testing::Test::HasFatalFailure()) return;
    // Lengths are read between edits, as the handler reads them before each one.
    ASSERT_EQ(m.state.len(PosType::Unicode), m.model.size()) << "step " << step;
    if (step % 50 == 0) {
      m.expect_matches();
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  m.expect_matches();
  if (typing_path) EXPECT_GT(m.cut_in_place, 300);
  // A copy holds the same text with caches brought up to date.
  RichtextState copy(m.state);
  EXPECT_EQ(copy.to_string(), m.state.to_string());
  EXPECT_EQ(copy.len(PosType::Utf16), m.state.len(PosType::Utf16));
  EXPECT_EQ(copy.tree().check_invariants(), "");
}

TEST(RichtextState, TypingAndBackspacingKeepContentIdsAndLengths) {
  for (bool typing_path : {false, true}) {
    SCOPED_TRACE(typing_path ? "keystroke shortcuts" : "general edits");
    type_and_backspace_at_random(typing_path);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(RichtextState, TypingJoinsTheLastRunOnlyWhenItContinuesIt) {
  struct Case {
    const char* name;
    Counter counter;  // of the second text; the first "ab" has 0 and 1
    Lamport lamport;
    PeerID peer;
    bool same_buffer;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"continues", 2, 2, 7, true, "(abc)"},       {"counter gap", 3, 3, 7, true, "(ab)(c)"},
      {"lamport gap", 2, 5, 7, true, "(ab)(c)"},   {"other peer", 2, 2, 8, true, "(ab)(c)"},
      {"other buffer", 2, 2, 7, false, "(ab)(c)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppendOnlyBytes store;
    RichtextState s;
    s.insert_text_at_entity_index(0, store.append("ab"), IdFull(7, 0, 0), 2);
    BytesSlice next = c.same_buffer ? store.append("c") : BytesSlice::from_bytes("c");
    s.insert_text_at_entity_index(2, next, IdFull(c.peer, c.counter, c.lamport), 1);
    EXPECT_EQ(layout(s), c.want);
    EXPECT_EQ(s.len(PosType::Unicode), 3u);
    EXPECT_EQ(s.tree().check_invariants(), "");
  }
}

TEST(RichtextState, DeletingARunsHeadKeepsTheRestWithItsIds) {
  ModelledText m;
  m.type(0, {"a", "b", "c", "d", "e"});
  m.type(5, {"x", "y"});  // continues the run: counters 5 and 6
  m.erase(0, 2);          // the head of the run
  m.expect_matches();
  EXPECT_EQ(layout(m.state), "(cdexy)");
  const TextChunk* t = m.state.tree().get_elem(*m.state.tree().first_leaf())->text();
  EXPECT_EQ(t->id.counter, 2);
  EXPECT_EQ(t->id.lamport, 2u);
  m.erase(0, 1);
  m.type(0, {"q"});
  m.expect_matches();
}

// The cursor cache answers positions in the run typed last without walking the tree; a copy
// starts without the cache and walks. They agree with style anchors before or around the run
// (scalar and entity positions then differ) and without any.
TEST(RichtextState, CachedPositionsAgreeWithAWalkOfTheTree) {
  struct Case {
    const char* name;
    std::uint64_t mark_start, mark_end;  // entities of "abcdef" marked; equal for no mark
    std::uint64_t typed_at;              // the entity where "wxyz" is typed, a key at a time
  };
  const std::vector<Case> cases = {
      {"no anchors", 0, 0, 4},
      {"anchors before the run", 1, 3, 7},      // a[bc]de|f
      {"run inside the marked text", 1, 5, 4},  // a[bc|de]f
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RichtextState s;
    Typist t(1);
    t.type(s, 0, "abcdef");
    if (c.mark_end > c.mark_start) s.mark_with_entity_index(c.mark_start, c.mark_end, style("bold", 0x84));
    for (std::uint64_t k = 0; k < 4; ++k)
      t.type(s, c.typed_at + k, std::string(1, static_cast<char>('w' + k)));
    const RichtextState walked(s);
    const std::uint64_t n = s.len(PosType::Unicode);
    ASSERT_EQ(n, 10u);
    for (std::uint64_t pos = 0; pos < n; ++pos) {
      for (std::uint64_t len = 1; len <= 3 && pos + len <= n; ++len) {
        EXPECT_EQ(s.text_entity_ranges(pos, len, PosType::Unicode),
                  walked.text_entity_ranges(pos, len, PosType::Unicode))
            << "at " << pos << " for " << len;
      }
    }
    // A cut inside the typed run reports where it was in scalars.
    RichtextState reference(walked);
    const DrainResult cut = s.drain_by_entity_index(c.typed_at + 1, 2);
    const DrainResult want = reference.drain_by_entity_index(c.typed_at + 1, 2);
    EXPECT_EQ(cut.event_start, want.event_start);
    EXPECT_EQ(cut.event_end, want.event_end);
    EXPECT_EQ(s.to_string(), reference.to_string());
    EXPECT_EQ(s.tree().check_invariants(), "");
  }
}

}  // namespace richtext_state_test
}  // namespace yerl
