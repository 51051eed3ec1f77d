/*
 * Checks the text side of a sheet: its Markdown, the list of its things, and the cycle that offers
 * handwriting for reading and merges the readings into a file. Golden tests compare with stored
 * fixtures byte for byte, while the service tests look at refusals and ids. The handwriting tests
 * pass the file text from one merge into the next call, since that text is what decides which
 * pieces still need reading. Two of them also make sure that results kept between calls never show
 * in the answers.
 */
#include "service/sheet_text.h"
#include "common/testing/command_output.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "core/records/handwriting.h"
#include "service/sheet_files.h"
#include "service/tests/sample_sheets.h"

namespace service {
namespace sheet_text_test {

namespace fs = std::filesystem;

// Points into the source tree and not the build folder, so golden texts written anew land where
// the fixtures are kept.
const fs::path kFixtures = fs::path(VOVA_SOURCE_DIR) / "service/tests/sheet_md";

// Binary mode keeps line ends as they are stored. A file that can't be opened reads as an empty
// string.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Fixture ids repeat a small number in hexadecimal: id(21) is
// 00000015-0000-4000-8000-000000000015. The text is 36 characters long, so it fits the buffer with
// its closing zero.
std::string id(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012X", n, n);
  return text;
}

using vova_testing::command_output;

// One fixture folder and the arguments its Markdown was made with. The boxes are keyed by the id
// text of a thing and are handed over as they are.
struct Golden {
  const char* folder;
  int32_t offset;
  std::map<std::string, core::Frame> boxes;
};

// Set VOVA_WRITE_GOLDEN=1 to write the texts anew after a deliberate change, then read the diff.
TEST(SheetTextGolden, SheetMarkdownMatchesTheFixturesByteForByte) {
  // The box under "x" belongs to no id and must leave no trace in the text.
  const Golden goldens[] = {
      {"every_kind", 0, {{id(2), {300, 690, 120.4, 24}}, {"x", {0, 0, 1, 1}}}},
      {"handwriting", 3600, {}},
      {"empty", 100000, {}},
      {"one_pen_stroke", -93599, {}},
  };
  for (const Golden& g : goldens) {
    fs::path folder = kFixtures / g.folder;
    auto text = sheet_markdown(read(folder / "sheet.json"), g.boxes, folder.string(), g.offset);
    ASSERT_TRUE(text.ok()) << g.folder << ": " << text.error().message;
    // The temporary stream closes at the end of this statement, so the comparison below already
    // reads the new file. With the variable set, the run therefore compares the text with itself.
    if (std::getenv("VOVA_WRITE_GOLDEN")) std::ofstream(folder / "sheet.md", std::ios::binary) << *text;
    EXPECT_EQ(*text, read(folder / "sheet.md")) << g.folder;
  }
}

TEST(SheetTextGolden, CommonMarkReadsHeadingQuotesAndPathsWithSpaces) {
  // The outside parser is optional: where its version line doesn't come back, the test is skipped
  // and not failed.
  if (!command_output("cmark-gfm --version 2>/dev/null")->starts_with("cmark-gfm")) {
    GTEST_SKIP() << "cmark-gfm is not installed; scripts/setup installs it";
  }
  // This parses the stored sheet.md, not freshly made text, so it speaks for the current output
  // only while the golden test above holds. The path is quoted for the shell because a source
  // folder may contain spaces.
  auto xml = command_output("cmark-gfm -t xml '" + (kFixtures / "every_kind/sheet.md").string() + "'");
  ASSERT_TRUE(xml);
  EXPECT_NE(xml->find("<heading level=\"1\">\n    <text xml:space=\"preserve\">Every kind</text>"),
            std::string::npos)
      << *xml;
  EXPECT_NE(xml->find("<block_quote>"), std::string::npos);
  // The whole destination must survive with its space; a bare path would end at "files/notes".
  EXPECT_NE(xml->find("<link destination=\"files/notes v2.txt\""), std::string::npos) << *xml;
  EXPECT_NE(xml->find("<image destination=\"pictures/" + id(21) + ".png\""), std::string::npos) << *xml;
  EXPECT_NE(xml->find("<link destination=\"https://example.org/x\""), std::string::npos) << *xml;
}

TEST(SheetTextService, UnreadableSheetFailsAndBadBoxKeysAreDropped) {
  // "{" is cut off JSON, and each of the four entry points must answer it with an error.
  EXPECT_FALSE(sheet_markdown("{", {}, std::nullopt, 0));
  EXPECT_FALSE(sheet_things("{", {}, std::nullopt));
  EXPECT_FALSE(handwriting_pieces("{", std::nullopt));
  EXPECT_FALSE(merge_handwriting("{", std::nullopt, {}));

  std::string json = read(kFixtures / "every_kind/sheet.json");
  core::Frame moved{1, 2, 3, 4};
  // The two calls differ only in the entry keyed "x", so equal results show that it was dropped
  // without disturbing the valid one.
  auto with_bad = sheet_things(json, {{"x", {9, 9, 9, 9}}, {id(16), moved}}, std::nullopt);
  auto without = sheet_things(json, {{id(16), moved}}, std::nullopt);
  ASSERT_TRUE(with_bad && without);
  EXPECT_EQ(*with_bad, *without);
  auto link =
      std::find_if(without->begin(), without->end(), [](const SheetThing& t) { return t.id == id(16); });
  ASSERT_NE(link, without->end());
  // The box handed in becomes the frame of the link.
  EXPECT_EQ(link->frame, moved);
  EXPECT_EQ(link->kind, "link");
  // The label is wrapped in curly quotes given as UTF-8 bytes. The literal is split after \x9C
  // because the "a" that follows would be read as part of the escape.
  EXPECT_EQ(link->label,
            "link \xE2\x80\x9C"
            "a]b\xE2\x80\x9D");
}

TEST(SheetTextService, SheetThingsCarryUpperCaseIdsAndGroups) {
  auto sheet = testing::whole_seconds(true);
  auto things = sheet_things(sheet_to_json(sheet), {}, std::nullopt);
  ASSERT_TRUE(things);
  ASSERT_FALSE(things->empty());
  for (const SheetThing& t : *things) {
    // Parsing and printing an id gives its standard form, so this holds only if the id was already
    // in that form.
    EXPECT_EQ(t.id, core::Uuid::parse(t.id)->to_string());
    if (t.group) {
      EXPECT_EQ(*t.group, core::Uuid::parse(*t.group)->to_string());
    }
  }
  core::doc::CoreSheet bare;
  bare.id = core::Uuid::random();
  // A sheet without nodes is a valid one with an empty list, not a failure.
  EXPECT_TRUE(sheet_things(sheet_to_json(bare), {}, std::nullopt)->empty());
}

// The application's cycle: ask for pieces, read them, merge the readings, ask again.
TEST(SheetTextHandwriting, ReadingsMergedLeaveNothingToRead) {
  std::string json = read(kFixtures / "handwriting/sheet.json");
  auto pieces = handwriting_pieces(json, std::nullopt);
  ASSERT_TRUE(pieces);
  ASSERT_EQ(pieces->size(), 2u);
  // The four strokes form two pieces, 1 with 2 and 3 with 4. The readings below have to name the
  // same sets to count.
  EXPECT_EQ(pieces->at(0).strokes, (std::vector<std::string>{id(1), id(2)}));
  EXPECT_EQ(pieces->at(1).strokes, (std::vector<std::string>{id(3), id(4)}));
  EXPECT_EQ(pieces->at(0).frame, (core::Frame{97, 497, 66, 18}));

  std::vector<ReadWriting> read_now;
  for (const WritingPiece& p : *pieces) read_now.push_back(ReadWriting{p.strokes, "words"});
  // Once the unusable id is left out, this reading covers stroke 3 alone. The piece is 3 with 4,
  // so the reading is not kept and the file ends up with two writings.
  read_now.push_back(ReadWriting{{"not an id", id(3)}, "half"});  // no piece is stroke 3 alone
  auto file = merge_handwriting(json, std::nullopt, read_now);
  ASSERT_TRUE(file);
  // With both pieces read, the same sheet offers nothing more.
  EXPECT_TRUE(handwriting_pieces(json, *file)->empty());
  auto kept = core::Kept::from_json(*file);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->writings.size(), 2u);

