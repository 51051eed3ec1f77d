// Transactions and commits: empty commits and their settings, timestamps, pre-commit changes,
// options, first-commit notices, renewal, the event diffs of local changes and concurrent commits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/change/change.h"
#include "engine/doc/yerl_doc.h"
#include "engine/encoding/export_mode.h"
#include "engine/handler/map_handler.h"
#include "engine/handler/text_handler.h"
#include "engine/state/doc_state.h"

namespace yerl {
namespace txn_test {

std::vector<Change> stored_changes(const YerlDoc& doc) {
  std::vector<Change> out;
  doc.inner()->oplog.lock()->change_store().visit_all_changes([&](const Change& c) { out.push_back(c); });
  return out;
}

Change last_change(const YerlDoc& doc) {
  auto changes = stored_changes(doc);
  if (changes.empty()) {
    ADD_FAILURE() << "no change";
    return Change();
  }
  return changes.back();
}

// The store folds consecutive commits of a peer into one change; these tests look at each commit.
// The lowest interval keeps even a change stamped earlier than its predecessor apart.
void keep_commits_apart(const YerlDoc& doc) {
  doc.config().merge_interval->store(std::numeric_limits<int64_t>::min());
}

void set_key(const YerlDoc& doc, const char* key, int64_t v = 1) {
  ASSERT_TRUE(MapHandler::root(doc, "m").insert(key, YerlValue::i64(v)));
}

TEST(TxnTest, EmptyCommitGivesItsSettingsBack) {
  YerlDoc doc;
  auto txn = doc.txn_with_origin("");
  ASSERT_TRUE(txn);
  (*txn)->set_origin("o");
  (*txn)->set_msg(std::make_shared<const std::string>("msg"));
  (*txn)->set_timestamp(5);
  auto options = (*txn)->commit();
  ASSERT_TRUE(options && *options);
  EXPECT_EQ((*options)->origin, std::optional<InternalString>("o"));
  EXPECT_EQ(*(*options)->commit_msg, "msg");
  EXPECT_EQ((*options)->timestamp, std::optional<int64_t>(5));
  EXPECT_TRUE(doc.oplog_frontiers().empty());
  EXPECT_TRUE(doc.state_frontiers().empty());

  auto second = (*txn)->commit();  // finished: nothing
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);

  auto plain = doc.txn_with_origin("");  // the state is out of the transaction again
  ASSERT_TRUE(plain);
  auto plain_options = (*plain)->commit();
  ASSERT_TRUE(plain_options && *plain_options);
  EXPECT_FALSE((*plain_options)->origin);
}

TEST(TxnTest, OneOpenTransactionAtATime) {
  YerlDoc doc;
  auto first = doc.txn_with_origin("");
  ASSERT_TRUE(first);
  auto second = doc.txn_with_origin("");
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is<YerlError::DuplicatedTransactionError>());
}

// A state moved back to a version without the peer's latest op (as a checkout does) would make new
// ops concurrent with the peer's own; with detached editing on, opening a transaction refuses that.
TEST(TxnTest, OpeningFromAVersionWithoutThePeersLastOp) {
  YerlDoc doc;
  doc.start_auto_commit();
  set_key(doc, "a");
  set_key(doc, "b");
  doc.commit_then_stop();
  const PeerID peer = doc.peer_id();
  auto move_state_to = [&](Frontiers f) {
    doc.with_state([&](DocState& s) { s.set_frontiers(std::move(f)); });
  };

  move_state_to(Frontiers(ID(peer, 0)));
  {
    auto allowed = doc.txn_with_origin("");  // the check is off
    ASSERT_TRUE(allowed);
    ASSERT_TRUE((*allowed)->commit());
  }
  doc.set_detached_editing(true);
  auto refused = doc.txn_with_origin("");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), YerlError(YerlError::ConcurrentOpsWithSamePeerID{peer, 0, 2}));
  auto edit = MapHandler::root(doc, "m").insert("c", YerlValue::i64(1));  // the slot stays empty
  ASSERT_FALSE(edit);
  EXPECT_EQ(edit.error(), refused.error());

  move_state_to(Frontiers(ID(99, 3)));
  auto unknown = doc.txn_with_origin("");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), YerlError(YerlError::FrontiersNotFound{ID(99, 3)}));

  move_state_to(Frontiers(ID(peer, 1)));  // the failures left the state out of a transaction
  auto opened = doc.txn_with_origin("");
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)->start_counter(), 2);
  EXPECT_EQ((*opened)->next_lamport(), 2u);
}

