/*
 * Checks composing and transforming of event diffs for lists, text, maps, trees and counters.
 * Lists and text are tested by law: small reference functions apply a delta to a plain vector, and
 * random deltas must give the same result by either route. Composing a with b must equal applying
 * a and then b; transforming must make both orders of two concurrent deltas converge. Fixed cases
 * cover the order of inserts, the joining of items and the handling of unequal kinds. The random
 * generators have fixed seeds, so a failing round can be repeated.
 */
#include "engine/event/diff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace yerl {
namespace event_diff_test {

using Item = ListDiff::Item;

ValueOrHandler v(int64_t n) { return ValueOrHandler::from_value(YerlValue::i64(n)); }

ListDeltaValue vals(std::initializer_list<int64_t> ns) {
  ListDeltaValue out;
  for (int64_t n : ns) out.push_back(v(n));
  return out;
}

// Applies a list delta to a sequence of numbers; positions past the end are a test failure.
std::vector<int64_t> apply_delta(const std::vector<int64_t>& src, const ListDiff& delta) {
  std::vector<int64_t> out;
  size_t pos = 0;
  for (const Item& item : delta) {
    if (item.is_retain()) {
      EXPECT_LE(pos + item.len, src.size());
      for (uint64_t i = 0; i < item.len && pos < src.size(); ++i) out.push_back(src[pos++]);
    } else {
      for (const ValueOrHandler& x : item.value) out.push_back(*x.value()->as_i64());
      EXPECT_LE(pos + item.del, src.size());
      pos = std::min<size_t>(src.size(), pos + item.del);
    }
  }
  // What the delta does not mention is kept, so trailing retains may be left out without changing
  // the result.
  out.insert(out.end(), src.begin() + pos, src.end());
  return out;
}

// A random delta over a sequence of `len` elements; inserted values are unique per call.
ListDiff random_delta(std::mt19937& rng, size_t len, int64_t& next_value) {
  ListDiff d;
  size_t pos = 0;
  while (true) {
    int choice = static_cast<int>(rng() % 4);
    // `pos` counts source elements used by retains and deletes; inserts do not move it. The `left
    // > 0` tests keep the delta within the source and also prevent a remainder by zero. When they
    // fail, the loop simply draws again.
    size_t left = len - pos;
    if (choice == 0) {
      ListDeltaValue ins;
      size_t n = 1 + rng() % 3;
      for (size_t i = 0; i < n; ++i) ins.push_back(v(next_value++));
      d.push_insert(ins, {});
    } else if (choice == 1 && left > 0) {
      size_t n = 1 + rng() % left;
      d.push_retain(n, {});
      pos += n;
    } else if (choice == 2 && left > 0) {
      size_t n = 1 + rng() % std::min<size_t>(left, 3);
      d.push_delete(n);
      pos += n;
    } else if (choice == 3) {
      break;
    }
  }
  return d;
}

TEST(EventDiff, ListComposeMatchesApplyingBothInTurn) {
  std::mt19937 rng(7);
  // Shared by every call, so no inserted value repeats or equals a base element (0..6), and a
  // wrong order cannot pass unnoticed.
  int64_t next = 1000;
  for (int round = 0; round < 300; ++round) {
    std::vector<int64_t> base;
    for (size_t i = 0, n = rng() % 8; i < n; ++i) base.push_back(static_cast<int64_t>(i));
    ListDiff a = random_delta(rng, base.size(), next);
    std::vector<int64_t> mid = apply_delta(base, a);
    // The second delta is made for the length of `mid`, because its positions refer to the result
    // of the first.
    ListDiff b = random_delta(rng, mid.size(), next);
    Diff da(a);
    da.compose_ref(Diff(b));
    ASSERT_EQ(apply_delta(base, *da.as_list()), apply_delta(mid, b)) << "round " << round;
  }
}

TEST(EventDiff, ListTransformConverges) {
  std::mt19937 rng(11);
  int64_t next = 1000;
  for (int round = 0; round < 500; ++round) {
    std::vector<int64_t> base;
    for (size_t i = 0, n = rng() % 8; i < n; ++i) base.push_back(static_cast<int64_t>(i));
    ListDiff a = random_delta(rng, base.size(), next);
    ListDiff b = random_delta(rng, base.size(), next);
    Diff b_after_a(b);
    // The flags must be opposite. Where both insert at one position, b gives way and a keeps its
    // place, so both orders put a's elements first. With equal flags the two sides would disagree.
    b_after_a.transform(Diff(a), false);
    Diff a_after_b(a);
    a_after_b.transform(Diff(b), true);
    ASSERT_EQ(apply_delta(apply_delta(base, a), *b_after_a.as_list()),
              apply_delta(apply_delta(base, b), *a_after_b.as_list()))
        << "round " << round;
  }
}

TEST(EventDiff, ListTransformCases) {
  // Two inserts at 0: without preference the other's insert goes first.
  Diff self(ListDiff::from_items({Item::insert(vals({1}))}));
  Diff other(ListDiff::from_items({Item::insert(vals({7, 8}))}));
  Diff lose = self;
  lose.transform(other, false);
  EXPECT_EQ(lose.as_list()->items(), (std::vector<Item>{Item::retain(2), Item::insert(vals({1}))}));
  Diff win = self;
  win.transform(other, true);
  // With preference the insert stays at 0. The other's two elements follow it, and a retain over
  // them would be a trailing one.
  EXPECT_EQ(win.as_list()->items(), (std::vector<Item>{Item::insert(vals({1}))}));

  // Deleting what the other already deleted leaves nothing; trailing plain retains go too.
  Diff dup(ListDiff::from_items({Item::retain(1), Item::remove(3), Item::retain(4)}));
  dup.transform(Diff(ListDiff::from_items({Item::retain(1), Item::remove(3)})), false);
  EXPECT_TRUE(dup.is_empty());

  Diff trailing(ListDiff::from_items({Item::retain(4)}));
  trailing.transform(Diff(ListDiff()), false);
  EXPECT_TRUE(trailing.as_list()->empty());
}

TEST(EventDiff, TextTransformDropsStylesOfDeletedText) {
  TextMeta bold;
  bold.styles.emplace(InternalString("bold"), YerlValue::boolean(true));
  using TItem = EventTextDelta::Item;
  // The style covers positions 2..4 and the other side deletes 1..6, so no styled text survives.
  // What remains is a plain retain over position 0, which is dropped as trailing.
  Diff self(EventTextDelta::from_items({TItem::retain(2), TItem::retain(3, bold)}));
  Diff other(EventTextDelta::from_items({TItem::retain(1), TItem::remove(6)}));
  self.transform(other, false);
  EXPECT_TRUE(self.as_text()->empty());

  Diff ins(EventTextDelta::from_items({TItem::retain(1), TItem::insert(StringSlice(std::string("x😀")))}));
  Diff ins_other(EventTextDelta::from_items({TItem::insert(StringSlice(std::string("ab")))}));
  ins.transform(ins_other, false);
  auto items = ins.as_text()->items();
  ASSERT_EQ(items.size(), 2u);
  // The insert sat after 1 character, and the other side puts 2 in front of it: 1 + 2 = 3.
  EXPECT_EQ(items[0].len, 3u);
  EXPECT_EQ(items[1].value.as_str(), "x😀");
}

// An initializer list would copy the items, and a copied string keeps no spare room.
std::vector<EventTextDelta::Item> moved_in(EventTextDelta::Item a, EventTextDelta::Item b) {
  std::vector<EventTextDelta::Item> out;
  out.push_back(std::move(a));
  out.push_back(std::move(b));
  return out;
}

StringSlice owned(size_t len, size_t room) {
  std::string s(len, 'o');
  // Reserved before the move into the slice, as the spare capacity is what the joining cases
  // depend on.
  s.reserve(room);
  return StringSlice(std::move(s));
}

// Text joins only where no text is copied: slices that meet in one buffer, or an owned string
// with spare room for the other's bytes.
TEST(EventDiff, TextItemsJoinOnlyWithoutCopying) {
  using TItem = EventTextDelta::Item;
  TextMeta bold;
  bold.styles.emplace(InternalString("bold"), YerlValue::boolean(true));
  const BytesSlice buffer = BytesSlice::from_bytes("abcd");
  // Same text in different storage: slices of the two buffers must not join just because their
  // offsets fit.
  const BytesSlice other_buffer = BytesSlice::from_bytes("abcd");
  // Made afresh for each run: a copied string keeps no spare room.
  using Make = std::vector<TItem> (*)(const BytesSlice&, const BytesSlice&, const TextMeta&);
  // `items` is the number left after pushing. The lambdas capture nothing, so that they convert to
  // the plain function pointer `Make`; that is why the buffers and the style come in as arguments.
  const struct {
    const char* name;
    Make pushed;
    size_t items;
  } cases[] = {
      {"touching slices",
       [](const BytesSlice& b, const BytesSlice&, const TextMeta&) {
         return std::vector<TItem>{TItem::insert(StringSlice(b.slice(0, 2))),
                                   TItem::insert(StringSlice(b.slice(2, 4)))};
       },
       1},
      {"other attributes",
       [](const BytesSlice& b, const BytesSlice&, const TextMeta& bold) {
         return std::vector<TItem>{TItem::insert(StringSlice(b.slice(0, 2))),
                                   TItem::insert(StringSlice(b.slice(2, 4)), bold)};
       },
       2},
      {"two buffers",
       [](const BytesSlice& b, const BytesSlice& other, const TextMeta&) {
         return std::vector<TItem>{TItem::insert(StringSlice(b.slice(0, 2))),
                                   TItem::insert(StringSlice(other.slice(2, 4)))};
       },
       2},
      {"slice then owned",
       [](const BytesSlice& b, const BytesSlice&, const TextMeta&) {
         // The first item is a slice and the second has storage of its own, so one item for both
         // would mean copying text.
         return std::vector<TItem>{TItem::insert(StringSlice(b.slice(0, 2))), TItem::insert(owned(1, 32))};
       },
       2},
      {"owned without room",
       [](const BytesSlice&, const BytesSlice&, const TextMeta&) {
         // 20 bytes in a string reserved for 20 leave no promised room for one more. The next case
         // reserves 32, so the 21 bytes fit and the items join.
         return moved_in(TItem::insert(owned(20, 20)), TItem::insert(owned(1, 1)));
       },
       2},
      {"owned with room",
       [](const BytesSlice&, const BytesSlice&, const TextMeta&) {
         return moved_in(TItem::insert(owned(20, 32)), TItem::insert(owned(1, 1)));
       },
       1},
      {"two pure deletes",
       [](const BytesSlice&, const BytesSlice&, const TextMeta&) {
         return std::vector<TItem>{TItem::remove(2), TItem::remove(3)};
       },
       1},
      {"nothing covered",
       [](const BytesSlice&, const BytesSlice&, const TextMeta& bold) {
         // Items of length zero must vanish. If the empty retain were kept, its different style
         // would make it an item of its own.
         return std::vector<TItem>{TItem::retain(2), TItem::retain(0, bold), TItem::insert(owned(0, 0))};
       },
       1},
  };
  for (const auto& c : cases) {
    for (const bool by_push_insert : {false, true}) {
      EventTextDelta d;
      // The items are made anew in each run, because the loop moves them into the delta.
      for (TItem& item : c.pushed(buffer, other_buffer, bold)) {
        // Pure inserts take the route under test. Retains and deletes go through push in both
        // runs, and the item count must not depend on the route.
        if (by_push_insert && item.is_replace() && item.del == 0) {
          d.push_insert(std::move(item.value), std::move(item.attr));
        } else {
          d.push(std::move(item));
        }
      }
      EXPECT_EQ(d.items().size(), c.items) << c.name << (by_push_insert ? " by push_insert" : " by push");
    }
  }

  // An insert into a slice is handed back; an owned string with room takes it inside.
  for (const bool as_slice : {true, false}) {
    EventTextDelta d;
    d.push_insert(as_slice ? StringSlice(buffer.slice(0, 2)) : owned(2, 32), {});
    // Inserts X after the first of two characters. The slice has to be split around it, giving
    // three items, whereas the owned string has room for 32 bytes and takes X in.
    d.compose(EventTextDelta::from_items({TItem::retain(1), TItem::insert(StringSlice(std::string("X")))}));
    std::vector<std::string> texts;
    for (const TItem& item : d) texts.push_back(std::string(item.value.as_str()));
    EXPECT_EQ(texts,
              as_slice ? (std::vector<std::string>{"a", "X", "b"}) : (std::vector<std::string>{"oXo"}));
  }
}

TEST(EventDiff, ChopRemovesOnlyTrailingRetainsWithoutStyles) {
  using TItem = EventTextDelta::Item;
  TextMeta bold;
  bold.styles.emplace(InternalString("bold"), YerlValue::boolean(true));
  // Of the four items just the last retain goes. The styled retain before it carries a change and
  // stops the chopping, which also leaves the first retain in place.
  EventTextDelta d =
      EventTextDelta::from_items({TItem::retain(2), TItem::insert(StringSlice(std::string("a"))),
                                  TItem::retain(1, bold), TItem::retain(3)});
  d.chop();
  ASSERT_EQ(d.items().size(), 3u);
  EXPECT_EQ(d.items().back().attr, bold);
  EventTextDelta retains = EventTextDelta::from_items({TItem::retain(4)});
  retains.chop();
  EXPECT_TRUE(retains.empty());
}

// Text deltas under the same laws, over characters of one to four bytes.
using TextItem = EventTextDelta::Item;

// One vector element is one whole character, since retain and delete lengths count characters and
// not bytes.
std::vector<std::string> apply_text(const std::vector<std::string>& src, const EventTextDelta& delta) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (const TextItem& item : delta) {
    if (item.is_retain()) {
      EXPECT_LE(pos + item.len, src.size());
      for (uint64_t i = 0; i < item.len && pos < src.size(); ++i) out.push_back(src[pos++]);
      continue;
    }
    const std::string_view text = item.value.as_str();
    for (size_t at = 0; at < text.size();) {
      const auto lead = static_cast<uint8_t>(text[at]);
      // The first byte of a UTF-8 character tells its length: "é" starts with 0xC3 and takes 2
      // bytes, "✓" with 0xE2 and takes 3. The text has to begin at a character boundary, so an
      // insert split inside a character would show up as a mismatch.
      const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      out.emplace_back(text.substr(at, n));
      at += n;
    }
    EXPECT_LE(pos + item.del, src.size());
    pos = std::min<size_t>(src.size(), pos + item.del);
  }
  out.insert(out.end(), src.begin() + static_cast<std::ptrdiff_t>(pos), src.end());
  return out;
}

