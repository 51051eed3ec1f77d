// Documents brought forward by imported updates and moved between versions by checkout: random
// edits on two replicas converge whatever the order of exchange, an earlier version checked out
// shows what the document showed then, and a long run of imports and checkouts through the
// document's kept calculators always shows what a fresh replay of the version shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/dag/version_ops.h"
#include "engine/doc/yerl_doc.h"
#include "engine/handler/counter_handler.h"
#include "engine/handler/list_handler.h"
#include "engine/handler/map_handler.h"
#include "engine/handler/movable_list_handler.h"
#include "engine/handler/text_handler.h"
#include "engine/handler/tree_handler.h"

namespace yerl {
namespace doc_checkout_test {

// These ids name the same roots the handlers open by string ("m" here and in MapHandler::root), so
// a renamed root has to change in both places, or the values read would belong to a container
// nobody edits.
const ContainerID kMap = ContainerID::new_root("m", ContainerType::Map);
const ContainerID kList = ContainerID::new_root("l", ContainerType::List);

// Replicas that exchange changes need distinct peer ids, since an operation is identified by its
// peer and counter. The check is EXPECT because gtest's ASSERT macros return without a value and
// so cannot be used in a function that returns a document.
YerlDoc replica(PeerID peer) {
  YerlDoc doc;
  EXPECT_TRUE(doc.set_peer_id(peer).ok());
  doc.start_auto_commit();
  return doc;
}

// A few random map sets and deletes and list inserts and deletes, committed.
void random_edits(YerlDoc& doc, std::mt19937& rng, int n) {
  MapHandler map = MapHandler::root(doc, "m");
  ListHandler list{BasicHandler::new_attached(kList, doc)};
  for (int i = 0; i < n; ++i) {
    // With only four keys, "a" to "d", replicas often write the same key concurrently and deletes
    // often meet a key that was set.
    const std::string key(1, static_cast<char>('a' + rng() % 4));
    // Read again on each pass, because the inserts and deletes of earlier passes have changed it.
    const size_t len = *list.len();
    switch (rng() % 4) {
      case 0:
        ASSERT_TRUE(map.insert(key, YerlValue::i64(static_cast<int64_t>(rng() % 100))));
        break;
      case 1:
        ASSERT_TRUE(map.del(key).ok());
        break;
      case 2:
        // The modulus is len + 1 so that appending is possible: a list of 3 takes positions 0 to
        // 3.
        ASSERT_TRUE(list.insert(rng() % (len + 1), YerlValue::i64(static_cast<int64_t>(rng() % 100))).ok());
        break;
      default:
        // An empty list makes this pass do nothing, which also avoids a modulo by zero. A call can
        // therefore end without having made any edit.
        if (len > 0) {
          ASSERT_TRUE(list.del(rng() % len, 1).ok());
        }
    }
  }
  doc.commit();
}

std::pair<YerlValue, YerlValue> values(const YerlDoc& doc) {
  return {*doc.get_container_value(kMap), *doc.get_container_value(kList)};
}

// One direction only: the blob holds what `to` lacks according to its version vector. A failed
// ASSERT leaves just this helper, so the calling test is marked failed but runs on.
void sync(YerlDoc& from, YerlDoc& to) {
  auto blob = from.export_with_mode(ExportMode::updates(to.oplog_vv()));
  ASSERT_TRUE(blob.ok()) << blob.error().to_string();
  auto r = to.import(*blob);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
}

TEST(DocCheckout, ReplicasExchangingUpdatesConvergeAfterEverySync) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 rng(seed);
    YerlDoc a = replica(1);
    YerlDoc b = replica(2);
    for (int round = 0; round < 6; ++round) {
      random_edits(a, rng, 1 + rng() % 5);
      random_edits(b, rng, 1 + rng() % 5);
      // Either order takes two one-way passes: the first receiver ends up with both sides'
      // changes, and the second pass hands back what the other still lacks.
      if (rng() % 2) {
        sync(a, b);
        sync(b, a);
      } else {
        sync(b, a);
        sync(a, b);
      }
      ASSERT_EQ(values(a), values(b)) << "seed " << seed << " round " << round;
      ASSERT_EQ(a.oplog_vv(), b.oplog_vv());
      // Both replicas are attached, so an import must also move the shown state up to the newest
      // changes, not just store them.
      ASSERT_EQ(a.state_frontiers(), a.oplog_frontiers());
    }
  }
}

