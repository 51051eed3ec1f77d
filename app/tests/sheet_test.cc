/*
 * Checks that a sheet survives reading, editing and writing, mostly by taking two routes to one
 * result and comparing them. Small JSON texts are built by splicing, then padded past 256 KiB so
 * that reading in parts can be held against reading the short text. The same sheet is also taken
 * from the core's records and compared with what the record's own text gives. The last tests run a
 * chain of edits through one long-lived encoder and compare its output with that of a new encoder
 * after each step. Later edits rely on the stroke indices that the drawn sheet and the earlier
 * edits leave behind.
 */
#include "app/sheets/Sheet.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/threads/Handoff.h"
#include "core/convert.h"
#include "core/doc/sheet_model.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/records/card.h"
#include "core/records/sheet.h"

namespace sheets {
namespace sheet_test {

// Written by sheetJson as the sheet's id, and used by some tests as a picture's or a group's id
// too. Strokes without a key get names derived from the sheet's id, so texts built here name a
// stroke at the same place alike.
const char* kId = "0A1B2C3D-0000-4000-8000-00000000000A";
const char* kG1 = "11111111-1111-4111-8111-111111111111";
const char* kG2 = "22222222-2222-4222-8222-222222222222";

// A sheet's JSON with `strokes` and `extra` spliced in; the rest minimal and valid.
std::string sheetJson(const std::string& strokes = "[]", const std::string& extra = "",
                      const std::string& groups = "[]") {
  // The extra text goes in last, straight after the strokes, so it must begin with a comma when
  // not empty. It may repeat a key written earlier: the rows with a bad date, a bad card or a
  // second strokes array count on the later one being read.
  return std::string("{\"id\":\"") + kId +
         "\",\"created\":\"2026-10-10T14:32:00Z\",\"modified\":\"2026-10-10T14:33:00Z\","
         "\"canvasSize\":[800,600],\"images\":[],\"pins\":[],\"threads\":[],\"groupParents\":" +
         groups + ",\"strokes\":" + strokes + extra + "}";
}

// Cuts a key with its empty list out of the text. The 5 stands for two quotes, a colon and two
// brackets, so "pins" takes 4 + 5 = 9 characters. The key must be present with an empty list:
// otherwise find gives npos and erase throws.
std::string without(std::string json, const std::string& key) {
  auto at = json.find("\"" + key + "\":[]");
  json.erase(at, key.size() + 5);
  if (json[at] == ',') json.erase(at, 1);
  // The last key before the closing brace has its comma in front rather than behind, as "strokes"
  // does in a plain sheetJson text. Left there, the comma would make the text fail as bad JSON,
  // not for the missing key.
  if (json[at - 1] == ',' && json[at] == '}') json.erase(at - 1, 1);
  return json;
}

// Holds just the three keys a stroke cannot do without, so a stroke read from it has its optional
// fields unset. Its short fixed length also sets how many copies a padded text needs.
const char* kLine = R"({"tool":"pencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[[1,2]]})";

// Separates what a reader must put up with, such as unknown keys and a null name, from what must
// fail the whole sheet. A single bad stroke, point, card or date is enough to refuse it.
TEST(SheetDecode, Table) {
  struct Case {
    const char* name;
    std::string json;
    bool reads;
  };
  // Apart from the first three and the unparsable one, a row bends one thing in a text that
  // otherwise reads, so a wrong verdict points at that one rule. The odd group list holds three
  // ids, which cannot be split into pairs of child and parent.
  const Case cases[] = {
      {"minimal", sheetJson(), true},
      {"null name is unnamed", sheetJson("[]", ",\"name\":null"), true},
      {"extra top-level key", sheetJson("[]", ",\"future\":{\"x\":1}"), true},
      {"extra key in a stroke",
       sheetJson(R"([{"tool":"pencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[],"wobble":3}])"), true},
      {"shown name as tool",
       sheetJson(R"([{"tool":"Pencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[]}])"), false},
      {"unknown fill",
       sheetJson(R"([{"tool":"stencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[],"fill":"dots"}])"),
       false},
      {"stroke without color", sheetJson(R"([{"tool":"pencil","points":[]}])"), false},
      {"null required key", sheetJson(R"([{"tool":"pencil","color":null,"points":[]}])"), false},
      {"point of three numbers",
       sheetJson(R"([{"tool":"pencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[[1,2,3]]}])"), false},
      {"no pins", without(sheetJson(), "pins"), false},
      {"no threads", without(sheetJson(), "threads"), false},
      {"no groupParents", without(sheetJson(), "groupParents"), false},
      {"no strokes", without(sheetJson(), "strokes"), false},
      {"no images", without(sheetJson(), "images"), false},
      {"odd groupParents",
       sheetJson("[]", "", std::string("[\"") + kG1 + "\",\"" + kG2 + "\",\"" + kG1 + "\"]"), false},
      {"bad card kind", sheetJson("[]", R"(,"images":[{"id":"0A1B2C3D-0000-4000-8000-00000000000B",
        "frame":[[0,0],[1,1]],"card":{"kind":"blog","size":"card","title":"","site":""}}])"),
       false},
      {"bad date", sheetJson("[]", ",\"created\":\"yesterday\""), false},
      {"not JSON", "{\"id\":", false},
  };
  for (const auto& c : cases) {
    auto sheet = Sheet::fromJson(c.json);
    EXPECT_EQ(sheet.ok(), c.reads) << c.name << (sheet ? "" : ": " + sheet.error());
  }
  // The table checks only that a null name reads. Here the name must come out unset as well, not
  // as an empty string.
  auto unnamed = Sheet::fromJson(sheetJson("[]", ",\"name\":null"));
  ASSERT_TRUE(unnamed);
  EXPECT_FALSE(unnamed->name);
}

// A strokes array with `count` plain lines before the given elements and, when `after`, as many
// after them: enough to make a text that is read in parts.
std::string paddedStrokes(const std::string& strokes, int count, bool after) {
  // Takes an array's text with its outer brackets. With L for a plain line and a count of 2, "[X]"
  // becomes "[L,L,X]", or "[L,L,X,L,L]" with lines after. An empty array gives "[L,L]" or
  // "[L,L,L,L]". The count must be at least 1, since the code takes a last comma off the lines.
  std::string lines;
  for (int i = 0; i < count; ++i) lines += std::string(kLine) + ",";
  std::string inner = strokes.substr(1, strokes.size() - 2);
  // An array of nothing but spaces or line breaks counts as empty. Otherwise a comma would follow
  // the blank and leave an element missing, as in "[L, ,L]".
  if (inner.find_first_not_of(" \n") == std::string::npos) inner.clear();
  std::string text = "[" + lines + inner;
  if (!after) return (inner.empty() ? text.substr(0, text.size() - 1) : text) + "]";
  if (!inner.empty()) text += ",";
  lines.pop_back();
  return text + lines + "]";
}

// A card's title and a picture's own as large as a file are cut where the sheet is read, ending in
// "…"; a title cut so, read again, stays as it is.
TEST(SheetDecode, LongTitlesAreCutOnReading) {
  const std::string ellipsis = "\xE2\x80\xA6";
  // The mark takes the place of one letter, though it is three bytes long in UTF-8, so the
  // expected title is kLongestTitle - 1 letters and then the mark.
  const std::string cut = std::string(core::kLongestTitle - 1, 't') + ellipsis;
  for (const std::string& title : {std::string(3 * core::kLongestTitle, 't'), cut}) {
    // A card can be written as an object with named keys or as a list where the place tells the
    // field. Both forms must be cut alike, and the percent sign shows where the title goes in.
    for (
        const char* form :
        {R"({"kind":"page","size":"card","site":"s","title":"%"})",
         R"(["page","card","%","s",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])"}) {
      std::string card = form;
      card.replace(card.find('%'), 1, title);
      auto sheet = Sheet::fromJson(sheetJson("[]", R"(,"images":[{"id":"0A1B2C3D-0000-4000-8000-00000000000B",
        "frame":[[0,0],[1,1]],"title":")" + title + R"(","card":)" +
                                                       card + "}]"));
      ASSERT_TRUE(sheet) << sheet.error();
      ASSERT_EQ(sheet->images.size(), 1u);
      EXPECT_EQ(sheet->images[0].title, cut) << form;
      ASSERT_TRUE(sheet->images[0].card);
      EXPECT_EQ(sheet->images[0].card->title, cut) << form;
    }
  }
}

