#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_map>

#include "engine/list/id_lp_table.h"
#include "engine/list/movable_list_state.h"
#include "engine/op/op.h"
#include "engine/op/shared_arena.h"

namespace yerl {
namespace movable_list_state_test {

YerlValue value_of(int64_t n) { return YerlValue::i64(n); }

struct MovableList : ::testing::Test {
  SharedArena arena;
  MovableListState list{ContainerIdx{}};
  Counter counter = 0;

  IdFull next(uint32_t atoms = 1) {
    IdFull id(7, counter, static_cast<Lamport>(counter + 30));
    counter += static_cast<Counter>(atoms);
    return id;
  }
  std::vector<ContainerID> insert(uint32_t pos, std::vector<YerlValue> values) {
    auto [s, e] = arena.alloc_values(values);
    return list.apply_local_op(Op(ListInsert{SliceRange{s, e}, pos}, 0, ContainerIdx()),
                               next(static_cast<uint32_t>(values.size())), arena);
  }
  std::vector<ContainerID> remove(int64_t pos, int64_t signed_len) {
    return list.apply_local_op(
        Op(ListDelete{DeleteSpanWithId{ID(7, 0), DeleteSpan{pos, signed_len}}}, 0, ContainerIdx()),
        next(static_cast<uint32_t>(std::abs(signed_len))), arena);
  }
  void move(uint32_t from, uint32_t to) {
    const IdLp elem = list.item(*list.leaf_at(from, false))->pointed_by.value();
    list.apply_local_op(Op(ListMove{from, elem, to}, 0, ContainerIdx()), next(), arena);
  }
  std::vector<ContainerID> set(uint32_t at, YerlValue value) {
    const IdLp elem = list.item(*list.leaf_at(at, false))->pointed_by.value();
    return list.apply_local_op(Op(ListSet{elem, std::move(value)}, 0, ContainerIdx()), next(), arena);
  }
  std::vector<YerlValue> values() const { return list.get_value().as_list()->items(); }
};

TEST_F(MovableList, InsertGivesEachValueItsOwnPositionAndElement) {
  insert(0, {value_of(0), value_of(1)});
  counter = 10;
  insert(2, {value_of(2), value_of(3), value_of(4)});
  for (uint32_t i = 0; i < 3; ++i) {
    const MovableListItem* item = list.item(*list.leaf_at(2 + i, false));
    EXPECT_EQ(item->id, IdFull(7, 10 + static_cast<Counter>(i), 40 + i));
    const MovableListElement* e = list.element(*item->pointed_by);
    EXPECT_EQ(e->value_id, e->pos);
    EXPECT_EQ(e->pos, IdLp(7, 40 + i));
  }
}

TEST_F(MovableList, LocalOpsMatchAVectorAndLeaveNoDeadPositions) {
  std::mt19937 rng(11);
  std::vector<YerlValue> model;
  int64_t made = 0;
  for (int step = 0; step < 500; ++step) {
    const uint32_t r = rng() % 10;
    if (model.empty() || r < 4) {
      const uint32_t at = static_cast<uint32_t>(rng() % (model.size() + 1));
      insert(at, {value_of(made)});
      model.insert(model.begin() + at, value_of(made++));
    } else if (r < 6) {
      const uint32_t at = static_cast<uint32_t>(rng() % model.size());
      const int64_t n = std::min<int64_t>(rng() % 3 + 1, static_cast<int64_t>(model.size() - at));
      if (rng() % 2) {
        remove(at, n);
      } else {
        remove(at + n - 1, -n);
      }
      model.erase(model.begin() + at, model.begin() + at + n);
    } else if (r < 8) {
      const uint32_t from = static_cast<uint32_t>(rng() % model.size()),
                     to = static_cast<uint32_t>(rng() % model.size());
      if (from == to) continue;
      move(from, to);
      YerlValue x = model[from];
      model.erase(model.begin() + from);
      model.insert(model.begin() + to, x);
    } else {
      const uint32_t at = static_cast<uint32_t>(rng() % model.size());
      set(at, value_of(-made));
      model[at] = value_of(-made++);
    }
    ASSERT_EQ(values(), model) << "step " << step;
    ASSERT_EQ(list.op_len(), list.len());
  }
}

TEST_F(MovableList, ChildContainersAreReportedWhenReplacedOrDeleted) {
  const ContainerID a = ContainerID::new_normal(ID(3, 1), ContainerType::Text);
  const ContainerID b = ContainerID::new_normal(ID(3, 2), ContainerType::Map);
  insert(0, {value_of(0), YerlValue::container(a), YerlValue::container(b)});
  EXPECT_EQ(list.get_child_index(b), 2u);
  EXPECT_EQ(set(1, value_of(5)), std::vector<ContainerID>{a});
  EXPECT_FALSE(list.get_child_index(a));
  EXPECT_EQ(remove(2, 1), std::vector<ContainerID>{b});
  EXPECT_FALSE(list.get_child_index(b));
}

TEST_F(MovableList, DeadPositionsCountOnlyForOpIndexes) {
  list.push_decoded_item(IdFull(1, 0, 0),
                         MovableListState::ElementInit{IdLp(1, 0), value_of(10), IdLp(1, 0)});
  list.push_decoded_item(IdFull(1, 1, 1), std::nullopt);
  list.push_decoded_item(IdFull(1, 2, 2),
                         MovableListState::ElementInit{IdLp(1, 2), value_of(12), IdLp(1, 2)});
  EXPECT_EQ(list.len(), 2u);
  EXPECT_EQ(list.op_len(), 3u);
  EXPECT_EQ(values(), (std::vector<YerlValue>{value_of(10), value_of(12)}));
  EXPECT_EQ(list.get(1, true)->value, value_of(12));
  EXPECT_EQ(list.item(*list.leaf_at(1, false))->id, IdFull(1, 1, 1));
  EXPECT_EQ(list.user_to_op_index(1), 2u);
  EXPECT_EQ(list.user_to_op_index(2), 3u);
  EXPECT_EQ(list.op_index_to_user_index(2), 1u);
  EXPECT_FALSE(list.get(2, true));
}

// The value walk steps over whole subtrees of dead positions; a visible position whose element
// is gone is a broken state, not a hole in the value.
TEST_F(MovableList, ValueSkipsDeadRunsAndStopsOnALostElement) {
  std::vector<YerlValue> expected;
  for (Lamport l = 0; l < 200; ++l) {
    const bool visible = l < 3 || (l >= 150 && l % 7 == 0);
    std::optional<MovableListState::ElementInit> e;
    if (visible) {
      e = MovableListState::ElementInit{IdLp(1, l), value_of(l), IdLp(1, l)};
      expected.push_back(value_of(l));
    }
    list.push_decoded_item(IdFull(1, static_cast<Counter>(l), l), std::move(e));
  }
  EXPECT_EQ(values(), expected);

  MovableListState broken{ContainerIdx{}};
  broken.push_decoded_item(IdFull(1, 0, 0),
                           MovableListState::ElementInit{IdLp(1, 0), value_of(1), IdLp(1, 0)});
  broken.push_decoded_item(IdFull(1, 1, 1),
                           MovableListState::ElementInit{IdLp(1, 0), value_of(2), IdLp(1, 0)});
  broken.apply_local_op(Op(ListDelete{DeleteSpanWithId{ID(1, 1), DeleteSpan{1, 1}}}, 0, ContainerIdx()),
                        IdFull(7, 5, 5), arena);
  EXPECT_DEATH(broken.get_value(), "no entry found for key");
}

TEST_F(MovableList, OpRangeWalkVisitsPositionsByOpIndexDeadOnesIncluded) {
  auto walked = [this](size_t start, size_t end) {
    std::vector<Counter> out;
    auto walk = list.iter_op_range(start, end);
    while (const MovableListItem* item = walk.next()) out.push_back(item->id.counter);
    return out;
  };
  EXPECT_TRUE(walked(0, 5).empty());  // an empty list
  // Enough positions for several leaves under several nodes; every third one dead.
  constexpr Counter kLen = 40;
  for (Counter c = 0; c < kLen; ++c) {
    std::optional<MovableListState::ElementInit> elem;
    if (c % 3 != 0) elem = MovableListState::ElementInit{IdLp(1, c), value_of(c), IdLp(1, c)};
    list.push_decoded_item(IdFull(1, c, c), elem);
  }
  ASSERT_EQ(list.op_len(), static_cast<size_t>(kLen));
  struct Case {
    size_t start, end;
    Counter first, last;  // the counters walked, first..last excluded
  };
  for (const Case& c : {
           Case{0, kLen, 0, kLen},
           Case{0, 1, 0, 1},
           Case{3, 4, 3, 4},  // a dead position alone
           Case{11, 26, 11, 26},
           Case{kLen - 1, kLen, kLen - 1, kLen},
           Case{25, 1000, 25, kLen},    // the end past the list stops at its last position
           Case{kLen, kLen + 1, 0, 0},  // a start past the list yields nothing
           Case{kLen + 5, kLen + 9, 0, 0},
           Case{7, 7, 0, 0},
           Case{9, 4, 0, 0},
       }) {
    std::vector<Counter> want;
    for (Counter k = c.first; k < c.last; ++k) want.push_back(k);
    EXPECT_EQ(walked(c.start, c.end), want) << c.start << ".." << c.end;
  }
}

TEST_F(MovableList, ImportKeepsTheGreaterSetAndCheckoutAlwaysApplies) {
  insert(0, {value_of(0)});
  const IdLp elem(7, 30);
  struct Case {
    DiffMode mode;
    IdLp held, incoming;
    bool replaces;
  };
  const Case cases[] = {
      {DiffMode::Import, IdLp(3, 5), IdLp(2, 5), false},
      {DiffMode::Import, IdLp(9, 4), IdLp(2, 5), true},
      {DiffMode::Import, IdLp(2, 5), IdLp(2, 5), false},
      {DiffMode::Checkout, IdLp(3, 5), IdLp(2, 5), true},
  };
  int64_t n = 100;
  for (const Case& c : cases) {
    list.set_elem_value(elem, value_of(n), c.held);
    MovableListInnerDelta d;
    d.elements[elem] = {std::nullopt, c.incoming, value_of(n + 1), true};
    Diff event = list.apply_diff_and_convert(d, c.mode, &arena);
    EXPECT_EQ(values()[0], value_of(c.replaces ? n + 1 : n));
    EXPECT_EQ(event.as_list()->empty(), !c.replaces);
    n += 10;
  }
}

TEST_F(MovableList, MoveDiffsReportInsertThenDelete) {
  insert(0, {value_of(0), value_of(1), value_of(2), value_of(3), value_of(4)});  // A B C D E
  const IdLp b(7, 31);
  // B moves to a new position after E.
  MovableListInnerDelta d;
  d.list.push_back({MovableListInnerDelta::ListItem::Kind::Retain, 5, {}});
  d.list.push_back({MovableListInnerDelta::ListItem::Kind::Insert, 0, {IdFull(8, 0, 90)}});
  d.elements[b] = {IdLp(8, 90), std::nullopt, YerlValue(), false};
  Diff event = list.apply_diff_and_convert(d, DiffMode::Import, &arena);
  EXPECT_EQ(values(),
            (std::vector<YerlValue>{value_of(0), value_of(2), value_of(3), value_of(4), value_of(1)}));
  EXPECT_EQ(list.op_len(), 6u);  // the old position stays, dead
  std::vector<ListDiff::Item> items = event.as_list()->items();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].len, 1u);  // retain A
  EXPECT_EQ(items[1].del, 1u);  // B leaves
  EXPECT_EQ(items[2].len, 3u);
  EXPECT_TRUE(items[3].attr.from_move);  // B arrives, marked as moved