TEST(DocCheckout, EarlierAndConcurrentVersionsShowWhatAFreshReplayShows) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    YerlDoc a = replica(1);
    YerlDoc b = replica(2);
    // Four edits become shared history through the sync; the two batches after it are made without
    // knowledge of each other, which gives two concurrent versions on a common base.
    random_edits(a, rng, 4);
    sync(a, b);
    random_edits(a, rng, 4);
    random_edits(b, rng, 4);
    // Fresh replays of each replica's own version, before they merge.
    const Frontiers a_version = a.oplog_frontiers();
    const Frontiers b_version = b.oplog_frontiers();
    const auto a_values = values(a);
    const auto b_values = values(b);
    // Only `a` receives the merge. It then holds both branches and can be moved to either one,
    // including b's version, which it never showed before.
    sync(b, a);
    const auto merged = values(a);

    for (const auto& [version, expected] : {std::pair(a_version, a_values), std::pair(b_version, b_values)}) {
      ASSERT_TRUE(a.checkout(version).ok());
      EXPECT_TRUE(a.is_detached());
      EXPECT_EQ(a.state_frontiers(), version);
      EXPECT_EQ(values(a), expected) << "seed " << seed;
    }
    // Empty frontiers stand for the version before the first change, so the list must read as an
    // empty list there.
    ASSERT_TRUE(a.checkout(Frontiers()).ok());
    EXPECT_EQ(values(a).second, YerlValue::list(YerlList{})) << "seed " << seed;
    EXPECT_FALSE(MapHandler::root(a, "m").insert("x", YerlValue::null()));  // read-only while detached

    // Coming back from the empty version has to rebuild the whole merge and attach the document
    // again.
    ASSERT_TRUE(a.checkout_to_latest().ok());
    EXPECT_FALSE(a.is_detached());
    EXPECT_EQ(values(a), merged) << "seed " << seed;
  }
}

TEST(DocCheckout, BatchOfUpdatesInAnyOrderBringsTheStateForwardOnce) {
  std::mt19937 rng(11);
  YerlDoc a = replica(1);
  std::vector<std::vector<uint8_t>> blobs;
  for (int i = 0; i < 4; ++i) {
    // Taken before the round's edits, so each blob carries just that round's changes and depends
    // on the blobs of the rounds before it.
    const VersionVector before = a.oplog_vv();
    ASSERT_TRUE(MapHandler::root(a, "m").insert("n", YerlValue::i64(i)));  // never an empty commit
    random_edits(a, rng, 3);
    blobs.push_back(*a.export_with_mode(ExportMode::updates(before)));
  }
  // Newest first from here on: blobs[3] is round 0, so the first three are rounds 3, 2 and 1, all
  // of which need the one left out.
  std::reverse(blobs.begin(), blobs.end());
  YerlDoc b = replica(2);
  std::vector<EventTriggerKind> triggers;
  Subscription sub = b.subscribe_root([&](const DiffEvent& e) { triggers.push_back(e.batch->by); });
  // Without the first blob the rest waits.
  auto waiting = b.import_batch(std::span(blobs).first(3));
  ASSERT_TRUE(waiting.ok()) << waiting.error().to_string();
  // Waiting changes are a success, not an error: they are reported as pending and do not count in
  // the version vector.
  EXPECT_TRUE(waiting->pending.has_value());
  EXPECT_TRUE(b.oplog_vv().empty());
  // The three blobs already handed over are passed again, so repeated changes must do no harm.
  auto all = b.import_batch(blobs);
  ASSERT_TRUE(all.ok()) << all.error().to_string();
  EXPECT_FALSE(all->pending.has_value());
  EXPECT_FALSE(b.is_detached());
  EXPECT_EQ(values(b), values(a));
  // One entry covers both calls: the waiting batch announces nothing, and the complete one
  // announces a single checkout event in place of one import event per blob.
  EXPECT_EQ(triggers, (std::vector<EventTriggerKind>{kTriggerCheckout}));
}

const ContainerID kText = ContainerID::new_root("t", ContainerType::Text);
const ContainerID kMovable = ContainerID::new_root("v", ContainerType::MovableList);
const ContainerID kCounter = ContainerID::new_root("c", ContainerType::Counter);
const ContainerID kTree = ContainerID::new_root("r", ContainerType::Tree);

