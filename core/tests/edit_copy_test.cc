/*
 * Tests copying things off a sheet and pasting them back, and the JSON text a clip travels as.
 * Copy picks nodes by id and takes along the pins, threads and group links that belong with them.
 * Paste adds them to a sheet under new ids and rewrites the references between them, while a tie's
 * end outside the clip keeps its old id. Several checks index nodes, pins and threads by position,
 * so they depend on the order in the fixture.
 */
#include "core/edit/copy.h"

#include <gtest/gtest.h>

#include "core/doc/shape_keys.h"
#include "core/json/array_runs.h"
#include "core/records/clip.h"
#include "edit_support.h"

namespace core::edit {
namespace edit_copy_test {

using namespace testing;

// A group is whole when all its members, those of inner groups included, are among the ids. A and
// B keep G1 but lose its link to G2, since D is missing; adding D brings the link along. A and D
// without B leave both groups incomplete, so D travels ungrouped too.
TEST(CopyTest, GroupsTravelOnlyWhenWhole) {
  const doc::CoreSheet s = fixture();  // A, B in G1 inside G2 with D
  struct Row {
    IdSet ids;
    std::vector<std::optional<Uuid>> groups;
    std::map<Uuid, Uuid> parents;
  };
  const std::vector<Row> rows = {
      {{kA}, {std::nullopt}, {}},
      {{kA, kB}, {kG1, kG1}, {}},
      {{kA, kB, kD}, {kG1, kG1, kG2}, {{kG1, kG2}}},
      {{kA, kD}, {std::nullopt, std::nullopt}, {}},
  };
  for (const Row& row : rows) {
    const convert::CoreClip clip = copy(s, row.ids);
    std::vector<std::optional<Uuid>> groups;
    for (const auto& n : clip.nodes) groups.push_back(n.group);
    EXPECT_EQ(groups, row.groups);
    EXPECT_EQ(clip.group_parents, row.parents);
  }
  // The id of a pin selects no node, so the clip stays empty.
  EXPECT_TRUE(copy(s, {kP1}).nodes.empty());
  EXPECT_FALSE(is_whole_group(kG2, s, {kA, kB}));
  EXPECT_TRUE(is_whole_group(kG1, s, {kA, kB}));
}

TEST(CopyTest, PinsGoAlongAndThreadsOnlyBetweenCopiedPins) {
  const doc::CoreSheet s = fixture();
  convert::CoreClip clip = copy(s, {kA, kE});
  EXPECT_EQ(clip.pins, (std::vector<doc::CorePin>{s.pins[0], s.pins[2]}));
  EXPECT_TRUE(clip.threads.empty());  // T1 runs to C's pin
  clip = copy(s, {kA, kC});
  // With A and C both copied, the thread has both its pins in the clip and comes along.
  EXPECT_EQ(clip.threads, s.threads);
}

TEST(CopyTest, CopyThenPasteGivesFreshIdsAndKeepsTheStructure) {
  doc::CoreSheet s = fixture();
  // Going through JSON text before pasting means that groups, pins and threads must survive
  // writing and reading as well.
  const convert::CoreClip clip = *read_clip(clip_json(copy(s, {kA, kB, kC, kD})));
  const size_t before = s.nodes.size();
  const auto first = paste(s, clip, {}, 10, -5);
  const auto second = paste(s, clip, {}, 0, 0);
  ASSERT_EQ(first.size(), 4u);
  ASSERT_EQ(second.size(), 4u);
  ASSERT_EQ(s.nodes.size(), before + 8);

  const auto& a1 = node(s, first[0]);
  const auto& b1 = node(s, first[1]);
  const auto& d1 = node(s, first[3]);
  const auto& a2 = node(s, second[0]);
  // The offset 10, -5 is added to each node's place: A stands at 10, 20 in the fixture, so its
  // copy stands at 20, 15.
  EXPECT_EQ(a1.x, 20);
  EXPECT_EQ(a1.y, 15);
  EXPECT_EQ(s.nodes[before].id, first[0]);  // on top, in clip order
  // Each new id occurs once in its own paste and not in the other, so one clip can be pasted
  // repeatedly without clashes.
  for (const Uuid& made : first) {
    EXPECT_EQ(std::count(second.begin(), second.end(), made), 0);
    EXPECT_EQ(std::count(first.begin(), first.end(), made), 1);
    // Random ids of the usual form.
    const std::string text = made.to_string();
    // In the text form of a UUID, character 14 is the version and character 19 carries the
    // variant; 4 with 8, 9, A or B marks a random id.
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
  }
  // Groups: new ones, the same structure, none shared with the sheet or the other paste.
  ASSERT_TRUE(a1.group && d1.group);
  EXPECT_EQ(a1.group, b1.group);
  EXPECT_NE(a1.group, kG1);
  EXPECT_NE(a1.group, a2.group);
  EXPECT_EQ(s.group_parents.at(*a1.group), *d1.group);
  // The copied outer group has no parent, just as G2 had none in the clip.
  EXPECT_FALSE(s.group_parents.contains(*d1.group));
  // Pins and the thread between them, under new ids, points unmoved.
  ASSERT_EQ(s.pins.size(), 3u + 4u);
  // The sheet's own three pins come first, then two from each paste, so index 3 is the first copy
  // of A's pin and index 4 the pin at the thread's other end.
  const doc::CorePin& pin_a = s.pins[3];
  EXPECT_EQ(pin_a.thing, first[0]);
  EXPECT_EQ(pin_a.at, (Spot{0.5, 0.5}));
  EXPECT_EQ(pin_a.color, kRed);
  EXPECT_NE(pin_a.id, kP1);
  ASSERT_EQ(s.threads.size(), 3u);
  EXPECT_EQ(s.threads[1].from, pin_a.id);
  EXPECT_EQ(s.threads[1].to, s.pins[4].id);
  EXPECT_NE(s.threads[1].id, kT1);
}

// A stencil's shape keeps its mark through copy and paste, so the copy is no handwriting either;
// a pen line's copy gets a plain random id.
TEST(CopyTest, ACopyOfAShapeIsAShape) {
  doc::CoreSheet s;
  const Uuid shape = doc::shape_key();
  s.nodes = {ink(shape, {}), ink(kA, {})};
  const convert::CoreClip clip = *read_clip(clip_json(copy(s, {shape, kA})));
  const auto added = paste(s, clip, {}, 10, 10);
  ASSERT_EQ(added.size(), 2u);
  EXPECT_NE(added[0], shape);
  // is_shape_key judges by the id alone, so paste must give a marked id a marked replacement; a
  // plain random id would turn the shape into handwriting.
  EXPECT_TRUE(doc::is_shape_key(added[0])) << added[0].to_string();
  EXPECT_FALSE(doc::is_shape_key(added[1])) << added[1].to_string();
  EXPECT_EQ(added[1].to_string()[14], '4');
}

TEST(CopyTest, PasteMapsIdsAndTies) {
  const Uuid tie = id("C1000000-0000-4000-8000-000000000001");
  const Uuid outside = id("C2000000-0000-4000-8000-000000000002");
  const Uuid named = id("4E000000-0000-4000-8000-000000000001");
  convert::CoreClip clip;
  clip.nodes = {ink(kA, {}), ink(kB, {})};
  // Both strokes carry the same tie, which starts at A inside the clip and ends at an id outside
  // it.
  for (auto& n : clip.nodes) {
    std::get<doc::Ink>(std::get<doc::Stroke>(n.body).kind).tie = TieV1{tie, kA, outside, {}, {}, 0, {}};
  }
  clip.pins = {{kP3, kE, {}, {}}};  // on a thing not in the clip
  doc::CoreSheet s;
  // The map fixes the new id for B; A is not in it and gets a fresh one.
  const auto added = paste(s, clip, {{kB, named}}, 0, 0);
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[1], named);
  EXPECT_NE(added[0], kA);
  EXPECT_NE(added[0], named);
  const auto& t1 = *std::get<doc::Ink>(s.nodes[0].stroke()->kind).tie;
  const auto& t2 = *std::get<doc::Ink>(s.nodes[1].stroke()->kind).tie;
  EXPECT_NE(t1.id, tie);
  // An old tie id maps to one new id for the whole paste, so strokes that shared a tie still share
  // it.
  EXPECT_EQ(t1.id, t2.id);
  EXPECT_EQ(t1.from, added[0]);
  EXPECT_EQ(t1.to, outside);
  // A pin whose thing is not in the clip is dropped instead of being pasted without anything to
  // stand on.
  EXPECT_TRUE(s.pins.empty());
  // With no nodes in the clip, its pins and group links add nothing to the sheet either.
  EXPECT_TRUE(paste(s, convert::CoreClip{{}, clip.pins, {}, {{kG1, kG2}}}, {}, 0, 0).empty());
  EXPECT_TRUE(s.group_parents.empty());
}

TEST(CopyTest, TurnClipReadsAndWritesClipText) {
  const std::string json = clip_json(copy(fixture(), {kA, kD}));
  // A factor of 1 with a turn of 0 leaves the nodes equal, and a frame filed under a key that is
  // no id is passed over without an error.
  auto same = turn_clip(json, 1, 0, {0, 0}, {{"not an id", Frame{}}});
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_EQ(read_clip(*same)->nodes, read_clip(json)->nodes);
  auto doubled = turn_clip(json, 2, 0, {0, 0}, {});
  ASSERT_TRUE(doubled);
  // The second node is D, at x 50 in the fixture; doubling about 0, 0 puts it at 100.
  EXPECT_EQ(read_clip(*doubled)->nodes[1].x, 100);

  auto bad = turn_clip("{", 1, 0, {}, {});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("couldn't read the sheet: "));
}

