// The export panel over a controller: Ctrl+E opens and closes it, its keys, copying onto the
// clipboard with the stamp, and saving through the one non-modal save dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QToolTip>
#include <filesystem>
#include <fstream>

#include "app/canvas/CanvasView.h"
#include "app/export/ExportPanel.h"
#include "app/export/SaveFolder.h"
#include "app/importing/ImportPanel.h"
#include "app/panels/Panels.h"
#include "app/tests/export_support.h"
#include "app/tests/shell_fixture.h"
#include "common/testing/command_output.h"
#include "service/vault.h"

namespace export_panel_test {

namespace fs = std::filesystem;
using exporting::ExportModel;
using exporting::KeyEffect;
using sheets::DrawingTool;

// Runs keyEffect as a plain function, with no window or controller. A row gives the key, its
// modifiers and three states of the panel, then the effect wanted; the row's name is printed when
// it fails.
TEST(ExportPanelKeys, EachKeyActsOnlyWhereTheTableSays) {
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    // These read in the order keyEffect takes them: a text field is being typed in, the export tab
    // is the one showing, and there is something to export.
    bool editing, exportTab, canExport;
    KeyEffect effect;
  };
  const auto none = Qt::NoModifier;
  const auto ctrl = Qt::ControlModifier;
  // The closing rows hold whatever the three flags say, while saving and copying want the export
  // tab, something to export and no text field in use. Keypad Enter comes with KeypadModifier set,
  // so a test for no modifiers at all would lose it. Qt reports Shift+Tab as Key_Backtab, hence
  // its own row.
  const std::vector<Case> cases = {
      {"escape closes", Qt::Key_Escape, none, false, true, true, KeyEffect::close},
      {"escape closes while editing", Qt::Key_Escape, none, true, false, false, KeyEffect::close},
      {"ctrl+w closes while editing", Qt::Key_W, ctrl, true, true, true, KeyEffect::close},
      {"ctrl+e closes", Qt::Key_E, ctrl, false, false, false, KeyEffect::close},
      {"shift+escape passes", Qt::Key_Escape, Qt::ShiftModifier, false, true, true, KeyEffect::pass},
      {"return saves", Qt::Key_Return, none, false, true, true, KeyEffect::save},
      {"keypad enter saves", Qt::Key_Enter, Qt::KeypadModifier, false, true, true, KeyEffect::save},
      {"return on zotero passes", Qt::Key_Return, none, false, false, true, KeyEffect::pass},
      {"return with nothing to export passes", Qt::Key_Return, none, false, true, false, KeyEffect::pass},
      {"return while editing passes", Qt::Key_Return, none, true, true, true, KeyEffect::pass},
      {"ctrl+c copies", Qt::Key_C, ctrl, false, true, true, KeyEffect::copy},
      {"ctrl+c in a text field copies its text", Qt::Key_C, ctrl, true, true, true, KeyEffect::pass},
      {"ctrl+shift+c passes", Qt::Key_C, ctrl | Qt::ShiftModifier, false, true, true, KeyEffect::pass},
      {"tab steps", Qt::Key_Tab, none, false, false, false, KeyEffect::nextTab},
      {"shift+tab steps the same way", Qt::Key_Backtab, Qt::ShiftModifier, false, true, true,
       KeyEffect::nextTab},
      {"ctrl+tab passes", Qt::Key_Tab, ctrl, false, true, true, KeyEffect::pass},
      {"tab while editing passes", Qt::Key_Tab, none, true, true, true, KeyEffect::pass},
  };
  for (const auto& c : cases)
    EXPECT_EQ(exporting::keyEffect(c.key, c.mods, c.editing, c.exportTab, c.canExport), c.effect) << c.name;
}

// Gives each test a started controller whose sheet holds one pencil stroke, so that there is
// something to export from the outset. The helpers reach the export model, the hint line, the
// recorded events and sounds, and the save dialog.
class ExportPanel : public shelltest::ShellFixture {
 protected:
  ExportPanel() {
    make();
    zazez->start();
    // A fixed canvas size gives the tests known coordinates: the pointer placed at (400, 300)
    // further down is its middle.
    zazez->canvas().model.setBounds(QSizeF(800, 600));
    // The callback takes the place of showing a saved file to the user and only notes the path. It
    // captures this, so the fixture has to outlive any call of it.
    zazez->exportDesk().setRevealSaved([this](const std::string& path) { revealed.push_back(path); });
    // current() is copied, changed and loaded back, the same way the tests below swap in sheets of
    // their own.
    sheets::Sheet sheet = zazez->sheets().current();
    sheets::Stroke s;
    s.tool = DrawingTool::pencil;
    s.color = {0.1, 0.2, 0.6, 1};
    s.points = {{0, 0}, {200, 120}};
    sheet.strokes = {s};
    zazez->loadSheet(sheet, false);
    // The colon and the slash are there on purpose: titles keep them, while the suggested file
    // names must come out as "Notes draft 2".
    zazez->sheets().setCurrentName("Notes: draft/2");
  }
  // Dereferences without a check, so the export desk must have its model by then. The tests also
  // read it after the panel has closed, for instance to see that a save left no stamp.
  ExportModel& model() { return *zazez->exportDesk().model(); }
  std::string hint() const { return zazez->hintLine().text().value_or(""); }
  // Counts the entries that begin with `prefix`. rfind with position 0 can match only at the
  // start, so "exported" counts "exported format=png to=file" but not "export_shown tab=last".
  size_t count(const std::vector<std::string>& list, const std::string& prefix) const {
    size_t n = 0;
    for (const auto& e : list) n += e.rfind(prefix, 0) == 0;
    return n;
  }
  // Answers the open save dialog with `path`, or cancels it.
  void answer(const std::optional<std::string>& path) {
    // A fatal assertion leaves only this helper, not the test that called it; the caller runs on
    // with the failure recorded.
    ASSERT_NE(zazez->exportDesk().savePanel(), nullptr);
    if (!path) {
      zazez->exportDesk().savePanel()->reject();
      return;
    }
    zazez->exportDesk().savePanel()->selectFile(QString::fromStdString(*path));
    // QFileDialog declares accept() protected, so it is called by name through the meta-object.
    // That ends the dialog along the same path as its save button, with the file selected above.
    QMetaObject::invokeMethod(zazez->exportDesk().savePanel(), "accept");
  }
  std::vector<std::string> revealed;
};