TEST(TxnTest, OpsBecomeOneChange) {
  YerlDoc doc;
  keep_commits_apart(doc);
  doc.start_auto_commit();
  for (int i = 0; i < 10; ++i) set_key(doc, "warm", i);
  doc.commit();
  const PeerID peer = doc.peer_id();
  const Lamport lamport_before = last_change(doc).lamport_end();
  for (const char* k : {"a", "b", "c"}) set_key(doc, k);
  doc.commit();

  const Change change = last_change(doc);
  EXPECT_EQ(change.id, ID(peer, 10));
  EXPECT_EQ(change.lamport, lamport_before);
  EXPECT_EQ(change.atom_len(), 3u);
  EXPECT_EQ(change.deps, Frontiers(ID(peer, 9)));
  EXPECT_EQ(doc.state_frontiers(), Frontiers(ID(peer, 12)));
  EXPECT_EQ(doc.oplog_frontiers(), Frontiers(ID(peer, 12)));
  EXPECT_EQ(doc.op_count(), 13);
}

// The version's entry of the typing peer is raised in place after a transaction's first op;
// imports of many peers in between grow the version around it, and another peer types too.
TEST(TxnTest, TypingBetweenImportsKeepsEveryPeersEnd) {
  YerlDoc doc;
  ASSERT_TRUE(doc.set_peer_id(1));
  TextHandler text = TextHandler::root(doc, "text");
  Counter typed = 0;
  auto type_keys = [&](int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(text.insert_unicode(static_cast<std::uint64_t>(typed), "k"));
      ++typed;
      ASSERT_EQ(doc.oplog_vv().get(doc.peer_id()), typed) << "after key " << typed;
    }
  };
  VersionVector want;
  for (PeerID peer = 100; peer < 140; ++peer) {
    type_keys(3);
    if (::testing::Test::HasFatalFailure()) return;
    YerlDoc other;
    ASSERT_TRUE(other.set_peer_id(peer));
    ASSERT_TRUE(TextHandler::root(other, "other").insert_unicode(0, "xy"));
    other.commit();
    auto blob = other.export_with_mode(ExportMode::snapshot());
    ASSERT_TRUE(blob.ok());
    ASSERT_TRUE(doc.import(*blob));
    want.insert(peer, 2);
  }
  type_keys(3);
  doc.commit();
  ASSERT_TRUE(doc.set_peer_id(2));
  typed = 0;
  type_keys(4);
  doc.commit();
  want.insert(1, 123);
  want.insert(2, 4);
  EXPECT_EQ(doc.oplog_vv(), want);
  // A fresh replica reads the same version and text from the history.
  YerlDoc copy;
  auto all = doc.export_with_mode(ExportMode::updates(VersionVector()));
  ASSERT_TRUE(all.ok());
  ASSERT_TRUE(copy.import(*all));
  EXPECT_EQ(copy.oplog_vv(), want);
  EXPECT_EQ(*TextHandler::root(copy, "text").to_string(), *text.to_string());
}

