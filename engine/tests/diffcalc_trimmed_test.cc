// A document whose history was trimmed must reach the same states as one holding the whole
// history: both take the same concurrent changes of two peers, which edit what was made before
// the trim point as well as after it, and both are checked out to the versions in between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tests/doc_kinds_support.h"

namespace yerl {
namespace diffcalc_trimmed_test {

struct TrimmedRoots : KindHandlers {
  using KindHandlers::KindHandlers;

  void mark(uint64_t start, uint64_t len, const char* key, YerlValue value) {
    ASSERT_TRUE(
        text.apply_delta({TextDelta::retain(start), TextDelta::retain(len, StyleAttributes{{key, value}})}));
  }

  // The history before any trim point: content made, moved, set, styled and deleted.
  void build_early() {
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(list.insert(size_t(i), YerlValue::string("l" + std::to_string(i))));
      ASSERT_TRUE(movable.insert(size_t(i), YerlValue::i64(10 + i)));
    }
    ASSERT_TRUE(text.insert_unicode(0, "hello brave world"));
    mark(0, 5, "bold", YerlValue::boolean(true));
    auto n1 = tree.create(TreeParentId::root(), 0);
    auto n2 = tree.create(TreeParentId::root(), 1);
    ASSERT_TRUE(n1 && n2);
    ASSERT_TRUE(tree.create(TreeParentId::of_node(*n1), 0));
    ASSERT_TRUE(counter.increment(1));
    for (const char* k : {"k1", "k2", "k3"}) ASSERT_TRUE(map.insert(k, YerlValue::i64(1)));
    // Child containers made before the trim point: later edits reach into them, and the list
    // and movable-list elements holding them may be deleted and brought back by a checkout.
    auto sub = map.insert_container("sub", MapHandler::new_detached().to_handler());
    auto in_list = list.insert_container(2, *Handler::new_detached(ContainerType::Text));
    auto in_movable = movable.insert_container(1, MapHandler::new_detached().to_handler());
    ASSERT_TRUE(sub && in_list && in_movable);
    ASSERT_TRUE(MapHandler(*sub->basic()).insert("s", YerlValue::i64(1)));
    ASSERT_TRUE(TextHandler(*in_list->basic()).insert_unicode(0, "inner"));
    ASSERT_TRUE(MapHandler(*in_movable->basic()).insert("e", YerlValue::i64(1)));
    children = {sub->id(), in_list->id(), in_movable->id()};
    doc.commit();

    ASSERT_TRUE(list.del(1, 1));
    ASSERT_TRUE(movable.move_element(0, 3));
    ASSERT_TRUE(movable.set(1, YerlValue::i64(99)));
    ASSERT_TRUE(movable.del(2, 1));
    ASSERT_TRUE(text.delete_unicode(6, 6));
    ASSERT_TRUE(text.insert_unicode(6, "big "));
    mark(3, 6, "italic", YerlValue::boolean(true));
    auto gone = tree.create(TreeParentId::of_node(*n2), 0);
    ASSERT_TRUE(gone);
    ASSERT_TRUE(tree.del(*gone));
    ASSERT_TRUE(tree.move_for_apply_diff(TreeParentId::of_node(*n2), FractionalIndex(),
                                         (*tree.children(TreeParentId::of_node(*n1)))[0]));
    ASSERT_TRUE(map.del("k2"));
    ASSERT_TRUE(map.insert("k1", YerlValue::i64(2)));
    doc.commit();
  }