  // Deleting the dead position and one visible one reports one delete at the user index.
  MovableListInnerDelta del;
  del.list.push_back({MovableListInnerDelta::ListItem::Kind::Retain, 1, {}});
  del.list.push_back({MovableListInnerDelta::ListItem::Kind::Delete, 2, {}});
  Diff gone = list.apply_diff_and_convert(del, DiffMode::Import, &arena);
  EXPECT_EQ(values(), (std::vector<YerlValue>{value_of(0), value_of(3), value_of(4), value_of(1)}));
  std::vector<ListDiff::Item> g = gone.as_list()->items();
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].len, 1u);
  EXPECT_EQ(g[1].del, 1u);
}

TEST_F(MovableList, WholeListEventPacksEightValues) {
  std::vector<YerlValue> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(value_of(i));
  insert(0, nine);
  std::vector<ListDiff::Item> items = list.to_diff().as_list()->items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].value.size(), 8u);
  EXPECT_EQ(items[1].value.size(), 1u);
  EXPECT_TRUE(MovableListState(ContainerIdx{}).to_diff().as_list()->empty());
}

// Replays a list event on the values it was made against.
std::vector<YerlValue> replay_event(const ListDiff& event, const std::vector<YerlValue>& old) {
  std::vector<YerlValue> out;
  size_t at = 0;
  for (const ListDiff::Item& item : event.items()) {
    if (item.is_retain()) {
      for (uint64_t i = 0; i < item.len; ++i) out.push_back(old.at(at++));
      continue;
    }
    EXPECT_LE(item.value.size(), ListDeltaValue::kCapacity);
    for (const ValueOrHandler& v : item.value) out.push_back(v.to_value());
    at += item.del;
  }
  while (at < old.size()) out.push_back(old[at++]);
  return out;
}

