// The import model over fake places on a clock the tests advance: which sources are offered and
// kept, the one Zotero request after typing stops, the vault reading and its refreshes, notes we
// wrote ourselves, an unreadable vault folder, the Readwise fetch's troubles and notices, the
// sheet search, and the word matching and matching lines.
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <QLocale>

#include <sys/stat.h>

#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "app/importing/ImportModel.h"
#include "app/importing/ImportView.h"
#include "app/platform/Fakes.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/image_difference.h"
#include "app/tests/import_fixture.h"
#include "app/tests/qt_support.h"

namespace importing {
namespace import_model_test {

using importtest::highlight;
using importtest::source;

namespace fs = std::filesystem;

// One search the model made, kept unanswered with the callback that answers it, so a test can
// answer late, out of order or with a failure. `done` takes either a list of items or a
// `vova::err` around a problem.
struct ZoteroAsk {
  std::string text;
  std::function<void(zotero::Result<std::vector<zotero::Item>>)> done;
};

class ImportModelTest : public ::testing::Test {
 protected:
  // The host's functions read the fixture's members when they are called, so a test may change
  // `vaultList`, `copy`, `keyed` or `sheetList` after `make()` and the model meets the new value
  // at its next call.
  ImportModelTest() {
    apptest::ensureApp();
    host.zoteroRecent = [this](const std::string& text, int, auto done) { asks.push_back({text, done}); };
    host.zoteroMessage = [](const zotero::Problem&) { return std::string("the message"); };
    host.vaults = [this] { return vaultList; };
    // A vault missing from `folders` has no folder to read; `addVault` therefore fills both
    // `vaultList` and `folders`.
    host.vaultFolder = [this](const vaults::Vault& v) -> std::optional<std::string> {
      auto it = folders.find(v.id.to_string());
      if (it == folders.end()) return std::nullopt;
      return it->second;
    };
    host.readwiseCopy = [this] { return copy; };
    // Nothing is fetched here. The three callbacks are kept for the test to call, and a second
    // refresh replaces those of the first, so `refreshed` belongs to the latest fetch.
    host.readwiseRefresh = [this](auto progress, auto waiting, auto done) {
      ++refreshes;
      progressed = progress;
      waited = waiting;
      refreshed = done;
    };
    // Two answers are enough: every kind but offline gets the second text.
    host.readwiseMessage = [](const readwise::Problem& p) {
      return p.kind == readwise::Problem::Kind::offline ? std::string("offline") : std::string("bad key");
    };
    host.readwiseKeyed = [this] { return keyed; };
    host.sheets = [this] { return sheetList; };
    host.dateText = [](double) { return std::string("12 Dec"); };
  }
  // Builds the model from the settings as they stand, so stored settings and changes to `host`
  // itself come before this call. Each search notes its source and how many notes had been read by
  // then, which lets a test see searches made halfway through a vault.
  ImportModel& make() {
    model = std::make_unique<ImportModel>(defaults, clock, host);
    model->onSearched = [this](Source s) {
      searched.push_back(s);
      notesAtSearch.push_back(model->notesRead());
    };
    return *model;
  }
  // Writes `notes` plain files, then `ours` more that open with the generated mark. With 70 and 3,
  // n0 to n69 are plain and n70 to n72 are marked. Every file has the line with "figs", so a
  // marked note is not left out for lack of a match.
  vaults::Vault addVault(const std::string& name, int notes, int ours = 0) {
    vaults::Vault v{core::Uuid::random(), name, ""};
    fs::path folder = fs::path(dir.path().toStdString()) / name;
    fs::create_directories(folder / ".obsidian");
    for (int i = 0; i < notes + ours; ++i) {
      std::ofstream file(folder / ("n" + std::to_string(i) + ".md"));
      // Front matter counts as such at the very start of a Markdown file, so it is written before
      // the words.
      if (i >= notes) file << "---\nvovadavare: generated\n---\n# Ours\n";
      file << "Plain words and figs " << i << "\n";
    }
    vaultList.push_back(v);
    folders[v.id.to_string()] = folder.string();
    return v;
  }
  // Both ids are new at each call, so two sheets given the same workspace name still belong to
  // different workspaces.
  static cards::SheetCards::Ref sheet(const std::string& name, const std::string& workspace) {
    cards::SheetCards::Ref r;
    r.workspace = core::Uuid::random();
    r.workspaceName = workspace;
    r.id = core::Uuid::random();
    r.name = name;
    return r;
  }
  // Gives the results' ids in their order, not their titles: "zotero/FIG1", "sheet/" and a uuid,
  // "readwise/source/1" for a source, "readwise/11" for a highlight.
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& item : model->results()) out.push_back(itemID(item));
    return out;
  }

