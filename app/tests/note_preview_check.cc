// The note preview on the real web view: links followed through the page, the way back, a note
// reached put on the sheet, picked words stuck, and pages too large for an HTML string.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/cards/PaperViewer.h"
#include "app/notepreview/NotePages.h"
#include "app/notepreview/NotePreview.h"
#include "app/outsidehooks/OutsideHooks.h"
#include "app/tests/qt_support.h"
#include "app/typefaces/FontFaces.h"
#include "app/viewers/ViewerWidgets.h"

namespace notepreview {
namespace note_preview_check {

// The script's answer, or none within `ms`. The answer may come after that, or never when the page
// is replaced meanwhile, so it is kept where a late one can still land.
std::optional<QVariant> tryAnswer(QWebEnginePage* page, const QString& script, int ms) {
  auto got = std::make_shared<std::optional<QVariant>>();
  page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [got](const QVariant& v) { *got = v; });
  (void)QTest::qWaitFor([&] { return got->has_value(); }, ms);
  return *got;
}

QVariant answer(QWebEnginePage* page, const QString& script) {
  // The web engine's own processes are slow to answer on a busy machine.
  auto got = tryAnswer(page, script, 120000);
  EXPECT_TRUE(got.has_value()) << "no answer in 120 s to " << script.toStdString();
  return got.value_or(QVariant());
}

class NotePreviewPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) cards::prepareWebViews();
    apptest::ensureApp();
  }
  NotePreviewPage() {
    canvas.resize(1000, 800);
    QDir(vault.path()).mkpath(".obsidian");
    QDir(vault.path()).mkpath("deep/er");
    write("A.md",
          "# Alpha\n\nSee [[Beta]], [[Nowhere]], [web](http://127.0.0.1:9/x), [mail](mailto:a@b.c), "
          "[file](file:///etc/passwd) and [run](javascript:alert(1)).\n");
    write("deep/er/Beta.md", "Beta words to pick\n\n[[Alpha]] and [[Gamma]]\n");
    write("Gamma.md", "Gamma page\n");
    write("../outside.md", "outside words");
    vaultNamed = [this](const std::string& name) {
      return VaultPlace{name == "V",
                        name == "V" ? std::optional<std::string>(vault.path().toStdString()) : std::nullopt};
    };
    openOutside = [this](const std::string& link) { opened.push_back(link); };
    obsidianInstalled = [] { return true; };
    shell::openedOutsideHook = [this] { ++afterOpening; };
    canvas.show();
  }
  ~NotePreviewPage() override {
    vaultNamed = nullptr;
    openOutside = nullptr;
    obsidianInstalled = nullptr;
    shell::openedOutsideHook = nullptr;
  }
  void write(const QString& name, const QByteArray& bytes) {
    QFile f(vault.path() + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QWebEngineView* web() { return canvas.findChild<QWebEngineView*>(); }
  QString text() {
    return answer(web()->page(), QStringLiteral("document.body ? document.body.innerText : ''")).toString();
  }
  // Asked again until the page shows the words: a page still being replaced may give no answer.
  ::testing::AssertionResult shows(const QString& words) {
    QString seen;
    bool found = QTest::qWaitFor(
        [&] {
          if (!web()) return false;
          if (auto got = tryAnswer(web()->page(),
                                   QStringLiteral("document.body ? document.body.innerText : ''"), 5000))
            seen = got->toString();
          return seen.contains(words);
        },
        120000);
    if (found) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waited 120 s for \"" << words.toStdString()
                                         << "\"; the page showed \"" << seen.left(300).toStdString() << "\"";
  }
  // Follows the page's link whose text is `label`, as a click on it does.
  void follow(const QString& label) {
    answer(web()->page(),
           QStringLiteral(
               "for (const a of document.querySelectorAll('a')) if (a.textContent === '%1') a.click();")
               .arg(label));
    QTest::qWait(300);
  }
  QToolButton* button(const QString& tip) {
    for (auto* b : canvas.findChildren<QToolButton*>())
      if (b->toolTip() == tip) return b;
    return nullptr;
  }
  bool shown(const QString& tip) {
    QToolButton* b = button(tip);
    return b && b->isVisibleTo(b->parentWidget());
  }

  QWidget canvas;
  cards::ViewerWidgets widgets{&canvas};
  QTemporaryDir parent;
  QTemporaryDir vault{parent.path() + "/vault"};
  std::vector<std::string> opened;
  int afterOpening = 0;
};

const QString kBack = QStringLiteral("Back to the note before (Ctrl+[)");
const QString kAdd = QStringLiteral("Put this note on the sheet as a card, beside the one you opened");

TEST_F(NotePreviewPage, LinksMoveThroughTheVaultAndBack) {
  auto preview = widgets.notePreview("V", "A.md", std::nullopt, std::nullopt, {0, 0, 600, 600}, std::nullopt,
                                     std::nullopt);
  std::vector<std::string> added;
  preview->onAddNote = [&](const std::string& link) { added.push_back(link); };
  ASSERT_TRUE(shows("See Beta"));
  // Its title in the handwriting face the desktop has, not one only another system ships.
  cards::ViewerTitle* title = nullptr;
  for (auto* label : canvas.findChildren<QLabel*>())
    if (auto* t = dynamic_cast<cards::ViewerTitle*>(label)) title = t;
  ASSERT_TRUE(title);
  EXPECT_EQ(title->title(), QStringLiteral("A"));
  EXPECT_EQ(QFontInfo(title->font()).family(), look::family(look::Face::chalkboard));
  EXPECT_FALSE(shown(kBack));
  EXPECT_FALSE(shown(kAdd)) << "the note the card opened is on the sheet already";

  // Links that lead nowhere leave the page as it is and open nothing.
  for (const char* label : {"Nowhere", "file", "run"}) {
    follow(label);
    EXPECT_TRUE(text().contains("See Beta")) << label;
  }
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(afterOpening, 0);

  // A note by its bare name, though it lies two folders down; clicked with the mouse.
  QVariantList box =
      answer(web()->page(), QStringLiteral("const r = [...document.querySelectorAll('a')]"
                                           ".find(a => a.textContent === 'Beta').getBoundingClientRect();"
                                           " [r.x + r.width / 2, r.y + r.height / 2]"))
          .toList();
  ASSERT_EQ(box.size(), 2);
  QPoint at(int(box[0].toDouble() * web()->zoomFactor()), int(box[1].toDouble() * web()->zoomFactor()));
  QWidget* surface = web()->focusProxy() ? web()->focusProxy() : web();
  QTest::mouseClick(surface, Qt::LeftButton, {}, at);
  ASSERT_TRUE(shows("Beta words to pick"));
  EXPECT_TRUE(shown(kBack));
  ASSERT_TRUE(shown(kAdd));
  button(kAdd)->click();
  EXPECT_EQ(added, std::vector<std::string>{"obsidian://open?vault=V&file=deep%2Fer%2FBeta"});

  follow("Gamma");
  ASSERT_TRUE(shows("Gamma page"));
  // Back (the button, then the key) walks the way taken.
  button(kBack)->click();
  ASSERT_TRUE(shows("Beta words to pick"));
  QTest::keyClick(web()->focusProxy() ? web()->focusProxy() : web(), Qt::Key_BracketLeft,
                  Qt::ControlModifier);
  ASSERT_TRUE(shows("See Beta"));
  EXPECT_FALSE(shown(kBack));
  EXPECT_FALSE(shown(kAdd));

  // Outside links go to the system, then the panel's after-open hook runs; the page stays.
  follow("web");
  follow("mail");
  EXPECT_EQ(opened, (std::vector<std::string>{"http://127.0.0.1:9/x", "mailto:a@b.c"}));
  EXPECT_EQ(afterOpening, 2);
  EXPECT_TRUE(text().contains("See Beta"));
}

TEST_F(NotePreviewPage, APathOutOfTheVaultShowsTheSavedCopyAndEditsNothing) {
  sheets::Card saved;
  saved.kind = sheets::Card::Kind::obsidian;
  saved.summary = "The card's saved words";
  auto preview = widgets.notePreview("V", "../outside.md", std::nullopt, std::nullopt, {0, 0, 600, 600},
                                     saved, std::nullopt);
  ASSERT_TRUE(shows("The card's saved words"));
  EXPECT_FALSE(text().contains("outside words"));
  QToolButton* edit = button("Change it as it's written (Ctrl+E)");
  ASSERT_TRUE(edit);
  edit->click();
  EXPECT_FALSE(preview->isEditing());
}

TEST_F(NotePreviewPage, AnEditTheFileNoLongerTakesSaysSoAndStaysInTheEditor) {
  auto preview = widgets.notePreview("V", "Gamma.md", std::nullopt, std::nullopt, {0, 0, 600, 600},
                                     std::nullopt, std::nullopt);
  ASSERT_TRUE(shows("Gamma page"));
  QToolButton* edit = button("Change it as it's written (Ctrl+E)");
  ASSERT_TRUE(edit);
  edit->click();
  ASSERT_TRUE(preview->isEditing());
  auto* editor = canvas.findChild<QTextEdit*>();
  ASSERT_TRUE(editor);
  editor->moveCursor(QTextCursor::End);
  QTest::keyClicks(editor, "more");
  // The note's file is taken away and a folder stands in its place.
  const QString file = vault.path() + "/Gamma.md";
  ASSERT_TRUE(QFile::remove(file));
  ASSERT_TRUE(QDir(vault.path()).mkdir("Gamma.md"));
  edit->click();
  EXPECT_TRUE(preview->isEditing()) << "Done leaves the words in the editor";
  EXPECT_EQ(editor->toPlainText(), QStringLiteral("Gamma page\nmore"));
  bool said = false;
  for (auto* label : canvas.findChildren<QLabel*>()) {
    auto* title = dynamic_cast<cards::ViewerTitle*>(label);
    said = said || (title ? title->title() : label->text()) ==
                       QStringLiteral("Couldn't save · its file can't be read now");
  }
  EXPECT_TRUE(said);
  // Once the file can be written again, Done saves and shows the note.
  ASSERT_TRUE(QDir(vault.path()).rmdir("Gamma.md"));
  edit->click();
  EXPECT_FALSE(preview->isEditing());
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), QByteArray("Gamma page\nmore"));
  ASSERT_TRUE(shows("more"));
}

