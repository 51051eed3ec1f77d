// The agent's workspace and sheet operations on a real controller and sheet folder: what each
// answers, which sheet it finds, and a sheet whose sheet.json no longer reads.
#include <gtest/gtest.h>

#include <sys/uio.h>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <utility>

#include "app/agent/Agent.h"
#include "app/agent/Mcp.h"
#include "app/agent/Tools.h"
#include "app/canvas/CanvasView.h"
#include "app/platform/Fakes.h"
#include "app/sheets/ZazezFolder.h"
#include "app/sheetstore/SheetItems.h"
#include "app/shell/Shortcuts.h"
#include "app/shell/ZazezController.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/qt_support.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/store/files.h"
#include "core/store/limits.h"
#include "service/sheet_files.h"
#include "service/zazez_store.h"

namespace agent {
namespace agent_sheets_test {

// Each test gets its own temporary folder, fake desktop services and an agent, and drives the
// agent directly or through its tool table. A test calls make() first, which installs a sheet
// folder, starts a controller on it and binds the agent to that controller; noteAndSave() then
// puts content on the canvas and writes it to disk. The installed folder is reached through a
// static call rather than a member, so the destructor takes it out again before the next test.
// Members are built in declaration order, and several are handed to the controller, which
// therefore goes first at the end.
class AgentSheets : public ::testing::Test {
 protected:
  AgentSheets() { apptest::ensureApp(); }
  // The controller is reset before the folder is uninstalled, so it never runs down with no folder
  // installed. Both were built from this fixture's defaults and trash, which are destroyed only
  // after this body, so neither must be left behind for the next test.
  ~AgentSheets() override {
    zazez.reset();
    sheets::ZazezFolder::install(nullptr);
  }

  // Puts the fixture in its ordinary state: a chosen folder named Mine, a started controller and a
  // bound agent. The folder is installed before the controller is made and the agent is bound
  // last, after start(). Tests that need an agent without a chosen folder build the pieces
  // themselves instead.
  shell::ZazezController& make() {
    auto folder = std::make_unique<sheets::ZazezFolder>(defaults, dir.path().toStdString(), trash);
    std::filesystem::create_directories(dir.path().toStdString() + "/Mine");
    folder->choose(dir.path().toStdString() + "/Mine");
    // The root is copied out now because the next statement moves the folder away and leaves this
    // pointer null.
    std::string root = folder->root();
    sheets::ZazezFolder::install(std::move(folder));
    zazez = std::make_unique<shell::ZazezController>(
        shell::Desktop{defaults, clock, keys, hotKeys, windows, trash, root});
    zazez->state().setFrames({0, 0, 1440, 875}, {0, 0, 1440, 900});
    zazez->start();
    agent.bind(zazez->agentNeeds());
    return *zazez;
  }

  // A sticky note with `words` on the canvas at `x`, saved; its key.
  sheets::Uuid noteAndSave(const std::string& words, double x) {
    sheets::Stroke stroke;
    stroke.tool = shell::DrawingTool::gelPen;
    stroke.color = {0, 0, 0, 1};
    // A note has a single point, its place, and takes its extent from the size given with it; a
    // line of ink has at least two points in these tests.
    stroke.points = {{x, 0}};
    stroke.text = words;
    stroke.note = sheets::StickyNote{{1, 1, 0.5, 1}, {200, 190}, std::nullopt};
    stroke.key = sheets::Uuid::random();
    zazez->canvas().model.changeStrokes([&](auto& all) { all.push_back(stroke); });
    // The canvas is marked unsaved before saveSheet(), since a sheet with nothing unsaved is not
    // written.
    zazez->canvas().model.setDirty(true);
    EXPECT_TRUE(zazez->saveSheet());
    return *stroke.key;
  }

  // The order matters: defaults takes its file path from dir, so dir has to be built before it.
  // Destruction runs the other way round, which removes the temporary folder after everything that
  // keeps files in it.
  QTemporaryDir dir;
  shell::Defaults defaults{dir.path().toStdString() + "/defaults.json"};
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  std::unique_ptr<shell::ZazezController> zazez;
  Agent agent;
};

// Compact JSON, so that a whole reply can be compared with one string. Expected strings list an
// object's names alphabetically, as in {"h":5,"w":10,"x":16,"y":-1}, whatever order the code under
// test set them in.
std::string text(const json::Value& v) { return json::to_text(v, json::Layout::Compact); }

// Walks the agent through three states: never bound, bound to a controller whose folder nobody
// chose, and bound to a controller that is gone. make() would skip the middle one because it
// chooses a folder.
TEST_F(AgentSheets, NotReadyThenNoFolder) {
  EXPECT_EQ(agent.listWorkspaces().error(), "Vovadavare isn't ready yet. Try again in a moment.");
  auto folder = std::make_unique<sheets::ZazezFolder>(defaults, dir.path().toStdString(), trash);
  sheets::ZazezFolder::install(std::move(folder));
  zazez = std::make_unique<shell::ZazezController>(
      shell::Desktop{defaults, clock, keys, hotKeys, windows, trash, dir.path().toStdString() + "/Zazez"});
  agent.bind(zazez->agentNeeds());
  EXPECT_EQ(agent.newSheet().error(), "Vovadavare has no zazez folder yet: open it and choose one first.");
  // The agent is not unbound here. It has to notice by itself that the controller went, and give
  // the same answer as before it was ever bound.
  zazez.reset();
  EXPECT_EQ(agent.undo().error(), "Vovadavare isn't ready yet. Try again in a moment.") << "the link is weak";
}

TEST_F(AgentSheets, ListingAndFindingSheets) {
  auto& z = make();
  noteAndSave("Older words", 0);
  auto older = z.sheets().current().id;
  // Moves the fake clock on between the two sheets, so the second is the later one and the
  // newest-first order checked below does not rest on a tie.
  clock.advance(5);
  z.newSheet();
  // Two blank lines come first, one empty and one of spaces, so the first words reported have to
  // come from the third line.
  noteAndSave("\n   \nNewer words", 300);
  auto newer = z.sheets().current().id;

  auto all = agent.listSheets(std::nullopt, 50);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0]["id"].as_string(), newer.to_string());
  EXPECT_EQ((*all)[0]["first_words"].as_string(), "Newer words");
  EXPECT_EQ((*all)[0]["on_screen"].as_bool(), true);
  EXPECT_EQ((*all)[1]["on_screen"].as_bool(), false);
  EXPECT_EQ((*all)[1]["things"].as_i64(), 1);
  EXPECT_EQ((*all)[1]["name"].as_string(), "");
  for (auto key :
       {"id", "name", "folder", "created", "modified", "first_words", "things", "pen_strokes", "on_screen"})
    EXPECT_TRUE((*all)[1].if_object()->contains(key)) << key;
  // Together with the loop above, which names nine keys, this pins the entry to exactly those: a
  // key added to the listing fails here.
  EXPECT_EQ(all->at(1).if_object()->size(), 9u);

  // A search is trimmed and ignores case, unlike an id given to findSheet, where a trailing space
  // is kept and makes the id unknown.
  EXPECT_EQ(agent.listSheets(std::string("  OLDER\n"), 50)->size(), 1u);
  EXPECT_EQ(agent.listSheets(std::nullopt, 1)->size(), 1u);
  // A fresh sheet on screen comes first, with no words, even past the limit.
  z.newSheet();
  auto fresh = agent.listSheets(std::nullopt, 0);
  ASSERT_EQ(fresh->size(), 1u);
  EXPECT_EQ((*fresh)[0]["id"].as_string(), z.sheets().current().id.to_string());
  EXPECT_EQ((*fresh)[0]["first_words"].as_string(), "");
  // The blank sheet on screen is listed regardless of the limit, but not regardless of a query: it
  // has no words to match, so a search leaves it out.
  EXPECT_TRUE(agent.listSheets(std::string("nothing like it"), 50)->empty());