// Random edits of every container kind (the map and list ones of random_edits among them).
void edit_every_kind(YerlDoc& doc, std::mt19937& rng, int n) {
  TextHandler text = TextHandler::root(doc, "t");
  MovableListHandler movable{BasicHandler::new_attached(kMovable, doc)};
  CounterHandler counter{BasicHandler::new_attached(kCounter, doc)};
  TreeHandler tree{BasicHandler::new_attached(kTree, doc)};
  for (int i = 0; i < n; ++i) {
    const size_t len = *text.len_unicode(), mlen = *movable.len();
    // Only the root's children are listed, and parents are picked from them, so the tree is at
    // most two levels deep. A failed read counts as having no nodes.
    const std::vector<TreeID> nodes = tree.children(TreeParentId::root()).value_or(std::vector<TreeID>{});
    switch (rng() % 9) {
      case 0:
      case 1:
        ASSERT_TRUE(
            text.insert_unicode(rng() % (len + 1), std::string(1 + rng() % 3, 'a' + rng() % 26)).ok());
        break;
      case 2:
        if (len > 0) {
          const size_t at = rng() % len;
          // The length is bounded by what follows the position: with len 5 and at 3 it is 1 or 2,
          // so the deletion stays inside the text.
          ASSERT_TRUE(text.delete_unicode(at, 1 + rng() % (len - at)).ok());
        }
        break;
      case 3:
        ASSERT_TRUE(
            movable.insert(rng() % (mlen + 1), YerlValue::i64(static_cast<int64_t>(rng() % 100))).ok());
        break;
      case 4:
        // A move is drawn only with two or more elements; a lone element is overwritten instead,
        // which is where this function uses set.
        if (mlen > 1) {
          ASSERT_TRUE(movable.move_element(rng() % mlen, rng() % mlen).ok());
        } else if (mlen == 1) {
          ASSERT_TRUE(movable.set(0, YerlValue::i64(static_cast<int64_t>(rng() % 100))).ok());
        }
        break;
      case 5:
        if (mlen > 0) {
          ASSERT_TRUE(movable.del(rng() % mlen, 1).ok());
        }
        break;
      case 6:
        // The cast comes before the subtraction because the remainder is unsigned and would wrap
        // below zero; the steps run from -3 to 3.
        ASSERT_TRUE(counter.increment(static_cast<double>(rng() % 7) - 3).ok());
        break;
      case 7: {
        // The empty check comes first, so the later modulo by nodes.size() is reached only when
        // there is a node to pick.
        const TreeParentId parent = nodes.empty() || rng() % 2
                                        ? TreeParentId::root()
                                        : TreeParentId::of_node(nodes[rng() % nodes.size()]);
        const size_t count = tree.children(parent).value_or(std::vector<TreeID>{}).size();
        ASSERT_TRUE(tree.create(parent, rng() % (count + 1)).ok());
        break;
      }
      default:
        if (!nodes.empty()) {
          ASSERT_TRUE(tree.del(nodes[rng() % nodes.size()]).ok());
        }
    }
  }
  // random_edits ends with a commit, which also takes in the edits made above.
  random_edits(doc, rng, 1 + static_cast<int>(rng() % 3));
}

// The order of the ids is fixed and relied on: index 3 is the movable list, which a later test
// picks out by number. A failed read adds null so that the other positions hold.
std::vector<YerlValue> every_value(const YerlDoc& doc) {
  std::vector<YerlValue> out;
  for (const ContainerID& id : {kMap, kList, kText, kMovable, kCounter, kTree}) {
    auto v = doc.get_container_value(id);
    EXPECT_TRUE(v.ok());
    out.push_back(v.ok() ? *v : YerlValue::null());
  }
  return out;
}

// What a new document holding only the changes of `version` shows.
std::vector<YerlValue> fresh_replay(YerlDoc& source, const VersionVector& version) {
  // Each peer's changes are asked for from counter 0 up to the version's end, so `source` must
  // hold the whole version, though it may be showing another one.
  std::vector<IdSpan> spans;
  for (const auto& [peer, end] : version) {
    if (end > 0) spans.emplace_back(peer, 0, end);
  }
  YerlDoc fresh;
  // The empty version yields no spans; the export is skipped and the untouched new document stands
  // for it.
  if (!spans.empty()) {
    auto blob = source.export_with_mode(ExportMode::updates_in_range(std::move(spans)));
    EXPECT_TRUE(blob.ok() && fresh.import(*blob).ok());
  }
  // Equality here shows that nothing was left waiting on a missing dependency, which would make
  // the replay a poor reference.
  EXPECT_EQ(fresh.oplog_vv(), version);
  return every_value(fresh);
}