TEST_F(MovableList, ScatteredCheckoutEventCarriesEachValueToItsPlace) {
  std::vector<YerlValue> start;
  for (int i = 0; i < 12; ++i) start.push_back(value_of(i));
  insert(0, start);  // elements (7, 30..41)
  // New positions in runs between the old ones, their elements arriving in hash order; one old
  // element gets a new value and two old positions go.
  MovableListInnerDelta d;
  using Item = MovableListInnerDelta::ListItem;
  Lamport lamport = 100;
  const uint32_t runs[][2] = {{0, 5}, {3, 11}, {4, 1}, {3, 9}};  // {retain, new positions}
  for (const auto& [retain, fresh] : runs) {
    d.list.push_back({Item::Kind::Retain, retain, {}});
    Item ins{Item::Kind::Insert, 0, {}};
    for (uint32_t k = 0; k < fresh; ++k) {
      const IdFull id(8, static_cast<Counter>(lamport), lamport);
      ins.ids.push_back(id);
      d.elements[id.idlp()] = {id.idlp(), id.idlp(), value_of(1000 + lamport), true};
      ++lamport;
    }
    d.list.push_back(ins);
  }
  d.list.push_back({Item::Kind::Delete, 2, {}});  // the values 10 and 11
  d.elements[IdLp(7, 32)] = {std::nullopt, IdLp(9, 1), value_of(-2), true};
  const std::vector<YerlValue> before = values();
  Diff event = list.apply_diff_and_convert(d, DiffMode::Checkout, &arena);
  ASSERT_TRUE(event.as_list());
  EXPECT_EQ(replay_event(*event.as_list(), before), values());
  EXPECT_EQ(values().size(), 12u + 26u - 2u);
}

