// The import panel as a user reaches it: Ctrl+I opens it with its sound and event, its keys move,
// take, switch and close, and each kind of result lands on the sheet with its hint and sound: a
// Zotero item with its PDF from the web or from Zotero's folder (asked for once), a sheet, one
// highlight or a source's highlights as a group, and the items of a dropped citation.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <deque>

#include "app/canvas/CanvasView.h"
#include "app/importing/ImportPanel.h"
#include "app/importing/ImportView.h"
#include "app/panels/Panels.h"
#include "app/platform/ClipboardTypes.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/tests/fake_service.h"
#include "app/tests/import_fixture.h"
#include "app/tests/process_support.h"
#include "app/tests/qt_support.h"
#include "app/tests/shell_fixture.h"
#include "app/tests/xdg_mime_fake.h"
#include "service/vault.h"

namespace importing {
namespace import_panel_test {

using importtest::highlight;
using importtest::source;

namespace fs = std::filesystem;

constexpr int kUp = 126, kDown = 125, kReturn = 36, kTab = 48, kEscape = 53, kI = 34, kK = 40, kE = 14;

class ImportPanelTest : public shelltest::ShellFixture {
 protected:
  ImportPanelTest() {
    here = sheets::Sheet::make();
    here.name = "Here";
    other = sheets::Sheet::make();
    other.name = "Garden plans";
    install({{"Home", workspaceFolder("Home", {here, other})}});
    make();
    zazez->start();
    zazez->canvas().model.setBounds(QSizeF(800, 600));
    zazez->openSheet(here.id);
    ImportHost host;
    host.zoteroRecent = [this](const std::string&, int, auto done) {
      clock.after(0, [this, done] { done(zoteroItems); });
    };
    host.zoteroMessage = [](const zotero::Problem&) { return std::string("Zotero said no"); };
    host.zoteroPDF = [this](const zotero::Item&, auto done) {
      clock.after(0.1, [this, done] { done(pdf, std::nullopt); });
    };
    host.zoteroWeb = [this] { return web; };
    host.zoteroCited = [this](const std::string& text, int limit, bool perLine, auto done) {
      cited.push_back(text + "|" + std::to_string(limit) + "|" + (perLine ? "lines" : "count"));
      clock.after(0, [this, done] { done(zoteroItems); });
    };
    host.readwiseCopy = [this] { return copy; };
    host.readwiseKeyed = [] { return true; };
    host.readwiseRefresh = [](auto, auto, auto done) { done(std::nullopt); };
    host.sheets = [] { return cards::SheetCards::all(); };
    zazez->services().setImportPanel(new ImportPanel(zazez->services().importNeeds(), host));
    sounds.clear();
    events.clear();
  }
  ImportPanel& panel() { return *zazez->services().importer(); }
  const std::vector<sheets::SheetImage>& images() { return zazez->canvas().model.images(); }
  std::string hint() const { return zazez->hintLine().text().value_or(""); }
  bool heard(const std::string& sound) const { return std::count(sounds.begin(), sounds.end(), sound) > 0; }
  static zotero::Item item(const std::string& key, const std::string& title) {
    zotero::Item i{key, "book", title};
    i.has_children = true;
    return i;
  }

