// The export panel's Zotero and Readwise tabs over a controller, against loopback Zotero and
// Readwise: the three sections, tick boxes and All/None, the send button's title, the collection
// chooser and the kind menu, the quotes listed, skipped and counted, and the tabs' drawings.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>

#include "app/account/PublishModel.h"
#include "app/account/Session.h"
#include "app/account/WebClient.h"
#include "app/export/ExportPanel.h"
#include "app/export/StampView.h"
#include "app/look/Pads.h"
#include "app/tests/export_fixture.h"
#include "app/tests/image_difference.h"
#include "core/cite/item_types.h"
#include "service/vault.h"

namespace export_tabs_test {

using exporting::ExportModel;
using exporttest::cardFor;
using sheets::Card;
using sheets::SheetImage;

// Drives the panel much as a user would: things go on a sheet, a tab opens, and the tests read the
// texts and clickable pieces the panel reports, click them by their words and check the panel and
// its model together. Zotero tests queue the server's answers before opening the tab, then settle
// until collections or trouble arrive. Stamps and the card's dip follow the fixture's fake clock.
// The drawing tests grab the panel and compare pixels or golden pictures.
class ExportTabs : public exporttest::WithOutside {
 protected:
  // Dereferenced on each call, so a test has to open the export with show or openExport first.
  exporting::ExportPanel& panel() { return *zazez->exportDesk().panel(); }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& text : panel().texts()) out.push_back(text.toStdString());
    return out;
  }
  // Matches a whole text, not a part of one. A row is one text with its lines joined by a line
  // break, as in "Tides\nLinked".
  bool shows(const std::string& text) {
    auto all = texts();
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  // The clickable piece that says `text`.
  std::optional<exporting::ExportPanel::Hit> find(const std::string& text) {
    // When several pieces say the same, the first in the panel's order is taken, such as the kind
    // label of the first row.
    for (const auto& h : panel().hits())
      if (h.text.toStdString() == text) return h;
    return std::nullopt;
  }
  // The same, a failed expectation when there is none.
  std::optional<exporting::ExportPanel::Hit> hit(const std::string& text) {
    auto found = find(text);
    // Marks the test as failed but lets it run on, returning nothing. Callers that read the piece
    // therefore assert it first, or rely on it being there.
    if (!found) ADD_FAILURE() << "nothing says " << text;
    return found;
  }
  // Sends a real mouse click to the panel at the middle of the piece, so the panel's own hit
  // testing is tried too. When the piece is missing, hit reports it and no click is sent.
  void click(const std::string& text) {
    if (auto h = hit(text)) QTest::mouseClick(&panel(), Qt::LeftButton, {}, h->rect.center().toPoint());
  }
};

// The DOI is what ties the item to a card; its title may differ from the card's.
std::string zoteroItem(const std::string& key, const std::string& title, const std::string& doi) {
  return R"({"key": ")" + key + R"(", "data": {"key": ")" + key +
         R"(", "itemType": "journalArticle", "title": ")" + title + R"(", "DOI": ")" + doi + R"("}})";
}

// A JSON member without its outer braces, so that a test can add other routes beside it. The
// selected id 9 makes C9 the model's target, and the huge level tries the limit on the chooser's
// indentation.
const char* kCollections = R"("POST /connector/getSelectedCollection": [{"status": 200, "json":
    {"id": 9, "libraryID": 1, "targets": [{"id": "L1", "name": "My Library"},
                                          {"id": "C9", "name": "Deep", "level": 1000000}]}}])";

