// The document object: auto-commit, pending length, origins, containers, the peer and the last
// handle's commit.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/doc/yerl_doc.h"
#include "engine/handler/map_handler.h"
#include "engine/state/doc_state.h"

namespace yerl {
namespace doc_test {

YerlValue str(const char* s) { return YerlValue::string(s); }

// Takes the shared inner state instead of a document handle, so it also works once the last handle
// is gone. The temporary lock guard lasts to the end of the statement, so the op log stays locked
// for the whole walk and the callback must not lock it again.
size_t stored_change_count(const std::shared_ptr<YerlDocInner>& inner) {
  size_t n = 0;
  inner->oplog.lock()->change_store().visit_all_changes([&](const Change&) { ++n; });
  return n;
}

TEST(DocTest, ProgramOpensEditsAndCommitsOneChangePerTransaction) {
  YerlDoc doc;
  doc.config().merge_interval->store(-1);  // the store would fold the two commits into one change
  doc.start_auto_commit();
  std::vector<std::string> origins;
  std::vector<size_t> diff_counts;
  Subscription sub = doc.subscribe_root([&](const DiffEvent& e) {
    origins.emplace_back(e.batch->origin.as_str());
    diff_counts.push_back(e.events.size());
  });

  MapHandler sheet = MapHandler::root(doc, "sheet");
  ASSERT_TRUE(sheet.insert("title", str("Moodboard")));
  // This map is filled before it belongs to any document. Attaching it below turns its entry into
  // an op too, which is why one insert and one insert_container leave three ops pending.
  MapHandler node = MapHandler::new_detached();
  ASSERT_TRUE(node.insert("x", YerlValue::i64(4)));
  auto child = sheet.insert_container("node", node.to_handler());
  ASSERT_TRUE(child);
  EXPECT_EQ(doc.get_pending_txn_len(), 3u);  // title, node, node.x
  // The origin applies to the next commit alone. The second commit below sets none and reports an
  // empty string.
  doc.set_next_commit_origin("background");
  doc.commit();

  // Later edits go through the handler that insert_container returned, because that one is
  // attached to the document.
  auto attached = MapHandler::from_handler(*child);
  ASSERT_TRUE(attached && attached->is_attached());
  ASSERT_TRUE(attached->insert("y", YerlValue::i64(5)));
  doc.commit();

  EXPECT_EQ(stored_change_count(doc.inner()), 2u);
  EXPECT_EQ((std::vector<std::string>{"background", ""}), origins);
  // Events are counted per changed container, not per op. The first commit touches sheet (title,
  // node) and the child (x), which gives 2; the second touches the child alone, which gives 1.
  EXPECT_EQ((std::vector<size_t>{2, 1}), diff_counts);
  auto value = sheet.get_value();
  ASSERT_TRUE(value);
  const YerlMap& m = value->as_map()->entries();
  EXPECT_EQ(m.at("title"), str("Moodboard"));
  // The parent's own value holds a reference to the child container, not a nested map, so the
  // child's entries are read through its handler.
  ASSERT_NE(m.at("node").as_container(), nullptr);
  auto node_value = attached->get_value();
  ASSERT_TRUE(node_value);
  EXPECT_EQ(*node_value, YerlValue::map({{"x", YerlValue::i64(4)}, {"y", YerlValue::i64(5)}}));
}

TEST(DocTest, PendingLengthAndOriginBeforeAndAfterAutoCommit) {
  YerlDoc doc;
  EXPECT_EQ(doc.get_pending_txn_len(), 0u);
  doc.set_next_commit_origin("ignored");  // nothing is open: no effect
  doc.start_auto_commit();
  EXPECT_EQ(doc.get_pending_txn_len(), 0u);
  MapHandler map = MapHandler::root(doc, "m");
  for (const char* k : {"a", "b", "c"}) ASSERT_TRUE(map.insert(k, YerlValue::i64(1)));
  EXPECT_EQ(doc.get_pending_txn_len(), 3u);

  std::string origin = "unset";
  Subscription sub =
      doc.subscribe_root([&](const DiffEvent& e) { origin = std::string(e.batch->origin.as_str()); });
  ASSERT_TRUE(map.insert("d", YerlValue::i64(1)));
  doc.commit();
  // This is the document's first commit, so an origin kept from the call made before auto-commit
  // started would show up here as "ignored".
  EXPECT_EQ(origin, "");
}

TEST(DocTest, OriginsInlineAndInternedReadBackEqual) {
  // The two texts are 7 and 8 bytes long, so the pair covers both ways of holding an origin; the
  // subscriber must read the same text back from either.
  for (const char* text : {"7 bytes", "8 bytes!"}) {
    YerlDoc doc;
    doc.start_auto_commit();
    std::string seen;
    Subscription sub =
        doc.subscribe_root([&](const DiffEvent& e) { seen = std::string(e.batch->origin.as_str()); });
    ASSERT_TRUE(MapHandler::root(doc, "m").insert("k", YerlValue::i64(1)));
    // The origin is set after the edit and still counts, because it belongs to the open
    // transaction until that is committed.
    doc.set_next_commit_origin(text);
    doc.commit();
    EXPECT_EQ(seen, text);
  }
}

TEST(DocTest, HasContainer) {
  YerlDoc doc;
  // A root id counts as present though nothing has created it. A normal id names the op that made
  // the container, and no op 3 of peer 7 exists here.
  EXPECT_TRUE(doc.has_container(ContainerID::new_root("anything", ContainerType::Text)));
  EXPECT_FALSE(doc.has_container(ContainerID::new_normal(ID(7, 3), ContainerType::Map)));
  // Auto-commit was not started, yet the edit succeeds, because an edit through a handler opens
  // the transaction itself. The child is then found without any commit.
  auto child = MapHandler::root(doc, "m").insert_container("c", MapHandler::new_detached().to_handler());
  ASSERT_TRUE(child);
  EXPECT_TRUE(doc.has_container(child->id()));
}

TEST(DocTest, EnsuringARootInTheState) {
  YerlDoc doc;
  // Asks the state's store directly. has_container would be no use here, since it answers true for
  // a root that the store does not hold yet.
  auto held = [&](const ContainerID& id) {
    return doc.with_state([&](DocState& s) { return s.store().contains_id(id); });
  };
  const ContainerID root = ContainerID::new_root("t", ContainerType::Text);
  const ContainerID normal = ContainerID::new_normal(ID(7, 3), ContainerType::Map);
  EXPECT_FALSE(held(root));
  doc.ensure_root_in_state(root);
  // A normal id is passed over without an error, and the check below shows that nothing was added
  // for it.
  doc.ensure_root_in_state(normal);
  EXPECT_TRUE(held(root));
  EXPECT_FALSE(held(normal));
  auto value = doc.get_container_value(root);
  ASSERT_TRUE(value);
  // A root text without any ops has a value, the empty string, not an error.
  EXPECT_EQ(*value, YerlValue::string(""));
}

TEST(DocTest, OnlyTheLastHandleCommits) {
  // Keeps the data readable after the handles are gone. Holding this pointer does not count as
  // holding a handle, otherwise the commit checked at the end would not happen.
  std::shared_ptr<YerlDocInner> inner;
  {
    YerlDoc doc;
    inner = doc.inner();
    doc.start_auto_commit();
    ASSERT_TRUE(MapHandler::root(doc, "m").insert("k", YerlValue::i64(1)));
    { YerlDoc copy = doc; }
    // Dropping the copy left the op pending, because another handle still existed.
    EXPECT_EQ(stored_change_count(inner), 0u);
    EXPECT_EQ(doc.get_pending_txn_len(), 1u);
  }
  EXPECT_EQ(stored_change_count(inner), 1u);
  // A version vector holds the next counter for each peer, so one op with counter 0 reads as 1.
  EXPECT_EQ(inner->oplog.lock()->vv().get(inner->peer.load()), 1);
}

TEST(DocTest, HandlersKeepTheDocumentAlive) {
  std::shared_ptr<YerlDocInner> inner;
  std::optional<MapHandler> map;
  {
    YerlDoc doc;
    inner = doc.inner();
    // The handler is now what keeps the document open: the handle it was made from goes away at
    // the end of this block.
    map = MapHandler::root(doc, "m");
  }
  ASSERT_TRUE(map->insert("k", YerlValue::i64(1)));  // opens the auto-commit transaction
  // With the handler gone nothing else holds the document open, so this is the step that commits
  // the pending insert.
  map.reset();
  EXPECT_EQ(stored_change_count(inner), 1u);
}

TEST(DocTest, ChangingThePeerWithAutoCommitCommitsUnderTheOldPeer) {
  YerlDoc doc;
  doc.start_auto_commit();
  const PeerID old_peer = doc.peer_id();
  std::vector<PeerIdChange> changes;
  Subscription sub = doc.subscribe_peer_id_change([&](const PeerIdChange& c) {
    changes.push_back(c);
    // Returning true keeps the callback subscribed; the change back to the old peer at the end of
    // the test is still delivered.
    return true;
  });
  MapHandler map = MapHandler::root(doc, "m");
  ASSERT_TRUE(map.insert("a", YerlValue::i64(1)));
  // The pending "a" is committed under the old peer before the switch, so each peer ends up with
  // one op. Without that commit, both ops would fall to a single peer.
  ASSERT_TRUE(doc.set_peer_id(42));
  ASSERT_TRUE(map.insert("b", YerlValue::i64(2)));
  doc.commit();

  const VersionVector vv = doc.oplog_vv();
  EXPECT_EQ(vv.get(old_peer), 1);
  EXPECT_EQ(vv.get(42), 1);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].peer, 42u);
  // Peer 42 has no ops yet, so its counting starts at 0.
  EXPECT_EQ(changes[0].next_counter, 0);

