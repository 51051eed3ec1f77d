/*
 * Checks the text written for a sheet, from its small parts (time stamps, quotes, link labels,
 * thread lines) up to the whole of sheet_markdown. The tests of the parts compare fixed inputs
 * with exact strings or counts. The two tests of the whole write a handwriting.json into a
 * temporary folder of their own, since sheet_markdown takes the readings from the folder it is
 * given. One of them also depends on what the writing code keeps between calls, so the order of
 * its calls matters.
 */
#include "core/text/sheet_markdown.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>

#include "core/doc/shape_keys.h"
#include "core/tests/sheet_fixtures.h"
#include "core/writing/writings.h"

namespace core::text {
namespace text_sheet_markdown_test {

TEST(TextUtcStamp, WholeSecondsInUtc) {
  // Fractions round down, not towards zero: -0.5 is the last second of 1969. The range runs from
  // the start of year -9999 to the end of 9999, both included; one second beyond either end, like
  // NaN and infinity, gives the stamp of time 0. Years are padded to four characters with the sign
  // counted, so year -5 is "-005".
  const std::pair<double, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1.9, "1970-01-01T00:00:01Z"},
      {-0.5, "1969-12-31T23:59:59Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "1970-01-01T00:00:00Z"},
      {std::nan(""), "1970-01-01T00:00:00Z"},
      {std::numeric_limits<double>::infinity(), "1970-01-01T00:00:00Z"},
      {-30610224000, "1000-01-01T00:00:00Z"},
      {-30641760000, "0999-01-01T00:00:00Z"},
      {-62324985600, "-005-01-01T00:00:00Z"},
      {-377705116800, "-9999-01-01T00:00:00Z"},
      {-377705116801, "1970-01-01T00:00:00Z"},
      {1741939500.75, "2025-03-14T08:05:00Z"},
  };
  for (const auto& [seconds, stamp] : cases) EXPECT_EQ(utc_stamp(seconds), stamp) << seconds;
}

TEST(TextQuoteLines, EveryLineFeedEndsALine) {
  // A carriage return before a line feed goes with it, and the final line feed leaves one more
  // empty line. Empty lines become a bare ">" with no space after it.
  EXPECT_EQ(quote_lines("a\r\n\r\nb\n"), (std::vector<std::string>{"> a", ">", "> b", ">"}));
  EXPECT_EQ(quote_lines(""), (std::vector<std::string>{">"}));
  // A carriage return alone ends no line and stays in the text.
  EXPECT_EQ(quote_lines("one\rtwo"), (std::vector<std::string>{"> one\rtwo"}));
}

TEST(TextLinkLabel, TitleLinkOrNeither) {
  struct Case {
    std::optional<std::string> title, link;
    const char* label;
  };
  // The title is trimmed, and its bracket is escaped only when it stands inside a link's brackets.
  // A title of blanks counts as none, so the bare address is shown instead.
  const Case cases[] = {
      {"a]b", "https://x.org/(1)", "[a\\]b](https://x.org/(1))"},
      {" a]b ", std::nullopt, "a]b"},
      {"  ", "https://x.org", "<https://x.org>"},
      {std::nullopt, std::nullopt, "untitled"},
  };
  for (const Case& c : cases) {
    Item thing;
    thing.kind = Kind::Link;
    thing.title = c.title;
    thing.link = c.link;
    EXPECT_EQ(link_label(thing), c.label);
  }
}

TEST(TextThreadLines, LostEndsGiveNoLineAndLaterThreadsStillDo) {
  Item note, link;
  note.kind = Kind::Note;
  note.text = "Buy milk\nand bread";
  link.kind = Kind::Link;
  link.title = "Shop";
  Uuid a = Uuid::random(), b = Uuid::random(), pa = Uuid::random(), pb = Uuid::random(),
       gone = Uuid::random();
  std::map<Uuid, const Item*> things{{a, &note}, {b, &link}};
  // Threads name pins, and pins name things, so an end can be lost at either step. The pin `gone`
  // is known but leads to a thing that isn't in the map.
  std::map<Uuid, Uuid> pins{{pa, a}, {pb, b}, {gone, Uuid::random()}};
  auto thread = [](Uuid from, Uuid to, std::optional<bool> arrow, std::optional<std::string> label) {
    doc::CoreThread t;
    t.from = from, t.to = to, t.arrow = arrow, t.label = label;
    return t;
  };
  // The second thread ends at an unknown pin and the third at a pin without its thing. Both are
  // left out, and the fourth still gets its line.
  auto lines = thread_lines({thread(pa, pb, true, "today"), thread(pa, Uuid::random(), true, std::nullopt),
                             thread(pa, gone, true, std::nullopt), thread(pb, pa, std::nullopt, "")},
                            pins, things);
  // An arrow of true gives a one-way sign and an unset one a two-way sign. A label that is set but
  // empty still prints "()". The literals are split before "Buy" because B is a hex digit and
  // would be read as part of the \x9C escape.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "- sticky note \xE2\x80\x9C"
                       "Buy milk\xE2\x80\x9D \xE2\x86\x92 link \xE2\x80\x9CShop\xE2\x80\x9D (today)",
                       "- link \xE2\x80\x9CShop\xE2\x80\x9D \xE2\x86\x94 sticky note \xE2\x80\x9C"
                       "Buy milk\xE2\x80\x9D ()",
                   }));
}