// A long line's points are counted once its first are read and held in room for just them, as
// they read, a very long one's read in shares on several threads; a fault among them fails the
// reading, as it does in a short line, wherever it lies.
TEST(SheetDecode, ALongLineIsHeldInRoomForItsPoints) {
  struct Case {
    size_t points;
    // An empty string means the line has no fault and must read.
    std::string odd;  // written in place of the point at `at` (the last when past the end)
    size_t at = SIZE_MAX;
  };
  // Three neighbouring counts from 4096 show an error of one in the room or the last point. The
  // faults lie early, in the middle, near the end and at the very end. The odd text that ends in a
  // comma gives two commas in a row, so an element is missing there.
  const Case cases[] = {{4096, ""},
                        {4097, ""},
                        {4098, ""},
                        {150'000, ""},
                        {150'000, "[1]"},
                        {150'000, "[1,2,3]"},
                        {150'000, "[1,\"2\"]"},
                        {400'000, ""},
                        {400'000, "[1]"},
                        {400'000, "[1,\"2\"]", 200'000},
                        {400'000, "[1,2],", 4097},
                        {400'000, "[[1,2]]", 399'000}};
  for (const Case& c : cases) {
    std::string points = "[";
    for (size_t i = 0; i < c.points; ++i) {
      if (i) points += ",";
      // The default place is past any line, and the minimum brings it down to the last point.
      // Without a fault the point is told by its index: point 100 is written "[100.5,-3]", as 100
      // % 97 is 3. A point that lands in the wrong place therefore shows.
      points += i == std::min(c.at, c.points - 1) && !c.odd.empty()
                    ? c.odd
                    : "[" + std::to_string(i) + ".5,-" + std::to_string(i % 97) + "]";
    }
    points += "]";
    auto sheet = Sheet::fromJson(
        sheetJson(R"([{"tool":"pencil","color":{"r":0,"g":0,"b":0,"a":1},"points":)" + points + "}]"));
    if (!c.odd.empty()) {
      EXPECT_FALSE(sheet) << c.points << " " << c.odd;
      continue;
    }
    ASSERT_TRUE(sheet) << sheet.error();
    ASSERT_EQ(sheet->strokes.size(), 1u);
    const StrokePoints& read = sheet->strokes[0].points;
    ASSERT_EQ(read.size(), c.points);
    // Looking at one point in 997 keeps the 400,000-point lines quick. That stride does not land
    // on the last point of these lines, so it is checked on its own below.
    for (size_t i = 0; i < c.points; i += 997)
      EXPECT_EQ(read[i], (Point{double(i) + 0.5, -double(i % 97)})) << i;
    EXPECT_EQ(read.back(), (Point{double(c.points - 1) + 0.5, -double((c.points - 1) % 97)}));
    // A point is two doubles of 8 bytes, so 4096 points need exactly 65,536. Equality leaves no
    // spare room, which a buffer grown step by step would usually have.
    EXPECT_EQ(read.bytes()->capacity(), c.points * 16) << c.points;
  }
}

// A buffer of the document's, shared under the exact origin (negative zeros and all), reads as it
// is; a change, even by its last holder but the document, goes into a copy and never into it.
TEST(SheetDecode, TheDocumentsPointsAreChangedOnlyInACopy) {
  const std::vector<Point> points = {{-0.0, 1}, {2, -0.0}, {3, 4}};
  // Three ways to change points: one replaced, one added at the end, and the whole line shifted.
  // The shift counts as a change too and must give up the document's buffer like the others.
  const std::vector<std::function<void(StrokePoints&)>> changes = {
      [](StrokePoints& p) {
        p.set(0, {5, 6});
      },
      [](StrokePoints& p) {
        p.push_back({7, 8});
      },
      [](StrokePoints& p) { p.moveBy(1, 1); },
  };
  for (const auto& change : changes) {
    StrokePoints made(points);
    // A separate copy plays the document's buffer, so that `made` does not count among its holders
    // when the last part of the test looks at who still holds it.
    auto bytes = std::make_shared<const StrokePoints::Bytes>(*made.bytes());
    // Adding -0.0 leaves a number as it is, zeros included: -0.0 + -0.0 is -0.0, while -0.0 + 0.0
    // is 0.0. An origin of plain zeros could therefore lose the signs checked just below.
    StrokePoints shared = StrokePoints::shared(bytes, {-0.0, -0.0});
    ASSERT_TRUE(shared.sharesWith(StrokePoints::shared(bytes, {-0.0, -0.0})));
    ASSERT_EQ(shared.size(), 3u);
    EXPECT_TRUE(std::signbit(shared[0].x) && std::signbit(shared[1].y));
    const StrokePoints::Bytes before = *bytes;
    // A weak pointer watches the buffer without holding it, so the test can tell later whether it
    // has been let go.
    std::weak_ptr<const StrokePoints::Bytes> document = bytes;
    // The document keeps its buffer: a change leaves it as it was.
    change(shared);
    EXPECT_EQ(*bytes, before);
    // Let go by the document, it is still not changed in place.
    StrokePoints again = StrokePoints::shared(bytes, {-0.0, -0.0});
    // The earlier change has moved `shared` onto its own copy, so from here `again` is the
    // buffer's one holder. That is where a copy-on-write that looks only at the use count would
    // write in place.
    bytes.reset();
    change(again);
    // The buffer is gone only if the change went into a new one. Had it been written in place,
    // `again` would still hold it and the pointer would not have expired.
    EXPECT_TRUE(document.expired());
  }
}

TEST(SheetDecode, BigTextsReadAsTheirSmallOnes) {
  // A big text's strokes are read in parts on several threads; the verdict, the strokes and the
  // failure must be those of the small text, wherever the odd elements fall.
  const std::string deep = std::string(124, '[') + std::string(124, ']');  // 127 levels in all
  // The sheet object, the strokes array and the stroke take three levels, so 124 nested lists
  // reach 127 and one list more reaches 128.
  const std::string deeper = "[" + deep + "]";                             // one too many
  const std::string tricky =
      R"({"tool":"pencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[[1,2]],"text":"],[{"}] \"})";
  // Sets the optional keys of a stroke together, so a field that the reading in parts forgot would
  // show when the two are written out. The raw strings keep the backslashes, leaving the escapes
  // for the JSON reader to decode.
  const std::string everyField =
      std::string(R"({"tool":"stencil","color":{"r":0.25,"g":0.5,"b":0.75,"a":1},)") +
      R"("points":[[1.5,-2],[3,4e-3]],"size":2,"sticker":"star","angle":0.5,)" +
      R"("text":"a \"b\" \u00e9","fontSize":14,"wrap":120,"fill":"hatch",)" + R"("tie":{"id":")" + kG1 +
      R"(","from":")" + kG2 + R"(","a":[0,0],"b":[1,1],"seed":3,"head":true},"group":")" + kG1 +
      R"(","note":{"paper":{"r":1,"g":1,"b":0,"a":1},"size":[200,190],"titled":true},)" + R"("z":7,"key":")" +
      kG2 + R"(","pressures":[0.5,1,2],"area":{"size":[10,20]}})";
  struct Case {
    const char* name;
    std::string strokes, extra;
    // The row with a comma at the end needs false: with lines after it, "[L,]" would become an
    // array with an element missing in the middle, which another row covers.
    bool linesAfter = true;  // else the given elements end the array
    bool linesRead = true;   // else another strokes key is the one read
  };
  // A row does not say whether its text should read. The test asserts only that the big and the
  // small text agree, so a rule that changes for both alike goes unnoticed here and has to be
  // caught by the table of verdicts above.
  const Case cases[] = {
      {"plain", "[]", ""},
      {"brackets and escapes inside text", "[" + tricky + "," + tricky + "]", ""},
      {"space about the elements", std::string("[ \n") + kLine + " ,\n " + kLine + " ]", ""},
      {"unknown value at the deepest level",
       R"([{"tool":"pencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[],"x":)" + deep + "}]", ""},
      {"unknown value past the deepest level",
       R"([{"tool":"pencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[],"x":)" + deeper + "}]", ""},
      {"shown name as tool", R"([{"tool":"Pencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[]}])", ""},
      {"stroke without color", R"([{"tool":"pencil","points":[]}])", ""},
      {"element missing", std::string("[") + kLine + ",," + kLine + "]", ""},
      {"comma at the end", std::string("[") + kLine + ",]", "", false},
      {"a number for a stroke", "[7]", ""},
      {"strokes twice", std::string("[") + kLine + "]", ",\"strokes\":[]", true, false},
      {"strokes named with an escape", "[]", std::string(R"(,"str\u006fkes":[)") + kLine + "]", true, false},
      {"bad date after the strokes", "[]", ",\"modified\":\"soon\""},
      {"every field", "[" + everyField + "]", ""},
      {"a key twice, the last one null",
       R"([{"tool":"pencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[],"size":2,"size":null,"tool":"eraser"}])",
       ""},
      {"a color's key twice, and one unknown",
       R"([{"tool":"pencil","color":{"r":0,"g":0,"r":0.5,"b":0,"a":1,"x":[{}]},"points":[]}])", ""},
      {"keys written with escapes",
       R"([{"t\u006fol":"gelPen","color":{"\u0072":1,"g":0,"b":0,"a":1},"points":[],"\u007a":4}])", ""},
      {"nulls for optional keys",
       R"([{"tool":"pencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[],"z":null,"key":null,"tie":null,"pressures":null}])",
       ""},
      {"integers and negative zeros",
       R"([{"tool":"pencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[[-0,-0.0],[18446744073709551615,-9223372036854775808],[1e2,-5]],"z":0}])",
       ""},
      {"a number past the doubles in an unknown key",
       R"([{"tool":"pencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[],"x":[1e400]}])", ""},
      {"a tiny number becomes zero",
       R"([{"tool":"pencil","color":{"r":0,"g":0,"b":0,"a":1e-400},"points":[]}])", ""},
      {"null tool", R"([{"tool":null,"color":{"r":0,"g":0,"b":0,"a":1},"points":[]}])", ""},
      {"a color as a list", R"([{"tool":"pencil","color":[0,0,0,1],"points":[]}])", ""},
      {"a color without alpha", R"([{"tool":"pencil","color":{"r":0,"g":0,"b":0},"points":[]}])", ""},
      {"a stroke as a list", R"([["pencil",{"r":0,"g":0,"b":0,"a":1},[]]])", ""},
      {"a point of one number", R"([{"tool":"pencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[[1]]}])",
       ""},
      {"a short key", R"([{"tool":"pencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[],"key":"0A1B2C3D"}])",
       ""},
      {"text in the pressures",
       R"([{"tool":"pencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[],"pressures":[1,"2"]}])", ""},
      {"a tie without its seed",
       R"([{"tool":"pencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[],"tie":{"id":")" + std::string(kG1) +
           R"(","a":[0,0],"b":[1,1]}}])",
       ""},
      {"an unknown fill",
       R"([{"tool":"stencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[],"fill":"dots"}])", ""},
      {"text with bad bytes",
       "[{\"tool\":\"pencil\",\"color\":{\"r\":0,\"g\":0,\"b\":0,\"a\":1},\"points\":[],\"text\":"
       "\"\xC0\xAF\"}]",
       ""},
  };
  for (const auto& c : cases) {
    auto small = Sheet::fromJson(sheetJson(c.strokes, c.extra));
    // A plain line is 68 characters and a comma, so 4000 of them make 276,000, just over the
    // 262,144 asked for below. A shorter line or a lower count could drop the text under that size
    // and leave the reading in parts untested.
    std::string text = sheetJson(paddedStrokes(c.strokes, 4000, c.linesAfter), c.extra);
    ASSERT_GT(text.size(), 256u * 1024) << c.name;
    auto big = Sheet::fromJson(text);
    ASSERT_EQ(big.ok(), small.ok()) << c.name << ": " << (big ? small.error() : big.error());
    if (!small) {
      // The messages must match to the letter. One that gave an element's index or its place in
      // the text would fail here, since the padding moves the given elements 4000 places on.
      EXPECT_EQ(big.error(), small.error()) << c.name;
      continue;
    }
    // Here the padded array is not the one that counts, as a later strokes key takes over. Both
    // sheets must then hold that key's strokes alone, with no padding among them.
    if (!c.linesRead) {
      EXPECT_EQ(big->strokes.size(), small->strokes.size()) << c.name;
      continue;
    }
    ASSERT_EQ(big->strokes.size(), small->strokes.size() + (c.linesAfter ? 8000 : 4000)) << c.name;
    for (size_t i = 0; i < small->strokes.size(); ++i) {
      // Copies, because the key may be replaced before the two are compared. The given elements
      // start at index 4000, after the lines put in front.
      Stroke b = big->strokes[4000 + i], s = small->strokes[i];
      EXPECT_TRUE(b.tool == s.tool && b.points == s.points && b.text == s.text) << c.name;
      // A stroke without a key is named by its place, which differs between the two.
      if (s.key == Uuid::from_name(small->id, "stroke " + std::to_string(i)) &&
          b.key == Uuid::from_name(big->id, "stroke " + std::to_string(4000 + i)))
        b.key = s.key;
      // Every field, signs of zeros included.
      EXPECT_EQ(toJson(b).value(), toJson(s).value()) << c.name;
    }
  }
}