  // Back to the old peer: its next counter follows the op log.
  ASSERT_TRUE(doc.set_peer_id(old_peer));
  EXPECT_EQ(changes.back().next_counter, 1);
}

TEST(DocTest, ChangingThePeerWithoutAutoCommitDuringATransactionFails) {
  YerlDoc doc;
  const PeerID peer = doc.peer_id();
  // The caller holds this transaction and auto-commit is off, so the document may not commit it on
  // its own and has to refuse the peer change.
  auto txn = doc.txn_with_origin("");
  ASSERT_TRUE(txn);
  auto set = doc.set_peer_id(9);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().to_string(), "Transaction error (Cannot change peer id during transaction)");
  EXPECT_EQ(doc.peer_id(), peer);
  // Ends the transaction, after which the same call succeeds.
  txn->reset();
  EXPECT_TRUE(doc.set_peer_id(9));
  EXPECT_EQ(doc.peer_id(), 9u);
}

TEST(DocTest, ChangingThePeerKeepsTheSettingsOfAnEmptyTransaction) {
  YerlDoc doc;
  doc.start_auto_commit();
  // The message is stored on the open, still empty transaction. Changing the peer replaces that
  // transaction, so the message has to be carried over to the new one.
  doc.set_next_commit_message("kept");
  ASSERT_TRUE(doc.set_peer_id(7));
  EXPECT_TRUE(doc.oplog_vv().empty());  // nothing was recorded, so nothing was stored
  {
    // The guard stays inside this block because the edits below need the same slot.
    auto slot = doc.inner()->txn.lock();
    ASSERT_TRUE(*slot);
    EXPECT_EQ((*slot)->peer(), 7u);
    ASSERT_TRUE((*slot)->msg());
    EXPECT_EQ(*(*slot)->msg(), "kept");
  }
  // Setting the peer it already has, with ops pending: they are committed and counting goes on.
  std::vector<PeerIdChange> changes;
  Subscription sub = doc.subscribe_peer_id_change([&](const PeerIdChange& c) {
    changes.push_back(c);
    return true;
  });
  ASSERT_TRUE(MapHandler::root(doc, "m").insert("a", YerlValue::i64(1)));
  ASSERT_TRUE(doc.set_peer_id(7));
  ASSERT_EQ(changes.size(), 1u);
  // The pending op had counter 0 and was committed first, so the next one is 1. Subscribers are
  // told even though the peer stays 7.
  EXPECT_EQ(changes[0].next_counter, 1);
  EXPECT_EQ(doc.get_pending_txn_len(), 0u);
  EXPECT_EQ(doc.oplog_vv().get(7), 1);
  ASSERT_TRUE(MapHandler::root(doc, "m").insert("b", YerlValue::i64(2)));
  doc.commit();
  // "b" continues with counter 1, and the frontier names the last op itself, not the next counter.
  EXPECT_EQ(doc.oplog_frontiers(), Frontiers(ID(7, 1)));
}

