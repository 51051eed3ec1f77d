// The background check of a sheet's cards against their sources, against loopback Zotero and
// Readwise fakes, a temporary workspace, vault and working folder; and the controller that starts
// it after each load.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasView.h"
#include "app/citations/SourceCheck.h"
#include "app/platform/Fakes.h"
#include "app/platform/SecretStore.h"
#include "app/readwise/Library.h"
#include "app/readwise/Readwise.h"
#include "app/sheets/SheetPictures.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/outside_fake.h"
#include "app/tests/qt_support.h"
#include "app/tests/shell_fixture.h"
#include "app/vaults/ObsidianVaults.h"
#include "app/zotero/Zotero.h"
#include "service/readwise.h"
#include "service/vault.h"

namespace citations {
namespace source_check_test {

namespace fs = std::filesystem;
namespace check = cards::SourceCheck;
using sheets::Card;
using sheets::SheetImage;
using sheets::Uuid;
using SourceCheck::Sources;

// The stream is a temporary that closes at the end of its statement, so the whole text is in the
// file before the test goes on to read or list it.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// One finding as a line: its kind, the thing's number and what it carries.
std::string line(const check::Finding& f, const std::vector<SheetImage>& things) {
  // Things are named by their place in the list, as their ids are random on each run. An id that
  // belongs to none of them prints as "?".
  auto number = [&](const Uuid& id) {
    for (size_t i = 0; i < things.size(); ++i)
      if (things[i].id == id) return std::to_string(i);
    return std::string("?");
  };
  const auto& news = f.news;
  // A missing finding without text takes an earlier mark off and prints as "-", as in "missing 4
  // -" for a note that is in the vault after all.
  if (auto* n = std::get_if<check::Missing>(&news))
    return "missing " + number(n->id) + " " + n->text.value_or("-");
  if (auto* n = std::get_if<check::Moved>(&news)) return "moved " + number(n->id) + " " + n->link;
  if (auto* n = std::get_if<check::Zotero>(&news)) return "zotero " + number(n->id) + " " + n->item.title;
  if (auto* n = std::get_if<check::Highlight>(&news))
    return "highlight " + number(n->id) + " " + n->words + " / " + n->note.value_or("-");
  if (auto* n = std::get_if<check::Sheet>(&news))
    return "sheet " + number(n->id) + " " + n->ref.name.value_or("");
  // Whatever is left must be a Refetch. std::get throws on another kind, so a kind not handled
  // above fails the test instead of printing as a refetch.
  return "refetch " + number(std::get<check::Refetch>(news).id);
}

// Key and title go into the JSON unescaped, so neither may hold a quote or a backslash. For
// ("TRASH001", "T", true) the data object ends in "title": "T", "deleted": 1.
std::string zoteroItem(const std::string& key, const std::string& title, bool trashed = false) {
  return R"({"key": ")" + key + R"(", "data": {"key": ")" + key +
         R"(", "itemType": "journalArticle", "title": ")" + title + "\"" +
         (trashed ? R"(, "deleted": 1)" : "") + "}}";
}

// The Readwise export page of highlights (id, text) and deleted highlight ids of one book.
std::string exportPage(const std::vector<std::pair<int, std::string>>& highlights,
                       const std::vector<int>& deleted) {
  // Both loops add to one list and put the comma before an entry, so the array stays valid JSON
  // when either argument is empty.
  std::string list;
  for (const auto& [id, text] : highlights)
    list += std::string(list.empty() ? "" : ",") + R"({"id": )" + std::to_string(id) + R"(, "text": ")" +
            text + "\"}";
  for (int id : deleted)
    list += std::string(list.empty() ? "" : ",") + R"({"id": )" + std::to_string(id) +
            R"(, "text": "gone", "is_deleted": true})";
  return R"({"nextPageCursor": null, "results": [{"user_book_id": 7, "title": "Book", "highlights": [)" +
         list + "]}]}";
}

