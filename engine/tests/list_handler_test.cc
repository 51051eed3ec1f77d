// The list and movable list handlers: bounds, the ops they record, detached forms, cursors, and
// events that replay to the state they report.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/doc/yerl_doc.h"
#include "engine/handler/list_handler.h"
#include "engine/handler/map_handler.h"
#include "engine/handler/movable_list_handler.h"

namespace yerl {
namespace list_handler_test {

YerlValue s(const char* text) { return YerlValue::string(text); }
YerlValue list_of(std::vector<const char*> texts) {
  std::vector<YerlValue> out;
  for (const char* t : texts) out.push_back(s(t));
  return YerlValue::list(std::move(out));
}

// Builds only the start of the handlers' bounds error. Callers mostly test it with rfind(text, 0)
// == 0, which is true just when the message begins with it, because the handlers add more text
// after the length.
std::string oob(uint64_t pos, uint64_t len) {
  return "Index out of bound. The given pos is " + std::to_string(pos) + ", but the length is " +
         std::to_string(len) + ".";
}

// A document with one root list of each kind whose events are replayed onto a copy of the values,
// so that every test also checks that the events describe the change.
struct Fixture {
  // Declared first because the handlers and the subscription below are built from it, and members
  // are initialised in declaration order.
  YerlDoc doc;
  ListHandler list{BasicHandler::new_attached(ContainerID::new_root("l", ContainerType::List), doc)};
  MovableListHandler movable{
      BasicHandler::new_attached(ContainerID::new_root("m", ContainerType::MovableList), doc)};
  // The copies that events are replayed onto. They start empty, like the two lists, and are
  // declared before the subscription so that they are destroyed after it.
  std::vector<YerlValue> seen_list, seen_movable;
  // The callback captures this, so a Fixture must stay where it was built and must not be copied
  // or moved.
  Subscription sub = doc.subscribe_root([this](const DiffEvent& e) {
    for (const ContainerDiff* d : e.events) {
      const ListDiff* delta = d->diff.as_list();
      // Diffs of other kinds, such as that of a child map, are skipped: the copies hold a child by
      // its id, so a change inside it does not alter them.
      if (!delta) continue;
      // A list delta that is not from the plain list is taken to be the movable list's, so this
      // holds only while no third list container changes in the document.
      replay(d->id == list.id() ? seen_list : seen_movable, *delta);
    }
  });
  Fixture() { doc.start_auto_commit(); }