  // Finding: none or empty is the sheet on screen, a prefix in any case, no trimming.
  EXPECT_EQ(agent.findSheet(std::string(""), z.agentNeeds())->id, z.sheets().current().id);
  EXPECT_EQ(agent.findSheet(older.to_string().substr(0, 6), z.agentNeeds())->id, older);
  std::string lower = older.to_string();
  for (char& c : lower) c = char(std::tolower(c));
  EXPECT_EQ(agent.findSheet(lower, z.agentNeeds())->id, older);
  EXPECT_EQ(agent.findSheet(older.to_string() + " ", z.agentNeeds()).error(),
            "No sheet with id " + older.to_string() + " . list_sheets shows them.");
  // Both ids are random, so they share a first digit in about one run out of sixteen, and only
  // then can a one-letter prefix be ambiguous. In other runs this check does not apply.
  if (older.to_string()[0] == newer.to_string()[0])
    EXPECT_EQ(agent.findSheet(older.to_string().substr(0, 1), z.agentNeeds()).error(),
              "More than one sheet's id starts with " + older.to_string().substr(0, 1) + ".");
}

// Reads one sheet in brief, in full, through the tool, and from off screen. The brief form gives
// each thing a label and no text, the full form a text and no label plus the Markdown, and the
// picture comes with the brief reading too.
TEST_F(AgentSheets, ReadingASheet) {
  auto& z = make();
  auto first = noteAndSave("First note", 0);
  auto second = noteAndSave("Second note", 400);
  auto id = z.sheets().current().id;

  auto plain = agent.read(std::nullopt, false);
  ASSERT_TRUE(plain) << plain.error();
  const json::Value reply(plain->reply);
  ASSERT_EQ(reply["things"].items().size(), 2u);
  const json::Value& thing = reply["things"].at(0);
  EXPECT_EQ(thing["kind"].as_string(), "note");
  EXPECT_TRUE(thing["label"].is_string());
  EXPECT_FALSE(thing.if_object()->contains("text"));
  std::string shortId(thing["id"].as_string().value_or(""));
  EXPECT_GE(shortId.size(), 8u);
  // Short ids are lower case while Uuid writes upper case, so the short id is raised before
  // comparing. Either note is accepted because nothing here fixes which of them is listed first.
  EXPECT_TRUE(first.to_string().starts_with(QString::fromStdString(shortId).toUpper().toStdString()) ||
              second.to_string().starts_with(QString::fromStdString(shortId).toUpper().toStdString()));
  EXPECT_FALSE(reply.if_object()->contains("threads"));
  EXPECT_TRUE(reply["view"].is_object()) << "the sheet on screen tells its view";
  EXPECT_FALSE(plain->markdown);
  ASSERT_TRUE(plain->picture);
  QImage picture = QImage::fromData(*plain->picture, "PNG");
  EXPECT_EQ(picture.size(), QSize(1440, 1080));

  auto full = agent.read(id.to_string().substr(0, 8), true);
  ASSERT_TRUE(full);
  const json::Value fullReply(full->reply);
  EXPECT_TRUE(fullReply["things"].at(0)["text"].is_string());
  EXPECT_FALSE(fullReply["things"].at(0).if_object()->contains("label"));
  ASSERT_TRUE(full->markdown);
  EXPECT_NE(full->markdown->find("Second note"), std::string::npos);

  // Through the tool: the Markdown first, then the JSON, then the picture unless refused.
  auto table = toolTable(agent);
  auto readSheet =
      std::find_if(table.begin(), table.end(), [](const Tool& t) { return t.name == "read_sheet"; });
  json::Array content;
  readSheet->run(Args{json::Object{{"full", true}}}, [&](ToolAnswer a) { content = *a; });
  // The tool may answer later through the event loop, so events have to be processed for the
  // answer to arrive. The loop gives up after 24,000 rounds of 5 ms, at least two minutes. Empty
  // content can stand for "not answered yet" because an answer carries at least one item.
  for (int i = 0; i < 24'000 && content.empty(); ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(5);
  }
  ASSERT_EQ(content.size(), 3u);
  EXPECT_EQ(content[0]["text"].as_string(), *full->markdown);
  EXPECT_EQ(content[2]["type"].as_string(), "image");
  // No events are processed here: without a picture there is nothing to wait for and the answer
  // comes within the call. The three items left from the previous answer must have been replaced,
  // or the size would not be 1.
  readSheet->run(Args{json::Object{{"picture", false}}}, [&](ToolAnswer a) { content = *a; });
  EXPECT_EQ(content.size(), 1u);

  // Another sheet read leaves the screen and has no view.
  z.newSheet();
  // Reading must not open: the sheet is read from its id while the new one stays on screen, and
  // since only the sheet on screen has a view, the reply has none.
  auto other = agent.read(id.to_string(), false);
  ASSERT_TRUE(other);
  EXPECT_FALSE(json::Value(other->reply).if_object()->contains("view"));
  EXPECT_NE(z.sheets().current().id, id);
}

// Among many lines of ink the things are listed as the whole sheet lists them, in its order, and
// the pen strokes are all counted.
TEST_F(AgentSheets, ReadingASheetOfInkListsItsThingsAsTheSheetDoes) {
  auto& z = make();
  std::vector<sheets::Stroke> strokes;
  // Adds a keyed two-point pencil line and lets `dress` turn it into something else, so each kind
  // below states only how it differs from plain ink.
  auto stroke = [&](double x, auto&& dress) {
    sheets::Stroke s;
    s.tool = shell::DrawingTool::pencil;
    s.color = {0, 0, 0, 1};
    s.points = {{x, 0}, {x + 30, 20}};
    s.key = sheets::Uuid::random();
    dress(s);
    strokes.push_back(std::move(s));
  };
  // For i from 0 to 39 the remainders give 6 strokes with words, 4 notes and 4 stickers; with the
  // area at i = 20 and the picture that makes 16 things. The 40 plain lines, the 8 without a key
  // and the 5 whose text is empty are mixed in between and must not be listed as things.
  for (int i = 0; i < 40; ++i) {
    double x = i * 37.0;
    stroke(x, [](sheets::Stroke&) {});
    if (i % 5 == 0) stroke(x, [](sheets::Stroke& s) { s.key.reset(); });
    if (i % 7 == 0) stroke(x, [&](sheets::Stroke& s) { s.text = "words " + std::to_string(i); });
    if (i % 9 == 0) stroke(x, [](sheets::Stroke& s) { s.text = ""; });
    if (i % 11 == 0)
      stroke(x, [](sheets::Stroke& s) {
        s.text = "a note";
        s.note = sheets::StickyNote{{1, 1, 0.5, 1}, {200, 190}, std::nullopt};
        s.points = {s.points[0]};
      });
    if (i % 13 == 0)
      stroke(x, [](sheets::Stroke& s) {
        s.tool = shell::DrawingTool::sticker;
        s.sticker = "star";
        s.points = {s.points[0]};
      });
    if (i == 20) stroke(x, [](sheets::Stroke& s) { s.area = sheets::SheetArea{{300, 200}}; });
  }
  sheets::SheetImage picture;
  picture.id = sheets::Uuid::random();
  picture.frame = {100, -300, 120, 80};
  auto& model = z.canvas().model;
  model.setStrokes(strokes);
  model.setImages({picture});
  model.setDirty(true);
  ASSERT_TRUE(z.saveSheet());
  // The expected list is made from the sheet on the canvas by sheetItems, and the expected pen
  // count from that sheet's JSON text, so the agent's reply is held against two other ways of
  // counting the same content.
  sheets::Sheet sheet = z.agentNeeds().canvasSheet();
  auto listed = sheets::sheetItems(sheet, std::nullopt);
  auto json = sheet.jsonData();
  ASSERT_TRUE(json);
  auto read = agent.read(std::nullopt, false);
  ASSERT_TRUE(read) << read.error();
  const json::Value reply(read->reply);
  ASSERT_EQ(reply["things"].items().size(), listed.size());
  EXPECT_EQ(listed.size(), 6u + 4 + 4 + 1 + 1) << "words, notes, stickers, the area, the picture";
  // Compared by position, so the order must agree as well as the set. The reply holds shortened
  // ids, hence the prefix test against the full one.
  for (size_t i = 0; i < listed.size(); ++i) {
    const json::Value& thing = reply["things"].at(i);
    std::string id(thing["id"].as_string().value_or(""));
    EXPECT_TRUE(listed[i].id.to_string().starts_with(QString::fromStdString(id).toUpper().toStdString()))
        << i;
    EXPECT_EQ(thing["kind"].as_string(), std::string(sheets::rawValue(listed[i].kind))) << i;
  }
  EXPECT_EQ(reply["pen_strokes"].as_i64(), int64_t(*service::sheet_json_number(*json)));
}