// New positions given with placements (which element goes to which new position, in list
// order), with wrong ones and with none: the state comes out the same and the event carries the
// list there. Most positions being new, the list is built anew around a dead position; later
// ops must still find every position by its id.
TEST_F(MovableList, PlacementsOnlyChangeTheOrderOfWork) {
  enum class Given { None, Right, Wrong };
  std::vector<YerlValue> reference;
  for (Given given : {Given::None, Given::Right, Given::Wrong}) {
    list = MovableListState(ContainerIdx{});
    counter = 0;
    insert(0, {value_of(0), value_of(1), value_of(2), value_of(3)});  // elements (7, 30..33)
    MovableListInnerDelta away;  // (7, 31) moves to the end and leaves its position dead
    away.list.push_back({MovableListInnerDelta::ListItem::Kind::Retain, 4, {}});
    away.list.push_back({MovableListInnerDelta::ListItem::Kind::Insert, 0, {IdFull(9, 0, 50)}});
    away.elements[IdLp(7, 31)] = {IdLp(9, 50), std::nullopt, YerlValue(), false};
    list.apply_diff_and_convert(away, DiffMode::Import, &arena);

    MovableListInnerDelta d;
    using Item = MovableListInnerDelta::ListItem;
    std::vector<IdLp> fresh;
    Lamport lamport = 100;
    const uint32_t runs[][2] = {{0, 3}, {2, 11}, {3, 1}};  // {retain, new positions}
    for (const auto& [retain, n] : runs) {
      d.list.push_back({Item::Kind::Retain, retain, {}});
      Item ins{Item::Kind::Insert, 0, {}};
      for (uint32_t k = 0; k < n; ++k, ++lamport) {
        ins.ids.emplace_back(8, static_cast<Counter>(lamport), lamport);
        fresh.push_back(ins.ids.back().idlp());
      }
      d.list.push_back(ins);
    }
    // Entries made out of id order; the last new position takes the old element (7, 32).
    for (size_t i = fresh.size() - 1; i-- > 0;) {
      d.elements[fresh[i]] = {fresh[i], fresh[i], value_of(100 + static_cast<int64_t>(i)), true};
    }
    d.elements[IdLp(7, 32)] = {fresh.back(), std::nullopt, YerlValue(), false};
    for (uint32_t place = 0; place < fresh.size(); ++place) {
      const auto at = d.elements.find(place + 1 < fresh.size() ? fresh[place] : IdLp(7, 32));
      ASSERT_NE(at, d.elements.end());
      const auto element = static_cast<uint32_t>(at - d.elements.begin());
      if (given == Given::Right) d.placements.push_back({element, place});
      if (given == Given::Wrong) d.placements.push_back({element, (place + 1) % 15});
    }
    d.placements.push_back({99, 0});  // names no element

    const std::vector<YerlValue> before = values();
    Diff event = list.apply_diff_and_convert(d, DiffMode::Checkout, &arena);
    const std::vector<YerlValue> got = values();
    EXPECT_EQ(replay_event(*event.as_list(), before), got);
    EXPECT_EQ(list.op_len(), 20u);
    if (given == Given::None) {
      reference = got;
      std::vector<YerlValue> want;
      for (int64_t v : {100, 101, 102, 0}) want.push_back(value_of(v));
      for (int64_t v = 103; v < 114; ++v) want.push_back(value_of(v));
      for (int64_t v : {3, 1, 2}) want.push_back(value_of(v));
      EXPECT_EQ(got, want);
    } else {
      EXPECT_EQ(got, reference);
    }
    if (given == Given::Right) {
      // Values placed one after another travel in full items, not one item each.
      size_t carrying = 0;
      for (const ListDiff::Item& item : event.as_list()->items()) carrying += item.value.empty() ? 0 : 1;
      EXPECT_LE(carrying, 6u);
    }
    // (7, 30), at op index 3, moves to the end: its old position is found and taken out.
    move(3, static_cast<uint32_t>(list.op_len() - 1));
    std::vector<YerlValue> moved = got;
    moved.erase(moved.begin() + 3);
    moved.push_back(value_of(0));
    EXPECT_EQ(values(), moved);
    EXPECT_EQ(list.op_len(), 20u);
  }
}