// Holds all that a check reads from. Tests change these members first and then call run, which
// gathers them through sources() and turns the findings into lines.
class SourceCheckTest : public ::testing::Test {
 protected:
  SourceCheckTest() {
    apptest::ensureApp();
    defaults.setText("zoteroLocalAddress", fake.base);
    defaults.setText("readwiseAddress", fake.base);
    defaults.setBool("readwiseOn", true);
    secrets->items[{readwise::kTokenService, readwise::kTokenKey}] = "token";
    sheets::Pictures::setWorkingFolder(work.string());
    fs::create_directories(root / "Home" / "Sheets");
    workspaces.list = {{home, "Home", ""}};
    // Only Home has a folder here. For another workspace the answer is nullopt, which must count
    // as unknown and not as deleted: thing 3 below gives no finding.
    workspaces.url = [this](const sheets::Workspace& w) -> std::optional<std::string> {
      if (w.id == home) return (root / "Home").string();
      return std::nullopt;
    };
    fs::create_directories(root / "Notes" / ".obsidian");
    EXPECT_FALSE(vaults.add((root / "Notes").string()));
    vault = vaults.list.front();
  }
  // The working folder is set through a static call, so it would outlast this fixture, whose
  // temporary folder is deleted with it.
  ~SourceCheckTest() override { sheets::Pictures::setWorkingFolder(""); }

  Sources sources() {
    Sources s;
    s.workspaces = workspaces;
    s.vault = [this](const std::string& name) { return vaults.vault(name); };
    s.vaultFolder = [this](const vaults::Vault& v) { return vaults.folder(v); };
    s.zotero = &zotero;
    s.readwise = &readwise;
    s.library = &library;
    return s;
  }
  // Runs one check to its end. The callback may not run inside check itself, which is tested
  // before the events that bring the answers are processed.
  std::vector<std::string> run(const std::vector<SheetImage>& things, Sources s) {
    std::optional<std::vector<check::Finding>> found;
    SourceCheck::check(things, std::move(s), [&](std::vector<check::Finding> f) { found = std::move(f); });
    EXPECT_FALSE(found) << "answers come later";
    EXPECT_TRUE(apptest::waitUntil([&] {
      // While something waits on the fake clock, each turn moves it by 1, so such waits take no
      // real time. The surrounding EXPECT matters to tests that expect no findings: without it, a
      // callback that fails to come would look the same.
      if (clock.pending()) clock.advance(1);
      return found.has_value();
    }));
    last = found.value_or(std::vector<check::Finding>{});
    std::vector<std::string> lines;
    for (const auto& f : last) lines.push_back(line(f, things));
    return lines;
  }
  std::vector<std::string> run(const std::vector<SheetImage>& things) { return run(things, sources()); }

  // A sheet in Home, its folder named after it.
  Uuid storedSheet(const std::string& name) {
    auto sheet = sheets::Sheet::make();
    sheet.name = name;
    write(root / "Home" / "Sheets" / name / "sheet.json", *sheet.jsonData());
    return sheet.id;
  }
  // Without a kind the result is a plain picture, and a missing mark passed along is dropped,
  // since the mark sits on the card while the link sits on the image.
  static SheetImage thing(std::optional<Card::Kind> kind, std::optional<std::string> link = std::nullopt,
                          std::optional<std::string> missing = std::nullopt) {
    SheetImage image;
    image.id = Uuid::random();
    image.frame = {0, 0, 100, 80};
    image.link = std::move(link);
    if (kind) {
      Card card;
      card.kind = *kind;
      card.title = "Card";
      card.missing = std::move(missing);
      image.card = card;
    }
    return image;
  }
  std::string sheetLink(const Uuid& workspace, const Uuid& sheet) {
    return *service::open_link(workspace.to_string(), sheet.to_string());
  }
  std::string noteLink(const std::string& vaultName, const std::string& path) {
    return service::obsidian_open_url(vaultName, path);
  }
  // Seeds highlights.json with what the export page says, asked `ago` seconds before now.
  void keepCopy(const std::string& page, double ago) {
    auto read = service::readwise_page(page);
    ASSERT_TRUE(read);
    // Merged into an empty copy, so nothing saved earlier shows through. An age of 300 seconds
    // counts as fresh, one of 660 does not.
    library.save(service::ReadwiseCopy::empty()->merge_page(*read, now - ago));
  }