// The things and pen strokes are counted from the sheet itself, as the sheet's text counts them:
// a sheet whose text would not read again (a number that isn't finite, a text that isn't UTF-8, a
// record nested past what the reader reads) has neither.
TEST_F(AgentSheets, ASheetIsCountedAsItsTextCountsIt) {
  // The default values are the expected result for a sheet that does not read: no things and no
  // pen strokes, rather than a count of the part that was fine.
  struct Counted {
    bool reads = false;
    size_t things = 0;
    uint32_t pens = 0;
  };
  // The long way round, used as the yardstick: write the sheet as text, then count from that text.
  // A sheet that can't be written at all gives the default Counted; one that is written but not
  // read back gives no pen count, which becomes 0.
  auto throughText = [](const sheets::Sheet& sheet) {
    auto text = sheet.jsonData();
    if (!text) return Counted{};
    auto pens = service::sheet_json_number(*text);
    return Counted{bool(pens), sheets::sheetItems(sheet, *text, std::nullopt).size(), pens.value_or(0)};
  };
  sheets::Sheet base = sheets::Sheet::make();
  auto stroke = [&](auto&& dress) {
    sheets::Stroke s;
    s.tool = shell::DrawingTool::pencil;
    s.color = {0, 0, 0, 1};
    s.points = {{10, 20}, {30, 40}};
    s.key = sheets::Uuid::random();
    dress(s);
    base.strokes.push_back(std::move(s));
  };
  // The cases below change strokes by position, so this order has to stay: 0 is plain ink, 1 ink
  // without a key, 2 words, 3 a note, 4 a sticker, 5 an area and 6 ink with pressures. Add new
  // kinds at the end.
  stroke([](sheets::Stroke&) {});
  stroke([](sheets::Stroke& s) { s.key.reset(); });
  stroke([](sheets::Stroke& s) { s.text = "words"; });
  stroke([](sheets::Stroke& s) {
    s.text = "a note";
    s.note = sheets::StickyNote{{1, 1, 0.5, 1}, {200, 190}, std::nullopt};
  });
  stroke([](sheets::Stroke& s) { s.sticker = "star"; });
  stroke([](sheets::Stroke& s) { s.area = sheets::SheetArea{{300, 200}}; });
  stroke([](sheets::Stroke& s) { s.pressures = std::vector<double>{0.5, 0.7}; });
  sheets::SheetImage card;
  card.id = sheets::Uuid::random();
  card.frame = {100, -300, 120, 80};
  card.link = "https://example.org/a";
  card.card = sheets::Card{};
  card.card->title = "A page";
  base.images.push_back(card);
  // The pin names the card by its id, so the card has to have been given one before this line.
  base.pins.push_back(sheets::Pin{sheets::Uuid::random(), card.id, {0.5, 0.5}, std::nullopt});

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  json::Value deep(1);
  // Wraps the number 1 in 130 arrays, one inside the other. The value is moved into each new array
  // and then assigned afresh, so no level is copied.
  for (int i = 0; i < 130; ++i) {
    json::Array around;
    around.push_back(std::move(deep));
    deep = json::Value(std::move(around));
  }
  struct Case {
    const char* name;
    std::function<void(sheets::Sheet&)> change;
    bool reads;
  };
  // Each case spoils one field, so a failure points to the field whose check is absent. In the two
  // text cases, \xc3 opens a two-byte character whose second byte never comes, and \xff occurs
  // nowhere in UTF-8.
  const std::vector<Case> cases{
      {"as it is", [](sheets::Sheet&) {}, true},
      {"nothing on it", [](sheets::Sheet& s) { s.strokes.clear(), s.images.clear(), s.pins.clear(); }, true},
      {"a point of ink not finite",
       [&](sheets::Sheet& s) {
         s.strokes[0].points.set(1, {nan, 2});
       },
       false},
      {"a pressure not finite", [&](sheets::Sheet& s) { (*s.strokes[6].pressures)[1] = inf; }, false},
      {"a note's size not finite", [&](sheets::Sheet& s) { s.strokes[3].note->size.h = inf; }, false},
      {"a picture's frame not finite", [&](sheets::Sheet& s) { s.images[0].frame.w = nan; }, false},
      {"a card's region not finite",
       [&](sheets::Sheet& s) {
         s.images[0].card->region = sheets::Rect{0, 0, nan, 1};
       },
       false},
      {"a pin not finite", [&](sheets::Sheet& s) { s.pins[0].at.x = -inf; }, false},
      {"a canvas size not finite", [&](sheets::Sheet& s) { s.canvasSize.w = nan; }, false},
      {"words that aren't UTF-8", [](sheets::Sheet& s) { s.strokes[2].text = std::string("caf\xc3"); },
       false},
      {"a title that isn't UTF-8", [](sheets::Sheet& s) { s.images[0].card->title = "\xff page"; }, false},
      {"a card record nested too deep", [&](sheets::Sheet& s) { s.images[0].card->record = deep; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works on a copy of the base sheet, so one case's damage does not reach the next.
    sheets::Sheet sheet = base;
    c.change(sheet);
    const Counted text = throughText(sheet);
    EXPECT_EQ(text.reads, c.reads);
    // readsBack() has to give the same verdict as really writing and reading the text.
    // countSheet() is then compared with that text's counts, which are zero for both things and
    // pens whenever the sheet does not read.
    EXPECT_EQ(sheet.readsBack(), c.reads);
    const SheetCount count = countSheet(sheet, std::nullopt);
    EXPECT_EQ(count.things.size(), text.things);
    EXPECT_EQ(count.pens, text.pens);
  }
}

TEST_F(AgentSheets, ADamagedSheetIsToldAsDamaged) {
  auto& z = make();
  noteAndSave("Kept words", 0);
  auto damaged = z.sheets().current().id;
  // Taken while this sheet is still the one on the canvas; after newSheet() the same expression
  // would give the other sheet's folder.
  std::string folder = z.store().folder(z.canvasSheet());
  z.newSheet();
  noteAndSave("Other", 0);
  // Listing once while the file is whole means that the damage has to be noticed afterwards, not
  // merely met on a first reading.
  ASSERT_EQ(agent.listSheets(std::nullopt, 50)->size(), 2u);

  // Cut short by another program.
  std::string file = folder + "/sheet.json";
  auto size = std::filesystem::file_size(file);
  std::filesystem::resize_file(file, size / 2);
  // The file's time is set five seconds ahead, so it surely differs from the time it had when it
  // was last listed. Two writes within one tick of the file system's clock could otherwise look
  // like no change.
  std::filesystem::last_write_time(file,
                                   std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));

  auto list = agent.listSheets(std::nullopt, 50);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  const json::Value& entry = list->back();
  EXPECT_EQ(entry["unreadable"].as_bool(), true);
  EXPECT_EQ(entry["folder"].as_string(), folder);
  // The id is still told although sheet.json no longer parses, and reading by that id finds the
  // sheet and explains the trouble instead of saying that no such sheet exists.
  EXPECT_EQ(entry["id"].as_string(), damaged.to_string());
  EXPECT_FALSE(entry.if_object()->contains("first_words"));

  auto read = agent.read(damaged.to_string(), false);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find(folder), std::string::npos) << read.error();
  EXPECT_NE(read.error().find("can't be read"), std::string::npos);

  // The desktop's sheet search lists no id-less sheet.
  shell::Shortcuts shortcuts(agent, [] { return 0.0; });
  auto found = shortcuts.findSheets("");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size(), 1u);
}

