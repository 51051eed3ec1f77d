/*
 * Checks the conversion between a sheet's file form, which lists strokes and images apart, and its
 * core form, one list of nodes in drawing order. Reading merges the lists by z, derives ids for
 * strokes without a key from the sheet's id and places points relative to the first one. Writing
 * turns each node's place into its z and gives every stroke its key. The shorter ways,
 * ids_from_file and the pair changed_for_file and follow_for_file, are held against the full
 * conversion and must agree with it.
 */
#include "core/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/json/codec.h"
#include "core/records/json_forms.h"
#include "core/tests/sheet_fixtures.h"

namespace core::convert {
namespace convert_test {

// Has to equal the "id" in kHandWritten and in sheet_json: derived ids are made from it, and the
// tests work them out again with this value.
const char* const kSheetId = "11111111-2222-4333-8444-555555555555";

// For literals that are known to parse; the result is dereferenced without a check.
Uuid id(const char* text) { return *Uuid::parse(text); }

// A hand-written sheet: strokes without keys, equal and missing z, nested groups.
constexpr const char* kHandWritten = R"({
  "id": "11111111-2222-4333-8444-555555555555",
  "name": "Ideas",
  "created": "2025-03-14T08:05:00Z",
  "modified": "2025-03-14T09:00:00.5+01:00",
  "canvasSize": [800, 600],
  "strokes": [
    {"tool": "pencil", "color": {"r": 0, "g": 0, "b": 0, "a": 1},
     "points": [[10, 20], [12.5, 21], [15, 30]], "pressures": [0.5, 0.6, 0.7], "z": 1,
     "group": "AAAAAAAA-0000-4000-8000-000000000001"},
    {"tool": "sticker", "color": {"r": 1, "g": 0, "b": 0, "a": 1}, "points": [[100, 100]],
     "sticker": "heart", "text": "lost", "size": 2, "angle": 0.25},
    {"tool": "pencil", "color": {"r": 0, "g": 0, "b": 1, "a": 1}, "points": [[40, 40], [60, 70]],
     "key": "BBBBBBBB-0000-4000-8000-000000000002", "fill": "hatch", "z": 0,
     "tie": {"id": "CCCCCCCC-0000-4000-8000-000000000003", "a": [40, 40], "b": [60, 70], "seed": 7,
             "to": "DDDDDDDD-0000-4000-8000-000000000004"}},
    {"tool": "pencil", "color": {"r": 0, "g": 0, "b": 0, "a": 1}, "points": [[5, 500]], "text": "Hello",
     "fontSize": 18, "wrap": 240},
    {"tool": "pencil", "color": {"r": 0, "g": 0, "b": 0, "a": 1}, "points": [[200, 300]], "text": "Buy milk",
     "note": {"paper": {"r": 1, "g": 0.9, "b": 0.5, "a": 1}, "size": [160, 120], "titled": true}},
    {"tool": "pencil", "color": {"r": 0, "g": 0, "b": 0, "a": 1}, "points": [], "text": "Zone",
     "area": {"size": [300, 200]}, "fontSize": 12}
  ],
  "images": [
    {"id": "DDDDDDDD-0000-4000-8000-000000000004", "frame": [[50, 60], [200, 100]], "z": 1,
     "link": "https://example.com", "title": "Example",
     "group": "AAAAAAAA-0000-4000-8000-000000000001"},
    {"id": "EEEEEEEE-0000-4000-8000-000000000005", "frame": [[0, 0], [10, 10]], "file": "X/report.pdf"}
  ],
  "groupParents": ["AAAAAAAA-0000-4000-8000-000000000001", "AAAAAAAA-0000-4000-8000-000000000009",
                   "AAAAAAAA-0000-4000-8000-000000000009", "AAAAAAAA-0000-4000-8000-00000000000A",
                   "AAAAAAAA-0000-4000-8000-00000000000B"],
  "pins": [{"id": "99999999-0000-4000-8000-000000000001", "thing": "DDDDDDDD-0000-4000-8000-000000000004",
            "at": [0.5, 0.5]}],
  "threads": []
})";

// For text that is expected to convert: a failed check is reported, but the result is dereferenced
// either way. The calls to error() run only when a check fails, since gtest evaluates the streamed
// message only then.
doc::CoreSheet read(const char* text) {
  auto file = SheetV1::from_json(text);
  EXPECT_TRUE(file.ok()) << file.error().message();
  auto sheet = sheet_from_file(*file);
  EXPECT_TRUE(sheet.ok()) << sheet.error().message();
  return *sheet;
}

