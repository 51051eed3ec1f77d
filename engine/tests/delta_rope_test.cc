/*
 * Tests the delta rope over short char values, first with worked examples and then against a plain
 * model. An item is either a retain or a replacement that holds values and a count of deleted
 * elements, and each carries a from_move flag. The examples compare ropes through a compact text
 * form. The random tests apply deltas to a vector of elements and require that a composed delta
 * has the same effect as its parts applied in turn.
 */
#include "engine/delta/delta_rope.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace yerl {
namespace delta_rope_test {

using Values = ArrayVec<char, 8>;
using Rope = DeltaRope<Values, ListDeltaMeta>;
using Item = Rope::Item;

const ListDeltaMeta kMove{true};

// One item holds at most 8 values, so the strings passed here must not be longer.
Values vals(const std::string& s) {
  Values v;
  for (char c : s) v.push_back(c);
  return v;
}
Item ins(const std::string& s, ListDeltaMeta attr = {}) { return Item::insert(vals(s), attr); }
Item rep(const std::string& s, std::uint64_t del, ListDeltaMeta attr = {}) {
  return Item::replace(vals(s), attr, del);
}
Item ret(std::uint64_t n, ListDeltaMeta attr = {}) { return Item::retain(n, attr); }
Item del(std::uint64_t n) { return Item::remove(n); }

// Writes a retain as R3, values as [ab], deletes as -2 and a set from_move flag as a trailing
// star, so "[x]-2*" is one flagged replacement of two elements.
std::string show(const std::vector<Item>& items) {
  std::string out;
  for (const Item& it : items) {
    if (!out.empty()) out += ", ";
    if (it.is_retain()) {
      out += "R" + std::to_string(it.len);
    } else {
      if (!it.value.empty()) out += "[" + std::string(it.value.begin(), it.value.end()) + "]";
      // An item with neither values nor deletes still shows, as -0, so a stray empty item cannot
      // hide in a comparison.
      if (it.del || it.value.empty()) out += "-" + std::to_string(it.del);
    }
    if (it.attr.from_move) out += "*";
  }
  return out;
}

TEST(DeltaRope, PushOperationsJoinTheLastItem) {
  struct Case {
    const char* name;
    void (*build)(Rope&);
    std::string expected;
  } cases[] = {
      {"zero lengths change nothing",
       [](Rope& r) {
         r.push_retain(0, {});
         r.push_insert(Values{}, {});
         r.push_delete(0);
       },
       ""},
      {"inserts with equal attributes join",
       [](Rope& r) {
         r.push_insert(vals("abc"), {});
         r.push_insert(vals("d"), {});
       },
       "[abcd]"},
      {"inserts with other flags stay apart",
       [](Rope& r) {
         r.push_insert(vals("abc"), {});
         r.push_insert(vals("d"), kMove);
       },
       "[abc], [d]*"},
      {"nine values do not fit one item",
       [](Rope& r) {
         r.push_insert(vals("abcde"), {});
         // 5 + 4 = 9 values exceed the capacity of 8. The new insert stays whole in its own item;
         // it is not cut to fill up the first.
         r.push_insert(vals("fghi"), {});
       },
       "[abcde], [fghi]"},
      {"eight values fit",
       [](Rope& r) {
         r.push_insert(vals("abcde"), {});
         r.push_insert(vals("fgh"), {});
       },
       "[abcdefgh]"},
      {"an insert after a delete joins it",
       [](Rope& r) {
         r.push_delete(2);
         r.push_insert(vals("x"), {});
       },
       "[x]-2"},
      {"a moved insert after a delete stays apart",
       [](Rope& r) {
         r.push_delete(2);
         // The delete has the default flag, so it cannot take in a flagged insert.
         r.push_insert(vals("x"), kMove);
       },
       "-2, [x]*"},
      {"a delete after any insert joins it",
       [](Rope& r) {
         r.push_insert(vals("x"), kMove);
         // push_delete takes no attributes, so the flag of the insert stays on the joined item.
         r.push_delete(2);
       },
       "[x]-2*"},
      {"retains with equal attributes join",
       [](Rope& r) {
         r.push_retain(3, kMove);
         r.push_retain(2, kMove);
         r.push_retain(2, {});
       },
       "R5*, R2"},
      {"push keeps an empty retain of its own",
       [](Rope& r) {
         r.push_retain(2, kMove);
         r.push(ret(0));
       },
       "R2*, R0"},
      {"an empty last item is dropped before appending",
       [](Rope& r) {
         r.push(ins("a"));
         r.push(ret(0));
         r.push_retain(1, kMove);
       },
       "[a], R1*"},
  };
  for (const Case& c : cases) {
    Rope rope;
    c.build(rope);
    EXPECT_EQ(show(rope.items()), c.expected) << c.name;
  }
}

// The item spans 4 offsets, its 2 values and then its 2 deletes. Whatever part keeps a value keeps
// the flag; a right part made of deletes alone loses it. At 1 the right part has "b" and both
// deletes, at 3 one delete goes to each side.
TEST(DeltaRope, CutsAtEveryKindOfOffset) {
  struct Case {
    std::uint64_t at;
    std::string left, right;
  } cases[] = {
      {1, "[a]*", "[b]-2*"},
      {2, "[ab]*", "-2"},
      {3, "[ab]-1*", "-1"},
  };
  for (const Case& c : cases) {
    Item item = rep("ab", 2, kMove);
    // The split shortens `item` to the left part and returns the right one, so both are checked
    // afterwards.
    Item right = Rope::Trait::split(item, c.at);
    EXPECT_EQ(show({item}), c.left) << c.at;
    EXPECT_EQ(show({right}), c.right) << c.at;
  }
}

TEST(DeltaRope, InsertingIntoAnItem) {
  Item pure = del(3);
  Item other = Item::replace(Values{}, kMove, 1);
  // Pure deletes merge by adding their counts, 3 + 1, even though the flags differ.
  EXPECT_TRUE(Rope::Trait::try_insert(pure, 2, other));
  EXPECT_EQ(pure.del, 4u);

  Item values = ins("ac");
  Item b = ins("b");
  EXPECT_TRUE(Rope::Trait::try_insert(values, 1, b));
  EXPECT_EQ(show({values}), "[abc]");
  Item moved = ins("z", kMove);
  EXPECT_FALSE(Rope::Trait::try_insert(values, 1, moved));
  Item far = ins("z");
  // The item holds three values by now, so offset 4 lies outside it and the insert is refused.
  EXPECT_FALSE(Rope::Trait::try_insert(values, 4, far));
}

TEST(DeltaRope, PositionsCountTheResultAndPassOverDeletes) {
  Rope rope = Rope::from_items({ret(3), del(2), ins("x", kMove)});
  EXPECT_EQ(show(rope.items()), "R3, -2, [x]*");
  EXPECT_EQ(rope.len(), 4u);
  // The first number is the length of the result, 3 + 1; the second also counts the 2 deleted
  // elements.
  EXPECT_EQ(rope.totals(), (Len{4, 6}));
  // An insert at 3 lands in front of x, after the pure delete; one at 4 after x.
  std::uint64_t index = 3;
  rope.compose_replace(vals("y"), {}, 0, index);
  EXPECT_EQ(show(rope.items()), "R3, -2, [y], [x]*");
  EXPECT_EQ(index, 4u);
  // The result has 5 elements since y went in, so 5 is its end.
  index = 5;
  rope.compose_replace(vals("z"), {}, 0, index);
  EXPECT_EQ(show(rope.items()), "R3, -2, [y], [x]*, [z]");
}

// Positions in `b` count the result of `a`, so a delete in `b` first cancels values that `a`
// inserted. For [a] then -3, one delete removes the a and the other two reach the source, leaving
// -2. For R2, [x], R3 then -4, two fall on R2, one cancels x and one falls on R3, giving "-2, -1,
// R2"; the neighbouring deletes are not joined.
TEST(DeltaRope, ComposeExamples) {
  struct Case {
    std::vector<Item> a, b;
    std::string expected;
  } cases[] = {
      {{}, {ins("a")}, "[a]"},
      {{ret(2), ins("x")}, {}, "R2, [x]"},
      {{ins("abc")}, {ret(1), del(1)}, "[ac]"},
      {{ret(2), ins("x")}, {ret(2), del(1)}, "R2"},
      {{ins("a")}, {del(3)}, "-2"},
      {{ret(5)}, {del(3)}, "-3, R2"},
      {{ret(5)}, {ret(1), rep("x", 2)}, "R1, [x]-2, R2"},
      {{ret(2), ins("x"), ret(3)}, {del(4)}, "-2, -1, R2"},
      {{ret(1)}, {ret(3), ins("x")}, "R3, [x]"},
      {{del(2)}, {ins("a")}, "[a]-2"},
      {{ins("ab")}, {ret(1, kMove)}, "[a]*, [b]"},
      {{ins("a")}, {ret(3, kMove)}, "[a]*, R2*"},
      {{ret(2), del(3), ret(2)}, {ret(2, kMove)}, "R2*, -3*, R2"},
  };
  for (const Case& c : cases) {
    Rope a = Rope::from_items(c.a);
    Rope b = Rope::from_items(c.b);
    a.compose(b);
    EXPECT_EQ(show(a.items()), c.expected) << show(c.a) << " then " << show(c.b);
    // The argument must come out of compose unchanged, so it is compared with a rope built afresh
    // from the same items.
    EXPECT_EQ(show(b.items()), show(Rope::from_items(c.b).items()));
  }
}

TEST(DeltaRope, ComposeReplacePastTheEnd) {
  Rope rope = Rope::from_items({ins("abc")});
  // The rope's result has 3 elements, so a retain of 2 fills the gap up to 5. Nothing is inserted,
  // which leaves the index where it was.
  std::uint64_t index = 5;
  rope.compose_replace(Values{}, {}, 2, index);
  EXPECT_EQ(show(rope.items()), "[abc], R2, -2");
  EXPECT_EQ(index, 5u);
}

TEST(DeltaIter, TakesPartsOfItems) {
  {
    Rope rope = Rope::from_items({ret(3)});
    auto it = rope.iter();
    ASSERT_TRUE(it.consume(2).ok());
    EXPECT_EQ(show({*it.current()}), "R1");
    // Only 1 element is left, so the error reports the unmet part, 2 - 1 = 1.
    auto out = it.consume(2);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), 1u);
  }
  {
    Rope rope = Rope::from_items({ins("abc")});
    auto it = rope.iter();
    ASSERT_TRUE(it.consume(1).ok());
    EXPECT_EQ(show({*it.current()}), "[bc]");
  }
  {
    Rope rope = Rope::from_items({del(4)});
    auto it = rope.iter();
    // The iterator counts deleted elements as length, unlike the rope's len().
    ASSERT_TRUE(it.consume(3).ok());
    EXPECT_EQ(show({*it.current()}), "-1");
  }
  {
    Rope rope = Rope::from_items({ret(2), ins("x")});
    auto it = rope.iter();
    // One call can cross items, 2 + 1, and ends with no current item.
    ASSERT_TRUE(it.consume(3).ok());
    EXPECT_EQ(it.current(), nullptr);
    EXPECT_TRUE(it.consume(0).ok());
    EXPECT_EQ(it.consume(4).error(), 4u);
  }
  {
    Rope rope;
    auto it = rope.iter();
    EXPECT_EQ(it.consume(1).error(), 1u);
  }
}