TEST(TextPenStrokes, OnlyPlainPenLinesCount) {
  doc::CoreSheet sheet;
  auto add = [&](auto kind) {
    doc::CoreNode node;
    node.id = Uuid::random();
    doc::Stroke stroke;
    stroke.kind = kind;
    node.body = stroke;
    sheet.nodes.push_back(node);
  };
  add(doc::Ink{});
  add(doc::Ink{std::string("hatch"), std::nullopt});
  add(doc::Sticker{"star"});
  add(doc::Words{"w", std::nullopt, std::nullopt});
  add(doc::Note{});
  add(doc::Area{});
  sheet.nodes.push_back(doc::CoreNode{Uuid::random(), 0, 0, std::nullopt, doc::Picture{}});
  // Seven nodes went in and six of them are strokes, so being a stroke isn't enough: the kind it
  // holds decides.
  EXPECT_EQ(pen_strokes(sheet), 2u);
}

// sheet.md of a sheet with read handwriting, written after each of a run of edits as saves write
// it, against the same text worked out with nothing kept from before.
TEST(TextSheetMarkdown, EditsGiveTheTextOfAFreshComputation) {
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time from writing over each other's
  // handwriting.json.
  const fs::path folder = fs::temp_directory_path() / ("sheet_md_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // The fixed seed gives the same places and shapes on each run, though the ids still differ.
  std::mt19937 random(3);
  std::uniform_real_distribution<double> place(0, 600), step(-6, 6);
  doc::CoreSheet sheet;
  sheet.id = Uuid::random();
  sheet.name = "Edits";
  auto line = [&] {
    doc::CoreNode node;
    node.id = Uuid::random();
    node.x = place(random), node.y = place(random);
    doc::Stroke stroke;
    stroke.tool = random() % 2 ? "pencil" : "gelPen";
    stroke.size = 1;
    stroke.kind = doc::Ink{};
    // Seven points at most 6 apart each way make a short mark on a field of 600 by 600, so 150 of
    // them form a number of separate pieces.
    std::vector<Spot> points = {{0, 0}};
    for (int i = 0; i < 6; ++i)
      points.push_back({points.back().x + step(random), points.back().y + step(random)});
    stroke.points = points;
    node.body = stroke;
    return node;
  };
  for (int i = 0; i < 150; ++i) sheet.nodes.push_back(line());
  doc::CoreNode note;
  note.id = Uuid::random();
  note.body = doc::Stroke{"gelPen",
                          {},
                          {{0, 0}},
                          std::nullopt,
                          1,
                          std::nullopt,
                          doc::Note{"a note", {}, 100, 80, std::nullopt, std::nullopt}};
  // Placed among the lines rather than on top, so the grouping has to deal with a stroke that
  // isn't ink in the middle of the order.
  sheet.nodes.insert(sheet.nodes.begin() + 20, note);
  // Every piece read as its first key's first letters, as a reading after each save leaves it.
  auto read_all = [&] {
    std::vector<Writing> read;
    for (const writing::Piece& piece : writing::stroke_groups(sheet))
      read.push_back({piece.keys, "words " + piece.keys.front().to_string().substr(0, 4)});
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before sheet_markdown next reads it.
    std::ofstream(folder / "handwriting.json", std::ios::binary)
        << writing::to_json(writing::merge_read(sheet, {}, read));
  };
  // std::get throws if the node at that index holds no stroke, so the edits must pick their
  // indices with that in mind.
  auto stroke = [&](size_t i) -> doc::Stroke& { return std::get<doc::Stroke>(sheet.nodes[i].body); };
  struct Edit {
    const char* name;
    std::function<void()> apply;
    bool read = false;  // the handwriting is read again after it
  };
  // The edits build on one another in this order. Removing or rotating nodes shifts the indices
  // that later edits use, so a new edit in the middle can change what those touch.
  const Edit edits[] = {
      {"first save", [] {}, true},
      {"lines on top",
       [&] {
         for (int i = 0; i < 5; ++i) sheet.nodes.push_back(line());
       }},
      {"read", [] {}, true},
      {"a line on top joins two pieces",
       [&] {
         doc::CoreNode joint = line();
         std::get<doc::Stroke>(joint.body).points = {{0, 0}, {600, 0}};
         sheet.nodes.push_back(joint);
       }},
      {"one moved", [&] { sheet.nodes[30].x += 50; }},
      {"one reshaped",
       [&] {
         sheet_fixtures::EditedPoints(stroke(31).points).push_back({20, 20});
       }},
      {"one removed", [&] { sheet.nodes.erase(sheet.nodes.begin() + 32); }, true},
      {"one to the top",
       [&] { std::rotate(sheet.nodes.begin() + 3, sheet.nodes.begin() + 4, sheet.nodes.end()); }},
      {"grouped", [&] { sheet.nodes[40].group = Uuid::random(); }},
      {"the note moved", [&] { sheet.nodes[20].y -= 300; }},
      {"a zero's sign",
       [&] {
         // -0.0 equals 0.0 when compared but differs in its bits. This shows whether a result kept
         // for the old values is wrongly used again, or the text differs between the two ways of
         // working it out.
         sheet.nodes[50].x = -0.0;
         stroke(50).size = 0;
         sheet_fixtures::EditedPoints points(stroke(50).points);
         for (Spot& p : points) p.x = -0.0;
       },
       true},
      {"a line on top", [&] { sheet.nodes.push_back(line()); }},
  };
  // Set by the first reading and never cleared, as handwriting.json then stays in the folder
  // through the later edits.
  bool any_read = false;
  auto check = [&](const std::string& name) {
    // This call must come first: it uses what the previous check left behind, as a save after an
    // edit would. The calls below then clear that, and the fresh computation in turn leaves the
    // state the next edit starts from.
    std::string kept = sheet_markdown(sheet, {}, folder.string(), 0);
    (void)writing::grouping(doc::CoreSheet{});  // forgets the sheet's strokes
    (void)writing::read_known("");
    std::string fresh = sheet_markdown(sheet, {}, folder.string(), 0);
    EXPECT_EQ(kept, fresh) << name;
    // Two texts that both lost their handwriting would still be equal, so the heading is looked
    // for as well.
    EXPECT_EQ(kept.find("## Handwriting") != std::string::npos, any_read) << name;
  };
  for (const Edit& edit : edits) {
    edit.apply();
    // Checked before any new reading, while handwriting.json still describes the sheet as it was
    // at an earlier edit.
    check(std::string(edit.name) + ", saved");
    if (!edit.read) continue;
    read_all();
    any_read = true;
    check(std::string(edit.name) + ", read");
  }
  fs::remove_all(folder);
}

// A stencil's arrow drawn against a pen stroke was read with it as "\\S": what the stencil draws is
// no handwriting, so only the pen stroke's own reading is listed.
TEST(TextSheetMarkdown, OnlyPenStrokesAreHandwriting) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("sheet_md_shape_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  doc::CoreSheet sheet;
  sheet.id = Uuid::random();
  // Takes points in sheet coordinates, puts the node at the first one and stores the rest relative
  // to it: the head's (48,33) and (60,30) become (0,0) and (12,-3).
  auto line = [&](std::vector<Spot> points, Uuid key) {
    doc::CoreNode node;
    node.id = key;
    node.x = points[0].x, node.y = points[0].y;
    for (Spot& p : points) p = {p.x - node.x, p.y - node.y};
    doc::Stroke stroke;
    stroke.tool = "pencil";
    stroke.size = 1;
    stroke.kind = doc::Ink{};
    stroke.points = points;
    node.body = stroke;
    sheet.nodes.push_back(node);
    return key;
  };
  // The shaft and head get keys from shape_key, which mark them as drawn by a stencil; the pen
  // stroke gets an ordinary random one. The pen starts at (62,28), right by the arrow's tip at
  // (60,30), so nearness alone would group them.
  Uuid shaft = line({{0, 0}, {20, 10}, {40, 20}, {60, 30}}, doc::shape_key());
  Uuid head = line({{48, 33}, {60, 30}, {50, 22}}, doc::shape_key());
  Uuid pen = line({{62, 28}, {70, 40}, {78, 30}, {86, 42}}, Uuid::random());
  // Two readings share the pen stroke: one made with the arrow's parts and one of the stroke
  // alone.
  std::ofstream(folder / "handwriting.json", std::ios::binary)
      << writing::to_json({{{shaft, head, pen}, "\\S"}, {{pen}, "S"}});
  std::string text = sheet_markdown(sheet, {}, folder.string(), 0);
  // The handwriting mark carries the first eight characters of the stroke's id in lower case.
  std::string id = pen.to_string().substr(0, 8);
  std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  // The reading must follow the heading directly, so nothing else may be listed before it.
  EXPECT_NE(text.find("## Handwriting\n\n> S <!-- handwriting " + id + " "), std::string::npos) << text;
  EXPECT_EQ(text.find("\\S"), std::string::npos) << text;
  fs::remove_all(folder);
}

}  // namespace text_sheet_markdown_test
}  // namespace core::text
