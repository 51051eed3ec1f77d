/*
 * Runs edits against a small fixture sheet and checks both the answer and the sheet that results.
 * A table pairs one edit with the answer it should give; one loop sends each row through apply on
 * a fresh fixture, so rows don't affect one another. Rows expected to change nothing must leave
 * the sheet equal to the fixture, and the others add a check of their own. The tests after the
 * table call the edit functions directly, and some carry one sheet through several calls, where
 * later results depend on earlier ones.
 */
#include "core/edit/edits.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/edit/copy.h"
#include "edit_support.h"

namespace core::edit {
namespace edit_edits_test {

using namespace testing;
namespace c = cases;

const Colour kBlue{0, 0, 1, 1};
const Rgba kBlueRgba{0, 0, 1, 1};
const Uuid kNew = id("4E000000-0000-4000-8000-000000000001");

// What a row expects in the answered group: None for no group, Fresh for one that is neither G1
// nor G2, Holder for such a group that note C also ends up in.
enum class GroupAnswer { None, Fresh, Holder };

struct Case {
  const char* name;
  Edit edit;
  bool changed;
  // The defaults from here down are what a row that changes nothing expects, so those rows stop
  // after `changed`.
  GroupAnswer group = GroupAnswer::None;
  size_t added = 0;
  std::function<void(const doc::CoreSheet&, const Applied&)> check = {};
};

const doc::CoreThread& thread(const doc::CoreSheet& s, const Uuid& id) {
  for (const auto& t : s.threads) {
    if (t.id == id) return t;
  }
  throw std::runtime_error("no thread");
}

std::vector<Case> cases_table() {
  return {
      {"reorder", c::Reorder{{text(kA)}, Reorder::Forward}, true, GroupAnswer::None, 0,
       [](auto& s, auto&) {
         EXPECT_EQ(order(s), (std::vector{kB, kA, kC, kD, kE}));
       }},
      {"group", c::Group{{text(kC), text(kE)}, {}}, true, GroupAnswer::Fresh, 0,
       [](auto& s, auto& a) {
         EXPECT_EQ(node(s, kC).group, a.group);
         EXPECT_EQ(node(s, kE).group, a.group);
         // The new group is made at the top level, so it has no parent entry.
         EXPECT_FALSE(s.group_parents.contains(*a.group));
       }},
      {"ungroup", c::Ungroup{{text(kA)}, {}}, true, GroupAnswer::None, 0,
       [](auto& s, auto&) {  // A's top-level unit is G2: G1 and D move up a level
         EXPECT_EQ(node(s, kA).group, kG1);
         EXPECT_EQ(node(s, kD).group, std::nullopt);
         EXPECT_TRUE(s.group_parents.empty());
       }},
      {"delete", c::Delete{{text(kC), text(kP1), text(kT1)}}, true, GroupAnswer::None, 0,
       [](auto& s, auto&) {
         // Only C is a thing, so the ids of P1 and T1 are passed over. P2 goes because it is on C,
         // and T1 goes because it ended at P2, which leaves pins P1 and P3.
         EXPECT_EQ(order(s), (std::vector{kA, kB, kD, kE}));
         EXPECT_EQ(s.pins.size(), 2u);
         EXPECT_TRUE(s.threads.empty());
       }},
      {"paste", c::Paste{"", 1, 2, {{text(kC), text(kNew)}, {"x", text(kA)}}}, true, GroupAnswer::None, 2,
       [](auto& s, auto& a) {
         EXPECT_EQ(a.added[0], kNew);  // named by the id map
         EXPECT_EQ(order(s).back(), a.added[1]);
         // E stood at x 10 and the paste moves it by 1, giving 11. E isn't in the id map, so its
         // copy has an id the test can't know beforehand and is found through added[1].
         EXPECT_EQ(node(s, a.added[1]).x, 11);
       }},
      {"leaveGroups", c::LeaveGroups{{text(kD), text(kC)}}, true, GroupAnswer::None, 0,
       [](auto& s, auto&) {
         EXPECT_EQ(node(s, kD).group, std::nullopt);
         EXPECT_EQ(s.group_parents.at(kG1), kG2);  // G2 still holds G1
       }},
      {"stickPin", c::StickPin{text(kE), 0.3, 0.4, {}}, true, GroupAnswer::None, 1,
       [](auto& s, auto& a) {
         EXPECT_EQ(s.pins.back(), (doc::CorePin{a.added[0], kE, {0.3, 0.4}, std::nullopt}));
       }},
      {"movePin", c::MovePin{text(kP1), text(kE), 1, 1}, true, GroupAnswer::None, 0,
       [](auto& s, auto&) {
         // The pin changes holder and place but keeps its own red.
         EXPECT_EQ(s.pins[0], (doc::CorePin{kP1, kE, {1, 1}, kRed}));
       }},
      {"pullPin", c::PullPin{text(kP1)}, true, GroupAnswer::None, 0,
       [](auto& s, auto&) {
         EXPECT_EQ(s.pins.size(), 2u);
         EXPECT_TRUE(s.threads.empty());
       }},
      {"tie", c::Tie{text(kP3), text(kP1), kBlue}, true, GroupAnswer::None, 1,
       [](auto& s, auto& a) {
         // P1 already ends T1, yet a pin may hold several threads; what is refused is a second
         // thread between the same two pins, whichever is named first, as the row for P2 and P1
         // shows.
         EXPECT_EQ(s.threads.back(), (doc::CoreThread{a.added[0], kP3, kP1, kBlueRgba, {}, {}}));
       }},
      {"cutThread", c::CutThread{text(kT1)}, true, GroupAnswer::None, 0,
       [](auto& s, auto&) { EXPECT_TRUE(s.threads.empty()); }},
      {"labelThread", c::LabelThread{text(kT1), " note "}, true, GroupAnswer::None, 0,
       [](auto& s, auto&) { EXPECT_EQ(s.threads[0].label, "note"); }},
      {"pointThread", c::PointThread{text(kT1), text(kP1)}, true, GroupAnswer::None, 0,
       [](auto& s, auto&) {
         // T1 ran from P1 to P2. The arrow belongs to the second end, so pointing at P1 swaps the
         // ends as well as setting the flag.
         EXPECT_EQ(s.threads[0], (doc::CoreThread{kT1, kP2, kP1, kBlack, {}, true}));
       }},
      {"colourThread", c::ColourThread{text(kT1), kBlue}, true, GroupAnswer::None, 0,
       [](auto& s, auto&) { EXPECT_EQ(s.threads[0].color, kBlueRgba); }},
      {"colourPin", c::ColourPin{text(kP2), kBlue}, true, GroupAnswer::None, 0,
       [](auto& s, auto&) { EXPECT_EQ(s.pins[1].color, kBlueRgba); }},
      {"connect", c::Connect{text(kC), text(kE), 0, 0, 0, 0, kBlue, " a ", false}, true, GroupAnswer::None, 1,
       [](auto& s, auto& a) {
         // C and E already have pins P2 and P3, so connect uses them and adds just the thread. The
         // label keeps its outer spaces here, while labelThread trims " note " to "note".
         EXPECT_EQ(thread(s, a.added[0]), (doc::CoreThread{a.added[0], kP2, kP3, kBlueRgba, " a ", {}}));
         EXPECT_EQ(s.pins.size(), 3u);
       }},
      {"disconnect", c::Disconnect{text(kC), text(kA)}, true, GroupAnswer::None, 0,
       [](auto& s, auto&) {
         // T1 runs from A to C and is cut though the edit names C first; the pins stay.
         EXPECT_TRUE(s.threads.empty());
         EXPECT_EQ(s.pins.size(), 3u);
       }},
      {"movePart", c::MovePart{{}, text(kC), {}, 0}, true, GroupAnswer::None, 0,
       [](auto& s, auto&) {
         // Parts count from the front, and the front-most thing is last in the node order, so
         // index 0 puts C at the end.
         EXPECT_EQ(order(s), (std::vector{kA, kB, kD, kE, kC}));
       }},
      {"join", c::Join{{text(kE), "not an id"}, text(kC)}, true, GroupAnswer::Holder, 0,
       [](auto& s, auto& a) { EXPECT_EQ(node(s, kE).group, a.group); }},
      {"recolour", c::Recolour{{{text(kA), kBlue}, {text(kD), kBlue}}}, true, GroupAnswer::None, 0,
       [](auto& s, auto&) { EXPECT_EQ(node(s, kA).stroke()->colour, kBlueRgba); }},
      {"repaper", c::Repaper{{{text(kC), kBlue}}}, true, GroupAnswer::None, 0,
       [](auto& s, auto&) { EXPECT_EQ(node(s, kC).stroke()->template as<doc::Note>()->paper, kBlueRgba); }},
      {"fill", c::Fill{{text(kE), text(kA)}, "dots"}, true, GroupAnswer::None, 0,
       [](auto& s, auto&) {
         EXPECT_EQ(std::get<doc::Ink>(node(s, kE).stroke()->kind).fill, "dots");
         EXPECT_EQ(std::get<doc::Ink>(node(s, kA).stroke()->kind).fill, "dots");
       }},

      // Edits that change nothing.
      {"reorder forward of the top-most", c::Reorder{{text(kE)}, Reorder::Forward}, false},
      {"reorder backward of the bottom-most", c::Reorder{{text(kA)}, Reorder::Backward}, false},
      {"reorder front of the top-most", c::Reorder{{text(kE)}, Reorder::Front}, false},
      {"reorder naming no thing", c::Reorder{{text(kP1), "x"}, Reorder::Back}, false},
      {"group of one unit", c::Group{{text(kA), text(kB)}, {}}, false},
      {"ungroup of a thing directly in the level", c::Ungroup{{text(kA)}, text(kG1)}, false},
      {"delete of no thing", c::Delete{{text(kG1), text(kP2)}}, false},
      {"paste without things", c::Paste{"", 0, 0, {}}, false},
      {"leaveGroups of a loose thing", c::LeaveGroups{{text(kC)}}, false},
      {"stickPin on no thing", c::StickPin{text(kP1), 0, 0, {}}, false},
      {"stickPin on a text that is no id", c::StickPin{"thing", 0, 0, {}}, false},
      {"movePin to the same place", c::MovePin{text(kP1), text(kA), 0.5, 0.5}, false},
      {"pullPin of no pin", c::PullPin{text(kA)}, false},
      {"tie of a pin to itself", c::Tie{text(kP1), text(kP1), kBlue}, false},
      {"tie of pins already threaded", c::Tie{text(kP2), text(kP1), kBlue}, false},
      {"cutThread of no thread", c::CutThread{text(kP1)}, false},
      {"labelThread with white space on no label", c::LabelThread{text(kT1), " \t\u00A0"}, false},
      {"pointThread absent on no arrow", c::PointThread{text(kT1), {}}, false},
      {"pointThread at no end", c::PointThread{text(kT1), text(kP3)}, false},
      {"pointThread at a text that is no id", c::PointThread{text(kT1), "x"}, false},
      {"colourThread to its colour", c::ColourThread{text(kT1), {0, 0, 0, 1}}, false},
      {"colourPin to its colour", c::ColourPin{text(kP1), {1, 0, 0, 1}}, false},
      {"connect a thing to itself", c::Connect{text(kA), text(kA), 0, 0, 0, 0, kBlue, {}, false}, false},
      {"connect to no thing", c::Connect{text(kB), text(kP1), 0, 0, 0, 0, kBlue, {}, false}, false},
      {"disconnect of unthreaded things", c::Disconnect{text(kA), text(kE)}, false},
      {"movePart of no part", c::MovePart{text(kG1), {}, {}, 0}, false},
      {"movePart to its own place", c::MovePart{{}, text(kD), text(kG2), 0}, false},
      {"join with the holder among the marks", c::Join{{text(kC)}, text(kC)}, false},
      {"join onto no thing", c::Join{{text(kE)}, text(kG1)}, false},
      {"recolour of a picture", c::Recolour{{{text(kD), kBlue}}}, false},
      {"repaper of an ink stroke", c::Repaper{{{text(kA), kBlue}}}, false},
      {"fill absent on an ink without fill", c::Fill{{text(kA)}, {}}, false},
  };
}

TEST(EditTest, EachCaseAnswersWhatItDid) {
  // The changing paste row expects two added things because this clip holds two, C and E.
  const convert::CoreClip clip = copy(fixture(), {kC, kE});
  const convert::CoreClip empty;
  for (const Case& t : cases_table()) {
    SCOPED_TRACE(t.name);
    doc::CoreSheet sheet = fixture();
    // The paste row that expects no change is given the empty clip; with the other one it would
    // add C and E.
    const bool pastes_nothing = std::holds_alternative<c::Paste>(t.edit) && !t.changed;
    const Applied a = apply(sheet, t.edit, pastes_nothing ? &empty : &clip);
    EXPECT_EQ(a.changed, t.changed);
    if (!t.changed) {
      EXPECT_EQ(sheet, fixture());
      EXPECT_FALSE(a.group);
      EXPECT_TRUE(a.added.empty());
      continue;
    }
    EXPECT_NE(sheet, fixture());
    switch (t.group) {
      case GroupAnswer::None:
        EXPECT_FALSE(a.group);
        break;
      case GroupAnswer::Fresh:
      case GroupAnswer::Holder:
        ASSERT_TRUE(a.group);
        EXPECT_NE(*a.group, kG1);
        EXPECT_NE(*a.group, kG2);
        if (t.group == GroupAnswer::Holder) {
          // C is the holder in the one row that uses Holder; another such row must also join onto
          // C or this line needs changing.
          EXPECT_EQ(node(sheet, kC).group, a.group);
        }
        break;
    }
    // The row checks index into added, so a wrong count has to stop the test before they run.
    ASSERT_EQ(a.added.size(), t.added);
    if (t.check) t.check(sheet, a);
  }
}

TEST(EditTest, ReorderMovesRunsPastTheirNeighbour) {
  doc::CoreSheet s = fixture();
  // A, B and C stand together and move as one run past D, keeping their order.
  EXPECT_TRUE(reorder(s, {kA, kB, kC}, Reorder::Forward));
  EXPECT_EQ(order(s), (std::vector{kD, kA, kB, kC, kE}));
  // The picked things keep their order among themselves: B stood before E and still does at the
  // back.
  EXPECT_TRUE(reorder(s, {kB, kE}, Reorder::Back));
  EXPECT_EQ(order(s), (std::vector{kB, kE, kD, kA, kC}));
  EXPECT_TRUE(reorder(s, {kB, kD}, Reorder::Front));
  EXPECT_EQ(order(s), (std::vector{kE, kA, kC, kB, kD}));
  // In E, A, C, B, D the picks form two separate runs, and each moves down one place: C past A, D
  // past B.
  EXPECT_TRUE(reorder(s, {kC, kD}, Reorder::Backward));
  EXPECT_EQ(order(s), (std::vector{kE, kC, kA, kD, kB}));
}

TEST(EditTest, DeletePrunesPinsThreadsAndEmptiedGroups) {
  doc::CoreSheet s = fixture();
  EXPECT_TRUE(remove(s, {kA, kB}));
  EXPECT_EQ(s.pins.size(), 2u);
  EXPECT_TRUE(s.threads.empty());
  EXPECT_TRUE(s.group_parents.empty());  // G1 has no thing left; G2 still holds D
  EXPECT_EQ(node(s, kD).group, kG2);
}

TEST(EditTest, PointThreadSwapsOnceThenHoldsAndClears) {
  doc::CoreSheet s = fixture();
  EXPECT_TRUE(point_thread(s, kT1, kP1));
  EXPECT_FALSE(point_thread(s, kT1, kP1));  // P1 is now the end it points at
  EXPECT_TRUE(point_thread(s, kT1, std::nullopt));
  EXPECT_EQ(s.threads[0].arrow, std::nullopt);
}

TEST(EditTest, ConnectUpdatesTheThreadBetweenFirstPins) {
  doc::CoreSheet s = fixture();
  // The link runs from C to A, against T1, which runs from A's pin to C's. Connect keeps T1 and
  // its id but turns it round, recolours it and gives it the arrow; the blank label is stored as
  // none.
  const Link link{kC, kA, {}, {}, kBlueRgba, "  ", true};
  const auto kept = connect(s, link);
  EXPECT_EQ(kept, kT1);
  EXPECT_EQ(s.threads, (std::vector<doc::CoreThread>{{kT1, kP2, kP1, kBlueRgba, {}, true}}));
  EXPECT_EQ(connect(s, link), kT1);  // answered again though nothing differs

  // A new pin on an unpinned thing stands at the given point in the thread's colour.
  const auto made = connect(s, Link{kB, kE, {3, 4}, {9, 9}, kBlueRgba, {}, false});
  ASSERT_TRUE(made);
  EXPECT_EQ(s.pins.back(), (doc::CorePin{s.pins.back().id, kB, {3, 4}, kBlueRgba}));
  // E already has P3, so no pin is made there and the point given for that end, {9, 9}, goes
  // unused.
  EXPECT_EQ(s.threads.back().to, kP3);
}

}  // namespace edit_edits_test
}  // namespace core::edit