// A reader other than the store names a file's things as the store does, for keyless strokes,
// a key twice, a key that is another stroke's name and a picture's id taken by a stroke.
TEST(ConvertTest, IdsFromFileAreTheStoresIds) {
  const Uuid key_space = id(kSheetId);
  const Uuid twice = id("BBBBBBBB-0000-4000-8000-000000000002");
  const Uuid picture = id("DDDDDDDD-0000-4000-8000-000000000004");
  struct Case {
    const char* what;
    // Each pair is a depth and an id, in file order. A case with both lists empty leaves the
    // hand-written file as it is.
    std::vector<std::pair<std::optional<double>, std::optional<Uuid>>> strokes, images;
  } cases[] = {
      {"the hand-written sheet", {}, {}},
      {"no keys, some depths", {{2, {}}, {{}, {}}, {0, {}}, {{}, {}}}, {{1, picture}}},
      {"a key twice", {{1, twice}, {0, twice}, {{}, {}}}, {}},
      {"a key that is a later stroke's name",
       {{0, Uuid::from_name(key_space, "stroke 1")}, {1, {}}, {2, {}}},
       {}},
      {"a picture's id on a stroke", {{0, picture}, {{}, {}}}, {{0, picture}, {{}, picture}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SheetV1 file = *SheetV1::from_json(kHandWritten);
    if (!c.strokes.empty() || !c.images.empty()) {
      // Copied by value, because the lists they come from are cleared next. Every stroke of the
      // case is then the same but for its z and key, so nothing else can tell them apart.
      const StrokeV1 stroke = file.strokes.front();
      const ImageV1 image = file.images.front();
      file.strokes.clear();
      file.images.clear();
      for (const auto& [z, key] : c.strokes) {
        file.strokes.push_back(stroke);
        file.strokes.back().z = z;
        file.strokes.back().key = key;
      }
      for (const auto& [z, given] : c.images) {
        file.images.push_back(image);
        file.images.back().z = z;
        // Unlike a stroke's key, a picture's id is not optional in the file, so each picture in
        // the table must give one.
        file.images.back().id = *given;
      }
    }
    std::vector<convert::FileThing> strokes, images;
    // Only depth and id are passed on: the ids have to follow from these two alone, without the
    // points or the kind of a stroke.
    for (const StrokeV1& stroke : file.strokes) strokes.push_back({stroke.z, stroke.key});
    for (const ImageV1& image : file.images) images.push_back({image.z, image.id});
    // The ids come back in file order, strokes first and then pictures, whereas the nodes come in
    // drawing order.
    const std::vector<Uuid> ids = convert::ids_from_file(key_space, strokes, images);
    const std::vector<doc::CoreNode> nodes = convert::items_from_file(key_space, file.strokes, file.images);
    ASSERT_EQ(ids.size(), nodes.size());
    // Compared as sets because the two orders differ.
    std::set<Uuid> given(ids.begin(), ids.end()), stored;
    for (const doc::CoreNode& node : nodes) stored.insert(node.id);
    EXPECT_EQ(given, stored);
    // A set would hide an id given out twice, so its size is held against the list's.
    EXPECT_EQ(given.size(), ids.size()) << "every thing has an id of its own";
    // Each in its place: a stroke's id names a stroke node with its points, a picture's a picture.
    for (size_t i = 0; i < ids.size(); ++i) {
      auto node =
          std::find_if(nodes.begin(), nodes.end(), [&](const doc::CoreNode& n) { return n.id == ids[i]; });
      ASSERT_NE(node, nodes.end());
      // The sets would still match if a stroke and a picture had swapped ids; this check would
      // not. Indexes below the number of strokes belong to strokes, the rest to pictures.
      EXPECT_EQ(node->stroke() != nullptr, i < strokes.size()) << i;
    }
  }
}

TEST(ConvertTest, HandWrittenSheetTakesTheCoreForm) {
  doc::CoreSheet sheet = read(kHandWritten);
  EXPECT_EQ(sheet.id, id(kSheetId));
  EXPECT_EQ(sheet.name, "Ideas");
  EXPECT_EQ(sheet.created, 1741939500);
  // The file gives 09:00:00.5 at an offset of one hour, which is 08:00:00.5 UTC, or 299.5 seconds
  // before the creation time.
  EXPECT_EQ(sheet.modified, 1741939200.5);
  EXPECT_EQ(sheet.canvas_w, 800);

  // z 0 stroke, then the picture and the stroke at z 1 (picture first), then those without z:
  // the other picture before the strokes, each kind in its own order.
  ASSERT_EQ(sheet.nodes.size(), 8u);
  const Uuid key_space = id(kSheetId);
  // The number in "stroke N" is the place in the file's stroke list, not in the drawing order.
  // That is why "stroke 0" is drawn third, and why there is no "stroke 2": that stroke has a key
  // of its own.
  const Uuid expected[] = {
      id("BBBBBBBB-0000-4000-8000-000000000002"), id("DDDDDDDD-0000-4000-8000-000000000004"),
      Uuid::from_name(key_space, "stroke 0"),     id("EEEEEEEE-0000-4000-8000-000000000005"),
      Uuid::from_name(key_space, "stroke 1"),     Uuid::from_name(key_space, "stroke 3"),
      Uuid::from_name(key_space, "stroke 4"),     Uuid::from_name(key_space, "stroke 5")};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(sheet.nodes[i].id, expected[i]) << i;

  const doc::CoreNode& tie = sheet.nodes[0];
  // A node stands at its first point and its points are counted from there: (40, 40) becomes (0,
  // 0) and (60, 70) becomes (20, 30). The ends of the tie are moved in the same way.
  EXPECT_EQ(tie.x, 40);
  EXPECT_EQ(tie.stroke()->points, (std::vector<Spot>{{0, 0}, {20, 30}}));
  const auto& ink = std::get<doc::Ink>(tie.stroke()->kind);
  EXPECT_EQ(ink.fill, "hatch");
  EXPECT_EQ(ink.tie->a, (Spot{0, 0}));
  EXPECT_EQ(ink.tie->b, (Spot{20, 30}));

  const doc::Picture* link = sheet.nodes[1].picture();
  ASSERT_NE(link, nullptr);
  // A picture stands at the corner of its frame, (50, 60), and keeps the size apart.
  EXPECT_EQ(sheet.nodes[1].x, 50);
  EXPECT_EQ(link->w, 200);
  EXPECT_EQ(sheet.nodes[1].group, id("AAAAAAAA-0000-4000-8000-000000000001"));

  EXPECT_EQ(sheet.nodes[4].stroke()->as<doc::Sticker>()->sticker, "heart");
  EXPECT_EQ(*sheet.nodes[5].stroke()->as<doc::Words>(), (doc::Words{"Hello", 18, 240}));
  const auto& note = *sheet.nodes[6].stroke()->as<doc::Note>();
  EXPECT_EQ(note.text, "Buy milk");
  EXPECT_EQ(note.w, 160);
  EXPECT_EQ(note.titled, true);
  const doc::CoreNode& area = sheet.nodes[7];
  // An area with no points has no first point to stand at, so it goes to 0.
  EXPECT_EQ(area.x, 0);
  EXPECT_TRUE(area.stroke()->points.empty());
  EXPECT_EQ(*area.stroke()->as<doc::Area>(), (doc::Area{"Zone", 300, 200, 12}));

  // The odd last id of the flat list is passed over.
  EXPECT_EQ(sheet.group_parents.size(), 2u);
  EXPECT_EQ(sheet.group_parents.at(id("AAAAAAAA-0000-4000-8000-000000000009")),
            id("AAAAAAAA-0000-4000-8000-00000000000A"));
}

TEST(ConvertTest, WrittenBackEveryItemHasItsKeyAndPlace) {
  doc::CoreSheet sheet = read(kHandWritten);
  SheetV1 file = sheet_for_file(sheet);
  EXPECT_EQ(file.created, "2025-03-14T08:05:00Z");
  EXPECT_EQ(file.modified, "2025-03-14T08:00:00Z");  // the half second is dropped
  ASSERT_EQ(file.strokes.size(), 6u);
  ASSERT_EQ(file.images.size(), 2u);
  // The z written is the node's place from 0 to 7, counted over both kinds together. The picture
  // and the stroke that shared z 1 in the hand-written file now have 1 and 2, and the things that
  // had none get a number too.
  EXPECT_EQ(file.strokes[0].z, 0.0);
  EXPECT_EQ(file.images[0].z, 1.0);
  EXPECT_EQ(file.strokes[1].z, 2.0);
  EXPECT_EQ(file.images[1].z, 3.0);
  for (const StrokeV1& stroke : file.strokes) EXPECT_TRUE(stroke.key.has_value());
  // Strokes are written in drawing order, so the first stroke of the hand-written file is the
  // second one here. Its points are back in sheet coordinates.
  EXPECT_EQ(file.strokes[1].points, (std::vector<Spot>{{10, 20}, {12.5, 21}, {15, 30}}));
  EXPECT_EQ(file.strokes[0].tie->b, (Spot{60, 70}));
  // A sticker's text does not survive: the sticker is what the stroke is.
  EXPECT_EQ(file.strokes[2].sticker, "heart");
  EXPECT_EQ(file.strokes[2].text, std::nullopt);
  EXPECT_EQ(file.strokes[5].area->size, (Extent{300, 200}));
  // Two pairs lie flat as four ids; the fifth id of the original list is gone.
  EXPECT_EQ(file.group_parents.size(), 4u);

  // Written once, the file is the fixed point of the conversion: every item keeps its key, place,
  // points and fields.
  auto again = sheet_from_file(file);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(sheet_for_file(*again), file);
  doc::CoreSheet whole_seconds = sheet;
  // The dropped half second is the one difference that a written sheet shows on reading, so it is
  // taken off before comparing.
  whole_seconds.modified = 1741939200;
  EXPECT_EQ(*again, whole_seconds);
}

TEST(ConvertTest, DrawingOrderOfPicturesAndStrokes) {
  // The keyless stroke gets the id "stroke 0", and its tool and z are all that is set.
  auto stroke = [](std::optional<double> z) {
    StrokeV1 s;
    s.tool = "pencil";
    s.z = z;
    return s;
  };
  auto image = [](const char* text, std::optional<double> z) {
    ImageV1 i;
    i.id = id(text);
    i.z = z;
    return i;
  };
  const Uuid space = id(kSheetId);
  const Uuid picture = id("DDDDDDDD-0000-4000-8000-000000000004");
  const Uuid first_stroke = Uuid::from_name(space, "stroke 0");

  struct Case {
    std::optional<double> stroke_z;
    std::optional<double> image_z;
    bool picture_first;
  };
  // On equal depths the picture goes first, and a thing without z comes after one that has it. The
  // stroke at -0.0 goes before the picture at 0.0, so the two zeros are not treated as equal,
  // which would have put the picture first. The last case makes sure that negative depths still
  // sort upwards, with -3 below -2.
  const Case cases[] = {
      {std::nullopt, std::nullopt, true}, {1.0, 1.0, true},   {0.0, 5.0, false},
      {5.0, std::nullopt, false},         {-0.0, 0.0, false}, {-3.0, -2.0, false},
  };
  for (const auto& c : cases) {
    auto nodes = items_from_file(space, {stroke(c.stroke_z)},
                                 {image("DDDDDDDD-0000-4000-8000-000000000004", c.image_z)});
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].id, c.picture_first ? picture : first_stroke);
  }
  EXPECT_TRUE(items_from_file(space, {}, {}).empty());
}