  sheets::Sheet here, other;
  std::vector<zotero::Item> zoteroItems;
  std::optional<std::string> pdf;
  bool web = true;
  std::vector<std::string> cited;
  std::shared_ptr<const service::ReadwiseCopy> copy = service::ReadwiseCopy::empty();
};

TEST_F(ImportPanelTest, CtrlIOpensThePanelAndItsKeysMoveTakeSwitchAndClose) {
  zazez->canvas().model.hooks().onImport();
  ASSERT_TRUE(panel().showing());
  EXPECT_TRUE(heard("tap@0.5"));
  EXPECT_EQ(events.front(), "import_shown from=zotero");
  panel().model().setSource(Source::sheets);
  ASSERT_EQ(panel().model().results().size(), 1u) << "the sheet on screen is left out";

  struct Case {
    const char* name;
    int key;
    long long flags;
    bool used;
    std::function<bool()> then;
  };
  using namespace shell::flags;
  const Case cases[] = {
      {"Down on the last row", kDown, 0, true, [&] { return panel().model().highlighted() == 0; }},
      {"Up with Shift", kUp, shift, false, [] { return true; }},
      {"Return with Command", kReturn, command, false, [&] { return panel().showing(); }},
      {"Tab", kTab, 0, true, [&] { return panel().model().source() == Source::zotero; }},
      {"Shift-Tab goes on, not back", kTab, shift, true,
       [&] { return panel().model().source() == Source::obsidian; }},
      {"Tab with Control", kTab, control, false,
       [&] { return panel().model().source() == Source::obsidian; }},
      {"Return with nothing found", kReturn, 0, true, [&] { return panel().showing() && images().empty(); }},
      {"Tab wraps", kTab, 0, true, [&] { return panel().model().source() == Source::sheets; }},
      {"Command-Shift-I", kI, command | shift, false, [&] { return panel().showing(); }},
      {"Command-I", kI, command, true, [&] { return !panel().showing(); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(panel().key(c.key, c.flags), c.used) << c.name;
    EXPECT_TRUE(c.then()) << c.name;
  }

  // The sheet's search and export keys work from the box: it gives way to their panel.
  panel().show(Source::sheets);
  EXPECT_FALSE(panel().key(kK, command | shift));
  EXPECT_TRUE(panel().key(kK, command));
  EXPECT_FALSE(panel().showing());
  EXPECT_TRUE(zazez->searchDesk().showing());
  zazez->closeSearch();
  panel().show(Source::sheets);
  EXPECT_TRUE(panel().key(kE, command));
  EXPECT_FALSE(panel().showing());
  EXPECT_TRUE(zazez->exportDesk().showing());
  zazez->canvas().model.hooks().onExport();
  EXPECT_FALSE(zazez->exportDesk().showing());

  // A typed key of the field reaches it; Escape closes.
  panel().show(Source::sheets);
  QTest::keyClicks(panel().view()->field(), "garden");
  EXPECT_EQ(panel().model().typed(), "garden");
  QTest::keyClick(panel().view()->field(), Qt::Key_Escape);
  EXPECT_FALSE(panel().showing());
  EXPECT_EQ(panel().model().typed(), "");
}

// Each source's placeholder is read whole in the field beside the switch of four places.
TEST_F(ImportPanelTest, EachPlaceholderFitsItsField) {
  panel().show(Source::sheets);
  QLineEdit* field = panel().view()->field();
  for (Source source : panel().model().shown()) {
    panel().model().setSource(source);
    ASSERT_EQ(field->placeholderText(), QString::fromStdString(ImportView::placeholderOf(source)));
    double wide = QFontMetricsF(field->font(), field).horizontalAdvance(field->placeholderText());
    EXPECT_LE(wide, field->width() - 8) << field->placeholderText().toStdString();
  }
  EXPECT_GE(panel().model().shown().size(), 3u);
  // Typed words are set at the field's own size, larger than the fitted placeholder's.
  panel().model().setSource(Source::obsidian);
  double fitted = field->font().pointSizeF();
  QTest::keyClicks(field, "garden");
  EXPECT_GT(field->font().pointSizeF(), fitted);
  panel().close();
}

TEST_F(ImportPanelTest, TheZoteroRowsSayWhatTheirTypeAndPaperclipMean) {
  zoteroItems = {item("K1", "With files"), item("K2", "Bare")};
  zoteroItems[0].record = R"({"type": "book", "fields": {"title": "With files"}})";
  zoteroItems[1].has_children = false;
  panel().show(Source::zotero);
  clock.advance(0.1);
  ImportView& view = *panel().view();
  ASSERT_EQ(panel().model().results().size(), 2u);
  auto hover = [&](QPointF at) {
    QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    return view.toolTip().toStdString();
  };
  const char* clip = "Has attachments: its PDF comes too, if there is one";
  struct Case {
    const char* name;
    QPointF at;
    std::string tip;
  };
  const QRectF first = view.rowRect(0), second = view.rowRect(1);
  for (const Case& c : {Case{"the paperclip", paperclipRect(first).center(), clip},
                        Case{"the row's words", first.center(), "Book"},
                        Case{"no paperclip on the bare row", paperclipRect(second).center(), ""},
                        Case{"back on the paperclip", paperclipRect(first).center(), clip}})
    EXPECT_EQ(hover(c.at), c.tip) << c.name;
}

TEST_F(ImportPanelTest, ASheetLandsAsACardThatOpensIt) {
  panel().show(Source::sheets);
  ASSERT_TRUE(panel().key(kReturn, 0));
  EXPECT_FALSE(panel().showing());
  ASSERT_EQ(images().size(), 1u);
  EXPECT_EQ(images()[0].card->kind, sheets::Card::Kind::sheet);
  EXPECT_EQ(hint(), "Garden plans · double-click to open it");
  EXPECT_TRUE(heard("thunk@1.0"));
}

TEST_F(ImportPanelTest, AZoteroItemComesWithItsPdfFromTheWeb) {
  fs::create_directories(root + "/cache");
  pdf = root + "/cache/Paper.pdf";
  std::ofstream(*pdf) << "%PDF-1.4 web";
  panel().putZoteroItem(item("WEB1", "On Figs"), std::nullopt);
  clock.advance(0.2);
  ASSERT_EQ(images().size(), 1u);
  ASSERT_TRUE(images()[0].file);
  EXPECT_FALSE(images()[0].link);
  EXPECT_TRUE(fs::exists(*pdf)) << "copied, never moved";
  EXPECT_EQ(hint(), "From Zotero, with its PDF · double-click to read it");
  EXPECT_EQ(std::count(events.begin(), events.end(), "zotero_added"), 1);
  EXPECT_TRUE(heard("thunk@1.0"));

  // Without a PDF, a DOI or an address: no link, and the title in the hint.
  pdf.reset();
  panel().putZoteroItem(item("BARE1", "Bare"), std::nullopt);
  clock.advance(0.2);
  ASSERT_EQ(images().size(), 2u);
  EXPECT_FALSE(images()[1].file);
  EXPECT_EQ(hint(), "From Zotero · Bare");
}

// Answers each modal folder chooser that comes up with the next answer (none cancels), noting
// where it opened and what its button says.
class FolderChooser {
 public:
  FolderChooser() {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible()) return;
      opened.push_back(dialog->directory().absolutePath().toStdString());
      buttons.push_back(dialog->labelText(QFileDialog::Accept).toStdString());
      std::optional<std::string> answer;
      if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
      }
      if (!answer) return dialog->reject();
      dialog->setDirectory(QString::fromStdString(*answer));
      QMetaObject::invokeMethod(dialog, "accept");
    });
    poll_.start(5);
  }
  std::deque<std::optional<std::string>> answers;
  std::vector<std::string> opened, buttons;