TEST(TxnTest, Timestamps) {
  YerlDoc doc;
  keep_commits_apart(doc);
  doc.start_auto_commit();
  set_key(doc, "a");
  doc.commit();
  EXPECT_EQ(last_change(doc).timestamp, 0);  // recording off, dependencies at 0

  set_key(doc, "b");
  CommitOptions at;
  at.timestamp = 1'700'000'000;
  doc.commit_internal(at, true, false);
  EXPECT_EQ(last_change(doc).timestamp, 1'700'000'000);

  set_key(doc, "c");  // recording off: the dependencies' timestamp is the floor
  doc.commit();
  EXPECT_EQ(last_change(doc).timestamp, 1'700'000'000);

  set_key(doc, "d");
  at.timestamp = 5;  // below the floor: raised
  doc.commit_internal(at, true, false);
  EXPECT_EQ(last_change(doc).timestamp, 1'700'000'000);

  Subscription sub = doc.subscribe_pre_commit([](const PreCommitPayload& p) {
    p.modifier->set_timestamp(3);  // a subscriber's timestamp stays as set
    return true;
  });
  set_key(doc, "e");
  doc.commit();
  EXPECT_EQ(last_change(doc).timestamp, 3);

  YerlDoc clocked;
  clocked.set_record_timestamp(true);
  clocked.start_auto_commit();
  set_key(clocked, "a");
  clocked.commit();
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  EXPECT_LE(std::abs(last_change(clocked).timestamp - now), 2);
}

TEST(TxnTest, TheFloorOfTheNextStampIsTheStoredChangesStamp) {
  // "b" folds into the change of "a", which keeps stamp 100: that change holds the version the
  // next transaction starts from, so 100, not b's 150, is the floor of c's stamp.
  YerlDoc doc;
  doc.config().merge_interval->store(1000);
  doc.start_auto_commit();
  CommitOptions at;
  set_key(doc, "a");
  at.timestamp = 100;
  doc.commit_internal(at, true, false);
  set_key(doc, "b");
  at.timestamp = 150;
  doc.commit_internal(at, true, false);
  ASSERT_EQ(stored_changes(doc).size(), 1u);
  EXPECT_EQ(last_change(doc).timestamp, 100);

  set_key(doc, "c");
  doc.set_next_commit_message("apart");  // a message keeps it a change of its own
  at.timestamp = 120;
  doc.commit_internal(at, true, false);
  ASSERT_EQ(stored_changes(doc).size(), 2u);
  EXPECT_EQ(last_change(doc).timestamp, 120);
}

TEST(TxnTest, EachRenewedTransactionStartsBare) {
  // Transactions opened by commits reuse earlier ones: nothing of an earlier one may show in a
  // later commit, its message, its peer or its event.
  YerlDoc doc;
  keep_commits_apart(doc);
  doc.start_auto_commit();
  TextHandler text = TextHandler::root(doc, "t");
  ASSERT_TRUE(text.insert_unicode(0, "xyz"));
  doc.set_next_commit_message("first");
  doc.commit();
  ASSERT_TRUE(last_change(doc).commit_msg);
  ASSERT_TRUE(text.insert_unicode(3, "w"));
  doc.commit();
  EXPECT_FALSE(last_change(doc).commit_msg);

  const PeerID first_peer = doc.peer_id();
  ASSERT_TRUE(doc.set_peer_id(77));
  set_key(doc, "k");
  doc.commit();
  EXPECT_EQ(doc.oplog_vv().get(77), 1);
  EXPECT_EQ(doc.oplog_vv().get(first_peer), 4);

  std::vector<std::pair<uint64_t, std::string>> seen;  // each event's text items: count, origin
  Subscription sub = doc.subscribe_root([&](const DiffEvent& e) {
    for (const ContainerDiff* d : e.events) {
      if (const EventTextDelta* delta = d->diff.as_text())
        seen.emplace_back(delta->items().size(), std::string(e.batch->origin.as_str()));
    }
  });
  for (const char* origin : {"o1", ""}) {
    ASSERT_TRUE(text.insert_unicode(0, "Q"));
    doc.set_next_commit_origin(origin);
    doc.commit();
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<uint64_t, std::string>{1, "o1"}));
  EXPECT_EQ(seen[1], (std::pair<uint64_t, std::string>{1, ""}));
  auto value = text.to_string();
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, "QQxyzw");
}

// The hints the open transaction holds, over all its containers.
size_t pending_hints(YerlDoc& doc) {
  size_t n = 0;
  auto r = doc.with_txn([&](Transaction& t) -> vova::Result<void, YerlError> {
    for (const auto& [idx, hints] : t.event_hints()) n += hints.size();
    return {};
  });
  EXPECT_TRUE(r.ok());
  return n;
}

// Map sets, text inserts and text deletes each note their hint unless the document drops hints
// while nothing records; one that does still hears what it edits once listened to, and a listener
// that comes in amid a transaction whose ops noted none hears nothing of that commit rather than
// failing it, and then hears the next.
TEST(TxnTest, HintsOnlyHeardAreNotedOnlyWhileSomethingListens) {
  for (bool only_heard : {false, true}) {
    SCOPED_TRACE(only_heard);
    YerlDoc doc;
    doc.set_hints_only_heard(only_heard);
    TextHandler text = TextHandler::root(doc, "t");
    set_key(doc, "a");
    ASSERT_TRUE(text.insert_unicode(0, "abc"));
    ASSERT_TRUE(text.delete_unicode(1, 1));
    EXPECT_EQ(pending_hints(doc) == 0, only_heard);

    size_t heard = 0;
    Subscription sub = doc.subscribe_root([&](const DiffEvent& e) { heard += e.events.size(); });
    set_key(doc, "b");
    doc.commit();
    EXPECT_EQ(heard == 0, only_heard);

    heard = 0;
    set_key(doc, "c");
    ASSERT_TRUE(text.insert_unicode(0, "Q"));
    doc.commit();
    EXPECT_EQ(heard, 2u);
    auto value = text.to_string();
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, "Qac");
  }
}

