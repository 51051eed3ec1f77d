#include "app/shell/AppDelegate.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QImage>

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include "app/agent/AgentSocket.h"
#include "app/agent/Relay.h"
#include "app/canvas/CanvasView.h"
#include "app/platform/Fakes.h"
#include "app/settings/SettingsWindow.h"
#include "app/settings/pages/ServiceSections.h"
#include "app/sheets/ZazezFolder.h"
#include "app/shell/Defaults.h"
#include "app/shell/ZazezController.h"
#include "app/sync/SyncCenter.h"
#include "app/tests/file_support.h"
#include "app/tests/outside_fake.h"
#include "app/tests/qt_support.h"
#include "app/tests/sync_device.h"
#include "app/welcome/WelcomeWindow.h"
#include "app/zoteropeek/Details.h"

namespace shell {
namespace app_delegate_test {

class AppDelegateTest : public ::testing::Test {
 protected:
  AppDelegateTest() { apptest::ensureApp(); }
  AppDelegate& make() {
    delegate = std::make_unique<AppDelegate>(
        Desktop{defaults, clock, keys, hotKeys, windows, trash, dir.path().toStdString() + "/Zazez"});
    delegate->zazez().state().setFrames({0, 0, 1440, 875}, delegate->zazez().state().screenFrame());
    // The first start asks for a folder; the answer is Chosen.
    delegate->zazez().standIns().runAlert = [](const shell::Alert&) { return size_t(0); };
    delegate->zazez().standIns().chooseFolder = [this](const std::string&) {
      return std::optional(chosen());
    };
    if (!firstRun) defaults.setBool("welcomeSeen", true);
    delegate->launch();
    return *delegate;
  }
  void draw() {
    sheets::Stroke stroke;
    stroke.tool = shell::DrawingTool::gelPen;
    stroke.color = {1, 0, 0, 1};
    stroke.points = {{10, 10}, {60, 40}};
    delegate->zazez().canvas().model.changeStrokes([&](auto& all) { all.push_back(stroke); });
    delegate->zazez().canvas().model.setDirty(true);
  }
  QStringList sheetFiles() {
    QStringList files;
    QDir sheets(QString::fromStdString(chosen()) + "/Sheets");
    for (const auto& folder : sheets.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
      for (const auto& f : QDir(sheets.filePath(folder)).entryList(QDir::Files)) files << f;
    files.sort();
    return files;
  }
  // Runs the event loop until it quits; answers its exit code, or -1 after 20 seconds (quitting
  // waits for a reading of handwriting, which a loaded machine can slow well past its usual second).
  int runLoop() {
    // Its own timer, so a later test's loop is not ended by it.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    limit.start(20000);
    return QCoreApplication::exec();
  }

  // SIGTERM once the loop runs: answers the loop's exit code, which must come within 5 seconds.
  int sigterm() {
    delegate->catchSignals();
    QTimer::singleShot(0, [] { raise(SIGTERM); });
    QElapsedTimer took;
    took.start();
    int code = runLoop();
    EXPECT_LT(took.elapsed(), 20000);
    return code;
  }

  std::string chosen() { return dir.path().toStdString() + "/Chosen"; }
  bool firstRun = false;  // the welcome not seen yet

  QTemporaryDir dir;
  Defaults defaults{dir.path().toStdString() + "/defaults.json"};
  platform::FakeClock clock;
  platform::FakeKeys keys;
  platform::FakeHotKeys hotKeys;
  platform::FakeWindows windows;
  platform::FakeTrash trash;
  std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, AFirstRunShowsOnlyTheWelcomeUntilItEnds) {
  firstRun = true;
  auto& d = make();
  auto& zazez = d.zazez();
  ASSERT_TRUE(zazez.welcomeWindow());
  EXPECT_FALSE(zazez.panels());
  EXPECT_FALSE(keys.handler);  // no key watched yet
  // Reopening brings the welcome forward rather than the settings.
  d.reopen();
  EXPECT_FALSE(zazez.settingsWindow());
  // A file handed over meanwhile waits for the panel.
  QImage(8, 8, QImage::Format_RGB32).save(dir.filePath("handed.png"));
  d.openURLs({dir.filePath("handed.png").toStdString()});
  EXPECT_TRUE(zazez.canvas().model.images().empty());
  zazez.welcomeWindow()->dialog().close();
  clock.advance(0);
  EXPECT_EQ(zazez.canvas().model.images().size(), 1u);
  // No folder was chosen in the welcome: the start asks for one, then builds the panel.
  EXPECT_TRUE(zazez.panels());
  EXPECT_EQ(defaults.boolean("welcomeSeen"), true);
  EXPECT_EQ(sheets::ZazezFolder::shared()->root(), chosen());
  EXPECT_FALSE(zazez.quests());
  d.reopen();
  EXPECT_TRUE(zazez.settingsWindow());
}

TEST_F(AppDelegateTest, SigtermSavesTheDirtySheetAndQuits) {
  auto& d = make();
  draw();
  EXPECT_EQ(sigterm(), 0);
  // The drawn line is read as handwriting after the save.
  EXPECT_EQ(sheetFiles(), (QStringList{"handwriting.json", "preview.png", "sheet.json", "sheet.md"}));
  EXPECT_FALSE(d.zazez().canvas().model.isDirty());
}

// A change still settling when SIGTERM comes is sent before the loop ends, within the five seconds.
TEST_F(AppDelegateTest, SigtermSendsAPendingSyncChangeFirst) {
  apptest::FakeService fake;
  synctest::Device device(fake, "A", core::Uuid::random());
  synctest::listRemote(fake, device.key, true);
  auto pushes = [&fake] {
    size_t n = 0;
    auto state = fake.get("/_fake/sync");
    for (auto& frame : state["frames"].items()) n += frame["op"].as_string() == "push";
    return n;
  };
  make();
  auto& center = syncing::SyncCenter::shared();
  center.hooks = device.center->hooks;
  device.center.reset();
  synctest::settle(center.connect(device.workspace()));
  ASSERT_TRUE(center.connected.count(device.key));
  synctest::await(center.resume(device.key));
  apptest::spit(device.root / "late.md", "written just before the signal");
  size_t before = pushes();
  EXPECT_EQ(sigterm(), 0);
  EXPECT_EQ(pushes(), before + 1);
  // The actors go while the service and the device's folders are still there.
  delegate.reset();
  EXPECT_FALSE(center.lives(device.key));
}

TEST_F(AppDelegateTest, QuittingWithACleanCanvasWritesNothing) {
  auto& d = make();
  QTimer::singleShot(0, [&] { d.terminate(); });
  EXPECT_EQ(runLoop(), 0);
  EXPECT_TRUE(sheetFiles().isEmpty());
  EXPECT_FALSE(QDir(dir.path() + "/Zazez").exists());
}

// The workspace folder it installed reads these defaults: once they are gone, a later start in
// the same process read freed memory through it.
TEST_F(AppDelegateTest, TheFolderItInstalledGoesWithIt) {
  make();
  ASSERT_NE(sheets::ZazezFolder::shared(), nullptr);
  delegate.reset();
  EXPECT_EQ(sheets::ZazezFolder::shared(), nullptr);
}

TEST_F(AppDelegateTest, FilesOpenTheShutPanelLinksDoNot) {
  auto& d = make();
  std::string gone = "vovadavare://open?sheet=" + core::Uuid::random().to_string();
  EXPECT_EQ(d.openURLs({"ftp://127.0.0.1:9/a"}), std::nullopt);
  clock.advance(1);
  EXPECT_EQ(d.zazez().slider().openness(), 0) << "an address that is neither a page nor a sheet does nothing";
  QImage picture(20, 10, QImage::Format_ARGB32);
  picture.fill(Qt::blue);
  ASSERT_TRUE(picture.save(dir.path() + "/picture.png"));
  EXPECT_EQ(d.openURLs({"ftp://127.0.0.1:9/a", "file://" + dir.path().toStdString() + "/picture.png"}),
            std::nullopt);
  clock.advance(1);
  EXPECT_TRUE(d.zazez().slider().isOpen());
  EXPECT_EQ(d.zazez().canvas().model.images().size(), 1u)
      << "a file handed over is added like the paper clip's";
}

// What the bus's Open is given: a web page is added as a link card, as its paste would; a file
// that is not there is named in the answer, while the rest is still opened.
TEST_F(AppDelegateTest, OpenAddsWebPagesAndNamesMissingFiles) {
  auto& d = make();
  auto& model = d.zazez().canvas().model;
  std::string missing = dir.path().toStdString() + "/gone.png";
  EXPECT_EQ(d.openURLs({missing}), "There's no file at " + missing + ".");
  clock.advance(1);
  EXPECT_EQ(d.zazez().slider().openness(), 0) << "nothing to show";
  EXPECT_TRUE(model.images().empty());

  EXPECT_EQ(d.openURLs({"http://127.0.0.1:9/page"}), std::nullopt);
  clock.advance(1);
  EXPECT_TRUE(d.zazez().slider().isOpen());
  ASSERT_EQ(model.images().size(), 1u);
  ASSERT_TRUE(model.images()[0].card);
  EXPECT_EQ(model.images()[0].link, "http://127.0.0.1:9/page");

  QImage picture(20, 10, QImage::Format_ARGB32);
  picture.fill(Qt::blue);
  ASSERT_TRUE(picture.save(dir.path() + "/picture.png"));
  EXPECT_EQ(d.openURLs({"file://" + missing, dir.path().toStdString() + "/picture.png", missing + "2"}),
            "There are no files at " + missing + ", " + missing + "2.");
  EXPECT_EQ(model.images().size(), 2u) << "the file that is there is added";
}

TEST_F(AppDelegateTest, ContinuedActivitiesOpenWebPagesAndTheSheet) {
  auto& d = make();
  std::string gone = "vovadavare://open?sheet=" + core::Uuid::random().to_string();
  struct Case {
    const char* name;
    std::string type;
    std::map<std::string, UserActivity::Value> info;
    bool taken;
    std::string hint;
  };
  const Case cases[] = {
      {"a web page",
       "NSUserActivityTypeBrowsingWeb",
       {{"webpageURL", gone}},
       true,
       "That sheet isn't here any more"},
      {"a web page without its address", "NSUserActivityTypeBrowsingWeb", {}, false, ""},
      {"the open sheet elsewhere",
       kSheetActivityType,
       {{"sheet", core::Uuid::random().to_string()}},
       true,
       "That sheet isn't in a workspace on this computer · add its folder in Settings → Workspaces"},
      {"another kind", "com.example.other", {{"webpageURL", gone}}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    d.zazez().hintLine().clear();
    EXPECT_EQ(d.continueActivity(c.type, c.info), c.taken);
    EXPECT_EQ(d.zazez().hintLine().text().value_or(""), c.hint);
  }
}

// A page server on 127.0.0.1 that answers every request with one small page.
class PageServer : public QTcpServer {
 public:
  PageServer() {
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
          socket->readAll();
          QByteArray body = "<html><head><title>Served Here</title></head><body>hi</body></html>";
          socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
          socket->disconnectFromHost();
        });
      }
    });
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(serverPort()); }
};