 private:
  QTimer poll_;
};

// Another window taking the keyboard closes the panel, as it does search's.
// Every way of adding, and where what it adds lands, with the pointer over the sheet away from its
// middle: what the user takes from inside the app (a note, the paper clip, the import panel, a drop
// on the panel's edge) lands mid-view; a paste and what arrives from outside (Open over the bus)
// land under the pointer; a drop on the sheet lands where it is dropped. Added again with no place
// of its own, the second one goes on down the cascade rather than hiding the first.
TEST_F(ImportPanelTest, EveryWayOfAddingLandsWhereItsWayPutsThings) {
  open();
  auto& m = zazez->canvas().model;
  std::optional<QPointF> pointer = QPointF(150, 120);
  m.hooks().pointerInView = [&pointer] { return pointer; };
  const QPointF middle = m.viewCentre(), under = m.sheetPoint(QPointF(150, 120)),
                dropped = m.sheetPoint(QPointF(640, 470));
  ASSERT_GT(QLineF(middle, under).length(), 100);

  QImage red(120, 90, QImage::Format_RGB32);
  red.fill(Qt::red);
  const QByteArray png = apptest::pngOf(red);
  const std::string picture = root + "/red.png";
  ASSERT_TRUE(red.save(QString::fromStdString(picture)));
  auto pictureData = [&png] {
    auto data = std::make_shared<QMimeData>();
    data->setData(platform::mime::kPng, png);
    return data;
  };
  core::readwise::Page page;
  page.sources = {source(1, "Fig Book", "books")};
  page.highlights = {highlight(11, 1, "Ripe figs fall")};
  copy = service::ReadwiseCopy::empty()->merge_page(page, 1000);
  zoteroItems = {item("K1", "Tides")};

  struct Way {
    const char* name;
    std::function<void()> add;
    QPointF lands;
    bool cascades;  // a second one lands 28 right and 28 lower
    bool overSheet = true;
  };
  const Way ways[] = {
      {"N, the note key", [&] { zazez->noteFromKey(); }, middle, true},
      {"the menu's new note", [&] { zazez->addNote(); }, middle, true},
      {"a picture through the paper clip",
       [&] {
         zazez->attach();
         ASSERT_TRUE(zazez->attacher().chooser());
         zazez->attacher().chooser()->selectFile(QString::fromStdString(picture));
         static_cast<QDialog*>(zazez->attacher().chooser())->accept();
       },
       middle, true},
      {"a sheet from the import panel, with Return",
       [&] {
         panel().show(Source::sheets);
         ASSERT_TRUE(apptest::waitUntil([&] { return !panel().model().results().empty(); }));
         panel().key(kReturn, 0);
       },
       middle, true},
      {"a Readwise highlight from the import panel",
       [&] {
         panel().take(Highlight{page.highlights[0], page.sources[0]});
       },
       middle, true},
      {"a Zotero item from the import panel",
       [&] {
         const size_t before = images().size();
         panel().take(item("K1", "Tides"));
         ASSERT_TRUE(apptest::waitUntil([&] {
           clock.advance(0.2);
           return images().size() > before;
         }));
       },
       middle, true},
      {"a paste", [&] { m.pasteFrom(*pictureData()); }, under, true},
      {"a paste with the pointer off the sheet", [&] { m.pasteFrom(*pictureData()); }, middle, true, false},
      {"a drop on the sheet", [&] { m.addFromPasteboard(*pictureData(), dropped, false); }, dropped, false},
      {"a drop on the panel's edge", [&] { zazez->dropOnZazez(*pictureData(), false); }, middle, true},
      {"files opened over the bus", [&] { zazez->attacher().addHandedFiles({picture}); }, under, true},
      {"a page opened over the bus", [&] { zazez->attacher().addHandedPages({"http://127.0.0.1:1/page"}); },
       under, true},
  };
  auto middles = [&] {
    std::vector<QPointF> out;
    for (const auto& stroke : m.strokes()) out.push_back(canvas::bounds(stroke)->center());
    for (const auto& image : m.images()) out.push_back(canvas::qrect(image.frame).center());
    return out;
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    m.endTyping();
    m.setStrokes({});
    m.setImages({});
    pointer = way.overSheet ? std::optional<QPointF>(QPointF(150, 120)) : std::nullopt;
    for (int i = 0; i < 2; ++i) {
      way.add();
      ASSERT_TRUE(apptest::waitUntil([&] { return !m.handingFiles() && middles().size() > size_t(i); }));
      m.endTyping();
    }
    auto at = middles();
    ASSERT_EQ(at.size(), 2u);
    EXPECT_NEAR(at[0].x(), way.lands.x(), 0.5);
    EXPECT_NEAR(at[0].y(), way.lands.y(), 0.5);
    const QPointF next = way.cascades ? way.lands + QPointF(28, -28) : way.lands;
    EXPECT_NEAR(at[1].x(), next.x(), 0.5);
    EXPECT_NEAR(at[1].y(), next.y(), 0.5);
  }
}