  // Declared first because the paths and stores below are built from it. Members are destroyed in
  // reverse order, so the folder is removed after everything that uses it.
  QTemporaryDir dir;
  fs::path root = dir.path().toStdString();
  fs::path work = root / "work";
  shell::Defaults defaults{(root / "defaults.json").string()};
  std::shared_ptr<platform::FakeSecrets> secrets = std::make_shared<platform::FakeSecrets>();
  platform::FakeClock clock;
  apptest::OutsideFake fake;
  zotero::Client zotero{defaults, secrets, clock};
  readwise::Client readwise{defaults, secrets, clock};
  // The library's time in seconds, separate from the fake clock: run can move the clock on without
  // making the stored copy older.
  double now = 1'800'000'000;
  readwise::Library library{readwise, (root / "Readwise").string(), [this] { return now; }};
  Uuid home = Uuid::random();
  cards::SheetCards::Workspaces workspaces;
  vaults::ObsidianVaults vaults{defaults};
  vaults::Vault vault;
  std::vector<check::Finding> last;  // of the latest run
};

// Cards that need no change give no line: 2 and 14 already bear the right mark, 3 and 10 name a
// workspace or vault that is not known, 11 has no card, 19 has no usable key and 23 has the same
// words as its highlight.
TEST_F(SourceCheckTest, EveryKindOfSourceGivesItsFindingsInOrder) {
  Uuid kept = storedSheet("Kept");
  write(root / "Notes" / "Here.md", "here");
  write(root / "Notes" / "Folder" / "Moved.md", "moved");
  // Two notes match Twice.md once case is ignored. With nothing to choose between them, the card
  // is marked as not in the vault instead of being pointed at either.
  write(root / "Notes" / "A" / "Twice.md", "one");
  write(root / "Notes" / "B" / "twice.md", "two");
  // The old name is kept in lower case while thing 9 says OldNotes, so the lookup has to ignore
  // case.
  vaults.renamed["oldnotes"] = vault.id;
  write(work / "files" / "F1" / "back.pdf", "%PDF");

  auto withFile = [](SheetImage image, const std::string& file) {
    image.file = file;
    return image;
  };
  auto keyed = [](SheetImage image, const std::string& key) {
    image.card->zotero = key;
    return image;
  };
  auto quote = [](int64_t highlight, const std::string& words) {
    SheetImage image = thing(Card::Kind::quote);
    image.card->readwise = highlight;
    image.card->summary = words;
    return image;
  };
  // This title differs from the one in the card's own stored record, so the card is found twice:
  // first from the record, then from Zotero's answer. The card after it agrees with its record and
  // is found only by the answer.
  SheetImage stale = keyed(thing(Card::Kind::paper), "STALE001");
  stale.card->title = "An old title";
  stale.card->record =
      *core::json::parse(R"({"type": "journalArticle", "fields": {"title": "A new title"}})");
  SheetImage current = keyed(thing(Card::Kind::paper), "ITEM0001");
  current.card->title = "Same title";
  current.card->record =
      *core::json::parse(R"({"type": "journalArticle", "fields": {"title": "Same title"}})");

  const std::vector<SheetImage> things = {
      thing(Card::Kind::sheet, sheetLink(home, kept)),                                           // 0
      thing(Card::Kind::sheet, sheetLink(home, Uuid::random())),                                 // 1
      thing(Card::Kind::sheet, sheetLink(home, Uuid::random()), "Sheet deleted"),                // 2
      thing(Card::Kind::sheet, sheetLink(Uuid::random(), kept)),                                 // 3
      thing(Card::Kind::obsidian, noteLink("Notes", "Here.md"), "Not in your vault"),            // 4
      thing(Card::Kind::obsidian, noteLink("Notes", "Here.md"), "File missing"),                 // 5
      thing(Card::Kind::obsidian, noteLink("Notes", "Old/moved.md")),                            // 6
      thing(Card::Kind::obsidian, noteLink("Notes", "Renamed.md")),                              // 7
      thing(Card::Kind::obsidian, noteLink("Notes", "Twice.md")),                                // 8
      thing(Card::Kind::obsidian, noteLink("OldNotes", "Here.md")),                              // 9
      withFile(thing(Card::Kind::obsidian, noteLink("Elsewhere", "X.md")), "F9/gone.pdf"),       // 10
      withFile(thing(std::nullopt), "F9/gone.png"),                                              // 11
      withFile(thing(Card::Kind::pdf, "https://example.org/paper.pdf"), "F9/paper.pdf"),         // 12
      withFile(keyed(thing(Card::Kind::pdf, "https://example.org/p.pdf"), "PDFKEY12"), "F9/p"),  // 13
      withFile(thing(Card::Kind::page, std::nullopt, "File missing"), "F9/still-gone.pdf"),      // 14
      withFile(thing(Card::Kind::page, std::nullopt, "File missing"), "F1/back.pdf"),            // 15
      current,                                                                                   // 16
      keyed(thing(Card::Kind::paper), "TRASH001"),                                               // 17
      keyed(thing(Card::Kind::paper), "GONE0001"),                                               // 18
      keyed(thing(Card::Kind::paper), "../keys/x"),                                              // 19
      stale,                                                                                     // 20
      quote(101, "Old words"),                                                                   // 21
      quote(102, "Deleted words"),                                                               // 22
      quote(103, "Same words"),                                                                  // 23
  };
  // A trashed item still answers with its data and a deleted flag, while a 404 means that it is
  // gone, and the two get different marks. The 503 settles nothing about the item, so thing 13 is
  // just marked as File missing.
  fake.queue(R"({"GET /api/users/0/items/ITEM0001": [{"json": )" + zoteroItem("ITEM0001", "Same title") +
             R"(}], "GET /api/users/0/items/TRASH001": [{"json": )" + zoteroItem("TRASH001", "T", true) +
             R"(}], "GET /api/users/0/items/GONE0001": [{"status": 404}],)"
             R"( "GET /api/users/0/items/PDFKEY12": [{"status": 503, "headers": {"Retry-After": "30"}}],)"
             R"( "GET /api/users/0/items/STALE001": [{"json": )" +
             zoteroItem("STALE001", "A new title") + "}]}");
  keepCopy(exportPage({{101, "New words"}, {103, "Same words"}}, {102}), 300);

  std::string moved = noteLink("Notes", "Folder/Moved.md");
  // Sheet order holds within a stage, not over the whole list. Cards settled by workspaces, vaults
  // and kept files come first, then titles behind their stored record, then Zotero's answers, then
  // Readwise. That is why 20 stands before 16 and again after 18.
  EXPECT_EQ(run(things), (std::vector<std::string>{
                             "sheet 0 Kept",
                             "missing 1 Sheet deleted",
                             "missing 4 -",
                             "missing 5 -",
                             "moved 6 " + moved,
                             "missing 7 Not in your vault",
                             "missing 8 Not in your vault",
                             "moved 9 " + noteLink("Notes", "Here.md"),
                             "refetch 12",
                             "missing 13 File missing",
                             "missing 15 -",
                             "zotero 20 A new title",
                             "zotero 16 Same title",
                             "missing 17 In Zotero's trash",
                             "missing 18 Deleted in Zotero",
                             "zotero 20 A new title",
                             "highlight 21 New words / -",
                             "missing 22 Deleted in Readwise",
                         }));
  // Thing 13 is asked about first: its file is gone and it has a key, so Zotero is tried. Thing
  // 12, with only a web link, is refetched without a question.
  std::vector<std::string> asked;
  for (const auto& entry : fake.log()) asked.emplace_back(*entry["path"].as_string());
  EXPECT_EQ(asked, (std::vector<std::string>{"/api/users/0/items/PDFKEY12", "/api/users/0/items/ITEM0001",
                                             "/api/users/0/items/TRASH001", "/api/users/0/items/GONE0001",
                                             "/api/users/0/items/STALE001"}))
      << "one at a time, in sheet order; a key that is no key is never sent, nor Readwise asked";

  canvas::CanvasModel model{clock};
  model.setBounds({800, 600});
  model.showParts({{}, things, {}, {}, {}});
  EXPECT_TRUE(model.applyFindings(last));
  // This is a copy, so applying the findings a second time cannot alter what the result is
  // compared with.
  auto once = model.images();
  auto text = [](const std::vector<SheetImage>& images) {
    return *sheets::Clipping{{}, images, std::nullopt, std::nullopt, std::nullopt}.jsonData();
  };
  model.applyFindings(last);
  EXPECT_EQ(text(model.images()), text(once)) << "applying the findings again changes nothing";
  EXPECT_EQ(once[6].link, moved);
  EXPECT_EQ(once[17].card->missing, "In Zotero's trash");
}