// An element of a sequence under list deltas: its value and whether a move touched it.
struct Elem {
  char value;
  bool moved;
  friend bool operator==(const Elem&, const Elem&) = default;
};

// Applies a delta to a sequence; what the delta does not reach is kept.
std::vector<Elem> apply_delta(const Rope& rope, const std::vector<Elem>& source) {
  std::vector<Elem> out;
  // Next source element to read. Retains and deletes move it; inserted values do not.
  std::size_t at = 0;
  for (const Item& it : rope) {
    if (it.is_retain()) {
      for (std::uint64_t i = 0; i < it.len; ++i) {
        Elem e = source.at(at++);
        // The flag sticks: a later retain without it does not clear an earlier move.
        e.moved = e.moved || it.attr.from_move;
        out.push_back(e);
      }
    } else {
      for (char c : it.value) out.push_back(Elem{c, it.attr.from_move});
      at += it.del;
      // Deletes never index the source, so running past its end has to be checked here.
      EXPECT_LE(at, source.size());
    }
  }
  for (; at < source.size(); ++at) out.push_back(source[at]);
  return out;
}

// A random delta over a sequence of `n` elements, built with the push operations.
Rope random_delta(std::mt19937& rng, std::size_t n, char& next_value, int max_steps = 8) {
  Rope rope;
  // Counts the input elements used so far. Each retain or delete is limited to n - pos, which
  // keeps the delta within its source.
  std::size_t pos = 0;
  int steps = static_cast<int>(rng() % static_cast<unsigned>(max_steps));
  for (int s = 0; s < steps; ++s) {
    ListDeltaMeta attr{rng() % 4 == 0};
    switch (rng() % 4) {
      case 0:
      case 1: {
        std::size_t k = pos < n ? 1 + rng() % (n - pos) : 0;
        if (k == 0) break;
        if (rng() % 2) {
          rope.push_retain(k, attr);
        } else {
          // Plain push adds retains by another route than push_retain, so both get exercised.
          rope.push(ret(k, attr));
        }
        pos += k;
        break;
      }
      case 2: {
        Values v;
        for (std::size_t i = 1 + rng() % 3; i > 0; --i) v.push_back(next_value++);
        // At most 3 values are added per step, so the char reaches 'z' + 3 = 125 at most before it
        // starts again at 'A'.
        if (next_value > 'z') next_value = 'A';
        rope.push_insert(v, attr);
        break;
      }
      default: {
        std::size_t k = pos < n ? 1 + rng() % std::min<std::size_t>(3, n - pos) : 0;
        rope.push_delete(k);
        pos += k;
      }
    }
  }
  return rope;
}