// Starts from the canvas hook rather than from openExport, so the wiring between canvas and
// controller is covered too. After that the test goes through openExport and the panel's own keys.
TEST_F(ExportPanel, CtrlEOpensThePanelOnceCentredAndAgainClosesIt) {
  zazez->canvas().model.hooks().onExport();
  ASSERT_TRUE(zazez->exportDesk().showing());
  auto* panel = zazez->exportDesk().panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->size(), QSize(620, 680));
  EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
  EXPECT_TRUE(panel->windowFlags().testFlag(Qt::FramelessWindowHint));
  // QRect::center() halves left plus right in whole numbers, and right is left + width - 1. A 620
  // wide panel centred on x = 720 spans 410 to 1029, and 1439 / 2 gives 719.
  EXPECT_EQ(panel->geometry().center().x(), 720 - 1) << "centred on the visible frame";
  EXPECT_TRUE(panel->watchingKeys());
  // Opened without naming a tab, the panel reports "last" in the event, not the tab it settled on.
  EXPECT_EQ(count(events, "export_shown tab=last"), 1u);
  EXPECT_EQ(count(sounds, "tap@0.5"), 1u);
  EXPECT_EQ(model().title(), "Notes: draft/2");

  // Opening again refreshes the model only: a second event, no second sound.
  zazez->openExport(ExportModel::Tab::publish);
  EXPECT_EQ(count(events, "export_shown tab=publish"), 1u);
  EXPECT_EQ(count(sounds, "tap@0.5"), 1u);
  EXPECT_EQ(model().tab(), ExportModel::Tab::publish);

  // Keys reach the panel's window: Tab steps on, Ctrl+E closes and takes the monitor away.
  EXPECT_TRUE(panel->keyPressed(Qt::Key_Tab, Qt::NoModifier));
  // Asks only that the tab has moved on, so the order of the tabs can change without breaking
  // this.
  EXPECT_NE(model().tab(), ExportModel::Tab::publish);
  // Depends on the Tab before it having landed somewhere other than the export tab. The sheet has
  // a stroke, so on that tab Return would save and be reported as handled.
  EXPECT_FALSE(panel->keyPressed(Qt::Key_Return, Qt::NoModifier)) << "Return on another tab passes";
  EXPECT_TRUE(panel->keyPressed(Qt::Key_E, Qt::ControlModifier));
  EXPECT_FALSE(zazez->exportDesk().showing());
  EXPECT_FALSE(panel->isVisible());
  EXPECT_FALSE(panel->watchingKeys());
  zazez->closeExport();  // nothing more when already closed
  EXPECT_FALSE(zazez->exportDesk().showing());
}

// Search, import and export share the middle of the screen: each that shows closes the others.
// The export carries the way back to the sheet, which sends to Zotero and Readwise keep.
TEST_F(ExportPanel, OpeningClosesSearchAndImportAndTakesTheSheetsLink) {
  // Takes the three panels pairwise: import open when search comes, search open when export comes,
  // then import open when export comes.
  auto& importer = zazez->services().importPanel();
  importer.show(std::nullopt);
  zazez->showSearch();
  EXPECT_TRUE(zazez->searchDesk().showing());
  EXPECT_FALSE(importer.showing()) << "search closes the import panel";
  zazez->openExport(std::nullopt);
  EXPECT_FALSE(zazez->searchDesk().showing());
  // With the export closed first, the import panel is the only one up when the next openExport has
  // to close it.
  zazez->closeExport();
  importer.show(std::nullopt);
  zazez->openExport(std::nullopt);
  EXPECT_FALSE(importer.showing());
  EXPECT_TRUE(zazez->exportDesk().showing());
  EXPECT_FALSE(model().origin()) << "no workspace, no link";

  auto& folder = install({{"Home", workspaceFolder("Home")}});
  // The workspace folder was installed after the last opening, so the panel is opened again before
  // the origin is looked at.
  zazez->openExport(std::nullopt);
  ASSERT_TRUE(model().origin());
  // The expected link is built from the ids here, folder first and sheet second, rather than read
  // back from the model.
  auto link = service::open_link(folder.current()->id.to_string(), zazez->sheets().current().id.to_string());
  ASSERT_TRUE(link.ok());
  EXPECT_EQ(model().origin()->link, *link);
  EXPECT_EQ(model().origin()->name, "Notes: draft/2");
}