// A big sheet is searched from a reading of its own: the listing reads none of it on the
// interface thread, reads it once while it stays as it is, and answers as it always did.
TEST_F(AgentSheets, ABigSheetIsSearchedFromAReadingAsideAndOnceWhileItStays) {
  auto& z = make();
  noteAndSave("Small words", 0);
  auto small = z.sheets().current().id;
  clock.advance(5);
  z.newSheet();
  noteAndSave("Big words", 0);
  // A copy read back from disk serves as the template which write() changes and puts over the
  // file, as another program would, without going through the controller.
  auto big = z.store().fromDisk(z.sheets().current().id);
  ASSERT_TRUE(big);
  // Normalised the same way as the paths in the read hook below; with two spellings of one path
  // the byte counts would be looked up under a name that was never counted.
  const std::string file =
      (std::filesystem::path(z.store().folder(*big)) / "sheet.json").lexically_normal().string();
  z.newSheet();
  auto write = [&](const std::string& words) {
    // The wanted words stand on the first line and the filler on the second, so first_words shows
    // the words alone while the filler takes the file past the size from which a sheet counts as
    // big.
    big->strokes.at(0).text = words + "\n" + std::string(sheets::SheetStore::kBigSheetBytes, 'x');
    std::ofstream(file, std::ios::binary | std::ios::trunc) << *big->jsonData();
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
  };
  write("Needle in the hay");

  // Static, so that the hook can reach them without capturing anything. The hook runs on whichever
  // thread is reading, which is why both maps are changed only under the lock.
  static std::mutex lock;
  static std::map<std::string, size_t> readHere, readAnywhere;
  core::store::read_step = [](const std::string& path, size_t bytes) {
    std::lock_guard hold(lock);
    const std::string normal = std::filesystem::path(path).lexically_normal().string();
    readAnywhere[normal] += bytes;
    // readHere holds the share of the interface thread, recognised as the thread the application
    // object lives in; readAnywhere holds the bytes read on all threads, this one included.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) readHere[normal] += bytes;
  };
  struct Call {
    std::optional<std::string> query;
    std::vector<std::string> ids;  // in the order listed
    std::string first;             // of the big sheet, when listed
  };
  auto table = toolTable(agent);
  auto listing =
      std::find_if(table.begin(), table.end(), [](const Tool& t) { return t.name == "list_sheets"; });
  ASSERT_NE(listing, table.end());
  // Lists through the tool rather than agent.listSheets, because the answer may come only after a
  // worker has read the sheet. A failed ASSERT inside leaves this lambda alone, so the hook is
  // still removed at the end of the test.
  auto list = [&](const Call& c) {
    SCOPED_TRACE(c.query.value_or("(no query)"));
    json::Object args;
    if (c.query) args.set("query", *c.query);
    std::optional<std::string> answer;
    listing->run(Args{args}, [&](ToolAnswer a) {
      ASSERT_TRUE(a);
      answer = std::string(a->at(0)["text"].as_string().value_or(""));
    });
    for (int i = 0; i < 24'000 && !answer; ++i) {
      QCoreApplication::processEvents();
      QThread::msleep(5);
    }
    ASSERT_TRUE(answer);
    // The tool answers with text, so the listing is parsed back from it before the ids and their
    // order are compared.
    auto listed = json::parse(*answer);
    ASSERT_TRUE(listed);
    std::vector<std::string> ids;
    for (const auto& sheet : listed->items()) {
      ids.emplace_back(sheet["id"].as_string().value_or(""));
      if (ids.back() == big->id.to_string()) {
        EXPECT_EQ(sheet["first_words"].as_string(), c.first);
        EXPECT_EQ(sheet["things"].as_i64(), 1);
        EXPECT_EQ(sheet["folder"].as_string(), std::filesystem::path(file).parent_path().string());
      }
    }
    EXPECT_EQ(ids, c.ids);
  };
  const std::string onScreen = z.sheets().current().id.to_string();
  // The expected order is the blank sheet on screen, then the big one, then the small one. With
  // the query only the big sheet stays, found by a lower-case word asked for in capitals.
  const Call all{std::nullopt, {onScreen, big->id.to_string(), small.to_string()}, "Needle in the hay"};
  const Call needle{"NEEDLE", {big->id.to_string()}, "Needle in the hay"};
  for (const Call& c : {all, needle, all}) list(c);
  // The limit is 64 KiB and 64 bytes, 65,600 bytes in all, counted over the three listings
  // together and not for each of them.
  EXPECT_LE(readHere[file], (size_t(64) << 10) + 64) << "the interface thread reads its head at most";
  const size_t once = readAnywhere[file];
  // The file is larger than kBigSheetBytes, so one full reading gives at least that much and two
  // would give at least twice as much. A total in between means one full reading, with room for a
  // few readings of the head.
  EXPECT_GE(once, sheets::SheetStore::kBigSheetBytes);
  EXPECT_LT(once, 2 * sheets::SheetStore::kBigSheetBytes) << "read once for three listings";

  // Written again, it is read again for its new words; here only its head, for the listing.
  readHere.clear();
  write("Other words");
  // The old word has to find nothing any more, and the new one has to find the sheet. A listing
  // still answering from the earlier reading would fail on both.
  for (const Call& c : {Call{"needle", {}, ""}, Call{"other", {big->id.to_string()}, "Other words"}}) list(c);
  core::store::read_step = nullptr;
  EXPECT_LE(readHere[file], (size_t(64) << 10) + 64);
}

// Unsaved changes are saved before a listing on the store's worker, not the interface thread;
// a clean sheet is not written at all.
TEST_F(AgentSheets, AListingSavesOnlyWhatIsUnsavedAndNotOnTheInterfaceThread) {
  auto& z = make();
  noteAndSave("Saved words", 0);
  static std::atomic<int> here, aside;
  // The counters are static for the hook's sake, so they keep their values if the test is run
  // again in the same process and have to be cleared here.
  here = aside = 0;
  // The hook sits in the place of the real write, so it must pass the pieces on to writev and
  // return its result after counting; otherwise nothing would reach the disk.
  core::store::write_step = [](int fd, const iovec* pieces, int count) -> ssize_t {
    ++(QThread::currentThread() == QCoreApplication::instance()->thread() ? here : aside);
    return ::writev(fd, pieces, count);
  };
  ASSERT_TRUE(agent.listSheets(std::nullopt, 50));
  // noteAndSave() has already saved, so a write on either thread would mean that a clean sheet was
  // written again.
  EXPECT_EQ(here + aside, 0) << "nothing to save";

  sheets::Stroke stroke = z.canvas().model.strokes().at(0);
  // The copied stroke keeps the note of the first one but needs a key of its own, so that it
  // counts as a second thing.
  stroke.key = sheets::Uuid::random();
  stroke.text = "Unsaved words";
  z.canvas().model.changeStrokes([&](auto& all) { all.push_back(stroke); });
  z.canvas().model.setDirty(true);
  auto listed = agent.listSheets(std::string("unsaved"), 50);
  core::store::write_step = ::writev;
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0]["things"].as_i64(), 2);
  // listSheets returns its result directly, yet the write must have taken place on another thread:
  // the call waits for the save, which is why the query already finds the unsaved words.
  EXPECT_EQ(here, 0);
  EXPECT_GT(aside, 0);
  auto onDisk = z.store().fromDisk(z.sheets().current().id);
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(onDisk->strokes.size(), 2u);
  EXPECT_FALSE(z.canvas().model.isDirty());
}