TEST(DeltaRope, ComposeMatchesApplyingBothInTurn) {
  // Small deltas, then long ones whose trees span several nodes.
  for (std::uint32_t seed = 1; seed <= 500; ++seed) {
    std::mt19937 rng(seed);
    char next_value = 'a';
    bool big = seed > 400;
    std::vector<Elem> source;
    // Source elements are '0', which random_delta never produces, so kept and inserted elements
    // stay distinct.
    for (std::size_t i = rng() % (big ? 150 : 12); i > 0; --i) source.push_back(Elem{'0', false});
    Rope a = random_delta(rng, source.size(), next_value, big ? 60 : 8);
    std::vector<Elem> middle = apply_delta(a, source);
    // Sized by `middle`, because the second delta applies to the result of the first.
    Rope b = random_delta(rng, middle.size(), next_value, big ? 60 : 8);
    std::vector<Elem> expected = apply_delta(b, middle);

    Rope composed = a;
    composed.compose(b);
    // Compares effects and not item lists, since the same change can be written with different
    // items.
    ASSERT_EQ(apply_delta(composed, source), expected)
        << "seed " << seed << ": " << show(a.items()) << " then " << show(b.items()) << " gave "
        << show(composed.items());
    ASSERT_EQ(composed.tree().check_invariants(), "") << "seed " << seed;
    for (const Item& it : composed) ASSERT_FALSE(it.covers_nothing()) << "seed " << seed;
  }
}

TEST(DeltaRope, ComposingManyDeltasInTurn) {
  std::mt19937 rng(7);
  char next_value = 'a';
  std::vector<Elem> source(20, Elem{'0', false});
  std::vector<Elem> expected = source;
  Rope total;
  for (int i = 0; i < 300; ++i) {
    // Each step is sized by the current sequence, while `total` must still lead there from the
    // original 20 elements.
    Rope step = random_delta(rng, expected.size(), next_value);
    expected = apply_delta(step, expected);
    total.compose(step);
    ASSERT_EQ(apply_delta(total, source), expected) << "step " << i;
  }
  EXPECT_EQ(total.tree().check_invariants(), "");
  // The rope outgrew one node, so composition ran across node boundaries too.
  EXPECT_GT(total.tree().leaf_count(), kBTreeMaxChildren);
}

}  // namespace delta_rope_test
}  // namespace yerl