// Copies three kinds in a row and checks the clipboard and the stamp after each, then tries a copy
// that has nothing to draw.
TEST_F(ExportPanel, CopiesPutOneClipboardItemAndStampWhileThePanelStays) {
  zazez->openExport(ExportModel::Tab::exportTab);
  model().setFormat(ExportModel::Format::png);
  model().setScale(2);
  // Worked out from the sheet and the scale alone, then held against the decoded picture and the
  // numbers on the stamp, so all three have to agree.
  auto size = exporting::pixelSize(model().sheet(), 2);
  ASSERT_TRUE(size);
  ASSERT_TRUE(zazez->exportDesk().panel()->keyPressed(Qt::Key_C, Qt::ControlModifier));
  // The clipboard owns this object and may drop it when its contents change, which is why the
  // pointer is fetched again after each later copy.
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  ASSERT_TRUE(mime->hasFormat("image/png"));
  QImage png = QImage::fromData(mime->data("image/png"), "PNG");
  EXPECT_EQ(png.size(), *size);
  ASSERT_TRUE(model().currentStamp());
  EXPECT_EQ(model().currentStamp()->words, "COPIED");
  EXPECT_EQ(model().currentStamp()->detail,
            "Picture · " + std::to_string(size->width()) + " × " + std::to_string(size->height()));
  EXPECT_TRUE(zazez->exportDesk().showing());
  EXPECT_EQ(count(events, "exported format=picture to=clipboard"), 1u);
  EXPECT_EQ(count(sounds, "thunk@1.0"), 1u);

  struct Case {
    ExportModel::Copy kind;
    const char* type;
    const char* detail;
  };
  for (const Case& c : {Case{ExportModel::Copy::pdf, "application/pdf", "PDF"},
                        Case{ExportModel::Copy::markdown, "text/plain", "Markdown"}}) {
    zazez->copyExport(c.kind);
    mime = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(mime->hasFormat(c.type)) << c.detail;
    // The picture from the first copy must be gone; a copy that merely added its type to the old
    // data would still offer image/png.
    EXPECT_FALSE(mime->hasFormat("image/png")) << "one item replaces the last: " << c.detail;
    EXPECT_EQ(model().currentStamp()->detail, c.detail);
  }
  // Holds because Markdown is the last case of the loop. Put another case after it and the
  // clipboard would hold something else here.
  EXPECT_NE(QGuiApplication::clipboard()->text().indexOf("Notes: draft/2"), -1)
      << "the Markdown names the sheet";

  // Nothing to draw: the clipboard and the stamp are left as they were.
  auto before = model().currentStamp();
  // Only the model is given the empty sheet. The controller keeps its own with the stroke, so the
  // copy that follows has to go by what the model holds.
  sheets::Sheet empty = zazez->sheets().current();
  empty.strokes.clear();
  model().setSheet(empty, std::nullopt);
  zazez->copyExport(ExportModel::Copy::picture);
  // Compares the whole stamp, so a new one with the same words but another detail would be noticed
  // as well.
  EXPECT_EQ(model().currentStamp(), before);
  // The last good copy was Markdown, so image/png turning up here would mean that an empty picture
  // had been put on the clipboard.
  EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat("image/png"));
}

// Follows a save from the Return key to the bytes on disk for three formats, watching the tool:
// the pencil is put away when the dialog opens and handed back when it ends. The last part does
// the same for a cancelled save.
TEST_F(ExportPanel, ReturnSavesThroughTheDialogAndGivesTheToolBack) {
  zazez->setTool(DrawingTool::pencil);
  struct Case {
    ExportModel::Format format;
    const char* name;
    // The bytes the written file must begin with. In "\x89PNG" the hex escape stops at P, which is
    // no hex digit, so the string is four bytes long.
    const char* magic;
  };
  for (const Case& c : {Case{ExportModel::Format::png, "Notes draft 2.png", "\x89PNG"},
                        Case{ExportModel::Format::pdf, "Notes draft 2.pdf", "%PDF"},
                        Case{ExportModel::Format::markdown, "Notes draft 2.md", "#"}}) {
    zazez->openExport(std::nullopt);
    model().setFormat(c.format);
    sounds.clear();
    ASSERT_TRUE(zazez->exportDesk().panel()->keyPressed(Qt::Key_Return, Qt::NoModifier)) << c.name;
    EXPECT_FALSE(zazez->exportDesk().showing()) << "the panel closes before the dialog";
    ASSERT_NE(zazez->exportDesk().savePanel(), nullptr);
    EXPECT_FALSE(zazez->exportDesk().savePanel()->isModal());
    EXPECT_TRUE(zazez->state().attaching());
    EXPECT_EQ(zazez->state().tool(), std::nullopt) << "the pencil is put away while the dialog is up";
    EXPECT_EQ(count(sounds, "tap@1.0"), 1u);
    // Only the last part of the suggestion is compared here. Which folder the dialog starts in has
    // a test of its own.
    EXPECT_EQ(fs::path(zazez->exportDesk().savePanel()->selectedFiles().value(0).toStdString()).filename(),
              c.name);
    std::string path = root + "/" + c.name;
    answer(path);
    std::ifstream in(path, std::ios::binary);
    // As long as the expected start, so four bytes for a PNG and one for Markdown. If the file is
    // missing or too short, the zero bytes stay and the comparison fails.
    std::string head(std::string_view(c.magic).size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, c.magic) << c.name;
    EXPECT_EQ(hint().rfind("Saved ", 0), 0u) << hint();
    EXPECT_TRUE(zazez->hintLine().action().has_value()) << "the saved notice shows the folder";
    EXPECT_FALSE(model().currentStamp()) << "saving never stamps";
    EXPECT_FALSE(zazez->state().attaching());
    EXPECT_EQ(zazez->state().tool(), DrawingTool::pencil) << c.name;
  }
  // One event for each of the three formats; the export_shown events of the three openings don't
  // begin with this prefix.
  EXPECT_EQ(count(events, "exported"), 3u);

  // A cancel: one more event, no file, the panel closed and the pencil back in hand.
  open();
  zazez->setTool(DrawingTool::pencil);
  zazez->openExport(std::nullopt);
  model().setFormat(ExportModel::Format::png);
  // The first round of the loop left this file behind, and the check after the cancel would find
  // it.
  fs::remove(root + "/Notes draft 2.png");
  zazez->exportToFile();
  answer(std::nullopt);
  // One from the loop and one from the save just cancelled: the event is sent when the saving
  // begins, not when a file has been written.
  EXPECT_EQ(count(events, "exported format=png to=file"), 2u);
  EXPECT_FALSE(fs::exists(root + "/Notes draft 2.png"));
  EXPECT_FALSE(zazez->exportDesk().showing());
  EXPECT_EQ(zazez->state().tool(), DrawingTool::pencil);
  // The key watcher hears the Escape that cancelled the dialog after the fact.
  zazez->standIns().pointerAt = [] { return shell::Point{400, 300}; };
  // Comes after the dialog has ended, with the pointer over the middle of the canvas. An Escape
  // there must not be taken as a wish to put the pencil away.
  zazez->escapeElsewhere();
  EXPECT_EQ(zazez->state().tool(), DrawingTool::pencil)
      << "an Escape typed in our own dialog puts no tool away";
}