EventTextDelta random_text_delta(std::mt19937& rng, size_t len) {
  static const char* const kChars[] = {"a", "b", "é", "✓", "😀"};
  EventTextDelta d;
  size_t pos = 0;
  while (true) {
    const size_t left = len - pos;
    switch (rng() % 4) {
      case 0: {
        std::string text;
        for (size_t i = 1 + rng() % 3; i > 0; --i) text += kChars[rng() % std::size(kChars)];
        d.push_insert(StringSlice(text), {});
        break;
      }
      case 1:
        // Leaves the switch, not the loop, so another draw follows. Without it the next line would
        // take a remainder by zero.
        if (left == 0) break;
        d.push_retain(1 + rng() % left, {});
        break;
      case 2:
        if (left == 0) break;
        d.push_delete(1 + rng() % std::min<size_t>(left, 3));
        break;
      default:
        return d;
    }
    // How much of the source the delta has used so far.
    pos = 0;
    // Counted again from the items instead of being added up, so it follows what the delta really
    // holds after its pushes have joined items.
    for (const TextItem& item : d) pos += item.is_retain() ? item.len : item.del;
  }
}

TEST(EventDiff, TextComposeAndTransformLawsOnRandomDeltas) {
  std::mt19937 rng(23);
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> base;
    // Alternates characters of 2 bytes and 1 byte, so a mix-up of byte offsets and character
    // positions gives a wrong result.
    for (size_t i = 0, n = rng() % 8; i < n; ++i) base.push_back(i % 2 ? "x" : "ü");
    const EventTextDelta a = random_text_delta(rng, base.size());
    const std::vector<std::string> mid = apply_text(base, a);
    const EventTextDelta b = random_text_delta(rng, mid.size());
    Diff composed(a);
    composed.compose_ref(Diff(b));
    ASSERT_EQ(apply_text(base, *composed.as_text()), apply_text(mid, b)) << "compose, round " << round;

    // Made for `base`, like a and unlike b, since a transform needs two deltas that start from the
    // same text.
    const EventTextDelta c = random_text_delta(rng, base.size());
    Diff c_after_a(c);
    c_after_a.transform(Diff(a), false);
    Diff a_after_c(a);
    // Uses the flag opposite to the one above, as for lists, so that inserts at the same place end
    // up in one order.
    a_after_c.transform(Diff(c), true);
    ASSERT_EQ(apply_text(mid, *c_after_a.as_text()), apply_text(apply_text(base, c), *a_after_c.as_text()))
        << "transform, round " << round;
  }
}