TEST_F(NotePreviewPage, StickWordsHandsOnThePickedWordsTrimmed) {
  auto preview = widgets.notePreview("V", "deep/er/Beta.md", std::nullopt, std::nullopt, {0, 0, 600, 600},
                                     std::nullopt, std::nullopt);
  std::vector<std::array<std::string, 3>> stuck;
  preview->onStickWords = [&](const std::string& words, const std::string& title, const std::string& link) {
    stuck.push_back({words, title, link});
  };
  ASSERT_TRUE(shows("Beta words to pick"));
  QToolButton* stick =
      button(QStringLiteral("Pick out words in the note, then stick them on the sheet as a quote"));
  ASSERT_TRUE(stick);
  stick->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return stuck.size() == 1; }, 20000));
  EXPECT_EQ(stuck[0][0], "") << "nothing picked yet: the owner hints";
  answer(web()->page(),
         QStringLiteral("const p = document.querySelector('p'); const r = document.createRange();"
                        " r.setStart(p.firstChild, 4); r.setEnd(p.firstChild, 11);"
                        " getSelection().removeAllRanges(); getSelection().addRange(r); true"));
  stick->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return stuck.size() == 2; }, 20000));
  EXPECT_EQ(stuck[1],
            (std::array<std::string, 3>{"words", "Beta", "obsidian://open?vault=V&file=deep%2Fer%2FBeta"}));
}