TEST_F(ExportTabs, ZoteroListsEachSourceInItsSectionAndTicksChooseWhatIsSent) {
  SheetImage found = cardFor(Card::Kind::paper, "https://doi.org/10.1000/abc", "Tides");
  SheetImage linked = cardFor(Card::Kind::page, "https://example.org/linked", "Linked page");
  // A card that already holds a key counts as linked. Together with Tides, which the lookup finds,
  // it makes the 2 under "Already in your Zotero".
  linked.card->zotero = "KZ";
  SheetImage one = cardFor(Card::Kind::page, "https://example.org/one", "One");
  SheetImage two = cardFor(Card::Kind::page, "https://example.org/two", "Two");
  // Has neither link nor card, so it is the one thing that can't be added. The five things thus
  // split into 2 to add, 2 in Zotero and 1 left over.
  SheetImage file;
  file.frame = {0, 0, 100, 80};
  file.file = "notes.pdf";
  fake.queue(std::string("{") + kCollections +
             R"(, "GET /api/users/0/items/top": [{"status": 200, "json": [)" +
             zoteroItem("KA", "Tides", "10.1000/abc") + "]}]}");
  show({found, linked, one, two, file}, ExportModel::Tab::zotero);
  ASSERT_TRUE(settle([&] { return model().target() == "C9" && !model().inLibrary().empty(); }));

  EXPECT_TRUE(shows("To add 2"));
  EXPECT_TRUE(shows("Ticked ones are saved into the collection below."));
  EXPECT_TRUE(shows("Already in your Zotero 2"));
  EXPECT_TRUE(shows("Tides\nFound, not linked")) << "found by DOI, not counted under To add";
  EXPECT_TRUE(shows("Linked page\nLinked"));
  EXPECT_TRUE(shows("Can't be added 1"));
  auto all = texts();
  // Looks only at how the row ends, leaving its first line open.
  EXPECT_NE(std::find_if(all.begin(), all.end(),
                         [](const std::string& t) {
                           return t.ends_with(
                               "\nA file on the sheet, with no address to save it by · drag the file "
                               "into Zotero");
                         }),
            all.end());
  EXPECT_TRUE(shows("Deep")) << "the chooser names the collection without its indentation";

  // All/None and the rows' taps decide the button's title.
  ASSERT_TRUE(hit("Add 2 to Zotero") && hit("Add 2 to Zotero")->enabled);
  click("None");
  ASSERT_TRUE(hit("Add to Zotero"));
  EXPECT_FALSE(hit("Add to Zotero")->enabled);
  click("All");
  EXPECT_TRUE(hit("Add 2 to Zotero"));
  click("None");
  // The second line of the row comes from the model, so the test doesn't fix its wording. With
  // everything unticked, this click ticks just the first source.
  click("One\n" + model().toAdd()[0].under);
  EXPECT_TRUE(shows("One\n" + model().toAdd()[0].under));
  ASSERT_TRUE(hit("Add 1 to Zotero"));
  EXPECT_TRUE(hit("Add 1 to Zotero")->enabled);
  EXPECT_FALSE(find("None")) << "one of two unticked: the button ticks all";
  // A checked id of a source no longer to add does not count.
  auto checked = model().checked();
  // Adds the id of a source that is already in Zotero to the checked set, which then holds two ids
  // while the button must still say 1.
  checked.insert(model().inZotero()[0].id);
  model().setChecked(checked);
  EXPECT_TRUE(hit("Add 1 to Zotero"));

  // The chooser's menu: each level four spaces deep, at most ten levels.
  click("Deep");
  ASSERT_NE(panel().menu(), nullptr);
  auto entries = panel().menu()->actions();
  ASSERT_EQ(entries.size(), 2);
  // Ten levels of four spaces make 40, although the level given is a million.
  EXPECT_EQ(entries[1]->text(), QString(40, ' ') + "Deep");
  EXPECT_TRUE(entries[1]->isChecked());
  // Entry 0 is the library itself, which is a valid target just like a collection.
  entries[0]->trigger();
  EXPECT_EQ(model().target(), "L1");
  EXPECT_TRUE(shows("My Library"));

  // The tags field writes the model's tags, and keys typed in it stay there.
  QLineEdit* tags = panel().tagsField();
  ASSERT_TRUE(tags->isVisible());
  tags->setFocus();
  QTest::keyClicks(tags, "reading, method");
  EXPECT_EQ(model().tags(), "reading, method");
  EXPECT_TRUE(panel().editing());

  // The link states' buttons.
  click("Show in Zotero");
  EXPECT_EQ(zazez->hintLine().text().value_or(""), "Zotero isn't on this computer · get it at zotero.org");
  // Only Tides is found but not linked, so this button is its own. The row changes once the card
  // on the sheet has its key.
  click("Link Its Cards");
  EXPECT_EQ(model().flash(), "Linked to Zotero");
  EXPECT_TRUE(settle([&] { return shows("Tides\nLinked"); }));
}