ResolvedMapDelta map_of(std::initializer_list<std::tuple<const char*, int64_t, PeerID, Lamport>> entries) {
  ResolvedMapDelta d;
  for (auto [key, value, peer, lamport] : entries) {
    d.updated[InternalString(key)] = ResolvedMapValue{v(value), IdLp(peer, lamport)};
  }
  return d;
}

TEST(EventDiff, MapComposeKeepsGreaterWriteAndTransformDropsOthersKeys) {
  Diff first(map_of({{"a", 1, 1, 5}, {"b", 2, 1, 5}}));
  first.compose_ref(Diff(map_of({{"a", 10, 2, 5}, {"b", 20, 1, 5}, {"c", 30, 1, 1}})));
  const auto& m = first.as_map()->updated;
  EXPECT_EQ(*m.at("a").value, v(10));  // greater peer at equal lamport
  EXPECT_EQ(*m.at("b").value, v(2));   // equal idlp: the first stays
  // Lamport 1 is lower than the others, but the first diff has no entry for this key to compare
  // with, so the write is taken.
  EXPECT_EQ(*m.at("c").value, v(30));

  Diff self(map_of({{"a", 1, 1, 1}, {"b", 2, 1, 1}}));
  Diff kept = self;
  // The flag decides here, not the write order: "a" is kept with lamport 1 against 2, and without
  // the flag it is dropped. Key "b" stays either way, since the other side does not touch it.
  kept.transform(Diff(map_of({{"a", 9, 2, 2}})), true);
  EXPECT_EQ(kept.as_map()->updated.size(), 2u);
  self.transform(Diff(map_of({{"a", 9, 2, 2}})), false);
  EXPECT_EQ(self.as_map()->updated.size(), 1u);
  EXPECT_EQ(self.as_map()->updated.count("b"), 1u);
}

