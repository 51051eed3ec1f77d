#include "core/edit/edit_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/doc/new_document.h"
#include "core/edit/copy.h"
#include "edit_support.h"

namespace core::edit {
namespace {

using namespace testing;
namespace c = cases;

doc::LiveSheet opened() {
  auto live = doc::new_document(fixture());
  EXPECT_TRUE(live) << live.error().message();
  return std::move(*live);
}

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
  const std::vector<Edit> idle = {
      c::Reorder{{text(kE)}, Reorder::Forward},
      c::StickPin{"no id", 0, 0, {}},
      c::Tie{text(kP1), text(kP2), {}},
      c::Connect{text(kA), text(kG1), 0, 0, 0, 0, {}, {}, false},
      c::Paste{"", 0, 0, {}},
  };
  for (const Edit& edit : idle) {
    EXPECT_FALSE(run(live, edit, doc::Step::New, &empty));
    EXPECT_EQ(doc::version_bytes(live), version);
    EXPECT_TRUE(live.undo_steps.empty());
    EXPECT_EQ(live.sheet, cached);
  }
}

TEST(EditDocumentTest, OneUndoRevertsOneEdit) {
  doc::LiveSheet live = opened();
  const convert::CoreClip clip = copy(live.sheet, {kA, kB, kC});
  const std::vector<std::pair<Edit, const convert::CoreClip*>> edits = {
      {c::Reorder{{text(kA)}, Reorder::Front}, nullptr},
      {c::Connect{text(kB), text(kE), 0.5, 0.5, 0, 0, {1, 0, 0, 1}, {}, true}, nullptr},
      {c::Paste{"", 5, 5, {}}, &clip},
      {c::Group{{text(kC), text(kE)}, {}}, nullptr},
  };
  std::vector<doc::CoreSheet> states = {live.sheet};
  for (const auto& [edit, with] : edits) {
    ASSERT_TRUE(run(live, edit, doc::Step::New, with));
    states.push_back(live.sheet);
  }
  ASSERT_EQ(live.undo_steps.size(), edits.size());
  auto loaded = doc::read_sheet(live);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, states.back());  // the document holds what the edits made

  for (size_t k = edits.size(); k-- > 0;) {
    auto undone = doc::undo(live);
    ASSERT_TRUE(undone) << undone.error().message();
    EXPECT_TRUE(*undone);
    EXPECT_EQ(live.sheet, states[k]) << "after undoing edit " << k;
  }
  ASSERT_TRUE(doc::redo(live));
  EXPECT_EQ(live.sheet, states[1]);
}

TEST(EditDocumentTest, ContinueJoinsEditsIntoOneStep) {
  doc::LiveSheet live = opened();
  ASSERT_TRUE(run(live, c::ColourThread{text(kT1), {0, 1, 0, 1}}, doc::Step::New));
  ASSERT_TRUE(run(live, c::ColourThread{text(kT1), {0, 0, 1, 1}}, doc::Step::Continue));
  ASSERT_TRUE(run(live, c::Fill{{text(kE)}, {}}, doc::Step::Background));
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
    std::vector<size_t> places = {99};
    auto done = edit_document(live, cases[k].edit, cases[k].clip, doc::Step::New, &places);
    ASSERT_TRUE(done && *done) << "case " << k;
    std::set<Uuid> expected(cases[k].changed.begin(), cases[k].changed.end());
    expected.insert((*done)->added.begin(), (*done)->added.end());
    std::set<Uuid> got;
    for (size_t i : places) {
      ASSERT_LT(i, live.sheet.nodes.size()) << "case " << k;
      got.insert(live.sheet.nodes[i].id);
    }
    EXPECT_EQ(got, expected) << "case " << k;
    EXPECT_TRUE(std::is_sorted(places.begin(), places.end())) << "case " << k;
    // Whatever the edit knows of its own changes agrees with comparing every node.
    EXPECT_EQ(places, changed_nodes(before, live.sheet)) << "case " << k;
  }
}

}  // namespace
}  // namespace core::edit