TEST(ConvertTest, DerivedKeysFollowThePlaceInTheStrokeList) {
  const Uuid space = id(kSheetId);
  StrokeV1 plain;
  plain.tool = "pencil";
  StrokeV1 other = plain;
  other.tool = "gelPen";
  // The strokes have no z, so the nodes keep the file's order and can be looked up by index.
  auto once = items_from_file(space, {plain, other}, {});
  auto twice = items_from_file(space, {plain, other}, {});
  EXPECT_EQ(once[0].id, twice[0].id);
  auto moved = items_from_file(space, {other, plain}, {});
  // The pencil stroke now stands second and takes the id that the other stroke had there. A
  // derived id belongs to the place and not to the content, so reordering keyless strokes in a
  // file hands their ids around.
  EXPECT_NE(moved[1].id, once[0].id);
  EXPECT_EQ(moved[1].id, once[1].id);
}

TEST(ConvertTest, GroupParentsPairUpAndComeBackSorted) {
  const Uuid a = id("AAAAAAAA-0000-4000-8000-000000000001");
  const Uuid b = id("00000000-0000-4000-8000-000000000001");
  const Uuid g1 = id("AAAAAAAA-0000-4000-8000-000000000002");
  const Uuid g2 = id("AAAAAAAA-0000-4000-8000-000000000003");
  EXPECT_EQ(group_parents_from_file({a, g1, a}), (std::map<Uuid, Uuid>{{a, g1}}));
  // When a group is listed twice, the later parent wins.
  EXPECT_EQ(group_parents_from_file({a, g1, a, g2}), (std::map<Uuid, Uuid>{{a, g2}}));
  // The pairs are written in the order of the child's id, each child followed by its parent. The
  // child b starts with zeros and so comes before a.
  EXPECT_EQ(group_parents_for_file({{a, g1}, {b, g2}}), (std::vector<Uuid>{b, g2, a, g1}));
}