TEST(EventDiff, TreeTransformKeepsLastItemPerNodeOutsideOther) {
  TreeID n1(1, 1), n2(1, 2), n3(2, 0);
  TreeDiff self;
  self.diff.push_back({n1, TreeCreate{TreeParentId::root(), 0, nullptr}});
  self.diff.push_back({n2, TreeCreate{TreeParentId::root(), 1, nullptr}});
  self.diff.push_back({n1, TreeDelete{TreeParentId::root(), 0}});
  TreeDiff other;
  other.diff.push_back({n2, TreeDelete{TreeParentId::root(), 1}});
  other.diff.push_back({n3, TreeDelete{TreeParentId::root(), 0}});

  Diff d(self);
  d.transform(Diff(other), false);
  // n2 goes because the other side also changes it. For n1 the earlier create gives way to the
  // later delete, so one item is left.
  ASSERT_EQ(d.as_tree()->diff.size(), 1u);
  EXPECT_EQ(d.as_tree()->diff[0].target, n1);
  EXPECT_TRUE(std::holds_alternative<TreeDelete>(d.as_tree()->diff[0].action));

  Diff untouched(self);
  untouched.transform(Diff(TreeDiff{}), false);
  // An empty other side leaves the diff as it is, including both items of n1.
  EXPECT_EQ(untouched.as_tree()->diff.size(), 3u);

  Diff composed(self);
  composed.compose_ref(Diff(other));
  // Composing trees appends the items in order, 3 + 2, without merging those that share a target.
  EXPECT_EQ(composed.as_tree()->diff.size(), 5u);
}