TEST(SheetDecode, BigTextsWhoseElementsLookAlikeInside) {
  // Parts of a big strokes array begin where an element seems to: inside a string or inside a
  // list a stroke holds, a part reads strokes that are none, and only the sure reading may answer.
  const std::string ink = R"("tool":"pencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[[1,2],[3,4]])";
  // The first and third hold whole strokes in a list under an unknown key, so "},{" appears at a
  // deeper level than the array's own. The second has the same signs inside a string. A reader
  // that starts at such a place finds text that looks like a proper element.
  const std::string cases[] = {
      "{" + ink + R"(,"x":[{},{)" + ink + "},{" + ink + "}]}",
      "{" + ink + R"(,"text":"}, {}, {\"tool\":\"pencil\"}, {"})",
      "{" + ink + R"(,"x":{"y":[{},{)" + ink + "}]},\"z\":1}",
  };
  for (const std::string& element : cases) {
    // The element read by itself is the measure for its 3000 copies in the big sheet.
    auto one = strokeFromJson(element);
    ASSERT_TRUE(one) << element;
    std::string strokes = "[";
    for (int i = 0; i < 3000; ++i) strokes += (i ? "," : "") + element;
    strokes += "]";
    const std::string text = sheetJson(strokes);
    ASSERT_GT(text.size(), 256u * 1024);
    auto big = Sheet::fromJson(text);
    ASSERT_TRUE(big) << big.error();
    // The count must be exact: an inner look-alike taken for a stroke would raise it, and an
    // element lost where two parts meet would lower it.
    ASSERT_EQ(big->strokes.size(), 3000u) << element;
    for (size_t i = 0; i < big->strokes.size(); ++i) {
      // Named by its place, as the store names a stroke without a key.
      Stroke s = big->strokes[i];
      ASSERT_EQ(s.key, Uuid::from_name(big->id, "stroke " + std::to_string(i)));
      // Reading a whole sheet gives the stroke a key, while reading a stroke alone leaves it
      // unset. The key is checked first and then dropped, or the two texts could not be equal.
      s.key.reset();
      ASSERT_EQ(toJson(s).value(), toJson(*one).value()) << element;
    }
  }
}

TEST(SheetDecode, BigSheetWithManyThreadsAfterItsStrokes) {
  // Parts that would begin among the threads, past the strokes, are left unread.
  Sheet s = Sheet::make();
  for (int i = 0; i < 1500; ++i) {
    Stroke st;
    st.color = {0.1, 0.2, 0.3, 1};
    st.points = {{i * 0.5, 2}, {3, i / 7.0}};
    st.key = Uuid::random();
    s.strokes.push_back(st);
  }
  // A thread runs from one stroke to the next, wrapping from 1499 back to 0. Keys are written in
  // sorted order, so the threads follow the strokes in the text, and 6000 of them make a long
  // stretch of objects that are not strokes.
  for (int i = 0; i < 6000; ++i)
    s.threads.push_back({Uuid::random(),
                         *s.strokes[i % 1500].key,
                         *s.strokes[(i + 1) % 1500].key,
                         {0, 0, 1, 1},
                         "thread " + std::to_string(i),
                         i % 2 == 0});
  auto text = s.jsonData();
  ASSERT_TRUE(text);
  ASSERT_GT(text->size(), 256u * 1024);
  auto back = Sheet::fromJson(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->strokes.size(), 1500u);
  // Equal text after a second writing covers the threads as well as the strokes, down to the
  // digits of numbers such as i / 7.0.
  EXPECT_EQ(back->jsonData().value(), *text);
}

