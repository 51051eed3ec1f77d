/*
 * Drives the real peek widget and its web engine page: a fake source supplies one note, and the
 * fixture runs scripts in the page and sends it mouse and key events. The peek takes its source
 * and its way to outside programs from the shared reach(), so open() fills that in before making
 * the widget. Callbacks append lines to heard, and the tests compare that list, in order, with
 * what the input should have caused. Loading and script answers are asynchronous, so checks wait
 * while the event loop runs.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWidget>

#include "app/tests/qt_support.h"
#include "app/viewers/ViewerWidgets.h"
#include "app/zoteropeek/Details.h"

namespace zoteropeek {
namespace zotero_peek_check {

// Zotero with one item whose note is given, answering at once.
class OneNote final : public Source {
 public:
  explicit OneNote(std::string html) : html_(std::move(html)) {}
  void item(const std::string&,
            std::function<void(zotero::Result<std::optional<zotero::Item>>)> done) override {
    done(std::optional<zotero::Item>());
  }
  void children(const std::string&,
                std::function<void(zotero::Result<std::vector<zotero::Child>>)> done) override {
    done(std::vector<zotero::Child>{{"N", service::ZoteroNote{"N", html_}}});
  }
  void around(const std::optional<core::cite::Record>&, std::function<void(zotero::Around)> done) override {
    done({});
  }
  void citation(const std::string&, const std::string&,
                std::function<void(std::optional<service::ZoteroCited>)> done) override {
    done(std::nullopt);
  }
  std::string message(const zotero::Problem&) const override { return {}; }
  zotero::Style style() const override { return zotero::styles().front(); }

 private:
  std::string html_;
};

// Makes the asynchronous script call return a value by running the event loop until the callback
// fills answer. The application world still runs scripts while the page's own are off. After 20
// seconds without an answer the result is an invalid QVariant, which reads as false or as an empty
// list.
QVariant evaluate(QWebEnginePage* page, const QString& script) {
  std::optional<QVariant> answer;
  page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) { answer = v; });
  if (!QTest::qWaitFor([&] { return answer.has_value(); }, 20000)) return {};
  return *answer;
}

class ZoteroPeekCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) cards::prepareWebViews();
    apptest::ensureApp();
  }
  ZoteroPeekCheck() {
    canvas.resize(1000, 800);
    canvas.show();
  }
  // The stored openOutside captures this fixture, so it must not stay behind in the shared
  // reach().
  ~ZoteroPeekCheck() override { reach() = {}; }

  canvas::viewers::Held<canvas::viewers::ZoteroPeek> open(const std::string& note) {
    reach().zotero = std::make_shared<OneNote>(note);
    reach().openOutside = [this](const std::string& link) { heard.push_back("outside " + link); };
    sheets::Card card;
    card.kind = sheets::Card::Kind::paper;
    card.title = "Peeked";
    card.zotero = "ABCD1234";
    auto peek = widgets.zoteroPeek(card, true, true, {40, 40, 600, 700});
    peek->onReadPDF = [this] { heard.push_back("read pdf"); };
    peek->onOpenPage = [this](const std::string& a) { heard.push_back("page " + a); };
    peek->onOpenSheet = [this](const std::string& a) { heard.push_back("sheet " + a); };
    return peek;
  }
  QWebEnginePage* page() {
    auto* web = canvas.findChild<QWebEngineView*>();
    return web ? web->page() : nullptr;
  }
  // Asked in the page: a 5 MB text would cross to the test on every try.
  bool has(const QString& words) {
    // JSON does the quoting, so a quote or backslash in the words can't end the script's string
    // early. A JSON document needs an array or object at its top, hence the array here and the [0]
    // in the script.
    QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{words}).toJson(QJsonDocument::Compact));
    return evaluate(
               page(),
               QStringLiteral("!!document.body && document.body.textContent.includes(%1[0])").arg(literal))
        .toBool();
  }
  bool shows(const QString& words) {
    return QTest::qWaitFor([&] { return page() && has(words); }, 30000);
  }
  // Clicks the page's link with this id as a user would, through the page's own input.
  void click(const QString& id) {
    // The point lies 2 pixels inside the left edge at half height: a box at x 20, y 100 and 18
    // high is clicked at (22, 109).
    QVariant box = evaluate(
        page(), QStringLiteral("(() => { const r = document.getElementById('%1')"
                               ".getBoundingClientRect(); return [r.x + 2, r.y + r.height / 2]; })()")
                    .arg(id));
    auto at = box.toList();
    ASSERT_EQ(at.size(), 2) << id.toStdString();
    auto* web = canvas.findChild<QWebEngineView*>();
    // The web view hands its input to an inner widget, its focus proxy, so the click has to be
    // sent there to reach the page.
    QWidget* target = web->focusProxy() ? web->focusProxy() : web;
    QPoint point(int(at[0].toDouble()), int(at[1].toDouble()));
    QTest::mouseClick(target, Qt::LeftButton, {}, point);
  }

  // Declared before widgets, which is given its address, so that widgets is destroyed first.
  QWidget canvas;
  cards::ViewerWidgets widgets{&canvas};
  std::vector<std::string> heard;
};

TEST_F(ZoteroPeekCheck, AHostileNoteRunsNothingAndTheLinksNeverMoveThePage) {
  const std::string note =
      "<p id=words>The note's own words</p>"
      "<script>document.title = 'ran'</script>"
      "<meta http-equiv=\"refresh\" content=\"0;url=https://example.org/away\">"
      "<p onclick=\"document.title = 'clicked'\">click me</p>"
      // Past the note's cleaning (no space before the handler): only scripts being off stop it.
      "<img/onerror=\"document.title = 'erred'\" src=\"data:,x\">"
      "<p><a id=\"js\" href=\"javascript:document.title='linked'\">script link</a></p>"
      "<p><a id=web href=\"https://example.org/page\">web</a></p>"
      "<p><a id=blank target=_blank href=\"https://example.org/blank\">blank</a></p>"
      "<p><a id=mail href=\"mailto:a@example.org\">mail</a></p>";
  auto peek = open(note);
  ASSERT_TRUE(shows("The note's own words"));
  const QUrl served = page()->url();
  EXPECT_TRUE(has("click me"));
  EXPECT_TRUE(has("Read its PDF here"));

  for (const char* id : {"js", "web", "blank", "mail"}) click(QString::fromLatin1(id));
  ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() >= 3; }, 20000));
  // Four links were clicked but the script link should add nothing, so three lines are expected. A
  // fourth, unwanted one could still arrive late, and this leaves time for it.
  QTest::qWait(300);
  EXPECT_EQ(heard,
            (std::vector<std::string>{"page https://example.org/page", "page https://example.org/blank",
                                      "outside mailto:a@example.org"}));
  EXPECT_EQ(page()->url(), served);
  EXPECT_NE(page()->title(), QStringLiteral("ran"));
  EXPECT_NE(page()->title(), QStringLiteral("clicked"));
  EXPECT_NE(page()->title(), QStringLiteral("linked"));
  EXPECT_NE(page()->title(), QStringLiteral("erred"));
  // Shows that the handler did survive into the page. Without this, the title check above could
  // pass merely because the cleaning had removed it.
  EXPECT_TRUE(evaluate(page(), QStringLiteral("document.querySelector('img[onerror]') !== null")).toBool());
  EXPECT_TRUE(evaluate(page(), QStringLiteral("document.querySelector('script') === null")).toBool());
}

TEST_F(ZoteroPeekCheck, EscapeClosesAndCtrlReturnShowsTheItemInZotero) {
  auto peek = open("<p>words</p>");
  peek->onClose = [this] { heard.push_back("close"); };
  peek->onShowInZotero = [this](const std::string& key) { heard.push_back("zotero " + key); };
  ASSERT_TRUE(shows("words"));
  // QApplication::focusWidget() gives null unless a window of the application is active, so
  // activation comes before focus().
  canvas.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&canvas));
  peek->focus();
  QWidget* keys = QApplication::focusWidget();
  ASSERT_TRUE(keys);
  // Plain Return should do nothing, while Ctrl with either Return or the keypad's Enter shows the
  // item, so four key presses give three lines.
  QTest::keyClick(keys, Qt::Key_Return);
  QTest::keyClick(keys, Qt::Key_Return, Qt::ControlModifier);
  QTest::keyClick(keys, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
  QTest::keyClick(keys, Qt::Key_Escape);
  EXPECT_EQ(heard, (std::vector<std::string>{"zotero ABCD1234", "zotero ABCD1234", "close"}));
}

TEST_F(ZoteroPeekCheck, AFiveMegabyteNoteShowsWhole) {
  // Each round of the loop adds 34 bytes, which makes about 147,000 paragraphs before the last
  // words.
  std::string note = "<p>first words</p><p>";
  while (note.size() < 5'000'000) note += "filler words of a long note</p><p>";
  note += "</p><p>the last words</p>";
  auto peek = open(note);
  // A page this size keeps the engine busy for a while in the checked build.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page() && has("the last words"); }, 90000));
  EXPECT_TRUE(has("first words"));
}

}  // namespace zotero_peek_check
}  // namespace zoteropeek