TEST(ConvertTest, DatesThatDoNotReadFailTheSheet) {
  auto file = SheetV1::from_json(kHandWritten);
  ASSERT_TRUE(file.ok());
  // The text has the shape of a date, but there is no month 13.
  file->created = "2025-13-01T00:00:00Z";
  auto sheet = sheet_from_file(*file);
  ASSERT_FALSE(sheet.ok());
  EXPECT_EQ(sheet.error().kind(), DocError::Kind::Date);
  // Looking backwards from position 0 can match only at the start, so this is a test of the
  // beginning. What the message says after the last colon is left open.
  EXPECT_EQ(sheet.error().message().rfind("couldn't read a date: 2025-13-01T00:00:00Z: ", 0), 0u);

  doc::CoreSheet written;
  // Three quarters of a second are cut off, not rounded up to the next second.
  written.created = 1741939500.75;
  // A time that is not a number has no date, and it is written as the start of the epoch instead
  // of failing.
  written.modified = std::nan("");
  SheetV1 out = sheet_for_file(written);
  EXPECT_EQ(out.created, "2025-03-14T08:05:00Z");
  EXPECT_EQ(out.modified, "1970-01-01T00:00:00Z");
}

TEST(ConvertTest, ClipsGiveFreshKeysToUnkeyedStrokes) {
  auto file = SheetV1::from_json(kHandWritten);
  ASSERT_TRUE(file.ok());
  // The last three members are optional lists, left without a value here.
  ClipV1 clip{file->strokes, file->images, std::nullopt, std::nullopt, std::nullopt};
  SheetParts first = sheet(clip);
  // The same clip is read a second time to see which ids are stable. A clip read twice must not
  // bring in two strokes under one id, except where the clip itself names it.
  SheetParts second = sheet(clip);
  ASSERT_EQ(first.nodes.size(), 8u);
  EXPECT_EQ(first.nodes[0].id, second.nodes[0].id);  // keyed
  EXPECT_NE(first.nodes[2].id, second.nodes[2].id);  // unkeyed
  // A list that the clip doesn't have reads as an empty one.
  EXPECT_TRUE(first.pins.empty());
  EXPECT_TRUE(first.group_parents.empty());

  ClipV1 back = sheet_parts(first);
  EXPECT_EQ(back.strokes.size(), 6u);
  // As in a sheet's file, z is the place over both kinds: this picture is the fourth of the eight
  // things.
  EXPECT_EQ(back.images[1].z, 3.0);
  // The strokes are in drawing order now, so the first stroke of the file is found at index 1.
  EXPECT_EQ(back.strokes[1].points, file->strokes[0].points);
  // Writing gives all three lists a value even when they are empty.
  ASSERT_TRUE(back.pins && back.threads && back.group_parents);
  // Every stroke in the written clip has a key, so reading it again gives the same ids where the
  // first clip gave fresh ones.
  EXPECT_EQ(sheet(back).nodes, first.nodes);
}