TEST(SheetDecode, BigTextReadsWhileThePoolIsBusy) {
  // Parts no pool thread takes up are read by the reader itself; the pool's jobs that start only
  // after the reading has ended must leave its text alone.
  QThreadPool* pool = QThreadPool::globalInstance();
  std::promise<void> release;
  std::shared_future<void> held = release.get_future().share();
  // One waiting job for each thread the pool may run keeps it fully taken, so the reader's own
  // jobs can only queue. The jobs copy the shared future and all wake from the one promise.
  for (int i = 0; i < pool->maxThreadCount(); ++i) threads::start(*pool, [held] { held.wait(); });
  // Held by pointer so that the text can be freed at a chosen moment, before the queued jobs get
  // to run.
  auto whole = std::make_unique<std::string>(sheetJson(paddedStrokes("[]", 4000, false)));
  auto read = Sheet::fromJson(*whole);
  // The text goes before the pool is released. A late job that still looked at it would then read
  // freed memory, which this order is there to bring out. The release must also come before the
  // wait, or the held jobs would never end.
  whole.reset();
  release.set_value();
  threads::waitForDone(*pool);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->strokes.size(), 4000u);
}

TEST(SheetDecode, BigSheetAndClippingReadBackWhole) {
  Sheet s = Sheet::make();
  Clipping clip;
  for (int i = 0; i < 6000; ++i) {
    Stroke st;
    // Going round the list of tools puts each of them through writing and reading.
    st.tool = allDrawingTools()[i % allDrawingTools().size()];
    st.color = {0.1, 0.2, 0.3, 1};
    st.points = {{i * 0.1, -i / 3.0}, {i + 0.5, 2}};
    st.key = Uuid::random();
    st.z = i;
    // Quotes and closing brackets inside the words would mislead a search for the end of a stroke
    // that did not follow strings.
    if (i % 7 == 0) st.text = "line " + std::to_string(i) + " \"quoted\" ]}";
    if (i % 11 == 0) st.pressures = std::vector<double>{0.25, 1.5};
    s.strokes.push_back(st);
    // The clipping gets the same strokes as the sheet, so both readers meet a long strokes array
    // with the same awkward texts.
    clip.strokes.push_back(st);
  }
  clip.pins = std::vector<Pin>{{Uuid::random(), *s.strokes[3].key, {0.5, 0}, std::nullopt}};
  auto sheetText = s.jsonData();
  auto clipText = clip.jsonData();
  ASSERT_TRUE(sheetText && clipText);
  auto sheetBack = Sheet::fromJson(*sheetText);
  auto clipBack = Clipping::fromJson(*clipText);
  ASSERT_TRUE(sheetBack && clipBack);
  EXPECT_EQ(sheetBack->jsonData().value(), *sheetText);
  EXPECT_EQ(clipBack->jsonData().value(), *clipText);
}

TEST(SheetEncode, UnsetFieldsAreLeftOutAndShapesAreArrays) {
  auto stroke = strokeFromJson(kLine);
  ASSERT_TRUE(stroke);
  EXPECT_FALSE(stroke->size || stroke->sticker || stroke->text || stroke->tie || stroke->note ||
               stroke->key || stroke->area || stroke->pressures || stroke->z || stroke->fill ||
               stroke->group);
  auto json = toJson(*stroke);
  ASSERT_TRUE(json);
  auto value = core::json::parse(*json);
  ASSERT_TRUE(value);
  // Three keys remain: the tool, the color and the points. An unset field must be missing, not
  // written as null, or the count would be higher.
  EXPECT_EQ(value->if_object()->size(), 3u);

  Sheet s = Sheet::make();
  EXPECT_FALSE(s.name);
  EXPECT_EQ(s.created, s.modified);
  // One entry, child and then parent, which is written as a flat list of two ids rather than as an
  // object.
  s.groupParents = {{*Uuid::parse(kG1), *Uuid::parse(kG2)}};
  SheetImage image;
  image.id = *Uuid::parse(kId);
  image.frame = {10, 20, 300, 200};
  s.images.push_back(image);
  StickyNote note{{1, 1, 0.5, 1}, {200, 190}, std::nullopt};
  Stroke noteStroke = *stroke;
  noteStroke.note = note;
  s.strokes.push_back(noteStroke);
  auto bytes = s.jsonData();
  ASSERT_TRUE(bytes);
  auto v = core::json::parse(*bytes);
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->if_object()->contains("name"));
  EXPECT_EQ(core::json::to_text(v->get("groupParents"), core::json::Layout::Compact),
            std::string("[\"") + kG1 + "\",\"" + kG2 + "\"]");
  // A rectangle is written as two pairs, the corner and then the size: {10, 20, 300, 200} becomes
  // [[10,20],[300,200]].
  const auto& frame = v->get("images").at(0).get("frame");
  EXPECT_EQ(frame.at(0).at(0).as_f64(), 10);
  EXPECT_EQ(frame.at(0).at(1).as_f64(), 20);
  EXPECT_EQ(frame.at(1).at(0).as_f64(), 300);
  EXPECT_EQ(frame.at(1).at(1).as_f64(), 200);
  const auto& size = v->get("strokes").at(0).get("note").get("size");
  EXPECT_EQ(size.at(0).as_f64(), 200);
  EXPECT_EQ(size.at(1).as_f64(), 190);
  // Pretty and sorted: the core's own form of sheet.json.
  EXPECT_LT(bytes->find("\"canvasSize\""), bytes->find("\"created\""));
  EXPECT_NE(bytes->find("\n  "), std::string::npos);

  // JSON has no way to write NaN, so one such number anywhere among the points must fail the whole
  // encode instead of giving a text that could not be read.
  s.strokes[0].points.change(0, [&](auto& p) { p.x = std::nan(""); });
  EXPECT_FALSE(s.jsonData());
}

// What a text must be written as, byte by byte.
std::string escapedByByte(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  // The byte must be unsigned. As a signed char, 0xC3 would be negative, fall below 0x20 and be
  // escaped, where bytes from 0x20 up go out unchanged apart from the quote and the backslash.
  // Broken UTF-8 therefore passes through as it is.
  for (unsigned char c : s) switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c >= 0x20) {
          out += static_cast<char>(c);
        } else {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        }
    }
  return out + "\"";
}

// Every text of a sheet is written byte for byte as before, long or short, wherever a byte to
// escape lies; and a long one is written into room made for it, not regrown and copied.
TEST(SheetEncode, TextsAreWrittenAsEverAndIntoRoomMadeForThem) {
  std::string mixed;
  // Runs of 0 to 10 letters shift the bytes to escape against any fixed block size, so code that
  // scans several bytes at a time meets them at differing places.
  for (int i = 0; i < 40; ++i) mixed += std::string(i % 11, 'a') + "\"\\\n\x01\x1f\x7f\u00e9\u20ac/\t";
  const std::vector<std::string> texts{"",
                                       "plain",
                                       "\"",
                                       "ab\\",
                                       "seven!\x02",
                                       "eight by\r",
                                       std::string(3, '\0') + "nul",
                                       "caf\u00e9 \U0001F600 \u20ac",
                                       "bad \xff\xc3 utf-8 \x80",
                                       mixed,
                                       std::string(100000, 'q') + "\"" + std::string(7, 'z')};
  auto sheetWith = [](const std::string& t) {
    Sheet s = Sheet::make();
    s.name = t;
    Stroke st;
    st.points = {{1, 2}};
    st.text = t;
    s.strokes.push_back(st);
    SheetImage i;
    i.id = Uuid::random();
    i.frame = {0, 0, 30, 20};
    i.title = t;
    i.link = t;
    i.words = t;
    Card card;
    card.title = t;
    card.note = t;
    i.card = card;
    s.images.push_back(i);
    s.threads.push_back({Uuid::random(), Uuid::random(), Uuid::random(), {0, 0, 0, 1}, t, std::nullopt});
    return s;
  };
  // A sheet whose texts are all "@" shows where texts go in the written form. Ids and dates are
  // made once here, and the copies below keep them, so two outputs can differ only in the texts.
  Sheet marked = sheetWith("@");
  for (const auto& t : texts) {
    Sheet s = marked;
    s.name = s.strokes[0].text = s.images[0].title = s.images[0].link = s.images[0].words = t;
    s.images[0].card->title = *s.images[0].card->note = t;
    s.threads[0].label = t;
    auto json = s.jsonData();
    ASSERT_TRUE(json);
    std::string expected = *marked.jsonData();
    // Puts the escaped text, quotes included, in place of the three characters of "@" in quotes.
    // The search goes on after the text put in, so the new text itself is not searched.
    for (size_t at = 0; (at = expected.find("\"@\"", at)) != std::string::npos;) {
      const std::string text = escapedByByte(t);
      expected.replace(at, 3, text);
      at += text.size();
    }
    EXPECT_EQ(*json, expected) << ::testing::PrintToString(t.substr(0, 40));
  }
  Sheet big = Sheet::make();
  big.images.push_back(marked.images[0]);
  big.images[0].card.reset();
  // With the other texts cleared, the title makes up nearly the whole output, and the capacity
  // measured below is about that one text.
  big.images[0].link = big.images[0].words = std::nullopt;
  big.images[0].title = std::string(size_t(3) << 20, 'a');
  auto json = big.jsonData();
  ASSERT_TRUE(json);
  // The title is 3 MiB, so the slack allowed is about 196,600 bytes. A buffer that grew by
  // doubling could end at 4 MiB, a full third too much.
  EXPECT_LT(json->capacity(), json->size() + json->size() / 16);
}