TEST(TxnTest, PreCommitSubscriberReplacesTheMessage) {
  YerlDoc doc;
  doc.start_auto_commit();
  std::string seen_message;
  std::string seen_origin;
  Subscription sub = doc.subscribe_pre_commit([&](const PreCommitPayload& p) {
    seen_message = p.change_meta.message ? *p.change_meta.message : "";
    seen_origin = p.origin;
    p.modifier->set_message("from subscriber");
    return true;
  });
  set_key(doc, "a");
  doc.set_next_commit_message("from caller");
  doc.set_next_commit_origin("o");
  doc.commit();
  EXPECT_EQ(seen_message, "from caller");
  EXPECT_EQ(seen_origin, "o");
  EXPECT_EQ(*last_change(doc).commit_msg, "from subscriber");
}

// A document that a pre-commit subscriber detaches takes no edit after that commit: no
// transaction is left open for one.
TEST(TxnTest, DetachedDuringCommitOpensNoNextTransaction) {
  YerlDoc doc;
  doc.start_auto_commit();
  Subscription sub = doc.subscribe_pre_commit([&](const PreCommitPayload&) {
    doc.inner()->detached.store(true);
    return true;
  });
  set_key(doc, "a");
  doc.commit();
  EXPECT_EQ(doc.get_pending_txn_len(), 0u);
  EXPECT_FALSE(MapHandler::root(doc, "m").insert("b", YerlValue::null()));
}

TEST(TxnTest, AnEditWhileDetachedReachesTheOpLogsVersionInItsEvent) {
  YerlDoc doc;
  ASSERT_TRUE(doc.set_peer_id(1));
  set_key(doc, "a");
  doc.commit();
  const Frontiers first = doc.oplog_frontiers();
  set_key(doc, "b");
  doc.commit();
  doc.set_detached_editing(true);
  ASSERT_TRUE(doc.checkout(first));
  ASSERT_TRUE(doc.set_peer_id(2));
  std::vector<Frontiers> reached;
  Subscription sub = doc.subscribe_root([&](const DiffEvent& e) { reached.push_back(e.batch->to); });
  set_key(doc, "c");
  doc.commit();
  ASSERT_EQ(reached.size(), 1u);
  EXPECT_EQ(reached[0], doc.oplog_frontiers());
  EXPECT_EQ(doc.oplog_frontiers().size(), 2u);
  EXPECT_EQ(doc.state_frontiers(), Frontiers(ID(2, 0)));
}

TEST(TxnTest, AutoCommitOffCommitsNothing) {
  YerlDoc doc;
  auto [options, guard] = doc.commit_internal(CommitOptions{}, true, true);
  EXPECT_FALSE(options);
  EXPECT_TRUE(guard.has_value());
}

TEST(TxnTest, CarriedOptionsOfAnEmptyTransaction) {
  YerlDoc doc;
  doc.start_auto_commit();
  doc.set_next_commit_message("kept");
  {
    auto [options, guard] = doc.commit_then_stop();
    ASSERT_TRUE(options);
    EXPECT_EQ(*options->commit_msg, "kept");
    std::optional<CommitOptions> carried = std::move(options);
    { TxnGuard released = std::move(guard); }
    doc.renew_txn_if_auto_commit(std::move(carried));
  }
  {
    auto slot = doc.inner()->txn.lock();
    ASSERT_TRUE(*slot);
    ASSERT_TRUE((*slot)->msg());
    EXPECT_EQ(*(*slot)->msg(), "kept");
  }
  doc.commit();  // carry_options false: the next transaction starts bare
  auto slot = doc.inner()->txn.lock();
  ASSERT_TRUE(*slot);
  EXPECT_FALSE((*slot)->msg());
}

