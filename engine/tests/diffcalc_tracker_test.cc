#include "engine/diffcalc/tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace yerl {
namespace diffcalc_tracker_test {

// One sequence op of a hand-made history. Characters are stored as their codes in the content.
struct SeqOp {
  PeerID peer;
  Counter counter;
  Lamport lamport;
  VersionVector before;  // the version the op was made on
  enum { Insert, Delete } kind;
  uint32_t pos;
  std::string text;  // Insert
  uint32_t len = 0;  // Delete
  bool reversed = false;
};

SeqOp ins(PeerID peer, Counter counter, Lamport lamport, VersionVector before, uint32_t pos,
          std::string text) {
  return SeqOp{peer, counter, lamport, std::move(before), SeqOp::Insert, pos, std::move(text)};
}
SeqOp del(PeerID peer, Counter counter, Lamport lamport, VersionVector before, uint32_t pos, uint32_t len,
          bool reversed = false) {
  return SeqOp{peer, counter, lamport, std::move(before), SeqOp::Delete, pos, {}, len, reversed};
}

void record(Tracker& t, const SeqOp& op) {
  VersionVector before = op.before;
  if (op.counter > 0) before.insert(op.peer, std::max(before.get(op.peer), op.counter));
  t.checkout(before, false);
  if (op.kind == SeqOp::Insert) {
    // Each character's content is its own code; consecutive codes still form one run.
    for (uint32_t i = 0; i < op.text.size(); ++i) {
      t.insert(IdFull(op.peer, op.counter + Counter(i), op.lamport + i), op.pos + i,
               TrackerContent{TrackerContent::Kind::Value, uint32_t(uint8_t(op.text[i]))}, 1);
    }
  } else {
    t.remove(ID(op.peer, op.counter), op.pos, op.len, op.reversed);
  }
}

std::string text_at(Tracker& t, const VersionVector& v) {
  std::string out;
  for (const TrackerDiffItem& item : t.diff(VersionVector(), v)) {
    EXPECT_EQ(item.kind, TrackerDiffItem::Kind::Insert);
    for (uint32_t i = 0; i < item.len; ++i) out += char(item.content.advance(i).index);
  }
  return out;
}

VersionVector all_of(const std::vector<SeqOp>& ops) {
  VersionVector v;
  for (const SeqOp& op : ops) {
    const Counter end = op.counter + Counter(op.kind == SeqOp::Insert ? op.text.size() : op.len);
    v.insert(op.peer, std::max(v.get(op.peer), end));
  }
  return v;
}

// Every causal order of the ops gives the same text.
std::string converge(std::vector<SeqOp> ops) {
  std::vector<size_t> order(ops.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::string first;
  bool have = false;
  do {
    // An order is causal when every op comes after the ops its version names.
    VersionVector seen;
    bool causal = true;
    for (size_t i : order) {
      for (const auto& [peer, end] : ops[i].before) causal = causal && seen.get(peer) >= end;
      const SeqOp& op = ops[i];
      causal = causal && seen.get(op.peer) == op.counter;
      seen.insert(op.peer, op.counter + Counter(op.kind == SeqOp::Insert ? op.text.size() : op.len));
    }
    if (!causal) continue;
    Tracker t;
    for (size_t i : order) record(t, ops[i]);
    const std::string got = text_at(t, all_of(ops));
    if (!have) {
      first = got;
      have = true;
    }
    EXPECT_EQ(got, first);
  } while (std::next_permutation(order.begin(), order.end()));
  return first;
}

TEST(Tracker, ConcurrentInsertsInterleaveByTheFugueRule) {
  const VersionVector none;
  struct Case {
    const char* name;
    std::vector<SeqOp> ops;
    std::string expect;
  };
  const std::vector<Case> cases = {
      {"same place, smaller peer first", {ins(2, 0, 0, none, 0, "b"), ins(1, 0, 0, none, 0, "a")}, "ab"},
      {"runs are not interleaved", {ins(9, 0, 0, none, 0, "xyz"), ins(5, 0, 0, none, 0, "abc")}, "abcxyz"},
      {"between two shared atoms",
       {ins(1, 0, 0, none, 0, "xy"), ins(1, 2, 2, {{1, 2}}, 1, "1"), ins(2, 0, 2, {{1, 2}}, 1, "2")},
       "x12y"},
      {"a run continued by its peer stays together",
       {ins(1, 0, 0, none, 0, "a"), ins(1, 1, 1, {{1, 1}}, 1, "c"), ins(2, 0, 0, none, 0, "b")},
       "acb"},
      {"the continued run of a greater peer goes after",
       {ins(9, 0, 0, none, 0, "a"), ins(9, 1, 1, {{9, 1}}, 1, "c"), ins(5, 0, 0, none, 0, "b")},
       "bac"},
      {"three peers at one place",
       {ins(3, 0, 0, none, 0, "c"), ins(1, 0, 0, none, 0, "a"), ins(2, 0, 0, none, 0, "b")},
       "abc"},
      {"three peers after a shared atom",
       {ins(1, 0, 0, none, 0, "x"), ins(3, 0, 1, {{1, 1}}, 1, "c"), ins(2, 0, 1, {{1, 1}}, 1, "b")},
       "xbc"},
      {"an insert before a concurrent insert's left neighbour",
       {ins(1, 0, 0, none, 0, "xy"), ins(2, 0, 2, {{1, 2}}, 0, "A"), ins(3, 0, 2, {{1, 2}}, 1, "B")},
       "AxBy"},
      {"typing at the front of one's own run",
       {ins(2, 0, 0, none, 0, "b"), ins(2, 1, 1, {{2, 1}}, 0, "a"), ins(1, 0, 0, none, 0, "z")},
       "zab"},
      {"insert into text a concurrent delete removed",
       {ins(1, 0, 0, none, 0, "abc"), del(2, 0, 3, {{1, 3}}, 0, 3), ins(3, 0, 3, {{1, 3}}, 1, "X")},
       "X"},
      {"concurrent deletes of one atom delete it once",
       {ins(1, 0, 0, none, 0, "ab"), del(2, 0, 2, {{1, 2}}, 0, 1), del(3, 0, 2, {{1, 2}}, 0, 1)},
       "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(converge(c.ops), c.expect);
  }
}

TEST(Tracker, DiffBetweenVersionsAndBack) {
  Tracker t;
  const VersionVector none;
  record(t, ins(1, 0, 0, none, 0, "hello"));
  record(t, del(1, 5, 5, {{1, 5}}, 1, 3, true));  // a backward delete of "ell"
  record(t, ins(2, 0, 5, {{1, 5}}, 5, "!"));
  EXPECT_EQ(text_at(t, {{1, 5}}), "hello");
  EXPECT_EQ(text_at(t, {{1, 8}}), "ho");
  EXPECT_EQ(text_at(t, {{1, 8}, {2, 1}}), "ho!");
  EXPECT_EQ(text_at(t, {{1, 6}, {2, 1}}), "helo!");  // part of the delete: the last atom went first

  // Applying a diff to the text at its source version gives the text at its target.
  struct Move {
    VersionVector from, to;
  };
  const std::vector<Move> moves = {{{{1, 8}, {2, 1}}, {{1, 5}}},
                                   {{{1, 5}}, {{1, 8}, {2, 1}}},
                                   {{{1, 6}}, {{1, 7}, {2, 1}}},
                                   {{}, {{1, 8}}},
                                   {{{1, 8}}, {}}};
  // Either from wherever the tracker stands or from the target it already shows.
  for (const bool at_target : {false, true}) {
    for (const Move& m : moves) {
      const std::string source = text_at(t, m.from);
      const std::string target = text_at(t, m.to);
      if (at_target) t.checkout(m.to, false);
      std::string out;
      size_t at = 0;
      for (const TrackerDiffItem& item : t.diff(m.from, m.to)) {
        if (item.kind == TrackerDiffItem::Kind::Retain) out += source.substr(at, item.len);
        if (item.kind != TrackerDiffItem::Kind::Insert) at += item.len;
        for (uint32_t i = 0; item.kind == TrackerDiffItem::Kind::Insert && i < item.len; ++i) {
          out += char(item.content.advance(i).index);
        }
      }
      out += source.substr(at);
      EXPECT_EQ(out, target) << source << " -> " << target << (at_target ? " from the target" : "");
    }
  }
  EXPECT_TRUE(t.diff({{1, 8}}, {{1, 8}}).empty());
}

// Against a plain string edited the same way, across many blocks of atoms.
TEST(Tracker, LongHistoriesMatchAPlainModel) {
  std::mt19937 rng(3);
  Tracker t;
  std::string text;
  std::vector<std::pair<Counter, std::string>> checkpoints{{0, ""}};
  Counter counter = 0;
  for (int step = 0; step < 1500; ++step) {
    if (!text.empty() && rng() % 4 == 0) {
      const uint32_t pos = uint32_t(rng() % text.size());
      const uint32_t n = 1 + uint32_t(rng() % std::min<size_t>(5, text.size() - pos));
      record(t, del(1, counter, Lamport(counter), {}, pos, n, rng() % 2));
      text.erase(pos, n);
      counter += Counter(n);
    } else {
      const uint32_t pos = uint32_t(rng() % (text.size() + 1));
      const std::string s(1 + rng() % 3, char('a' + rng() % 26));
      record(t, ins(1, counter, Lamport(counter), {}, pos, s));
      text.insert(pos, s);
      counter += Counter(s.size());
    }
    checkpoints.emplace_back(counter, text);
  }
  for (int i = 0; i < 20; ++i) {
    const auto& [v, want] = checkpoints[rng() % checkpoints.size()];
    EXPECT_EQ(text_at(t, {{1, v}}), want) << v;
  }
  EXPECT_EQ(text_at(t, {{1, counter}}), text);
}

// Long runs are cut into many fragments and split by later edits; every version still reads back.
TEST(Tracker, LongRunsSplitByLaterEditsMatchAPlainModel) {
  std::mt19937 rng(7);
  Tracker t;
  std::vector<uint32_t> model;  // content indices in document order
  std::vector<std::pair<Counter, std::vector<uint32_t>>> checkpoints{{0, {}}};
  Counter counter = 0;
  uint32_t next_content = 0;
  auto read = [&](Counter v) {
    std::vector<uint32_t> out;
    for (const TrackerDiffItem& item : t.diff(VersionVector(), {{1, v}})) {
      EXPECT_EQ(item.kind, TrackerDiffItem::Kind::Insert);
      for (uint32_t i = 0; i < item.len; ++i) out.push_back(item.content.advance(i).index);
    }
    return out;
  };
  for (int step = 0; step < 120; ++step) {
    t.checkout({{1, counter}}, false);
    if (!model.empty() && rng() % 3 == 0) {
      const uint32_t pos = uint32_t(rng() % model.size());
      const uint32_t n = 1 + uint32_t(rng() % std::min<size_t>(300, model.size() - pos));
      t.remove(ID(1, counter), pos, n, rng() % 2);
      model.erase(model.begin() + pos, model.begin() + pos + n);
      counter += Counter(n);
    } else {
      const uint32_t pos = uint32_t(rng() % (model.size() + 1));
      const uint32_t n = 1 + uint32_t(rng() % 600);
      t.insert(IdFull(1, counter, Lamport(counter)), pos,
               TrackerContent{TrackerContent::Kind::Value, next_content}, n);
      for (uint32_t i = 0; i < n; ++i) model.insert(model.begin() + pos + i, next_content + i);
      next_content += n;
      counter += Counter(n);
    }
    checkpoints.emplace_back(counter, model);
  }
  for (int i = 0; i < 30; ++i) {
    const auto& [v, want] = checkpoints[rng() % checkpoints.size()];
    EXPECT_EQ(read(v), want) << v;
  }
  EXPECT_EQ(read(counter), model);
  t.checkout({{1, counter}}, false);
  EXPECT_EQ(t.active_len(), model.size());
}

TEST(Tracker, RecordingAgainOnlyShowsWhatIsRecorded) {
  Tracker t;
  record(t, ins(1, 0, 0, {}, 0, "abcde"));
  EXPECT_EQ(t.applied_version(), VersionVector({{1, 5}}));
  // An insert whose first five atoms are known inserts only the rest, five places further.
  t.checkout({{1, 2}}, false);
  t.insert(IdFull(1, 0, 0), 0, TrackerContent{TrackerContent::Kind::Value, 'a'}, 7);
  EXPECT_EQ(t.applied_version(), VersionVector({{1, 7}}));
  EXPECT_EQ(t.current_version(), VersionVector({{1, 7}}));
  EXPECT_EQ(text_at(t, {{1, 7}}), "abcdefg");
}

// The content a trimmed history's root holds is what the ops that made it left: a version beside
// the root without some of those ops shows the content without them, and the root's own ops,
// replayed from the log when a version below them is left, are not recorded a second time.
TEST(Tracker, RootContentShowsByItsIdsAndItsOpsAreNotRecordedAgain) {
  Tracker t;
  // Peer 1 typed "abc", peer 2 then typed "x", and peer 1's last op deleted the "b".
  t.seed(IdFull(1, 0, 0), TrackerContent{TrackerContent::Kind::Root, 'a'}, 1);
  t.seed(IdFull(1, 2, 2), TrackerContent{TrackerContent::Kind::Root, 'c'}, 1);
  t.seed(IdFull(2, 0, 3), TrackerContent{TrackerContent::Kind::Root, 'x'}, 1);
  const VersionVector root{{1, 4}, {2, 1}};
  t.end_seed(root);
  EXPECT_EQ(t.applied_version(), root);
  EXPECT_EQ(text_at(t, root), "acx");
  // Made on a version that holds only part of the root.
  record(t, ins(3, 0, 2, {{1, 2}}, 0, "Z"));
  EXPECT_EQ(text_at(t, {{1, 2}, {3, 1}}), "Za");
  // The root's last two ops again: the "x", and the delete of the "b" the root no longer holds,
  // which would take the "c" in its place.
  record(t, ins(2, 0, 3, {{1, 3}}, 2, "x"));
  record(t, del(1, 3, 4, {{1, 3}, {2, 1}}, 1, 1));
  EXPECT_EQ(text_at(t, {{1, 4}, {2, 1}, {3, 1}}), "Zacx");
  EXPECT_EQ(t.applied_version(), VersionVector({{1, 4}, {2, 1}, {3, 1}}));
}

// An atom of a movable list's model: an element, or the anchor a move left.
struct MovedListAtom {
  ID id;
  std::optional<ID> moved_from;  // an anchor's
  friend bool operator==(const MovedListAtom&, const MovedListAtom&) = default;
};

// Two peers taking turns insert elements and move them, many times over: every version reads
// back the model's atoms in order, each move's anchor naming the atom it replaced.
TEST(Tracker, MovesMatchAPlainModel) {
  std::mt19937 rng(11);
  Tracker t;
  std::vector<MovedListAtom> model;
  std::vector<std::pair<VersionVector, std::vector<MovedListAtom>>> checkpoints{{VersionVector(), {}}};
  VersionVector now;
  for (Lamport lamport = 0; lamport < 1200; ++lamport) {
    const PeerID peer = 1 + lamport % 2;
    const IdFull id(peer, now.get(peer), lamport);
    t.checkout(now, false);
    if (model.size() > 1 && rng() % 3 == 0) {
      const uint32_t from = uint32_t(rng() % model.size());
      const uint32_t to = uint32_t(rng() % model.size());
      t.move(id, from, to);
      const ID source = model[from].id;
      model.erase(model.begin() + from);
      model.insert(model.begin() + to, MovedListAtom{id.id(), source});
    } else {
      const uint32_t pos = uint32_t(rng() % (model.size() + 1));
      t.insert(id, pos, TrackerContent{TrackerContent::Kind::Value, uint32_t(lamport)}, 1);
      model.insert(model.begin() + pos, MovedListAtom{id.id(), std::nullopt});
    }
    now.insert(peer, id.counter + 1);
    if (lamport % 97 == 0) checkpoints.emplace_back(now, model);
  }
  checkpoints.emplace_back(now, model);
  auto read = [&](const VersionVector& v) {
    std::vector<MovedListAtom> out;
    for (const TrackerDiffItem& item : t.diff(VersionVector(), v)) {
      EXPECT_EQ(item.kind, TrackerDiffItem::Kind::Insert);
      for (uint32_t i = 0; i < item.len; ++i)
        out.push_back(MovedListAtom{ID(item.id.peer, item.id.counter + Counter(i)), item.moved_from});
    }
    return out;
  };
  // Out of order too, so walks go back over many moves as well as forward.
  std::shuffle(checkpoints.begin(), checkpoints.end(), rng);
  for (const auto& [v, want] : checkpoints) EXPECT_EQ(read(v), want);
}

}  // namespace diffcalc_tracker_test
}  // namespace yerl