// A diff into an empty list, as an import into a new document gives: new positions, one left
// dead, one taken by an element of another id holding a child container, and an element naming
// no position. Placements in list order, partial, out of order or none: the same list, an event
// that builds it, the child found, and later ops finding every position by its id.
TEST_F(MovableList, DiffIntoAnEmptyListWhateverThePlacements) {
  enum class Given { None, Right, EveryOther, Unordered };
  const ContainerID child = ContainerID::new_normal(ID(5, 7), ContainerType::Map);
  for (Given given : {Given::None, Given::Right, Given::EveryOther, Given::Unordered}) {
    SCOPED_TRACE(static_cast<int>(given));
    list = MovableListState(ContainerIdx{});
    counter = 0;
    MovableListInnerDelta d;
    using Item = MovableListInnerDelta::ListItem;
    Item ins{Item::Kind::Insert, 0, {}};
    for (Lamport l = 100; l < 112; ++l) ins.ids.emplace_back(8, static_cast<Counter>(l), l);
    d.list.push_back({Item::Kind::Retain, 0, {}});
    d.list.push_back(ins);
    std::vector<std::pair<IdLp, uint32_t>> placed;  // element, position
    for (uint32_t i = 0; i < 12; ++i) {
      const IdLp pos = ins.ids[i].idlp();
      if (i == 6) continue;  // left dead
      const IdLp e = i == 3 ? IdLp(5, 7) : pos;
      d.elements[e] = {pos, e, i == 3 ? YerlValue::container(child) : value_of(i), true};
      placed.emplace_back(e, i);
    }
    d.elements[IdLp(5, 9)] = {IdLp(9, 9), IdLp(5, 9), value_of(-1), true};  // names no position
    auto index_of = [&](IdLp e) { return static_cast<uint32_t>(d.elements.find(e) - d.elements.begin()); };
    for (size_t k = 0; k < placed.size(); ++k) {
      if (given == Given::Right || (given == Given::EveryOther && k % 2 == 0))
        d.placements.push_back({index_of(placed[k].first), placed[k].second});
    }
    if (given == Given::Unordered) {
      for (size_t k = placed.size(); k-- > 0;)
        d.placements.push_back({index_of(placed[k].first), placed[k].second});
    }

    Diff event = list.apply_diff_and_convert(d, DiffMode::Import, &arena);
    std::vector<YerlValue> want;
    for (int64_t v : {0, 1, 2}) want.push_back(value_of(v));
    want.push_back(YerlValue::container(child));
    for (int64_t v : {4, 5, 7, 8, 9, 10, 11}) want.push_back(value_of(v));
    EXPECT_EQ(values(), want);
    EXPECT_EQ(replay_event(*event.as_list(), {}), want);
    EXPECT_EQ(list.op_len(), 12u);
    EXPECT_EQ(list.get_child_index(child), 3u);
    EXPECT_FALSE(list.element(IdLp(5, 9)));
    if (given == Given::Right) EXPECT_EQ(event.as_list()->items().size(), 2u);  // eight values, then three

    // The child, at op index 3, moves to the end, its old position taken out; then the value at
    // op index 7 goes: 8.
    move(3, 11);
    EXPECT_EQ(list.get_child_index(child), 10u);
    remove(7, 1);
    want.erase(want.begin() + 3);
    want.push_back(YerlValue::container(child));
    want.erase(want.begin() + 6);
    EXPECT_EQ(values(), want);
  }
}