TEST_F(ExportTabs, WithoutCollectionsTheChooserAsksForZoteroAndNothingIsSent) {
  struct Case {
    const char* name;
    bool running;
    std::vector<SheetImage> things;
    std::vector<std::string> shown;
  };
  // Both cases end without collections, one because Zotero can't be reached and the other because
  // it answers with an empty list.
  const Case cases[] = {
      {"zotero closed",
       false,
       {cardFor(Card::Kind::page, "https://example.org/a", "A")},
       {"Try Again", "To add 1"}},
      {"no sources", true, {}, {"No sources on this sheet yet."}},
  };
  for (const Case& c : cases) {
    if (!c.running) defaults->setText("zoteroLocalAddress", "http://127.0.0.1:1");
    fake.clear();
    if (c.running)
      fake.queue(R"({"POST /connector/getSelectedCollection": [{"status": 200, "json": {"targets": []}}]})");
    show(c.things, ExportModel::Tab::zotero);
    // The two cases show they are done in different ways: a closed Zotero sets the trouble, while
    // a running one with nothing to offer only leaves a request in the log.
    ASSERT_TRUE(settle([&] {
      return c.running ? fake.log().size() >= 1 : model().zoteroTrouble().has_value();
    })) << c.name;
    for (const auto& text : c.shown) EXPECT_TRUE(shows(text) || find(text)) << c.name << ": " << text;
    // A section without sources must be left out, not shown with a zero.
    EXPECT_EQ(shows("To add 0"), false) << c.name;
    EXPECT_TRUE(shows("Open Zotero to choose")) << c.name;
    click("Open Zotero to choose");
    EXPECT_EQ(panel().menu(), nullptr) << "nothing offered: the chooser stays shut, " << c.name;
    // The title still counts the ticked source, yet the button stays disabled because there is no
    // collection to save into.
    auto send = hit(c.things.empty() ? "Add to Zotero" : "Add 1 to Zotero");
    ASSERT_TRUE(send) << c.name;
    EXPECT_FALSE(send->enabled) << c.name;
    // Put back for the next case, which needs the fake server, and for the steps after the loop.
    defaults->setText("zoteroLocalAddress", fake.base);
  }
  // A target that none of the collections is: the chooser asks, yet its menu opens.
  fake.queue(std::string("{") + kCollections + "}");
  show({cardFor(Card::Kind::page, "https://example.org/a", "A")}, ExportModel::Tab::zotero);
  ASSERT_TRUE(settle([&] { return !model().targets().empty(); }));
  // The collections are there but none has this id, so the label falls back to asking while the
  // menu can still open. Entry 1 is Deep.
  model().setTarget("gone");
  EXPECT_TRUE(shows("Open Zotero to choose"));
  click("Open Zotero to choose");
  ASSERT_NE(panel().menu(), nullptr);
  panel().menu()->actions()[1]->trigger();
  EXPECT_TRUE(shows("Deep"));
  // Try Again asks Zotero afresh.
  defaults->setText("zoteroLocalAddress", "http://127.0.0.1:1");
  model().refreshZotero();
  ASSERT_TRUE(settle([&] { return model().zoteroTrouble().has_value(); }));
  defaults->setText("zoteroLocalAddress", fake.base);
  fake.queue(std::string("{") + kCollections + "}");
  // The address and the answer are in place before the click, so the trouble can clear only
  // through a fresh request.
  click("Try Again");
  EXPECT_TRUE(settle([&] { return !model().zoteroTrouble(); }));
}

TEST_F(ExportTabs, TheKindMenuOffersTheGuessedTypesFirstAndForgetsAPickOfTheFirst) {
  fake.queue(std::string("{") + kCollections + "}");
  show({cardFor(Card::Kind::page, "https://example.org/a", "A")}, ExportModel::Tab::zotero);
  ASSERT_TRUE(settle([&] { return !model().targets().empty(); }));
  // A copy, because its id and types are still needed after the picks below have changed the
  // model.
  const exporting::Source source = model().toAdd().at(0);
  ASSERT_FALSE(source.types.empty());
  const std::string first = core::cite::item_type_label(source.types[0]);
  auto kind = hit(first);
  ASSERT_TRUE(kind);
  EXPECT_EQ(kind->tip.toStdString(),
            "What it's saved to Zotero as · taken for " + first + " from where it's from");
  click(first);
  ASSERT_NE(panel().menu(), nullptr);
  auto actions = panel().menu()->actions();
  // The guessed type is ticked although no pick is stored: without an entry in types(), the first
  // guess holds.
  EXPECT_EQ(actions[0]->text().toStdString(), first + "  \u2713");
  QMenu* every = nullptr;
  // The full list of types hangs on the one action that has a submenu, so it is found by that and
  // not by its place.
  for (auto* action : actions)
    if (action->menu()) every = action->menu();
  ASSERT_NE(every, nullptr);
  EXPECT_EQ(every->title(), "Every Type");
  QAction* book = nullptr;
  for (auto* action : every->actions())
    if (action->text() == "Book") book = action;
  ASSERT_NE(book, nullptr);
  book->trigger();
  // The model stores the schema's name, "book", under the source's id, while the menu and the
  // button show the label "Book".
  EXPECT_EQ(model().types().at(source.id), "book");
  EXPECT_TRUE(hit("Book")) << "the label follows the pick";
  click("Book");
  // Picking the first guess must erase the entry, so the source goes back to following the guess.
  panel().menu()->actions()[0]->trigger();
  EXPECT_TRUE(model().types().empty()) << "the first guessed type is no pick of its own";
  // A type the schema lacks still shows, under its generic label.
  exporting::pickKind(model(), source, "stoneTablet");
  // The generic label is made from the name itself: stoneTablet is split at its capital and gives
  // "Stone Tablet".
  EXPECT_TRUE(hit("Stone Tablet"));
}