// The dialog has a short title with its message inside, and starts where the last save went, else
// in Documents, else at home: never in the folder the application was started from.
TEST_F(ExportPanel, TheSaveDialogStartsWhereTheLastSaveWentWithItsMessageInside) {
  // `documents` is created below, and `home` along with it. `gone` is left uncreated, to stand for
  // a folder that was deleted since the last save.
  const std::string home = root + "/home", documents = home + "/Documents", gone = root + "/gone";
  fs::create_directories(documents);
  std::ofstream(root + "/a file") << "x";
  struct Case {
    const char* name;
    std::optional<std::string> last;
    std::string documents, start;
  };
  // The last folder counts only if it is an absolute path to an existing folder. Otherwise
  // Documents is next, and home if that isn't there either: with home/Nowhere, which is not
  // created, the answer is home itself.
  const Case cases[] = {
      {"the last folder", root, documents, root},
      {"the last folder gone", gone, documents, documents},
      {"the last one a file", root + "/a file", documents, documents},
      {"the last one relative", std::string("home"), documents, documents},
      {"none yet", std::nullopt, documents, documents},
      {"no Documents", std::nullopt, home + "/Nowhere", home},
  };
  // choose() is handed all three places, so the table runs against folders under root and doesn't
  // touch the user's own.
  for (const Case& c : cases)
    EXPECT_EQ(exporting::SaveFolder::choose(c.last, c.documents, home), c.start) << c.name;

  // The current folder belongs to the whole process, so it is kept here and put back at the end
  // for the tests that run later.
  QString startedIn = QDir::currentPath();
  // Makes the unwanted answer recognisable: a dialog that fell back on the current folder would
  // now start in root.
  QDir::setCurrent(QString::fromStdString(root));
  auto panelWords = [&] {
    // The label is found by its object name. Without one the result is an empty string, which
    // fails the comparison instead of following a null pointer.
    auto* words = zazez->exportDesk().savePanel()->findChild<QLabel*>(QStringLiteral("chooserMessage"));
    return words ? words->text().toStdString() : std::string();
  };
  zazez->openExport(std::nullopt);
  model().setFormat(ExportModel::Format::png);
  zazez->exportToFile();
  ASSERT_NE(zazez->exportDesk().savePanel(), nullptr);
  EXPECT_NE(zazez->exportDesk().savePanel()->directory().absolutePath(),
            QDir(QString::fromStdString(root)).absolutePath())
      << "not where the application happened to start";
  EXPECT_EQ(zazez->exportDesk().savePanel()->windowTitle().toStdString(), "Save as PNG picture");
  EXPECT_EQ(panelWords(), "A picture of it.");
  fs::create_directories(root + "/Out");
  answer(root + "/Out/x.png");
  // What is remembered is the folder around the chosen file: saving to Out/x.png stores Out.
  EXPECT_EQ(defaults->text("exportFolder"), root + "/Out");

  // The next save, in another format, starts there, under its own name; a Markdown with a PDF to
  // copy is a folder, and the dialog says so inside.
  sheets::Sheet sheet = zazez->sheets().current();
  sheet.images = {exporttest::cardFor(sheets::Card::Kind::pdf, "", "Paper")};
  // The id is freshly made, so no such file exists on disk. A card that names a file is already
  // enough to make the save a folder.
  sheet.images[0].file = sheets::Uuid::random().to_string() + "/Paper.pdf";
  zazez->loadSheet(sheet, false);
  zazez->sheets().setCurrentName("Notes: draft/2");
  zazez->openExport(std::nullopt);
  model().setFormat(ExportModel::Format::markdown);
  zazez->exportToFile();
  ASSERT_NE(zazez->exportDesk().savePanel(), nullptr);
  EXPECT_EQ(zazez->exportDesk().savePanel()->directory().absolutePath(),
            QDir(QString::fromStdString(root + "/Out")).absolutePath());
  // Out comes from the remembered folder and the name has no ending, since what is being named is
  // a folder.
  EXPECT_EQ(zazez->exportDesk().savePanel()->selectedFiles().value(0).toStdString(),
            root + "/Out/Notes draft 2");
  EXPECT_EQ(panelWords(), "A folder with Notes draft 2.md and its pictures.");
  answer(std::nullopt);
  EXPECT_EQ(defaults->text("exportFolder"), root + "/Out") << "a cancel moves nothing";
  QDir::setCurrent(startedIn);
}

// Covers the two ends of a save started from the canvas, one that can't be written and one that
// can. They differ in the hint and in the sound, thunk against tick.
TEST_F(ExportPanel, AWriteThatFailsSaysSoAndTheCanvasBibTeXUsesTheSameDialog) {
  open();
  // With no tool in hand the sheet rests at 0.55, the value expected again once the dialog is
  // over.
  zazez->setTool(std::nullopt);
  zazez->saveBibTeX("@misc{a,\n  title = {A}\n}\n");
  ASSERT_NE(zazez->exportDesk().savePanel(), nullptr);
  // The clock hasn't been moved, yet the full 0.08 is read: shownAlpha gives the value the fade is
  // heading for, while overlayAlpha in the next test gives where it stands.
  EXPECT_DOUBLE_EQ(zazez->slider().shownAlpha(), 0.08) << "the sheet fades while the dialog is up";
  EXPECT_EQ(count(events, "exported format=bibtex to=file"), 1u);
  sounds.clear();
  // The dialog is only hidden, not answered, because its end is reported by hand below with a path
  // the dialog itself might not accept.
  zazez->exportDesk().savePanel()->hide();
  // A file stands where the folder should be: no one can write there.
  std::ofstream(root + "/taken") << "x";
  // The parent of notes.bib is a plain file, so the write fails whatever rights the user running
  // the test has.
  zazez->savePanelEnded(true, root + "/taken/notes.bib");
  EXPECT_EQ(hint(), "Couldn't save notes.bib");
  EXPECT_DOUBLE_EQ(zazez->slider().shownAlpha(), 0.55);
  EXPECT_EQ(count(sounds, "thunk@1.0"), 1u);
  // A failed save lets go of the dialog too, and the second saveBibTeX can then put up a new one.
  EXPECT_EQ(zazez->exportDesk().savePanel(), nullptr);

  zazez->saveBibTeX("@misc{a,\n  title = {A}\n}\n");
  answer(root + "/notes.bib");
  EXPECT_EQ(hint(), "Saved notes.bib") << "no done action: the tick and the plain hint";
  EXPECT_EQ(count(sounds, "tick@1.0"), 1u);
  std::ifstream in(root + "/notes.bib");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.rfind("@misc{a,", 0), 0u);
}