  // Builds the new contents beside the old ones, with `at` as the read position in the old values.
  // Retains copy, inserts append without moving `at`, deletes only advance it, and what is left is
  // copied at the end. From a b c d, retain 1 then delete 2 copies a, moves `at` from 1 to 3, and
  // the tail adds d.
  static void replay(std::vector<YerlValue>& values, const ListDiff& delta) {
    std::vector<YerlValue> out;
    size_t at = 0;
    for (const auto& item : delta.items()) {
      if (item.kind == decltype(item.kind)::Retain) {
        // The checked at() throws when a delta retains more than the copy holds, so a wrong delta
        // fails the test instead of reading past the end.
        for (uint64_t i = 0; i < item.len; ++i) out.push_back(values.at(at++));
        continue;
      }
      // One item can carry inserted values and a delete count together. The inserts are written
      // first, then the old elements they replace are skipped.
      for (const ValueOrHandler& v : item.value) out.push_back(v.to_value());
      at += item.del;
    }
    while (at < values.size()) out.push_back(values[at++]);
    values = std::move(out);
  }
  // Commits, then compares the replayed copies with what the handlers report. The copies
  // accumulate over the whole life of the fixture, so one missed or wrong event also spoils later
  // checks.
  void commit_and_check() {
    doc.commit();
    EXPECT_EQ(YerlValue::list(seen_list), *list.get_value());
    EXPECT_EQ(YerlValue::list(seen_movable), *movable.get_value());
  }
  // Returns a copy of the operations in the current transaction, so it has to be read before the
  // commit that closes that transaction.
  std::vector<Op> pending_ops() const { return (*doc.inner()->txn.lock())->local_ops(); }
};

// Runs the same bounds checks on the attached and detached forms of both lists. Each starts with
// three elements, so position 3 is the last valid insert position and 4 is the first invalid one.
TEST(ListHandlerTest, InsertBoundsOnEveryForm) {
  Fixture f;
  ListHandler detached = ListHandler::new_detached();
  MovableListHandler detached_movable = MovableListHandler::new_detached();
  for (const char* v : {"a", "b", "c"}) {
    ASSERT_TRUE(f.list.insert(*f.list.len(), s(v)));
    ASSERT_TRUE(f.movable.insert(*f.movable.len(), s(v)));
    ASSERT_TRUE(detached.insert(*detached.len(), s(v)));
    ASSERT_TRUE(detached_movable.insert(*detached_movable.len(), s(v)));
  }
  // The four handlers have different types, so each case hides its own behind closures. They
  // capture by reference and must not outlive the handlers above.
  struct Case {
    const char* name;
    std::function<vova::Result<void, YerlError>(size_t, YerlValue)> insert;
    std::function<size_t()> len;
  };
  std::vector<Case> cases = {
      {"attached list", [&](size_t p, YerlValue v) { return f.list.insert(p, v); },
       [&] { return *f.list.len(); }},
      {"attached movable", [&](size_t p, YerlValue v) { return f.movable.insert(p, v); },
       [&] { return *f.movable.len(); }},
      {"detached list", [&](size_t p, YerlValue v) { return detached.insert(p, v); },
       [&] { return *detached.len(); }},
      {"detached movable", [&](size_t p, YerlValue v) { return detached_movable.insert(p, v); },
       [&] { return *detached_movable.len(); }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.insert(4, s("x"));
    ASSERT_FALSE(r);
    // The text after "Position: " is left unchecked; the test requires only that the bounds text
    // and this label open the message.
    EXPECT_EQ(r.error().to_string().rfind(oob(4, 3) + " Position: ", 0), 0u) << r.error().to_string();
    ASSERT_TRUE(c.insert(3, s("d")));  // the length appends
    EXPECT_EQ(c.len(), 4u);
  }
  // This covers the two attached lists only; the detached ones belong to no document, raise no
  // events here, and are compared by value below.
  f.commit_and_check();
  EXPECT_EQ(*detached.get_value(), list_of({"a", "b", "c", "d"}));
  EXPECT_EQ(*f.movable.get_value(), list_of({"a", "b", "c", "d"}));
}

// A range delete is split into one operation per element, each naming the id of the element it
// removes.
TEST(ListHandlerTest, DeletesRecordOneOpPerElementAtTheSamePosition) {
  Fixture f;
  for (const char* v : {"a", "b", "c", "d"}) {
    ASSERT_TRUE(f.list.insert(*f.list.len(), s(v)));
    ASSERT_TRUE(f.movable.insert(*f.movable.len(), s(v)));
  }
  // Committing here takes the eight inserts out of the pending transaction, so that pending_ops()
  // below returns the deletes alone.
  f.commit_and_check();
  // Inserts alternated between the lists: the list's b and c are ops 2 and 4.
  ASSERT_TRUE(f.list.del(1, 2));
  std::vector<Op> ops = f.pending_ops();
  ASSERT_EQ(ops.size(), 2u);
  const PeerID peer = f.doc.peer_id();
  // Both spans sit at position 1 with length 1: once b is gone, c has moved from position 2 down
  // to 1. Their ids are not consecutive either, since the movable list's insert of b took counter
  // 3.
  EXPECT_EQ(ops[0].content.list().get<ListDelete>().span, (DeleteSpanWithId{ID(peer, 2), DeleteSpan{1, 1}}));
  EXPECT_EQ(ops[1].content.list().get<ListDelete>().span, (DeleteSpanWithId{ID(peer, 4), DeleteSpan{1, 1}}));
  ASSERT_TRUE(f.movable.del(1, 2));
  f.commit_and_check();
  EXPECT_EQ(*f.list.get_value(), list_of({"a", "d"}));
  EXPECT_EQ(*f.movable.get_value(), list_of({"a", "d"}));
}

TEST(ListHandlerTest, DeleteRangeChecks) {
  Fixture f;
  ListHandler detached = ListHandler::new_detached();
  // Nothing to delete succeeds on an attached list wherever it is; a detached list still checks.
  EXPECT_TRUE(f.list.del(10, 0));
  EXPECT_TRUE(f.movable.del(10, 0));
  auto r = detached.del(10, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string().rfind(oob(10, 0), 0), 0u);
  // The accepted deletes of length 0 record no operation, and neither does the refused one.
  EXPECT_EQ(f.doc.get_pending_txn_len(), 0u);

  ASSERT_TRUE(f.list.insert(0, s("a")));
  // With this length, 1 + max wraps round to 0 in size_t, so an end computed by plain addition
  // would look in range. The error must report max itself as the position, which shows the sum is
  // capped and not wrapped.
  const size_t max = std::numeric_limits<size_t>::max();
  // All three deletes run while the list is being built, before the first check. The plain list
  // holds one element and the other two are empty, so only the position is compared and not the
  // length.
  for (auto result : {f.list.del(1, max), f.movable.del(1, max), detached.del(1, max)}) {
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().to_string().find("The given pos is " + std::to_string(max)), std::string::npos);
  }
}

// A move checks its source and its target against the length, and the error names whichever of
// them is out of range.
TEST(ListHandlerTest, MovesKeepTheElementAndCheckBothEnds) {
  Fixture f;
  // Moving nothing onto itself succeeds on an empty attached list; the detached form checks.
  ASSERT_TRUE(f.doc.with_txn([&](Transaction& txn) { return f.movable.move_with_txn(txn, 2, 2); }));
  // On a detached list the same move from 2 to 2 is checked against the length 0 and refused.
  auto same = MovableListHandler::new_detached().move_element(2, 2);
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().to_string().rfind(oob(2, 0), 0), 0u);