  // Members are destroyed in reverse order, so `model` goes before the host, clock and settings it
  // was built with, and the folder holding the settings file goes last.
  QTemporaryDir dir;
  shell::Defaults defaults{dir.path().toStdString() + "/defaults.json"};
  platform::FakeClock clock;
  ImportHost host;
  std::unique_ptr<ImportModel> model;
  std::vector<ZoteroAsk> asks;
  std::vector<vaults::Vault> vaultList;
  std::map<std::string, std::string> folders;
  // The copy is const and shared: a test puts a new one here, made by `merge_page`, instead of
  // changing the old. The empty one stands for never having fetched.
  std::shared_ptr<const service::ReadwiseCopy> copy = service::ReadwiseCopy::empty();
  int refreshes = 0;
  std::function<void(size_t)> progressed;
  std::function<void(long long)> waited;
  // Called with nothing when the fetch ended well, with a problem when it failed.
  std::function<void(std::optional<readwise::Problem>)> refreshed;
  bool keyed = false;
  std::vector<cards::SheetCards::Ref> sheetList;
  std::vector<Source> searched;
  std::vector<size_t> notesAtSearch;
};

TEST_F(ImportModelTest, TheOfferedSourcesFollowTheSettingsAndTheReadwiseKey) {
  struct Case {
    const char* name;
    std::function<void(shell::Defaults&)> set;
    bool keyed;
    std::vector<Source> shown;
  };
  using S = Source;
  // Zotero, Obsidian and sheets are on until turned off, and a text where a yes or no belongs
  // counts as unset. Readwise needs both its setting and a key: the last case has the key without
  // the setting and does not show it.
  const Case cases[] = {
      {"nothing set", [](auto&) {}, false, {S::zotero, S::obsidian, S::sheets}},
      {"Zotero off", [](auto& d) { d.setBool("zoteroOn", false); }, false, {S::obsidian, S::sheets}},
      {"Zotero set to a text",
       [](auto& d) { d.setText("zoteroOn", "no"); },
       false,
       {S::zotero, S::obsidian, S::sheets}},
      {"Readwise on without a key",
       [](auto& d) { d.setBool("readwiseOn", true); },
       false,
       {S::zotero, S::obsidian, S::sheets}},
      {"Readwise on with a key",
       [](auto& d) { d.setBool("readwiseOn", true); },
       true,
       {S::zotero, S::obsidian, S::readwise, S::sheets}},
      {"only sheets",
       [](auto& d) {
         d.setBool("zoteroOn", false);
         d.setBool("obsidianOn", false);
       },
       true,
       {S::sheets}},
  };
  for (const auto& c : cases) {
    // A settings file for each case, so what one case stores cannot reach the next.
    shell::Defaults fresh(dir.path().toStdString() + "/" + c.name + ".json");
    c.set(fresh);
    EXPECT_EQ(shownSources(fresh, c.keyed), c.shown) << c.name;
  }
  // The next source goes round: after the last comes the first, a lone source follows itself, and
  // a current source that is not in the list gives the first.
  EXPECT_EQ(nextSource({S::sheets}, S::sheets), S::sheets);
  EXPECT_EQ(nextSource({S::zotero, S::sheets}, S::sheets), S::zotero);
  EXPECT_EQ(nextSource({S::zotero, S::sheets}, S::readwise), S::zotero);
}

TEST_F(ImportModelTest, ASourceNoLongerOfferedGivesWayOnOpening) {
  defaults.setText("importSource", "readwise");
  auto& m = make();
  // The stored source is taken unchecked when the model is made; opening is what compares it with
  // those offered.
  EXPECT_EQ(m.source(), Source::readwise);
  m.open(std::nullopt);
  // The fallback is sheets, though Zotero and Obsidian are offered too and come earlier in the
  // list. It is also stored, so the next start does not meet the old choice again.
  EXPECT_EQ(m.source(), Source::sheets);
  EXPECT_EQ(defaults.text("importSource"), "sheets");
  // Preferring a source not offered falls back to the current one.
  m.close();
  m.open(Source::readwise);
  EXPECT_EQ(m.source(), Source::sheets);
  // The same source again stores and searches nothing.
  defaults.remove("importSource");
  // With the key removed above and this list emptied, a single write or search by the next call
  // would show.
  searched.clear();
  m.setSource(Source::sheets);
  EXPECT_FALSE(defaults.has("importSource"));
  EXPECT_TRUE(searched.empty());
  EXPECT_EQ(m.opened(), 2);
}