// The fields are filled in by hand and compared by hand. A new field needs adding in both places,
// since one that is set here but left out of the comparison could be lost without a failure.
TEST(SheetEncode, RoundTripKeepsEveryField) {
  auto base = Sheet::fromJson(sheetJson());
  ASSERT_TRUE(base);
  Sheet s = *base;
  s.name = "Ideas";
  Stroke st;
  st.tool = DrawingTool::stencil;
  st.color = {0.1, 0.2, 0.3, 0.4};
  st.points = {{1, 2}, {3.5, -4}};
  st.size = 2;
  st.sticker = "cat";
  st.angle = -0.5;
  st.text = "words";
  st.fontSize = 18;
  st.wrap = 240;
  st.fill = ShapeFill::wash;
  st.tie = Tie{Uuid::random(), Uuid::random(), std::nullopt, {0, 0}, {5, 5}, 0.25, true};
  st.group = *Uuid::parse(kG1);
  st.note = StickyNote{{1, 0.9, 0.5, 1}, {200, 190}, true};
  st.z = 3;
  st.key = Uuid::random();
  st.pressures = std::vector<double>{0.2, 0.8};
  st.area = SheetArea{{100, 50}};
  s.strokes.push_back(st);
  SheetImage im;
  im.id = Uuid::random();
  im.frame = {1, 2, 3, 4};
  im.group = *Uuid::parse(kG2);
  im.file = "AB/paper.pdf";
  im.link = "https://example.org";
  im.title = "A title";
  Card card;
  card.kind = Card::Kind::paper;
  card.size = Card::Size::large;
  card.title = "T";
  card.site = "S";
  // An empty list is not the same as an unset one, and the comparison of the cards expects it to
  // come back as an empty list.
  card.authors = std::vector<std::string>{};
  card.picture = Uuid::random();
  card.page = 4;
  card.region = Rect{0, 0, 0.5, 0.5};
  card.readwise = 77;
  card.record = *core::json::parse(R"({"key":"ABC","n":[1,2]})");
  im.card = card;
  im.z = 1;
  im.words = "found";
  s.images.push_back(im);
  s.groupParents = {{*Uuid::parse(kG1), *Uuid::parse(kG2)}};
  s.pins.push_back({Uuid::random(), *st.key, {0.5, 0}, Pin::colors()[1]});
  s.threads.push_back({Uuid::random(), s.pins[0].id, s.pins[0].id, {0, 0, 0, 1}, "why", false});

  auto bytes = s.jsonData();
  ASSERT_TRUE(bytes);
  auto back = Sheet::fromJson(*bytes);
  ASSERT_TRUE(back) << back.error();
  const Stroke& b = back->strokes.at(0);
  EXPECT_EQ(back->id, s.id);
  EXPECT_EQ(back->name, s.name);
  EXPECT_EQ(back->created, s.created);
  EXPECT_EQ(back->modified, s.modified);
  EXPECT_EQ(back->canvasSize, s.canvasSize);
  EXPECT_TRUE(b.tool == st.tool && b.color == st.color && b.points == st.points && b.size == st.size &&
              b.sticker == st.sticker && b.angle == st.angle && b.text == st.text &&
              b.fontSize == st.fontSize && b.wrap == st.wrap && b.fill == st.fill && b.tie == st.tie &&
              b.group == st.group && b.note == st.note && b.z == st.z && b.key == st.key &&
              b.pressures == st.pressures && b.area == st.area);
  const SheetImage& bi = back->images.at(0);
  EXPECT_TRUE(bi.id == im.id && bi.frame == im.frame && bi.group == im.group && bi.file == im.file &&
              bi.link == im.link && bi.title == im.title && bi.card == im.card && bi.z == im.z &&
              bi.words == im.words);
  EXPECT_EQ(back->groupParents, s.groupParents);
  EXPECT_EQ(back->pins, s.pins);
  EXPECT_EQ(back->threads, s.threads);
}

TEST(SheetRecords, ToolsPinsAndGroups) {
  EXPECT_EQ(drawingToolFromRaw("gelPen"), DrawingTool::gelPen);
  // Raw names match by exact case, so a tool's name with another first letter gives nothing rather
  // than the nearest tool.
  EXPECT_EQ(drawingToolFromRaw("GelPen"), std::nullopt);
  EXPECT_EQ(inkSizeFromRaw("bold"), InkSize::bold);
  EXPECT_EQ(helpText(DrawingTool::lasso), "Tweezers \u00b7 V");
  EXPECT_EQ(helpText(DrawingTool::sticker), "Stickers \u00b7 K");
  int pens = 0;
  for (DrawingTool t : allDrawingTools()) pens += isPen(t);
  EXPECT_EQ(pens, 3);

  Pin a{*Uuid::parse(kG1), *Uuid::parse(kG2), {0.5, 0}, std::nullopt};
  Pin b = a;
  b.color = Pin::colors()[0];
  EXPECT_NE(a, b);
  Pin negZero = a;
  negZero.at.y = -0.0;
  // Since -0.0 equals 0.0, equal pins could hash apart if the hash took the bits of the number as
  // they are. Equal values must give equal hashes.
  EXPECT_EQ(hashValue(negZero), hashValue(a));

  // A tie's unset head differs from false, and a seed of -0 is the seed 0.
  const Tie tie{*Uuid::parse(kG1), std::nullopt, *Uuid::parse(kG2), {0, 1}, {5, 5}, 0.0, std::nullopt};
  Tie headless = tie, turned = tie;
  headless.head = false;
  turned.seed = -0.0;
  EXPECT_NE(headless, tie);
  EXPECT_NE(hashValue(headless), hashValue(tie));
  EXPECT_EQ(turned, tie);
  EXPECT_EQ(hashValue(turned), hashValue(tie));
  Tie swapped = tie;
  std::swap(swapped.from, swapped.to);
  // One end is unset and the other is set, so swapping them leaves the same parts in another
  // order. A hash that merely mixed the ends without regard to place would not tell the two ties
  // apart.
  EXPECT_NE(hashValue(swapped), hashValue(tie));
  // The pin's place is a share of the frame's width and height from its corner: 100 + 0.5 * 40 is
  // 120, and 200 + 0 * 20 is 200. When the frame moves and grows, the same pin follows to 110 +
  // 0.5 * 80 = 150.
  EXPECT_EQ(a.place({100, 200, 40, 20}), (Point{120, 200}));
  EXPECT_EQ(a.place({110, 210, 80, 40}), (Point{150, 210}));

  Sheet s;
  Uuid g1 = *Uuid::parse(kG1), g2 = *Uuid::parse(kG2);
  // Two groups that are each other's parent form a ring. The chain must stop before it meets a
  // group again, giving g1 and g2 once, or the walk would not end.
  s.groupParents = {{g1, g2}, {g2, g1}};
  EXPECT_EQ(s.groupChain(g1), (std::vector<Uuid>{g1, g2}));
  // The list pairs g1 with g2 and then g1 with the third id. A child given twice is allowed, and
  // its later parent counts.
  auto repeated = Sheet::fromJson(
      sheetJson("[]", "", std::string("[\"") + kG1 + "\",\"" + kG2 + "\",\"" + kG1 + "\",\"" + kId + "\"]"));
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->parentOf(g1), Uuid::parse(kId).value());
}

