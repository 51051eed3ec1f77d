/*
 * Drives the viewers that stand over the canvas (PDF reader, video player, live page and web
 * peek), and with them the maths pictures and the page shots, through real Qt widgets and the real
 * web engine. A test asks the factory for a viewer, finds the widgets it put under the canvas,
 * works them with clicks, keys and scripts, and watches the viewer's callbacks. Pages come from a
 * small server on the loopback address, and several tests skip themselves where the engine can't
 * load one. Positions go in with y up and are checked with y down, on a canvas 800 high. The maths
 * pictures' shared object and the pictures' working folder outlive a test, so tests that change
 * them set them again at their end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWidget>

#include "app/account/PublishedPage.h"
#include "app/canvas/CanvasModel.h"
#include "app/canvas/CanvasView.h"
#include "app/cards/MathsPictures.h"
#include "app/cards/PageShooter.h"
#include "app/cards/PaperViewer.h"
#include "app/cards/PdfReader.h"
#include "app/cards/PlayerPage.h"
#include "app/platform/Fakes.h"
#include "app/sheetdrawing/HandwritingLayout.h"
#include "app/sheets/SheetPictures.h"
#include "app/tests/qt_support.h"
#include "app/typefaces/FontFaces.h"
#include "app/viewers/ViewerWidgets.h"

// Chromium, inside the web engine's library, frees some of its objects with a size its own
// allocator ignores; the address sanitiser would stop at its first such delete.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
#endif
#endif

namespace cards {
namespace viewer_widgets_check {

namespace v = canvas::viewers;

// The canvas is a bare widget, and the factory puts its viewers inside it. It is declared before
// the factory, so it is still there when the factory is destroyed.
class ViewerWidgetsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Where a profile that kept things would keep them; set before the application starts.
    if (!QCoreApplication::instance()) {
      // With an application already running this is passed over, and the folders stay as the
      // environment has them. Otherwise both XDG folders point into a temporary one, where the
      // live page test later looks for anything a web profile left on disk.
      home = new QTemporaryDir;
      setenv("XDG_DATA_HOME", (home->path() + "/data").toUtf8().constData(), 1);
      setenv("XDG_CACHE_HOME", (home->path() + "/cache").toUtf8().constData(), 1);
      // Some of the web engine's set-up, custom schemes for one, has to be done before the
      // application object exists, so this comes ahead of ensureApp.
      prepareWebViews();
    }
    apptest::ensureApp();
  }
  // The tests count on this height when they turn y round: a box from 200 up to 446 starts at 800
  // - 446 = 354 on the widget.
  ViewerWidgetsTest() { canvas.resize(1000, 800); }

  static inline QTemporaryDir* home = nullptr;
  QWidget canvas;
  ViewerWidgets widgets{&canvas};
};

void writePDF(const QString& path, int pages) {
  QPdfWriter writer(path);
  QPainter painter(&writer);
  for (int page = 1; page <= pages; ++page) {
    // The writer starts with a page of its own, so a new one is begun only from the second on:
    // four pages take three calls. The painter is declared after the writer and so ends first,
    // which lets the writer finish the file.
    if (page > 1) writer.newPage();
    painter.drawText(100, 100, QString("Page %1").arg(page));
  }
}

TEST_F(ViewerWidgetsTest, TheReaderOpensAtItsPageOrNotAtAll) {
  QTemporaryDir dir;
  QString path = dir.path() + "/T.pdf";
  writePDF(path, 4);
  auto reader =
      widgets.pdfReader("T.pdf", path.toStdString(), "T", 3, {40, 64, 480, 672}, PdfFile::open(path));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->file, "T.pdf");
  auto* view = canvas.findChild<PdfReaderWidget*>();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->pageText(), "3 / 4");
  // y up in, y down on the widget.
  EXPECT_EQ(view->geometry(), QRect(40, 800 - 64 - 672, 480, 672));

  // The zoom keys the canvas hands on count only while the reader has the keyboard; while the
  // canvas has it they are the sheet's.
  canvas.setFocusPolicy(Qt::StrongFocus);
  // Keyboard focus counts only in an active window, so without showing and activating the canvas
  // both hasFocus checks below would say nothing about the reader.
  canvas.show();
  canvas.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&canvas));
  canvas.setFocus();
  ASSERT_FALSE(reader->hasFocus());
  const double before = view->pages()->scale();
  EXPECT_FALSE(reader->zoomKey("+"));
  EXPECT_DOUBLE_EQ(view->pages()->scale(), before);
  reader->focus();
  ASSERT_TRUE(reader->hasFocus());
  EXPECT_TRUE(reader->zoomKey("+"));
  // One step multiplies the scale by 1.25, and "_" takes the same step back. The reader answers
  // false to a key it has no use for, such as "x", and "0" returns it to fitting its page by
  // itself.
  EXPECT_DOUBLE_EQ(view->pages()->scale(), before * 1.25);
  EXPECT_TRUE(reader->zoomKey("_"));
  EXPECT_DOUBLE_EQ(view->pages()->scale(), before);
  EXPECT_FALSE(reader->zoomKey("x"));
  EXPECT_TRUE(reader->zoomKey("0"));
  EXPECT_TRUE(view->pages()->autoScale());

  // What the reader takes reaches the owner through the viewer's callbacks.
  std::vector<int64_t> pages;
  reader->onStickPicture = [&](const QByteArray& data, int64_t page, std::optional<QRectF> region) {
    EXPECT_FALSE(data.isEmpty());
    EXPECT_FALSE(region);
    pages.push_back(page);
  };
  // Taking a whole page gives its number and no region. The reader was opened at page 3, so 3 is
  // what arrives.
  view->stickPage();
  EXPECT_EQ(pages, std::vector<int64_t>{3});
  int closed = 0;
  reader->onClose = [&] { ++closed; };
  QTest::keyClick(view->pages(), Qt::Key_Escape);
  EXPECT_EQ(closed, 1);

  // A file that is no PDF gives no reader at all, so the caller has to check the result before
  // using it.
  QFile junk(dir.path() + "/junk.pdf");
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a document");
  junk.close();
  EXPECT_FALSE(widgets.pdfReader("junk.pdf", junk.fileName().toStdString(), "J", 1, {},
                                 PdfFile::open(junk.fileName())));
}

TEST_F(ViewerWidgetsTest, TheCanvasOpensTheRealReaderAtTheCardsPageAwayFromIt) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("files");
  writePDF(dir.path() + "/files/T.pdf", 4);
  // The model knows the file only as "T.pdf"; it is found in the "files" folder below this one.
  // The setting is shared by the whole program, hence the reset at the end of the test.
  sheets::Pictures::setWorkingFolder(dir.path().toStdString());
  platform::FakeClock clock;
  canvas::CanvasModel m{clock};
  m.setBounds({1000, 800});
  m.setScale(1);
  m.setViewerFactory(&widgets);
  sheets::SheetImage stuck;
  stuck.id = core::Uuid::random();
  stuck.frame = {700, 300, 100, 80};
  stuck.file = "T.pdf";
  // An image card, not a PDF card: a page stuck earlier, which still names its file and page.
  // Opening it leads back to page 3 of the document.
  stuck.card = sheets::Card{};
  stuck.card->kind = sheets::Card::Kind::image;
  stuck.card->title = "Page 3 · T";
  stuck.card->page = 3;
  m.setImages({stuck});
  m.openPDF(0);
  // The reader is not there when openPDF returns, so it is waited for, in real time.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bool(m.reader()); }, 20000));
  auto* view = canvas.findChild<PdfReaderWidget*>();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->pageText(), "3 / 4");
  // The card lies right of the middle: the reader opens 40 points in from the left.
  EXPECT_EQ(view->geometry(), QRect(40, 64, 480, 672));
  m.closeOverlays();
  EXPECT_FALSE(m.reader());
  // The view is deleted from the event loop and not on the spot, so the loop needs a turn before
  // looking.
  QTest::qWait(1);
  EXPECT_FALSE(canvas.findChild<PdfReaderWidget*>()) << "closing lets the view go";
  sheets::Pictures::setWorkingFolder("");
}

// Home, End and space move the real reader's pages, whether the canvas or the reader has the keys.
TEST_F(ViewerWidgetsTest, TheScrollingKeysMoveTheRealReaderFromTheCanvasOrItself) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("files");
  writePDF(dir.path() + "/files/Long.pdf", 12);
  sheets::Pictures::setWorkingFolder(dir.path().toStdString());
  platform::FakeClock clock;
  QWidget window;
  window.resize(1000, 800);
  canvas::CanvasView view(clock, &window);
  view.resize(1000, 800);
  // This factory belongs to the canvas view and not to the fixture's plain widget, so the reader
  // becomes a child of the view whose keys are tested.
  ViewerWidgets real{&view};
  view.model.setViewerFactory(&real);
  view.model.setBounds({1000, 800});
  view.model.setScale(1);
  view.model.placeTool(sheets::DrawingTool::lasso);
  window.show();
  sheets::SheetImage card;
  card.id = core::Uuid::random();
  card.frame = {700, 300, 100, 80};
  card.file = "Long.pdf";
  card.card = sheets::Card{};
  card.card->kind = sheets::Card::Kind::pdf;
  card.card->title = "Long";
  view.model.setImages({card});
  view.model.openPDF(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bool(view.model.reader()); }, 20000));
  auto* reader = view.findChild<PdfReaderWidget*>();
  ASSERT_TRUE(reader);
  QScrollBar* bar = reader->pages()->verticalScrollBar();
  // Also makes the middle a sound starting place: it lies more than two page steps from either
  // end, so one step up or down can't be cut short, and a move to an end can't be taken for a
  // step.
  ASSERT_GT(bar->maximum(), 4 * bar->pageStep()) << "twelve pages are longer than the view";

  enum class Moves { toTop, toBottom, down, up };
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    Moves moves;
  };
  const Case cases[] = {
      {Qt::Key_Home, Qt::NoModifier, Moves::toTop},    {Qt::Key_End, Qt::NoModifier, Moves::toBottom},
      {Qt::Key_Space, Qt::NoModifier, Moves::down},    {Qt::Key_Space, Qt::ShiftModifier, Moves::up},
      {Qt::Key_PageDown, Qt::NoModifier, Moves::down}, {Qt::Key_PageUp, Qt::NoModifier, Moves::up}};
  for (bool canvasHasKeys : {true, false})
    for (const auto& c : cases) {
      SCOPED_TRACE(QKeySequence(c.key | c.mods).toString().toStdString() +
                   (canvasHasKeys ? " from the canvas" : " in the reader"));
      // Put back before each key, since the key before may have left the bar at one of its ends.
      const int middle = bar->maximum() / 2;
      bar->setValue(middle);
      // In the first round the canvas has the focus and has to pass the key on; in the second the
      // reader's own page area gets it directly. Both must move the same bar the same way.
      QWidget* keyed = canvasHasKeys ? static_cast<QWidget*>(&view) : reader->pages();
      keyed->setFocus();
      QTest::keyClick(keyed, c.key, c.mods);
      switch (c.moves) {
        case Moves::toTop:
          EXPECT_EQ(bar->value(), bar->minimum());
          break;
        case Moves::toBottom:
          EXPECT_EQ(bar->value(), bar->maximum());
          break;
        case Moves::down:
          EXPECT_GT(bar->value(), middle);
          break;
        case Moves::up:
          EXPECT_LT(bar->value(), middle);
          break;
      }
    }
  view.model.closeOverlays();
  sheets::Pictures::setWorkingFolder("");
}

TEST_F(ViewerWidgetsTest, MathsDrawnRedrawsTheSheetsCachedBitmap) {
  platform::FakeClock clock;
  QWidget window;
  canvas::CanvasView view(clock, &window);
  // Any bitmap will do, as the test only asks whether it is still there. The callback on the
  // shared maths pictures is then called by hand, with no maths drawn. If the cache stayed, the
  // sheet would go on showing the source text it was drawn with.
  view.model.renderCache().cache = QImage(10, 10, QImage::Format_ARGB32_Premultiplied);
  ASSERT_TRUE(MathsPictures::shared().onDrawn);
  MathsPictures::shared().onDrawn();
  EXPECT_FALSE(view.model.renderCache().cache) << "the cache drew the maths as its source text";
}

TEST_F(ViewerWidgetsTest, OnlyPlainVideoIdsOpenAPlayer) {
  // The id is written into the page's script between single quotes, so a quote in it would end the
  // string and let the rest run as code. An empty id is refused as well.
  for (const char* id : {"", "a'b", "abc\"", "a b", "a/b", "a?start=1", "é"})
    EXPECT_FALSE(widgets.player(core::Uuid::random(), id, "T", std::nullopt, {0, 0, 400, 246})) << id;
  // 64 letters are the longest id taken, 65 are refused; hyphen and underscore are allowed.
  EXPECT_FALSE(isVideoID(std::string(65, 'a')));
  EXPECT_TRUE(isVideoID(std::string(64, 'a')));
  EXPECT_TRUE(isVideoID("dQw4w9WgXcQ-_"));
}

TEST_F(ViewerWidgetsTest, ThePlayersStripHandsOnPointsInYUpViewSpace) {
  // Box and points have y up, with the origin at the canvas's lower left. A press at (10, 5) in
  // the strip is (110, 359) on the canvas with y down, which reaches the callback as (110, 441).
  auto player = widgets.player(core::Uuid::random(), "abc", "T", 75, {100, 200, 400, 246});
  ASSERT_TRUE(player);
  std::vector<QPointF> grabbed, dragged;
  int letGo = 0;
  player->onGrab = [&](QPointF p) { grabbed.push_back(p); };
  player->onDrag = [&](QPointF p) { dragged.push_back(p); };
  player->onLetGo = [&] { ++letGo; };
  // The box spans y 200..446 up, so 354..600 down; its strip is its top 22 points.
  QWidget* strip = nullptr;
  // The strip has no name to look for, so it is known by its open hand cursor.
  for (QWidget* child : canvas.findChildren<QWidget*>())
    if (child->cursor().shape() == Qt::OpenHandCursor) strip = child;
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->mapTo(&canvas, QPoint(0, 0)), QPoint(100, 354));
  EXPECT_EQ(strip->size(), QSize(400, 22));
  // Carries both the local and the global position, since either may be used to follow the drag.
  // The release is sent with no button held, as Qt does when the last one goes up.
  auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons held) {
    QMouseEvent event(type, at, strip->mapToGlobal(at), Qt::LeftButton, held, {});
    QApplication::sendEvent(strip, &event);
  };
  send(QEvent::MouseButtonPress, {10, 5}, Qt::LeftButton);
  send(QEvent::MouseMove, {30, 5}, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {30, 5}, Qt::NoButton);
  ASSERT_EQ(grabbed.size(), 1u);
  EXPECT_EQ(grabbed[0], QPointF(110, 800 - 359));
  ASSERT_FALSE(dragged.empty());
  EXPECT_EQ(dragged.back(), QPointF(130, 800 - 359));
  EXPECT_EQ(letGo, 1);
  auto* web = canvas.findChild<QWebEngineView*>();
  ASSERT_TRUE(web);
  // The page gets what the strip leaves: 246 - 22 = 224 high, starting 22 down.
  EXPECT_EQ(web->geometry(), QRect(0, 22, 400, 224));
}

// Whether the view's page finishes loading within 20 s.
bool loadsPage(QWebEngineView* web) {
  // Must be called before the event loop turns after the load was started, or the finished signal
  // may be missed. A failed load leaves the flag false, so the loop then runs its full 20 s before
  // giving up.
  bool loaded = false;
  QObject listening;  // the connection goes with it
  QObject::connect(web, &QWebEngineView::loadFinished, &listening, [&](bool ok) { loaded = ok; });
  QElapsedTimer waited;
  waited.start();
  while (!loaded && waited.elapsed() < 20000) QTest::qWait(50);
  return loaded;
}

QVariant evaluated(QWebEnginePage* page, const QString& script, quint32 world = QWebEngineScript::MainWorld) {
  // The engine answers a script later, through the event loop, so the value is caught in an
  // optional that also tells "no answer yet" from an empty answer. After 10 s without one the
  // check fails and an empty value is returned, which callers read as false or as no text.
  std::optional<QVariant> answer;
  page->runJavaScript(script, world, [&](const QVariant& v) { answer = v; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
  return answer.value_or(QVariant());
}

// Serves one page on 127.0.0.1 that sets a cookie, to every request but those for "/hang", which
// are never answered. Keeps each request's head.
class OnePage : public QTcpServer {
 public:
  explicit OnePage(QByteArray body = "<html><body><p>Served words</p></body></html>",
                   QByteArray type = "text/html") {
    // No port is given, so the system picks a free one and tests can't collide over it. Only this
    // machine can connect.
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this, body, type] {
      // One signal may stand for several connections, so the queue is emptied each time. Body and
      // type are captured by value, because requests arrive long after the constructor's arguments
      // are gone.
      while (QTcpSocket* socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, body, type] {
          QByteArray head = socket->readAll();
          heads.push_back(head);
          // The request is recorded but the connection stays open without a reply, so the page
          // neither loads nor fails. Recording it first lets a test see that the request has
          // arrived.
          if (head.startsWith("GET /hang")) return;
          // Max-Age makes the cookie one that a browser would keep on disk, not just for the
          // session. That is what the tests need in order to see that a profile keeps nothing.
          socket->write(
              "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nSet-Cookie: kept=yes; Max-Age=99999\r\n" +
              "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
          socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QUrl at(const char* path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path));
  }
  // Ends in a slash, so it is the same address as at("/"); checks compare the two forms with each
  // other.
  std::string address() const { return "http://127.0.0.1:" + std::to_string(serverPort()) + "/"; }
  std::vector<QByteArray> heads;
};

TEST(PlayerPage, TheMomentAndThePage) {
  // Seconds are cut down, not rounded, so 83.9 gives 83. A negative, empty, textual, infinite or
  // not-a-number answer gives 0, and a huge one stops at 1e12, because turning a double beyond the
  // integer's range into an integer is undefined in C++.
  const std::pair<QVariant, int64_t> moments[] = {
      {QVariant(83.9), 83},   {QVariant(0.4), 0},     {QVariant(-1), 0},
      {QVariant(), 0},        {QVariant("83"), 0},    {QVariant(qInf()), 0},
      {QVariant(qQNaN()), 0}, {QVariant(3600), 3600}, {QVariant(1e300), int64_t(1e12)}};
  for (const auto& [answer, second] : moments)
    EXPECT_EQ(momentOf(answer), second) << answer.toString().toStdString();

  // Only hosts that the player uses are replaced: the first entry moves the address of the
  // player's script, while the second names a host it doesn't know, so the site keeps its own
  // address.
  PlayerHosts hosts = PlayerHosts::through({{"www.youtube.com", "http://127.0.0.1:9"}, {"other", "ftp://x"}});
  EXPECT_EQ(hosts.api, QUrl("http://127.0.0.1:9"));
  EXPECT_EQ(hosts.site, QUrl("https://vovadavare.app/"));
  QString page = playerPage("dQw4w9WgXcQ", 75, hosts);
  for (const char* part :
       {"host: 'https://www.youtube-nocookie.com'", "videoId: 'dQw4w9WgXcQ'", "start: 75,",
        "origin: 'https://vovadavare.app'", "src=\"http://127.0.0.1:9/iframe_api\"", "function zazezNow()"})
    EXPECT_TRUE(page.contains(QString::fromUtf8(part))) << part;
}

// The player's page makes the video site's player through its script, here a stand-in on
// 127.0.0.1 standing at 83.9 s: Stick Moment sticks 83; Stop closes; without the script it sticks 0.
TEST_F(ViewerWidgetsTest, ThePlayerSticksItsMomentAndStops) {
  // Just enough of the video site's script for the page. The options are kept in window.made for
  // the test to read, and onReady is called from a timer, so that the page has the finished player
  // in hand when it comes. The player always stands at 83.9 s.
  OnePage api(
      "var YT = {Player: function (id, o) { var self = this; window.made = o; this.playVideo = function () "
      "{};"
      " this.getCurrentTime = function () { return 83.9; };"
      " setTimeout(function () { o.events.onReady({target: self}); }, 0); }};"
      "onYouTubeIframeAPIReady();",
      "text/javascript");
  ASSERT_TRUE(api.isListening());
  // Listens only to be given a free port and then closes it, so a connection there is refused and
  // the script can't load.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  std::string nowhere = "http://127.0.0.1:" + std::to_string(closed.serverPort()) + "/";
  closed.close();

  for (bool served : {true, false}) {
    std::string at = served ? api.address() : nowhere;
    // Only the script's address changes between the rounds. The site's address leads to the local
    // server both times, so neither round goes out to the network.
    widgets.useHosts({{"www.youtube.com", at}, {"vovadavare.app", api.address()}});
    auto player =
        widgets.player(core::Uuid::random(), "abc", std::string(200, 'T'), 12, {100, 200, 400, 246});
    ASSERT_TRUE(player);
    auto* web = canvas.findChild<QWebEngineView*>();
    ASSERT_TRUE(web);
    if (!loadsPage(web)) GTEST_SKIP() << "the web engine could not load a page here";
    QElapsedTimer waited;
    std::vector<int64_t> stuck;
    int closes = 0;
    player->onStickMoment = [&](int64_t second) { stuck.push_back(second); };
    player->onClose = [&] { ++closes; };
    QToolButton *stick = nullptr, *stop = nullptr;
    // Whichever button is not called "Stop" is taken as the other one, and its text is checked
    // below.
    for (auto* button : canvas.findChildren<QToolButton*>())
      (button->accessibleName() == "Stop" ? stop : stick) = button;
    ASSERT_TRUE(stick && stop);
    EXPECT_EQ(stick->text(), "Stick Moment");
    if (served) {
      // The stand-in made the player with the page's options.
      QVariant start;
      waited.restart();
      // The script may load after the page has, so the question is repeated until window.made is
      // there. A null answer is turned into an invalid value, which keeps the loop going.
      while (!start.isValid() && waited.elapsed() < 10000) {
        web->page()->runJavaScript("window.made ? window.made.playerVars.start : null",
                                   [&](const QVariant& v) { start = v.isNull() ? QVariant() : v; });
        QTest::qWait(50);
      }
      EXPECT_EQ(start.toInt(), 12);
    }
    stick->click();
    waited.restart();
    while (stuck.empty() && waited.elapsed() < 10000) QTest::qWait(20);
    // With the script it is 83.9 cut to 83. Without it there is no player to ask, and the moment
    // falls back to 0 instead of being lost.
    EXPECT_EQ(stuck, std::vector<int64_t>{served ? 83 : 0});
    stop->click();
    EXPECT_EQ(closes, 1);
    // A late answer after the player went is dropped.
    stick->click();
    // The player goes while the page's answer to the second click is still on its way. Had the
    // callback outlived it, stuck would have a second entry within the 200 ms.
    player.reset();
    QTest::qWait(200);
    EXPECT_EQ(stuck.size(), 1u);
    // Lets the old view be deleted, so that the search in the next round finds the new player's
    // view.
    QTest::qWait(10);
  }
}

TEST_F(ViewerWidgetsTest, ALivePageKeepsNothingAndLetsGoOfItsChannel) {
  EXPECT_TRUE(ViewerWidgets::profile().isOffTheRecord());
  OnePage server;
  ASSERT_TRUE(server.isListening());
  auto page = widgets.livePage(core::Uuid::random(), server.address(), std::nullopt);
  ASSERT_TRUE(page);
  page->setFrame({0, 0, 400, 300});
  auto* web = canvas.findChild<QWebEngineView*>();
  ASSERT_TRUE(web);
  if (!loadsPage(web)) GTEST_SKIP() << "the web engine could not load a page here";

  QWebChannel* channel = web->page()->webChannel();
  ASSERT_TRUE(channel);
  // The object through which the page reports its scrolling. It must be taken off the channel at
  // shut-down, so that the page has no way left to call into a viewer that is going away.
  EXPECT_TRUE(channel->registeredObjects().contains("zazezScroll"));
  page->shutDown();
  EXPECT_FALSE(channel->registeredObjects().contains("zazezScroll"));

  // The cookie lived in memory only.
  for (auto where : {QStandardPaths::GenericDataLocation, QStandardPaths::GenericCacheLocation}) {
    // These are the folders set before the application started. Anything named after the web
    // engine or the application in them would mean that the profile had written to disk, the
    // server's long-lived cookie included.
    QString folder = QStandardPaths::writableLocation(where);
    QStringList found;
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
      if (name.contains("WebEngine", Qt::CaseInsensitive) || name == QCoreApplication::applicationName())
        found << name;
    EXPECT_TRUE(found.isEmpty()) << folder.toStdString() << ": " << found.join(", ").toStdString();
  }
  page.reset();
  QTest::qWait(10);
  EXPECT_FALSE(canvas.findChild<QWebEngineView*>()) << "a removed page's view is deleted";
}

TEST_F(ViewerWidgetsTest, ALivePageLaysItsPageOutAtDesktopWidthUnderTheBar) {
  QImage still(64, 48, QImage::Format_RGB32);
  still.fill(Qt::red);
  // Nothing listens on this port, so the page never loads. That keeps the still in use to the end
  // of the test.
  auto page = widgets.livePage(core::Uuid::random(), "http://127.0.0.1:9/", still);
  ASSERT_TRUE(page);
  page->barHeight = 26;
  // The bar takes 26 of the 386, leaving 480 by 360 for the page. The page is laid out as if 1280
  // wide, so the zoom is 480 / 1280 = 0.375.
  page->setFrame({0, 0, 480, 386});
  auto* web = canvas.findChild<QWebEngineView*>();
  ASSERT_TRUE(web);
  QWidget* box = web->parentWidget();
  EXPECT_EQ(web->geometry(), QRect(0, 26, 480, 360));
  EXPECT_DOUBLE_EQ(web->zoomFactor(), 480 / 1280.0);
  EXPECT_TRUE(box->testAttribute(Qt::WA_TransparentForMouseEvents)) << "inactive: clicks go to the canvas";
  EXPECT_FALSE(box->mask().contains(QPoint(10, 10))) << "the bar is the canvas's";
  page->active = true;
  page->relayout();
  EXPECT_FALSE(box->testAttribute(Qt::WA_TransparentForMouseEvents));
  // 300 / 1280 is about 0.23, while the web engine zooms out no further than 0.25, which needs a
  // width of 320. The page couldn't be shown whole, so the still takes its place.
  page->setFrame({0, 0, 300, 251});  // 300 / 1280 is below the least zoom
  EXPECT_TRUE(web->isHidden());
  auto* shown = box->findChild<QLabel*>();
  ASSERT_TRUE(shown);
  EXPECT_FALSE(shown->isHidden());
  page->setFrame({0, 0, 480, 386});
  EXPECT_EQ(shown->geometry(), QRect(0, 26, 480, 360));
  QTest::qWait(300);
  EXPECT_TRUE(web->isHidden()) << "nothing loaded from a closed port: the still stays";
  EXPECT_FALSE(shown->isHidden());
}

// The still stands in until the page first loads and is gone for good after it, a later failed
// load included; below the least zoom it stands in again.
TEST_F(ViewerWidgetsTest, ALivePagesStillGoesForGoodWhenThePageFirstLoads) {
  OnePage server;
  QImage still(64, 48, QImage::Format_RGB32);
  still.fill(Qt::red);
  auto page = widgets.livePage(core::Uuid::random(), server.address(), still);
  ASSERT_TRUE(page);
  page->barHeight = 26;
  page->setFrame({0, 0, 480, 386});
  auto* web = canvas.findChild<QWebEngineView*>();
  auto* shown = canvas.findChild<QLabel*>();
  ASSERT_TRUE(web && shown);
  // A page not loaded yet is hidden behind its still, so the user doesn't see a blank view.
  EXPECT_TRUE(web->isHidden());
  EXPECT_FALSE(shown->isHidden());
  if (!loadsPage(web)) GTEST_SKIP() << "the web engine could not load a page here";
  EXPECT_FALSE(web->isHidden());
  EXPECT_TRUE(shown->isHidden());

  std::optional<bool> failed;
  QObject::connect(web, &QWebEngineView::loadFinished, shown, [&](bool ok) { failed = !ok; });
  // A load from a closed port, which fails. The label serves as the connection's context, so the
  // connection ends when the label does.
  web->load(QUrl("http://127.0.0.1:9/"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return failed.has_value(); }, 20000));
  EXPECT_TRUE(*failed);
  // Works out again what to show, so the next checks see the decision made after the failure and
  // not a state left from before it.
  page->relayout();
  EXPECT_TRUE(shown->isHidden()) << "a failed load after the first brings no still back";
  EXPECT_FALSE(web->isHidden());
  // Too narrow for the least zoom: the still comes back for as long as the size lasts and goes
  // again when the width returns, with no new load.
  page->setFrame({0, 0, 300, 251});
  EXPECT_FALSE(shown->isHidden());
  EXPECT_TRUE(web->isHidden());
  page->setFrame({0, 0, 480, 386});
  EXPECT_TRUE(shown->isHidden());
}

TEST(ViewerAddresses, APageIsElsewhereOnlyWhenItsLinkKeyDiffers) {
  const struct {
    const char* shown;
    const char* address;
    bool elsewhere;
  } cases[] = {
      {"https://example.com/a", "https://example.com/a", false},
      {"http://www.Example.com/a//", "https://example.com/a#part", false},
      {"https://example.com/a?utm_source=x&id=3&fbclid=9", "https://example.com/a?id=3", false},
      {"https://example.com/b", "https://example.com/a", true},
      {"https://example.com/a?id=4", "https://example.com/a?id=3", true},
      {"https://other.example/a", "https://example.com/a", true},
      {"", "https://example.com/a", false},
      {"file:///tmp/a", "https://example.com/a", false},
      {"https://example.com/a", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isElsewhere(QUrl(c.shown), QUrl(c.address)), c.elsewhere) << c.shown << " at " << c.address;
}

// Finds a button by how its tip begins, since the buttons have no other name to go by here. Gives
// null when none fits.
QToolButton* buttonTipped(const QWidget& in, const QString& tipStart) {
  for (auto* button : in.findChildren<QToolButton*>())
    if (button->toolTip().startsWith(tipStart)) return button;
  return nullptr;
}

// Tall enough to scroll, and with spaces and a line end around its words, which must not turn up
// in what is stuck. It is served at any path, so a followed link changes the address but not the
// title.
const char* kTallPage =
    "<html><head><title>Tall</title></head><body><p id=\"w\">  Served words\n</p>"
    "<div style=\"height: 5000px\"></div></body></html>";

// The active page's strip in the bar's right end and Reset in its left: Add to Sheet and Reset
// follow the page shown and its scrolling, and Reset takes it back to the card's page.
TEST_F(ViewerWidgetsTest, AnActiveLivePageShowsItsStripAndResetsToTheCardsPage) {
  OnePage server(kTallPage);
  ASSERT_TRUE(server.isListening());
  canvas.show();  // a hidden page sends no scroll events
  auto page = widgets.livePage(core::Uuid::random(), server.address(), std::nullopt);
  ASSERT_TRUE(page);
  int resets = 0;
  std::vector<std::string> stuck, added, opened;
  page->onReset = [&] { ++resets; };
  page->onStickWords = [&](const std::string& words, const std::string& at,
                           const std::optional<std::string>& t) {
    stuck.push_back(words + " | " + at + " | " + t.value_or("(none)"));
  };
  page->onAddPage = [&](const std::string& at, const std::optional<std::string>& t) {
    added.push_back(at + " | " + t.value_or("(none)"));
  };
  page->onOpenInBrowser = [&](const std::string& at) { opened.push_back(at); };
  page->barHeight = 26;
  page->setFrame({0, 0, 480, 386});
  auto* web = canvas.findChild<QWebEngineView*>();
  ASSERT_TRUE(web);
  QWidget* box = web->parentWidget();
  QToolButton* reset = buttonTipped(canvas, "Reset");
  QToolButton* add = buttonTipped(canvas, "Add to Sheet");
  QToolButton* stick = buttonTipped(canvas, "Stick Words");
  QToolButton* browser = buttonTipped(canvas, "Open in Browser");
  ASSERT_TRUE(reset && add && stick && browser);
  // The buttons stand in a holder of their own inside the strip, hence two steps up.
  QWidget* strip = stick->parentWidget()->parentWidget();
  EXPECT_TRUE(strip->isHidden()) << "an inactive page shows no strip";

  page->active = true;
  page->relayout();
  EXPECT_FALSE(strip->isHidden());
  // One point in from the bar's top and right edges: x is 480 - 166 - 1 = 313, and the height is
  // 26 - 2 = 24.
  EXPECT_EQ(strip->geometry(), QRect(480 - 166 - 1, 1, 166, 24));
  EXPECT_EQ(stick->parentWidget()->geometry().right() + 1, 166 - 5) << "its buttons at its right end";
  EXPECT_TRUE(add->isHidden() && reset->isHidden()) << "on the card's own page";
  EXPECT_TRUE(box->mask().contains(strip->geometry().center()));
  EXPECT_FALSE(box->mask().contains(QPoint(200, 10))) << "the rest of the bar is the canvas's";
  // At half the height there is no room for the buttons, so the strip goes although the page is
  // active. The height is put back afterwards for the rest of the test.
  page->barHeight = 13;
  page->relayout();
  EXPECT_TRUE(strip->isHidden()) << "too low a bar";
  page->barHeight = 26;
  page->relayout();
  if (!loadsPage(web)) GTEST_SKIP() << "the web engine could not load a page here";

  auto waitFor = [](const std::function<bool()>& holds) { return QTest::qWaitFor(holds, 10000); };
  // Zoomed out, the page scrolls by whole device pixels: well past the 4 pixels that count.
  const std::pair<int, bool> scrolls[] = {{2, false}, {100, true}, {0, false}};
  for (const auto& [y, shown] : scrolls) {
    // A copy, because a lambda can't capture a name from a structured binding before C++20.
    const bool want = shown;
    evaluated(web->page(), QStringLiteral("scrollTo(0, %1); true").arg(y));
    // The first case expects no change, which holds even before the scroll is reported. The wait
    // gives a wrong change time to show itself.
    QTest::qWait(300);
    EXPECT_TRUE(waitFor([&] { return reset->isHidden() != want; })) << "scrolled to " << y;
  }

  // Picked out as the user would, by dragging over them.
  evaluated(web->page(),
            QStringLiteral("getSelection().selectAllChildren(document.getElementById('w')); true"));
  stick->click();
  ASSERT_TRUE(waitFor([&] { return !stuck.empty(); }));
  EXPECT_EQ(stuck.back(), "Served words | " + server.address() + " | Tall");

  // Takes the page to another path, as a followed link would. Its key now differs from the card's,
  // so both Add to Sheet and Reset appear without any scrolling.
  web->load(server.at("/further"));
  ASSERT_TRUE(loadsPage(web));
  ASSERT_TRUE(waitFor([&] { return !add->isHidden() && !reset->isHidden(); })) << "a link followed";
  add->click();
  browser->click();
  std::string further = server.at("/further").toString().toStdString();
  EXPECT_EQ(added, std::vector<std::string>{further + " | Tall"});
  EXPECT_EQ(opened, std::vector<std::string>{further});
  EXPECT_TRUE(box->mask().contains(reset->geometry().center()));

  // The owner is told once, and the page also goes back by itself. That is a new load, so the
  // address and the buttons are waited for.
  reset->click();
  EXPECT_EQ(resets, 1);
  EXPECT_TRUE(waitFor([&] { return web->url() == server.at("/") && reset->isHidden() && add->isHidden(); }));
}

// The peek on its paper: its title and buttons over the page, Add to Sheet following the page
// shown, and what the user asks for handed on.
TEST_F(ViewerWidgetsTest, ThePeeksBarFollowsThePageAndHandsOnWhatTheUserAsks) {
  OnePage server(kTallPage);
  ASSERT_TRUE(server.isListening());
  canvas.show();
  // With y up the box spans 100 to 500, so on the widget it starts at 800 - 500 = 300.
  auto peek = widgets.webPeek(server.address(), "Peeked", std::nullopt, {100, 100, 600, 400});
  ASSERT_TRUE(peek);
  std::vector<std::string> heard;
  peek->onClose = [&] { heard.push_back("close"); };
  peek->onStickWords = [&](const std::string& words, const std::string& at,
                           const std::optional<std::string>& t) {
    heard.push_back("stick [" + words + "] " + at + " " + t.value_or("(none)"));
  };
  peek->onAddPage = [&](const std::string& at, const std::optional<std::string>& t) {
    heard.push_back("add " + at + " " + t.value_or("(none)"));
  };
  peek->onOpenInBrowser = [&](const std::string& at) { heard.push_back("open " + at); };
  auto* web = canvas.findChild<QWebEngineView*>();
  ASSERT_TRUE(web);
  QWidget* box = web->parentWidget();
  EXPECT_EQ(box->geometry(), QRect(100, 800 - 100 - 400, 600, 400));
  ASSERT_TRUE(box->findChild<QLabel*>());
  EXPECT_EQ(box->findChild<QLabel*>()->text(), "Peeked");
  auto* title = box->findChild<ViewerTitle*>();
  ASSERT_TRUE(title) << "a title that gives way with an ellipsis";
  EXPECT_EQ(title->font().family(), look::family(look::Face::chalkboard)) << "in the handwriting face";
  QToolButton* add = buttonTipped(*box, "Put this page");
  ASSERT_TRUE(add);
  EXPECT_TRUE(add->isHidden());
  std::vector<QToolButton*> shown;
  for (auto* button : box->findChildren<QToolButton*>())
    if (!button->isHidden()) shown.push_back(button);
  // Children are found in the order they were made, which need not be the order on the screen, so
  // they are sorted by x before the tips are compared from left to right.
  std::sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
  std::vector<QString> tips;
  for (auto* button : shown) tips.push_back(button->toolTip());
  EXPECT_EQ(tips, (std::vector<QString>{
                      "Back", "Pick out words on the page, then stick them on the sheet as a quote",
                      "Open this page in your browser (Ctrl+Return)", "Put it away (Esc)"}));
  // QRect's bottom is the last row inside it, so one more gives the bar's real lower edge. Below
  // it the page has 10 points on each side, which makes it 580 wide and 20 less high than the rest
  // of the box.
  const int barBottom = shown.front()->geometry().bottom() + 1;
  EXPECT_EQ(web->geometry(), QRect(10, barBottom + 10, 580, 400 - barBottom - 20))
      << "10 points about the page";
  if (!loadsPage(web)) GTEST_SKIP() << "the web engine could not load a page here";

  const std::string first = server.address(), further = server.at("/further").toString().toStdString();
  auto waitFor = [](const std::function<bool()>& holds) { return QTest::qWaitFor(holds, 10000); };
  // Nothing is selected, yet the click is still handed on, with empty words. What to do then is
  // for the owner to decide.
  buttonTipped(*box, "Pick out")->click();
  ASSERT_TRUE(waitFor([&] { return !heard.empty(); }));
  EXPECT_EQ(heard.back(), "stick [] " + first + " Tall") << "nothing picked out is handed on too";

  web->load(server.at("/further"));
  ASSERT_TRUE(loadsPage(web));
  EXPECT_FALSE(add->isHidden()) << "a link followed";
  add->click();
  EXPECT_EQ(heard.back(), "add " + further + " Tall") << "the page shown, not the one peeked at";
  // Goes back in the page's history. On the page first peeked at there is nothing to add, so the
  // button hides again.
  buttonTipped(*box, "Back")->click();
  ASSERT_TRUE(waitFor([&] { return web->url() == server.at("/") && add->isHidden(); }));

  canvas.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&canvas));
  peek->focus();
  // Keys go to whichever widget holds the focus after peek->focus(), as those of a real keyboard
  // would. The list is cleared first, so that it holds only what the keys caused, in order.
  QWidget* keys = QApplication::focusWidget();
  ASSERT_TRUE(keys);
  heard.clear();
  QTest::keyClick(keys, Qt::Key_Return);
  QTest::keyClick(keys, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
  QTest::keyClick(keys, Qt::Key_Escape);
  EXPECT_EQ(heard, (std::vector<std::string>{"close", "open " + first, "close"})) << "closed before opening";
}

// --- maths pictures -------------------------------------------------------------------------------

bool drawnAll(MathsPictures& maths, const std::vector<sheets::Stroke>& strokes = {}) {
  // The answer may come at once or after pictures have been made, so it is always taken through
  // the optional. False means that the limit passed first or that no answer came within 30 s.
  std::optional<bool> answer;
  maths.drawAll(strokes, [&](bool all) { answer = all; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 30000));
  return answer.value_or(false);
}

bool transparentCorners(const QImage& image) {
  for (QPoint corner : {QPoint(0, 0), QPoint(image.width() - 1, 0), QPoint(0, image.height() - 1),
                        QPoint(image.width() - 1, image.height() - 1)})
    if (image.pixelColor(corner).alpha() != 0) return false;
  return true;
}

TEST_F(ViewerWidgetsTest, TypedMathsBecomesOnePicturePerSizeColourAndKind) {
  // An object of its own and not the shared one, so that its count of loaded pages starts at
  // nothing and other tests' pictures can't answer its requests.
  MathsPictures maths;
  // The first page loads the whole maths library, which a loaded machine slows past the limits.
  maths.jobLimit = maths.drawAllLimit = std::chrono::seconds(60);
  int drawn = 0;
  maths.onDrawn = [&] { ++drawn; };
  // The first request gives nothing and puts the picture in the queue. The five requests differ in
  // size, kind and colour except for one repeat, so four pages are loaded.
  EXPECT_FALSE(maths.picture("x^2 + 1", false, Qt::black, 20));
  EXPECT_FALSE(maths.picture("x^2 + 1", false, Qt::black, 20)) << "asked again before it is made";
  EXPECT_FALSE(maths.picture("x^2 + 1", false, Qt::black, 40));
  EXPECT_FALSE(maths.picture("x^2 + 1", true, Qt::black, 20));
  EXPECT_FALSE(maths.picture("x^2 + 1", false, QColor(200, 0, 0), 20));
  ASSERT_TRUE(drawnAll(maths));
  EXPECT_EQ(maths.pagesLoaded(), 4) << "the repeated request was not queued again";
  EXPECT_EQ(drawn, 4);
  auto small = maths.picture("x^2 + 1", false, Qt::black, 20);
  auto large = maths.picture("x^2 + 1", false, Qt::black, 40);
  auto shown = maths.picture("x^2 + 1", true, Qt::black, 20);
  auto red = maths.picture("x^2 + 1", false, QColor(200, 0, 0), 20);
  ASSERT_TRUE(small && large && shown && red);
  // Compared in points and not pixels, so the screen's scale plays no part. Twice the size should
  // be about twice as wide; 1.5 leaves room for margins.
  EXPECT_GT(large->deviceIndependentSize().width(), 1.5 * small->deviceIndependentSize().width());
  EXPECT_TRUE(transparentCorners(*small));
  EXPECT_TRUE(transparentCorners(*shown));
  // Some ink, and the red picture's ink is red.
  auto inkOf = [](const QImage& image) {
    // Takes the most opaque pixel, because the smoothed edges of the letters are faint and say
    // little about the colour.
    QColor strongest(0, 0, 0, 0);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y).alpha() > strongest.alpha()) strongest = image.pixelColor(x, y);
    return strongest;
  };
  EXPECT_GT(inkOf(*small).alpha(), 200);
  EXPECT_GT(inkOf(*red).red(), 150);
  EXPECT_LT(inkOf(*red).green(), 60);

  const int loaded = maths.pagesLoaded();
  // TeX allows no double superscript, so no picture comes of it. Asking again after the attempt
  // still gives nothing and adds no load.
  EXPECT_FALSE(maths.picture("x^a^b", false, Qt::black, 20));
  ASSERT_TRUE(drawnAll(maths));
  EXPECT_FALSE(maths.picture("x^a^b", false, Qt::black, 20));
  EXPECT_EQ(maths.pagesLoaded(), loaded) << "unreadable TeX never loads";
  // 0.0 and -0.0 are equal but have different bits. They must count as one size, or this would
  // load two pages instead of one.
  EXPECT_FALSE(maths.picture("z", false, Qt::black, 0.0));
  EXPECT_FALSE(maths.picture("z", false, Qt::black, -0.0)) << "the same key";
  ASSERT_TRUE(drawnAll(maths));
  EXPECT_EQ(maths.pagesLoaded(), loaded + 1);

  // The maths page's profile reaches nothing but its own scheme.
  QTcpServer server;
  // The server only counts connections. The load must fail before any is made, so the short wait
  // below is there to catch one that comes late.
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  int asked = 0;
  QObject::connect(&server, &QTcpServer::newConnection, [&] { ++asked; });
  ASSERT_TRUE(maths.pageForChecks());
  std::optional<bool> ok;
  QObject::connect(maths.pageForChecks(), &QWebEnginePage::loadFinished, [&](bool loaded) { ok = loaded; });
  maths.pageForChecks()->load(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ok.has_value(); }, 20000));
  EXPECT_FALSE(*ok);
  QTest::qWait(200);
  EXPECT_EQ(asked, 0);
}

TEST_F(ViewerWidgetsTest, WaitingForMathsGivesUpAtItsLimit) {
  MathsPictures maths;
  // Shows both sides of the limit: with nothing queued the answer is yes at once, however short
  // the limit, while one picture waiting can't be made in a millisecond.
  maths.drawAllLimit = std::chrono::milliseconds(1);
  EXPECT_TRUE(drawnAll(maths)) << "nothing queued";
  EXPECT_FALSE(maths.picture("y", false, Qt::black, 12));
  EXPECT_FALSE(drawnAll(maths));
  EXPECT_EQ(MathsPictures::inkText(QColor(0, 0, 0)), "rgba(0, 0, 0, 1.0)");
  // The colours become whole numbers up to 255, with half giving 127, while the opacity stays a
  // fraction from 0 to 1.
  EXPECT_EQ(MathsPictures::inkText(QColor::fromRgbF(1, 0.5f, 0, 0.5f)), "rgba(255, 127, 0, 0.5)");
}

// Before a sheet is drawn whole, laying out its notes asks for their maths; words outside notes
// are not prepared.
TEST_F(ViewerWidgetsTest, PreparingASheetQueuesThePicturesOfItsNotesMaths) {
  MathsPictures& maths = MathsPictures::shared();  // the renderer laying out asks
  maths.jobLimit = maths.drawAllLimit = std::chrono::seconds(60);
  auto words = [](const char* text, bool onNote) {
    sheets::Stroke s;
    s.tool = sheets::DrawingTool::gelPen;
    s.color = {0.1, 0.1, 0.1, 1};
    s.points = {{100, 200}};
    s.text = text;
    if (onNote) s.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {200, 190}, std::nullopt};
    return s;
  };
  // The object is shared, so whatever earlier tests left in its queue is finished first. Otherwise
  // the idle() checks would speak of their pictures.
  ASSERT_TRUE(drawnAll(maths));
  maths.prepare({words("Loose\n$$w^{11}$$", false)});
  EXPECT_TRUE(maths.idle());
  const int loaded = maths.pagesLoaded();
  // The formula is used nowhere else in these tests, so its picture can't have been made already,
  // and the count below goes up by exactly one.
  const std::vector<sheets::Stroke> sheet{words("Sum:\n$$q^{7} + 1$$", true), words("Loose", false)};
  maths.prepare(sheet);
  EXPECT_FALSE(maths.idle()) << "the note's maths is queued";
  ASSERT_TRUE(drawnAll(maths, sheet));
  EXPECT_EQ(maths.pagesLoaded(), loaded + 1);
  maths.prepare(sheet);
  EXPECT_TRUE(maths.idle()) << "made already";
  // The shared object lives on after this test, so the long limits must not stay with it.
  maths.jobLimit = std::chrono::seconds(15);
  maths.drawAllLimit = std::chrono::seconds(10);
}

// Publishing draws the sheet only once its notes' maths pictures are made.
TEST_F(ViewerWidgetsTest, APublishedPageIsDrawnWithItsNotesMathsPictures) {
  MathsPictures& maths = MathsPictures::shared();  // the one publishing waits for
  maths.jobLimit = maths.drawAllLimit = std::chrono::seconds(60);
  ASSERT_TRUE(drawnAll(maths));
  sheets::Sheet sheet = sheets::Sheet::make();
  sheets::Stroke note;
  note.tool = sheets::DrawingTool::gelPen;
  note.points = {{100, 200}};
  // One formula of each kind: single dollars give the inline picture and double dollars the
  // displayed one, which are separate pictures even at the same size.
  note.text = "Area $r^{13}$ and\n$$r^{14}$$";
  note.note = sheets::StickyNote{{1, 0.9, 0.5, 1}, {200, 190}, std::nullopt};
  sheet.strokes = {note};
  const QColor ink = canvas::Ink::noteInk();
  ASSERT_FALSE(maths.picture("r^{13}", false, ink, 20)) << "not made before";
  std::optional<bool> inlineMade, displayMade;
  bool built = false;
  // The pictures are looked up inside the callback, at the moment the page is handed over. Looked
  // up later, they might have been made after the page was drawn, and the test would pass all the
  // same.
  account::publishedPage(sheet, "/nonexistent", "T", false, [&](std::optional<service::PublishMade> made) {
    built = made.has_value();
    inlineMade = maths.picture("r^{13}", false, ink, 20).has_value();
    displayMade = maths.picture("r^{14}", true, ink, 20).has_value();
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return inlineMade.has_value(); }, 60000));
  EXPECT_TRUE(built);
  EXPECT_TRUE(*inlineMade);
  EXPECT_TRUE(*displayMade);
  maths.jobLimit = std::chrono::seconds(15);
  maths.drawAllLimit = std::chrono::seconds(10);
}

// --- page shots -----------------------------------------------------------------------------------

TEST_F(ViewerWidgetsTest, PageShotsComeInOrderForgetTheirCookiesAndGiveUpOnHungPages) {
  OnePage pages("<html><body style='background:#c00'><p>Shot</p></body></html>");
  platform::FakeClock clock;
  PageShooter shooter(clock);
  std::vector<std::pair<std::string, std::optional<QByteArray>>> shots;
  for (const char* path : {"/first", "/second"})
    shooter.waiting.push_back({pages.at(path), [&, path](std::optional<QByteArray> shot) {
                                 shots.push_back({path, shot});
                               }});
  shooter.next();
  shooter.next();  // a job is under way: nothing more starts
  // The clock moves only while the pages are slow; each load is a moment on loopback.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The shooter's waits go by the injected clock, which stands still unless moved. It is
        // pushed on at each look, while the pages themselves load in real time.
        clock.advance(0.05);
        return shots.size() == 2;
      },
      60000));
  ASSERT_EQ(shots[0].first, "/first");
  ASSERT_EQ(shots[1].first, "/second");
  for (const auto& [path, shot] : shots) {
    ASSERT_TRUE(shot) << path;
    // The page's background is #c00, a red of 204, so the bounds of 150 and 60 leave room for what
    // JPEG compression changes.
    QImage picture = QImage::fromData(*shot, "JPEG");
    EXPECT_EQ(picture.size(), QSize(960, 720));
    QColor middle = picture.pixelColor(480, 360);
    EXPECT_TRUE(middle.red() > 150 && middle.green() < 60) << "the page's red, not a blank view";
  }
  // The first page's own later requests (its icon) may carry its cookie; the next job's never.
  int second = 0;
  for (const QByteArray& head : pages.heads)
    if (head.startsWith("GET /second")) {
      ++second;
      EXPECT_FALSE(head.contains("kept=yes")) << "a cookie set during a shot is gone after it";
    }
  // Makes sure that the loop above looked at a request at all; with none, the cookie check would
  // pass unasked.
  EXPECT_EQ(second, 1);
  // The profile, which holds the cookies, goes when the last waiting job is done.
  EXPECT_FALSE(shooter.profileForChecks());

  // Two layers: the outer one tells whether the callback came, the inner one whether it brought a
  // picture. Giving up is a callback without a picture.
  std::optional<std::optional<QByteArray>> hung;
  shooter.waiting.push_back({pages.at("/hang"), [&](std::optional<QByteArray> shot) { hung = shot; }});
  shooter.next();
  // The clock may move only once the request is out, so that the time counted is that of a page
  // under way.
  ASSERT_TRUE(QTest::qWaitFor([&] { return pages.heads.back().startsWith("GET /hang"); }, 20000));
  // Looks at 24.9 s and then at 25.1 s, on either side of the limit. The callback comes from
  // within the advance, so the second look needs no waiting.
  clock.advance(24.9);
  QTest::qWait(50);
  EXPECT_FALSE(hung);
  clock.advance(0.2);
  ASSERT_TRUE(hung);
  EXPECT_FALSE(*hung);
}

// --- finding quotes -------------------------------------------------------------------------------

QString squashed(QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); }

// Text made hard to search: runs of spaces and a line break, words split over tags, Greek and
// Turkish capitals, an emoji outside the 16-bit range, and a script that holds the quote without
// being text to read. The first paragraph repeats the end of a later quote ahead of its beginning.
const char* kQuotePage =
    "<html><body><p>Words before the quote that was stuck on the sheet.</p><p>The Quick   brown\n fox "
    "<b>jumps</b> over the lazy dog, and a long sentence that goes on for a while so that its middle can "
    "differ from the words of the quote that was stuck on the sheet.</p><p>ΟΔΟΣ</p><p>İSTANBUL ve İZMİR</p>"
    "<p>smile 😀 <i>wide</i> <b>one</b> <b>two</b></p><script>var hidden = 'the quick brown fox';</script>"
    "</body></html>";

TEST_F(ViewerWidgetsTest, ThePeekFindsAQuoteThroughTheOneQuoteFinder) {
  OnePage pages(kQuotePage);
  auto peek =
      widgets.webPeek(pages.address(), "T", std::string("the quick brown fox jumps"), {0, 0, 600, 400});
  auto* web = canvas.findChild<QWebEngineView*>();
  ASSERT_TRUE(web);
  QString selected;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The peek looks for the quote by itself once the page is there, so the selection is asked
        // for again and again until it holds something.
        selected = evaluated(web->page(), QStringLiteral("window.getSelection().toString()")).toString();
        return !selected.isEmpty();
      },
      20000));
  EXPECT_EQ(squashed(selected), "TheQuickbrownfoxjumps");

  // A page that loads the same finder.
  QWebEnginePage page(&ViewerWidgets::profile());
  std::optional<bool> loaded;
  QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
  page.setHtml(QString::fromUtf8(kQuotePage));
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.has_value(); }, 20000));
  // What each quote marks, without spacing; empty where it is not found.
  struct Case {
    std::string quote;
    const char* marked;
  } cases[] = {
      {"THE QUICK brown fox", "TheQuickbrownfox"},
      // A whole node, and one across nodes: the ends land on the nodes' first and last letters.
      {"jumps", "jumps"},
      {"fox jumps OVER", "foxjumpsover"},
      // Lowered letter by letter, as the quote is: a whole word would end in a final sigma.
      {"ΟΔΟΣ", "ΟΔΟΣ"},
      // After a letter whose lower case is longer, the places in the node stay its own.
      {"ve İzm", "veİZM"},
      {"😀 wide one", "😀wideone"},
      // Found by its first and last words, the last taken after the first: they stand earlier too.
      {"a long sentence that goes on for a while so that ITS CENTRE can differ from the words of the quote "
       "that was stuck on the sheet",
       "alongsentencethatgoesonforawhilesothatitsmiddlecandifferfromthewordsofthequotethatwasstuckontheshee"
       "t"},
      {"not on the page at all", ""},
      {"\"]);window.hacked=1;//", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The finder is called in the application's script world, apart from the page's own scripts.
    // The selection belongs to the document and not to a world, so it can be read from the main
    // one afterwards.
    QVariant answer = evaluated(&page, quoteFinderCall(c.quote), QWebEngineScript::ApplicationWorld);
    EXPECT_EQ(answer.toBool(), *c.marked != 0) << c.quote;
    if (answer.toBool())
      EXPECT_EQ(squashed(evaluated(&page, QStringLiteral("window.getSelection().toString()")).toString()),
                QString::fromUtf8(c.marked))
          << c.quote;
  }
  EXPECT_TRUE(evaluated(&page, QStringLiteral("window.hacked === undefined")).toBool());
}

}  // namespace viewer_widgets_check
}  // namespace cards