TEST_F(ImportModelTest, ZoteroIsAskedOnceAQuarterSecondAfterTheLastKeystroke) {
  auto& m = make();
  m.open(Source::zotero);
  ASSERT_EQ(asks.size(), 1u);  // the latest items, at once
  EXPECT_EQ(asks[0].text, "");
  for (const char* typed : {"f", "fi", "fig"}) {
    m.setTyped(typed);
    clock.advance(0.1);
  }
  // 0.3 seconds have passed since "f" but 0.1 since "fig". A wait counted from the first key would
  // have ended at 0.25, so each key starts it afresh.
  EXPECT_EQ(asks.size(), 1u);
  // This brings the time since "fig" to 0.249 seconds and the next step to 0.251, one millisecond
  // either side of the quarter second.
  clock.advance(0.149);
  EXPECT_EQ(asks.size(), 1u);
  clock.advance(0.002);
  ASSERT_EQ(asks.size(), 2u);
  EXPECT_EQ(asks[1].text, "fig");
  EXPECT_TRUE(m.loading());

  // An answer to a search made stale by the next one is dropped.
  zotero::Item fig{"FIG1", "book", "Figs"};
  asks[0].done(std::vector<zotero::Item>{{"OLD1", "book", "Old"}});
  EXPECT_TRUE(m.results().empty());
  asks[1].done(std::vector<zotero::Item>{fig});
  EXPECT_EQ(titles(), std::vector<std::string>{"zotero/FIG1"});
  EXPECT_FALSE(m.loading());

  // Spaces alone are typed text: Zotero is asked, for the latest items.
  m.setTyped("   ");
  clock.advance(0.25);
  ASSERT_EQ(asks.size(), 3u);
  EXPECT_EQ(asks[2].text, "   ");

  // Failures name Zotero's trouble and empty the results.
  struct Failure {
    zotero::Problem problem;
    const char* title;
  };
  const Failure failures[] = {{zotero::Problem::busy(4), "Zotero is busy"},
                              {{zotero::Problem::Kind::notRunning}, "Zotero isn't open"},
                              {{zotero::Problem::Kind::notAllowed}, "Zotero needs to let Vovadavare in"},
                              {{zotero::Problem::Kind::readOnly}, "Zotero didn't answer"}};
  for (const auto& f : failures) {
    m.setTyped(std::string("x") + f.title);
    clock.advance(0.25);
    // The clock has to pass the wait first: until then the last entry is the previous case's
    // search, and its answer would be stale.
    asks.back().done(vova::err(f.problem));
    ASSERT_TRUE(m.trouble()) << f.title;
    EXPECT_EQ(m.trouble()->title, f.title);
    EXPECT_EQ(m.trouble()->detail, "the message");
    EXPECT_TRUE(m.results().empty());
  }

  // Leaving Zotero while its search waits: the running mark goes, the late answer is dropped.
  m.setTyped("late");
  // The search shows as running from the keystroke on, before Zotero has been asked.
  EXPECT_TRUE(m.loading());
  size_t before = asks.size();
  m.setSource(Source::sheets);
  EXPECT_FALSE(m.loading());
  // Well past the quarter second, so an unchanged count shows that leaving Zotero ended the wait
  // itself and no request went out.
  clock.advance(1);
  EXPECT_EQ(asks.size(), before);
}

TEST_F(ImportModelTest, EverySheetKeystrokeSearchesAndFindsOtherSheets) {
  auto& m = make();
  sheetList = {sheet("Garden plans", "Home"), sheet("Figs", "Kitchen"), sheet("Here", "Home")};
  // Set before opening, since opening already searches: of three sheets, two are then listed for
  // an empty text.
  m.onScreen = sheetList[2].id;
  m.open(Source::sheets);
  EXPECT_EQ(m.results().size(), 2u);
  struct Case {
    const char* typed;
    std::vector<size_t> found;  // into sheetList
  };
  const Case cases[] = {
      {"garden", {0}},  {"kitchen", {1}},     // by its workspace's name
      {"kitchan", {1}},                       // one letter wrong, four letters or more
      {"fgs", {}},                            // three letters only as a part of a word
      {"fig", {1}},     {"home plans", {0}},  // every word
      {"here", {}},                           // the sheet on screen is left out
  };
  for (const auto& c : cases) {
    searched.clear();
    m.setTyped(c.typed);
    // Sheets are searched within the keystroke itself, with no wait: the clock is not advanced
    // here, and each text gives exactly one search.
    EXPECT_EQ(searched, std::vector<Source>{Source::sheets}) << c.typed;
    std::vector<std::string> want;
    for (size_t i : c.found) want.push_back("sheet/" + sheetList[i].id.to_string());
    EXPECT_EQ(titles(), want) << c.typed;
    // Finding nothing among other sheets is no trouble; that is kept for having no other sheet at
    // all, as below, where the one left is on screen.
    EXPECT_FALSE(m.trouble()) << c.typed;
  }
  sheetList = {sheetList[2]};
  m.setTyped("anything");
  ASSERT_TRUE(m.trouble());
  EXPECT_EQ(m.trouble()->title, "No other sheets yet");
}

