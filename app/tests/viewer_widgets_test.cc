/*
 * Builds real viewer widgets on a 1000 by 800 canvas and finds them again as Qt children, to see
 * which page, frame and channel they ended up with. The suite points the XDG data and cache
 * folders into a temporary directory before the application exists, and the web page test later
 * searches those same folders for traces of the engine. Its page comes from a small local HTTP
 * server whose answer carries a long-lived cookie, so a profile that stored things would have
 * something to store.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

#include "app/cards/ViewerWidgets.h"
#include "app/tests/qt_support.h"

namespace cards {
namespace {

namespace v = canvas::viewers;

class ViewerWidgetsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Where a profile that kept things would keep them; set before the application starts.
    if (!QCoreApplication::instance()) {
      home = new QTemporaryDir;
      setenv("XDG_DATA_HOME", (home->path() + "/data").toUtf8().constData(), 1);
      setenv("XDG_CACHE_HOME", (home->path() + "/cache").toUtf8().constData(), 1);
    }
    apptest::ensureApp();
  }
  ViewerWidgetsTest() { canvas.resize(1000, 800); }

  static inline QTemporaryDir* home = nullptr;
  QWidget canvas;
  // Declared after canvas, so it is destroyed first, while the widget it points to still exists.
  ViewerWidgets widgets{&canvas};
};

TEST_F(ViewerWidgetsTest, TheReaderOpensAtItsPageOrNotAtAll) {
  QTemporaryDir dir;
  QString path = dir.path() + "/T.pdf";
  {
    // The block ends before the reader opens the file: the painter goes first, then the writer,
    // which completes the PDF on disk.
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (int page = 1; page <= 4; ++page) {
      if (page > 1) writer.newPage();
      painter.drawText(100, 100, QString("Page %1").arg(page));
    }
  }
  // The frame counts y from the bottom, so on the 800 high canvas its top edge comes to 800 - 64 -
  // 672 = 64.
  auto reader = widgets.pdfReader("T.pdf", path.toStdString(), "T", 3, {40, 64, 480, 672});
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->file, "T.pdf");
  auto* view = canvas.findChild<QPdfView*>();
  ASSERT_TRUE(view);
  // The navigator counts pages from 0, so page 3 is index 2.
  EXPECT_EQ(view->pageNavigator()->currentPage(), 2);
  // y up in, y down on the widget.
  EXPECT_EQ(view->geometry(), QRect(40, 800 - 64 - 672, 480, 672));

  QFile junk(dir.path() + "/junk.pdf");
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a document");
  junk.close();
  EXPECT_FALSE(widgets.pdfReader("junk.pdf", junk.fileName().toStdString(), "J", 1, {}));
}

// Serves one page on 127.0.0.1 that sets a cookie, to every request.
class OnePage : public QTcpServer {
 public:
  OnePage() {
    // No port is named, so the system picks a free one and address() has to read it back.
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
          socket->readAll();
          QByteArray body = "<html><body><p>Served words</p></body></html>";
          socket->write(
              "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: kept=yes; Max-Age=99999\r\n"
              "Connection: close\r\nContent-Length: " +
              QByteArray::number(body.size()) + "\r\n\r\n" + body);
          // Closes only once the written bytes have gone out; the disconnected signal then frees
          // the socket.
          socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(serverPort()) + "/"; }
};

TEST_F(ViewerWidgetsTest, ALivePageKeepsNothingAndLetsGoOfItsChannel) {
  EXPECT_TRUE(ViewerWidgets::profile().isOffTheRecord());
  OnePage server;
  ASSERT_TRUE(server.isListening());
  auto page = widgets.livePage(core::Uuid::random(), server.address(), std::nullopt);
  ASSERT_TRUE(page);
  page->setFrame({0, 0, 400, 300});
  auto* web = canvas.findChild<QWebEngineView*>();
  ASSERT_TRUE(web);
  bool loaded = false;
  QObject::connect(web, &QWebEngineView::loadFinished, web, [&](bool ok) { loaded = ok; });
  QElapsedTimer waited;
  waited.start();
  while (!loaded && waited.elapsed() < 20000) QTest::qWait(50);
  // A machine where the engine cannot load the page within 20 s skips the rest instead of failing.
  if (!loaded) GTEST_SKIP() << "the web engine could not load a page here";

  QWebChannel* channel = web->page()->webChannel();
  ASSERT_TRUE(channel);
  EXPECT_TRUE(channel->registeredObjects().contains("zazezScroll"));
  page->shutDown();
  EXPECT_FALSE(channel->registeredObjects().contains("zazezScroll"));

  // The cookie lived in memory only.
  for (auto where : {QStandardPaths::GenericDataLocation, QStandardPaths::GenericCacheLocation}) {
    QString folder = QStandardPaths::writableLocation(where);
    QStringList found;
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
      if (name.contains("WebEngine", Qt::CaseInsensitive) || name == QCoreApplication::applicationName())
        found << name;
    EXPECT_TRUE(found.isEmpty()) << folder.toStdString() << ": " << found.join(", ").toStdString();
  }
  page.reset();
  // Gives deferred deletions a turn of the event loop while the canvas still stands.
  QTest::qWait(10);
}

}  // namespace
}  // namespace cards