  for (const char* v : {"a", "b", "c"}) ASSERT_TRUE(f.movable.insert(*f.movable.len(), s(v)));
  f.commit_and_check();
  // The source 0 is valid and the target 5 is not, so the error carries 5; the next call turns
  // this round and the error carries 4.
  auto to_far = f.movable.move_element(0, 5);
  ASSERT_FALSE(to_far);
  EXPECT_EQ(to_far.error().to_string().rfind(oob(5, 3), 0), 0u);
  auto from_far = f.movable.move_element(4, 1);
  ASSERT_FALSE(from_far);
  EXPECT_EQ(from_far.error().to_string().rfind(oob(4, 3), 0), 0u);

  // Taken before the moves, so it records the id of the slot that "a" was inserted into.
  auto cursor = *f.movable.get_cursor(0, TextCursor::Side::Middle);  // on "a"
  // The target is the index the element has after the move: "a" goes from 0 to the last index, 2,
  // and not to the place before the old element 2.
  ASSERT_TRUE(f.movable.move_element(0, 2));                         // b c a
  ASSERT_TRUE(f.movable.move_element(2, 1));                         // b a c
  f.commit_and_check();
  EXPECT_EQ(*f.movable.get_value(), list_of({"b", "a", "c"}));
  // The element kept its identity: its new slot differs from the one the cursor named.
  auto moved = *f.movable.get_cursor(1, TextCursor::Side::Middle);
  // The first dereference on each cursor unwrapped the result; the optional inside and its id are
  // tested here, before they are read below.
  ASSERT_TRUE(cursor && moved && cursor->id && moved->id);
  EXPECT_NE(*cursor->id, *moved->id);

  MovableListHandler detached = MovableListHandler::new_detached();
  for (const char* v : {"a", "b", "c"}) ASSERT_TRUE(detached.insert(*detached.len(), s(v)));
  // Gives the same order as the first attached move above, so both forms read the target index in
  // the same way.
  ASSERT_TRUE(detached.move_element(0, 2));
  EXPECT_EQ(*detached.get_value(), list_of({"b", "c", "a"}));
}

// Set keeps the length and the other elements. Its bound is strict, unlike that of insert: with
// two elements, index 2 is refused here, whereas an insert at 2 would append.
TEST(ListHandlerTest, SetReplacesTheValueInPlace) {
  Fixture f;
  for (const char* v : {"a", "b"}) ASSERT_TRUE(f.movable.insert(*f.movable.len(), s(v)));
  // Empties the pending transaction, so that the count of 1 below comes from the two sets and not
  // from the inserts.
  f.commit_and_check();
  ASSERT_TRUE(f.movable.set(1, s("B")));
  ASSERT_TRUE(f.movable.set(0, s("a")));  // equal: nothing recorded
  EXPECT_EQ(f.doc.get_pending_txn_len(), 1u);
  f.commit_and_check();
  EXPECT_EQ(*f.movable.get_value(), list_of({"a", "B"}));
  auto far = f.movable.set(2, s("x"));
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().to_string().rfind(oob(2, 2), 0), 0u);
}

