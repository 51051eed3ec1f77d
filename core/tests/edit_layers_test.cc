#include "core/edit/layers.h"

#include <gtest/gtest.h>

#include "core/doc/sheet_reader.h"
#include "edit_support.h"

namespace core::edit {
namespace edit_layers_test {

using namespace testing;

struct Shown {
  Unit unit;
  std::vector<Uuid> members;
  bool operator==(const Shown&) const = default;
};

std::vector<Shown> shown(const doc::CoreSheet& s, const std::optional<Uuid>& within) {
  std::vector<Shown> parts;
  for (const LayerPart& p : layer_parts(s, within)) parts.push_back({p.unit, p.members});
  return parts;
}

TEST(LayersTest, PartsOfALevelFrontMostFirst) {
  const doc::CoreSheet s = fixture();  // A, B in G1 inside G2; C; D in G2; E
  EXPECT_TRUE(layer_parts(doc::CoreSheet{}, std::nullopt).empty());
  EXPECT_EQ(shown(s, std::nullopt),
            (std::vector<Shown>{{{false, kE}, {kE}}, {{true, kG2}, {kA, kB, kD}}, {{false, kC}, {kC}}}));
  EXPECT_EQ(shown(s, kG2), (std::vector<Shown>{{{false, kD}, {kD}}, {{true, kG1}, {kA, kB}}}));
  EXPECT_EQ(shown(s, kG1), (std::vector<Shown>{{{false, kB}, {kB}}, {{false, kA}, {kA}}}));
  EXPECT_TRUE(layer_parts(s, kA).empty());  // an id no chain holds
}

TEST(LayersTest, GroupMakesOneGroupOfTheUnitsAtItsLevel) {
  doc::CoreSheet s = fixture();
  // D and G1 are the units inside G2: the new group holds D and G1 and sits in G2.
  const auto made = group(s, {kA, kD}, kG2);
  ASSERT_TRUE(made);
  EXPECT_EQ(node(s, kD).group, made);
  EXPECT_EQ(s.group_parents.at(kG1), *made);
  EXPECT_EQ(s.group_parents.at(*made), kG2);
  EXPECT_EQ(node(s, kA).group, kG1);
  EXPECT_FALSE(group(s, {kA}, std::nullopt));
}

TEST(LayersTest, UngroupMovesMembersAndChildGroupsUpOneLevel) {
  doc::CoreSheet s = fixture();
  EXPECT_TRUE(ungroup(s, {kA}, kG2));  // A's unit inside G2 is G1
  EXPECT_EQ(node(s, kA).group, kG2);
  EXPECT_EQ(node(s, kB).group, kG2);
  EXPECT_FALSE(s.group_parents.contains(kG1));
  EXPECT_EQ(order(s), order(fixture()));
}

TEST(LayersTest, LeavingTheOnlyMemberDropsTheGroupsParentEntry) {
  doc::CoreSheet s = fixture();
  EXPECT_TRUE(leave_groups(s, {kA, kB}));
  EXPECT_EQ(node(s, kA).group, std::nullopt);
  EXPECT_TRUE(s.group_parents.empty());
}

TEST(LayersTest, JoinAnswersTheHoldersGroup) {
  doc::CoreSheet s = fixture();
  EXPECT_EQ(join(s, {}, kD), kG2);  // holder with a group, no marks: still a change
  EXPECT_EQ(s, fixture());
  const auto made = join(s, {}, kE);  // holder alone gets a new group
  ASSERT_TRUE(made);
  EXPECT_EQ(node(s, kE).group, made);

  // A mark whose outermost group holds the holder's group closes a loop of parents; walks end at
  // the repeat and reading back breaks it.
  s = fixture();
  EXPECT_EQ(join(s, {kD}, kA), kG1);
  EXPECT_EQ(s.group_parents, (std::map<Uuid, Uuid>{{kG1, kG2}, {kG2, kG1}}));
  EXPECT_EQ(group_chain(node(s, kA), s.group_parents), (std::vector{kG1, kG2}));
  EXPECT_EQ(shown(s, std::nullopt).size(), 4u);  // D's outermost group is now G1
  prune(s);
  EXPECT_EQ(s.group_parents.size(), 2u);
  doc::break_group_loops(s.group_parents);
  EXPECT_EQ(s.group_parents.size(), 1u);
}

TEST(LayersTest, MovePartTradesSlotsWithinItsLevel) {
  doc::CoreSheet s = fixture();
  // Inside G2 only A, B and D trade places; C keeps index 2 and E index 4.
  EXPECT_TRUE(move_part(s, {false, kD}, kG2, 7));
  EXPECT_EQ(order(s), (std::vector{kD, kA, kC, kB, kE}));
  // At the top level G2's members, interleaved with C, are gathered at the part's own place.
  s = fixture();
  EXPECT_TRUE(move_part(s, {true, kG2}, std::nullopt, 1));
  EXPECT_EQ(order(s), (std::vector{kC, kA, kB, kD, kE}));
  EXPECT_FALSE(move_part(s, {true, kG2}, std::nullopt, 1));
  EXPECT_FALSE(move_part(s, {true, kG1}, std::nullopt, 0));
}

TEST(SelectionTest, GroupsUnderATarget) {
  const doc::CoreSheet s = fixture();
  const auto& p = s.group_parents;
  EXPECT_EQ(groups_under(s.nodes, {kA, kC}, std::nullopt, p), (std::vector{kG2}));
  EXPECT_EQ(groups_under(s.nodes, {kA}, kG2, p), (std::vector{kG1}));
  EXPECT_TRUE(groups_under(s.nodes, {kA}, kG1, p).empty());
  EXPECT_EQ(groups_under(s.nodes, {kA, kD}, kE, p), (std::vector{kG2, kG2}));
}

}  // namespace edit_layers_test
}  // namespace core::edit