// Deletes of a few positions and of most of the list, across a dead position and with a deleted
// element placed again by the same diff: the list, its event and later ops by position id come
// out right.
TEST_F(MovableList, DeletesOfFewOrMostPositions) {
  struct Case {
    DiffMode mode;
    std::vector<std::pair<MovableListInnerDelta::ListItem::Kind, uint64_t>> steps;
    std::vector<int64_t> want;
  };
  using K = MovableListInnerDelta::ListItem::Kind;
  const Case cases[] = {
      {DiffMode::Checkout, {{K::Retain, 2}, {K::Delete, 2}}, {0, 4, 5, 6, 7, 8, 9, 1, 2}},
      {DiffMode::Checkout, {{K::Retain, 2}, {K::Delete, 3}, {K::Retain, 1}, {K::Delete, 4}}, {0, 5, 1, 2}},
      {DiffMode::Import, {{K::Retain, 2}, {K::Delete, 3}, {K::Retain, 1}, {K::Delete, 4}}, {0, 5, 1, 2}},
  };
  for (const Case& c : cases) {
    list = MovableListState(ContainerIdx{});
    counter = 0;
    std::vector<YerlValue> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(value_of(i));
    insert(0, ten);              // elements (7, 30..39)
    MovableListInnerDelta away;  // (7, 31) moves to the end and leaves its position dead
    away.list.push_back({K::Retain, 10, {}});
    away.list.push_back({K::Insert, 0, {IdFull(9, 0, 50)}});
    away.elements[IdLp(7, 31)] = {IdLp(9, 50), std::nullopt, YerlValue(), false};
    list.apply_diff_and_convert(away, DiffMode::Import, &arena);

    MovableListInnerDelta d;
    uint64_t covered = 0;
    for (const auto& [kind, len] : c.steps) {
      d.list.push_back({kind, len, {}});
      covered += len;
    }
    d.list.push_back({K::Retain, 11 - covered, {}});
    d.list.push_back({K::Insert, 0, {IdFull(9, 1, 60)}});  // (7, 32) moves here, deleted or not
    // A checkout's diff names the element's value; an import's leaves what the state holds.
    d.elements[IdLp(7, 32)] =
        c.mode == DiffMode::Checkout
            ? MovableListInnerDelta::ElementDelta{IdLp(9, 60), IdLp(7, 32), value_of(2), true}
            : MovableListInnerDelta::ElementDelta{IdLp(9, 60), std::nullopt, YerlValue(), false};
    const std::vector<YerlValue> before = values();
    Diff event = list.apply_diff_and_convert(d, c.mode, &arena);
    std::vector<YerlValue> want;
    for (int64_t v : c.want) want.push_back(value_of(v));
    EXPECT_EQ(values(), want);
    EXPECT_EQ(replay_event(*event.as_list(), before), want);
    // The first position's element moves to the end: every position is still found by its id.
    move(0, static_cast<uint32_t>(list.op_len() - 1));
    std::rotate(want.begin(), want.begin() + 1, want.end());
    EXPECT_EQ(values(), want);
  }
}