// Checks which error wins when a call is wrong in two ways, a detached list and a container passed
// as a plain value, and that refused values leave no operation behind.
TEST(ListHandlerTest, ContainerValuesAndDetachedTransactionOps) {
  YerlDoc doc;
  // An explicit transaction is opened because the calls below take one; the detached handlers they
  // are made on do not belong to this document.
  auto txn = doc.txn_with_origin("");
  ASSERT_TRUE(txn);
  const YerlValue child = YerlValue::container(ContainerID::new_root("x", ContainerType::Map));
  // The list asks for the document first, the movable list checks the value first.
  auto list = ListHandler::new_detached().insert_with_txn(**txn, 0, child);
  ASSERT_FALSE(list);
  // The method name in brackets tells which step refused the call. Here it is the access to the
  // document's state, so the container value was not yet looked at.
  EXPECT_NE(list.error().to_string().find("(inner_state)"), std::string::npos);
  auto movable = MovableListHandler::new_detached().insert_with_txn(**txn, 0, child);
  ASSERT_FALSE(movable);
  EXPECT_EQ(movable.error().to_string().rfind("Invalid argument (Cannot use a YerlValue::Container", 0), 0u);
  // With a plain value the movable list gets past its value check and then fails for lack of a
  // document, in a different method from the plain list.
  auto movable_plain = MovableListHandler::new_detached().insert_with_txn(**txn, 0, s("a"));
  ASSERT_FALSE(movable_plain);
  EXPECT_NE(movable_plain.error().to_string().find("(with_state)"), std::string::npos);

  Fixture f;
  EXPECT_FALSE(f.list.insert(0, child));
  EXPECT_FALSE(f.movable.set(0, child));
  EXPECT_FALSE(ListHandler::new_detached().insert(0, child));
  // The refusals come before anything is recorded, so the transaction is still empty.
  EXPECT_EQ(f.doc.get_pending_txn_len(), 0u);
}

// A cursor on an element carries that element's id. Where there is no element to hold on to, it
// has no id, and its position and side are set by the handler whatever the caller asked for.
TEST(ListHandlerTest, CursorsAtEdgesAndElements) {
  Fixture f;
  // Position 7 and side Middle are both replaced: an empty list gives position 0 and side Left.
  auto empty = *f.list.get_cursor(7, TextCursor::Side::Middle);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->side, TextCursor::Side::Left);
  EXPECT_EQ(empty->origin_pos, 0u);
  EXPECT_FALSE(empty->id);
  for (const char* v : {"a", "b"}) {
    ASSERT_TRUE(f.list.insert(*f.list.len(), s(v)));
    ASSERT_TRUE(f.movable.insert(*f.movable.len(), s(v)));
  }
  // Past the end of a list that has elements, the position is cut from 7 to the length 2 and the
  // side becomes Right, although Left was asked for.
  for (auto cursor :
       {*f.list.get_cursor(7, TextCursor::Side::Left), *f.movable.get_cursor(7, TextCursor::Side::Left)}) {
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->side, TextCursor::Side::Right);
    EXPECT_EQ(cursor->origin_pos, 2u);
    EXPECT_FALSE(cursor->id);
  }
  auto at_b = *f.list.get_cursor(1, TextCursor::Side::Left);
  ASSERT_TRUE(at_b && at_b->id);
  EXPECT_EQ(*at_b->id, ID(f.doc.peer_id(), 2));  // a, a, b: the list's b is the third op
  EXPECT_EQ(at_b->container, f.list.id());
  // A detached list has no cursors to give, which is a successful result holding an empty optional
  // and not an error.
  EXPECT_FALSE(*ListHandler::new_detached().get_cursor(0, TextCursor::Side::Left));
}