TEST_F(ImportModelTest, AVaultIsReadInStepsAndSearchedAsItFills) {
  addVault("Big", 70, 3);
  auto& m = make();
  m.open(Source::obsidian);
  EXPECT_TRUE(m.loading());
  // Drops what opening recorded, so the count below is of the searches made by the reading.
  notesAtSearch.clear();
  clock.advance(0);
  // After the 32nd and 64th files and at the end (the vault's own notes among the files).
  EXPECT_EQ(notesAtSearch.size(), 3u);
  // Of the 73 files read, the 3 marked as generated are not counted as notes. The results stop at
  // 40 of the 70.
  EXPECT_EQ(notesAtSearch.back(), 70u);
  EXPECT_FALSE(m.loading());
  EXPECT_EQ(m.results().size(), 40u);
  m.setTyped("ours");
  for (const auto& item : m.results()) EXPECT_FALSE(std::get<vaults::Note>(item).isOurs);

  // A matching line for every result once words are typed.
  m.setTyped("figs");
  ASSERT_FALSE(m.results().empty());
  EXPECT_EQ(m.matched().size(), m.results().size());
  for (const auto& [id, line] : m.matched()) EXPECT_TRUE(line.starts_with("Plain words and figs ")) << line;

  // Choosing Zotero while the vault is read: the reading ends, Zotero's results stay.
  m.setSource(Source::obsidian);
  m.close();
  m.open(Source::obsidian);
  // The switch comes before the clock moves, while the reading still has its steps to run.
  // Zotero's request is left unanswered, so a result below could come only from a reading that
  // went on.
  m.setSource(Source::zotero);
  clock.advance(0);
  EXPECT_TRUE(m.results().empty());
  EXPECT_EQ(m.source(), Source::zotero);
}

// Without a date text of its own the notice writes the copy's date as the sheet cards do, with the
// month's short name ("Dec 12, 2026"), not the numeric short date.
TEST_F(ImportModelTest, AnOlderCopysNoticeHasTheAbbreviatedDate) {
  // Taken away before `make()`, so the model has to write the date itself.
  host.dateText = nullptr;
  icu::Locale before = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  // The default locales of ICU and Qt are separate and belong to the whole process; both are set
  // so the expected month name does not depend on the machine, and both are put back at the end.
  icu::Locale::setDefault(icu::Locale("en_US"), status);
  QLocale qtBefore;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  keyed = true;
  defaults.setBool("readwiseOn", true);
  core::readwise::Page page;
  page.sources = {source(1, "Fig Book", "books")};
  // Noon on 12 December 2026, the same day in every time zone within eleven hours.
  copy = service::ReadwiseCopy::empty()->merge_page(page, 1797076800);
  auto& m = make();
  m.open(Source::readwise);
  clock.advance(0);
  ASSERT_EQ(refreshes, 1);
  refreshed(readwise::Problem{readwise::Problem::Kind::offline});
  ASSERT_TRUE(m.notice()) << (m.trouble() ? m.trouble()->title : std::string("no trouble"));
  // Compared by its beginning, as the text goes on after the date.
  EXPECT_TRUE(m.notice()->starts_with("offline · showing your highlights as of Dec 12, 2026, "))
      << *m.notice();
  QLocale::setDefault(qtBefore);
  icu::Locale::setDefault(before, status);
}