// Failing to read a source must be kept apart from finding that it lacks something. Each card here
// points at something out of reach, and taking that for absence would put a false mark on it.
TEST_F(SourceCheckTest, AnUnreadableSourceIsNoMissingOne) {
  Uuid kept = storedSheet("Kept");
  write(root / "Notes" / "Other.md", "other");
  // Folders that cannot be listed: a file stands where each should be.
  write(work / "files", "not a folder");
  fs::path elsewhere = root / "Elsewhere";
  write(elsewhere / "Sheets", "not a folder");
  sheets::Workspace away{Uuid::random(), "Away", ""};
  workspaces.list.push_back(away);
  // The fixture's function is copied out and captured by value before it is replaced. Calling
  // workspaces.url from inside the new one would call itself without end.
  auto url = workspaces.url;
  workspaces.url = [url, away, elsewhere](const sheets::Workspace& w) -> std::optional<std::string> {
    return w.id == away.id ? std::optional(elsewhere.string()) : url(w);
  };
  Sources s = sources();
  s.vaultFolder = [this](const vaults::Vault&) { return (root / "work" / "files").string(); };
  SheetImage file = thing(Card::Kind::page);
  file.file = "F1/gone.pdf";
  SheetImage quote = thing(Card::Kind::quote);
  quote.card->readwise = 102;
  fs::create_directories(root / "Readwise" / "highlights.json");  // a folder: the copy can't be read
  // A sheet of Home whose file does not read might be the one a card names.
  fs::create_directories(root / "Home" / "Sheets" / "Broken" / "sheet.json");
  fake.queue(R"({"GET /api/v2/export/": [{"status": 500}]})");
  // The last thing is a random id in Home, which gave "Sheet deleted" in the test above. The
  // unreadable sheet in Broken is what keeps the check silent here.
  EXPECT_EQ(run({thing(Card::Kind::sheet, sheetLink(away.id, kept)),
                 // Naming no workspace, it is looked for in every one, Away's listing among them.
                 thing(Card::Kind::sheet, "vovadavare://open?sheet=" + kept.to_string()),
                 thing(Card::Kind::obsidian, noteLink("Notes", "Gone.md")), file, quote,
                 thing(Card::Kind::sheet, sheetLink(home, Uuid::random()))},
                s),
            std::vector<std::string>{})
      << "no workspace listing, vault, kept files or copy to go by";
}