TEST(SheetRecords, TakenAsTheirTextReads) {
  // Taking the core's record straight gives what writing and reading its text gives, failures
  // included, whatever odd value it holds.
  auto text = core::SheetV1::from_json(
      sheetJson(R"([{"tool":"pencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[[1,2],[3,4]],"key":")" +
                    std::string(kG2) + R"("},
          {"tool":"stencil","color":{"r":1,"g":0,"b":0,"a":1},"points":[[0,0]],"size":2,"fill":"wash",
           "tie":{"id":")" +
                    kG1 + R"(","a":[0,0],"b":[5,5],"seed":0.25,"head":true},"text":"caf\u00e9 ☕",
           "note":{"paper":{"r":1,"g":1,"b":0.5,"a":1},"size":[200,190]},"area":{"size":[3,4]},
           "pressures":[0.2,0.8],"angle":-0.5,"fontSize":18,"wrap":240,"z":7,"group":")" +
                    kG1 + R"("}])",
                R"(,"name":"Idées")", std::string("[\"") + kG1 + "\",\"" + kG2 + "\"]"));
  ASSERT_TRUE(text) << text.error().message();
  const core::SheetV1 base = *text;
  core::ImageV1 picture;
  picture.id = *Uuid::parse(kId);
  picture.frame = {1, 2, 30, 40};
  picture.title = "Über";
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::function<void(core::SheetV1&)> change;
  };
  const Case cases[] = {
      {"as read", [](core::SheetV1&) {}},
      {"a picture", [&](core::SheetV1& r) { r.images.push_back(picture); }},
      {"a card",
       [&](core::SheetV1& r) {
         auto card = core::Card::from_json(R"({"kind":"page","size":"card","title":"T","site":"s"})");
         // A failed ASSERT leaves only this lambda. The case would then go on with its record
         // unchanged, but the failure is still reported.
         ASSERT_TRUE(card);
         r.images.push_back(picture);
         r.images.back().card = *card;
       }},
      {"pins and threads",
       [](core::SheetV1& r) {
         r.pins.push_back({*Uuid::parse(kG1), *Uuid::parse(kG2), {0.5, 0.5}, core::Rgba{1, 0, 0, 1}});
         r.threads.push_back(
             {*Uuid::parse(kId), *Uuid::parse(kG1), *Uuid::parse(kG1), {0, 0, 1, 1}, "ça", true});
       }},
      {"a repeated group",
       [](core::SheetV1& r) {
         // The braces copy the first id before the insert begins, so it stays valid even if the
         // vector has to move its contents. The pair added names a group a second time with a new
         // parent.
         r.group_parents.insert(r.group_parents.end(), {r.group_parents[0], r.id});
       }},
      {"an odd group list", [](core::SheetV1& r) { r.group_parents.push_back(r.id); }},
      {"an unknown tool", [](core::SheetV1& r) { r.strokes[0].tool = "crayon"; }},
      {"an unknown fill", [](core::SheetV1& r) { r.strokes[1].fill = "dots"; }},
      {"a point not finite", [&](core::SheetV1& r) { r.strokes[0].points[1].y = nan; }},
      {"a size not finite", [&](core::SheetV1& r) { r.strokes[0].size = inf; }},
      {"a depth not finite", [&](core::SheetV1& r) { r.strokes[1].z = -inf; }},
      {"a pressure not finite", [&](core::SheetV1& r) { r.strokes[1].pressures->back() = nan; }},
      {"a tie end not finite", [&](core::SheetV1& r) { r.strokes[1].tie->b.x = inf; }},
      {"a picture frame not finite",
       [&](core::SheetV1& r) {
         r.images.push_back(picture);
         r.images.back().frame.w = nan;
       }},
      {"a pin colour not finite",
       [&](core::SheetV1& r) {
         r.pins.push_back({r.id, r.id, {0, 0}, core::Rgba{nan, 0, 0, 1}});
       }},
      {"a text not UTF-8", [](core::SheetV1& r) { r.strokes[1].text = "\xC3("; }},
      {"a title not UTF-8",
       [&](core::SheetV1& r) {
         r.images.push_back(picture);
         r.images.back().title = "\xED\xA0\x80";  // a surrogate
       }},
      {"a name not UTF-8", [](core::SheetV1& r) { r.name = "\xF4\x90\x80\x80"; }},
      {"a date that does not read", [](core::SheetV1& r) { r.modified = "yesterday"; }},
  };
  for (const Case& c : cases) {
    // A new copy for each case keeps one change from reaching the next.
    core::SheetV1 record = base;
    c.change(record);
    auto taken = Sheet::fromRecord(record);
    auto read = Sheet::fromJson(record.to_json());
    // Both routes must agree on success before their contents are compared. When both fail there
    // is no sheet to write, and the case ends there.
    ASSERT_EQ(taken.ok(), read.ok()) << c.name;
    if (!read) continue;
    auto took = taken->jsonData(), wanted = read->jsonData();
    ASSERT_TRUE(took && wanted) << c.name;
    EXPECT_EQ(*took, *wanted) << c.name;
  }
}

// A sheet opened from the core's own form is the one its file form's record gives, each stroke's
// points held once, with the core's, rather than copied on the way.
TEST(SheetRecords, TakenFromTheCoreAsItsRecordReads) {
  auto text = core::SheetV1::from_json(
      sheetJson(R"([{"tool":"pencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[[1,2],[3,4]],"key":")" +
                    std::string(kG2) + R"("},
          {"tool":"stencil","color":{"r":1,"g":0,"b":0,"a":1},"points":[[0,0],[7,8]],"size":2,"fill":"wash",
           "tie":{"id":")" +
                    kG1 + R"(","a":[0,0],"b":[5,5],"seed":0.25,"head":true},"pressures":[0.2,0.8],"z":7},
          {"tool":"gelPen","color":{"r":1,"g":0,"b":0,"a":1},"points":[[5,6]],"text":"a note",
           "note":{"paper":{"r":1,"g":1,"b":0.5,"a":1},"size":[200,190]}}])",
                "", "[]"));
  ASSERT_TRUE(text) << text.error().message();
  const core::SheetV1 base = *text;
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::function<void(core::SheetV1&)> change;
  };
  const Case cases[] = {
      {"as read", [](core::SheetV1&) {}},
      {"an unknown tool", [](core::SheetV1& r) { r.strokes[0].tool = "crayon"; }},
      {"a point of negative zero",
       [](core::SheetV1& r) {
         // Held relative to the first point's x of 1, this x would be -1, and 1 + -1 is 0.0, so
         // the sign would be lost.
         r.strokes[0].points[1] = {-0.0, 3};
       }},
      {"points too far apart to be relative",
       [](core::SheetV1& r) {
         // The two ends lie 2e308 apart, more than the largest double of about 1.8e308, so the
         // distance from one to the other overflows to infinity.
         r.strokes[0].points = {{-1e308, 0}, {1e308, 1}};
       }},
      {"a point not finite", [&](core::SheetV1& r) { r.strokes[1].points[1].x = inf; }},
      {"no points", [](core::SheetV1& r) { r.strokes[0].points.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::SheetV1 record = base;
    c.change(record);
    auto core = core::convert::sheet_from_file(record);
    ASSERT_TRUE(core);
    // Given false, the conversion leaves the points out of the file's strokes, so a caller that
    // takes them from the core need not copy them twice.
    for (const auto& stroke : core::convert::sheet_for_file(*core, false).strokes)
      EXPECT_TRUE(stroke.points.empty());
    auto read = Sheet::fromRecord(core::convert::sheet_for_file(*core));
    // The record's route copies the points first. Sharing them afterwards brings `read` to the
    // state `taken` should reach at once, so the buffers can be compared below.
    if (read) read->sharePoints(*core);
    auto taken = Sheet::fromCore(*core);
    ASSERT_EQ(taken.ok(), read.ok());
    if (!read) continue;
    auto took = taken->jsonData(), wanted = read->jsonData();
    ASSERT_TRUE(took && wanted);
    EXPECT_EQ(*took, *wanted);
    // Counts strokes only, as the core's nodes may be other things too. It must move on by one for
    // each stroke node, also for one without a buffer, or later strokes would be compared with the
    // wrong node.
    size_t at = 0;
    for (const auto& node : core->nodes) {
      if (!node.stroke()) continue;
      const auto& bytes = node.stroke()->points.bytes();
      ASSERT_LT(at, taken->strokes.size());
      if (!bytes) {
        EXPECT_TRUE(taken->strokes[at++].points.empty());
        continue;
      }
      // Compares pointers, not contents. In the odd cases a buffer need not be shared, but the two
      // routes must decide alike. For the unchanged record the next line demands sharing outright.
      EXPECT_EQ(taken->strokes[at].points.bytes() == bytes, read->strokes[at].points.bytes() == bytes) << at;
      if (c.name == std::string("as read")) EXPECT_TRUE(taken->strokes[at].points.bytes() == bytes) << at;
      ++at;
    }
  }
}

TEST(SheetRecords, PictureFilePrefersJpg) {
  // The random id keeps runs at the same time out of one another's folder.
  auto dir = std::filesystem::temp_directory_path() / ("sheet_test_" + Uuid::random().to_string());
  std::filesystem::create_directories(dir / "pictures");
  Uuid id = *Uuid::parse(kId);
  EXPECT_EQ(SheetImage::pictureFile(id, dir.string()), std::nullopt);
  // The stream is a temporary, closed when the statement ends, so the file is on disk before the
  // next lookup.
  std::ofstream(dir / "pictures" / (id.to_string() + ".png")) << "p";
  EXPECT_EQ(SheetImage::pictureFile(id, dir.string()),
            (dir / "pictures" / (id.to_string() + ".png")).string());
  // The png is still there, so this shows which of two present files is chosen, not merely that a
  // jpg is found.
  std::ofstream(dir / "pictures" / (id.to_string() + ".jpg")) << "j";
  EXPECT_EQ(SheetImage::pictureFile(id, dir.string()),
            (dir / "pictures" / (id.to_string() + ".jpg")).string());
  std::filesystem::remove_all(dir);
}

}  // namespace sheet_test
}  // namespace sheets