TEST_F(ImportPanelTest, LeavingThePanelClosesIt) {
  panel().show(Source::sheets);
  QWidget* window = zazez->panels()->widget(shell::Panel::import);
  ASSERT_NE(window, nullptr);
  QEvent leave(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(window, &leave);
  QCoreApplication::processEvents();
  EXPECT_FALSE(panel().showing());
  EXPECT_FALSE(window->isVisible());
}

TEST_F(ImportPanelTest, ZoteroFolderQuestionCopiesOnlyAPdfInsideTheChosenFolder) {
  web = false;
  FolderChooser chooser;
  std::string data = root + "/Zotero";
  fs::create_directories(data + "/storage/AB12");
  pdf = data + "/storage/AB12/Paper.pdf";
  std::ofstream(*pdf) << "%PDF-1.4 inside";
  zazez->setTool(shell::DrawingTool::pencil);
  // Cancelled: nothing kept, the card comes without it, and the next PDF asks again. The chooser
  // opens at the folder holding "storage", with its pencil put away meanwhile.
  chooser.answers = {std::nullopt};
  panel().putZoteroItem(item("APP1", "Inside"), std::nullopt);
  clock.advance(0.2);
  ASSERT_EQ(images().size(), 1u);
  EXPECT_FALSE(images()[0].file);
  EXPECT_FALSE(defaults->has("zoteroFolder"));
  EXPECT_EQ(chooser.opened, std::vector<std::string>{data});
  EXPECT_EQ(chooser.buttons, std::vector<std::string>{"Allow"});
  EXPECT_FALSE(zazez->state().attaching());
  // Answered with the folder: copied.
  chooser.answers = {data};
  panel().putZoteroItem(item("APP2", "Inside"), std::nullopt);
  clock.advance(0.2);
  ASSERT_EQ(images().size(), 2u);
  EXPECT_TRUE(images()[1].file);
  EXPECT_EQ(chooser.opened.size(), 2u);
  // Kept: the next PDF inside it asks nothing.
  panel().putZoteroItem(item("APP2B", "Inside again"), std::nullopt);
  clock.advance(0.2);
  ASSERT_EQ(images().size(), 3u);
  EXPECT_TRUE(images()[2].file);
  EXPECT_EQ(chooser.opened.size(), 2u);
  // A PDF the fake names outside that folder is not copied, even when the folder is chosen again;
  // with no "storage" above it the chooser opens one folder up from its own.
  std::string elsewhere = root + "/elsewhere.pdf";
  std::ofstream(elsewhere) << "%PDF-1.4 outside";
  pdf = elsewhere;
  chooser.answers = {data};
  panel().putZoteroItem(item("APP3", "Outside"), std::nullopt);
  clock.advance(0.2);
  ASSERT_EQ(images().size(), 4u);
  EXPECT_FALSE(images()[3].file);
  EXPECT_EQ(hint(), "From Zotero · Outside");
  ASSERT_EQ(chooser.opened.size(), 3u);
  EXPECT_EQ(chooser.opened[2], fs::path(root).parent_path().string());
  // A link inside the folder to a file outside it is not followed.
  fs::create_symlink(elsewhere, data + "/storage/AB12/Link.pdf");
  pdf = data + "/storage/AB12/Link.pdf";
  chooser.answers = {std::nullopt};
  panel().putZoteroItem(item("APP4", "Linked"), std::nullopt);
  clock.advance(0.2);
  ASSERT_EQ(images().size(), 5u);
  EXPECT_FALSE(images()[4].file);
  EXPECT_EQ(zazez->state().tool(), shell::DrawingTool::pencil) << "the pencil comes back after each question";
}

TEST_F(ImportPanelTest, HighlightsLandOneByOneOrAsAGroup) {
  core::readwise::Page page;
  page.sources = {source(1, "Fig Book", "books"), source(2, "Lone", "articles")};
  page.highlights = {highlight(11, 1, "Ripe figs fall"), highlight(12, 1, "Dry figs keep"),
                     highlight(21, 2, "Only one")};
  copy = service::ReadwiseCopy::empty()->merge_page(page, 1000);
  panel().take(Highlight{page.highlights[0], page.sources[0]});
  ASSERT_EQ(images().size(), 1u);
  EXPECT_EQ(hint(), "From Readwise · Fig Book");
  panel().take(Highlights{page.sources[0], 2});
  ASSERT_EQ(images().size(), 3u);
  EXPECT_TRUE(images()[1].group && images()[1].group == images()[2].group);
  EXPECT_EQ(hint(), "2 highlights from Fig Book · a group: pick it up to move them together");
  panel().take(Highlights{page.sources[1], 1});
  ASSERT_EQ(images().size(), 4u);
  EXPECT_FALSE(images()[3].group);
  EXPECT_EQ(hint(), "1 highlight from Lone · a group: pick it up to move them together");
  // A source whose highlights the copy lacks adds nothing.
  std::string before = hint();
  panel().take(Highlights{source(3, "Gone", "books"), 4});
  EXPECT_EQ(images().size(), 4u);
  EXPECT_EQ(hint(), before);
}

// What is taken opens the shut panel to land on, letting go of a zip pull under way, which would
// otherwise pull the panel back to where that pull began.
TEST_F(ImportPanelTest, TakingOpensTheShutPanelAndLetsGoOfAZipPull) {
  core::readwise::Page page;
  page.sources = {source(1, "Fig Book", "books")};
  page.highlights = {highlight(11, 1, "Ripe figs fall"), highlight(12, 1, "Dry figs keep")};
  copy = service::ReadwiseCopy::empty()->merge_page(page, 1000);
  const std::pair<const char*, Item> cases[] = {
      {"a highlight", Highlight{page.highlights[0], page.sources[0]}},
      {"a source's highlights", Highlights{page.sources[0], 2}},
      {"a Zotero item", item("Z1", "A book")},
  };
  for (const auto& [what, taken] : cases) {
    SCOPED_TRACE(what);
    zazez->slide(0);
    clock.advance(2);
    zazez->setTool(std::nullopt);
    zazez->zipDragged({1400, 500});
    panel().take(taken);
    clock.advance(2);
    ASSERT_EQ(zazez->slider().openness(), 1);
    zazez->zipDragged({1400, 500});
    EXPECT_EQ(zazez->slider().openness(), 1) << "the pointer has not moved since";
    zazez->zipReleased();
    clock.advance(2);
    EXPECT_EQ(zazez->slider().openness(), 1);
  }
}

TEST_F(ImportPanelTest, ADroppedCitationPlacesTheItemsFound28Apart) {
  zoteroItems = {item("C1", "One"), item("C2", "Two")};
  panel().findDroppedCitation("One (2020)\nTwo (2021)\nThree (2022)", 3, QPointF(100, 100));
  clock.advance(0);
  EXPECT_EQ(cited, std::vector<std::string>{"One (2020)\nTwo (2021)\nThree (2022)|3|count"});
  EXPECT_EQ(hint(), "2 of the 3 found in Zotero · Ctrl+I finds the rest by name");
  clock.advance(0.2);
  ASSERT_EQ(images().size(), 2u);
  auto centre = [](const sheets::SheetImage& i) {
    return QPointF(i.frame.x + i.frame.w / 2, i.frame.y + i.frame.h / 2);
  };
  EXPECT_EQ(centre(images()[1]) - centre(images()[0]), QPointF(28, -28));
  EXPECT_EQ(centre(images()[0]), QPointF(100, 100));

  // Nothing found: the citation goes on the sheet as words.
  zoteroItems.clear();
  size_t strokes = zazez->canvas().model.strokes().size();
  panel().findDroppedCitation("Nobody (1900)", std::nullopt, QPointF(10, 10));
  clock.advance(0);
  EXPECT_EQ(cited.back(), "Nobody (1900)|1|lines");
  EXPECT_EQ(zazez->canvas().model.strokes().size(), strokes + 1);
  EXPECT_EQ(
      hint(),
      "Couldn't tell which Zotero item that is · its citation is on the sheet · Ctrl+I finds it by name");
}

// Drags out of Zotero reach the look-up through the canvas's own drop handling, and only they do.
TEST_F(ImportPanelTest, ACitationDraggedOutOfZoteroIsLookedUpWhereItIsDropped) {
  auto& view = zazez->canvas();
  view.resize(800, 600);
  zoteroItems = {item("C1", "One"), item("C2", "Two")};
  // As a drag arrives: it enters, and only a drag taken on entering is dropped.
  auto dropOn = [](QWidget& target, QPoint at, const QMimeData& data) {
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &drop);
    return drop.isAccepted();
  };
  auto utf16 = [](const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  };
  struct Case {
    const char* name;
    QByteArray custom;  // the drag's custom clip data; empty for none
    QString html;
    bool zoteroOn;
    std::string cited;  // what Zotero is asked; empty when it is not
    size_t cards;
  };
  const Case cases[] = {
      {"items named in the custom data", utf16("zotero/item 7,8,9"), "", true, "Ann 2020\nBo 2021|3|count",
       2},
      {"a bibliography's HTML without a count",
       {},
       "<div class=\"csl-bib-body\">",
       true,
       "Ann 2020\nBo 2021|2|lines",
       2},
      {"Zotero features off", utf16("zotero/item 7"), "", false, "", 0},
      {"plain words", {}, "<p>Ann</p>", true, "", 0},
  };
  for (const Case& c : cases) {
    zazez->defaults().setBool("zoteroOn", c.zoteroOn);
    cited.clear();
    zazez->hintLine().clear();
    size_t images = this->images().size(), strokes = view.model.strokes().size();
    QMimeData data;
    data.setText("Ann 2020\nBo 2021\n");
    if (!c.html.isEmpty()) data.setHtml(c.html);
    if (!c.custom.isEmpty()) data.setData("application/x-moz-custom-clipdata", c.custom);
    QPointF at = view.model.sheetPoint(view.toView(QPointF(300, 200)));
    EXPECT_TRUE(dropOn(view, QPoint(300, 200), data)) << c.name;
    if (c.cited.empty()) {
      EXPECT_TRUE(cited.empty()) << c.name;
      EXPECT_EQ(view.model.strokes().size(), strokes + 1) << c.name << ": read as words";
      continue;
    }
    EXPECT_EQ(hint(), "Finding it in Zotero…") << c.name;
    clock.advance(0.2);
    EXPECT_EQ(cited, std::vector<std::string>{c.cited}) << c.name;
    ASSERT_EQ(this->images().size(), images + c.cards) << c.name;
    const auto& first = this->images()[images].frame;
    EXPECT_EQ(QPointF(first.x + first.w / 2, first.y + first.h / 2), at) << c.name;
  }

  // Dropped on the panel itself rather than the sheet, it is looked up too.
  zazez->defaults().setBool("zoteroOn", true);
  cited.clear();
  QMimeData data;
  data.setText("Ann 2020");
  data.setData("application/x-moz-custom-clipdata", utf16("zotero/item 7"));
  EXPECT_TRUE(dropOn(*zazez->panels()->widget(shell::Panel::zazez), QPoint(5, 5), data));
  clock.advance(0.2);
  EXPECT_EQ(cited, std::vector<std::string>{"Ann 2020|1|count"});
}