// Nothing is expected to listen at this address. A failed connection is no news about the item, so
// the check may neither clear the mark nor set another.
TEST_F(SourceCheckTest, ZoteroNotRunningLeavesTheMarkItSetEarlier) {
  defaults.setText("zoteroLocalAddress", "http://127.0.0.1:1/");
  SheetImage card = thing(Card::Kind::paper, std::nullopt, "Deleted in Zotero");
  card.card->zotero = "ITEM0001";
  EXPECT_EQ(run({card}), std::vector<std::string>{});
}

TEST_F(SourceCheckTest, ReadwiseIsFetchedOnlyWhenTheCopyIsTenMinutesOld) {
  SheetImage quote = thing(Card::Kind::quote);
  quote.card->readwise = 101;
  quote.card->summary = "Old words";
  struct Case {
    double ago;
    std::optional<std::string> since;  // the export's updatedAfter, when fetched
    std::vector<std::string> found;
  };
  // The fetch asks for changes from two minutes before the copy's own date: 660 + 120 = 780
  // seconds before now. The overlap covers changes made around the time of the last fetch.
  const Case cases[] = {
      {300, std::nullopt, {"highlight 0 Kept words / -"}},
      {660, readwise::isoTime(now - 780), {"highlight 0 Fetched words / -"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ago);
    fake.clear();
    keepCopy(exportPage({{101, "Kept words"}}, {}), c.ago);
    // Queued in both cases and with other words than the copy, so the words in the finding tell
    // which of the two was used.
    fake.queue(R"({"GET /api/v2/export/": [{"json": )" + exportPage({{101, "Fetched words"}}, {}) + "}]}");
    EXPECT_EQ(run({quote}), c.found);
    auto log = fake.log();
    ASSERT_EQ(log.size(), c.since ? 1u : 0u);
    if (c.since) {
      std::string query =
          QUrl::fromPercentEncoding(QByteArray::fromStdString(std::string(*log[0]["query"].as_string())))
              .toStdString();
      EXPECT_NE(query.find("updatedAfter=" + *c.since), std::string::npos) << query;
    }
  }
}

// staleRecords works on the things alone, with no sources to pass in. The three cards start alike
// apart from their ids, so only the records set below make the difference.
TEST(SourceCheckSteps, AStoredRecordWhoseTitleMovedOnRebuildsTheCard) {
  SheetImage same, moved, unread;
  for (SheetImage* image : {&same, &moved, &unread}) {
    image->id = Uuid::random();
    Card card;
    card.kind = Card::Kind::paper;
    card.title = "Tides";
    card.zotero = "KEY00001";
    image->card = card;
  }
  same.card->record = *core::json::parse(R"({"type": "book", "fields": {"title": "Tides"}})");
  moved.card->record = *core::json::parse(R"({"type": "book", "fields": {"title": "Tides, Revised"}})");
  // Valid JSON, but an array where an item's object is expected. It still gives a finding, because
  // the title it falls back to is not Tides.
  unread.card->record = *core::json::parse(R"([1, 2])");
  auto found = SourceCheck::staleRecords({same, moved, unread});
  ASSERT_EQ(found.size(), 2u);
  auto* rebuilt = std::get_if<check::Zotero>(&found[0].news);
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->id, moved.id);
  EXPECT_EQ(rebuilt->item.title, "Tides, Revised");
  EXPECT_EQ(rebuilt->item.kind, "book");
  auto* plain = std::get_if<check::Zotero>(&found[1].news);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->item.title, "Untitled") << "a record the core cannot read stands in with its own title";
  EXPECT_EQ(plain->item.key, "KEY00001");
}