namespace sheets {
namespace sheet_test {

TEST(SheetEncoder, SameJsonAsTheSheetAcrossChanges) {
  Sheet s = Sheet::make();
  s.name = "n";
  for (int i = 0; i < 3; ++i) {
    Stroke st;
    st.points = {{double(i), 1}};
    st.key = Uuid::random();
    s.strokes.push_back(st);
  }
  s.strokes.push_back(s.strokes[0]);  // a repeated key
  // Two strokes now share a key but differ in a point. An encoder that looked up kept text by key
  // alone would write one of them with the other's points.
  s.strokes.back().points.change(0, [&](auto& p) { p.x = 9; });
  s.threads.push_back(
      {Uuid::random(), Uuid::random(), Uuid::random(), {0, 0, 0, 1}, std::nullopt, std::nullopt});
  SheetEncoder encoder;
  // Compares parsed values, so the order of keys and the spacing may differ from the sheet's own
  // writer. Equality to the byte is asked of the encoder elsewhere, against itself.
  auto same = [&] {
    auto fast = encoder.encode(s);
    ASSERT_TRUE(fast);
    EXPECT_EQ(core::json::parse(*fast).value(), core::json::parse(*s.jsonData()).value());
  };
  same();
  s.strokes[1].points.change(0, [&](auto& p) { p.y = 5; });
  s.strokes.erase(s.strokes.begin() + 2);
  same();
  // Encoding again with nothing changed shows that text kept from the last run can be used as it
  // stands.
  same();
  // Depths given, changed and taken away while the rest stays.
  for (size_t i = 0; i < s.strokes.size(); ++i) s.strokes[i].z = double(i);
  same();
  s.strokes[1].z = 1e-7;
  s.strokes[0].z.reset();
  same();
  s.strokes[1].z = std::nan("");
  EXPECT_FALSE(encoder.encode(s));
  // After the failed encode the same encoder goes on with the depth put right, and must not give
  // out anything half written.
  s.strokes[1].z = 2;
  same();
  s.strokes[0].z = std::nan("");
  EXPECT_FALSE(encoder.encode(s));
}

// A sheet as drawing leaves it: ink with and without pressures, words, a note, an area, a tie,
// grouped things, a stroke without a key, and depths.
Sheet drawnSheet() {
  // The edits and checks elsewhere address these strokes by index: 5 has words, 6 a note, 7 an
  // area, 8 the tie and 9 no key. Changing the count or the order here breaks them.
  Sheet s = Sheet::make();
  const Uuid group = Uuid::random();
  for (int i = 0; i < 24; ++i) {
    Stroke st;
    st.key = Uuid::random();
    // Strokes whose index divides by 5 get a red of 0. One of the edits turns the red of stroke 10
    // from zero to minus zero, which needs a zero to start from.
    st.color = {0.1 * (i % 5), 0.2, 0.3, 1};
    // Lines have 6 to 12 points, and the first point of stroke 0 has a y of 0, which the edit to
    // minus zero relies on. The pressures take their number from the points, so they must be made
    // after them.
    for (int k = 0; k < 6 + i % 7; ++k) st.points.push_back({10.0 * i + k, 0.5 * k - i});
    if (i % 3 == 0) st.pressures = std::vector<double>(st.points.size(), 0.25 + 0.01 * i);
    if (i % 4 == 1) st.group = group;
    st.size = 2;
    st.z = i;
    s.strokes.push_back(std::move(st));
  }
  s.strokes[5].tool = DrawingTool::stencil;
  s.strokes[5].text = "words \"quoted\"";
  s.strokes[5].fontSize = 18;
  s.strokes[6].note = StickyNote{{1, 0.9, 0.5, 1}, {200, 190}, true};
  s.strokes[7].area = SheetArea{{300, 200}};
  s.strokes[7].text = "area";
  // Takes the keys of the two strokes before it as its ends. Both must still have their keys at
  // this moment, since the keys are read without a fallback.
  s.strokes[8].tie = Tie{Uuid::random(), s.strokes[6].key, s.strokes[7].key, {0, 0}, {5, 5}, 0.5, true};
  s.strokes[9].key.reset();
  s.threads.push_back(
      {Uuid::random(), Uuid::random(), Uuid::random(), {0, 0, 0, 1}, std::string("t"), std::nullopt});
  return s;
}

// A file's strokes without a key are read with the ids every read of it through the store gives,
// twice alike: an id an agent was told while the sheet was shut finds the stroke once it is open.
TEST(SheetTest, StrokesWithoutAKeyReadAsTheStoreNamesThem) {
  Sheet s = drawnSheet();
  s.strokes[3].key.reset();
  s.strokes[3].z.reset();
  // Stroke 12 now claims the key of stroke 11, so the set comparison below also shows that both
  // readers settle a clash of keys in the same way.
  s.strokes[12].key = s.strokes[11].key;  // a key twice
  auto json = s.jsonData();
  ASSERT_TRUE(json);
  auto read = Sheet::fromJson(*json);
  ASSERT_TRUE(read);
  auto file = core::SheetV1::from_json(*json);
  ASSERT_TRUE(file.ok());
  auto stored = core::convert::sheet_from_file(*file);
  ASSERT_TRUE(stored.ok());
  std::set<Uuid> ids, storedIds;
  for (const Stroke& stroke : read->strokes) {
    ASSERT_TRUE(stroke.key);
    ids.insert(*stroke.key);
  }
  for (const SheetImage& image : read->images) ids.insert(image.id);
  for (const auto& node : stored->nodes) storedIds.insert(node.id);
  EXPECT_EQ(ids, storedIds);
  // The name comes from the sheet's id and the stroke's index in the file, here 9, so reordering
  // the strokes in a file would give a stroke without a key another id.
  EXPECT_EQ(read->strokes[9].key, Uuid::from_name(s.id, "stroke 9"));
  auto again = Sheet::fromJson(*json);
  ASSERT_TRUE(again);
  for (size_t i = 0; i < read->strokes.size(); ++i)
    EXPECT_EQ(again->strokes[i].key, read->strokes[i].key) << i;
}

// Across a run of edits, the kept texts give the very bytes of encoding the sheet afresh.
TEST(SheetEncoder, SameBytesAsAFreshEncodeAcrossEdits) {
  auto newLine = [](double top) {
    Stroke st;
    st.key = Uuid::random();
    st.points = {{1, 2}, {3, 4}, {5, 6}};
    st.z = top;
    return st;
  };
  // One above the highest depth, and an unset depth counts as 0. A new line is therefore placed at
  // 1 or higher even when the depths present are negative.
  auto top = [](const Sheet& s) {
    double z = 0;
    for (const auto& st : s.strokes) z = std::max(z, st.z.value_or(0));
    return z + 1;
  };
  struct Edit {
    const char* name;
    std::function<void(Sheet&)> apply;
  };
  // The edits build on one another, so the indices hold only in this order. The 24 strokes grow to
  // 28 with the lines on top, and the three removals that follow bring them back to 24. An edit
  // added or moved in the middle shifts the strokes later ones address.
  const std::vector<Edit> edits{
      {"nothing", [](Sheet&) {}},
      {"a line on top", [&](Sheet& s) { s.strokes.push_back(newLine(top(s))); }},
      {"lines on top and a new name",
       [&](Sheet& s) {
         // The top is worked out anew for each line, so the three lie one above another rather
         // than at the same depth.
         for (int i = 0; i < 3; ++i) s.strokes.push_back(newLine(top(s)));
         s.name = "named";
       }},
      {"one point moved", [](Sheet& s) { s.strokes[3].points.change(2, [&](auto& p) { p.y += 0.25; }); }},
      {"a pressure changed", [](Sheet& s) { s.strokes[0].pressures->back() = 0.9; }},
      {"a zero turns negative",
       [](Sheet& s) { s.strokes[0].points.change(0, [&](auto& p) { p.y = -0.0; }); }},
      {"a colour's zero turns negative", [](Sheet& s) { s.strokes[10].color.r = -0.0; }},
      {"note paper and area size",
       [](Sheet& s) {
         s.strokes[6].note->paper.g = 0.8;
         s.strokes[7].area->size.h = 250;
       }},
      {"words retyped", [](Sheet& s) { s.strokes[5].text = "other words"; }},
      {"tie end moved",
       [](Sheet& s) {
         s.strokes[8].tie->b = {6, 5};
       }},
      {"tie head turned", [](Sheet& s) { s.strokes[8].tie->head = false; }},
      {"tool, fill and wrap",
       [](Sheet& s) {
         s.strokes[11].tool = DrawingTool::highlighter;
         s.strokes[5].fill = ShapeFill::wash;
         s.strokes[5].wrap = 120;
       }},
      {"font size, an angle of minus zero and a note untitled",
       [](Sheet& s) {
         s.strokes[5].fontSize = 24;
         s.strokes[6].note->titled = false;
         s.strokes[12].angle = -0.0;
       }},
      {"one taken away", [](Sheet& s) { s.strokes.erase(s.strokes.begin() + 12); }},
      {"two taken away apart",
       [](Sheet& s) {
         // The higher index goes first. Taking away 2 first would move the later strokes down by
         // one, and 15 would then mean another stroke.
         s.strokes.erase(s.strokes.begin() + 15);
         s.strokes.erase(s.strokes.begin() + 2);
       }},
      {"the top one taken away", [](Sheet& s) { s.strokes.pop_back(); }},
      {"depths alone",
       [](Sheet& s) {
         s.strokes[1].z = 1e-7;
         s.strokes[4].z.reset();
         s.strokes[13].z = -3;
       }},
      {"a depth of zero", [](Sheet& s) { s.strokes[0].z = 0.0; }},
      {"and then minus zero", [](Sheet& s) { s.strokes[0].z = -0.0; }},
      {"raised to the top",
       [&](Sheet& s) {
         // Copied before the erase, which ends the old element. The new top is worked out only
         // afterwards, among the strokes that remain.
         Stroke st = s.strokes[4];
         s.strokes.erase(s.strokes.begin() + 4);
         st.z = top(s);
         s.strokes.push_back(std::move(st));
       }},
      {"lowered to the bottom",
       [](Sheet& s) {
         Stroke st = s.strokes[14];
         s.strokes.erase(s.strokes.begin() + 14);
         st.z = -10;
         s.strokes.insert(s.strokes.begin(), std::move(st));
       }},
      {"a new one in the middle",
       [](Sheet& s) {
         Stroke st;
         st.key = Uuid::random();
         st.points = {{7, 7}};
         st.sticker = "star";
         st.angle = 0.5;
         s.strokes.insert(s.strokes.begin() + 9, std::move(st));
       }},
      {"grouped, then the group taken up",
       [](Sheet& s) {
         const Uuid group = Uuid::random();
         for (size_t i = 16; i < 20; ++i) s.strokes[i].group = group;
         s.groupParents.push_back({group, Uuid::random()});
         // By now this is the stroke that was drawn at index 1, which has a group because 1 % 4 is
         // 1, so the reset does take one away.
         s.strokes[2].group.reset();
       }},
      {"one taken away, a lower one's copy on top and a longer name",
       [](Sheet& s) {
         s.strokes.erase(s.strokes.begin() + 20);
         s.strokes.push_back(s.strokes[1]);
         s.name = "a much longer name than before";
       }},
      {"order reversed", [](Sheet& s) { std::reverse(s.strokes.begin(), s.strokes.end()); }},
      {"a repeated key, then the copy changed",
       [](Sheet& s) {
         // First the same key and content twice, then a different color on the copy, so the key
         // alone does not tell which kept text fits.
         s.strokes.push_back(s.strokes[3]);
         s.strokes.back().color.b = 0.75;
       }},
      {"keys taken and given",
       [](Sheet& s) {
         s.strokes[0].key.reset();
         s.strokes[1].key = Uuid::random();
         s.strokes[2].points.clear();
       }},
      {"all taken away", [](Sheet& s) { s.strokes.clear(); }},
      {"all back", [](Sheet& s) { s = drawnSheet(); }},
  };
  // Every stroke written anew.
  auto fresh = [](const Sheet& s) {
    SheetEncoder once;
    auto text = once.encode(s);
    return text ? std::string(*text) : "failed: " + text.error();
  };
  Sheet s = drawnSheet();
  SheetEncoder encoder;
  // Fills the encoder before the first edit, so that even the first comparison runs with kept
  // texts.
  ASSERT_TRUE(encoder.encode(s));
  for (const Edit& edit : edits) {
    edit.apply(s);
    // The first round encodes just after the edit, the second with nothing changed since. That
    // catches an encoder that writes well but keeps the wrong thing for next time.
    for (int again = 0; again < 2; ++again) {
      auto kept = encoder.encode(s);
      ASSERT_TRUE(kept) << edit.name;
      ASSERT_EQ(std::string(*kept), fresh(s)) << edit.name;
    }
    // What it keeps let go, as when the panel rests, and made again by the next encodes.
    if (std::string_view(edit.name) == "one point moved" || std::string_view(edit.name) == "order reversed") {
      encoder.forget();
      auto again = encoder.encode(s);
      ASSERT_TRUE(again) << edit.name;
      ASSERT_EQ(std::string(*again), fresh(s)) << edit.name;
    }
  }
  // A failed encode leaves nothing behind that a later one would take up, even where the failed
  // ones wrote the strokes elsewhere in the text.
  s.strokes[3].points.change(0, [&](auto& p) { p.y = std::numeric_limits<double>::infinity(); });
  EXPECT_FALSE(encoder.encode(s));
  s.strokes[3].points.change(0, [&](auto& p) { p.y = 4; });
  // The name stands before the strokes in the sorted text, so its 100 letters push them further
  // on. The bad depth sits in the last stroke, and the encode fails again with the places moved.
  s.name = std::string(100, 'n');
  s.strokes.back().z = std::nan("");
  EXPECT_FALSE(encoder.encode(s));
  s.strokes.back().z = 2;
  // Without the name the strokes move back. Places remembered from either failed encode would now
  // be wrong, and the comparison of bytes would show it.
  s.name.reset();
  auto kept = encoder.encode(s);
  ASSERT_TRUE(kept);
  EXPECT_EQ(std::string(*kept), fresh(s));
  // The other comparisons in this test set the encoder against itself. This one sets it against
  // the sheet's own writer, so a fault shared by old and new encoders would show.
  EXPECT_EQ(core::json::parse(*kept).value(), core::json::parse(*s.jsonData()).value());
}

}  // namespace sheet_test
}  // namespace sheets