TEST(DocTest, DroppingTheLastHandleCommitsAndDropsThatCommitsEvents) {
  std::vector<std::string> keys;
  std::size_t updates = 0;
  // Declared outside the block so that both subscriptions are still there when the document goes
  // away, and after the variables their callbacks write to, so that those outlive them.
  Subscription sub, local;
  {
    YerlDoc doc;
    doc.start_auto_commit();
    sub = doc.subscribe_root([&](const DiffEvent& e) {
      for (const auto& event : e.events)
        if (const ResolvedMapDelta* m = event->diff.as_map())
          for (const auto& [key, value] : m->updated) keys.emplace_back(key.as_str());
    });
    local = doc.subscribe_local_update([&](const std::vector<uint8_t>&) {
      ++updates;
      return true;
    });
    ASSERT_TRUE(MapHandler::root(doc, "m").insert("a", YerlValue::i64(1)));
    // An ordinary commit first: it yields one event and one update, which proves that both
    // subscribers work before the final commit is judged.
    doc.commit();
    ASSERT_TRUE(MapHandler::root(doc, "m").insert("k", YerlValue::i64(1)));
  }
  // The commit on the way out happened (its update went out) but told no subscriber of it.
  EXPECT_EQ(updates, 2u);
  EXPECT_EQ((std::vector<std::string>{"a"}), keys);
}

