/*
 * Checks that a clip of strokes, images, groups, pins and threads survives the trip through JSON
 * text, and that broken text is refused with an exact message. Clips go out through to_json in the
 * compact layout and come back through from_json, which gives either a value or an error, so the
 * result is asserted ok before it is dereferenced. One test fills a clip by hand to pin down the
 * bytes; another borrows its records from a sheet file read at run time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "core/records/clip.h"
#include "core/records/sheet.h"

namespace core {
namespace records_clip_test {

// The parse result is dereferenced unchecked, so text must be a valid id. kA and kB are in upper
// case because ids are written that way, which lets expected texts repeat them.
Uuid id(const char* text) { return *Uuid::parse(text); }

const char* kA = "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA";
const char* kB = "BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB";

// The tie's second member, the pin's last one and group_parents stay empty, so the expected text
// shows absent values being left out rather than written as null.
ClipV1 small_clip() {
  ClipV1 clip;
  StrokeV1 s;
  s.tool = "pencil";
  s.color = {0.1, 0.2, 0.3, 1};
  s.points = {{1, 2}};
  s.size = 2;
  s.tie = TieV1{id(kA), std::nullopt, id(kB), {0, 0}, {1, 1}, 7, false};
  s.group = id(kB);
  s.z = 1e16;
  s.key = id(kA);
  s.pressures = std::vector<double>{0.5};
  clip.strokes.push_back(s);
  ImageV1 image;
  image.id = id(kB);
  image.frame = {0, 0, 2, 3};
  image.title = "t";
  Card card;
  card.kind = "page";
  card.size = "chip";
  card.title = "T";
  card.site = "s";
  card.page = 4;
  image.card = card;
  image.words = "w";
  clip.images.push_back(image);
  clip.pins = std::vector<PinV1>{PinV1{id(kA), id(kB), {0.5, 0.5}, std::nullopt}};
  // Present but empty: written as "threads":[], where an absent list leaves no key.
  clip.threads = std::vector<ThreadV1>{};
  return clip;
}

TEST(ClipRecord, WrittenCompactInDeclarationOrder) {
  const ClipV1 clip = small_clip();
  const std::string text = clip.to_json();
  // Whole doubles keep a fraction, so size 2 becomes 2.0, while the card's integer page stays 4.
  // The frame {0, 0, 2, 3} turns into two pairs, [[0.0,0.0],[2.0,3.0]].
  EXPECT_EQ(
      text,
      R"({"strokes":[{"tool":"pencil","color":{"r":0.1,"g":0.2,"b":0.3,"a":1.0},"points":[[1.0,2.0]],"size":2.0,)"
      R"("tie":{"id":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA","to":"BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB",)"
      R"("a":[0.0,0.0],"b":[1.0,1.0],"seed":7.0,"head":false},"group":"BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB",)"
      R"("z":1e+16,"key":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA","pressures":[0.5]}],)"
      R"("images":[{"id":"BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB","frame":[[0.0,0.0],[2.0,3.0]],"title":"t",)"
      R"("card":{"kind":"page","size":"chip","title":"T","site":"s","page":4},"words":"w"}],)"
      R"("pins":[{"id":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA","thing":"BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB",)"
      R"("at":[0.5,0.5]}],"threads":[]})");
  auto back = ClipV1::from_json(text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, clip);
  // Absent and empty lists stay apart.
  EXPECT_EQ(back->group_parents, std::nullopt);
  EXPECT_EQ(back->threads, std::vector<ThreadV1>{});
}

TEST(ClipRecord, EverythingOfASheetRoundTripsAsAClip) {
  std::ifstream in(VOVA_SOURCE_DIR "/core/tests/records_sheet_golden.json");
  std::stringstream golden;
  golden << in.rdbuf();
  auto sheet = SheetV1::from_json(golden.str());
  ASSERT_TRUE(sheet.ok());
  // The braces fill the clip by position, so this order must match the declaration of ClipV1. The
  // sheet's lists are plain ones, so they count as present here even when empty.
  const ClipV1 clip{sheet->strokes, sheet->images, sheet->group_parents, sheet->pins, sheet->threads};
  const std::string text = clip.to_json();
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find("\": "), std::string::npos);
  auto back = ClipV1::from_json(text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, clip);
  EXPECT_EQ(back->to_json(), text);
}

TEST(ClipRecord, ReadsEitherLayoutAndForm) {
  // These all read as the empty clip: an unknown key is skipped, null for an optional list means
  // absent, and the array form may stop after its two required lists.
  const char* same[] = {
      R"({"strokes":[],"images":[]})",
      R"(  {
        "version": 3,
        "images": [],
        "pins": null,
        "groupParents": null,
        "strokes": [],
        "threads": null
      }  )",
      R"([[],[]])",
      R"([[],[],null,null])",
  };
  for (const char* text : same) {
    auto clip = ClipV1::from_json(text);
    ASSERT_TRUE(clip.ok()) << text << ": " << clip.error().message();
    EXPECT_EQ(*clip, ClipV1{}) << text;
    EXPECT_EQ(clip->to_json(), R"({"strokes":[],"images":[]})");
  }
  auto ids = ClipV1::from_json(
      R"({"strokes":[],"images":[],"groupParents":["aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa"]})");
  ASSERT_TRUE(ids.ok());
  EXPECT_EQ(ids->to_json(),
            R"({"strokes":[],"images":[],"groupParents":["AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA"]})");
}

TEST(ClipRecord, BrokenClipsGiveTheSheetError) {
  struct Case {
    const char* text;
    const char* error;
  };
  // In {"strokes":[]} the closing brace is character 14, where the lack of images is noticed. The
  // array of six fails at column 17, where the sixth item starts after the five a clip takes.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"strokes":[]})", "missing field `images` at line 1 column 14"},
      {R"({"images":[]})", "missing field `strokes` at line 1 column 13"},
      {R"({"strokes":[],"strokes":[],"images":[]})", "duplicate field `strokes` at line 1 column 23"},
      {R"({"strokes":null,"images":[]})", "invalid type: null, expected a sequence at line 1 column 15"},
      {R"([[]])", "invalid length 1, expected struct ClipV1 with 5 elements at line 1 column 4"},
      {R"([[],[],[],[],[],[]])", "trailing characters at line 1 column 17"},
      {R"({"strokes":[],"images":[],"groupParents":[1]})",
       "invalid type: integer `1`, expected a string at line 1 column 43"},
      {R"({"strokes":[],"images":[]} {})", "trailing characters at line 1 column 28"},
      {R"(7)", "invalid type: integer `7`, expected struct ClipV1 at line 1 column 1"},
  };
  for (const Case& c : cases) {
    auto clip = ClipV1::from_json(c.text);
    ASSERT_FALSE(clip.ok()) << c.text;
    EXPECT_EQ(clip.error().message(), std::string("couldn't read the sheet: ") + c.error) << c.text;
  }
}

TEST(ClipRecord, NonFiniteNumbersAreWrittenAsNull) {
  ClipV1 clip;
  StrokeV1 s;
  s.tool = "pen";
  s.color = {NAN, 0, 0, 1};
  s.points = {{INFINITY, 1}};
  s.pressures = std::vector<double>{NAN};
  clip.strokes.push_back(s);
  EXPECT_EQ(clip.to_json(),
            R"({"strokes":[{"tool":"pen","color":{"r":null,"g":0.0,"b":0.0,"a":1.0},"points":[[null,1.0]],)"
            R"("pressures":[null]}],"images":[]})");
  // null doesn't read where a number is required, so this text can be written but not read back.
  EXPECT_FALSE(ClipV1::from_json(clip.to_json()).ok());
}

}  // namespace records_clip_test
}  // namespace core
