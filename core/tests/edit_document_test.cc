/*
 * Tests applying edits to a live sheet, which holds a document, a cached copy of its content and
 * the undo steps. An edit run through edit_document has to keep these three in agreement, and one
 * that changes nothing must leave them all alone. The tests also check the reported places of
 * added and changed nodes, comparing the quick answer that uses the edit's own knowledge with a
 * plain comparison of every node.
 */
#include "core/edit/edit_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/doc/new_document.h"
#include "core/edit/copy.h"
#include "edit_support.h"

namespace core::edit {
namespace edit_document_test {

using namespace testing;
namespace c = cases;

// Every call builds a new live sheet from the fixture, so tests and cases do not see each other's
// edits.
doc::LiveSheet opened() {
  auto live = doc::new_document(fixture());
  EXPECT_TRUE(live) << live.error().message();
  return std::move(*live);
}

// Gives nullopt both for an edit that changed nothing and for one that failed, but a failure is
// also recorded against the test with its message.
std::optional<Applied> run(doc::LiveSheet& live, const Edit& edit, doc::Step step = doc::Step::New,
                           const convert::CoreClip* clip = nullptr) {
  auto done = edit_document(live, edit, clip, step);
  EXPECT_TRUE(done) << done.error().message();
  return done ? *done : std::nullopt;
}

TEST(EditDocumentTest, AnEditThatChangesNothingCommitsNothing) {
  doc::LiveSheet live = opened();
  const auto version = doc::version_bytes(live);
  const doc::CoreSheet cached = live.sheet;
  const convert::CoreClip empty;
  // Edits can come to nothing in several ways: an id that does not parse, a group named where a
  // thing is needed, or a clip with nothing in it.
  const std::vector<Edit> idle = {
      c::Reorder{{text(kE)}, Reorder::Forward},
      c::StickPin{"no id", 0, 0, {}},
      c::Tie{text(kP1), text(kP2), {}},
      c::Connect{text(kA), text(kG1), 0, 0, 0, 0, {}, {}, false},
      c::Paste{"", 0, 0, {}},
  };
  for (const Edit& edit : idle) {
    EXPECT_FALSE(run(live, edit, doc::Step::New, &empty));
    // Comparing the version as well as the sheet catches a commit whose content happens to equal
    // what was there before.
    EXPECT_EQ(doc::version_bytes(live), version);
    EXPECT_TRUE(live.undo_steps.empty());
    EXPECT_EQ(live.sheet, cached);
  }
}

TEST(EditDocumentTest, OneUndoRevertsOneEdit) {
  doc::LiveSheet live = opened();
  // Copied before any edit runs, so the paste later in the list brings in the things as they first
  // stood.
  const convert::CoreClip clip = copy(live.sheet, {kA, kB, kC});
  const std::vector<std::pair<Edit, const convert::CoreClip*>> edits = {
      {c::Reorder{{text(kA)}, Reorder::Front}, nullptr},
      {c::Connect{text(kB), text(kE), 0.5, 0.5, 0, 0, {1, 0, 0, 1}, {}, true}, nullptr},
      {c::Paste{"", 5, 5, {}}, &clip},
      {c::Group{{text(kC), text(kE)}, {}}, nullptr},
  };
  // states[k] is the sheet before edit k and the last entry the sheet after all of them, so
  // undoing edit k must give states[k].
  std::vector<doc::CoreSheet> states = {live.sheet};
  for (const auto& [edit, with] : edits) {
    ASSERT_TRUE(run(live, edit, doc::Step::New, with));
    states.push_back(live.sheet);
  }
  ASSERT_EQ(live.undo_steps.size(), edits.size());
  auto loaded = doc::read_sheet(live);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, states.back());  // the document holds what the edits made