TEST_F(ImportModelTest, VaultTroublesShowInsteadOfNothingFound) {
  auto& m = make();
  m.open(Source::obsidian);
  ASSERT_TRUE(m.trouble());
  EXPECT_EQ(m.trouble()->title, "No Obsidian vaults yet");
  EXPECT_FALSE(m.loading());

  auto locked = addVault("Locked", 2);
  ::chmod(folders[locked.id.to_string()].c_str(), 0300);
  // Mode 0300 lets a folder be entered but not listed. Root may list it all the same, and then
  // there is no failure to test.
  if (::access(folders[locked.id.to_string()].c_str(), R_OK) == 0) GTEST_SKIP() << "running as root";
  m.close();
  m.open(Source::obsidian);
  clock.advance(0);
  ::chmod(folders[locked.id.to_string()].c_str(), 0700);
  // The mode is back to 0700 before this first assertion, because a failed `ASSERT_TRUE` leaves
  // the test at once and the temporary folder must still be listable to be removed.
  ASSERT_TRUE(m.trouble());
  EXPECT_EQ(m.trouble()->title, "Couldn't read the vault “Locked”");
}

TEST_F(ImportModelTest, TheReadwiseFetchTellsItsProgressTroublesAndNotices) {
  keyed = true;
  defaults.setBool("readwiseOn", true);
  auto& m = make();
  m.open(Source::readwise);
  clock.advance(0);
  ASSERT_EQ(refreshes, 1);
  EXPECT_TRUE(m.loading());
  // The clock gets a turn after each progress or waiting report before the model is asked about
  // it. The end of a fetch, further down, shows without one.
  progressed(10);
  clock.advance(0);
  EXPECT_EQ(m.fetched(), 10u);
  waited(5);
  clock.advance(0);
  EXPECT_EQ(m.notice(), "Readwise asked us to slow down · carrying on in 5 seconds");
  // A first fetch refused: the trouble stays while the copy was never fetched.
  refreshed(readwise::Problem{readwise::Problem::Kind::badKey});
  ASSERT_TRUE(m.trouble());
  EXPECT_EQ(m.trouble()->title, "Readwise needs its key");
  EXPECT_EQ(m.trouble()->detail, "bad key");
  // No count at all, rather than 0, once the fetch has ended; the waiting notice goes with it.
  EXPECT_FALSE(m.fetched());
  EXPECT_FALSE(m.loading());
  EXPECT_FALSE(m.notice());

  // A later fetch that fails keeps the older copy and says so.
  core::readwise::Page page;
  page.sources = {source(1, "Fig Book", "books")};
  page.highlights = {highlight(11, 1, "Ripe figs fall"), highlight(12, 1, "Dry figs keep"),
                     highlight(13, 99, "No source")};
  copy = service::ReadwiseCopy::empty()->merge_page(page, 1000);
  // Choosing the source already shown fetches again, where `setSource` with the same source does
  // nothing.
  m.choose(Source::readwise);
  clock.advance(0);
  progressed(3);
  clock.advance(0);
  EXPECT_FALSE(m.fetched()) << "later fetches are quiet";
  refreshed(readwise::Problem{readwise::Problem::Kind::offline});
  // With a fetched copy in hand a failure becomes a notice above usable results; with none, as at
  // the start of this test, it is a trouble.
  EXPECT_FALSE(m.trouble());
  EXPECT_EQ(m.notice(), "offline · showing your highlights as of 12 Dec");
  m.setTyped("fig");
  // The sources first, then the highlights whose source the copy holds.
  EXPECT_EQ(titles(), (std::vector<std::string>{"readwise/source/1", "readwise/11", "readwise/12"}));

  // A fetch that ends under another source leaves the results and stops showing as running.
  m.choose(Source::readwise);
  clock.advance(0);
  m.setSource(Source::sheets);
  // Taken after the switch, so these are the sheet results that the ending fetch must leave as
  // they are.
  auto shown = titles();
  refreshed(std::nullopt);
  EXPECT_FALSE(m.loading());
  EXPECT_FALSE(m.fetched());
  EXPECT_EQ(titles(), shown);
}