TEST_F(ExportTabs, ReadwiseListsQuotesItLacksAndCountsThoseItHas) {
  SheetImage multi = quote("The tide\nturns.", 4);
  SheetImage plain = quote("Wind rises.");
  plain.card->title = "";
  plain.card->page = 12;
  SheetImage sent = quote("Salt stays.");
  sent.card->readwise = 7;
  // Two quotes that must be left out of every count: this one is only white space, and the next
  // links to an Obsidian note. Of the five, 2 are to add and 1 is already sent.
  SheetImage blank = quote("  \n ");
  SheetImage note = quote("From a note.");
  note.link = service::obsidian_open_url("Vault", "Notes/A.md");
  show({multi, plain, sent, blank, note}, ExportModel::Tab::readwise);
  EXPECT_TRUE(shows("Quotes to add 2"));
  EXPECT_TRUE(shows("Each links back to this sheet. Ones Readwise has already are skipped."));
  EXPECT_TRUE(shows("The tide turns.\nSea · p. 4")) << "line breaks become spaces";
  // With an empty title the second line is the page alone, without a leading separator.
  EXPECT_TRUE(shows("Wind rises.\np. 12"));
  EXPECT_TRUE(shows("1 already in Readwise"));
  ASSERT_TRUE(hit("Add 2 to Readwise"));
  click("None");
  // This tab keeps the quotes left out, not those chosen, so None fills the set with both quotes
  // and All empties it.
  EXPECT_EQ(model().skipped().size(), 2u);
  ASSERT_TRUE(hit("Add to Readwise"));
  EXPECT_FALSE(hit("Add to Readwise")->enabled);
  click("The tide turns.\nSea · p. 4");
  EXPECT_TRUE(hit("Add 1 to Readwise"));
  click("All");
  EXPECT_TRUE(model().skipped().empty());

  struct Case {
    std::vector<SheetImage> things;
    const char* text;
    bool counted;
  };
  // The count of sent quotes appears only when there are some. Quotes that can't be sent at all
  // must read as no quotes, not as quotes already in Readwise.
  const Case cases[] = {
      {{sent}, "Every quote on it is in Readwise already", true},
      {{blank, note}, "No quotes on this sheet yet.", false},
  };
  for (const Case& c : cases) {
    show(c.things, ExportModel::Tab::readwise);
    EXPECT_TRUE(shows(c.text)) << c.text;
    EXPECT_EQ(shows("1 already in Readwise"), c.counted) << c.text;
    ASSERT_TRUE(hit("Add to Readwise"));
    EXPECT_FALSE(hit("Add to Readwise")->enabled);
    // With no quote to tick there must be no All/None button either.
    EXPECT_FALSE(find("None") || find("All"));
  }
}

TEST_F(ExportTabs, LongListsScrollAndThePickedPartIsOfferedAboveTheTabs) {
  std::vector<SheetImage> many;
  for (int i = 0; i < 14; ++i)
    many.push_back(
        cardFor(Card::Kind::page, "https://example.org/" + std::to_string(i), "Page " + std::to_string(i)));
  fake.queue(std::string("{") + kCollections + "}");
  show(many, ExportModel::Tab::zotero);
  ASSERT_TRUE(settle([&] { return !model().targets().empty(); }));
  // The rest of the test needs a list taller than its space, so it stops here if 14 rows ever fit.
  ASSERT_GT(panel().scrollRoom(), 0);
  const std::string firstRow = "Page 0\n" + model().toAdd()[0].under;
  ASSERT_TRUE(shows(firstRow));
  // Taken before scrolling, to show afterwards that the footer hasn't moved with the list.
  QPointF at = hit("Add 14 to Zotero")->rect.center();
  // Each event is one wheel notch of 120 toward the end. Twenty are meant to be more than the list
  // needs, so the stop at its end is tested.
  for (int i = 0; i < 20; ++i) {
    QWheelEvent wheel(QPointF(300, 300), panel().mapToGlobal(QPointF(300, 300)), {}, QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&panel(), &wheel);
  }
  EXPECT_DOUBLE_EQ(panel().scrolled(), panel().scrollRoom()) << "scrolled to the end and no further";
  EXPECT_FALSE(shows(firstRow)) << "the first row has left the lists";
  EXPECT_EQ(hit("Add 14 to Zotero")->rect.center(), at) << "the footer stays";

  // A picked part: its choice stands above the Zotero and Readwise tabs.
  sheets::Sheet picked = zazez->sheets().current();
  picked.images = {many[0]};
  // The whole sheet stays as it was and only the picked part is new; having one is what brings up
  // the choice above the tabs.
  model().setSheet(model().whole(), picked);
  for (auto tab : {ExportModel::Tab::zotero, ExportModel::Tab::readwise}) {
    model().setTab(tab);
    EXPECT_TRUE(hit("What's picked up")) << ExportModel::rawValue(tab);
  }
  click("What's picked up");
  EXPECT_TRUE(model().onlyPicked());
}