TEST(DocCheckout, ManyImportsAndCheckoutsShowWhatFreshReplaysShow) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    std::mt19937 rng(seed);
    std::vector<YerlDoc> peers;
    for (PeerID p = 1; p <= 3; ++p) peers.push_back(replica(p));
    std::vector<std::pair<Frontiers, VersionVector>> versions;  // every version some replica stood at
    for (int step = 0; step < 60; ++step) {
      YerlDoc& doc = peers[rng() % peers.size()];
      const int action = static_cast<int>(rng() % 4);
      // An edit drawn for a detached replica falls through to the last branch and returns it to
      // the latest version, as do action 3 and a checkout drawn before any version is recorded.
      if (action == 0 && !doc.is_detached()) {
        edit_every_kind(doc, rng, 1 + static_cast<int>(rng() % 4));
        versions.emplace_back(doc.oplog_frontiers(), doc.oplog_vv());
      } else if (action == 1) {
        YerlDoc& other = peers[rng() % peers.size()];
        if (other == doc) continue;
        // A detached replica takes the changes in and stays where it is.
        const Frontiers shown = doc.state_frontiers();
        auto blob = other.export_with_mode(ExportMode::updates(doc.oplog_vv()));
        ASSERT_TRUE(blob.ok());
        ASSERT_TRUE(doc.import(*blob).ok());
        if (doc.is_detached()) {
          EXPECT_EQ(doc.state_frontiers(), shown);
        } else {
          versions.emplace_back(doc.oplog_frontiers(), doc.oplog_vv());
        }
      } else if (action == 2 && !versions.empty()) {
        // Any version this replica's history holds: earlier, concurrent with its own edits, or its latest.
        const auto& [frontiers, vv] = versions[rng() % versions.size()];
        // Versions are recorded by all replicas, so this one may lack some of the changes: {1: 5}
        // is skipped by a replica that holds peer 1 only up to 3.
        if (!vv_le(vv, doc.oplog_vv())) continue;
        ASSERT_TRUE(doc.checkout(frontiers).ok());
        ASSERT_EQ(every_value(doc), fresh_replay(doc, vv)) << "seed " << seed << " step " << step;
        // The state was just compared with the chosen version; the check at the end of the step
        // compares with the latest one.
        continue;
      } else {
        ASSERT_TRUE(doc.checkout_to_latest().ok());
      }
      // A detached replica shows an older version than its op log holds, so it is compared only
      // when it is checked out or attached again.
      if (!doc.is_detached()) {
        ASSERT_EQ(every_value(doc), fresh_replay(doc, doc.oplog_vv())) << "seed " << seed << " step " << step;
      }
    }
    for (YerlDoc& doc : peers) {
      ASSERT_TRUE(doc.checkout_to_latest().ok());
      // Each replica pulls from every other one directly, so all of them hold all changes after
      // this loop, whatever the order.
      for (YerlDoc& other : peers) {
        if (!(other == doc)) sync(other, doc);
      }
    }
    for (YerlDoc& doc : peers) {
      ASSERT_EQ(doc.oplog_vv(), peers[0].oplog_vv());
      EXPECT_EQ(every_value(doc), fresh_replay(doc, doc.oplog_vv())) << "seed " << seed;
    }
  }
}

// The movable list's values after its event was applied to the values before it.
std::vector<YerlValue> after_movable_event(const ListDiff& event, const std::vector<YerlValue>& before) {
  std::vector<YerlValue> out;
  size_t at = 0;
  // `at` walks the old values. With [1, 2, 3], a retain of 1 followed by an item that inserts 9
  // and deletes 1 gives [1, 9, 3]; what the event does not mention is copied at the end.
  for (const ListDiff::Item& item : event.items()) {
    if (item.is_retain()) {
      for (uint64_t i = 0; i < item.len && at < before.size(); ++i) out.push_back(before[at++]);
      continue;
    }
    for (const ValueOrHandler& v : item.value) out.push_back(v.to_value());
    at += item.del;
  }
  while (at < before.size()) out.push_back(before[at++]);
  return out;
}

