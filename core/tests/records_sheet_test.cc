/*
 * Holds the sheet record to exact bytes when written, to many accepted forms when read, to exact
 * messages for broken text and to a bound on memory for long strokes. Text goes through
 * SheetV1::from_json and out again through to_json, or through to_readable_json, which refuses a
 * sheet whose text wouldn't read. Header and HeadScan are compared as two ways to get a sheet's
 * head, the second from text fed in parts. SheetTextCache is driven through random edits with
 * to_readable_json as its reference. The golden file serves both as expected text and as the
 * source of strokes for those edits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "core/json/codec.h"
#include "core/json/reader.h"
#include "core/records/json_forms.h"
#include "core/records/sheet.h"
#include "core/tests/heap_support.h"

namespace core {
namespace records_sheet_test {

// Opens in binary so that no line ending is translated, since the golden test compares byte for
// byte. A file that can't be opened gives an empty string, which is why that test asserts the text
// isn't empty before parsing it.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Uuid uuid_of(const char* text) { return *Uuid::parse(text); }

TEST(SheetRecord, GoldenSheetReadsAndIsWrittenBackByteForByte) {
  const std::string golden = read_file(VOVA_SOURCE_DIR "/core/tests/records_sheet_golden.json");
  ASSERT_FALSE(golden.empty());
  auto sheet = SheetV1::from_json(golden);
  ASSERT_TRUE(sheet.ok()) << sheet.error().message();
  EXPECT_EQ(sheet->to_json(), golden);

  EXPECT_EQ(sheet->name, "Ideas \"2025\"\nline\ttab \\ / é 😀 \x01");
  EXPECT_EQ(sheet->canvas_size, (Extent{1200, 800}));
  EXPECT_EQ(sheet->strokes.size(), 12u);
  const StrokeV1& ink = sheet->strokes[0];
  EXPECT_EQ(ink.points[0], (Spot{0.00001, 1e16}));
  // Minus zero equals zero under ==, so the sign bit is what tells whether it was kept.
  EXPECT_TRUE(std::signbit(ink.points[1].x));
  EXPECT_EQ(ink.points[1].y, 1.5e-7);
  EXPECT_EQ(ink.pressures, (std::vector<double>{0.5, 0.75, 1e-6}));
  EXPECT_EQ(sheet->strokes[5].note->titled, false);
  EXPECT_EQ(sheet->strokes[8].tie->to, uuid_of("AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA"));
  EXPECT_EQ(sheet->strokes[9].tie->from, std::nullopt);
  EXPECT_EQ(sheet->strokes[10].area->size, (Extent{300, 200}));
  const Card& card = *sheet->images[2].card;
  EXPECT_EQ(card.page, 3);
  EXPECT_EQ(card.readwise, -7);
  EXPECT_EQ(card.region, (Frame{0, 0, 10, 20}));
  EXPECT_EQ(card.record->get("people").at(0)["family"].as_string(), "Smith");
  EXPECT_EQ(sheet->images[3].card->authors, std::vector<std::string>{});
  EXPECT_EQ(sheet->group_parents.size(), 5u);
  EXPECT_EQ(sheet->pins[1].color, std::nullopt);
  EXPECT_EQ(sheet->threads[1].arrow, false);
  EXPECT_EQ(sheet->threads[2].arrow, std::nullopt);
}

TEST(SheetRecord, WritingNormalisesWhatReadingAccepts) {
  // Keys in any order, an escaped key, ids in every text form, integers for doubles, nulls for
  // absent values, unknown keys and a stroke in array form.
  const char* text =
      R"( {"threads":[],"pins":[],"version":2,"groupParents":["urn:uuid:77777777-7777-4777-8777-777777777777"],
    "images":[],"strokes":[["pen",{"a":1,"r":0,"g":0,"b":0},[[1,2]],null,null,null,null,null,null,null,null,
    "{99999999-9999-4999-8999-999999999999}"]],"canvasSize":[800,600],"modified":"m","created":"c",
    "name":null,"\u0069d":"6f1c2b9a0d3e4a579b8821c4e5f6a7b8"} )";
  // The stroke's array stops at its twelfth item of seventeen. The first three are tool, color and
  // points, eight nulls leave members unset, and the braced id in twelfth place comes out as
  // group; the five items not given count as absent.
  auto sheet = SheetV1::from_json(text);
  ASSERT_TRUE(sheet.ok()) << sheet.error().message();
  // The result has sorted keys, whole doubles with a fraction and ids in hyphenated upper case.
  // The null name and the unknown version leave no trace, so reading and writing such a text drops
  // what the record doesn't hold.
  EXPECT_EQ(sheet->to_json(), R"({
  "canvasSize": [
    800.0,
    600.0
  ],
  "created": "c",
  "groupParents": [
    "77777777-7777-4777-8777-777777777777"
  ],
  "id": "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8",
  "images": [],
  "modified": "m",
  "pins": [],
  "strokes": [
    {
      "color": {
        "a": 1.0,
        "b": 0.0,
        "g": 0.0,
        "r": 0.0
      },
      "group": "99999999-9999-4999-8999-999999999999",
      "points": [
        [
          1.0,
          2.0
        ]
      ],
      "tool": "pen"
    }
  ],
  "threads": []
})");
}

TEST(SheetRecord, SheetInArrayFormReads) {
  // Without keys, position decides what an item is. The one id in eighth place must land in
  // group_parents, and null in second place reads as no name.
  auto sheet = SheetV1::from_json(
      R"(["6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8",null,"c","m",[1,2],[],[],["6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8"],[],[]])");
  ASSERT_TRUE(sheet.ok()) << sheet.error().message();
  EXPECT_EQ(sheet->name, std::nullopt);
  EXPECT_EQ(sheet->group_parents.size(), 1u);
}

// A title as large as its file is cut where it is read, as text for people is cut: its first
// clusters, trimmed, and "…"; titles within the bound read as written.
TEST(SheetRecord, LongTitlesAreCutOnReading) {
  auto repeat = [](std::string_view piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  // Three bytes for one visible letter. A cut that counted bytes or code points would shorten the
  // title of kLongestTitle such clusters, which must read unchanged.
  const std::string accent = "e\xCC\x81";  // one cluster of two code points
  // The mark takes a place of its own, so a cut title has at most kLongestTitle clusters. If the
  // bound were 10, 11 letters would read as 9 and the mark; 8 letters, a blank and 50 more would
  // keep 9 clusters, lose the blank at the end, and read as 8 letters and the mark.
  struct Case {
    const char* what;
    std::string title, read;
  } cases[] = {
      {"at the bound", repeat("a", kLongestTitle), repeat("a", kLongestTitle)},
      {"clusters of several bytes at the bound", repeat(accent, kLongestTitle),
       repeat(accent, kLongestTitle)},
      {"one past", repeat("a", kLongestTitle + 1), repeat("a", kLongestTitle - 1) + "\xE2\x80\xA6"},
      {"clusters of several bytes, far past", repeat(accent, 3 * kLongestTitle),
       repeat(accent, kLongestTitle - 1) + "\xE2\x80\xA6"},
      {"a blank before the cut", repeat("a", kLongestTitle - 2) + " " + repeat("b", 50),
       repeat("a", kLongestTitle - 2) + "\xE2\x80\xA6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same title goes into the image and into its card, as both are bounded. It is spliced in
    // unescaped, so titles in the cases must not hold quotes, backslashes or control characters.
    auto sheet = SheetV1::from_json(R"({"id": "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8", "created": "c",
        "modified": "m", "canvasSize": [1, 2], "strokes": [], "groupParents": [], "pins": [], "threads": [],
        "images": [{"id": "0A1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8", "frame": [[0, 0], [1, 1]], "title": ")" +
                                    c.title +
                                    R"(", "card": {"kind": "page", "size": "card", "site": "s", "title": ")" +
                                    c.title + R"("}}]})");
    ASSERT_TRUE(sheet.ok()) << sheet.error().message();
    ASSERT_EQ(sheet->images.size(), 1u);
    EXPECT_EQ(sheet->images[0].title, c.read);
    ASSERT_TRUE(sheet->images[0].card);
    EXPECT_EQ(sheet->images[0].card->title, c.read);
  }
}

// JSON has no form for NaN or an infinity. Where a number may be left out it is; where one is
// required the plain writer puts null, which never reads, so the checked writer refuses.
TEST(SheetRecord, NonFiniteNumbersAreLeftOutOrRefused) {
  SheetV1 sheet;
  sheet.created = sheet.modified = "c";
  sheet.canvas_size = {NAN, INFINITY};
  StrokeV1 s;
  s.tool = "pen";
  s.z = NAN;
  s.size = INFINITY;
  sheet.strokes.push_back(s);
  const std::string text = sheet.to_json();
  EXPECT_NE(text.find("\"canvasSize\": [\n    null,\n    null\n  ]"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"z\""), std::string::npos) << text;
  EXPECT_EQ(text.find("\"size\""), std::string::npos) << text;
  // Sorted keys put canvasSize first, so the null that fails is on the third line: four blanks of
  // indentation and four letters end at column 8.
  auto back = SheetV1::from_json(text);
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.error().message(),
            "couldn't read the sheet: invalid type: null, expected f64 at line 3 column 8");
  auto refused = sheet.to_readable_json();
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find("isn't finite"), std::string::npos) << refused.error().message();

  // z and size are still not finite here. The checked writer accepts the sheet because both are
  // optional and leaving them out gives a text that reads; z then comes back as absent.
  sheet.canvas_size = {800, 600};
  auto written = sheet.to_readable_json();
  ASSERT_TRUE(written.ok()) << written.error().message();
  EXPECT_EQ(*written, sheet.to_json());
  auto again = SheetV1::from_json(*written);
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(again->strokes[0].z, std::nullopt);
}

// Values of unknown keys are skipped, yet checked as strictly as the values read: bytes that are
// not UTF-8 and lone surrogates fail the sheet and its head alike.
TEST(SheetRecord, SkippedValuesMustBeValidText) {
  const std::string head =
      R"({"id": "11111111-2222-4333-8444-555555555555", "created": "c", "modified": "m", "canvasSize": [1, 1],
          "strokes": [], "images": [], "groupParents": [], "pins": [], "threads": [], )";
  struct Case {
    const char* name;
    std::string member;
    std::string error;
  };
  // The byte FF can't begin a UTF-8 character, ED A0 80 spells the surrogate U+D800, and C0 80 is
  // an overlong form of U+0000. Both surrogate escapes give the same message, whether the low half
  // stands alone or the high half is followed by a plain letter.
  const Case cases[] = {
      {"a byte that starts nothing", "\"extra\": \"\xff\"", "invalid unicode code point"},
      {"an encoded surrogate", "\"extra\": [\"\xed\xa0\x80\"]", "invalid unicode code point"},
      {"a lone trailing surrogate", R"("extra": {"k": "\uDC00"})", "lone leading surrogate in hex escape"},
      {"a leading surrogate alone", R"("extra": "\uD800\u0041")", "lone leading surrogate in hex escape"},
      {"in a skipped key", "\"extra\": {\"\xc0\x80\": 1}", "invalid unicode code point"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = head + c.member + "}";
    auto sheet = SheetV1::from_json(text);
    ASSERT_FALSE(sheet.ok());
    EXPECT_NE(sheet.error().message().find(c.error), std::string::npos) << sheet.error().message();
    auto header = Header::from_json(text);
    ASSERT_FALSE(header.ok());
    EXPECT_NE(header.error().text().find(c.error), std::string::npos) << header.error().text();
  }
  EXPECT_TRUE(SheetV1::from_json(head + R"("extra": ["\uD83D\uDE00", "é 😀", {"\u00e9": "\n"}]})").ok());
}

// Every failing document gives the reader's exact text and place, wrapped as a sheet error.
TEST(SheetRecord, MalformedDocumentsGiveExactMessages) {
  const std::string head =
      R"("id":"6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8","created":"c","modified":"m","canvasSize":[1,2],)";
  const std::string lists = R"("strokes":[],"images":[],"groupParents":[],"pins":[],"threads":[])";
  const std::string id = "\"6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8\"";
  const std::string color = R"("color":{"r":0,"g":0,"b":0,"a":1})";
  // Swaps the empty list of the given key for another value. The 5 counts what surrounds the key
  // in "key":[], which is two quotes, a colon and two brackets. The key must be one of those in
  // lists, because replace throws when find comes back with npos.
  auto with = [&](const std::string& key, const std::string& value) {
    std::string rest = lists;
    const size_t at = rest.find("\"" + key + "\":[]");
    rest.replace(at, key.size() + 5, "\"" + key + "\":" + value);
    return "{" + head + rest + "}";
  };
  auto stroke = [&](const std::string& members) {
    return with("strokes", "[{\"tool\":\"pen\"," + members + "}]");
  };
  struct Case {
    std::string text;
    std::string error;
  };
  // Columns follow from the text built here: the brace and head make 93 characters, the lists up
  // to pins 52 more, so the closing brace that reveals the missing threads is at 146. Changing
  // head or lists moves such numbers. Where several members are missing, the first in the record's
  // order is named, as id is before created. An array holding just an id reports length 2, since
  // the absent name in second place is accepted and the absent created in third is not.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {R"("sheet")", "invalid type: string \"sheet\", expected struct SheetV1 at line 1 column 7"},
      {"{" + head + R"("strokes":[],"images":[],"groupParents":[],"pins":[]})",
       "missing field `threads` at line 1 column 146"},
      {R"({"canvasSize":[1,2],"strokes":[],"images":[],"groupParents":[],"pins":[]})",
       "missing field `id` at line 1 column 73"},
      {R"({"id":"6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8","canvasSize":[1,2],"threads":[]})",
       "missing field `created` at line 1 column 77"},
      {"{" + head + lists + R"(,"id":"x"})", "duplicate field `id` at line 1 column 163"},
      {"{" + head + lists + R"(,"name":null,"name":null})", "duplicate field `name` at line 1 column 177"},
      {"{" + head + lists + "} x", "trailing characters at line 1 column 161"},
      {"{" + head + lists + ",\"extra\":[1,}", "expected value at line 1 column 171"},
      {"[" + id + R"(,null,"c","m",[1,2],[],[],[],[]])",
       "invalid length 9, expected struct SheetV1 with 10 elements at line 1 column 71"},
      {"[" + id + "]", "invalid length 2, expected struct SheetV1 with 10 elements at line 1 column 40"},
      {"[" + id + R"(,null,"c","m",[1,2],[],[],[],[],[],1])", "trailing characters at line 1 column 75"},
      {R"({"id":"6f1c2b9a",)" + lists + "}", "invalid length: found 8 at line 1 column 16"},
      {with("groupParents", R"(["nope"])"), "invalid character: found `n` at 1 at line 1 column 140"},
      {with("images", "null"), "invalid type: null, expected a sequence at line 1 column 119"},
      {with("strokes", R"(["pen"])"),
       "invalid type: string \"pen\", expected struct StrokeV1 at line 1 column 109"},
      {with("strokes", R"([["pen"]])"),
       "invalid length 1, expected struct StrokeV1 with 17 elements at line 1 column 111"},
      {with("strokes", R"([{"size":1}])"), "missing field `tool` at line 1 column 114"},
      {stroke(R"("color":null,"points":[])"),
       "invalid type: null, expected struct Rgba at line 1 column 130"},
      {stroke(R"("size":1,"size":1,)" + color + R"(,"points":[])"),
       "duplicate field `size` at line 1 column 133"},
      {stroke(color + R"(,"points":[[1,2,3]])"), "trailing characters at line 1 column 168"},
      {stroke(color + R"(,"points":[[1]])"),
       "invalid length 1, expected an array of length 2 at line 1 column 165"},
      {stroke(color + R"(,"points":[],"pressures":[0.5,null])"),
       "invalid type: null, expected f64 at line 1 column 185"},
      {stroke(color + R"(,"points":[],"tie":{"id":)" + id + R"(,"a":[0,0],"b":[1,1]})"),
       "missing field `seed` at line 1 column 235"},
      {with("pins", "[[" + id + "," + id + "]]"),
       "invalid length 2, expected struct PinV1 with 4 elements at line 1 column 223"},
      {with("threads", "[{\"id\":" + id + ",\"from\":" + id + ",\"to\":" + id + "}]"),
       "missing field `color` at line 1 column 292"},
      {with("images", "[{\"id\":" + id + R"(,"frame":[[0,0],[1,1]],"title":"a","title":"b"}])"),
       "duplicate field `title` at line 1 column 202"},
      {with("images", "[[" + id + "]]"),
       "invalid length 1, expected struct ImageV1 with 9 elements at line 1 column 156"},
  };
  for (const Case& c : cases) {
    auto sheet = SheetV1::from_json(c.text);
    ASSERT_FALSE(sheet.ok()) << c.text;
    EXPECT_EQ(sheet.error().kind(), DocError::Kind::Sheet);
    EXPECT_EQ(sheet.error().message(), "couldn't read the sheet: " + c.error) << c.text;
  }
}

TEST(SheetRecord, NestingUnderTheLimitReadsAndAtTheLimitFails) {
  const std::string rest =
      R"("id":"6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8","created":"c","modified":"m","canvasSize":[1,2],)"
      R"("strokes":[],"images":[],"groupParents":[],"pins":[],"threads":[]})";
  // levels counts the object and the arrays inside it, so 127 gives the object and 126 arrays. At
  // 128 the opening brace, key and colon take 8 columns, and the 127th bracket, one level too
  // many, is at 8 + 127 = 135, the column in the message.
  auto nested = [&](int levels) {
    // The document's own object is the first level.
    return "{\"deep\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "," + rest;
  };
  EXPECT_TRUE(SheetV1::from_json(nested(127)).ok());
  auto failed = SheetV1::from_json(nested(128));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(),
            "couldn't read the sheet: recursion limit exceeded at line 1 column 135");
  // Far deeper input fails the same way without exhausting the stack.
  EXPECT_FALSE(SheetV1::from_json("{\"deep\":" + std::string(1 << 20, '{')).ok());
}

TEST(SheetHeader, ReadsTheHeadWhateverTheRecordsHold) {
  // Strokes and images have the wrong types, which fails the sheet. For the head they are values
  // to skip, and skipping checks that they are well-formed, not what they hold, so a sheet with
  // broken records can still be identified.
  const std::string broken =
      R"({"strokes":[{"color":"red"}],"images":7,"id":"6f1c2b9a-0d3e-4a57-9b88-21c4e5f6a7b8","created":"c","modified":"m","name":"N"})";
  EXPECT_FALSE(SheetV1::from_json(broken).ok());
  auto head = Header::from_json(broken);
  ASSERT_TRUE(head.ok()) << head.error().text();
  EXPECT_EQ(head->id.to_string(), "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8");
  EXPECT_EQ(head->name, "N");

  auto syntax = Header::from_json(R"({"strokes":[1,],"id":"6f1c2b9a-0d3e-4a57-9b88-21c4e5f6a7b8"})");
  ASSERT_FALSE(syntax.ok());
  EXPECT_EQ(syntax.error().text(), "expected value at line 1 column 15");
  EXPECT_EQ(Header::from_json(R"(["6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8"])").error().text(),
            "invalid length 2, expected struct Header with 4 elements at line 1 column 40");
}

// A long sheet's head is found a part at a time as the whole text's reading finds it, whatever the
// order of its keys, the escapes in them and the brackets inside strings; wherever the parts are
// cut, and without keeping more than the head's members.
TEST(SheetHeader, ReadAPartAtATimeAsTheWholeTextReads) {
  const std::string id = R"("id":"6f1c2b9a-0d3e-4a57-9b88-21c4e5f6a7b8")";
  const std::string dates = R"("created":"c","modified":"m")";
  const std::string strokes = R"("strokes":[{"text":"}]\"{[","points":[[1,2],[3,4]],"name":"inner"}])";
  auto deep = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // Two hundred points run to well over a thousand bytes, so the scan has to carry its state
  // through a skipped value across many of the 64-byte parts fed below.
  std::string points;
  for (int i = 0; i < 200; ++i)
    points += (i ? ",[" : "[") + std::to_string(i * 7 % 1000) + ".5," + std::to_string(i) + "]";
  struct Case {
    const char* name;
    std::string text;
    bool lenient = false;  // the whole text does not read, but its head does
  };
  // Several cases are near misses. A name inside a stroke must not count as the sheet's; nulls
  // begins like null but isn't it; 126 nested lists inside the object read and 127 don't. The
  // lenient ones have mispaired brackets or a stray comma inside the skipped strokes, which the
  // scan lets pass and the whole reading does not.
  const Case cases[] = {
      {"name after the strokes", "{" + id + "," + dates + "," + strokes + R"(,"name":"late"})"},
      {"no name", "{" + strokes + "," + dates + "," + id + "}"},
      {"long texts with escapes and brackets", "{" + id + R"(,"strokes":[{"text":")" + std::string(37, 'a') +
                                                   R"(\\\"]}[{)" + std::string(21, 'b') +
                                                   R"(\\"},[[1.5,2.5],[3.25,4.75],[5,6]]],)" + dates + "}"},
      {"many points, then the name", "{" + id + R"(,"strokes":[{"points":[)" + points +
                                         R"(]},{"points":[[1,2]]}],"name":"after",)" + dates + "}"},
      {"a name in a stroke only", "{ " + id + " ,\n" + strokes + ",\t" + dates + " }\n"},
      {"escaped keys",
       R"({"n\u0061me":"N","\u0069\u0064":"6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8",)" + dates + "}"},
      {"every letter of a key escaped",
       R"({"\u006d\u006f\u0064\u0069\u0066\u0069\u0065\u0064":"m","created":"c",)" + id + "}"},
      {"a null name", "{" + id + "," + dates + R"(,"name":null})"},
      {"a name twice", "{" + id + "," + dates + R"(,"name":"a","name":"b"})"},
      {"a name that is a number", "{" + id + "," + dates + R"(,"name":7})"},
      {"a name that is a list", "{" + id + "," + dates + R"(,"name":["x"]})"},
      {"a name that is nullish", "{" + id + "," + dates + R"(,"name":nulls})"},
      {"an escaped quote in the name", "{" + id + "," + dates + R"(,"name":"a\"}b"})"},
      {"no id", "{" + dates + "," + strokes + "}"},
      {"an empty object", "{}"},
      {"cut short", "{" + id + "," + dates + "," + strokes.substr(0, 30)},
      {"more after the object", "{" + id + "," + dates + "}x"},
      {"a comma before the end", "{" + id + "," + dates + ",}"},
      {"brackets that don't pair", "{" + id + "," + dates + R"(,"strokes":[{"a":1]}})", true},
      {"a key without its colon", "{" + id + "," + dates + R"(,"strokes" []})"},
      {"as deep as reads", "{" + id + "," + dates + R"(,"strokes":)" + deep(126) + "}"},
      {"too deep", "{" + id + "," + dates + R"(,"strokes":)" + deep(127) + "}"},
      {"a long other key", "{" + id + "," + dates + ",\"" + std::string(60, 'k') + "\":1}"},
      {"bad syntax inside the strokes", "{" + id + "," + dates + R"(,"strokes":[1,]})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto whole = Header::from_json(c.text);
    // Stays empty when the whole text doesn't read. Outside the lenient cases the scan must
    // therefore refuse what the whole reading refuses, and otherwise agree with it on the fields.
    std::optional<Header> expected;
    if (whole.ok()) expected = *whole;
    if (c.lenient) EXPECT_FALSE(whole.ok());
    // Parts of one byte put a cut inside keys, escapes and characters of several bytes; 3 and 64
    // move the cuts elsewhere, and the full size feeds the text in one go.
    for (size_t part : {size_t(1), size_t(3), size_t(64), c.text.size()}) {
      SCOPED_TRACE(part);
      HeadScan scan;
      for (size_t at = 0; at < c.text.size(); at += part)
        scan.feed(std::string_view(c.text).substr(at, part));
      if (c.lenient) {
        // Asking doesn't use up the result: the next line calls finish again for the id.
        ASSERT_TRUE(scan.finish());
        EXPECT_EQ(scan.finish()->id.to_string(), "6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8");
      } else {
        EXPECT_EQ(scan.finish(), expected);
      }
    }
  }
  // The head's fields in an array are left to the whole text's reading.
  HeadScan listed;
  // failed() is already true before finish is called, so whoever feeds the parts can stop early
  // and turn to Header::from_json.
  listed.feed(R"(["6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8","N","c","m"])");
  EXPECT_TRUE(listed.failed());
  EXPECT_FALSE(listed.finish());
}

// A stroke of many points (and pressures) is read holding their room once: grown by doubling,
// each list held its old and its new room at once, up to twice its size at the last step.
TEST(SheetRecord, ALongStrokeIsReadHoldingItsPointsOnce) {
#if !defined(HEAP_SUPPORT_COUNTS)
  GTEST_SKIP() << "the heap is counted through the address sanitiser's hooks";
#else
  // Both are one more than a power of two, the worst size for doubling: 262145 points would end in
  // room for 524288 while the old room for 262144 was still held.
  for (size_t n : {size_t(4097), size_t(262145)}) {
    SCOPED_TRACE(n);
    std::string text =
        R"({"id":"6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8","created":"c","modified":"m","canvasSize":[1,2],)"
        R"("strokes":[{"tool":"pencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[)";
    for (size_t i = 0; i < n; ++i)
      text += (i ? ", [" : "[") + std::to_string(i) + ".5,\n" + std::to_string(i % 97) + "]";
    text += R"(],"pressures":[)";
    for (size_t i = 0; i < n; ++i) text += (i ? "," : "") + std::to_string(i % 10) + ".25";
    text += R"(]}],"images":[],"groupParents":[],"pins":[],"threads":[]})";

    // The text is built before counting starts, which leaves the reading as the work measured, and
    // the count ends before the checks below run.
    heap_support::HeldBytes::begin();
    auto sheet = SheetV1::from_json(text);
    const size_t most = heap_support::HeldBytes::end();
    ASSERT_TRUE(sheet.ok()) << sheet.error().message();
    const StrokeV1& stroke = sheet->strokes.at(0);
    ASSERT_EQ(stroke.points.size(), n);
    ASSERT_EQ(stroke.pressures->size(), n);
    EXPECT_EQ(stroke.points.back(), (Spot{double(n - 1) + 0.5, double((n - 1) % 97)}));
    EXPECT_EQ(stroke.pressures->back(), double((n - 1) % 10) + 0.25);
    // Room for the lists and the rest of the record, little more.
    EXPECT_EQ(stroke.points.capacity(), n);
    EXPECT_EQ(stroke.pressures->capacity(), n);
    // If a Spot is 16 bytes, 262145 points and pressures take 262145 * 24 = 6291480 bytes. A
    // sixteenth of that and 64 KiB on top allow 6750233, well under what the last doubling of the
    // points alone would hold, 786432 * 16 = 12582912. The 64 KiB matter for the short stroke,
    // whose sixteenth is about 6 KB.
    const size_t lists = n * (sizeof(Spot) + sizeof(double));
    EXPECT_LE(most, lists + lists / 16 + (size_t(64) << 10));
  }
#endif
}

// A line of very many points is read a share at a time on several threads: it reads as in order,
// and a fault anywhere in it fails where reading in order fails, at the same line and column.
TEST(SheetRecord, AVeryLongStrokeReadsAsInOrderAndFailsWhereItFails) {
  const size_t n = 700'001;
  const std::string head =
      R"({"id":"6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8","created":"c","modified":"m","canvasSize":[1,2],)"
      R"("strokes":[{"tool":"pencil","color":{"r":0,"g":0,"b":0,"a":1},"points":[)";
  const std::string tail = R"(]}],"images":[],"groupParents":[],"pins":[],"threads":[]})";
  std::string points;
  std::vector<size_t> starts;
  for (size_t i = 0; i < n; ++i) {
    if (i) points += ", ";
    // Remembers where the element's bracket begins, past the separator, so that the damages below
    // can be aimed at one element in a text of millions of characters.
    starts.push_back(points.size());
    points += "[" + std::to_string(i) + ".5,\n" + std::to_string(i % 97) + "]";
  }
  auto sheet = SheetV1::from_json(head + points + tail);
  ASSERT_TRUE(sheet.ok()) << sheet.error().message();
  const std::vector<Spot>& read = sheet->strokes.at(0).points;
  ASSERT_EQ(read.size(), n);
  EXPECT_EQ(read.capacity(), n);
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(read[i], (Spot{double(i) + 0.5, double(i % 97)})) << i;

  // element picks the place of the fault: near the end, near the start or around the middle. A
  // from that starts with a comma is the separator, which begins two characters before the
  // element's bracket; .5 is looked for inside the element itself.
  struct Damage {
    const char* what;
    size_t element;
    std::string from, to;
  } damages[] = {
      {"a letter for a number, late", n - 10, ".5", ".x"},
      {"a letter for a number, early", 5000, ".5", ".x"},
      {"a missing comma mid-way", n / 2, ", [", " ["},
      {"a comma doubled", 2 * n / 3, ", [", ",, ["},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string damaged = points;
    // The element's own text from its start, or from the separator before it.
    const size_t at = damaged.find(d.from, d.from[0] == ',' ? starts[d.element] - 2 : starts[d.element]);
    damaged.replace(at, d.from.size(), d.to);
    const std::string text = head + damaged + tail;
    // The generic parser supplies the expected error, so no place has to be worked out by hand.
    // Every point holds a line break, so the line number is put to the test as well as the column.
    auto whole = json::parse(text);
    ASSERT_FALSE(whole.ok());
    auto failed = SheetV1::from_json(text);
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().message().find(whole.error().text()), std::string::npos)
        << failed.error().message() << " / " << whole.error().text();
  }
  // Cut short within its last share.
  const std::string short_text = head + points.substr(0, points.size() - 3);
  // The last point is [700000.5, then a line break, then 48 and a bracket, as 700000 % 97 is 48.
  // Losing 3 characters ends the text right after the line break, with the second coordinate
  // missing.
  auto cut = SheetV1::from_json(short_text);
  ASSERT_FALSE(cut.ok());
  const std::string where = json::parse(short_text).error().text();
  EXPECT_NE(cut.error().message().find(where), std::string::npos) << cut.error().message() << " / " << where;
}

TEST(SheetRecord, EmptySheetLayout) {
  SheetV1 sheet;
  sheet.id = uuid_of("6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8");
  sheet.created = sheet.modified = "2025-03-04T09:07:00Z";
  sheet.canvas_size = {1200, 800};
  // Empty lists are written as [] on one line, while the absent name is left out: a sheet without
  // one of its lists wouldn't read.
  EXPECT_EQ(
      sheet.to_json(),
      "{\n  \"canvasSize\": [\n    1200.0,\n    800.0\n  ],\n  \"created\": \"2025-03-04T09:07:00Z\",\n"
      "  \"groupParents\": [],\n  \"id\": \"6F1C2B9A-0D3E-4A57-9B88-21C4E5F6A7B8\",\n  \"images\": [],\n"
      "  \"modified\": \"2025-03-04T09:07:00Z\",\n  \"pins\": [],\n  \"strokes\": [],\n  \"threads\": []\n}");
  auto back = SheetV1::from_json(sheet.to_json());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, sheet);
}

// A save writes the text through a cache of each stroke's text; over any run of edits its bytes
// must be those of the whole writer, down to -0, tiny and huge numbers and strokes sharing a key,
// also when the cache is told which strokes stayed as they were at their places.
TEST(SheetTextCache, WritesTheBytesOfTheWholeWriterThroughAnyEdits) {
  const std::string golden = read_file(VOVA_SOURCE_DIR "/core/tests/records_sheet_golden.json");
  auto start = SheetV1::from_json(golden);
  ASSERT_TRUE(start.ok()) << start.error().message();
  const std::vector<StrokeV1> kinds = start->strokes;
  const double odd[] = {0.0,        -0.0,     1e-7,   0.00001, 1e21, 1e16,
                        1e15 + 0.5, -123.456, 5e-324, 1.0 / 3, NAN,  INFINITY};
  // The fixed seed repeats the choice of edits from run to run, though the distribution may draw
  // differently in another standard library. pick needs n above 0, as n - 1 would otherwise wrap
  // to the largest size_t.
  std::mt19937 random(17);
  auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(random)); };
  // A quarter of the draws come from odd; the rest are multiples of an eighth from -100 to
  // 149.875.
  auto number = [&] { return pick(4) == 0 ? odd[pick(std::size(odd))] : double(pick(2000)) / 8 - 100; };
  // Numbers that always write: the sheet is mended below only where `number` goes.
  auto finite = [&] {
    const double v = number();
    return std::isfinite(v) ? v : -0.0;
  };
  // Makes one random edit and leaves the stroke's key alone, so a stroke comes back under the same
  // key with other text. Some draws change nothing, such as a point edit in a stroke without
  // points. Of the members given number(), z is optional and is left out when not finite; a bad
  // number in points, pressures, the tie's seed or the color's a makes the sheet unwritable.
  auto change = [&](StrokeV1& stroke) {
    switch (pick(17)) {
      case 0:
        if (!stroke.points.empty()) stroke.points[pick(stroke.points.size())].x = number();
        break;
      case 1:
        stroke.points.push_back({number(), number()});
        break;
      case 2:
        if (stroke.pressures && pick(3) == 0) {
          stroke.pressures.reset();
        } else {
          if (!stroke.pressures) stroke.pressures.emplace();
          stroke.pressures->push_back(number());
        }
        break;
      case 3:
        stroke.z = pick(3) == 0 ? std::nullopt : std::optional<double>(number());
        break;
      case 4:
        stroke.color.a = number();
        break;
      case 5:
        stroke.text =
            pick(2) ? std::optional<std::string>("é \"q\"\n" + std::to_string(pick(9))) : std::nullopt;
        break;
      case 6:
        stroke.tie = kinds[8].tie;
        stroke.tie->seed = number();
        break;
      case 7:
        stroke.group = pick(2) ? std::optional<Uuid>(Uuid::random()) : std::nullopt;
        break;
      case 8:
        stroke.size = pick(3) == 0 ? std::nullopt : std::optional<double>(finite());
        break;
      case 9:
        stroke.sticker =
            pick(2) ? std::optional<std::string>("star" + std::to_string(pick(3))) : std::nullopt;
        break;
      case 10:
        stroke.angle = finite();
        break;
      case 11:
        (pick(2) ? stroke.font_size : stroke.wrap) =
            pick(3) == 0 ? std::nullopt : std::optional<double>(finite());
        break;
      case 12:
        stroke.fill = pick(2) ? std::optional<std::string>(pick(2) ? "solid" : "hatched") : std::nullopt;
        break;
      case 13:
        stroke.note =
            pick(3) == 0
                ? Boxed<StickyNoteV1>()
                : Boxed<StickyNoteV1>(StickyNoteV1{{1, 0.9, finite(), 1},
                                                   {finite(), 40},
                                                   pick(2) ? std::optional<bool>(true) : std::nullopt});
        break;
      case 14:
        stroke.area = pick(3) == 0 ? std::nullopt : std::optional<AreaV1>(AreaV1{{finite(), finite()}});
        break;
      case 15:
        if (stroke.tie) stroke.tie->head = pick(2) ? std::optional<bool>(pick(2) == 0) : std::nullopt;
        break;
      default:
        stroke.tool = pick(2) ? "pen" : "highlighter";
    }
  };
  SheetV1 sheet = *start;
  SheetTextCache cache;
  std::string text;
  // Told, per stroke, whether it is the one at its place in the sheet it wrote last.
  SheetTextCache told;
  std::string told_text;
  SheetV1 last;
  // The same, its text left in pieces, of which those of kept strokes must outlast the write.
  SheetTextCache composing;
  auto composed = [&] {
    std::string joined;
    for (std::string_view piece : composing.pieces()) joined.append(piece);
    return joined;
  };
  // The same in the compact layout, told it now and then as a sheet read from another file is.
  SheetTextCache compact;
  std::string compact_text;
  compact.set_layout(json::Layout::Compact);
  // Strokes are compared by their written text, because == would call 0.0 and -0.0 the same though
  // they are written differently.
  auto stroke_text = [](const StrokeV1& stroke) {
    return json::write_text(stroke, json::Layout::Compact, json::KeyOrder::Declared);
  };
  size_t kept = 0;
  // Flags the strokes whose text equals that of the stroke at the same index in last; places
  // beyond the end of last count as changed. After an insert at place 0, stroke 1 is compared with
  // the former stroke 1, not with itself. Both caches get the same flags, so they have to be given
  // the same run of sheets.
  auto write_told = [&] {
    std::vector<bool> unchanged(sheet.strokes.size());
    for (size_t i = 0; i < unchanged.size(); ++i)
      unchanged[i] = i < last.strokes.size() && stroke_text(sheet.strokes[i]) == stroke_text(last.strokes[i]);
    kept += size_t(std::count(unchanged.begin(), unchanged.end(), true));
    auto composed = composing.compose(sheet, &unchanged);
    // Replaced whether or not the write succeeds, so after a refusal the next flags compare with
    // the refused sheet, and a stroke mended since then counts as changed.
    last = sheet;
    auto written = told.write(sheet, told_text, &unchanged);
    EXPECT_EQ(composed.ok(), written.ok());
    return written;
  };
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const size_t n = sheet.strokes.size();
    // An empty sheet can only gain a stroke, since the other edits call pick(n). Two of the six
    // choices add a stroke and one removes one, so 400 steps add about 400 / 6, or 66, to the 12
    // it starts with.
    switch (n == 0 ? 0 : pick(6)) {
      case 0: {
        StrokeV1 stroke = kinds[pick(kinds.size())];
        // A fresh key, or now and then none, so that strokes without a key go through the caches
        // too.
        stroke.key = pick(8) == 0 ? std::nullopt : std::optional<Uuid>(Uuid::random());
        sheet.strokes.insert(sheet.strokes.begin() + ptrdiff_t(pick(n + 1)), stroke);
        break;
      }
      case 1:
      case 2:
        change(sheet.strokes[pick(n)]);
        break;
      case 3:
        sheet.strokes.erase(sheet.strokes.begin() + ptrdiff_t(pick(n)));
        break;
      case 4:
        std::swap(sheet.strokes[pick(n)], sheet.strokes[pick(n)]);
        break;
      default: {
        // Another stroke under a key already on the sheet.
        StrokeV1 twin = sheet.strokes[pick(n)];
        // twin is a copy, so it has the original's key while its text usually differs. A lookup by
        // key alone would give one of them the other's text.
        change(twin);
        sheet.strokes.push_back(twin);
      }
    }
    if (pick(10) == 0) sheet.name = "n" + std::to_string(step);
    // The reference for this step, written from the sheet alone. The caches must agree with it on
    // success or refusal first, and then on the bytes.
    auto whole = sheet.to_readable_json();
    auto cached = cache.write(sheet, text);
    ASSERT_EQ(cached.ok(), whole.ok());
    if (pick(40) == 0) {
      // Back and forth: nothing written in one layout is taken for the other's.
      compact.set_layout(json::Layout::Pretty);
      ASSERT_EQ(compact.write(sheet, compact_text).ok(), whole.ok());
      if (whole.ok()) ASSERT_EQ(compact_text, *whole);
      compact.set_layout(json::Layout::Compact);
    }
    ASSERT_EQ(compact.write(sheet, compact_text).ok(), whole.ok());
    ASSERT_EQ(write_told().ok(), whole.ok());
    if (!whole.ok()) {
      // A refusal has to look the same from outside: the same message, and no pieces left from an
      // earlier write that could be taken for this sheet's.
      EXPECT_EQ(cached.error().message(), whole.error().message());
      EXPECT_TRUE(composing.pieces().empty());
      // A sheet that can't be written is mended before the next step.
      for (StrokeV1& stroke : sheet.strokes) {
        // The mended sheet gets one further edit before it is written on the next step, so the
        // caches meet strokes that changed since a failed write.
        for (Spot& p : stroke.points) p = {std::isfinite(p.x) ? p.x : 1, std::isfinite(p.y) ? p.y : 1};
        if (stroke.pressures)
          for (double& v : *stroke.pressures) v = std::isfinite(v) ? v : 0.5;
        if (stroke.tie && !std::isfinite(stroke.tie->seed)) stroke.tie->seed = 2;
        if (!std::isfinite(stroke.color.a)) stroke.color.a = 1;
      }
      continue;
    }
    ASSERT_EQ(text, *whole);
    ASSERT_EQ(told_text, *whole);
    ASSERT_EQ(composed(), *whole);
    ASSERT_EQ(compact_text, json::write_text(sheet, json::Layout::Compact, json::KeyOrder::Sorted));
  }
  EXPECT_GT(sheet.strokes.size(), 20u);
  EXPECT_GT(kept, 2000u) << "strokes taken by their places";
  // Equal as numbers, yet written apart.
  sheet.strokes[0].points.assign(1, Spot{0.0, 1.0});
  // Fills the cache with the text for 0.0. After the sign flips, the next write would return the
  // old text if the cache compared points with ==.
  ASSERT_TRUE(cache.write(sheet, text).ok());
  sheet.strokes[0].points[0].x = -0.0;
  ASSERT_TRUE(cache.write(sheet, text).ok());
  EXPECT_EQ(text, sheet.to_json());
}

}  // namespace records_sheet_test
}  // namespace core