TEST_F(ExportTabs, ThePublishTabHoldsThePublishingViewOfTheSheet) {
  defaults->setText("webHost", "http://127.0.0.1:1");
  // Put in place before the panel opens, with secrets held by a fake and a web host on a port
  // where no answer is expected, so the view has to show without a server.
  zazez->standIns().web = std::make_shared<account::WebClient>(
      *defaults, std::make_shared<account::Session>(std::make_shared<platform::FakeSecrets>()), clock);
  show({}, ExportModel::Tab::publish);
  QWidget* view = panel().publishView();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  EXPECT_TRUE(view->geometry().intersects(QRect(0, 52, 620, 580)));
  model().setTab(ExportModel::Tab::exportTab);
  EXPECT_FALSE(view->isVisible()) << "the take-out tab takes its place";
  EXPECT_FALSE(panel().grab().isNull());
}

TEST(ExportPanelJolt, TheCardDipsTwoPointsAndSpringsBackUnlessMotionIsReduced) {
  struct Case {
    double seconds;
    bool reduce;
    double offset;
  };
  // The card rests until 0.12 s, goes down evenly to 2 points at 0.16 s, so 1 point at 0.14 s, and
  // is back by 0.5 s. Times before the start give 0, and so does reduced motion throughout.
  for (const Case& c : std::vector<Case>{{-0.1, false, 0},
                                         {0, false, 0},
                                         {0.12, false, 0},
                                         {0.14, false, 1},
                                         {0.16, false, 2},
                                         {0.5, false, 0},
                                         {0.14, true, 0},
                                         {0.16, true, 0}})
    EXPECT_NEAR(exporting::joltAt(c.seconds, c.reduce), c.offset, 1e-9) << c.seconds << " " << c.reduce;
  // Steps through the dip at 5 ms to show that it goes no deeper than 2 points between the times
  // in the table.
  for (double t = 0; t < 0.5; t += 0.005) EXPECT_LE(exporting::joltAt(t, false), 2 + 1e-9) << t;
  EXPECT_GT(exporting::joltAt(0.2, false), 0) << "on its way back";
  EXPECT_LT(exporting::joltAt(0.2, false), 2);
}

// The publish tab shows the sheet as the page will: what is on it, on its paper, at the size of
// what is on it (a long strip stays a long strip, not a 4:3 picture of the sheet).
TEST_F(ExportTabs, ThePublishTabShowsWhatIsOnTheSheetAtItsOwnSize) {
  defaults->setText("webHost", "http://127.0.0.1:1");
  zazez->standIns().web = std::make_shared<account::WebClient>(
      *defaults, std::make_shared<account::Session>(std::make_shared<platform::FakeSecrets>()), clock);
  sheets::SheetImage strip = cardFor(Card::Kind::page, "https://example.org/a", "A");
  // Ten times as wide as it is high, so a preview with fixed proportions would fail the size
  // checks below.
  strip.frame = {0, 0, 600, 60};
  show({strip}, ExportModel::Tab::publish);
  auto* publishing = panel().publishView()->findChild<account::PublishModel*>();
  ASSERT_NE(publishing, nullptr);
  ASSERT_TRUE(publishing->preview);
  const QImage& preview = *publishing->preview;
  // The frame grown by 5, then by 40 on every side; drawn at 760 pixels over its 690 points.
  EXPECT_NEAR(preview.deviceIndependentSize().width(), 690, 1);
  // The height follows the same sum as the width: 60 + 2 × 5 + 2 × 40 = 150.
  EXPECT_NEAR(preview.deviceIndependentSize().height(), 150, 1);
  EXPECT_NEAR(preview.devicePixelRatio(), 760.0 / 690, 0.01);
  // This pixel lies in the margin outside the strip, so it is opaque only if the paper is drawn
  // behind everything.
  const QColor paper = preview.pixelColor(2, 2);
  EXPECT_EQ(paper.alpha(), 255) << "on the sheet's paper";
}