// A detached list's value insert and child insert are two operations, each naming its own check.
TEST(ListHandlerTest, DetachedInsertsNameTheirOwnChecks) {
  ListHandler list = ListHandler::new_detached();
  MovableListHandler movable = MovableListHandler::new_detached();
  const Handler child = MapHandler::new_detached().to_handler();
  // The calls are made while the vector is built. Both lists are empty, so position 1 is beyond
  // the length 0 and all four fail.
  const std::vector<std::pair<vova::Result<void, YerlError>, vova::Result<Handler, YerlError>>> cases = {
      {list.insert(1, s("x")), list.insert_container(1, child)},
      {movable.insert(1, s("x")), movable.insert_container(1, child)},
  };
  for (const auto& [value, container] : cases) {
    ASSERT_FALSE(value);
    ASSERT_FALSE(container);
    EXPECT_EQ(container.error().to_string().rfind(oob(1, 0) + " Position: ", 0), 0u);
    // The two messages agree up to "Position: ", so a difference between them must lie in what
    // follows, which identifies the check that failed.
    EXPECT_NE(value.error().to_string(), container.error().to_string());
  }
}

TEST(ListHandlerTest, ChildContainersInsertedAtAPosition) {
  Fixture f;
  ASSERT_TRUE(f.movable.insert(0, s("a")));
  auto far = f.movable.insert_container(2, MapHandler::new_detached().to_handler());
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().to_string().rfind(oob(2, 1), 0), 0u);
  // A new container takes the id of the operation that creates it. Nothing has been committed, so
  // the pending length is also the next counter: "a" was operation 0, the refused insert recorded
  // nothing, and the child gets counter 1.
  const Counter counter = static_cast<Counter>(f.doc.get_pending_txn_len());
  auto child = f.movable.insert_container(0, MapHandler::new_detached().to_handler());
  ASSERT_TRUE(child);
  EXPECT_EQ(child->id(), ContainerID::new_normal(ID(f.doc.peer_id(), counter), ContainerType::Map));
  // The handler returned by the insert is attached to the document, so this edit goes into the
  // same pending transaction.
  ASSERT_TRUE(MapHandler::from_handler(*child)->insert("k", YerlValue::i64(1)));
  f.commit_and_check();
  // get_ hands out a child as a handler that can be read further, whereas the list's value shows
  // it as a container id.
  auto entry = *f.movable.get_(0);
  ASSERT_TRUE(entry && entry->handler());
  EXPECT_EQ(*entry->handler()->get_value(), YerlValue::map({{"k", YerlValue::i64(1)}}));

  // A detached list keeps the child handler, sharing its content.
  ListHandler detached = ListHandler::new_detached();
  MapHandler map = MapHandler::new_detached();
  ASSERT_TRUE(detached.insert_container(0, map.to_handler()));
  // Edited after the insert on purpose: the value below contains k only because the list and this
  // handler share one content.
  ASSERT_TRUE(map.insert("k", YerlValue::i64(2)));
  EXPECT_EQ(*detached.get_value(), YerlValue::list({YerlValue::map({{"k", YerlValue::i64(2)}})}));
}

}  // namespace list_handler_test
}  // namespace yerl

namespace yerl {
namespace list_handler_test {

// A movable list of plain values and child maps, and deltas built from items.
struct DeltaFixture {
  YerlDoc doc;
  MovableListHandler list{
      BasicHandler::new_attached(ContainerID::new_root("m", ContainerType::MovableList), doc)};
  // Maps a container id named in a delta to the id of the container created for it. It is passed
  // to each apply_delta call of a test, so later deltas can refer to containers made by earlier
  // ones.
  ContainerRemap remap;
  DeltaFixture() { doc.start_auto_commit(); }