TEST(CopyTest, BigClipTextsReadAsTheWholeReadingReadsThem) {
  // A big clip's strokes are read in parts on several threads; the clip, or the failure, must be
  // the whole reading's wherever the odd stroke falls.
  ClipV1 record = *ClipV1::from_json(clip_json(copy(fixture(), {kA, kB, kC, kD, kE})));
  const std::vector<StrokeV1> some = record.strokes;
  for (int i = 0; i < 3000; ++i) {
    StrokeV1 stroke = some[i % some.size()];
    // Each repeated stroke needs its own key, since the repeats are otherwise equal to one of the
    // first few.
    stroke.key = Uuid::random();
    record.strokes.push_back(stroke);
  }
  const std::string text = record.to_json();
  // The size and the count of runs are preconditions: they show that the text is one that can be
  // split, so the rows below do test reading in parts.
  ASSERT_GT(text.size(), 256u * 1024);
  auto runs = json::array_runs(text, "strokes", 4);
  ASSERT_TRUE(runs);  // a text read in parts
  EXPECT_EQ(runs->runs.size(), 4u);
  const size_t middle = text.find("\"tool\":", text.size() / 2);
  const size_t strokes_end = text.find("],\"images\"");
  ASSERT_NE(middle, std::string::npos);
  ASSERT_NE(strokes_end, std::string::npos);
  auto changed = [&](size_t at, size_t cut, const std::string& put) {
    return std::string(text).replace(at, cut, put);
  };
  // The clip, its strokes array and the stroke are three levels, and 124 brackets make 127. The
  // row that wraps one more pair around this reaches 128.
  const std::string deep = std::string(124, '[') + std::string(124, ']');  // 127 levels in all
  struct Row {
    const char* name;
    std::string text;
  };
  // Replacing the seven characters of "tool": leaves the old value under the key "was", so the
  // text is still valid JSON but has a tool of the wrong type. An insertion at strokes_end lands
  // just before the closing bracket, and one at size - 1 just before the final brace.
  const Row rows[] = {
      {"as written", text},
      {"a stroke's tool a number", changed(middle, 7, "\"tool\":5,\"was\":")},
      {"unknown value at the deepest level", changed(middle, 0, "\"x\":" + deep + ",")},
      {"unknown value past the deepest level", changed(middle, 0, "\"x\":[" + deep + "],")},
      {"comma after the last stroke", changed(strokes_end, 0, ",")},
      {"strokes twice", changed(text.size() - 1, 0, ",\"strokes\":[]")},
      {"cut short", text.substr(0, text.size() - 1)},
  };
  for (const Row& row : rows) {
    auto whole = ClipV1::from_json(row.text);
    auto read = read_clip(row.text);
    // Reading the whole text with ClipV1 is the reference: both readings must succeed with the
    // same clip or fail with the same message.
    ASSERT_EQ(read.ok(), whole.ok()) << row.name;
    if (whole)
      EXPECT_EQ(clip_json(*read), clip_json(convert::sheet(*whole))) << row.name;
    else
      EXPECT_EQ(read.error().message(), whole.error().message()) << row.name;
  }
}

}  // namespace edit_copy_test
}  // namespace core::edit