TEST_F(ExportTabs, APublishLandsItsStampOverTheExportStampAndEitherDipsTheCard) {
  defaults->setText("webHost", "http://127.0.0.1:1");
  zazez->standIns().web = std::make_shared<account::WebClient>(
      *defaults, std::make_shared<account::Session>(std::make_shared<platform::FakeSecrets>()), clock);
  show({}, ExportModel::Tab::publish);
  // Set outright, so that the dip doesn't depend on the setting the panel starts with.
  panel().setReduceMotion(false);
  auto* publishing = panel().publishView()->findChild<account::PublishModel*>();
  ASSERT_NE(publishing, nullptr);
  const exporting::StampView* shown = panel().publishStampView();
  ASSERT_NE(shown, nullptr);
  EXPECT_FALSE(shown->stamp());

  // The stamp is set by hand and announced with changed(), as a stand for a publish, so no request
  // is needed. Its id is what the panel's stamp view must carry over.
  publishing->stamp =
      account::Stamp{core::Uuid::random(), "PUBLISHED", "Unlisted", std::chrono::system_clock::now()};
  Q_EMIT publishing->changed();
  ASSERT_TRUE(shown->stamp());
  EXPECT_EQ(shown->stamp()->words, "PUBLISHED");
  EXPECT_EQ(shown->stamp()->id, publishing->stamp->id);
  EXPECT_EQ(shown->accessibleDescription().toStdString(), "Published, Unlisted");
  EXPECT_FALSE(panel().exportStampView()->stamp()) << "the export model's stamp is its own";
  EXPECT_EQ(shown->geometry().center().x(), panel().exportStampView()->geometry().center().x());
  EXPECT_NEAR(shown->geometry().center().y(), 196, 1) << "196 points below the card's top";
  EXPECT_GT(shown->geometry().intersected(panel().publishView()->geometry()).height(), 0);
  // Qt keeps sibling widgets in stacking order, the later ones drawn on top, so a higher index
  // means that the stamp covers the other.
  const QObjectList& stacked = panel().children();
  EXPECT_GT(stacked.indexOf(const_cast<exporting::StampView*>(shown)), stacked.indexOf(panel().publishView()))
      << "above the publishing view";
  EXPECT_GT(stacked.indexOf(const_cast<exporting::StampView*>(shown)),
            stacked.indexOf(const_cast<exporting::StampView*>(panel().exportStampView())))
      << "and over the export model's stamp";

  // Resting places are read before the clock moves, while the dip is still at 0.
  const int rest = shown->geometry().top(), viewRest = panel().publishView()->geometry().top();
  // 0.16 s is the deepest point of the dip, where the offset is the full 2 points.
  clock.advance(0.16);
  EXPECT_NEAR(panel().jolt(), 2, 1e-9) << "the card dips";
  // The frames come on the real clock; the fake one says where in the dip they are.
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown->geometry().top() == rest + 2; }, 10000))
      << "and the stamp with it";
  EXPECT_TRUE(QTest::qWaitFor([&] { return panel().publishView()->geometry().top() == viewRest + 2; }, 10000))
      << "and the tab on it";
  // Well past the end of the dip at 0.5 s, so everything must be back exactly where it was.
  clock.advance(1);
  EXPECT_EQ(panel().jolt(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown->geometry().top() == rest; }, 10000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return panel().publishView()->geometry().top() == viewRest; }, 10000));

  // The same stamp told again does not dip; the export model's new one does.
  Q_EMIT publishing->changed();
  // A dip begun by the repeated signal would be at its deepest now, so 0 proves that none began.
  clock.advance(0.16);
  EXPECT_EQ(panel().jolt(), 0);
  model().stamp("COPIED", "Its link", std::chrono::system_clock::now());
  clock.advance(0.16);
  EXPECT_NEAR(panel().jolt(), 2, 1e-9);
  clock.advance(1);

  // Reduced motion takes away only the dip; the stamp itself must still land.
  panel().setReduceMotion(true);
  model().stamp("COPIED", "PDF", std::chrono::system_clock::now());
  clock.advance(0.16);
  EXPECT_EQ(panel().jolt(), 0) << "with Reduce Motion the card stays";
  EXPECT_TRUE(panel().exportStampView()->stamp());
}