TEST(TxnTest, AnOriginGivenToTheCommitReachesTheEventButIsNotCarried) {
  YerlDoc doc;
  doc.start_auto_commit();
  std::string origin;
  Subscription sub =
      doc.subscribe_root([&](const DiffEvent& e) { origin = std::string(e.batch->origin.as_str()); });
  set_key(doc, "a");
  CommitOptions options;
  options.set_origin("undo");
  doc.commit_internal(options, true, true);
  EXPECT_EQ(origin, "undo");

  // An empty transaction committed with an explicit origin does not hand it on.
  auto [carried, guard] = doc.commit_internal(options, false, true);
  ASSERT_TRUE(carried);
  EXPECT_FALSE(carried->origin);
}

TEST(TxnTest, FirstCommitOfAPeerIsAnnouncedOnceBeforePreCommit) {
  YerlDoc doc;
  doc.start_auto_commit();
  std::vector<std::string> order;
  Subscription first = doc.subscribe_first_commit_from_peer([&](const PeerID& peer) {
    EXPECT_EQ(peer, doc.peer_id());
    order.push_back("first");
    return true;
  });
  Subscription pre = doc.subscribe_pre_commit([&](const PreCommitPayload&) {
    order.push_back("pre");
    return true;
  });
  set_key(doc, "a");
  doc.commit();
  set_key(doc, "b");
  doc.commit();
  EXPECT_EQ((std::vector<std::string>{"first", "pre", "pre"}), order);
}

TEST(TxnTest, CommitToStopAlsoCommitsATransactionOpenedByASubscriber) {
  YerlDoc doc;
  doc.start_auto_commit();
  int calls = 0;
  Subscription sub = doc.subscribe_root([&](const DiffEvent&) {
    if (++calls == 1) set_key(doc, "from_event");
  });
  set_key(doc, "a");
  {
    auto [options, guard] = doc.commit_then_stop();
    EXPECT_FALSE(*guard);  // the guard is over an empty slot
  }
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(doc.oplog_vv().get(doc.peer_id()), 2);
}

TEST(TxnTest, HandlerOfAnotherDocumentIsRefused) {
  YerlDoc a;
  YerlDoc b;
  ASSERT_TRUE(a.set_peer_id(1));
  ASSERT_TRUE(b.set_peer_id(2));
  auto txn = a.txn_with_origin("");
  ASSERT_TRUE(txn);
  auto r = MapHandler::root(b, "m").insert_with_txn(**txn, "k", YerlValue::i64(1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), YerlError(YerlError::UnmatchedContext{2, 1}));
  EXPECT_EQ((*txn)->len(), 0u);
}

// A text handler reads its own document and records through the transaction it is given: with
// another document's, a position error of the read still comes first, and otherwise the edit is
// refused with neither document changed.
TEST(TxnTest, TextHandlerOfAnotherDocumentIsRefusedAfterItsOwnChecks) {
  struct Case {
    const char* name;
    bool insert;
    std::uint64_t pos, len;
    bool out_of_bound;
  };
  const Case cases[] = {
      {"insert", true, 1, 0, false},
      {"insert past the end", true, 9, 0, true},
      {"delete", false, 0, 2, false},
      {"delete past the end", false, 2, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    YerlDoc a;
    YerlDoc b;
    ASSERT_TRUE(a.set_peer_id(1));
    ASSERT_TRUE(b.set_peer_id(2));
    TextHandler text = TextHandler::root(b, "t");
    ASSERT_TRUE(text.insert_unicode(0, "abc"));
    b.commit();
    auto txn = a.txn_with_origin("");
    ASSERT_TRUE(txn);
    auto r = c.insert ? text.insert_with_txn(**txn, c.pos, "xy", PosType::Unicode)
                      : text.delete_with_txn(**txn, c.pos, c.len, PosType::Unicode);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().is<YerlError::OutOfBound>(), c.out_of_bound);
    if (!c.out_of_bound) EXPECT_EQ(r.error(), YerlError(YerlError::UnmatchedContext{2, 1}));
    EXPECT_EQ((*txn)->len(), 0u);
    EXPECT_EQ(*text.to_string(), "abc");
    EXPECT_EQ(b.get_pending_txn_len(), 0u);
  }
}