  // One peer's edits, varied by `seed`, touching old and new content of every kind.
  void edit(int seed) {
    const size_t s = size_t(seed);
    const std::string tag = std::to_string(seed);
    ASSERT_TRUE(map.insert("k1", YerlValue::i64(seed)));
    ASSERT_TRUE(map.del(seed % 2 ? "k3" : "k2"));
    ASSERT_TRUE(map.insert("p" + tag, YerlValue::i64(seed)));

    if (const size_t n = *list.len(); n > 0) {
      ASSERT_TRUE(list.del(s % n, 1));
    }
    ASSERT_TRUE(list.insert(s % (*list.len() + 1), YerlValue::string("x" + tag)));

    if (const size_t n = *movable.len(); n > 1) {
      ASSERT_TRUE(movable.move_element(s % n, (s * 7 + 1) % n));
      ASSERT_TRUE(movable.set((s * 3) % n, YerlValue::i64(seed)));
    }
    if (const size_t n = *movable.len(); n > 2) {
      ASSERT_TRUE(movable.del((s * 5) % n, 1));
    }
    ASSERT_TRUE(movable.insert(s % (*movable.len() + 1), YerlValue::i64(100 + seed)));

    ASSERT_TRUE(text.insert_unicode(s % (*text.len_unicode() + 1), "<" + tag + ">"));
    if (const uint64_t n = *text.len_unicode(); n > 4) {
      ASSERT_TRUE(text.delete_unicode(s % (n - 3), 2));
    }
    if (const uint64_t n = *text.len_unicode(); n > 6) {
      mark(s % (n - 5), 4, seed % 2 ? "underline" : "bold", YerlValue::boolean(seed % 3 != 0));
    }

    const std::vector<TreeID> top = *tree.children(TreeParentId::root());
    if (top.size() > 1) {
      // A move into its own subtree is refused; either way the peers agree on the outcome.
      (void)tree.move_for_apply_diff(TreeParentId::of_node(top[(s + 1) % top.size()]), FractionalIndex(),
                                     top[s % top.size()]);
    }
    ASSERT_TRUE(tree.create(TreeParentId::root(), 0));
    if (const std::vector<TreeID> now = *tree.children(TreeParentId::root()); now.size() > 2) {
      ASSERT_TRUE(tree.del(now[(s + 2) % now.size()]));
    }

    ASSERT_TRUE(counter.increment(double(seed)));
    // Edits of a child whose holder was deleted are refused; the peers still agree.
    (void)MapHandler(BasicHandler::new_attached(children[0], doc)).insert("s" + tag, YerlValue::i64(seed));
    (void)TextHandler(BasicHandler::new_attached(children[1], doc)).insert_unicode(0, tag);
    (void)MapHandler(BasicHandler::new_attached(children[2], doc)).insert("e", YerlValue::i64(seed));
    doc.commit();
  }

  std::vector<ContainerID> children;  // made by build_early
};

// Root by root and child by child, naming the container that differs; the text with its styles
// too.
void expect_same_doc(const YerlDoc& got, const YerlDoc& want, const std::vector<ContainerID>& children) {
  std::vector<ContainerID> ids(std::begin(kRoots), std::end(kRoots));
  ids.insert(ids.end(), children.begin(), children.end());
  for (const ContainerID& id : ids) {
    auto g = got.get_container_value(id);
    auto w = want.get_container_value(id);
    ASSERT_TRUE(g.ok() && w.ok()) << to_string(id.container_type());
    EXPECT_EQ(*g, *w) << to_string(id.container_type()) << "\n got " << debug_string(*g) << "\nwant "
                      << debug_string(*w);
  }
  auto g = TextHandler::root(got, "t").get_delta();
  auto w = TextHandler::root(want, "t").get_delta();
  ASSERT_TRUE(g.ok() && w.ok());
  EXPECT_EQ(*g, *w) << "text styles";
}

// A change made beside the trim point, on a version without the trim point's own op, reads as
// made on the trimmed start. When that op deleted text the root no longer holds, moving to the
// change and back must neither take other text in its place nor bring any back.
TEST(DiffCalcTrimmed, TrimPointThatDeletedTakesNothingElseBesideIt) {
  YerlDoc source = make_doc(1);
  TextHandler text = TextHandler::root(source, "t");
  ASSERT_TRUE(text.insert_unicode(0, "hello"));
  source.commit();
  YerlDoc beside = make_doc(2);
  ASSERT_TRUE(beside.import(must_export(source, ExportMode::snapshot())).ok());
  ASSERT_TRUE(TextHandler::root(beside, "t").insert_unicode(0, "XY"));
  beside.commit();
  ASSERT_TRUE(text.insert_unicode(5, "! world"));
  source.commit();
  ASSERT_TRUE(text.delete_unicode(5, 1));
  source.commit();
  const Frontiers trim_at = source.oplog_frontiers();
  ASSERT_TRUE(source.import(must_export(beside, ExportMode::updates(source.oplog_vv()))).ok());

  YerlDoc trimmed = make_doc(8);
  ASSERT_TRUE(trimmed.import(must_export(source, ExportMode::shallow_snapshot(trim_at))).ok());
  auto now = [&] { return *TextHandler::root(trimmed, "t").to_string(); };
  EXPECT_EQ(now(), "XYhello world");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(trimmed.checkout(beside.oplog_frontiers()).ok());
    EXPECT_EQ(now(), "XYhello world");
    ASSERT_TRUE(trimmed.checkout(trim_at).ok());
    EXPECT_EQ(now(), "hello world");
  }
}