// Drives the fade with the fixture's clock instead of waiting, and samples it on the way down, on
// the way back, and when it is turned round in between.
TEST_F(ExportPanel, TheSheetFadesOverAQuarterSecondWhileASaveDialogIsUp) {
  open();
  zazez->setTool(std::nullopt);
  zazez->arrangePanels();
  // A full second is longer than the fade, so whatever was moving has settled before the first
  // reading.
  clock.advance(1);
  QWidget* overlay = zazez->panels()->widget(shell::Panel::overlay);
  // Qt keeps a window's opacity in steps of 1/255, so 0.55 is read back as about 0.549; the
  // tolerance covers that.
  EXPECT_NEAR(overlay->windowOpacity(), 0.55, 0.01) << "the hand is free";
  zazez->saveBibTeX("@misc{a,\n  title = {A}\n}\n");
  struct Step {
    // `after` is the time since the step before, not since the start. A fade from 0.55 to 0.08
    // takes 0.25 seconds, so after 0.125 it stands at (0.55 + 0.08) / 2 = 0.315.
    double after, alpha;
  };
  // Halfway the sheet stands halfway; it never overshoots.
  for (const Step& s : {Step{0.125, 0.315}, Step{0.125, 0.08}, Step{1, 0.08}}) {
    clock.advance(s.after);
    EXPECT_NEAR(zazez->slider().overlayAlpha(), s.alpha, 0.02) << s.after;
  }
  EXPECT_NEAR(overlay->windowOpacity(), 0.08, 0.01);
  answer(std::nullopt);
  // The two steps add up to 0.325 seconds, past the end of the fade, so the second finds the sheet
  // back at 0.55.
  for (const Step& s : {Step{0.125, 0.315}, Step{0.2, 0.55}}) {
    clock.advance(s.after);
    EXPECT_NEAR(zazez->slider().overlayAlpha(), s.alpha, 0.02) << "back: " << s.after;
  }
  // A tool taken up halfway turns the fade round from where it stood.
  zazez->saveBibTeX("@misc{a,\n  title = {A}\n}\n");
  // Leaves the fade at about 0.315 on its way down, the value the check below starts from.
  clock.advance(0.125);
  answer(std::nullopt);
  zazez->setTool(DrawingTool::pencil);
  zazez->arrangePanels();
  clock.advance(0.125);
  // With the pencil in hand the sheet heads for 1, so it must have risen from 0.315 by now instead
  // of carrying on down.
  EXPECT_GT(zazez->slider().overlayAlpha(), 0.315);
  clock.advance(0.25);
  // 0.375 seconds have passed since the turn, and the fade must end exactly on 1, not just near
  // it.
  EXPECT_DOUBLE_EQ(zazez->slider().overlayAlpha(), 1);
}