  // k is tested and then lowered, so the body sees 3, 2, 1, 0 for four edits and the unsigned
  // index never wraps inside it.
  for (size_t k = edits.size(); k-- > 0;) {
    auto undone = doc::undo(live);
    ASSERT_TRUE(undone) << undone.error().message();
    EXPECT_TRUE(*undone);
    EXPECT_EQ(live.sheet, states[k]) << "after undoing edit " << k;
  }
  ASSERT_TRUE(doc::redo(live));
  // With everything undone, one redo brings back the first edit alone.
  EXPECT_EQ(live.sheet, states[1]);
}

TEST(EditDocumentTest, ContinueJoinsEditsIntoOneStep) {
  doc::LiveSheet live = opened();
  ASSERT_TRUE(run(live, c::ColourThread{text(kT1), {0, 1, 0, 1}}, doc::Step::New));
  ASSERT_TRUE(run(live, c::ColourThread{text(kT1), {0, 0, 1, 1}}, doc::Step::Continue));
  ASSERT_TRUE(run(live, c::Fill{{text(kE)}, {}}, doc::Step::Background));
  // Three edits leave one step: Continue joins the step before it, and Background adds none of its
  // own.
  EXPECT_EQ(live.undo_steps.size(), 1u);
  EXPECT_EQ(live.sheet.threads[0].color, (Rgba{0, 0, 1, 1}));
}

TEST(EditDocumentTest, AnswersWhereTheNodesItMadeOrChangedStand) {
  doc::LiveSheet base = opened();
  const convert::CoreClip clip = copy(base.sheet, {kA, kB});
  struct Case {
    Edit edit;
    const convert::CoreClip* clip;
    std::vector<Uuid> changed;  // besides what the edit added
  };
  const std::vector<Case> cases = {
      {c::Reorder{{text(kA)}, Reorder::Front}, nullptr, {}},  // moved only
      {c::Fill{{text(kE)}, "dots"}, nullptr, {kE}},
      {c::Delete{{text(kC)}}, nullptr, {}},
      {c::Group{{text(kC), text(kE)}, {}}, nullptr, {kC, kE}},
      {c::Paste{"", 5, 5, {}}, &clip, {}},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    doc::LiveSheet live = opened();
    const doc::CoreSheet before = live.sheet;
    // The stray 99 shows that the list is replaced and not appended to; if it stayed, the range
    // check below would fail.
    std::vector<size_t> places = {99};
    auto done = edit_document(live, cases[k].edit, cases[k].clip, doc::Step::New, &places);
    ASSERT_TRUE(done && *done) << "case " << k;
    // Added nodes are not known until the edit has run, since their ids are made then, so they
    // join the expected set here. The reorder expects an empty set: a node that only moved does
    // not count as changed.
    std::set<Uuid> expected(cases[k].changed.begin(), cases[k].changed.end());
    expected.insert((*done)->added.begin(), (*done)->added.end());
    std::set<Uuid> got;
    for (size_t i : places) {
      ASSERT_LT(i, live.sheet.nodes.size()) << "case " << k;
      got.insert(live.sheet.nodes[i].id);
    }
    EXPECT_EQ(got, expected) << "case " << k;
    // The set hides order and repeats, so the order of the places is checked separately.
    EXPECT_TRUE(std::is_sorted(places.begin(), places.end())) << "case " << k;
    // Whatever the edit knows of its own changes agrees with comparing every node.
    EXPECT_EQ(places, changed_nodes(before, live.sheet)) << "case " << k;
  }
}

// Edits of named things or of pins and threads compare only the nodes they name; whatever they
// did, the places agree with comparing every node.
TEST(EditDocumentTest, NamedNodesAgreeWithComparingEveryNode) {
  const doc::CoreSheet base = fixture();
  const Colour green{0, 1, 0, 1};
  // Some rows name an id that does not parse, a thing of the wrong kind or a colour already in
  // place. The quick comparison must not report such nodes merely because the edit names them.
  const std::vector<Edit> edits = {
      c::Group{{text(kC), text(kE)}, {}},
      c::Group{{text(kA), text(kC)}, text(kG2)},  // A's group joins, not A
      c::Group{{text(kA), text(kB)}, text(kG1)},
      c::LeaveGroups{{text(kA), text(kD), "no id"}},
      c::Join{{text(kC), text(kA)}, text(kE)},  // E takes a group, A's outer group a parent
      c::Join{{text(kB)}, text(kA)},
      c::Recolour{{{text(kA), green}, {text(kD), green}, {"no id", green}}},  // D is a picture
      c::Recolour{{{text(kB), {0, 0, 0, 1}}}},                                // already so
      c::Repaper{{{text(kC), green}, {text(kA), green}}},                     // A is no note
      c::Fill{{text(kE), text(kA), text(kC)}, "dots"},
      c::Fill{{text(kE)}, {}},
      c::StickPin{text(kB), 0.5, 0.5, {}},
      c::MovePin{text(kP1), text(kE), 0.1, 0.1},
      c::PullPin{text(kP1)},
      c::Tie{text(kP2), text(kP3), {}},
      c::CutThread{text(kT1)},
      c::LabelThread{text(kT1), "why"},
      c::PointThread{text(kT1), text(kP1)},
      c::ColourThread{text(kT1), green},
      c::ColourPin{text(kP2), green},
      c::Connect{text(kB), text(kD), 0, 0, 1, 1, green, "to", true},
      c::Disconnect{text(kA), text(kC)},
      c::Reorder{{text(kA)}, Reorder::Front},
      c::Delete{{text(kB)}},
      c::Ungroup{{text(kA)}, {}},
      c::MovePart{text(kG2), {}, {}, 0},
  };
  for (size_t k = 0; k < edits.size(); ++k) {
    doc::CoreSheet after = base;
    // Applied to a plain sheet without a document or undo steps; no clip is needed because no row
    // is a paste.
    apply(after, edits[k], nullptr);
    EXPECT_EQ(changed_nodes(edits[k], base, after), changed_nodes(base, after)) << "edit " << k;
    // Nodes that stand elsewhere than before are all compared, whatever the edit names.
    std::swap(after.nodes.front(), after.nodes.back());
    // The swap puts different nodes at the first and last places, so the two sheets no longer line
    // up by position and looking only at the named nodes would not be enough.
    EXPECT_EQ(changed_nodes(edits[k], base, after), changed_nodes(base, after))
        << "edit " << k << ", swapped";
  }
}

}  // namespace edit_document_test
}  // namespace core::edit