  // Uses EXPECT_TRUE because the ASSERT macros return without a value and do not compile in a
  // function that returns an id.
  ContainerID add_child(size_t pos) {
    auto child = list.insert_container(pos, MapHandler::new_detached().to_handler());
    EXPECT_TRUE(child);
    return child->id();
  }
  static ListDeltaValue values(std::vector<ValueOrHandler> vs) {
    ListDeltaValue out;
    for (ValueOrHandler& v : vs) out.push_back(std::move(v));
    return out;
  }
  std::vector<YerlValue> value() const { return list.get_value()->as_list()->items(); }
};

TEST(MovableListApplyDelta, ValidationAndPlainValues) {
  DeltaFixture f;
  for (const char* v : {"a", "b", "c"}) ASSERT_TRUE(f.list.insert(*f.list.len(), s(v)));
  // An empty delta and one that only retains are both accepted; retaining all 3 elements ends
  // exactly at the length.
  ASSERT_TRUE(f.list.apply_delta(ListDiff(), f.remap));
  ListDiff retains;
  retains.push_retain(3, ListDeltaMeta{});
  ASSERT_TRUE(f.list.apply_delta(retains, f.remap));

  ListDiff too_far;
  too_far.push_retain(2, ListDeltaMeta{});
  // Retain 2 and delete 2 end at 4 in a list of 3, and the error reports that end, not the place
  // where the delete starts.
  too_far.push_delete(2);
  const uint32_t before = f.doc.get_pending_txn_len();
  auto r = f.list.apply_delta(too_far, f.remap);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(),
            "Index out of bound. The given pos is 4, but the length is 3. apply_delta");
  // The delta is refused before any operation is recorded, so the list is not left half changed.
  EXPECT_EQ(f.doc.get_pending_txn_len(), before);

