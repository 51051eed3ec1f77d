// The search model: what each scope loads and in which steps, the run's sheet cache, the open,
// close, move and highlight of the results, and copying on a clock the tests advance.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/search/SearchModel.h"
#include "app/tests/search_fixture.h"
#include "app/tests/shell_fixture.h"

namespace search {
namespace search_model_test {

namespace fs = std::filesystem;

using searchtest::note;

// The note is the only thing on the sheet, so each sheet adds one entry to the index; the sizes
// counted below rest on that.
sheets::Sheet sheetWith(const std::string& text) {
  auto sheet = sheets::Sheet::make();
  sheet.strokes.push_back(note(text));
  return sheet;
}

// Three workspaces on disk, with an archive under Home and a model wired to Home's folders. The
// open sheet exists twice, in `live` and in Home's Sheets folder, which lets the tests see which
// copy was read.
class SearchModelTest : public shelltest::ShellFixture {
 protected:
  SearchModelTest() {
    live = sheetWith("unsaved plum jam");
    home = workspaceFolder("Home", {sheetWith("fig tart"), live});
    away = workspaceFolder("Away", {sheetWith("fig chutney")});
    third = workspaceFolder("Third", {sheetWith("fig roll")});
    install({{"Home", home}, {"Away", away}, {"Third", third}});
    fs::create_directories(fs::path(home) / "Archive");
    std::ofstream(fs::path(home) / "Archive" / "Figs.txt") << "fig leaves in the archive";
    // The callbacks read the members when they are called, so a test can edit `live` and the next
    // load sees the change.
    model.host.canvasSheet = [this] { return live; };
    model.host.sheetsFolder = [this] { return home + "/Sheets"; };
    model.host.archiveFolder = [this] { return home + "/Archive"; };
    model.toClipboard = [this](const std::string& text) { clipboard = text; };
  }
  // Turns load steps into short strings, so that their order and the skipping of the open sheet
  // can be compared at once.
  std::vector<std::string> places(const std::vector<Source>& steps) {
    std::vector<std::string> out;
    for (const auto& s : steps) {
      std::string name = s.workspace ? s.workspace->name : "-";
      out.push_back(s.kind == Source::Kind::live      ? "live " + name
                    : s.kind == Source::Kind::archive ? "archive"
                                                      : "sheets " + name + (s.skipping ? " skipping" : ""));
    }
    return out;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& e : model.results()) out.push_back(e.text.value_or(e.title.value_or("")));
    // Sorted, so the tests that use this do not depend on how results are ranked.
    std::sort(out.begin(), out.end());
    return out;
  }
  // open() only starts a load; its steps wait on the clock, and advancing by zero runs those
  // already due.
  void openAndLoad() {
    model.open();
    clock.advance(0);
  }
  // Numbered in the order of install(): 0 is Home, 1 Away and 2 Third.
  const sheets::Workspace& workspace(size_t i) { return sheets::ZazezFolder::shared()->list()[i]; }