// A note is opened in Obsidian, or the hint says Obsidian is missing, once xdg-mime answers; until
// then the panel goes on answering keys.
TEST_F(ImportPanelTest, AnObsidianNoteOpensWhenXdgMimeHasAnswered) {
  if (apptest::kStartsNoProcesses)
    GTEST_SKIP() << "starts a helper process, which this build's runtime cannot follow";
  QTemporaryDir place;
  if (!apptest::aloneWith(apptest::ownDesktop(place.path().toStdString(), true))) return;
  fs::path desk = apptest::desktopRoot();
  const std::string once = apptest::kObsidianAsked;
  std::vector<std::string> opened;
  panel().openOutside = [&](const std::string& link) { opened.push_back(link); };
  vaults::Note note;
  note.vaultName = "Notes";
  note.path = "Plans/Garden.md";
  const std::string link = service::obsidian_open_url("Notes", "Plans/Garden.md");

  panel().show(Source::obsidian);
  panel().openItem(note);
  ASSERT_TRUE(QTest::qWaitFor([&] { return apptest::text(desk / "asked") == once; }, 60000))
      << "waited 60 s for xdg-mime to be asked; asked: " << apptest::text(desk / "asked");
  EXPECT_FALSE(panel().showing());
  panel().show(Source::sheets);
  EXPECT_TRUE(panel().key(kEscape, 0));
  EXPECT_FALSE(panel().showing()) << "Escape closes the panel while xdg-mime runs";
  EXPECT_EQ(hint(), "");

  apptest::write(desk / "answer1", "");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !hint().empty(); }, 60000)) << "waited 60 s for the hint";
  EXPECT_EQ(hint(), "Obsidian isn't on this computer · get it at obsidian.md");
  EXPECT_TRUE(opened.empty());

  // Asked again at the next use, the note opens once the answer is yes.
  panel().openItem(note);
  apptest::write(desk / "answer2", "obsidian.desktop\n");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 60000))
      << "waited 60 s for the note to open; asked: " << apptest::text(desk / "asked");
  EXPECT_EQ(apptest::text(desk / "asked"), once + once);
  EXPECT_EQ(opened, std::vector<std::string>{link});
  EXPECT_EQ(std::count(events.begin(), events.end(), "obsidian_opened"), 1);
}

}  // namespace import_panel_test
}  // namespace importing