// Pre-commit subscribers run with no op-log or state lock held; a second thread committing at that
// moment must not lose either change.
TEST(TxnTest, ConcurrentCommitsLoseNoChange) {
  YerlDoc doc;
  doc.start_auto_commit();
  Subscription sub = doc.subscribe_pre_commit([](const PreCommitPayload&) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return true;
  });
  constexpr int kRounds = 100;
  auto worker = [&](const char* prefix) {
    MapHandler map = MapHandler::root(doc, "m");
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_TRUE(map.insert(std::string(prefix) + std::to_string(i), YerlValue::i64(i)));
      doc.commit();
    }
  };
  std::thread t1(worker, "a");
  std::thread t2(worker, "b");
  t1.join();
  t2.join();
  doc.commit();
  EXPECT_EQ(doc.oplog_vv().get(doc.peer_id()), 2 * kRounds);
  uint32_t atoms = 0;
  for (const Change& c : stored_changes(doc)) atoms += c.atom_len();
  EXPECT_EQ(atoms, 2u * kRounds);
  auto value = MapHandler::root(doc, "m").get_value();
  ASSERT_TRUE(value);
  EXPECT_EQ(value->as_map()->size(), 2u * kRounds);
}

// While one thread's change waits for its pre-commit subscribers (no document lock held), a second
// thread tries to open and commit its own transaction: it may only start once the first change is
// stored, and both changes end in the op log.
TEST(TxnTest, ATransactionOpenedDuringAnotherCommitWaitsForIt) {
  YerlDoc doc;
  std::atomic<bool> in_pre_commit{false};
  std::atomic<int> pre_commits{0};
  Subscription sub = doc.subscribe_pre_commit([&](const PreCommitPayload&) {
    if (pre_commits.fetch_add(1) == 0) {
      in_pre_commit = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  });
  MapHandler map = MapHandler::root(doc, "m");
  std::thread first([&] {
    auto txn = doc.txn_with_origin("");
    ASSERT_TRUE(txn);
    ASSERT_TRUE(map.insert_with_txn(**txn, "a", YerlValue::i64(1)));
    ASSERT_TRUE((*txn)->commit());
  });
  int refusals = 0;
  std::thread second([&] {
    while (!in_pre_commit) std::this_thread::yield();
    for (;;) {
      auto txn = doc.txn_with_origin("");
      if (!txn) {
        EXPECT_TRUE(txn.error().is<YerlError::DuplicatedTransactionError>());
        ++refusals;
        std::this_thread::yield();
        continue;
      }
      EXPECT_EQ((*txn)->start_counter(), 1);
      ASSERT_TRUE(map.insert_with_txn(**txn, "b", YerlValue::i64(2)));
      ASSERT_TRUE((*txn)->commit());
      return;
    }
  });
  first.join();
  second.join();
  EXPECT_GT(refusals, 0);
  EXPECT_EQ(pre_commits.load(), 2);
  EXPECT_EQ(doc.oplog_frontiers(), Frontiers(ID(doc.peer_id(), 1)));
  uint32_t atoms = 0;
  for (const Change& c : stored_changes(doc)) atoms += c.atom_len();
  EXPECT_EQ(atoms, 2u);
  auto value = map.get_value();
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, YerlValue::map({{"a", YerlValue::i64(1)}, {"b", YerlValue::i64(2)}}));
}

// The event diffs of a change, built from ops and hints that were merged by different rules.
class LocalDiffTest : public ::testing::Test {
 protected:
  Op text_op(const char* text, Counter counter, uint32_t pos) {
    ArenaText t = arena_.alloc_str_with_slice(text);
    const auto len = static_cast<uint32_t>(t.unicode_end - t.unicode_start);
    return Op(InnerContent(TextInsert{t.slice, t.unicode_start, len, pos}), counter, text_);
  }
  Change change_of(std::vector<Op> ops) {
    Change c;
    c.id = ID(7, ops.front().counter);
    c.lamport = 20;
    c.ops = std::move(ops);
    return c;
  }
  static std::vector<EventTextDelta::Item> text_items(const InternalContainerDiff& d) {
    return std::get<Diff>(d.diff).as_text()->items();
  }

  SharedArena arena_;
  ContainerIdx text_ = arena_.register_container(ContainerID::new_root("t", ContainerType::Text));
  ContainerIdx map_ = arena_.register_container(ContainerID::new_root("m", ContainerType::Map));
  ContainerIdx list_ = arena_.register_container(ContainerID::new_root("l", ContainerType::List));
};