  // Plain values are inserted whatever from_move says; deletes wait for the end.
  ListDiff replace;
  replace.push_retain(1, ListDeltaMeta{});
  // Worked through on a b c: retain a, insert x at index 1, then delete one old element, which is
  // b. The insert uses up none of the old elements, so the delete still counts from b and the
  // result is a x c.
  replace.push_insert(DeltaFixture::values({ValueOrHandler::from_value(s("x"))}), ListDeltaMeta{true});
  replace.push_delete(1);
  ASSERT_TRUE(f.list.apply_delta(replace, f.remap));
  EXPECT_EQ(*f.list.get_value(), list_of({"a", "x", "c"}));
  EXPECT_TRUE(f.remap.empty());
}

// When a delta deletes a child container and also inserts it, the child must be moved. Creating it
// again would give it a new id and lose its content.
TEST(MovableListApplyDelta, ContainersMoveInsteadOfBeingRecreated) {
  struct Case {
    const char* name;
    bool child_first;  // the list is [C, X], else [X, C]
    std::function<ListDiff(const ContainerID&)> delta;
    bool child_first_after;
  };
  auto child_value = [](const ContainerID& c) { return DeltaFixture::values({ValueOrHandler::handler(c)}); };
  std::vector<Case> cases = {
      {"deleted and put back in place", true,
       [&](const ContainerID& c) {
         // [C, X]: C is inserted in front of itself and its old slot is deleted, so the order
         // stays the same.
         ListDiff d;
         d.push_insert(child_value(c), ListDeltaMeta{});
         d.push_delete(1);
         return d;
       },
       true},
      {"delete, retain, insert", true,
       [&](const ContainerID& c) {
         // [C, X]: C is deleted, X is kept and C is inserted behind it, which gives [X, C]. The
         // delete comes first, so the move cannot be recognised until a later item is read.
         ListDiff d;
         d.push_delete(1);
         d.push_retain(1, ListDeltaMeta{});
         d.push_insert(child_value(c), ListDeltaMeta{});
         return d;
       },
       false},
      {"insert, retain, delete", false,
       [&](const ContainerID& c) {
         // [X, C]: the insert of C is met before the delete of its old slot, so the same move has
         // to work when the two come in the opposite order. The result is [C, X].
         ListDiff d;
         d.push_insert(child_value(c), ListDeltaMeta{});
         d.push_retain(1, ListDeltaMeta{});
         d.push_delete(1);
         return d;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeltaFixture f;
    ASSERT_TRUE(f.list.insert(0, s("x")));
    const ContainerID child = f.add_child(c.child_first ? 0 : 1);
    // Gives the child some content through a handler made from its id alone; a container created
    // afresh would lack this entry.
    ASSERT_TRUE(
        MapHandler::from_handler(Handler::new_attached(child, f.doc))->insert("k", YerlValue::i64(1)));
    ASSERT_TRUE(f.list.apply_delta(c.delta(child), f.remap));
    const std::vector<YerlValue> after = f.value();
    ASSERT_EQ(after.size(), 2u);
    const YerlValue& at_child = after[c.child_first_after ? 0 : 1];
    ASSERT_TRUE(at_child.as_container());
    EXPECT_EQ(*at_child.as_container(), child);  // the same container, content kept
    EXPECT_EQ(after[c.child_first_after ? 1 : 0], s("x"));
    // The child keeps its id, so there is nothing to remap.
    EXPECT_TRUE(f.remap.empty());
    EXPECT_EQ(*Handler::new_attached(child, f.doc).get_value(), YerlValue::map({{"k", YerlValue::i64(1)}}));
  }
}

// An insert of a child followed by a separate delete of its own slot at 0 would move it to -1:
// refused, where it once deleted the element after it.
TEST(MovableListApplyDelta, AMoveBeforeTheStartIsRefused) {
  DeltaFixture f;
  ASSERT_TRUE(f.list.insert(0, s("x")));
  const ContainerID child = f.add_child(0);
  ListDiff d;
  // push_unjoined keeps the insert and the delete as two items, which the move code then has to
  // relate to each other.
  d.push_unjoined(ListDiff::Item::insert(DeltaFixture::values({ValueOrHandler::handler(child)})));
  d.push_unjoined(ListDiff::Item::remove(1));
  auto r = f.list.apply_delta(d, f.remap);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<YerlError::OutOfBound>()) << r.error().to_string();
  // The refusal leaves the list as it was, [C, x], with both elements in place.
  const std::vector<YerlValue> after = f.value();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(*after[0].as_container(), child);
  EXPECT_EQ(after[1], s("x"));
}

TEST(MovableListApplyDelta, UnknownContainersAreCreatedAndRemapsFollowed) {
  DeltaFixture f;
  ASSERT_TRUE(f.list.insert(0, s("x")));
  const ContainerID present = f.add_child(1);
  // The id carries peer 77, under which this document has no container, so apply_delta must create
  // one and record the new id in the remap.
  const ContainerID absent = ContainerID::new_normal(ID(77, 3), ContainerType::List);

  ListDiff d;
  d.push_insert(DeltaFixture::values({ValueOrHandler::handler(absent)}), ListDeltaMeta{});
  ASSERT_TRUE(f.list.apply_delta(d, f.remap));
  ASSERT_EQ(f.remap.count(absent), 1u);
  const ContainerID created = f.remap.at(absent);
  EXPECT_EQ(created.container_type(), ContainerType::List);
  EXPECT_EQ(*f.value()[0].as_container(), created);

  // Already in the list and moved here: nothing is inserted.
  ListDiff moved;
  // The insert is flagged as a move and its container is already in the list, so the length stays
  // at 3.
  moved.push_insert(DeltaFixture::values({ValueOrHandler::handler(present)}), ListDeltaMeta{true});
  ASSERT_TRUE(f.list.apply_delta(moved, f.remap));
  EXPECT_EQ(*f.list.len(), 3u);

  // An id remapped earlier whose new id lies in a deleted range is moved, not re-created.
  ListDiff via_remap;
  // The created list is at index 0. It is deleted there, the other two elements are retained, and
  // the insert brings it back at index 2. The delta still uses the old id, so the remap must be
  // consulted before the deleted range is searched.
  via_remap.push_delete(1);  // the created list
  via_remap.push_retain(2, ListDeltaMeta{});
  via_remap.push_insert(DeltaFixture::values({ValueOrHandler::handler(absent)}), ListDeltaMeta{});
  ASSERT_TRUE(f.list.apply_delta(via_remap, f.remap));
  const std::vector<YerlValue> after = f.value();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(*after[2].as_container(), created);
  // A second entry, or a changed one, would mean that the container had been created again.
  EXPECT_EQ(f.remap.size(), 1u);
}

}  // namespace list_handler_test
}  // namespace yerl