// --- the controller ------------------------------------------------------------------------------

class CheckedSheets : public shelltest::ShellFixture {
 protected:
  // The address is stored before make and start, so the shell meets the fake from its first check
  // on.
  CheckedSheets() {
    defaults->setText("zoteroLocalAddress", fake.base);
    make();
    zazez->start();
  }
  static sheets::Sheet sheetWith(std::vector<SheetImage> images) {
    auto sheet = sheets::Sheet::make();
    sheet.images = std::move(images);
    return sheet;
  }
  const Card& firstCard() { return *zazez->canvas().model.images().front().card; }
  apptest::OutsideFake fake;
};

// Both sheets hold a thing with the same id, so matching by id alone would let the first sheet's
// answer mark the second. The second card has no Zotero key, so a mark on it could only come from
// the first check.
TEST_F(CheckedSheets, FindingsForASheetNoLongerShownAreDropped) {
  SheetImage card;
  card.id = Uuid::random();
  card.frame = {0, 0, 100, 80};
  card.card = Card{};
  card.card->kind = Card::Kind::paper;
  card.card->zotero = "TRASH001";
  SheetImage sameThingElsewhere = card;
  sameThingElsewhere.card->zotero.reset();
  fake.queue(R"({"GET /api/users/0/items/TRASH001": [{"json": )" + zoteroItem("TRASH001", "T", true) + "}]}");

  zazez->loadSheet(sheetWith({card}), true);
  // Loaded right after the first, before the test processes events, so the first check is still
  // waiting when its sheet is replaced.
  zazez->loadSheet(sheetWith({sameThingElsewhere}), true);
  ASSERT_TRUE(apptest::waitUntil([&] { return fake.log().size() == 1; }));
  // A dropped finding leaves nothing to wait for, so a set number of event turns gives the answer
  // time to arrive.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(firstCard().missing) << "the first sheet's finding reached the second";

  // The counterpart: the same sheet, left on show, does get the mark. The answer is queued again
  // because the first load used up the other.
  fake.queue(R"({"GET /api/users/0/items/TRASH001": [{"json": )" + zoteroItem("TRASH001", "T", true) + "}]}");
  zazez->loadSheet(sheetWith({card}), true);
  ASSERT_TRUE(apptest::waitUntil([&] { return firstCard().missing.has_value(); }));
  EXPECT_EQ(firstCard().missing, "In Zotero's trash");
}