// The extra text goes straight behind the points, so it has to begin with a comma.
std::string stroke_json(const std::string& extra, const std::string& points) {
  return R"({"tool": "pencil", "color": {"r": 0, "g": 0, "b": 0, "a": 1}, "points": )" + points + extra + "}";
}

// Each argument is the inside of a JSON array: elements joined with commas, without the brackets.
// An argument left out makes an empty list.
std::string sheet_json(const std::string& strokes, const std::string& images = "",
                       const std::string& pins = "", const std::string& threads = "") {
  return R"({"id": "11111111-2222-4333-8444-555555555555", "created": "2025-03-14T08:05:00Z",
             "modified": "2025-03-14T08:05:00Z", "canvasSize": [800, 600], "groupParents": [],
             "strokes": [)" +
         strokes + R"(], "images": [)" + images + R"(], "pins": [)" + pins + R"(], "threads": [)" + threads +
         "]}";
}

// Tells 0.0 from -0.0, which == takes for equal.
uint64_t bits(double d) { return std::bit_cast<uint64_t>(d); }

// Points, and a tie's ends, come back bit for bit from the core form, however the subtraction
// from the first point rounds or overflows.
TEST(ConvertTest, PointsComeBackExactly) {
  struct Case {
    const char* name;
    std::string points;
    std::string extra;
  };
  // In each case, subtracting the first point and adding it back would not do. 1e308 less -1e308
  // is infinite. -2.5e-300 less 0.7 rounds to -0.7, and adding 0.7 gives 0, so the value is lost.
  // -0.0 less 5 and back is 0.0 without its sign.
  const Case cases[] = {
      {"overflowing", "[[-1e308, -1e308], [1e308, 1e308]]", ""},
      {"rounding", "[[0.1, 0.7], [1e17, 3.3], [0.30000000000000004, -2.5e-300]]", ""},
      {"negative zero", "[[-0.0, 5], [7, -0.0]]", ""},
      {"tie ends", "[[0.1, 0.2]]",
       R"(, "tie": {"id": "CCCCCCCC-0000-4000-8000-000000000003", "a": [1e308, 0.3], "b": [-1e308, -0.0],
          "seed": 7, "to": "DDDDDDDD-0000-4000-8000-000000000004"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = SheetV1::from_json(sheet_json(stroke_json(c.extra, c.points)));
    ASSERT_TRUE(file.ok()) << file.error().message();
    auto sheet = sheet_from_file(*file);
    ASSERT_TRUE(sheet.ok());
    SheetV1 back = sheet_for_file(*sheet);
    ASSERT_EQ(back.strokes.size(), 1u);
    const StrokeV1& was = file->strokes[0];
    const StrokeV1& now = back.strokes[0];
    // Has to stop the test when it fails, since the loop reads both lists by the same index.
    ASSERT_EQ(now.points.size(), was.points.size());
    for (size_t i = 0; i < was.points.size(); ++i) {
      EXPECT_EQ(bits(now.points[i].x), bits(was.points[i].x)) << i;
      EXPECT_EQ(bits(now.points[i].y), bits(was.points[i].y)) << i;
    }
    if (was.tie) {
      EXPECT_EQ(bits(now.tie->a.x), bits(was.tie->a.x));
      // This end is the -0.0; the line above takes the end at 1e308.
      EXPECT_EQ(bits(now.tie->b.y), bits(was.tie->b.y));
    }
    auto text = back.to_readable_json();
    ASSERT_TRUE(text.ok()) << text.error().message();
    // JSON has no way to write infinity, so a coordinate that had overflowed would show up here as
    // well.
    EXPECT_TRUE(SheetV1::from_json(*text).ok());
  }

  // Arbitrary coordinates, as a third of them lost their last bit before.
  std::mt19937_64 random(29);
  std::uniform_real_distribution<double> coordinate(-5000, 5000);
  StrokeV1 many;
  many.tool = "pencil";
  for (int i = 0; i < 2000; ++i) many.points.push_back({coordinate(random), coordinate(random)});
  // The empty sheet gives a valid id and dates; only the stroke is added.
  SheetV1 file = *SheetV1::from_json(sheet_json(""));
  file.strokes.push_back(many);
  const SheetV1 back = sheet_for_file(*sheet_from_file(file));
  // Plain comparison is enough for finding a lost last bit, as it lets only the two zeros pass for
  // each other.
  EXPECT_EQ(back.strokes[0].points, many.points);
}

// The document keeps one thing per id: a later thing that repeats an id gets a fresh one, derived
// as a keyless stroke's would be, and every thing stays, in its order.
TEST(ConvertTest, RepeatedIdsGetFreshOnesAndNothingIsLost) {
  const std::string key_a = R"(, "key": "AAAAAAAA-0000-4000-8000-000000000001")";
  const std::string image_a = R"({"id": "AAAAAAAA-0000-4000-8000-000000000001", "frame": [[0, 0], [1, 1]]})";
  const std::string pin_a =
      R"({"id": "AAAAAAAA-0000-4000-8000-000000000001", "thing": "AAAAAAAA-0000-4000-8000-000000000001", "at": [0, 0]})";
  const std::string thread_p = R"({"id": "99999999-0000-4000-8000-000000000001",
      "from": "99999999-0000-4000-8000-000000000002", "to": "99999999-0000-4000-8000-000000000003",
      "color": {"r": 0, "g": 0, "b": 0, "a": 1}})";
  struct Case {
    const char* name;
    std::string json;
    // Each name is the kind and the index in that kind's own list in the file, the same form that
    // keyless strokes use.
    std::vector<std::string> fresh_names;  // of the things renamed, in drawing order
  };
  // The first holder in drawing order keeps the id. Where a stroke and a picture share one,
  // neither has a z, so the picture is drawn first and the stroke becomes "stroke 0", although the
  // file lists strokes before images. Pins and threads come after the nodes: a pin that repeats a
  // picture's id is the one renamed.
  const Case cases[] = {
      {"two strokes with one key",
       sheet_json(stroke_json(key_a, "[[1, 1]]") + "," + stroke_json(key_a, "[[2, 2]]")),
       {"stroke 1"}},
      {"a stroke's key is a picture's id", sheet_json(stroke_json(key_a, "[[1, 1]]"), image_a), {"stroke 0"}},
      {"two pictures with one id", sheet_json("", image_a + "," + image_a), {"image 1"}},
      {"a pin with a thing's id, two threads with one id",
       sheet_json("", image_a, pin_a, thread_p + "," + thread_p),
       {"pin 0", "thread 1"}},
  };
  const Uuid space = id(kSheetId);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = SheetV1::from_json(c.json);
    ASSERT_TRUE(file.ok()) << file.error().message();
    auto sheet = sheet_from_file(*file);
    ASSERT_TRUE(sheet.ok());
    EXPECT_EQ(sheet->nodes.size(), file->strokes.size() + file->images.size());
    EXPECT_EQ(sheet->pins.size(), file->pins.size());
    EXPECT_EQ(sheet->threads.size(), file->threads.size());
    // Things of all three kinds go into one set, because an id must be unique over the whole sheet
    // and not just within its kind.
    std::set<Uuid> ids;
    for (const auto& n : sheet->nodes) ids.insert(n.id);
    for (const auto& p : sheet->pins) ids.insert(p.id);
    for (const auto& t : sheet->threads) ids.insert(t.id);
    EXPECT_EQ(ids.size(), sheet->nodes.size() + sheet->pins.size() + sheet->threads.size());
    for (const std::string& name : c.fresh_names)
      EXPECT_TRUE(ids.count(Uuid::from_name(space, name))) << name;
    // The first holder keeps the id, and the same file always gives the same ids.
    EXPECT_TRUE(ids.count(id("AAAAAAAA-0000-4000-8000-000000000001")) ||
                ids.count(id("99999999-0000-4000-8000-000000000001")));
    // Holds because the new ids are derived from names; random ones would differ on each reading.
    EXPECT_EQ(*sheet, *sheet_from_file(*file));
    // Written back, every thing is there and reads in the same order.
    auto again = sheet_from_file(*SheetV1::from_json(sheet_for_file(*sheet).to_json()));
    EXPECT_EQ(*again, *sheet);
  }
}