  // A reading repeated is kept once, and a new reading replaces the old one of its piece.
  auto again =
      merge_handwriting(json, *file, {ReadWriting{{id(2), id(1)}, "new"}, ReadWriting{{id(1), id(2)}, "x"}});
  ASSERT_TRUE(again);
  kept = core::Kept::from_json(*again);
  ASSERT_EQ(kept->writings.size(), 2u);
  // The strokes were named as 2, 1 and still matched their piece. Of the two readings handed over
  // for it the first one stays, so "x" is dropped.
  EXPECT_EQ(kept->writings[0].words, "new");
  EXPECT_EQ(kept->writings[1].words, "words");

  EXPECT_EQ(*merge_handwriting(json, std::nullopt, {}), "{\n  \"writings\": []\n}");
  // Known text that is broken counts as no readings at all, so the result is the same empty file
  // as without any.
  EXPECT_EQ(*merge_handwriting(json, "[1,2", {}), "{\n  \"writings\": []\n}");
}

TEST(SheetTextHandwriting, AWritingJoinedByANewStrokeIsOfferedAgain) {
  std::string json = read(kFixtures / "handwriting/sheet.json");
  auto file = merge_handwriting(json, std::nullopt, {ReadWriting{{id(1), id(2)}, "hello"}});
  ASSERT_TRUE(file);
  auto sheet = sheet_from_json(json);
  ASSERT_TRUE(sheet);
  // A stroke between the two pieces joins them into one.
  auto grown = *sheet;
  // Copying an existing node keeps its pen and height on the sheet, so only id, position and
  // points need changing.
  auto bridge = grown.nodes.front();
  bridge.id = core::Uuid::random();
  bridge.x = 165;
  // The line runs from x 165 to 395. It starts 2 beyond the first piece, whose frame ends at 97 +
  // 66 = 163, and reaches across to the second.
  std::get<core::doc::Stroke>(bridge.body).points = {{0, 0}, {230, 0}};
  grown.nodes.push_back(bridge);
  std::string grown_json = sheet_to_json(grown);
  auto pieces = handwriting_pieces(grown_json, *file);
  ASSERT_TRUE(pieces);
  ASSERT_EQ(pieces->size(), 1u);
  // 2 + 2 strokes and the bridge make one piece of 5.
  EXPECT_EQ(pieces->front().strokes.size(), 5u);
  // The reading "hello" was for strokes 1 and 2, which no longer form a piece by themselves, so
  // merging drops it even though no new reading takes its place.
  EXPECT_EQ(*merge_handwriting(grown_json, *file, {}), "{\n  \"writings\": []\n}");
}

// The application's cycle after each of a run of edits, through the grouping kept from the save
// before, against the text interface asked afresh: the same pieces to read and the same file.
TEST(SheetTextHandwriting, KeptGroupingGivesWhatAFreshOneGivesThroughEdits) {
  auto sheet = sheet_from_json(read(kFixtures / "handwriting/sheet.json")).value();
  // A copy and not a reference, because the edits below grow, rotate and shorten the list it comes
  // from.
  const core::doc::CoreNode pattern = sheet.nodes.front();
  auto line = [&](double x, double y) {
    core::doc::CoreNode node = pattern;
    node.id = core::Uuid::random();
    node.x = x, node.y = y;
    return node;
  };
  struct Edit {
    const char* name;
    std::function<void()> apply;
  };
  // The edits add up: each works on the sheet the ones before it left, so positions such as
  // nodes[1] depend on this order.
  const Edit edits[] = {
      {"as it is", [] {}},
      {"lines on top",
       [&] {
         for (double x : {100.0, 180.0, 600.0}) sheet.nodes.push_back(line(x, 500));
       }},
      {"a line joining two pieces", [&] { sheet.nodes.push_back(line(165, 505)); }},
      {"one moved away", [&] { sheet.nodes[1].x += 400; }},
      {"one removed", [&] { sheet.nodes.erase(sheet.nodes.begin() + 2); }},
      {"one brought to the top",
       [&] { std::rotate(sheet.nodes.begin(), sheet.nodes.begin() + 1, sheet.nodes.end()); }},
      {"grouped", [&] { sheet.nodes[0].group = core::Uuid::random(); }},
  };
  // Starts without a file; after that, each round goes by the file merged in the round before.
  std::optional<std::string> known;
  for (const Edit& edit : edits) {
    edit.apply();
    SheetHandwriting grouped = sheet_handwriting(sheet, known);
    std::vector<core::Writing> read;
    for (const auto& piece : grouped.to_read)
      read.push_back({piece.keys, "piece of " + std::to_string(piece.keys.size())});
    // Must run before the two calls below, which replace what is kept from this sheet; afterwards
    // the merge would no longer test the kept grouping.
    std::string merged = merge_handwriting(grouped, known, read);

    (void)core::writing::grouping(core::doc::CoreSheet{});  // nothing kept from before
    (void)core::writing::read_known("");
    std::string json = sheet_to_json(sheet);
    auto fresh = handwriting_pieces(json, known);
    ASSERT_TRUE(fresh);
    // The loop below pairs the pieces by index, so their numbers have to agree before it starts.
    ASSERT_EQ(fresh->size(), grouped.to_read.size()) << edit.name;
    std::vector<ReadWriting> read_text;
    for (size_t i = 0; i < fresh->size(); ++i) {
      // Brings the kept piece into the form of the text interface, with ids as text, so that
      // strokes and frame are compared in one go.
      WritingPiece kept;
      for (const core::Uuid& key : grouped.to_read[i].keys) kept.strokes.push_back(key.to_string());
      kept.frame = grouped.to_read[i].box;
      EXPECT_EQ(kept, fresh->at(i)) << edit.name << " piece " << i;
      read_text.push_back({fresh->at(i).strokes, read[i].words});
    }
    // Both ways receive the same words for the same pieces, so the two files must match to the
    // byte.
    EXPECT_EQ(merged, merge_handwriting(json, known, read_text).value()) << edit.name;
    known = merged;
  }
}

// The readings of handwriting.json are kept between calls while its text stays: a file that
// changes, or changes back, is what sheet.md and the next merge go by.
TEST(SheetTextHandwriting, AChangedFileIsReadAgain) {
  const fs::path fixture = kFixtures / "handwriting";
  const std::string json = read(fixture / "sheet.json");
  // The process id in the name keeps test runs going on at the same time out of each other's
  // folder.
  const fs::path folder =
      fs::path(::testing::TempDir()) / ("changed_handwriting." + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  auto file = [&](const std::string& words) {
    return merge_handwriting(json, std::nullopt, {ReadWriting{{id(1), id(2)}, words}}).value();
  };
  // The stream is a temporary, closed at the end of its statement, so the file is complete before
  // the Markdown is made. Sheet, folder and offset stay the same between calls, which leaves the
  // file's words as the only thing that can change the result.
  auto markdown = [&](const std::string& known) {
    std::ofstream(folder / "handwriting.json", std::ios::binary | std::ios::trunc) << known;
    return sheet_markdown(json, {}, folder.string(), 3600).value();
  };
  const std::string first = file("first words"), second = file("second words");
  const std::string before = markdown(first);
  EXPECT_NE(before.find("> first words"), std::string::npos);
  EXPECT_EQ(markdown(first), before);
  const std::string after = markdown(second);
  EXPECT_NE(after.find("> second words"), std::string::npos);
  EXPECT_EQ(after.find("first words"), std::string::npos);
  // Going back to the first text must give the first Markdown again, and not what was kept from
  // the second.
  EXPECT_EQ(markdown(first), before);
  // The fixture's own file, read afresh after the others, still gives the fixture's sheet.md.
  EXPECT_EQ(markdown(read(fixture / "handwriting.json")), read(fixture / "sheet.md"));

  // The steps around a reading go by the text they are handed, whatever was asked before.
  EXPECT_TRUE(handwriting_pieces(json, first)->size() == 1u);
  // A file without readings leaves both pieces to read, while the one above already covers strokes
  // 1 and 2 and leaves one.
  EXPECT_TRUE(handwriting_pieces(json, "{}")->size() == 2u);
  // Merging nothing new into a file whose writings still match gives its text back unchanged.
  // Asking with the second text and then the first shows that neither call answers from the other.
  EXPECT_EQ(*merge_handwriting(json, second, {}), second);
  EXPECT_EQ(*merge_handwriting(json, first, {}), first);
  fs::remove_all(folder);
}

}  // namespace sheet_text_test
}  // namespace service