TEST_F(ExportTabs, TheBackgroundButtonsShowTheirGroundBesideTheirNames) {
  // The pad's style is shared by the whole process, so it is kept here and put back on the last
  // line for the tests that follow.
  const look::PadStyle was = look::PadStyle::current;
  // Three different channel values, so that a mix-up of red, green and blue would show in the
  // swatch.
  look::PadStyle::current.colour = look::Colour{0.2, 0.5, 0.3, 1};
  look::PadStyle::current.opacity = 1;
  show({}, ExportModel::Tab::exportTab);
  model().setFormat(ExportModel::Format::png);
  model().setBackground(exporting::Background::paper);
  // Asserted here so that the pieces can be dereferenced freely below.
  for (const char* name : {"Its paper", "White", "None"}) ASSERT_TRUE(find(name)) << name;
  EXPECT_EQ(hit("None")->tip.toStdString(), "See-through, for laying over something else");
  EXPECT_TRUE(hit("Its paper")->tip.isEmpty());
  EXPECT_TRUE(hit("White")->tip.isEmpty());
  EXPECT_EQ(hit("White")->rect.height(), 28);
  EXPECT_NEAR(hit("White")->rect.left() - hit("Its paper")->rect.right(), 8, 0.01);

  const QImage shot = panel().grab().toImage();
  // The swatch, 16 points square, stands 10 points in from each button's left.
  auto swatch = [&](const char* name, double dx, double dy) {
    // Offsets count from the swatch's top left corner: 10 points in from the button and 8 above
    // its middle. So 8, 8 is the centre of the swatch. Pixels are read at the panel's own
    // coordinates, which needs a grab at a pixel ratio of 1.
    QRectF r = hit(name)->rect;
    return shot.pixelColor(QPointF(r.left() + 10 + dx, r.center().y() - 8 + dy).toPoint());
  };
  const QColor paper = swatch("Its paper", 8, 8), white = swatch("White", 8, 8);
  EXPECT_NEAR(paper.redF(), 0.2, 0.03);
  EXPECT_NEAR(paper.greenF(), 0.5, 0.03);
  EXPECT_NEAR(paper.blueF(), 0.3, 0.03);
  EXPECT_EQ(white, QColor(Qt::white));
  // The two points lie in the left and right halves of the swatch, at the same height, so a single
  // flat colour would fail.
  EXPECT_LT(swatch("None", 4, 4).lightness(), swatch("None", 12, 4).lightness())
      << "a grey cell, then a white one";

  click("White");
  EXPECT_EQ(model().background(), exporting::Background::white);
  click("None");
  EXPECT_EQ(model().background(), exporting::Background::none);
  look::PadStyle::current = was;
}

TEST_F(ExportTabs, AnOutlinedButtonDarkensUnderThePointerOnlyWhileEnabled) {
  sheets::Stroke stroke;
  stroke.tool = sheets::DrawingTool::pencil;
  stroke.color = {0.1, 0.2, 0.6, 1};
  stroke.points = {{0, 0}, {200, 120}};
  // With a stroke there is something to copy and the button is enabled; the empty sheet disables
  // it. Both go through the same steps, so only the enabled state differs.
  for (bool drawn : {true, false}) {
    sheets::Sheet sheet = zazez->sheets().current();
    sheet.strokes = drawn ? std::vector<sheets::Stroke>{stroke} : std::vector<sheets::Stroke>{};
    sheet.images.clear();
    zazez->loadSheet(sheet, false);
    zazez->openExport(ExportModel::Tab::exportTab);
    model().setFormat(ExportModel::Format::png);
    const QRectF button = hit("Copy Picture")->rect;
    ASSERT_EQ(hit("Copy Picture")->enabled, drawn);
    // Inside the capsule, clear of its outline, symbol and title.
    const QPoint inside = QPointF(button.left() + 8, button.center().y()).toPoint();
    // Grabs the panel anew on each call, so every reading shows the state after the latest event.
    auto at = [&] { return panel().grab().toImage().pixelColor(inside).lightness(); };
    const int rest = at();
    // Sent straight to the panel with no button held, so the result doesn't depend on where the
    // real pointer is.
    QMouseEvent move(QEvent::MouseMove, button.center(), panel().mapToGlobal(button.center()), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel(), &move);
    if (drawn)
      EXPECT_LT(at(), rest) << "the hover fill";
    else
      EXPECT_EQ(at(), rest) << "no hover fill on a disabled button";
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&panel(), &leave);
    EXPECT_EQ(at(), rest) << "gone once the pointer leaves";
  }
}

TEST_F(ExportTabs, TheKindMenusLabelAndTheListsButtonsComeToFullStrengthUnderThePointer) {
  fake.queue(std::string("{") + kCollections + "}");
  show({cardFor(Card::Kind::page, "https://example.org/a", "A"),
        cardFor(Card::Kind::page, "https://example.org/b", "B")},
       ExportModel::Tab::zotero);
  ASSERT_TRUE(settle([&] { return !model().targets().empty(); }));
  const std::string label = core::cite::item_type_label(model().toAdd().at(0).types.at(0));
  // The darkest pixel under a piece: its words' ink.
  auto darkest = [&](const QRectF& r) {
    const QImage shot = panel().grab().toImage();
    // Starts at white, the highest grey value, so any ink found lowers it.
    int least = 255;
    for (int y = int(r.top()); y < int(r.bottom()); ++y)
      for (int x = int(r.left()); x < int(r.right()); ++x) least = std::min(least, qGray(shot.pixel(x, y)));
    return least;
  };
  auto hover = [&](QPointF at) {
    QMouseEvent move(QEvent::MouseMove, at, panel().mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&panel(), &move);
  };
  // Both rows start ticked, so the list's button says None. Both rows may carry the same kind
  // label; the first is used.
  for (const std::string& name : {label, std::string("None")}) {
    const QRectF r = hit(name)->rect;
    const int rest = darkest(r);
    hover(r.center());
    // A drop of more than 20 grey levels is asked for, so a slight change in drawing doesn't pass
    // as full strength.
    EXPECT_LT(darkest(r), rest - 20) << name << " darkens under the pointer";
    // A corner away from both pieces. The ink must then return to exactly its resting value.
    hover(QPointF(5, 5));
    EXPECT_EQ(darkest(r), rest) << name;
  }
}