TEST_F(CheckedSheets, ASheetWithoutCardsAsksNothing) {
  SheetImage picture;
  picture.id = Uuid::random();
  picture.frame = {0, 0, 100, 80};
  picture.file = "F1/gone.png";
  zazez->loadSheet(sheetWith({picture}), true);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(fake.log().empty());
  EXPECT_FALSE(zazez->canvas().model.images().front().card);
}

TEST_F(CheckedSheets, TheCanvasWritesBibTeXWithTheSavedOptions) {
  struct Case {
    std::function<void()> store;
    std::pair<bool, bool> options;  // BibLaTeX, abstracts
  };
  // The cases share one set of settings, so each starts from what the one before stored: the third
  // still has abstracts on. It also shows that biblatex must match exactly in case. In the fourth
  // both values have the wrong type and count as off.
  const Case cases[] = {
      {[] {}, {false, false}},
      {[&] {
         defaults->setText("bibDialect", "biblatex");
         defaults->setBool("bibAbstracts", true);
       },
       {true, true}},
      {[&] { defaults->setText("bibDialect", "BibLaTeX"); }, {false, true}},
      {[&] {
         defaults->setBool("bibDialect", true);
         defaults->setText("bibAbstracts", "yes");
       },
       {false, false}},
  };
  auto& m = zazez->canvas().model;
  ASSERT_TRUE(m.hooks().savedBibOptions);
  for (const Case& c : cases) {
    // Asked again after each change, so the hook has to read the settings when it is called and
    // not keep the earlier ones.
    c.store();
    EXPECT_EQ(m.hooks().savedBibOptions(), c.options);
  }
}

}  // namespace source_check_test
}  // namespace citations