  sheets::Sheet live;
  std::string home, away, third, clipboard;
  // Declared last, so it is destroyed first, while the strings and the sheet its callbacks use
  // still exist.
  SearchModel model{clock};
};

TEST_F(SearchModelTest, EachScopeReadsItsSteps) {
  using V = std::vector<std::string>;
  EXPECT_EQ(places(model.sources()), (V{"live Home", "sheets Home skipping", "archive"}));
  model.setScope(Scope::all());
  EXPECT_EQ(places(model.sources()),
            (V{"live Home", "sheets Home skipping", "archive", "sheets Away", "sheets Third"}));
  model.setScope(Scope::of(workspace(1).id));
  // Another workspace has no live step, since the open sheet is not part of it, but the archive is
  // read in this scope as well.
  EXPECT_EQ(places(model.sources()), (V{"archive", "sheets Away"}));
  model.setScope(Scope::of(workspace(0).id));
  EXPECT_EQ(places(model.sources()), (V{"live Home", "sheets Home skipping", "archive"}));
  // A workspace whose folder is gone has no step; one without Sheets/ has one that reads nothing.
  fs::remove_all(away);
  fs::remove_all(fs::path(third) / "Sheets");
  model.setScope(Scope::all());
  EXPECT_EQ(places(model.sources()), (V{"live Home", "sheets Home skipping", "archive", "sheets Third"}));
  // The scope change has only queued its load; without this the search below would run before the
  // folders were read.
  clock.advance(0);
  model.setTyped("fig");
  EXPECT_EQ(texts(), (V{"fig leaves in the archive", "fig tart"}));
  // Without the controller only the archive is read.
  SearchModel bare(clock);
  EXPECT_EQ(places(bare.sources()), (V{"archive"}));
}

TEST_F(SearchModelTest, LoadsTheOpenSheetFromTheCanvasAndTheRestFromDisk) {
  // Changed in memory only; the copy on disk still says "unsaved plum jam". Were both copies read,
  // "plum" would give two results instead of one.
  live.strokes[0].text = "unsaved plum jam, now with cinnamon";
  openAndLoad();
  EXPECT_FALSE(model.loading());
  model.setTyped("cinnamon");
  EXPECT_EQ(texts(), (std::vector<std::string>{"unsaved plum jam, now with cinnamon"}));
  model.setTyped("plum");
  EXPECT_EQ(texts(), (std::vector<std::string>{"unsaved plum jam, now with cinnamon"}));
  model.setTyped("fig");
  EXPECT_EQ(texts().size(), 2u);  // the other sheet's and the archive's
  model.setScope(Scope::all());
  clock.advance(0);
  // The two from before, plus "fig chutney" from Away and "fig roll" from Third.
  EXPECT_EQ(texts().size(), 4u);
  for (const auto& e : model.results())
    if (e.text == "fig chutney") EXPECT_EQ(std::get<SheetPlace>(e.place).workspace, workspace(1).id);
}

TEST_F(SearchModelTest, SheetFoldersComeInEightAtATimeAndACancelledLoadAddsNothing) {
  // With the two sheets from the fixture this makes 22 folders in Home, one of them the open
  // sheet's, which is skipped.
  for (int i = 0; i < 20; ++i) {
    auto sheet = sheetWith("quince " + std::to_string(i));
    fs::path at = fs::path(home) / "Sheets" / ("q" + std::to_string(i));
    fs::create_directories(at);
    std::ofstream(at / "sheet.json") << *sheet.jsonData();
  }
  std::vector<size_t> seen;
  // Notes the size of the index at each signal, so the test can look back at what was visible
  // during the load.
  QObject::connect(&model, &SearchModel::changed, &model, [&] { seen.push_back(model.index().size()); });
  model.open();
  EXPECT_TRUE(model.loading());
  EXPECT_EQ(model.index().size(), 0u);
  clock.advance(0);
  // After the live sheet, and after every eighth of the 22 folders, results show before the load
  // goes on: the index is seen at two sizes between the live sheet's and the whole.
  size_t whole = 1 + 21 + 1;
  // 23 entries: the live sheet, 21 sheets from disk and the archive's text file.
  EXPECT_EQ(model.index().size(), whole);
  std::set<size_t> between;
  for (size_t n : seen)
    if (n > 1 && n < 22) between.insert(n);
  EXPECT_EQ(between.size(), 2u);

  model.open();
  // Closed before the clock moves, so the steps queued by open() are still waiting. They must be
  // dropped: advancing the clock afterwards has to leave the index empty.
  model.close();
  EXPECT_FALSE(model.loading());
  clock.advance(0);
  EXPECT_EQ(model.index().size(), 0u);
}

TEST_F(SearchModelTest, UnchangedSheetsComeFromTheCacheAndUnreadableOnesAreReadAgain) {
  fs::path broken = fs::path(home) / "Sheets" / "broken";
  fs::create_directories(broken);
  std::ofstream(broken / "sheet.json") << "{ not a sheet";
  fs::create_directories(fs::path(home) / "Sheets" / ".hidden");
  std::ofstream(fs::path(home) / "Sheets" / "loose.txt") << "fig";
  auto ids = [&](const std::string& typed) {
    model.setTyped(typed);
    std::vector<std::string> out;
    for (const auto& e : model.results()) out.push_back(e.id());
    return out;
  };
  openAndLoad();
  auto fromDisk = ids("fig");
  // The counter is static and runs on across models and tests, so only the difference from here
  // means anything.
  int reads = SearchModel::sheetReads();
  openAndLoad();
  EXPECT_EQ(SearchModel::sheetReads(), reads + 1);  // the broken one only
  EXPECT_EQ(ids("fig"), fromDisk);
  openAndLoad();
  EXPECT_EQ(ids("fig"), fromDisk);  // a cached sheet is added again at every load, once each time
  // A sheet that cannot be parsed is not cached, which is why it costs a read at each load.
  EXPECT_EQ(SearchModel::sheetCache().count((broken / "sheet.json").string()), 0u);

  // Edited without a new date: still the cached words. With a new date: read again.
  fs::path tart;
  // The cache is shared by all models in the process and may hold sheets of earlier tests, hence
  // the check that the path lies under this test's home.
  for (const auto& [file, cached] : SearchModel::sheetCache())
    if (file.rfind(home, 0) == 0 && !cached.batch->entries.empty() &&
        cached.batch->entries[0].text == "fig tart")
      tart = file;
  ASSERT_FALSE(tart.empty());
  auto when = fs::last_write_time(tart);
  auto edited = sheets::Sheet::fromJson([&] {
    std::ifstream in(tart);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  edited->strokes[0].text = "fig pudding";
  std::ofstream(tart) << *edited->jsonData();
  // Putting the old date back hides the edit from the cache, which goes by the date. The new text
  // is longer than "fig tart", so a change of size alone does not cause a read either.
  fs::last_write_time(tart, when);
  openAndLoad();
  model.setTyped("pudding");
  EXPECT_TRUE(model.results().empty());
  fs::last_write_time(tart, when + std::chrono::seconds(5));
  openAndLoad();
  model.setTyped("pudding");
  EXPECT_EQ(model.results().size(), 1u);
  model.setTyped("tart");
  EXPECT_TRUE(model.results().empty());  // the words read before are gone with their date

  // The open sheet's own folder is cached like the others but never answered while it is open.
  auto skipped = SearchModel::sheetEntries(home + "/Sheets/" + live.id.to_string(), workspace(0), live.id);
  EXPECT_TRUE(skipped.empty());
  EXPECT_FALSE(
      SearchModel::sheetEntries(home + "/Sheets/" + live.id.to_string(), workspace(0), std::nullopt).empty());
}

TEST_F(SearchModelTest, OpenStartsAfreshOnceWhateverTheScope) {
  model.setScope(Scope::all());
  clock.advance(0);
  model.setTyped("fig");
  model.move(1);
  int loads = 0;
  // Counts signals sent while a load is under way and the index is still empty, which marks the
  // start of a load.
  QObject::connect(&model, &SearchModel::changed, &model,
                   [&] { loads += model.loading() && model.index().size() == 0; });
  model.open();
  // Scope, typed text and highlight all go back to their defaults, while the count of openings
  // goes up by one each time.
  EXPECT_EQ(model.scope(), Scope::here());
  EXPECT_EQ(model.typed(), "");
  EXPECT_EQ(model.highlighted(), 0);
  EXPECT_EQ(model.opened(), 1);
  clock.advance(0);
  EXPECT_GE(loads, 1);
  int before = loads;
  // Setting the scope it already has must not throw the loaded index away.
  model.setScope(Scope::here());  // the same scope: no reload
  EXPECT_EQ(loads, before);
  model.open();
  EXPECT_EQ(model.opened(), 2);
  model.setTyped(" \t ");
  EXPECT_TRUE(model.results().empty());
}

TEST_F(SearchModelTest, MovingWrapsAndTheHighlightFollowsItsEntry) {
  openAndLoad();
  model.move(1);
  EXPECT_EQ(model.highlighted(), 0);  // no results: nothing moves
  model.setTyped("fig");
  ASSERT_EQ(model.results().size(), 2u);
  // With two results, one step back from 0 wraps to 1, and one step on from 1 wraps to 0.
  model.move(-1);
  EXPECT_EQ(model.highlighted(), 1);
  model.move(1);
  EXPECT_EQ(model.highlighted(), 0);
  model.move(1);
  // The id is copied out as a string, because the next setTyped rebuilds the results that the
  // entry belongs to.
  std::string id = model.highlightedEntry()->id();
  model.setTyped("fig ");  // the same results again, perhaps reordered: the highlight stays on its entry
  EXPECT_EQ(model.highlightedEntry()->id(), id);
  // Only one result is left, so the highlight has to come back inside the list.
  model.setTyped("tart");
  EXPECT_EQ(model.highlighted(), 0);
}

TEST_F(SearchModelTest, CopyingMarksTheEntryForItsOwnFullTime) {
  Entry first, second, titled, bare;
  first.place = ArchivePlace{"a"};
  first.copy = "“Figs” — Ada.";
  second.place = ArchivePlace{"b"};
  second.copy = "second";
  titled.place = ArchivePlace{"c"};
  titled.title = "Just a title";
  bare.place = ArchivePlace{"d"};
  model.copy(first);
  EXPECT_EQ(clipboard, "“Figs” — Ada.");
  EXPECT_EQ(model.copied(), "archive/a");
  clock.advance(0.5);
  model.copy(second);
  // This is 1.3 seconds after the first copy and 0.8 after the second. The first copy's timer must
  // not clear the second's mark, which goes only by the next step, at 1.3 seconds of its own.
  clock.advance(0.8);
  EXPECT_EQ(model.copied(), "archive/b");
  clock.advance(0.5);
  EXPECT_FALSE(model.copied());
  // With no copy text, the title is used instead.
  model.copy(titled);
  EXPECT_EQ(clipboard, "Just a title");
  // Earlier copies have left sounds behind; the list is cleared so that the next checks see only
  // new ones.
  sounds.clear();
  // With neither copy text nor title nothing happens: the clipboard keeps its content and no sound
  // plays.
  model.copy(bare);
  EXPECT_EQ(clipboard, "Just a title");
  EXPECT_TRUE(sounds.empty());
  model.copy(second);
  EXPECT_EQ(sounds, std::vector<std::string>{"tick@0.5"});
}

TEST_F(SearchModelTest, ThumbnailsAreReadOncePerOpening) {
  fs::path file = fs::path(root) / "thumb.png";
  QImage red(4, 4, QImage::Format_ARGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString(file.string())));
  EXPECT_TRUE(model.thumbnail(file.string()));
  // With the file gone, only the cache can still answer. Closing the model empties it, so the last
  // call has to go to the disk and finds nothing.
  fs::remove(file);
  EXPECT_TRUE(model.thumbnail(file.string()));  // from the cache
  model.close();
  EXPECT_FALSE(model.thumbnail(file.string()));
}

}  // namespace search_model_test
}  // namespace search