TEST(DiffCalcTrimmed, TrimmedAndFullHistoriesReachTheSameStates) {
  struct Case {
    const char* name;
    int early_rounds_after_trim;  // source edits between the trim point and the shared start
    bool concurrent_before_trim;  // the history before the trim point merges two other peers
  };
  const Case cases[] = {
      {"trimmed at the shared start", 0, false},
      {"trimmed one round earlier", 1, false},
      {"trimmed three rounds earlier", 3, false},
      {"trimmed after concurrent edits", 0, true},
      {"trimmed after concurrent edits, a round earlier", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    YerlDoc source = make_doc(1);
    TrimmedRoots src{source};
    src.build_early();
    ASSERT_FALSE(HasFatalFailure());
    if (c.concurrent_before_trim) {
      const std::vector<uint8_t> base = must_export(source, ExportMode::snapshot());
      for (int peer : {4, 5}) {
        YerlDoc other = make_doc(PeerID(peer));
        ASSERT_TRUE(other.import(base).ok());
        TrimmedRoots o{other};
        o.children = src.children;
        o.edit(peer);
        o.edit(peer * 3);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(source.import(must_export(other, ExportMode::updates(source.oplog_vv()))).ok());
      }
      // A history is trimmed at one change.
      src.edit(60);
      ASSERT_FALSE(HasFatalFailure());
    }
    Frontiers trim_at = source.oplog_frontiers();
    for (int i = 0; i < c.early_rounds_after_trim; ++i) src.edit(40 + i);
    ASSERT_FALSE(HasFatalFailure());
    if (c.early_rounds_after_trim == 0) trim_at = source.oplog_frontiers();

    YerlDoc full = make_doc(7), trimmed = make_doc(8);
    ASSERT_TRUE(full.import(must_export(source, ExportMode::snapshot())).ok());
    auto loaded = trimmed.import(must_export(source, ExportMode::shallow_snapshot(trim_at)));
    ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
    ASSERT_TRUE(trimmed.with_state([](DocState& s) { return s.store().shallow_root_store.has_value(); }));
    expect_same_doc(trimmed, full, src.children);

    YerlDoc b = make_doc(2), cc = make_doc(3);
    ASSERT_TRUE(b.import(must_export(source, ExportMode::snapshot())).ok());
    ASSERT_TRUE(cc.import(must_export(source, ExportMode::snapshot())).ok());
    TrimmedRoots rb{b}, rc{cc};
    rb.children = rc.children = src.children;
    // The versions to check out: the trim point, each peer's own versions and every merge.
    std::vector<Frontiers> versions{trimmed.oplog_frontiers()};
    if (c.early_rounds_after_trim > 0) versions.push_back(trim_at);
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const VersionVector known = trimmed.oplog_vv();
      rb.edit(round * 10 + 1);
      rc.edit(round * 10 + 2);
      ASSERT_FALSE(HasFatalFailure());
      versions.push_back(b.oplog_frontiers());
      versions.push_back(cc.oplog_frontiers());
      const std::vector<uint8_t> from_b = must_export(b, ExportMode::updates(known));
      const std::vector<uint8_t> from_c = must_export(cc, ExportMode::updates(known));
      for (const std::vector<uint8_t>* blob : {&from_b, &from_c}) {
        ASSERT_TRUE(full.import(*blob).ok());
        auto r = trimmed.import(*blob);
        ASSERT_TRUE(r.ok()) << r.error().to_string();
        expect_same_doc(trimmed, full, src.children);
        versions.push_back(trimmed.oplog_frontiers());
      }
      // There and back again, in both orders, so that kept calculators move both ways.
      for (bool backwards : {false, true}) {
        for (size_t i = 0; i < versions.size(); ++i) {
          const Frontiers& v = versions[backwards ? versions.size() - 1 - i : i];
          SCOPED_TRACE("checkout to " + debug_string(v));
          auto t = trimmed.checkout(v);
          ASSERT_TRUE(t.ok()) << t.error().to_string();
          ASSERT_TRUE(full.checkout(v).ok());
          expect_same_doc(trimmed, full, src.children);
        }
      }
      ASSERT_TRUE(trimmed.checkout_to_latest().ok());
      ASSERT_TRUE(full.checkout_to_latest().ok());
      expect_same_doc(trimmed, full, src.children);
      // The peers merge before the next round, so that its changes are concurrent again.
      ASSERT_TRUE(b.import(from_c).ok());
      ASSERT_TRUE(cc.import(from_b).ok());
    }
    expect_same_doc(full, b, src.children);
  }
}

}  // namespace diffcalc_trimmed_test
}  // namespace yerl