// The panel per state, and every kind of row, drawn at scale 2.
TEST_F(ImportModelTest, ThePanelDrawsEachStateAndRowKind) {
  core::readwise::Page page;
  page.sources = {source(1, "Fig Book", "books")};
  page.highlights = {highlight(11, 1, "Ripe figs\nfall")};
  copy = service::ReadwiseCopy::empty()->merge_page(page, 1000);
  keyed = true;
  defaults.setBool("readwiseOn", true);
  auto& m = make();
  ImportView view(m, nullptr);
  m.onChanged = [&] { view.refresh(); };
  // Draws on a transparent ground, so the panel's own alpha is compared as well, and checks the
  // picture against goldens/import/<name>.png.
  auto draw = [&](const char* name) {
    QImage image(int(ImportView::kWidth * 2), int(ImportView::kHeight * 2),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter p(&image);
    view.render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    // The painter has to let go of the image before its pixels are compared.
    p.end();
    expectGolden(image, "import", name);
  };
  m.open(Source::zotero);
  EXPECT_EQ(view.status(), "Latest added");
  draw("looking");
  zotero::Item paper{"P1", "journalArticle", "On the ripening of figs"};
  paper.has_children = true;
  asks.back().done(std::vector<zotero::Item>{paper});
  EXPECT_EQ(view.cardHeight(), 56 + 1 + 68 + 32);
  draw("zotero");
  m.setTyped("x");
  clock.advance(0.25);
  asks.back().done(vova::err(zotero::Problem{zotero::Problem::Kind::notRunning}));
  EXPECT_EQ(view.status(), "0 found");
  draw("trouble");
  m.setSource(Source::readwise);
  // The fetch begun by choosing Readwise is not answered here; the rows come from the copy already
  // held.
  m.setTyped("fig");
  EXPECT_EQ(view.hints().back(), "esc close");
  draw("readwise");
  for (int i = 0; i < 9; ++i) sheetList.push_back(sheet("Sheet " + std::to_string(i), "Home"));
  m.setSource(Source::sheets);
  m.setTyped("");
  // Nine sheets are listed, yet 404 is 8 × 48 + 20, as the single item's 68 above is 48 + 20: the
  // card stops growing at eight rows.
  EXPECT_EQ(view.cardHeight(), 56 + 1 + 404 + 32);
  // Eight steps down from the first row reach the ninth, which the card can show only by
  // scrolling.
  for (int i = 0; i < 8; ++i) m.move(1);
  EXPECT_GT(view.scrolled(), 0) << "the highlighted row is kept in view";
  draw("eight rows");
  m.setTyped("nothing like it");
  draw("nothing found");
}

TEST(ImportMatching, WordsMatchByPartOrNearness) {
  struct Case {
    const char* token;
    std::vector<std::string> words;
    bool matches;
  };
  // One matching word is enough here ("plum" by "plu"), while no words match nothing. Accents are
  // ignored. A wrong letter is forgiven in "gardan" but not in three-letter "fig".
  const Case cases[] = {
      {"Figs", {"fig"}, true},      {"Figs", {}, false},      {"fag", {"fig"}, false},
      {"Garden", {"gardan"}, true}, {"Café", {"cafe"}, true}, {"plum", {"fig", "plu"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenMatches(c.token, c.words), c.matches) << c.token;
}

TEST(ImportMatching, TheMatchingLineIsCutNearItsMatch) {
  const std::string thirty(30, 'a');
  const std::string before30 = "xxxxx " + std::string(23, 'x') + " ";    // 30 characters
  // One character too many before the match: the line then starts after the space at 3, which
  // leaves 27 characters before "fig" and puts "…" in front.
  const std::string before31 = "xxx xxx " + std::string(22, 'x') + " ";  // 31, the last space at 3
  // With the text around them these make 31 characters but 59 bytes, as each é takes two in UTF-8.
  // The cut falls where it does for `before31`, so characters are what is counted.
  std::string accents;
  for (int i = 0; i < 22; ++i) accents += "é";
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> line;
  };
  // Where there is no white space to cut at, the whole beginning stays, though "…" is still put
  // before it. Line ends of either kind and U+2028 all part lines, and the first line with a match
  // is given without its line end.
  const std::vector<Case> cases{
      {"thirty before", before30 + "fig", before30 + "fig"},
      {"thirty-one before", before31 + "fig", "…" + before31.substr(4) + "fig"},
      {"no white space before", thirty + "-fig", "…" + thirty + "-fig"},
      {"third paragraph", "one\n\ntwo\r\nthree figs here", "three figs here"},
      {"line separator", "one\u2028figs", "figs"},
      {"no match", "nothing here", std::nullopt},
      {"characters, not bytes", "ééé ééé " + accents + " fig", "…ééé " + accents + " fig"},
  };
  for (const auto& c : cases) EXPECT_EQ(matchingLine(c.body, {"fig"}), c.line) << c.name;
  // Without typed words there is no matching line, even for a body that has text.
  EXPECT_EQ(matchingLine("fig", {}), std::nullopt);
}

}  // namespace import_model_test
}  // namespace importing