TEST_F(ExportTabs, TheMarkdownPreviewFadesOutTowardTheFootOfTheWell) {
  sheets::Stroke words;
  words.tool = sheets::DrawingTool::pencil;
  words.points = {{40, 40}};
  std::string text;
  // Enough lines to run past the foot of the well, since a short text would leave the fade nothing
  // to act on.
  for (int i = 0; i < 80; ++i) text += "Tide line " + std::to_string(i) + "\n";
  words.text = text;
  sheets::Sheet sheet = zazez->sheets().current();
  sheet.strokes = {words};
  zazez->loadSheet(sheet, false);
  zazez->openExport(ExportModel::Tab::exportTab);
  model().setFormat(ExportModel::Format::markdown);
  // Makes sure that the lines survive into the Markdown before any pixel is judged.
  ASSERT_GT(std::count(model().words().begin(), model().words().end(), '\n'), 40);
  const QImage shot = panel().grab().toImage();
  const QRectF well = panel().well();
  // The darkest pixel of the rows between two fractions of the well's height.
  auto darkest = [&](double from, double to) {
    int least = 255;
    // Fourteen points are left out on each side, so the well's edges aren't taken for words.
    for (int y = int(well.top() + well.height() * from); y < int(well.top() + well.height() * to); ++y)
      for (int x = int(well.left() + 14); x < int(well.right() - 14); ++x)
        least = std::min(least, qGray(shot.pixel(x, y)));
    return least;
  };
  // Grey values run from 0 for black to 255 for white. The first two bands end at 0.7 of the
  // height, above the fade, and must hold dark ink; the last stops just short of the bottom edge
  // and must hold only pale traces.
  EXPECT_LT(darkest(0.1, 0.5), 90) << "the words stand in ink";
  EXPECT_LT(darkest(0.55, 0.7), 90) << "still opaque above three quarters";
  EXPECT_GT(darkest(0.94, 0.98), 170) << "nearly gone at the foot";
}

TEST_F(ExportTabs, EachTabDrawsAsItsGolden) {
  SheetImage found = cardFor(Card::Kind::paper, "https://doi.org/10.1000/abc", "Tides of the northern shelf");
  SheetImage linked = cardFor(Card::Kind::page, "https://example.org/linked", "A linked page");
  linked.card->zotero = "KZ";
  SheetImage page = cardFor(Card::Kind::page, "https://example.org/one", "Winds over the plain");
  SheetImage q1 = quote("The tide turns twice a day.", 4), q2 = quote("Salt stays."), q3 = quote("Sent.");
  q3.card->readwise = 3;
  sheets::Stroke stroke;
  stroke.tool = sheets::DrawingTool::pencil;
  stroke.color = {0.1, 0.2, 0.6, 1};
  stroke.points = {{0, 0}, {200, 120}};
  // The item's title is shorter than the card's, but the DOI is the same, so the source still
  // shows as found.
  fake.queue(std::string("{") + kCollections +
             R"(, "GET /api/users/0/items/top": [{"status": 200, "json": [)" +
             zoteroItem("KA", "Tides", "10.1000/abc") + "]}]}");
  sheets::Sheet sheet = zazez->sheets().current();
  sheet.strokes = {stroke};
  sheet.images = {found, linked, page, q1, q2, q3};
  zazez->loadSheet(sheet, false);
  zazez->sheets().setCurrentName("Field notes");
  zazez->openExport(ExportModel::Tab::zotero);
  // Waits for the collection and the lookup, or the picture could show a tab that is still
  // loading.
  ASSERT_TRUE(settle([&] { return model().target() == "C9" && !model().inLibrary().empty(); }));
  expectGolden(shotAtTwo(panel()), "export", "zotero");
  model().setTab(ExportModel::Tab::readwise);
  expectGolden(shotAtTwo(panel()), "export", "readwise");
  model().setTab(ExportModel::Tab::exportTab);
  model().setFormat(ExportModel::Format::png);
  expectGolden(shotAtTwo(panel()), "export", "take_out");
  model().setFormat(ExportModel::Format::bibtex);
  // A fixed date: the stamp prints it.
  model().stamp("COPIED", "BibTeX · 1 source", std::chrono::system_clock::from_time_t(1781000000));
  // The dip is over at 0.5 s, so the card is drawn at rest with the stamp on it, the same on each
  // run.
  clock.advance(0.5);
  expectGolden(shotAtTwo(panel()), "export", "stamped");
}

}  // namespace export_tabs_test