// Copies and saves one source in three citation formats, then hands each file to an independent
// reader if the machine has one.
TEST_F(ExportPanel, CitationsCopyWithTheirCountAndSaveAsFilesOthersRead) {
  sheets::Sheet sheet = zazez->sheets().current();
  // One card makes one source, which is where "1 source" and "1 citation" below come from.
  sheet.images = {exporttest::cardFor(sheets::Card::Kind::page, "https://example.org/tides", "Tides")};
  zazez->loadSheet(sheet, false);
  zazez->openExport(ExportModel::Tab::exportTab);
  struct Case {
    ExportModel::Format format;
    ExportModel::Copy copy;
    const char* detail;
    const char* file;
    // A piece of text that must turn up both on the clipboard and in the saved file.
    const char* holds;
  };
  for (const Case& c : {Case{ExportModel::Format::bibtex, ExportModel::Copy::bibtex, "BibTeX · 1 source",
                             "Notes draft 2.bib", "Tides"},
                        Case{ExportModel::Format::ris, ExportModel::Copy::ris, "RIS · 1 source",
                             "Notes draft 2.ris", "TI  - Tides"},
                        Case{ExportModel::Format::csl, ExportModel::Copy::csl, "CSL JSON · 1 source",
                             "Notes draft 2.json", "\"title\""}}) {
    // Each round's save closes the panel, so it is opened again before its keys are used.
    zazez->openExport(std::nullopt);
    model().setFormat(c.format);
    ASSERT_TRUE(model().canExport()) << c.detail;
    ASSERT_TRUE(zazez->exportDesk().panel()->keyPressed(Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(model().currentStamp()->detail, c.detail);
    EXPECT_NE(QGuiApplication::clipboard()->text().indexOf(QString::fromUtf8(c.holds)), -1)
        << QGuiApplication::clipboard()->text().toStdString();
    zazez->exportToFile();
    answer(root + "/" + c.file);
    std::ifstream in(root + "/" + c.file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find(c.holds), std::string::npos) << c.file << ": " << text;
    EXPECT_EQ(hint(), std::string("Saved ") + c.file);
  }
  // The last save has closed the panel; copying still works from the model and leaves its stamp
  // there.
  zazez->copyExport(ExportModel::Copy::citations);
  EXPECT_EQ(model().currentStamp()->detail, "1 citation");

  // Each saved file read back by a program made for it, which finds the one source's title.
  using vova_testing::command_output;
  // A string literal handed in by the build, used to find the helper script and its node modules
  // in the source tree.
  const std::string source = VOVA_SOURCE_DIR;
  const std::string styles = "/usr/share/citation-style-language";
  // A reader for one saved file: whether it is installed, the start of its command line, and the
  // text that proves it understood the file.
  struct Peer {
    const char* file;
    const char* name;
    bool there;
    std::string command;
    std::string finds;
  };
  // The probes run while this table is built, and what they print is compared with its newline.
  // The Python command prints the number of entries and then the titles, so "1 ['" means exactly
  // one entry; it stops before the title, which is checked on its own further down.
  const Peer peers[] = {
      {"Notes draft 2.bib", "python3-bibtexparser",
       command_output("/usr/bin/python3 -c 'import bibtexparser' 2>/dev/null && echo yes") == "yes\n",
       "/usr/bin/python3 -c 'import bibtexparser, sys; db = bibtexparser.load(open(sys.argv[1], "
       "encoding=\"utf-8\")); print(len(db.entries), [e.get(\"title\") for e in db.entries])' ",
       "1 ['"},
      {"Notes draft 2.ris", "bibutils", command_output("command -v ris2xml")->ends_with("ris2xml\n"),
       "ris2xml ", "<title>Tides</title>"},
      {"Notes draft 2.json", "citeproc-js",
       fs::exists(source + "/tools/peers/node_modules/citeproc") && fs::exists(styles + "/styles/apa.csl") &&
           command_output("node --version 2>/dev/null")->starts_with("v"),
       "node " + source + "/tools/peers/csl.js ", "\"errors\":[],\"entries\":[{\"id\":"},
  };
  std::vector<std::string> missing;
  for (const Peer& p : peers) {
    if (!p.there) {
      missing.push_back(p.name);
      continue;
    }
    // Quoted because the file names contain spaces and the command goes through a shell.
    std::string quoted = "'" + root + "/" + p.file + "'";
    std::string command = p.command + quoted;
    // Only the CSL reader needs more arguments: the folder of styles, the folder of locales and
    // the name of the style to use.
    if (std::string_view(p.file).ends_with(".json"))
      command += " " + styles + "/styles " + styles + "/locales apa";
    // Error output is folded in, so a reader that fails shows its complaint in the assertion's
    // message.
    auto printed = command_output(command + " 2>&1");
    ASSERT_TRUE(printed) << p.name;
    EXPECT_NE(printed->find(p.finds), std::string::npos) << p.name << ": " << *printed;
    EXPECT_NE(printed->find("Tides"), std::string::npos) << p.name << ": " << *printed;
  }
  // Skipping comes last, so the readers that are installed have already been tried. A failure
  // among them still counts as a failure, and only the first absent one is named.
  if (!missing.empty()) GTEST_SKIP() << "not installed, so not read back: " << missing.front();
}

// Saves a sheet whose pictures and PDFs have to travel with the words, twice to the same place,
// then once more with a foreign file in the way.
TEST_F(ExportPanel, MarkdownWithFilesToCopySavesAFolderHoldingItAndItsPictures) {
  sheets::Sheet sheet = zazez->sheets().current();
  // Both go on the sheet, but only `plain` gets a file on disk; `missing` stands for a picture
  // whose file is lost.
  sheets::SheetImage plain, missing;
  plain.frame = {0, 0, 40, 30};
  missing.frame = {50, 0, 40, 30};
  // Makes a PDF card known by its file alone. The link is cleared so that the card's line in the
  // Markdown can carry nothing but the link to the copy.
  auto pdfCard = [](const std::string& file, const std::string& title) {
    sheets::SheetImage thing = exporttest::cardFor(sheets::Card::Kind::pdf, "", title);
    thing.link.reset();
    thing.file = file;
    return thing;
  };
  // Two ids let two files share the name Paper.pdf in the store, which makes them collide once
  // they are copied into one folder.
  const std::string one = sheets::Uuid::random().to_string(), two = sheets::Uuid::random().to_string();
  // The order matters: the first Paper.pdf card keeps the plain name and the second becomes "Paper
  // 2.pdf". The last card names a file that is never written.
  sheet.images = {plain,
                  missing,
                  exporttest::cardFor(sheets::Card::Kind::page, "https://example.org/a", "A"),
                  pdfCard(one + "/Paper.pdf", "Paper"),
                  pdfCard(two + "/Paper.pdf", "Other paper"),
                  pdfCard(sheets::Uuid::random().to_string() + "/Gone.pdf", "Gone paper")};
  fs::path folder = zazez->store().folder(sheet);
  fs::create_directories(folder / "pictures");
  std::string name = plain.id.to_string() + ".png";
  std::ofstream(folder / "pictures" / name, std::ios::binary) << "\x89PNG picture";
  // The contents differ by one word, which is how the checks tell whose copy ended up under which
  // name.
  for (const auto& [id, bytes] : {std::pair{one, "%PDF-1.4 one"}, std::pair{two, "%PDF-1.4 two"}}) {
    fs::create_directories(folder / "files" / id);
    std::ofstream(folder / "files" / id / "Paper.pdf", std::ios::binary) << bytes;
  }
  zazez->loadSheet(sheet, false);
  zazez->sheets().setCurrentName("Notes: draft/2");
  // A file that can't be opened reads as an empty string, so a comparison fails in the ordinary
  // way.
  auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  // The line of the card titled `title`, which links the copy its file took in the folder.
  auto lineOf = [](const std::string& text, const std::string& title) {
    // The dash before and the full stop after the title keep "Paper" from matching the line of
    // "Other paper".
    size_t at = text.find("- " + title + ".");
    // On a last line without a newline the length becomes huge, and substr cuts it off at the end
    // of the text.
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
  };
  fs::create_directories(root + "/Out");
  // The second round saves over the first, where the copies already stand and have to be used
  // again, not numbered afresh.
  for (int round = 0; round < 2; ++round) {
    zazez->openExport(std::nullopt);
    model().setFormat(ExportModel::Format::markdown);
    // Taken before the save and compared with the file afterwards, so the preview has to know the
    // names the copies will get, "Paper 2.pdf" included.
    const std::string preview = model().words();
    zazez->exportToFile();
    ASSERT_NE(zazez->exportDesk().savePanel(), nullptr);
    EXPECT_EQ(fs::path(zazez->exportDesk().savePanel()->selectedFiles().value(0).toStdString()).filename(),
              "Notes draft 2");
    // A bare name with no ending: the folder becomes Out/x and the words inside it x.md.
    answer(root + "/Out/x");
    ASSERT_TRUE(fs::is_regular_file(root + "/Out/x/x.md")) << "the words under the folder's own name";
    EXPECT_FALSE(fs::exists(root + "/Out/pictures")) << "nothing beside the folder";
    std::string text = read(root + "/Out/x/x.md");
    EXPECT_EQ(text.rfind("# Notes: draft/2\n", 0), 0u) << text;
    EXPECT_NE(text.find("](<pictures/" + name + ">)"), std::string::npos) << text;
    EXPECT_EQ(read(root + "/Out/x/pictures/" + name), "\x89PNG picture");
    // Both PDFs come, the second of the same name under a free one; saving again adds no copies.
    EXPECT_EQ(read(root + "/Out/x/pictures/Paper.pdf"), "%PDF-1.4 one");
    EXPECT_EQ(read(root + "/Out/x/pictures/Paper 2.pdf"), "%PDF-1.4 two");
    // Three entries: the one picture that has a file, and the two PDFs. The lost picture and
    // Gone.pdf leave nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root + "/Out/x/pictures"), fs::directory_iterator()), 3)
        << "round " << round << ": the picture without a file is left out";
    EXPECT_EQ(lineOf(text, "Paper"), "- Paper. [Paper.pdf](<pictures/Paper.pdf>)") << text;
    EXPECT_EQ(lineOf(text, "Other paper"), "- Other paper. [Paper 2.pdf](<pictures/Paper 2.pdf>)") << text;
    EXPECT_EQ(lineOf(text, "Gone paper"), "- Gone paper.") << "nothing copied, nothing linked: " << text;
    EXPECT_EQ(hint(), "Saved x");
    EXPECT_EQ(preview, text) << "the panel showed what was saved";
  }
  // Another PDF already standing under the name is never written over.
  std::ofstream(root + "/Out/x/pictures/Paper.pdf", std::ios::binary) << "%PDF-1.4 mine";
  // With this copy gone and Paper.pdf now holding other bytes, the numbering shifts by one: the
  // first card gets "Paper 2.pdf" and the second "Paper 3.pdf".
  fs::remove(root + "/Out/x/pictures/Paper 2.pdf");
  zazez->openExport(std::nullopt);
  // The format isn't set again; the model still has Markdown from the rounds above.
  zazez->exportToFile();
  answer(root + "/Out/x");
  EXPECT_EQ(read(root + "/Out/x/pictures/Paper.pdf"), "%PDF-1.4 mine");
  EXPECT_EQ(read(root + "/Out/x/pictures/Paper 2.pdf"), "%PDF-1.4 one");
  EXPECT_EQ(read(root + "/Out/x/pictures/Paper 3.pdf"), "%PDF-1.4 two");
  std::string text = read(root + "/Out/x/x.md");
  // The links must follow the names really used, so the first card now points to "Paper 2.pdf".
  EXPECT_EQ(lineOf(text, "Paper"), "- Paper. [Paper 2.pdf](<pictures/Paper 2.pdf>)") << text;
  EXPECT_EQ(lineOf(text, "Other paper"), "- Other paper. [Paper 3.pdf](<pictures/Paper 3.pdf>)") << text;
  // A name typed with the words' ending names the folder without it.
  zazez->openExport(std::nullopt);
  zazez->exportToFile();
  answer(root + "/Out/typed.md");
  EXPECT_TRUE(fs::is_regular_file(root + "/Out/typed/typed.md"));
  EXPECT_FALSE(fs::exists(root + "/Out/typed.md"));
}

// Works the panel through the areas it reports as clickable, finding each by its text, so the test
// holds no coordinates.
TEST_F(ExportPanel, TheBibTeXRowTurnsAbstractsOnAndTheCopyButtonsSayWhatTheyCopy) {
  sheets::Sheet sheet = zazez->sheets().current();
  auto moss = exporttest::cardFor(sheets::Card::Kind::paper, "https://example.org/moss", "Moss");
  // The card's summary is what BibTeX writes as the abstract, so this sentence shows whether
  // abstracts are on.
  moss.card->summary = "Moss grows slowly";
  sheet.images = {moss};
  zazez->loadSheet(sheet, false);
  zazez->openExport(ExportModel::Tab::exportTab);
  model().setFormat(ExportModel::Format::bibtex);
  auto* panel = zazez->exportDesk().panel();
  // Returns a copy of the area with this text, or nothing when the panel doesn't show it at
  // present. The areas are asked for on each call, since they change with the format.
  auto hit = [&](const QString& text) -> std::optional<exporting::ExportPanel::Hit> {
    for (const auto& h : panel->hits())
      if (h.text == text) return h;
    return std::nullopt;
  };
  // Copies afresh and reads the result back, so each call reflects the options as they are at that
  // moment.
  auto copied = [&] {
    zazez->copyExport(ExportModel::Copy::bibtex);
    return QGuiApplication::clipboard()->text().toStdString();
  };
  EXPECT_EQ(copied().find("Moss grows slowly"), std::string::npos);
  // The first click turns abstracts on and the second turns them off. Each time the model, the
  // stored default and the copied text have to agree.
  for (bool on : {true, false}) {
    auto toggle = hit("With abstracts");
    ASSERT_TRUE(toggle);
    QTest::mouseClick(panel, Qt::LeftButton, {}, toggle->rect.center().toPoint());
    EXPECT_EQ(model().bib().abstracts, on);
    EXPECT_EQ(defaults->boolean("bibAbstracts"), on);
    EXPECT_EQ(copied().find("abstract = {Moss grows slowly}") != std::string::npos, on) << copied();
  }
  model().setFormat(ExportModel::Format::png);
  EXPECT_FALSE(hit("With abstracts")) << "only BibTeX has the row";

  // Hovering a copy button shows what it copies; BibTeX's follows the chosen dialect.
  struct Case {
    ExportModel::Format format;
    // Matters only to the two BibTeX rows, where it changes both the button's text and its tip.
    bool biblatex;
    const char* button;
    const char* tip;
  };
  // RIS comes twice because its bar has two copy buttons, one for written-out citations and one
  // for the RIS text.
  for (const Case& c : {
           Case{ExportModel::Format::png, false, "Copy Picture",
                "The picture, as set above, to paste into slides or chat"},
           Case{ExportModel::Format::markdown, false, "Copy Markdown",
                "What's on it as words, to paste into notes"},
           Case{ExportModel::Format::bibtex, false, "Copy BibTeX",
                "Its sources as BibTeX, to paste into Overleaf or a .bib file"},
           Case{ExportModel::Format::bibtex, true, "Copy BibLaTeX",
                "Its sources as BibLaTeX, to paste into Overleaf or a .bib file"},
           Case{ExportModel::Format::ris, false, "Copy as Citations",
                "Its sources written out, one to a paragraph, to paste into a document"},
           Case{ExportModel::Format::ris, false, "Copy RIS",
                "Its sources as RIS, to paste into Zotero, EndNote or Mendeley"},
           Case{ExportModel::Format::csl, false, "Copy CSL JSON",
                "Its sources as CSL JSON, for Pandoc or Zotero"},
       }) {
    model().setFormat(c.format);
    // The options are read, changed in one place and set back, so the others, such as abstracts,
    // stay as they were.
    auto bib = model().bib();
    bib.dialect =
        c.biblatex ? exporting::BibOptions::Dialect::biblatex : exporting::BibOptions::Dialect::bibtex;
    model().setBib(bib);
    auto button = hit(QString::fromUtf8(c.button));
    ASSERT_TRUE(button) << c.button;
    QPoint at = button->rect.center().toPoint();
    // The tooltip event is made by hand and sent directly, so the tip is there when sendEvent
    // returns and no hover delay has to pass. It wants the point both in the panel and on the
    // screen.
    QHelpEvent help(QEvent::ToolTip, at, panel->mapToGlobal(at));
    QApplication::sendEvent(panel, &help);
    EXPECT_EQ(QToolTip::text().toStdString(), c.tip) << c.button;
  }
  // The tip belongs to the application, not to the panel, and would otherwise remain for the next
  // test.
  QToolTip::hideText();
}

// Uses the order of the clickable areas, so a change in the order they are reported in shows up
// here first.
TEST_F(ExportPanel, ClicksChooseTheFormatAndTheBarWaitsForSomethingToExport) {
  zazez->openExport(ExportModel::Tab::exportTab);
  model().setFormat(ExportModel::Format::png);
  auto* panel = zazez->exportDesk().panel();
  // The close button, the copy button and the save button come first, then the tab strip's three
  // tabs, then the first group of formats.
  auto hits = panel->hits();
  // Index 0 is close, 1 copy and 2 save, 3 to 5 are the tabs, and 6 is the first format. Index 7
  // is therefore the second format, PDF, and the list needs at least eight entries.
  ASSERT_GT(hits.size(), 7u);
  EXPECT_TRUE(hits[1].enabled && hits[2].enabled);
  QTest::mouseClick(panel, Qt::LeftButton, {}, hits[7].rect.center().toPoint());
  EXPECT_EQ(model().format(), ExportModel::Format::pdf);

  // Every format and tab draws, with and without anything to export.
  for (bool empty : {false, true}) {
    // The sheet with the stroke is drawn first and the blank one second, so the model is left with
    // nothing to export for the checks after the loop.
    if (empty) {
      sheets::Sheet blank = zazez->sheets().current();
      blank.strokes.clear();
      model().setSheet(blank, std::nullopt);
    }
    for (auto format : ExportModel::allFormats()) {
      model().setFormat(format);
      // grab() paints the panel at once into a pixmap, which runs the drawing code for this format
      // without waiting for the screen.
      EXPECT_FALSE(panel->grab().isNull());
    }
    // The export tab is last on purpose: the bar and the Return key are checked on it below.
    for (auto tab : {ExportModel::Tab::publish, ExportModel::Tab::zotero, ExportModel::Tab::exportTab}) {
      model().setTab(tab);
      EXPECT_FALSE(panel->grab().isNull());
    }
  }
  model().setFormat(ExportModel::Format::png);
  // The list fetched earlier is a copy from before the sheet was emptied, so the areas are read
  // again.
  hits = panel->hits();
  EXPECT_FALSE(hits[1].enabled || hits[2].enabled) << "nothing on the sheet: the bar is disabled";
  // On the export tab Return would save, but with nothing to export the key is passed on and the
  // panel stays open.
  EXPECT_FALSE(panel->keyPressed(Qt::Key_Return, Qt::NoModifier));
  QTest::mouseClick(panel, Qt::LeftButton, {}, hits[0].rect.center().toPoint());
  EXPECT_FALSE(zazez->exportDesk().showing()) << "the close button";
}

}  // namespace export_panel_test