TEST(DocTest, CommitWhenDropFillsOnlyWhatTheTransactionLacks) {
  struct Case {
    const char* own_origin;
    const char* expected;
  };
  // A transaction's own origin wins over the guard's default. An empty one counts as lacking, so
  // the default "undo" fills it.
  for (const Case& c : {Case{"background", "background"}, Case{"", "undo"}}) {
    YerlDoc doc;
    doc.start_auto_commit();
    std::string seen = "none";
    Subscription sub =
        doc.subscribe_root([&](const DiffEvent& e) { seen = std::string(e.batch->origin.as_str()); });
    {
      CommitOptions defaults;
      defaults.set_origin("undo");
      CommitWhenDrop guard(doc, defaults);
      ASSERT_TRUE(MapHandler::root(doc, "m").insert("k", YerlValue::i64(1)));
      // Set after the guard was built and still respected, because the guard compares its defaults
      // with the transaction when it commits at the end of the block.
      doc.set_next_commit_origin(c.own_origin);
    }
    EXPECT_EQ(seen, c.expected);
    EXPECT_EQ(doc.get_pending_txn_len(), 0u);
    auto slot = doc.inner()->txn.lock();
    ASSERT_TRUE(*slot);  // renewed
    // The default was used for that one commit and did not pass to the new transaction.
    EXPECT_TRUE((*slot)->origin().empty());
  }
}

// A transaction the caller opened outside the slot keeps the auto-commit one from opening: edits
// through the slot and peer changes report that instead of stopping the program.
TEST(DocTest, EditsWhileACallerHoldsTheTransactionFail) {
  YerlDoc doc;
  auto own = doc.txn_with_origin("");
  ASSERT_TRUE(own);
  MapHandler map = MapHandler::root(doc, "m");
  // The edit tries to open the auto-commit transaction and finds the caller's one in the way.
  auto insert = map.insert("k", YerlValue::i64(1));
  ASSERT_FALSE(insert);
  EXPECT_TRUE(insert.error().is<YerlError::DuplicatedTransactionError>());
  EXPECT_EQ(doc.get_pending_txn_len(), 0u);
  // Names its transaction explicitly, so it does not go through the slot and works while the
  // caller holds it.
  ASSERT_TRUE(map.insert_with_txn(**own, "k", YerlValue::i64(1)));
  ASSERT_TRUE(doc.set_peer_id(5));  // auto-commit is on now: nothing to commit, nothing renewed
  own->reset();
  // The op recorded through the caller's transaction did not move to peer 5, which has no ops and
  // so reads as 0.
  EXPECT_EQ(doc.oplog_vv().get(5), 0);
  // With the caller's transaction gone, the slot can open its own again, now under peer 5.
  ASSERT_TRUE(map.insert("j", YerlValue::i64(2)));
  doc.commit();
  EXPECT_EQ(doc.oplog_vv().get(5), 1);
}