TEST(EventDiff, CounterAndEmptiness) {
  Diff c = Diff::counter(1.5);
  c.compose_ref(Diff::counter(-0.5));
  EXPECT_EQ(*c.as_counter(), 1.0);
  c.transform(Diff::counter(4), false);
  // Concurrent increments do not affect each other, so a transform leaves the number alone.
  EXPECT_EQ(*c.as_counter(), 1.0);

  // Emptiness of a counter is tested with a tolerance that lies between these two values, so tiny
  // rounding remains count as no change.
  EXPECT_TRUE(Diff::counter(1e-17).is_empty());
  EXPECT_FALSE(Diff::counter(1e-15).is_empty());
  EXPECT_TRUE(Diff().is_empty());
  EXPECT_TRUE(Diff(ResolvedMapDelta{}).is_empty());
}

TEST(EventDiff, ComposeByValueGivesFirstBackOnMismatch) {
  auto joined = Diff::counter(2).compose(Diff::counter(3));
  ASSERT_TRUE(joined.ok());
  EXPECT_EQ(*joined->as_counter(), 5);
  auto refused = Diff::counter(2).compose(Diff(ResolvedMapDelta{}));
  ASSERT_FALSE(refused.ok());
  // The error holds the first diff unchanged, so a caller that gave it away by value can go on
  // using it.
  EXPECT_EQ(*refused.error().as_counter(), 2);
  // Two default-made diffs are refused too, although both are empty.
  EXPECT_FALSE(Diff().compose(Diff()).ok());
}

TEST(EventDiffDeathTest, ComposeRefOfDifferentKindsStops) {
  Diff d = Diff::counter(1);
  // compose_ref changes its target in place and returns no error here, so a mismatch of kinds ends
  // the process. The kinds must be known to match before the call.
  EXPECT_DEATH(d.compose_ref(Diff(ResolvedMapDelta{})), "entered unreachable code");
}

}  // namespace event_diff_test
}  // namespace yerl