TEST_F(NotePreviewPage, MathsShowsAsPicturesAndNextTimeStraightAway) {
  write("M.md", "Inline $x^2 + 1$ then$y$\n\n$$\n\\frac{a}{b}\n$$\n\nand [[A]]\n");
  auto preview = widgets.notePreview("V", "M.md", std::nullopt, std::nullopt, {0, 0, 600, 600}, std::nullopt,
                                     std::nullopt);
  ASSERT_TRUE(shows("and A"));
  const QString count = QStringLiteral(
      "[document.querySelectorAll('math').length, [...document.querySelectorAll('img.math')]"
      ".filter(i => i.complete && i.naturalWidth > 0 && i.getBoundingClientRect().width > 4).length]");
  auto counted = [&] { return answer(web()->page(), count).toList(); };
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return counted() == QVariantList{0, 3};
      },
      40000))
      << counted()[0].toInt() << " formulas left, " << counted()[1].toInt() << " pictures";
  // The way back shows the note again with the pictures made, in the page as it loads.
  follow("A");
  ASSERT_TRUE(shows("See Beta"));
  button(kBack)->click();
  ASSERT_TRUE(shows("and A"));
  EXPECT_EQ(counted(), (QVariantList{0, 3}));
}

TEST_F(NotePreviewPage, AFourMebibyteNoteWithATenMegabytePictureShowsWhole) {
  // A small picture padded past its end to 10 MB, which the decoder ignores.
  QImage small(40, 30, QImage::Format_RGB32);
  small.fill(QColor(200, 30, 30));
  QByteArray picture = apptest::pngOf(small);
  picture.append(QByteArray(10'000'000 - picture.size(), '\0'));
  write("big.png", picture);
  QByteArray note = "![[big.png]]\n\n";
  const QByteArray last = "The last words of the note\n";
  for (int i = 0; note.size() < int(kShownBytes) - 200; ++i)
    note += "Paragraph " + QByteArray::number(i) + " with **bold** words and a [[Beta]] link.\n\n";
  note.resize(int(kShownBytes) - last.size(), 'x');
  note += last;
  ASSERT_EQ(size_t(note.size()), kShownBytes);
  write("Big.md", note);
  auto preview = widgets.notePreview("V", "Big.md", std::nullopt, std::nullopt, {0, 0, 600, 600},
                                     std::nullopt, std::nullopt);
  // Asked in small answers: the page's whole text would be megabytes a time.
  const QString check = QStringLiteral(
      "(() => { const ps = document.querySelectorAll('p'); const img = document.querySelector('img');"
      " return [ps.length ? ps[ps.length - 1].textContent : '', !!img && img.complete && img.naturalWidth]; "
      "})()");
  QVariantList seen;
  // A busy machine took over a minute to lay the page out.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        if (!web()) return false;
        if (auto got = tryAnswer(web()->page(), check, 5000)) seen = got->toList();
        return seen.size() == 2 && seen[0].toString().endsWith("The last words of the note");
      },
      240000))
      << "the last paragraph seen: "
      << (seen.isEmpty() ? "none" : seen[0].toString().right(80).toStdString());
  ASSERT_EQ(seen.size(), 2);
  EXPECT_EQ(seen[1].toInt(), 40) << "the picture is shown";
}

}  // namespace note_preview_check
}  // namespace notepreview