// A file that is valid JSON but holds more than kMostThings strokes is also listed as unreadable.
// The difference is in the words: reading, the listing's note, a link and a handoff must all name
// the folder and say too large, and none may call the sheet damaged.
TEST_F(AgentSheets, ASheetTooLargeIsToldAsTooLargeNotDamaged) {
  auto& z = make();
  noteAndSave("Kept words", 0);
  auto large = z.store().fromDisk(z.sheets().current().id);
  ASSERT_TRUE(large);
  std::string folder = z.store().folder(*large);
  z.newSheet();
  noteAndSave("Other", 0);
  large->strokes.assign(core::store::kMostThings + 1, large->strokes.at(0));
  std::string file = folder + "/sheet.json";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << *large->jsonData();
  std::filesystem::last_write_time(file,
                                   std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
  auto list = agent.listSheets(std::nullopt, 50);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(list->back()["unreadable"].as_bool(), true);
  auto read = agent.read(large->id.to_string(), false);
  ASSERT_FALSE(read);
  auto link = z.openLink("vovadavare://open?sheet=" + large->id.to_string());
  // A value here is a refusal with its reason and text, not a sign that the sheet opened; the last
  // line checks that the sheet on screen is another one.
  ASSERT_TRUE(link);
  EXPECT_EQ(link->why, shell::NotOpened::Why::unreadable);
  auto handoff = z.continueHandoff("com.veziviv.vovadavare.sheet", {{"sheet", large->id.to_string()}});
  ASSERT_TRUE(handoff);
  // Every way of reaching it says the same.
  for (const std::string& says : {read.error(), std::string(list->back()["note"].as_string().value_or("")),
                                  link->text, handoff->text}) {
    EXPECT_NE(says.find(folder), std::string::npos) << says;
    EXPECT_NE(says.find("too large to open"), std::string::npos) << says;
    EXPECT_NE(says.find("left as it is"), std::string::npos) << says;
    EXPECT_EQ(says.find("damaged"), std::string::npos) << says;
  }
  EXPECT_NE(z.sheets().current().id, large->id);
}

// A line of many points takes seconds to draw at the picture's size, so the picture is drawn aside
// and the call answered once it is: the same answer as the picture drawn in place gives.
TEST_F(AgentSheets, ASheetsPictureIsDrawnAsideAndTheAnswerIsTheSame) {
  // longestDrawing is shared by all agents, so the old value is kept and put back at the end of
  // the test. The high limit makes the tool wait for the picture instead of answering without it.
  const int longest = std::exchange(Agent::longestDrawing, 600'000);
  auto& z = make();
  noteAndSave("Beside the line", 0);
  sheets::Stroke line;
  line.tool = shell::DrawingTool::pencil;
  line.color = {0, 0, 0, 1};
  line.key = sheets::Uuid::random();
  std::vector<shell::Point> points;
  // The remainders spread the points over x from 300 to 699 and y from -399 to -100, for example
  // (337, -191) for i = 1. The long jumps between neighbours make the line slow to draw, and the
  // same on every run.
  for (int i = 0; i < 20'000; ++i) points.push_back({300.0 + (i * 37 % 400), -100.0 - (i * 91 % 300)});
  line.points = points;
  // Ink alone: the note the sheet was made with goes.
  z.canvas().model.changeStrokes([&](auto& all) {
    all.clear();
    all.push_back(line);
  });
  z.canvas().model.setDirty(true);
  ASSERT_TRUE(z.saveSheet());
  // agent.read draws within the call. Its picture is the reference for the one the tool has drawn
  // on another thread.
  auto inPlace = agent.read(std::nullopt, false);
  ASSERT_TRUE(inPlace && inPlace->picture);

  auto table = toolTable(agent);
  auto readSheet =
      std::find_if(table.begin(), table.end(), [](const Tool& t) { return t.name == "read_sheet"; });
  std::optional<ToolAnswer> answer;
  readSheet->run(Args{json::Object{}}, [&](ToolAnswer a) { answer = std::move(a); });
  // Checked before any event is processed. An answer already present at this point would mean that
  // the interface thread stood still for the whole drawing.
  EXPECT_FALSE(answer) << "the picture was drawn on the interface thread, within the call";
  for (int i = 0; i < 24'000 && !answer; ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(5);
  }
  ASSERT_TRUE(answer && *answer);
  auto reply = textContent(inPlace->reply);
  ASSERT_TRUE(reply);
  ASSERT_EQ((*answer)->size(), 2u);
  // The first item has to be the JSON alone, equal to what textContent makes of the direct
  // reading, so drawing aside adds nothing to the words of the answer.
  EXPECT_EQ((*answer)->at(0), reply->at(0));
  EXPECT_TRUE((*answer)->at(1) ==
              imageItem(std::string_view(inPlace->picture->constData(), size_t(inPlace->picture->size()))))
      << "the picture drawn aside is the one drawn in place";

  // Words are laid out through the interface thread's caches: with a note the picture is drawn
  // there, within the call, and is the same.
  noteAndSave("Beside the line", 0);
  inPlace = agent.read(std::nullopt, false);
  ASSERT_TRUE(inPlace && inPlace->picture);
  // Cleared so that the earlier answer can't pass for the new one. This time no events are
  // processed, since the answer has to be there as soon as run() returns.
  answer.reset();
  readSheet->run(Args{json::Object{}}, [&](ToolAnswer a) { answer = std::move(a); });
  ASSERT_TRUE(answer && *answer) << "a sheet with words was drawn off the interface thread";
  ASSERT_EQ((*answer)->size(), 2u);
  EXPECT_TRUE((*answer)->at(1) ==
              imageItem(std::string_view(inPlace->picture->constData(), size_t(inPlace->picture->size()))));
  Agent::longestDrawing = longest;
}

// Ink that takes longer to draw than the agent is kept waiting is answered without its picture,
// which says so; once drawn, the picture of the same ink is given at once, and a change to the
// ink is drawn anew.
TEST_F(AgentSheets, AHeavyPictureIsAnsweredWithoutItAndGivenOnceDrawn) {
  // With a limit of zero the tool does not wait for the drawing at all, which brings about the
  // answer without a picture however fast the machine is.
  const int longest = std::exchange(Agent::longestDrawing, 0);
  auto& z = make();
  sheets::Stroke line;
  line.tool = shell::DrawingTool::pencil;
  line.color = {0, 0, 0, 1};
  line.key = sheets::Uuid::random();
  std::vector<shell::Point> points;
  for (int i = 0; i < 20'000; ++i) points.push_back({300.0 + (i * 37 % 400), -100.0 - (i * 91 % 300)});
  line.points = points;
  z.canvas().model.changeStrokes([&](auto& all) { all.assign(1, line); });
  z.canvas().model.setDirty(true);
  ASSERT_TRUE(z.saveSheet());
  // The direct reading is not bound by the limit: it draws in place and gives the picture even
  // while longestDrawing is zero.
  auto inPlace = agent.read(std::nullopt, false);
  ASSERT_TRUE(inPlace && inPlace->picture);
  const json::Value picture =
      imageItem(std::string_view(inPlace->picture->constData(), size_t(inPlace->picture->size())));

  auto table = toolTable(agent);
  auto readSheet =
      std::find_if(table.begin(), table.end(), [](const Tool& t) { return t.name == "read_sheet"; });
  // Runs the tool and tells whether it answered before any event was processed, together with the
  // content. A failed or absent answer becomes an empty array, which the size checks that follow
  // then catch.
  auto call = [&] {
    std::optional<ToolAnswer> answer;
    readSheet->run(Args{json::Object{}}, [&](ToolAnswer a) { answer = std::move(a); });
    const bool within = answer.has_value();
    for (int i = 0; i < 24'000 && !answer; ++i) {
      QCoreApplication::processEvents();
      QThread::msleep(5);
    }
    EXPECT_TRUE(answer && *answer);
    return std::pair(within, answer && *answer ? **answer : json::Array{});
  };
  // Only the content is checked. There is one item, the JSON, whose picture field says in words
  // that the drawing is not ready, so the agent learns why no image came.
  auto [within, first] = call();
  ASSERT_EQ(first.size(), 1u) << "answered with the picture it was not to wait for";
  EXPECT_NE(first.at(0)["text"].as_string().value_or("").find("\"picture\": \"Not drawn yet"),
            std::string::npos)
      << first.at(0)["text"].as_string().value_or("");

  // The next reading waits for the picture, or has it from the first drawing.
  Agent::longestDrawing = 600'000;
  auto [_, second] = call();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_TRUE(second.at(1) == picture);
  // Nothing changed since the second call, so the picture kept from it has to be given without
  // going through the event loop.
  auto [at_once, third] = call();
  EXPECT_TRUE(at_once) << "the picture drawn was drawn again";
  ASSERT_EQ(third.size(), 2u);
  EXPECT_TRUE(third.at(1) == picture);

  // Only the last of 20,000 points moves, from (663, -209) to (900, 900). Even so small a change
  // must count as other ink, or the agent would be shown the old picture.
  points.back() = {900, 900};
  line.points = points;
  z.canvas().model.changeStrokes([&](auto& all) { all.assign(1, line); });
  auto [again, changed] = call();
  EXPECT_FALSE(again) << "the picture of other ink was given";
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_FALSE(changed.at(1) == picture);
  Agent::longestDrawing = longest;
}

// A big sheet not on screen is read for open_sheet on another thread, as at the start: the
// interface thread reads none of it, and the call is answered once the sheet is on screen.
TEST_F(AgentSheets, OpenSheetReadsABigSheetAsideAndAnswersOnceItIsShown) {
  auto& z = make();
  noteAndSave("Small", 0);
  const sheets::Uuid small = z.sheets().current().id;
  z.newSheet();
  sheets::Stroke line;
  line.tool = shell::DrawingTool::pencil;
  line.color = {0, 0, 0, 1};
  line.key = sheets::Uuid::random();
  std::vector<shell::Point> points;
  // The number of points is chosen for the size of the file. The assertion on file_size below
  // makes sure that the sheet really counts as big, without which the test would prove nothing.
  for (int i = 0; i < 120'000; ++i) points.push_back({i * 0.01, (i % 97) * 1.5});
  line.points = points;
  z.canvas().model.changeStrokes([&](auto& all) { all.assign(1, line); });
  z.canvas().model.setDirty(true);
  ASSERT_TRUE(z.saveSheet());
  const sheets::Uuid big = z.sheets().current().id;
  const std::string file = std::filesystem::path(z.store().folder(z.sheets().current())) / "sheet.json";
  ASSERT_GE(std::filesystem::file_size(file), sheets::SheetStore::kBigSheetBytes);
  // Puts the small sheet back on screen, so that open_sheet has to fetch the big one from disk.
  z.openSheet(small);
  ASSERT_EQ(z.sheets().current().id, small);

  static std::mutex lock;
  static std::map<std::string, size_t> readHere;
  readHere.clear();
  core::store::read_step = [](const std::string& path, size_t bytes) {
    // Only the interface thread's reads are counted; what the worker reads is expected and
    // ignored.
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) return;
    std::lock_guard hold(lock);
    readHere[std::filesystem::path(path).lexically_normal().string()] += bytes;
  };
  auto table = toolTable(agent);
  auto open = std::find_if(table.begin(), table.end(), [](const Tool& t) { return t.name == "open_sheet"; });
  std::optional<ToolAnswer> answer;
  open->run(Args{json::Object{{"sheet", big.to_string().substr(0, 8)}}},
            [&](ToolAnswer a) { answer = std::move(a); });
  EXPECT_FALSE(answer) << "answered before the sheet was read";
  for (int i = 0; i < 24'000 && !answer; ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(5);
  }
  // Removed before the assertions that can end the test, so that the hook does not stay in place
  // for later tests.
  core::store::read_step = nullptr;
  ASSERT_TRUE(answer && *answer);
  EXPECT_NE((*answer)->at(0)["text"].as_string().value_or("").find("\"opened\": \"" + big.to_string()),
            std::string::npos);
  EXPECT_EQ(z.sheets().current().id, big);
  ASSERT_EQ(z.canvas().model.strokes().size(), 1u);
  EXPECT_EQ(z.canvas().model.strokes()[0].points.size(), points.size());
  {
    std::lock_guard hold(lock);
    // Up to 1 MiB in all is allowed on the interface thread, which leaves room for looking at the
    // head of the file but not for bringing in a big sheet several times over.
    EXPECT_LE(readHere[std::filesystem::path(file).lexically_normal().string()], size_t(1) << 20);
  }

  // Changes on the canvas while it is read stay: the sheet read is not shown, and the call says why.
  z.openSheet(small);
  answer.reset();
  open->run(Args{json::Object{{"sheet", big.to_string()}}}, [&](ToolAnswer a) { answer = std::move(a); });
  ASSERT_FALSE(answer);
  // Set after the call began and before any event is processed, so the change falls into the time
  // when the sheet is being read. The reading then finishes but must not replace a canvas with
  // unsaved work.
  z.canvas().model.setDirty(true);
  for (int i = 0; i < 24'000 && !answer; ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(5);
  }
  // Two layers are checked: the outer one says that an answer came, the inner one that it is a
  // failure with a message.
  ASSERT_TRUE(answer);
  ASSERT_FALSE(*answer);
  EXPECT_NE(answer->error().find("changed while"), std::string::npos) << answer->error();
  EXPECT_EQ(z.sheets().current().id, small);
}

// An answer JSON can't hold is the call's failure, never an empty text taken for the answer: a
// sheet.json another program wrote with a note so far out and so wide that its middle is past
// what a double holds.
TEST_F(AgentSheets, AnAnswerThatCantBeWrittenIsAFailure) {
  // The ordinary case first: a finite number is written, and the layout is indented by two spaces,
  // unlike the compact text() above.
  EXPECT_EQ(textContent(json::Object{{"x", 1.5}}).value().at(0)["text"].as_string(), "{\n  \"x\": 1.5\n}");
  auto& z = make();
  noteAndSave("Far", 0);
  sheets::Sheet far = z.canvasSheet();
  std::string file = z.store().folder(far) + "/sheet.json";
  // Both numbers fit a double, whose largest value is about 1.8e308, so the file is written and
  // read without trouble. The middle of the note is 1.7e308 plus half of 1.7e308, about 2.55e308,
  // which overflows to infinity only when the reply is made.
  far.strokes[0].points = {{1.7e308, 0}};
  far.strokes[0].note->size = {1.7e308, 190};
  // The far note is written to disk behind the controller's back, so its sheet leaves the canvas
  // first; the tool then reads the file and not the note that is still in memory.
  z.newSheet();
  std::ofstream(file, std::ios::binary | std::ios::trunc) << *far.jsonData();
  std::filesystem::last_write_time(file,
                                   std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));

  auto table = toolTable(agent);
  auto readSheet =
      std::find_if(table.begin(), table.end(), [](const Tool& t) { return t.name == "read_sheet"; });
  std::optional<ToolAnswer> answer;
  readSheet->run(Args{json::Object{{"sheet", far.id.to_string()}, {"picture", false}}},
                 [&](ToolAnswer a) { answer = std::move(a); });
  ASSERT_TRUE(answer);
  ASSERT_FALSE(*answer) << text(json::Value(answer->value()));
  EXPECT_EQ(answer->error(),
            "Vovadavare couldn't write its answer: it came to a number that isn't finite, which a thing "
            "placed or sized too far out gives.");
}

// Takes one sheet through making, opening, undo, redo and deleting. A new sheet exists only on the
// canvas until it holds something, which its note tells the agent, and undo and redo name the
// sheet on screen that they acted on.
TEST_F(AgentSheets, OpeningMakingDeletingAndSteppingBack) {
  auto& z = make();
  noteAndSave("One", 0);
  auto one = z.sheets().current().id;

  auto made = agent.newSheet();
  ASSERT_TRUE(made);
  EXPECT_EQ((*made)["created"].as_string(), z.sheets().current().id.to_string());
  EXPECT_EQ((*made)["note"].as_string(), "It's on screen, and saved once something's on it.");
  EXPECT_EQ((*made)["view"]["zoom"].as_f64(), 1.0);
  EXPECT_NE(z.sheets().current().id, one);

  // Eight letters of the id are enough to open a sheet, and the answer gives the id in full so
  // that the agent can use it from then on.
  auto opened = agent.openSheet(one.to_string().substr(0, 8));
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)["opened"].as_string(), one.to_string());
  EXPECT_EQ(z.sheets().current().id, one);
  EXPECT_TRUE((*opened)["view"]["visible"].is_object());

  auto undone = agent.undo();
  EXPECT_EQ(text(*undone), R"({"sheet":")" + one.to_string() + R"(","undone":true})");
  auto redone = agent.redo();
  EXPECT_EQ(text(*redone), R"({"redone":true,"sheet":")" + one.to_string() + R"("})");

  auto gone = agent.deleteSheet(one.to_string());
  ASSERT_TRUE(gone);
  EXPECT_EQ(text(*gone), R"({"deleted":")" + one.to_string() + R"(","note":"Moved to the Trash."})");
  EXPECT_EQ(trash.trashed.size(), 1u);
  EXPECT_NE(z.sheets().current().id, one) << "a blank sheet takes the deleted one's place";
}

TEST_F(AgentSheets, ADeleteTheTrashRefusesKeepsTheSheet) {
  auto& z = make();
  noteAndSave("Kept", 0);
  auto kept = z.sheets().current().id;
  // The store's answer has two layers: whether the lookup worked, and whether a folder was found.
  // Both are checked before the path is taken, because the path is needed after the delete to see
  // what is left on disk.
  auto folder = z.store().store().folder(kept.to_string());
  ASSERT_TRUE(folder && *folder);
  std::string where = **folder;
  // A Trash that cannot take anything: its folder would have to be made inside a file.
  std::ofstream(dir.path().toStdString() + "/plain") << "x";
  trash.folder = dir.path().toStdString() + "/plain/Trash";

  auto gone = agent.deleteSheet(kept.to_string());
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "Couldn't move " + where + " to the Trash, so the sheet is still there.");
  EXPECT_EQ(z.sheets().current().id, kept) << "it stays on screen";
  EXPECT_TRUE(std::filesystem::exists(where + "/sheet.json"));
  auto listed = agent.listSheets(std::nullopt, 10);
  ASSERT_TRUE(listed);
  bool found = false;
  for (const auto& s : *listed) found |= s["id"].as_string() == kept.to_string();
  EXPECT_TRUE(found) << "and in the list";
  // Once the Trash takes it, it goes.
  trash.folder = dir.path().toStdString() + "/Trash";
  // The same call succeeds once the Trash works, so the refused attempt has left the sheet in a
  // state from which it can still be deleted.
  EXPECT_TRUE(agent.deleteSheet(kept.to_string()));
  EXPECT_FALSE(std::filesystem::exists(where));
}