// A save brings the record of the last one up to the sheet now, converting again only the strokes
// that changed, unless things moved in the drawing order or went. Over a run of edits a person
// makes, the record must be what converting the whole sheet gives, byte for byte once written,
// and a stroke told unchanged must be the one written at its place before.
TEST(ConvertTest, FollowingARecordGivesWhatConvertingTheWholeSheetGives) {
  using doc::CoreNode;
  using doc::CoreSheet;
  // The edits below count on this fixture's layout: nodes[0] is a picture, while 3, 4, 10 and 12
  // are strokes, and there is at least one pin and one thread. A different seed or size has to
  // keep that.
  sheet_fixtures::Fixtures fixtures(5);
  CoreSheet now = fixtures.core_sheet(60);
  // A line drawn, with an id of its own each time.
  const CoreNode pen = fixtures.core_sheet(3).nodes[2];
  auto drawn = [&] {
    CoreNode node = pen;
    // Without a new id, each line drawn would repeat the id of the one before.
    node.id = Uuid::random();
    return node;
  };
  // Points are never changed in place: the last one is given a changed copy.
  auto last_point = [](CoreNode& node, const std::function<void(Spot&)>& change) {
    // Works on strokes with at least one point: std::get throws for a picture, and back() needs an
    // element.
    doc::Points& points = std::get<doc::Stroke>(node.body).points;
    std::vector<Spot> spots = points.spots();
    change(spots.back());
    points = spots;
  };
  struct Edit {
    const char* what;
    std::function<void(CoreSheet&)> apply;
    // Counts strokes only, so moving a picture expects 0. No value means that changed_for_file is
    // to give none either.
    std::optional<size_t> converted;  // strokes converted again; none when the sheet is made anew
  };
  // The edits build on one another and can't be reordered freely, as each starts from the sheet
  // the last one left. Changes in place and things added on top can be followed. Removing a node,
  // changing the order or turning a stroke into a picture shifts the places, and the sheet is
  // converted anew.
  const std::vector<Edit> edits = {
      {"nothing", [](CoreSheet&) {}, 0},
      {"three drawn on top",
       [&](CoreSheet& s) {
         // Added at the end, the new strokes leave the place of every earlier node as it was, so
         // three are converted and no more.
         for (size_t i = 0; i < 3; ++i) s.nodes.push_back(drawn());
       },
       3},
      {"a point moved", [&](CoreSheet& s) { last_point(s.nodes[10], [](Spot& p) { p.x += 1; }); }, 1},
      {"a zero",
       [&](CoreSheet& s) {
         // Sets a last y and the node's x to 0.0 ahead of the next edit, which makes the x -0.0.
         // The two are equal under ==, so a change looked for in that way would be missed, yet one
         // stroke has to be converted again.
         last_point(s.nodes[12], [](Spot& p) { p.y = 0.0; });
         s.nodes[12].x = 0.0;
       },
       1},
      {"then negative", [&](CoreSheet& s) { s.nodes[12].x = -0.0; }, 1},
      {"grouped", [&](CoreSheet& s) { s.nodes[3].group = Uuid::random(); }, 1},
      {"a stroke's kind changed",
       [&](CoreSheet& s) { std::get<doc::Stroke>(s.nodes[4].body).kind = doc::Ink{}; }, 1},
      {"renamed, pins and threads changed",
       [&](CoreSheet& s) {
         // The name, the time, the pins and the threads all belong in the record, so following has
         // to bring them up to date even when no stroke is converted.
         s.name = "other";
         s.modified += 1;
         s.pins.pop_back();
         s.threads.front().label = "changed";
       },
       0},
      {"a picture moved", [&](CoreSheet& s) { s.nodes[0].x += 3; }, 0},
      {"one removed", [&](CoreSheet& s) { s.nodes.erase(s.nodes.begin() + 20); }, std::nullopt},
      {"raised to the top",
       [&](CoreSheet& s) {
         // Copied before the erase, after which index 5 is the next node.
         CoreNode node = s.nodes[5];
         s.nodes.erase(s.nodes.begin() + 5);
         s.nodes.push_back(node);
       },
       std::nullopt},
      {"two swapped", [&](CoreSheet& s) { std::swap(s.nodes[8], s.nodes[9]); }, std::nullopt},
      {"a stroke became a picture under its id",
       [&](CoreSheet& s) { s.nodes[11].body = doc::Picture{10, 10, "a.png", {}, {}, {}, {}}; }, std::nullopt},
      {"drawn on top again", [&](CoreSheet& s) { s.nodes.push_back(drawn()); }, 1},
      {"all cleared", [](CoreSheet& s) { s.nodes.clear(); }, std::nullopt},
      {"drawn on an empty sheet", [&](CoreSheet& s) { s.nodes.push_back(drawn()); }, 1},
  };
  // Keys in sorted order give equal strokes the same text, so strokes can be compared as they
  // would be written.
  auto text = [](const StrokeV1& stroke) {
    return json::write_text(stroke, json::Layout::Compact, json::KeyOrder::Sorted);
  };
  // The record is carried from edit to edit and not made anew each time, so a slip in one step
  // would also show in the later ones.
  SheetV1 file = sheet_for_file(now);
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    // Both copies are taken before the edit: one to find what changed, the other to check the
    // strokes reported as unchanged.
    const CoreSheet was = now;
    const SheetV1 before = file;
    edit.apply(now);
    // The places that need converting, or no value when the record can't be followed.
    const auto places = changed_for_file(was, now);
    ASSERT_EQ(places.has_value(), edit.converted.has_value());
    if (!places) {
      // Converts the whole sheet, so that the next edit again starts from a record that fits it.
      file = sheet_for_file(now);
      continue;
    }
    std::vector<bool> unchanged;
    // Changes the record in place and fills the last argument with one flag for each stroke of the
    // file. Pictures have no flag, which is why the size is held against the strokes alone.
    follow_for_file(file, now, *places, unchanged);
    EXPECT_EQ(file.to_json(), sheet_for_file(now).to_json());
    ASSERT_EQ(unchanged.size(), file.strokes.size());
    size_t converted = 0;
    for (size_t i = 0; i < file.strokes.size(); ++i) {
      if (!unchanged[i]) {
        ++converted;
        continue;
      }
      // A stroke called unchanged must have been in the last record at the same index. The check
      // also guards the access on the next line.
      ASSERT_LT(i, before.strokes.size());
      EXPECT_EQ(text(file.strokes[i]), text(before.strokes[i])) << i;
    }
    // Converting too many strokes would still give the right text above, so the count is checked
    // on its own.
    EXPECT_EQ(converted, *edit.converted);
  }
}

}  // namespace convert_test
}  // namespace core::convert