TEST(DocTest, RenewedPeerIsNewAndNeverReserved) {
  YerlDoc doc;
  const PeerID before = doc.peer_id();
  doc.renew_peer_id();
  EXPECT_NE(doc.peer_id(), before);
  EXPECT_NE(doc.peer_id(), kPeerIdMax);
}

TEST(DocTest, EventsArriveAfterLocksAreReleased) {
  YerlDoc doc;
  doc.start_auto_commit();
  MapHandler map = MapHandler::root(doc, "m");
  int calls = 0;
  Subscription sub = doc.subscribe_root([&](const DiffEvent&) {
    // Reading and editing here would deadlock if the commit still held a lock.
    ++calls;
    auto v = map.get("a");
    ASSERT_TRUE(v && *v);
    // Edits on the first call alone, so that an event caused by this edit could not bring about
    // another one.
    if (calls == 1) {
      ASSERT_TRUE(map.insert("from_event", YerlValue::boolean(true)));
    }
  });
  ASSERT_TRUE(map.insert("a", YerlValue::i64(1)));
  doc.commit();
  EXPECT_EQ(calls, 1);
  // The edit made from the callback went into the renewed transaction, which is still open.
  EXPECT_EQ(doc.get_pending_txn_len(), 1u);
}

TEST(DocTest, PendingEventsAreTakenOrEmitted) {
  YerlDoc doc;
  MapHandler map = MapHandler::root(doc, "m");
  // Commits with the transaction's commit hook taken away. The hook is what would hand the events
  // on, so without it they stay pending in the document for the caller to take or emit.
  auto commit_without_hook = [&](const char* key) {
    auto txn = doc.txn_with_origin("");
    ASSERT_TRUE(txn);
    (*txn)->take_on_commit();
    ASSERT_TRUE(map.insert_with_txn(**txn, key, YerlValue::i64(1)));
    ASSERT_TRUE((*txn)->commit());
  };
  commit_without_hook("a");
  EXPECT_TRUE(doc.drop_pending_events().empty());  // nobody listens: nothing was recorded

  int calls = 0;
  Subscription sub = doc.subscribe_root([&](const DiffEvent&) {
    ++calls;
    auto v = map.get("a");  // would deadlock if a document lock were still held
    EXPECT_TRUE(v && *v);
  });
  commit_without_hook("b");
  // Taking the events also removes them: "b" never reaches the subscriber, and the count after
  // emit_events is 1, for "c" alone.
  EXPECT_EQ(doc.drop_pending_events().size(), 1u);
  commit_without_hook("c");
  doc.emit_events();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(doc.drop_pending_events().empty());

  // A transaction committed by being dropped runs its own hook once both locks are released.
  {
    auto txn = doc.txn_with_origin("");
    ASSERT_TRUE(txn);
    ASSERT_TRUE(map.insert_with_txn(**txn, "d", YerlValue::i64(1)));
  }
  EXPECT_EQ(calls, 2);
}

TEST(DocTest, ReadOnlyDetachedDocument) {
  YerlDoc doc;
  // The flag is set directly, without moving the document to another version, so the state still
  // matches the op log.
  doc.inner()->detached = true;
  EXPECT_FALSE(doc.can_edit());
  auto txn = doc.txn_with_origin("");
  ASSERT_FALSE(txn);
  EXPECT_EQ(
      txn.error().to_string(),
      "Transaction error (YerlDoc is in readonly detached mode. To make it writable in detached mode, call "
      "`set_detached_editing(true)`.)");
  // In read-only mode this opens no transaction, so the edit below reports that auto-commit has
  // not started.
  doc.start_auto_commit();
  EXPECT_EQ(doc.get_pending_txn_len(), 0u);
  auto insert = MapHandler::root(doc, "m").insert("k", YerlValue::i64(1));
  ASSERT_FALSE(insert);
  EXPECT_TRUE(insert.error().is<YerlError::AutoCommitNotStarted>());

  doc.set_detached_editing(true);
  EXPECT_TRUE(doc.can_edit());
  // No second start_auto_commit is needed: once editing is allowed, the edit opens its transaction
  // itself.
  EXPECT_TRUE(MapHandler::root(doc, "m").insert("k", YerlValue::i64(1)));
}

}  // namespace doc_test
}  // namespace yerl