TEST_F(AgentSheets, Workspaces) {
  make();
  auto listed = agent.listWorkspaces();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->items().size(), 1u);
  const json::Value& home = listed->at(0);
  EXPECT_EQ(home["open"].as_bool(), true);
  EXPECT_TRUE(home["path"].is_string());
  std::string id = std::string(*home["id"].as_string());
  std::string name = std::string(*home["name"].as_string());

  std::string lower = id;
  for (char& c : lower) c = char(std::tolower(c));
  auto opened = agent.openWorkspace(lower);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ((*opened)["opened"].as_string(), name);
  // A workspace is found by its whole id in any case, but not by the first part of it as a sheet
  // is. The error names the workspaces there are, so the agent can choose without a further call.
  EXPECT_EQ(agent.openWorkspace(id.substr(0, 8)).error(),
            "No workspace called \u201c" + id.substr(0, 8) + "\u201d. There are: " + name + ".");
}

TEST(AgentReplies, SmallPieces) {
  // Two ids sharing 9 characters get 10; the rest keep 8.
  auto a = *sheets::Uuid::parse("12345678-9ABC-4000-8000-000000000001");
  auto b = *sheets::Uuid::parse("12345678-8ABC-4000-8000-000000000002");
  auto c = *sheets::Uuid::parse("ABCDEF01-0000-4000-8000-000000000003");
  // The first two ids share the nine characters "12345678-", dash included, and differ in the
  // tenth, so both need ten. The third shares nothing with them and keeps the minimum of eight, in
  // lower case.
  auto shortened = shortIds({a, b, c});
  EXPECT_EQ(shortened[a], "12345678-9");
  EXPECT_EQ(shortened[b], "12345678-8");
  EXPECT_EQ(shortened[c], "abcdef01");

  // box() takes a corner and a size and gives the middle, rounded with halves going away from
  // zero: 10.5 + 10/2 = 15.5 becomes 16, and -3 + 5/2 = -0.5 becomes -1. In the next line -20.5 +
  // 5 = -15.5 becomes -16.
  EXPECT_EQ(text(box(10.5, -3, 10, 5)), R"({"h":5,"w":10,"x":16,"y":-1})");
  EXPECT_EQ(text(box(-20.5, 0, 10, 1)), R"({"h":1,"w":10,"x":-16,"y":1})");
  // Each channel is scaled to 255 and rounded: 0.5 gives 127.5, which becomes 128 or 80 in hex.
  // Below, 0.86 gives 219.3, hence DB, and 0.22 gives 56.1, hence 38.
  EXPECT_EQ(hexColor(1, 0.5, 0), "#FF8000");
  EXPECT_EQ(hexColor(0.86, 0.20, 0.22), "#DB3338");

  struct Words {
    std::string in, out;
  };
  // The first line that isn't blank is taken with its leading spaces, and the line separator
  // U+2028 ends a line too. The limit is 80 characters as a reader sees them: an e with two
  // combining accents counts as one, so 79 letters still fit after it and the z does not.
  for (const auto& w :
       {Words{"", ""}, Words{"\n \t\n  Hello \nNext", "  Hello "}, Words{"a\u2028b", "a"},
        Words{std::string(100, 'x'), std::string(80, 'x')},
        Words{"e\u0301\u0301" + std::string(79, 'y') + "z", "e\u0301\u0301" + std::string(79, 'y')}})
    EXPECT_EQ(firstWords(w.in), w.out) << w.in;
}