// A diff's element changes lie in whatever order they were added or laid out in; find and the
// walk in id order must see through it, a repeat must not add a second entry, and an entry must
// stay where its index says, which placements rely on.
TEST(MovableListDiffElements, FoundAndWalkedByIdInAnyLayout) {
  using Elements = MovableListInnerDelta::Elements;
  const std::vector<IdLp> ids = {IdLp(2, 5), IdLp(1, 9), IdLp(1, 5), IdLp(9, 1), IdLp(3, 5), IdLp(1, 7)};
  auto delta = [](int64_t n) {
    return MovableListInnerDelta::ElementDelta{std::nullopt, std::nullopt, value_of(n), true};
  };
  auto check = [&](const Elements& els, const char* how) {
    SCOPED_TRACE(how);
    std::vector<IdLp> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(els.size(), ids.size());
    for (size_t k = 0; k < sorted.size(); ++k) EXPECT_EQ(els.entry(els.by_id(k)).first, sorted[k]);
    for (const IdLp e : ids) {
      const auto it = els.find(e);
      ASSERT_NE(it, els.end());
      EXPECT_EQ(it->first, e);
      EXPECT_EQ(&*it, &els.entry(static_cast<size_t>(it - els.begin())));
    }
    EXPECT_EQ(els.find(IdLp(1, 6)), els.end());
    EXPECT_EQ(els.find(IdLp(9, 2)), els.end());
  };

  Elements added;
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_TRUE(added.emplace(ids[i], delta(static_cast<int64_t>(i))).second);
    EXPECT_EQ(added.entry(i).first, ids[i]);  // each goes after the others
  }
  const auto again = added.emplace(IdLp(1, 5), delta(-1));
  EXPECT_FALSE(again.second);
  EXPECT_EQ(again.first->second.value, value_of(2));
  added[IdLp(9, 1)].value = value_of(30);
  EXPECT_EQ(added.find(IdLp(9, 1))->second.value, value_of(30));
  check(added, "added one at a time");

  // Laid out in reverse, as a diff lays its placed elements out by position.
  std::vector<Elements::Entry> entries;
  for (size_t i = ids.size(); i-- > 0;) entries.emplace_back(ids[i], delta(static_cast<int64_t>(i)));
  std::vector<Elements::Id> by_id;
  for (uint32_t i = 0; i < entries.size(); ++i)
    by_id.push_back({entries[i].first.peer, entries[i].first.lamport, i});
  std::sort(by_id.begin(), by_id.end(),
            [](const Elements::Id& a, const Elements::Id& b) { return a.id() < b.id(); });
  Elements laid_out;
  laid_out.assign(std::move(entries), std::move(by_id));
  check(laid_out, "laid out");
  EXPECT_EQ(laid_out.entry(0).first, ids.back());
}

// Keys from a small range crowd a small table into long runs, so that removals shift entries
// across the wrap-around and back past their homes; a map of the same keys is the model.
TEST(IdLpTable, AgreesWithAMapThroughGrowthAndRemovals) {
  IdLpTable<int> table;
  std::unordered_map<IdLp, int> model;
  std::mt19937 rng(11);
  auto key = [&] {
    return IdLp(rng() % 3 == 0 ? PeerID{0} - 1 : rng() % 4, static_cast<Lamport>(rng() % 60));
  };
  for (int step = 0; step < 6000; ++step) {
    const IdLp k = key();
    switch (rng() % 4) {
      case 0:
        EXPECT_EQ(table.erase(k), model.erase(k) == 1);
        break;
      case 1: {
        const auto [v, made] = table.try_emplace(k, step);
        const auto [m, model_made] = model.try_emplace(k, step);
        EXPECT_EQ(made, model_made);
        EXPECT_EQ(*v, m->second);
        break;
      }
      default:
        table.insert_or_assign(k, step);
        model.insert_or_assign(k, step);
    }
    ASSERT_EQ(table.size(), model.size());
    if (step % 97 == 0 || step > 5900) {
      for (PeerID p : {PeerID{0}, PeerID{1}, PeerID{2}, PeerID{3}, PeerID{0} - 1}) {
        for (Lamport l = 0; l < 60; ++l) {
          const auto m = model.find(IdLp(p, l));
          const int* v = table.find(IdLp(p, l));
          ASSERT_EQ(v != nullptr, m != model.end()) << p << " " << l << " at step " << step;
          if (v) EXPECT_EQ(*v, m->second);
        }
      }
    }
  }
  const IdLpTable<int> copy = table;
  EXPECT_EQ(copy.size(), model.size());
  for (const auto& [k, v] : model) EXPECT_EQ(*copy.find(k), v);
}

}  // namespace movable_list_state_test
}  // namespace yerl
