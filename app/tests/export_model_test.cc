#include "app/export/ExportModel.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <deque>
#include <limits>

#include "app/platform/Fakes.h"
#include "app/storedsettings/Defaults.h"
#include "app/tests/export_support.h"
#include "app/tests/qt_support.h"

namespace exporting {
namespace export_model_test {

using sheets::Card;
using sheets::SheetImage;
using Tab = ExportModel::Tab;
using Format = ExportModel::Format;

// Zotero answers only when the test says so; Readwise takes what the absent client would.
class FakeServices : public AbsentServices {
 public:
  // Callbacks of the questions not yet answered, oldest first. Its size shows how many requests
  // are open, and two refreshes can wait here together.
  std::deque<std::function<void(vova::Result<ZoteroTargets, ZoteroProblem>)>> asked;
  std::map<std::string, service::ZoteroItem> library;  // by DOI
  std::vector<std::string> lookedUp;
  bool token = false;
  int published = 0;

  void zoteroTargets(std::function<void(vova::Result<ZoteroTargets, ZoteroProblem>)> done) override {
    asked.push_back(std::move(done));
  }
  void findZoteroItem(const std::optional<std::string>& doi, const std::optional<std::string>& arxiv,
                      std::function<void(std::optional<service::ZoteroItem>)> done) override {
    // Noted before the search, so a lookup that finds nothing counts too.
    lookedUp.push_back(doi.value_or(arxiv.value_or("")));
    // The library is keyed by DOI, so a lookup by arXiv number alone finds nothing. The callback
    // runs before this method returns, unlike the one given to zoteroTargets.
    auto found = doi ? library.find(*doi) : library.end();
    done(found == library.end() ? std::nullopt : std::optional(found->second));
  }
  bool readwiseToken() const override { return token; }
  void publishSheet(const sheets::Sheet&, const std::string&) override { ++published; }
  // Answers the oldest question still open.
  void answer(vova::Result<ZoteroTargets, ZoteroProblem> result) {
    // The callback leaves the queue before it runs, so one that asks again adds to a queue already
    // in order. A question must be open: front() on an empty deque is undefined.
    auto done = std::move(asked.front());
    asked.pop_front();
    done(std::move(result));
  }
};

// A plain struct rather than a gtest fixture, so that a loop over cases can build a fresh one each
// turn and no stored setting leaks into the next case.
struct Fixture {
  QTemporaryDir dir;
  std::unique_ptr<shell::Defaults> defaults =
      std::make_unique<shell::Defaults>(dir.filePath("d.json").toStdString());
  platform::FakeClock clock;
  FakeServices services;
  // Declared last and so destroyed first, while the settings, clock and services it was given
  // still exist.
  std::unique_ptr<ExportModel> model;
  Fixture() { apptest::ensureApp(); }
  // The reference holds until the next make() or until model is reset.
  ExportModel& make() {
    model = std::make_unique<ExportModel>(*defaults, clock, services);
    return *model;
  }
};

using exporttest::cardFor;

sheets::Sheet sheetOf(std::vector<SheetImage> things) {
  sheets::Sheet sheet = sheets::Sheet::make();
  sheet.images = std::move(things);
  return sheet;
}

TEST(ExportModel, StoredSettingsFallBackAndAreWrittenAsSet) {
  struct Case {
    const char* key;
    std::function<void(shell::Defaults&)> store;
    std::function<bool(const ExportModel&)> reads;
  };
  // A number is held within 1 to 3: 0 and -4 read as 1, and 7 reads as 3. A missing scale, or one
  // stored as text, reads as 2. Unknown words fall back to PNG and to paper.
  const Case cases[] = {
      {"no scale", [](shell::Defaults&) {}, [](const ExportModel& m) { return m.scale() == 2; }},
      {"scale 0", [](shell::Defaults& d) { d.setNumber("exportScale", 0); },
       [](const ExportModel& m) { return m.scale() == 1; }},
      {"scale -4", [](shell::Defaults& d) { d.setNumber("exportScale", -4); },
       [](const ExportModel& m) { return m.scale() == 1; }},
      {"scale 7", [](shell::Defaults& d) { d.setNumber("exportScale", 7); },
       [](const ExportModel& m) { return m.scale() == 3; }},
      {"scale text", [](shell::Defaults& d) { d.setText("exportScale", "3"); },
       [](const ExportModel& m) { return m.scale() == 2; }},
      {"format svg", [](shell::Defaults& d) { d.setText("exportFormat", "svg"); },
       [](const ExportModel& m) { return m.format() == Format::png; }},
      {"format ris", [](shell::Defaults& d) { d.setText("exportFormat", "ris"); },
       [](const ExportModel& m) { return m.format() == Format::ris; }},
      {"background grey", [](shell::Defaults& d) { d.setText("exportBackground", "grey"); },
       [](const ExportModel& m) { return m.background() == Background::paper; }},
      {"background none", [](shell::Defaults& d) { d.setText("exportBackground", "none"); },
       [](const ExportModel& m) { return m.background() == Background::none; }},
      {"tags", [](shell::Defaults& d) { d.setText("exportZoteroTags", "sea, tides"); },
       [](const ExportModel& m) {
         return m.tags() == "sea, tides" && m.bib().dialect == BibOptions::Dialect::bibtex;
       }},
  };
  for (const auto& c : cases) {
    Fixture f;
    c.store(*f.defaults);
    EXPECT_TRUE(c.reads(f.make())) << c.key;
  }

  Fixture f;
  ExportModel& model = f.make();
  model.setScale(5);
  // The setter stores 5 as given; the limit is applied on reading, which is why the second model
  // below reports 3.
  EXPECT_EQ(f.defaults->integer("exportScale"), 5);
  model.setBib({BibOptions::Dialect::biblatex, true});
  // label gets the settings and no model, so setBib must already have written the dialect there.
  EXPECT_EQ(ExportModel::label(Format::bibtex, *f.defaults), "BibLaTeX");
  model.setBackground(Background::white);
  model.setTags("x");
  EXPECT_EQ(f.defaults->text("exportBackground"), "white");
  EXPECT_EQ(f.defaults->text("exportZoteroTags"), "x");
  // A second model over the same settings sees what the first one wrote, with nothing else passed
  // between them.
  ExportModel again(*f.defaults, f.clock, f.services);
  EXPECT_EQ(again.scale(), 3);
  EXPECT_EQ(again.bib(), (BibOptions{BibOptions::Dialect::biblatex, true}));
}

TEST(ExportModel, FormatRenewsTheMarkdownOnlyWhenItChanges) {
  Fixture f;
  ExportModel& model = f.make();
  model.open(sheetOf({cardFor(Card::Kind::page, "https://example.org/tides", "Tides")}), std::nullopt,
             "Harbour", std::nullopt, std::nullopt);
  // The words are the Markdown text, and they stay empty while another format is set.
  EXPECT_EQ(model.words(), "");
  model.setFormat(Format::markdown);
  // rfind with position 0 looks at the start alone, so this asks whether the words begin with the
  // title line.
  EXPECT_EQ(model.words().rfind("# Harbour\n\n", 0), 0u) << model.words();
  EXPECT_TRUE(model.canExport());
  // A new title is not taken up by setting the same format again.
  model.setTitle("Renamed");
  // Changes the stored format behind the model's back. The model compares with the format it
  // holds, so the next call is no change and keeps the old words, yet it still writes the setting.
  f.defaults->setText("exportFormat", "png");
  model.setFormat(Format::markdown);
  EXPECT_EQ(f.defaults->text("exportFormat"), "markdown");
  EXPECT_EQ(model.words().rfind("# Harbour", 0), 0u);
  model.setFormat(Format::png);
  EXPECT_EQ(model.words(), "");
}

TEST(ExportModel, FlashesClearOnTheClockUnlessReplaced) {
  Fixture f;
  ExportModel& model = f.make();
  model.showFlash("Saved");
  f.clock.advance(1);
  model.showFlash("Copied");
  f.clock.advance(1.6);  // the first job has run and left the second message
  EXPECT_EQ(model.flash(), "Copied");
  // 1.6 + 0.9 = 2.5 on the clock since "Copied" was shown, enough for its own job to clear it.
  f.clock.advance(0.9);
  EXPECT_FALSE(model.flash());

  // The same words shown twice behave differently: at 2.6 the first job finds its own text and
  // clears it, though the second showing is just 1.6 old. At that age "Copied" was still standing
  // above.
  model.showFlash("Saved");
  f.clock.advance(1);
  model.showFlash("Saved");
  f.clock.advance(1.6);
  EXPECT_FALSE(model.flash());

  model.showFlash("Saved");
  const auto day = std::chrono::system_clock::now();
  model.stamp("COPIED", "Markdown", day);
  // A stamp takes the place of a flash at once, without waiting for the clock.
  EXPECT_FALSE(model.flash());
  EXPECT_EQ(model.announcement(), "Copied, Markdown");
  auto first = model.currentStamp()->id;
  model.stamp("COPIED", "Markdown", day);
  // An equal stamp still gets a new id, so a repeat can be told from the one before.
  EXPECT_NE(model.currentStamp()->id, first);
  model.stamp("IN ZOTERO", "3 items", day);
  // The capitals are turned into a readable phrase, and the name Zotero keeps its own capital.
  EXPECT_EQ(model.announcement(), "In Zotero, 3 items");

  // A job due after the model went does nothing.
  model.showFlash("Late");
  f.model.reset();
  // Far enough for the pending job to fall due after the model is destroyed. There is nothing to
  // compare; the test passes by getting through this, and the reference model must not be used
  // from here on.
  f.clock.advance(3);
}

TEST(ExportModel, OpeningChecksEverySourceAndSetSheetOnlyNewOnes) {
  Fixture f;
  ExportModel& model = f.make();
  SheetImage tides = cardFor(Card::Kind::page, "https://example.org/tides", "Tides");
  SheetImage wind = cardFor(Card::Kind::page, "https://example.org/wind", "Wind");
  model.open(sheetOf({tides, wind}), std::nullopt, "Sea", "vovadavare://sheet/1", std::nullopt);
  ASSERT_EQ(model.sources().size(), 2u);
  EXPECT_EQ(model.checked().size(), 2u);
  // The origin joins the link given to open with the title. Without a link there is none, as the
  // opening with a picked part shows below.
  EXPECT_EQ(model.origin(), (Origin{"vovadavare://sheet/1", "Sea"}));
  EXPECT_EQ(f.services.published, 1);
  const std::string unticked = model.sources()[0].id;
  // Replaces the whole set of ticks, leaving Wind alone ticked.
  model.setChecked({model.sources()[1].id});

  SheetImage rain = cardFor(Card::Kind::page, "https://example.org/rain", "Rain");
  model.setSheet(sheetOf({tides, wind, rain}), std::nullopt);
  ASSERT_EQ(model.sources().size(), 3u);
  // Wind kept its tick and Rain, being new, got one: 2 of 3. Tides stays unticked because its
  // source has the same id in both sheets.
  EXPECT_EQ(model.checked().size(), 2u);
  EXPECT_FALSE(model.checked().count(unticked));
  EXPECT_TRUE(model.checked().count(model.sources()[2].id));

  // A picked part is what is taken out while it is there.
  sheets::Sheet picked = sheetOf({rain});
  // The second sheet is the picked part. The model then lists its one source instead of the three
  // of the whole sheet.
  model.open(sheetOf({tides, wind, rain}), picked, "Sea", std::nullopt, std::nullopt);
  EXPECT_TRUE(model.onlyPicked());
  EXPECT_EQ(model.sources().size(), 1u);
  EXPECT_FALSE(model.origin());
  model.open(sheetOf({tides, wind, rain}), std::nullopt, "Sea", std::nullopt, std::nullopt);
  EXPECT_FALSE(model.onlyPicked());
  EXPECT_EQ(model.sources().size(), 3u);
}

TEST(ExportModel, ASheetWhoseSourcesCannotBeReadShowsWhy) {
  Fixture f;
  ExportModel& model = f.make();
  SheetImage broken = cardFor(Card::Kind::page, "https://example.org/x");
  // The infinite width is what makes this sheet unreadable; the card itself is ordinary.
  broken.frame.w = std::numeric_limits<double>::infinity();
  // Set before opening, so open itself would have to make the Markdown, and the words must stay
  // empty when the sources fail.
  model.setFormat(Format::markdown);
  model.open(sheetOf({broken}), std::nullopt, "Sea", std::nullopt, std::nullopt);
  EXPECT_TRUE(model.trouble());
  EXPECT_TRUE(model.sources().empty());
  EXPECT_FALSE(model.canExport());
  EXPECT_EQ(model.words(), "");
  model.setFormat(Format::ris);
  EXPECT_FALSE(model.canExport());

  // A readable sheet clears it; pictures alone have nothing to cite.
  SheetImage plain;
  plain.id = sheets::Uuid::random();
  plain.frame = {0, 0, 430, 270};  // content 520 × 360
  model.setSheet(sheetOf({plain}), std::nullopt);
  EXPECT_FALSE(model.trouble());
  EXPECT_TRUE(model.preview());
  // The format is still RIS from above, so there is a preview to show but no source to write out.
  EXPECT_FALSE(model.canExport());
  // The content size times the scale: 520 × 2 = 1040 and 360 × 2 = 720.
  EXPECT_EQ(model.sizeText(2), "1040 \u00d7 720");
  model.setSheet(sheetOf({}), std::nullopt);
  EXPECT_FALSE(model.sizeText(2));
  EXPECT_FALSE(model.preview());
}

TEST(ExportModel, TabsFollowTheSettingsAndTheKey) {
  struct Case {
    const char* name;
    // An empty value leaves the setting unwritten, which tests the default; false is written as a
    // real choice.
    std::optional<bool> zoteroOn, readwiseOn;
    bool token;
    std::vector<Tab> offered;
  };
  const Case cases[] = {
      {"defaults", std::nullopt, std::nullopt, false, {Tab::exportTab, Tab::publish, Tab::zotero}},
      {"zotero off", false, std::nullopt, false, {Tab::exportTab, Tab::publish}},
      {"readwise without a key", std::nullopt, true, false, {Tab::exportTab, Tab::publish, Tab::zotero}},
      {"everything", true, true, true, {Tab::exportTab, Tab::publish, Tab::zotero, Tab::readwise}},
  };
  for (const auto& c : cases) {
    Fixture f;
    // Tests whether the case has a value, not whether it is true, so a false is stored as well.
    if (c.zoteroOn) f.defaults->setBool("zoteroOn", *c.zoteroOn);
    if (c.readwiseOn) f.defaults->setBool("readwiseOn", *c.readwiseOn);
    f.services.token = c.token;
    EXPECT_EQ(ExportModel::offered(*f.defaults, f.services), c.offered) << c.name;
    // From the last offered tab the step wraps round to the first.
    EXPECT_EQ(ExportModel::next(c.offered.back(), *f.defaults, f.services), Tab::exportTab) << c.name;
    EXPECT_EQ(ExportModel::next(Tab::exportTab, *f.defaults, f.services), Tab::publish) << c.name;
  }
  Fixture f;
  f.defaults->setBool("zoteroOn", false);
  // The current tab is no longer offered, so there is no place to step from and the first tab is
  // given.
  EXPECT_EQ(ExportModel::next(Tab::zotero, *f.defaults, f.services), Tab::exportTab);

  // Readwise switched on without a key: an opening leaves its tab.
  f.defaults->setBool("zoteroOn", true);
  f.defaults->setBool("readwiseOn", true);
  f.services.token = true;
  ExportModel& model = f.make();
  model.setTab(Tab::readwise);
  // The key goes while the Readwise tab is current; it is the following open that moves the model
  // off it.
  f.services.token = false;
  model.open(sheetOf({}), std::nullopt, "", std::nullopt, std::nullopt);
  EXPECT_EQ(model.tab(), Tab::exportTab);
  // A requested tab not offered keeps the current one.
  model.setTab(Tab::publish);
  model.open(sheetOf({}), std::nullopt, "", std::nullopt, Tab::readwise);
  EXPECT_EQ(model.tab(), Tab::publish);

  // Entering Zotero, or opening on it, refreshes once, later; staying on it does not.
  model.setTab(Tab::zotero);
  // The refresh is put on the clock, not run inside setTab. Advancing by 0 runs what is already
  // due.
  EXPECT_TRUE(f.services.asked.empty());
  f.clock.advance(0);
  EXPECT_EQ(f.services.asked.size(), 1u);
  model.setTab(Tab::zotero);
  f.clock.advance(0);
  EXPECT_EQ(f.services.asked.size(), 1u);
  model.open(sheetOf({}), std::nullopt, "", std::nullopt, std::nullopt);
  EXPECT_EQ(model.tab(), Tab::zotero);
  f.clock.advance(0);
  // Neither question has been answered, so the count of 2 is the one from entering the tab plus
  // the one from opening on it.
  EXPECT_EQ(f.services.asked.size(), 2u);
}

TEST(ExportModel, ZoteroRefreshesChooseCollectionsAndFindSources) {
  Fixture f;
  ExportModel& model = f.make();
  SheetImage linked = cardFor(Card::Kind::paper, "https://doi.org/10.1000/linked", "Linked");
  // A key on the card places the source in Zotero from the start, before any refresh.
  linked.card->zotero = "ABCD2345";
  SheetImage held = cardFor(Card::Kind::paper, "https://doi.org/10.1000/held", "Held");
  SheetImage fresh = cardFor(Card::Kind::paper, "https://doi.org/10.1000/fresh", "Fresh");
  SheetImage page = cardFor(Card::Kind::page, "https://example.org/page", "Page");
  model.open(sheetOf({linked, held, fresh, page}), std::nullopt, "Sea", std::nullopt, std::nullopt);
  ASSERT_EQ(model.sources().size(), 4u);
  // Every source stands in exactly one group.
  EXPECT_EQ(model.inZotero().size() + model.toAdd().size() + model.cantAdd().size(), 4u);
  ASSERT_EQ(model.inZotero().size(), 1u);
  EXPECT_TRUE(model.inZotero()[0].zotero);

  // The DOI is read from the model, so the library's key has exactly the form the model will look
  // up.
  std::string heldDoi;
  for (const auto& s : model.sources())
    if (s.title == "Held") heldDoi = s.doi.value_or("");
  ASSERT_FALSE(heldDoi.empty());
  f.services.library[heldDoi] = service::ZoteroItem{"HELD0001", "journalArticle", "Held"};

  // Two refreshes at once: each writes its own answer, the last one's collections stay.
  model.setTarget("gone");
  model.refreshZotero();
  model.refreshZotero();
  f.services.answer(ZoteroTargets{{{"A", "Alpha", 0}, {"B", "Beta", 1}}, "B"});
  EXPECT_EQ(model.target(), "B");
  f.services.answer(ZoteroTargets{{{"C", "Gamma", 0}}, std::nullopt});
  EXPECT_EQ(model.targets(), (std::vector<ZoteroTarget>{{"C", "Gamma", 0}}));
  EXPECT_EQ(model.target(), "C");
  EXPECT_FALSE(model.zoteroTrouble());
  // The linked source and the page without an identifier are never looked up.
  EXPECT_EQ(std::count(f.services.lookedUp.begin(), f.services.lookedUp.end(), heldDoi), 2);
  // Two sources to look up, Held and Fresh, in each of two refreshes: 2 × 2 = 4.
  EXPECT_EQ(f.services.lookedUp.size(), 4u);

  ASSERT_EQ(model.inZotero().size(), 2u);
  EXPECT_TRUE(model.inLibrary().count(model.inZotero()[1].id));
  const std::string heldId = model.inZotero()[1].id;
  // Finding a source in the library also takes away the tick it got on opening.
  EXPECT_FALSE(model.checked().count(heldId));
  auto ticked = model.checked();
  ticked.insert(heldId);
  model.setChecked(ticked);
  // Ticking it again by hand does not bring it back: chosen leaves out what the library already
  // holds.
  for (const auto& s : model.chosen()) EXPECT_NE(s.id, heldId);

  // Zotero gone: the message, and the collections of the last answer stay.
  model.refreshZotero();
  // The flag true stands for Zotero not being reachable, and the model shows its own sentence
  // instead of the text "x". With the flag false, as below, the text is shown as it came.
  f.services.answer(vova::err(ZoteroProblem{true, "x"}));
  EXPECT_EQ(model.zoteroTrouble(), "Open Zotero to add these to it");
  EXPECT_EQ(model.target(), "C");
  model.refreshZotero();
  f.services.answer(vova::err(ZoteroProblem{false, "Zotero answered 500"}));
  EXPECT_EQ(model.zoteroTrouble(), "Zotero answered 500");
  model.refreshZotero();
  // A good answer with no collections differs from a failed one: it clears the target instead of
  // keeping C.
  f.services.answer(ZoteroTargets{{}, std::nullopt});
  EXPECT_FALSE(model.target());

  // The item type: the user's pick, else the first offered.
  Source s;
  s.id = "s";
  s.types = {"journalArticle", "preprint"};
  EXPECT_EQ(model.itemType(s), "journalArticle");
  model.setTypes({{"s", "preprint"}});
  EXPECT_EQ(model.itemType(s), "preprint");
  // The pick was stored for "s", so under a new id it no longer applies, and with no types left
  // there is nothing to fall back on.
  s.id = "t";
  s.types.clear();
  EXPECT_FALSE(model.itemType(s));
}

TEST(ExportModel, QuotesForReadwise) {
  Fixture f;
  ExportModel& model = f.make();
  auto quote = [](std::string words) {
    SheetImage q = cardFor(Card::Kind::quote, "https://example.org/q", "Q");
    q.words = std::move(words);
    return q;
  };
  SheetImage sent = quote("Sent before");
  // A Readwise number on the card marks the quote as sent, so it is counted apart and not offered
  // again.
  sent.card->readwise = 42;
  SheetImage first = quote("The tide turns."), second = quote("Wind rises."), empty = quote("");
  model.open(sheetOf({first, sent, empty, second, cardFor(Card::Kind::page, "https://example.org")}),
             std::nullopt, "Sea", std::nullopt, std::nullopt);
  auto ids = [](const std::vector<SheetImage>& list) {
    std::vector<sheets::Uuid> out;
    for (const auto& t : list) out.push_back(t.id);
    return out;
  };
  // The order of the sheet is kept. The sent quote, the one without words and the page are left
  // out.
  EXPECT_EQ(ids(model.readwiseQuotes()), (std::vector<sheets::Uuid>{first.id, second.id}));
  EXPECT_EQ(model.quotesInReadwise(), 1);
  // Skipping narrows chosenQuotes alone; readwiseQuotes still lists both, so a skipped quote can
  // be taken up again.
  model.setSkipped({first.id});
  EXPECT_EQ(ids(model.chosenQuotes()), (std::vector<sheets::Uuid>{second.id}));
  EXPECT_EQ(model.readwiseQuotes().size(), 2u);
}

}  // namespace export_model_test
}  // namespace exporting