// Agents hold the short ids of earlier replies: every sheet keeps giving the same ones. Each is
// the shortest prefix of at least 8 that no other id of the list starts with.
TEST(AgentReplies, ShortIdsAreTheShortestPrefixesNoOtherIdShares) {
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    std::vector<std::string> shortened;  // in the order of `ids`
  };
  // In the chain, the first id shares 11 characters with the second and needs 12, while the second
  // and third share 19 and need 20. Each id is thus as long as its own closest neighbour demands,
  // not as long as the longest in the list.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"one", {"0F1E2D3C-0000-4000-8000-000000000000"}, {"0f1e2d3c"}},
      {"apart from the first letter",
       {"A0000000-0000-4000-8000-000000000000", "B0000000-0000-4000-8000-000000000000"},
       {"a0000000", "b0000000"}},
      {"sharing the dash",
       {"12345678-9ABC-4000-8000-000000000001", "12345678-9ABD-4000-8000-000000000002"},
       {"12345678-9abc", "12345678-9abd"}},
      {"a chain: each as long as its nearest needs",
       {"ABCDEF01-2300-4000-8000-000000000000", "ABCDEF01-2345-4678-8000-000000000000",
        "ABCDEF01-2345-4678-9000-000000000000", "FFFFFFFF-0000-4000-8000-000000000000"},
       {"abcdef01-230", "abcdef01-2345-4678-8", "abcdef01-2345-4678-9", "ffffffff"}},
      {"only the last letter differs",
       {"00000000-0000-4000-8000-00000000000A", "00000000-0000-4000-8000-00000000000B"},
       {"00000000-0000-4000-8000-00000000000a", "00000000-0000-4000-8000-00000000000b"}},
      {"the same id twice is no other",
       {"CAFEBABE-0000-4000-8000-000000000000", "CAFEBABE-0000-4000-8000-000000000000",
        "CAFEBABE-1000-4000-8000-000000000000"},
       {"cafebabe-0", "cafebabe-0", "cafebabe-1"}},
      {"in any order",
       {"77777777-7777-4777-8777-777777777771", "11111111-0000-4000-8000-000000000000",
        "77777777-7777-4777-8777-777777777770", "77777777-0000-4000-8000-000000000000"},
       {"77777777-7777-4777-8777-777777777771", "11111111", "77777777-7777-4777-8777-777777777770",
        "77777777-0"}},
  };
  for (const auto& c : cases) {
    std::vector<sheets::Uuid> ids;
    for (const auto& t : c.ids) ids.push_back(*sheets::Uuid::parse(t));
    auto shortened = shortIds(ids);
    // The result is keyed by id, so an id listed twice has one entry. Its copy must not count as
    // another id either, or both would be lengthened to the full 36 characters.
    std::set<sheets::Uuid> distinct(ids.begin(), ids.end());
    EXPECT_EQ(shortened.size(), distinct.size()) << c.name;
    for (size_t i = 0; i < ids.size(); ++i)
      EXPECT_EQ(shortened[ids[i]], c.shortened[i]) << c.name << " " << i;
  }
  // Crowded random sheets, with many ids sharing long prefixes, answer as the plain rule: lengthen
  // while another id starts with the prefix.
  std::mt19937 random(5);
  // The generator has a fixed seed, so a failure here comes back on every run with the same ids.
  const char* hex = "0123456789ABCDEF";
  for (int sheet = 0; sheet < 20; ++sheet) {
    std::vector<sheets::Uuid> ids;
    std::string stem = "00000000-0000-4000-8000-000000000000";
    for (char& ch : stem)
      if (ch != '-') ch = hex[random() % 16];
    for (int i = 0; i < 200; ++i) {
      std::string t = stem;
      // A tail of random length re-drawn: ids sharing from 0 to 35 letters with the stem.
      for (size_t k = random() % 37; k < t.size(); ++k)
        if (t[k] != '-') t[k] = hex[random() % 16];
      if (auto id = sheets::Uuid::parse(t)) ids.push_back(*id);
      // Every fiftieth round also repeats an id already in the list, so that duplicates are tried
      // among crowded prefixes too.
      if (i % 50 == 0 && !ids.empty()) ids.push_back(ids[random() % ids.size()]);
    }
    auto shortened = shortIds(ids);
    std::vector<std::pair<sheets::Uuid, std::string>> lower;
    for (const auto& id : ids) {
      std::string t = id.to_string();
      for (char& ch : t) ch = char(std::tolower(ch));
      lower.emplace_back(id, t);
    }
    for (const auto& [id, s] : lower) {
      size_t n = 8;
      auto shared = [&, &id = id, &s = s] {
        // The plain rule, comparing each id with the whole list for every length tried. It is
        // slow, but simple enough to be the yardstick for shortIds. Copies of the same id are
        // passed over.
        return std::any_of(lower.begin(), lower.end(), [&](const auto& other) {
          return other.first != id && other.second.compare(0, n, s, 0, n) == 0;
        });
      };
      while (n < s.size() && shared()) ++n;
      EXPECT_EQ(shortened[id], s.substr(0, n)) << sheet;
    }
  }
}