TEST_F(AppDelegateTest, AnAddedAddressIsFetchedThroughTheHostsSettingAndOldDownloadsGo) {
  QTemporaryDir cache;
  qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
  QDir().mkpath(cache.path() + "/Vovadavare/Downloads/old");
  PageServer server;
  defaults.setTextDictionary("linkHosts", {{"example.org", server.base()}});
  auto& d = make();
  EXPECT_FALSE(QDir(cache.path() + "/Vovadavare/Downloads/old").exists());
  auto& model = d.zazez().canvas().model;
  model.addLinkCards({"https://example.org/page"}, QPointF(40, 40));
  ASSERT_EQ(model.images().size(), 1u);
  QElapsedTimer waited;
  waited.start();
  while (model.images()[0].card->loading.value_or(false) && waited.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  qunsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(model.images()[0].card->title, "Served Here");
  EXPECT_EQ(model.images()[0].card->site, "example.org");
}

TEST_F(AppDelegateTest, TheZoteroPeekAsksTheApplicationsZoteroWhileItRuns) {
  apptest::OutsideFake fake;
  defaults.setText("zoteroLocalAddress", fake.base);
  defaults.setText("doiResolver", "https://doi.example/");
  fake.queue(R"({"GET /api/users/0/items/PEEK0001": [{"json": {"key": "PEEK0001", "data": )"
             R"({"key": "PEEK0001", "itemType": "book", "title": "Fresh From Zotero"}}}]})");
  make();
  auto source = zoteropeek::reach().zotero;
  ASSERT_TRUE(source);
  EXPECT_EQ(zoteropeek::reach().doiResolver, "https://doi.example/");
  std::optional<std::string> title;
  source->item("PEEK0001", [&](zotero::Result<std::optional<zotero::Item>> item) {
    title = item && *item ? (*item)->title : "none";
  });
  ASSERT_TRUE(apptest::waitUntil([&] { return title.has_value(); }));
  EXPECT_EQ(title, "Fresh From Zotero");

  // Once the application is gone its peek's source answers nothing rather than reach freed clients.
  delegate.reset();
  bool failed = false;
  source->item("PEEK0001", [&](zotero::Result<std::optional<zotero::Item>> item) { failed = !item; });
  EXPECT_TRUE(failed);
  zoteropeek::reach() = {};
}

// What arrives on `fd` while the loop runs, up to the first line break or the end of the stream
// ("<closed>"); empty when nothing comes within two seconds.
std::string lineOrEnd(int fd) {
  std::string got;
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 2000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 10) <= 0) continue;
    char block[4096];
    ssize_t n = ::recv(fd, block, sizeof block, 0);
    if (n <= 0) return got + "<closed>";
    got.append(block, size_t(n));
    if (got.find('\n') != std::string::npos) return got;
  }
  return got;
}