TEST_F(LocalDiffTest, MergedInsertsGiveOneInsert) {
  Op op = text_op("ab", 0, 0);
  op.merge(text_op("c", 2, 2));
  std::unordered_map<ContainerIdx, std::vector<EventHint>> hints;
  hints[text_].push_back(hint::InsertText{0, 3, 3, {}});
  auto diffs = change_to_diff(change_of({op}), arena_, hints);
  ASSERT_EQ(diffs.size(), 1u);
  auto items = text_items(diffs[0]);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].data_len(), 3u);
}

TEST_F(LocalDiffTest, HintsSplitOpsWhereTheyEnd) {
  // Ops of lengths 1 and 4 under hints of lengths 3 and 2 (styles keep the hints apart).
  TextMeta bold;
  bold.styles.emplace("bold", YerlValue::boolean(true));
  std::unordered_map<ContainerIdx, std::vector<EventHint>> hints;
  hints[text_].push_back(hint::InsertText{0, 3, 3, {}});
  hints[text_].push_back(hint::InsertText{3, 2, 2, bold});
  auto diffs = change_to_diff(change_of({text_op("a", 0, 0), text_op("bcde", 1, 1)}), arena_, hints);
  ASSERT_EQ(diffs.size(), 2u);
  EXPECT_EQ(std::get<Diff>(diffs[0].diff).as_text()->len(), 3u);
  EXPECT_EQ(std::get<Diff>(diffs[1].diff).as_text()->len(), 5u);  // retain 3, insert "de"
}

TEST_F(LocalDiffTest, MapSetDeleteMarkAndMove) {
  std::vector<Op> ops;
  ops.emplace_back(InnerContent(MapSet{"k", YerlValue::i64(1)}), 0, map_);
  ops.emplace_back(InnerContent(MapSet{"gone", std::nullopt}), 1, map_);
  ops.emplace_back(InnerContent(StyleStart{2, 5, "bold", YerlValue::boolean(true), 0x84}), 2, text_);
  ops.emplace_back(InnerContent(StyleEnd{}), 3, text_);
  std::unordered_map<ContainerIdx, std::vector<EventHint>> hints;
  hints[map_] = {hint::Map{"k", YerlValue::i64(1)}, hint::Map{"gone", std::nullopt}};
  hints[text_] = {hint::Mark{2, 5, "bold", YerlValue::boolean(true)}, hint::MarkEnd{}};
  auto diffs = change_to_diff(change_of(std::move(ops)), arena_, hints);

  std::vector<Lamport> map_lamports;
  int text_diffs = 0;
  for (const auto& d : diffs) {
    const Diff& diff = std::get<Diff>(d.diff);
    if (const ResolvedMapDelta* m = diff.as_map()) {
      const auto& [key, value] = *m->updated.begin();
      map_lamports.push_back(value.idlp.lamport);
      EXPECT_EQ(key == "gone", !value.value.has_value());
    } else if (const EventTextDelta* t = diff.as_text()) {
      ++text_diffs;
      auto items = t->items();
      ASSERT_EQ(items.size(), 2u);
      EXPECT_EQ(items[0].data_len(), 2u);
      EXPECT_EQ(items[1].data_len(), 3u);
    }
  }
  EXPECT_EQ(text_diffs, 1);  // the style end shows nothing
  ASSERT_EQ(map_lamports.size(), 2u);
  EXPECT_LT(map_lamports[0], map_lamports[1]);
}

TEST_F(LocalDiffTest, ListInsertWithAChildContainer) {
  const ContainerID child = ContainerID::new_normal(ID(7, 0), ContainerType::Map);
  auto [start, end] =
      arena_.alloc_values({YerlValue::i64(1), YerlValue::container(child), YerlValue::i64(3)});
  std::vector<Op> ops;
  ops.emplace_back(InnerContent(ListInsert{SliceRange{start, end}, 4}), 0, list_);
  std::unordered_map<ContainerIdx, std::vector<EventHint>> hints;
  hints[list_] = {hint::InsertList{3, 4}};
  auto diffs = change_to_diff(change_of(std::move(ops)), arena_, hints);
  ASSERT_EQ(diffs.size(), 1u);
  auto items = std::get<Diff>(diffs[0].diff).as_list()->items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].data_len(), 4u);
  EXPECT_EQ(items[1].data_len(), 3u);
  EXPECT_TRUE(arena_.id_to_idx(child).has_value());
}

}  // namespace txn_test
}  // namespace yerl