// A reply to each edit names the few things it placed from ids kept from call to call: the names
// are shortIds' of the whole list, however the list changed since the last call.
TEST(AgentReplies, KeptShortNamesAreTheShortIdsOfTheListAsItIsNow) {
  std::mt19937 random(11);
  const char* hex = "0123456789ABCDEF";
  std::string stem = "5A5A5A5A-0000-4000-8000-000000000000";
  // Keeps a random length of the stem and draws the rest anew. When k comes out as 36 nothing is
  // redrawn and the result is the stem itself, so the same id can come up more than once.
  auto fresh = [&] {
    std::string t = stem;
    // Some share long prefixes with the stem, so names reach past 8 letters.
    for (size_t k = random() % 37; k < t.size(); ++k)
      if (t[k] != '-') t[k] = hex[random() % 16];
    return *sheets::Uuid::parse(t);
  };
  auto thing = [](const sheets::Uuid& id) {
    OnScreen t;
    t.item.id = id;
    return t;
  };
  // One object lives through all 300 calls, so an error in following one change would show in the
  // names of a later call.
  ShortNames kept;
  std::vector<OnScreen> things;
  for (int call = 0; call < 300; ++call) {
    // Three of the six outcomes put in one to three things and one takes a thing away, so the list
    // tends to grow while still seeing removals, repeats and shuffles.
    switch (random() % 6) {
      case 0:  // a thing taken away
        if (!things.empty()) things.erase(things.begin() + std::ptrdiff_t(random() % things.size()));
        break;
      case 1:  // a thing listed twice
        if (!things.empty()) things.push_back(things[random() % things.size()]);
        break;
      case 2:  // the order changed
        std::shuffle(things.begin(), things.end(), random);
        break;
      default:  // things put in anywhere
        for (unsigned n = 1 + random() % 3; n > 0; --n)
          things.insert(things.begin() + std::ptrdiff_t(random() % (things.size() + 1)), thing(fresh()));
    }
    kept.follow(things);
    std::vector<sheets::Uuid> ids;
    for (const auto& t : things) ids.push_back(t.item.id);
    auto whole = shortIds(ids);
    // The names kept from call to call have to equal those worked out afresh from the whole list;
    // the first difference ends the test and names the call.
    for (const auto& id : ids) ASSERT_EQ(kept.of(id), whole[id]) << "call " << call;
    sheets::Uuid stranger = fresh();
    // An id that is not on the list has no short name and comes back whole, in its usual upper
    // case. The test skips a drawn id that happens to be on the list, since that one does have a
    // short name.
    if (!whole.count(stranger)) EXPECT_EQ(kept.of(stranger), stranger.to_string());
  }
}

// The work of following the list is the things that came or went, not the things on it nor those
// that only changed places.
TEST(AgentReplies, KeptShortNamesFollowOnlyWhatChanged) {
  std::vector<OnScreen> things(20000);
  for (auto& t : things) t.item.id = sheets::Uuid::random();
  ShortNames kept;
  kept.follow(things);
  // The first list is new from end to end, so each of its 20,000 things counts as one change.
  EXPECT_EQ(kept.changes(), 20000u);
  struct Case {
    const char* name;
    std::function<void()> change;
    size_t work;
  } cases[] = {
      {"the same list", [] {}, 0},
      {"one put in the middle", [&] { things.insert(things.begin() + 7000, OnScreen{}); }, 1},
      {"one put at the end", [&] { things.push_back(OnScreen{}); }, 1},
      {"one taken from the front", [&] { things.erase(things.begin()); }, 1},
      {"two beside each other swapped", [&] { std::swap(things[500], things[501]); }, 0},
      {"every thing in another place", [&] { std::reverse(things.begin(), things.end()); }, 0},
      {"one taken and another put in far apart",
       [&] {
         things.erase(things.begin() + 100);
         things.insert(things.begin() + 15000, OnScreen{});
       },
       2},
  };
  for (auto& c : cases) {
    for (auto& t : things)
      if (t.item.id.is_nil()) t.item.id = sheets::Uuid::random();
    // changes() is a running total since the object was made, so the work of one step is the
    // difference before and after. The cases also build on each other's list, in the order given.
    size_t before = kept.changes();
    c.change();
    // The cases put in things with a nil id, which get a random one here, after the change and
    // before follow(), so that each counts as a thing that was not there before.
    for (auto& t : things)
      if (t.item.id.is_nil()) t.item.id = sheets::Uuid::random();
    kept.follow(things);
    // Moving things costs nothing, even when the whole list is reversed, because a name depends on
    // which ids are present and not on their order. Taking one thing out and putting another in
    // costs 2, however far apart the two places are.
    EXPECT_EQ(kept.changes() - before, c.work) << c.name;
  }
}

}  // namespace agent_sheets_test
}  // namespace agent