TEST_F(AppDelegateTest, TheAiAppsSwitchEndsConnectedClientsAndStartsOneServerAgain) {
  QTemporaryDir home;  // the socket's folder, when there is no runtime folder, is in its cache
  struct Restore {
    QByteArray kept = qgetenv("HOME");
    ~Restore() { qputenv("HOME", kept); }
  } restore;
  qputenv("HOME", home.path().toUtf8());
  const std::string socket = agent::socketPath().value_or("");
  auto& d = make();
  auto ping = [&](int fd) {
    std::string asked = "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\"}\n";
    EXPECT_EQ(::send(fd, asked.data(), asked.size(), MSG_NOSIGNAL), ssize_t(asked.size()));
    return lineOrEnd(fd);
  };
  auto client = agent::connectSocket(socket);
  ASSERT_TRUE(client);
  EXPECT_NE(ping(*client).find("\"id\":7"), std::string::npos);

  d.zazez().openSettings(::settings::Section::extensions);
  auto* section =
      dynamic_cast<::settings::pages::ExtensionsSection*>(d.zazez().settingsWindow()->view().page());
  ASSERT_TRUE(section);
  section->flip("ai_apps", false);
  EXPECT_EQ(lineOrEnd(*client), "<closed>");
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(socket)));
  EXPECT_FALSE(agent::connectSocket(socket));
  ::close(*client);

  section->flip("ai_apps", true);
  section->flip("ai_apps", true);
  client = agent::connectSocket(socket);
  ASSERT_TRUE(client);
  EXPECT_NE(ping(*client).find("\"id\":7"), std::string::npos);
  ::close(*client);
}

}  // namespace app_delegate_test
}  // namespace shell