// Hundreds of elements inserted at scattered places by two peers at once (so that elements of
// both share lamports), moved, set and deleted: a checkout to each version, in any order, shows
// what a fresh replay of it shows, and the list's event carries the shown values there.
TEST(DocCheckout, ALargeMovableListAndItsEventsFollowEveryVersion) {
  std::mt19937 rng(5);
  YerlDoc a = replica(1), b = replica(2);
  std::vector<std::pair<Frontiers, VersionVector>> versions;
  for (int round = 0; round < 10; ++round) {
    for (YerlDoc* doc : {&a, &b}) {
      MovableListHandler list{BasicHandler::new_attached(kMovable, *doc)};
      for (int k = 0; k < 16; ++k) {
        // Both peers insert the same numbers, such as 304 in round 3, so equal values do not mean
        // the same element.
        ASSERT_TRUE(list.insert(rng() % (*list.len() + 1), YerlValue::i64(round * 100 + k)).ok());
      }
      // At least 16 after the inserts, so the modulos are valid; the move and the set keep the
      // length, so `n` still holds for the deletion.
      const size_t n = *list.len();
      ASSERT_TRUE(list.move_element(rng() % n, rng() % n).ok());
      ASSERT_TRUE(list.set(rng() % n, YerlValue::i64(-round)).ok());
      const size_t at = rng() % n;
      ASSERT_TRUE(list.del(at, std::min<size_t>(1 + rng() % 3, n - at)).ok());
      doc->commit();
      versions.emplace_back(doc->oplog_frontiers(), doc->oplog_vv());
    }
    // Syncs follow rounds 2, 5 and 8. Round 9 stays unshared until b's part is brought into `a`
    // below, the only replica checked out afterwards.
    if (round % 3 == 2) {
      sync(a, b);
      sync(b, a);
    }
  }
  sync(b, a);
  versions.emplace_back(a.oplog_frontiers(), a.oplog_vv());

  // The auto return type yields a copy of the items, so the result outlives the temporary value it
  // is read from.
  auto shown = [&] { return a.get_container_value(kMovable)->as_list()->items(); };
  std::vector<Diff> kept;
  Subscription sub = a.subscribe_root([&](const DiffEvent& e) {
    for (const ContainerDiff* d : e.events) {
      if (d->id == kMovable) kept.push_back(d->diff);
    }
  });
  std::shuffle(versions.begin(), versions.end(), rng);
  // The first version visited comes round again at the end, reached from a different one.
  versions.push_back(versions.front());
  for (const auto& [frontiers, vv] : versions) {
    const std::vector<YerlValue> before = shown();
    kept.clear();
    ASSERT_TRUE(a.checkout(frontiers).ok());
    const std::vector<YerlValue> now = shown();
    EXPECT_EQ(YerlValue::list(now), fresh_replay(a, vv)[3]);
    std::vector<YerlValue> carried = before;
    // If a checkout sends no event for the list, nothing is applied, and the values before it must
    // already equal those after it.
    for (const Diff& d : kept) {
      ASSERT_TRUE(d.as_list());
      carried = after_movable_event(*d.as_list(), carried);
    }
    EXPECT_EQ(carried, now);
  }
}

TEST(DocCheckout, RefusedCheckoutsChangeNothing) {
  YerlDoc doc = replica(1);
  std::mt19937 rng(3);
  random_edits(doc, rng, 3);
  const auto before = values(doc);
  // One id has a known peer but a counter far past its few edits, the other a peer the document
  // has never seen.
  for (const ID& id : {ID{1, 100}, ID{9, 0}}) {
    auto r = doc.checkout(Frontiers::from({id}));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is<YerlError::FrontiersNotFound>()) << r.error().to_string();
    EXPECT_FALSE(doc.is_detached());
    EXPECT_EQ(values(doc), before);
  }
  // Without the transaction slot held, the checkout refuses.
  auto r = doc._checkout_without_emitting(Frontiers(), false);
  ASSERT_FALSE(r.ok());
  // Empty frontiers are a valid target, as an earlier test shows, so this refusal is about the
  // transaction and not the version.
  EXPECT_TRUE(r.error().is<YerlError::TransactionError>());
}

}  // namespace doc_checkout_test
}  // namespace yerl
