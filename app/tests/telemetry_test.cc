/*
 * Runs the telemetry client against a real local server and checks what it queues, when it sends
 * and what it leaves on disk; the end of it covers crash reports. Settings go into a temporary
 * folder and must be set before client(), which writes them to the file the client is given. The
 * client's minute is a fake clock moved by hand, while the server's answers take real time and are
 * polled. The server appends each body it gets to a file in the same folder, and the tests read
 * that file back.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "app/platform/CrashHandler.h"
#include "app/platform/Fakes.h"
#include "app/storedsettings/Defaults.h"
#include "app/telemetry/Telemetry.h"
#include "app/tests/fake_service.h"
#include "app/tests/qt_support.h"
#include "core/json/reader.h"

namespace shell {
namespace telemetry_test {

using core::json::Value;

// The telemetry service as a python3 aiohttp server on 127.0.0.1, https when given a certificate.
class FakeService {
 public:
  FakeService(const QString& folder, const QStringList& tls = {}) : folder_(folder) {
    QStringList args{VOVA_SOURCE_DIR "/app/tests/telemetry_fake.py", folder};
    if (!tls.isEmpty()) args << "--tls" << tls;
    process_.start("/usr/bin/python3", args);
    // The script prints its port as its first line. If it doesn't within twenty seconds, `port`
    // stays 0, so tests check it first or wait for a body that never comes.
    if (process_.waitForReadyRead(20000)) port = process_.readLine().trimmed().toInt();
  }
  ~FakeService() {
    process_.kill();
    // Killing only asks; the wait makes sure the process is gone before its QProcess object is
    // destroyed.
    process_.waitForFinished();
  }
  // Reads the whole file again at each call. A line that doesn't parse, such as one only half
  // written so far, is left out and counted by a later call.
  std::vector<Value> bodies() const {
    std::vector<Value> out;
    std::ifstream in((folder_ + "/bodies.jsonl").toStdString());
    for (std::string line; std::getline(in, line);)
      if (auto v = core::json::parse(line)) out.push_back(*v);
    return out;
  }
  // Waits for the `n`th body, at most twenty seconds.
  bool waitFor(size_t n) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (bodies().size() < n) {
      if (std::chrono::steady_clock::now() > end) return false;
      // Events are handled between looks, so requests that live on this thread's event loop can go
      // on while the test waits.
      QCoreApplication::processEvents();
      QThread::msleep(20);
    }
    return true;
  }
  int port = 0;

 private:
  QString folder_;
  QProcess process_;
};

// For the client's queue, where each event is a text of its own. The texts must be valid JSON,
// since the result of parsing is used unchecked; an event without a name becomes "?".
std::vector<std::string> names(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) out.emplace_back(core::json::parse(t)->get("event").as_string().value_or("?"));
  return out;
}

// The same for a body the service received, where the events stand together under "batch".
std::vector<std::string> names(const Value& body) {
  std::vector<std::string> out;
  for (const auto& e : body["batch"].items()) out.emplace_back(e["event"].as_string().value_or("?"));
  return out;
}

class TelemetryTest : public ::testing::Test {
 public:
  void SetUp() override {
    apptest::ensureApp();
    defaultsPath = dir.filePath("defaults.json").toStdString();
    defaults = std::make_unique<Defaults>(defaultsPath);
  }
  std::unique_ptr<TelemetryClient> client(std::string version = "1.0", std::string build = "7") {
    // The client is given only the path, so settings still in memory have to be on disk before it
    // is made.
    defaults->sync();
    return std::make_unique<TelemetryClient>(
        TelemetrySetup{defaultsPath, dir.filePath("data").toStdString(), version, build, certificates},
        clock);
  }
  void share(int port, const char* scheme = "http") {
    defaults->setBool("analyticsOn", true);
    // The space and the newline are there on purpose, like a pasted token. The service must
    // receive plain "phc_test", which sharingRun checks.
    defaults->setText("analyticsToken", " phc_test \n");
    defaults->setText("analyticsURL",
                      QString("%1://127.0.0.1:%2/batch/").arg(scheme).arg(port).toStdString());
  }
  QString queueFile() const { return dir.filePath("data/Analytics/queue.json"); }

  QTemporaryDir dir;
  std::string defaultsPath;
  std::unique_ptr<Defaults> defaults;
  platform::FakeClock clock;
  // Empty for plain http. The https test fills it with its own authority before client() copies it
  // into the setup.
  QByteArray certificates;
};

TEST_F(TelemetryTest, AFreshProfileSendsNothing) {
  // The service is running and both address and token are set, so the one thing holding the events
  // back is that sharing was never switched on.
  FakeService service(dir.path());
  ASSERT_GT(service.port, 0);
  defaults->setText("analyticsToken", "phc_test");
  defaults->setText("analyticsURL", QString("http://127.0.0.1:%1/batch/").arg(service.port).toStdString());
  auto c = client();
  c->start();
  c->send("lock_toggled", {{"locked", true}});
  clock.advance(60);
  EXPECT_TRUE(c->queued().empty());
  // Real time, not the fake clock's: a request sent by mistake needs a moment to arrive before the
  // empty list means anything.
  QThread::msleep(300);
  EXPECT_TRUE(service.bodies().empty());
  EXPECT_TRUE(defaults->text("analyticsInstall")) << "the install id is kept all the same";
  c->save();
  EXPECT_FALSE(QFile::exists(queueFile())) << "nothing queued, nothing kept: no file is written";
}

// Sharing switched on with a token: the launch's events go at once, later ones with the minute's
// tick, and a typed property keeps its type.
// The queue's length once the service's reply reaches the client: the service has a body before
// the client hears back, and only then lets the sent events go. Waits at most twenty seconds.
size_t queuedOnceAnswered(TelemetryClient& c, size_t expected) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  size_t now = c.queued().size();
  // Stops on the exact length wanted. When the time runs out it returns the length as it is, so
  // the failed check shows the real number.
  while (now != expected && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents();
    QThread::msleep(20);
    now = c.queued().size();
  }
  return now;
}

// The whole course of sharing, run once over http and once over https, so both must behave alike.
// It takes the fixture as a parameter because it is no member of it.
void sharingRun(TelemetryTest& t, FakeService& service, const char* scheme) {
  ASSERT_GT(service.port, 0);
  t.share(service.port, scheme);
  auto c = t.client();
  c->start();
  ASSERT_TRUE(service.waitFor(1));
  auto first = service.bodies()[0];
  EXPECT_EQ(names(first), (std::vector<std::string>{"Application Installed", "Application Opened"}));
  EXPECT_EQ(first["api_key"], Value("phc_test"));
  EXPECT_EQ(first["batch"].at(1)["properties"]["from_background"], Value(false));

  c->send("lock_toggled", {{"locked", true}});
  // The static send() goes to whichever client is installed. It is taken out again right after,
  // since this client ends with the function.
  Telemetry::install(c.get());
  Telemetry::send("stencil_shape_picked", {{"shape", "circle"}});
  Telemetry::install(nullptr);
  c->settle();
  EXPECT_EQ(service.bodies().size(), 1u) << "two events wait for the tick";
  // A tick while the first batch is still in flight sends nothing until the next minute.
  ASSERT_EQ(queuedOnceAnswered(*c, 2), 2u) << "the first batch was answered";
  t.clock.advance(60);
  ASSERT_TRUE(service.waitFor(2));
  auto second = service.bodies()[1];
  EXPECT_EQ(names(second), (std::vector<std::string>{"lock_toggled", "stencil_shape_picked"}));
  EXPECT_EQ(second["batch"].at(0)["properties"]["locked"], Value(true));
  EXPECT_EQ(second["batch"].at(1)["properties"]["shape"], Value("circle"));
  EXPECT_EQ(queuedOnceAnswered(*c, 0), 0u);
}

TEST_F(TelemetryTest, SharingSendsTheLaunchFirstAndTypedProperties) {
  FakeService service(dir.path());
  sharingRun(*this, service, "http");
}

TEST_F(TelemetryTest, SharingWorksOverHttpsWithItsOwnAuthority) {
  // A throwaway authority and a certificate for 127.0.0.1 signed by it.
  QString d = dir.path();
  ASSERT_TRUE(apptest::throwawayAuthority(d));
  QFile ca(d + "/ca.pem");
  ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
  // Must be set before sharingRun makes the client. The authority was made a moment ago and no
  // system trusts it, so the connection works only if the client uses these certificates.
  certificates = ca.readAll();
  FakeService service(d, {d + "/server.pem", d + "/server.key"});
  sharingRun(*this, service, "https");
}

TEST_F(TelemetryTest, PlainHttpGoesNowhereButThisMachine) {
  defaults->setBool("analyticsOn", true);
  defaults->setText("analyticsToken", "phc_test");
  // An address from the range reserved for documentation, so no real host is meant by it. What
  // matters is that it isn't this machine while the scheme is plain http.
  defaults->setText("analyticsURL", "http://192.0.2.1/batch/");
  auto c = client();
  c->start();
  c->settle();
  // Neither the launch nor the minute's tick may send, so both chances pass before the queue is
  // checked.
  clock.advance(60);
  c->settle();
  EXPECT_EQ(names(c->queued()), (std::vector<std::string>{"Application Installed", "Application Opened"}))
      << "nothing was taken away to be sent";
}

// An idle app sleeps: the minute's flush stops once nothing is left to write or send, and the
// next event starts it again.
TEST_F(TelemetryTest, TheMinutesFlushSleepsWhileNothingWaits) {
  defaults->setBool("analyticsOn", true);  // on, but with nowhere to send: events are only kept
  auto c = client();
  // Lets the client finish its pending work and then handles what it posted to this thread, so the
  // count of timers is read only when things are at rest.
  auto settled = [&] {
    c->settle();
    QCoreApplication::processEvents();
  };
  c->start();
  settled();
  ASSERT_EQ(clock.pending(), 1u);
  clock.advance(60);
  settled();
  // No timer is left at all, not merely one with nothing to do. The new event below must therefore
  // set one itself.
  EXPECT_EQ(clock.pending(), 0u) << "the launch's events are written: nothing waits";
  c->send("lock_toggled", {{"locked", true}});
  settled();
  EXPECT_EQ(clock.pending(), 1u);
  clock.advance(60);
  settled();
  EXPECT_EQ(clock.pending(), 0u);
  QFile file(queueFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("lock_toggled")) << "the flush wrote the event before it slept";
}

TEST_F(TelemetryTest, LaunchesRecordWhatChanged) {
  // One launch with its settings as they stood before it. An empty optional means the key or file
  // isn't there at all, which is different from an empty value. `want` lists the queue in order,
  // and previousVersion is checked on its first event.
  struct Case {
    const char* name;
    std::optional<const char*> install, version, build;
    bool on;
    std::optional<const char*> queueFile;
    std::vector<std::string> want;
    std::optional<const char*> previousVersion = {};
  } cases[] = {
      {"first run", {}, {}, {}, true, {}, {"Application Installed", "Application Opened"}},
      {"same version and build", "id", "1.0", "7", true, {}, {"Application Opened"}},
      {"new build", "id", "1.0", "6", true, {}, {"Application Updated", "Application Opened"}, "1.0"},
      {"build never stored", "id", "1.0", {}, true, {}, {"Application Updated", "Application Opened"}, "1.0"},
      {"sharing off", {}, {}, {}, false, {}, {}},
      {"absent setting is off", "id", "1.0", "7", false, R"(["{\"event\":\"x\"}"])", {}},
      {"queue restored first",
       "id",
       "1.0",
       "7",
       true,
       R"(["{\"event\":\"earlier\"}"])",
       {"earlier", "Application Opened"}},
      {"queue not JSON", "id", "1.0", "7", true, "[\"", {"Application Opened"}},
      {"queue of numbers", "id", "1.0", "7", true, "[1,2]", {"Application Opened"}},
  };
  for (const auto& c : cases) {
    // All cases share one folder and one settings file, so whatever the last one left is cleared
    // first; otherwise its queue or its stored build would decide this one.
    QDir(dir.filePath("data")).removeRecursively();
    for (auto key : {"analyticsInstall", "analyticsVersion", "analyticsBuild", "analyticsOn"})
      defaults->remove(key);
    if (c.install) defaults->setText("analyticsInstall", *c.install);
    if (c.version) defaults->setText("analyticsVersion", *c.version);
    if (c.build) defaults->setText("analyticsBuild", *c.build);
    if (c.on) defaults->setBool("analyticsOn", true);
    if (c.queueFile) {
      QDir().mkpath(dir.filePath("data/Analytics"));
      QFile f(queueFile());
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(*c.queueFile);
    }
    auto t = client("1.0", "7");
    t->start();
    t->start();  // a second start records no second launch
    auto queued = t->queued();
    EXPECT_EQ(names(queued), c.want) << c.name;
    // Only the update cases set it, and there the update is the first event. The version can equal
    // the current one: with build 6 before and 7 now, it is "1.0" to "1.0" and still an update.
    if (c.previousVersion)
      EXPECT_EQ(core::json::parse(queued[0])->get("properties")["previous_version"],
                Value(*c.previousVersion))
          << c.name;
    // Opened anew from the file, so the checks see what the launch really stored. This holds with
    // sharing off as well: id, version and build are kept even when nothing is queued.
    defaults = std::make_unique<Defaults>(defaultsPath);
    EXPECT_TRUE(defaults->text("analyticsInstall")) << c.name;
    EXPECT_EQ(defaults->text("analyticsVersion"), "1.0") << c.name;
    EXPECT_EQ(defaults->text("analyticsBuild"), "7") << c.name;
  }
}

TEST_F(TelemetryTest, TheQueueStaysBoundedAndSharingOffDropsIt) {
  defaults->setBool("analyticsOn", true);
  auto c = client();
  c->start();
  // Two launch events and 1005 more make 1007. The queue holds 1000 and drops the oldest seven,
  // among them both of the launch's.
  for (int i = 0; i < 1005; ++i) c->send("sheet_opened", {});
  auto queued = c->queued();
  ASSERT_EQ(queued.size(), 1000u);
  EXPECT_EQ(names(queued).front(), "sheet_opened") << "the launch's events went first";

  // JSON has no infinity. The event itself is kept, but all its properties go, including the
  // harmless "kind".
  c->send("sheet_opened", {{"count", std::numeric_limits<double>::infinity()}, {"kind", "web"}});
  c->send("not_an_event", {});
  c->sendError("parse_failed", "in /home/me/secret.txt", {}, true, {});
  queued = c->queued();
  EXPECT_EQ(queued.size(), 1000u);
  // Second from the end is the event with the infinity, with the error after it. That place also
  // shows that "not_an_event" was never queued, for it would stand between the two.
  auto odd = core::json::parse(queued[queued.size() - 2]);
  EXPECT_TRUE(odd->get("properties")["kind"].is_null()) << "a value that can't travel takes every property";
  auto error = core::json::parse(queued.back());
  EXPECT_EQ(error->get("event"), Value("$exception"));

  c->save();
  EXPECT_TRUE(QFile::exists(queueFile()));
  defaults->setBool("analyticsOn", false);
  defaults->sync();
  // Drops both copies, the one in memory and the file saved just above; a file left behind would
  // come back at the next launch.
  c->dropQueue();
  c->send("sheet_opened", {});
  EXPECT_TRUE(c->queued().empty());
  EXPECT_FALSE(QFile::exists(queueFile()));
  defaults->setBool("analyticsOn", true);
  defaults->sync();
  c->send("sheet_opened", {});
  EXPECT_EQ(c->queued().size(), 1u) << "on again, in the same run";
}

TEST_F(TelemetryTest, TheFiftiethEventSendsAtOnce) {
  FakeService service(dir.path());
  share(service.port);
  // With id, version and build already stored, the launch adds just "Application Opened". The sum
  // depends on it: 1 + 48 + 1 error = 50.
  defaults->setText("analyticsInstall", "id");
  defaults->setText("analyticsVersion", "1.0");
  defaults->setText("analyticsBuild", "7");
  defaults->setText("analyticsToken", "");  // no token yet: nothing goes
  auto c = client();
  c->start();
  for (int i = 0; i < 48; ++i) c->send("sheet_opened", {});
  c->sendError("oops", "", {}, true, {});
  // Even a full minute's tick sends nothing without a token, so all fifty are still there.
  clock.advance(60);
  EXPECT_EQ(c->queued().size(), 50u);
  defaults->setText("analyticsToken", "phc_test");
  defaults->sync();
  c->send("sheet_opened", {});  // the 51st, no tick
  ASSERT_TRUE(service.waitFor(1));
  // One batch takes at most fifty events. Of the 51 the oldest fifty go, and the newest stays
  // behind once the answer has come.
  EXPECT_EQ(names(service.bodies()[0]).size(), 50u);
  EXPECT_EQ(queuedOnceAnswered(*c, 1), 1u);
}

TEST_F(TelemetryTest, EventsLeftAtQuitGoFirstNextTime) {
  defaults->setBool("analyticsOn", true);
  defaults->setText("analyticsToken", "phc_test");
  defaults->setText("analyticsURL", "http://127.0.0.1:9/batch/");  // nobody answers
  {
    auto c = client();
    c->start();
    c->send("sheet_deleted", {});
    // The queue is saved by the application's quit, not by a call of the test's.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec();
  }
  FakeService service(dir.path());
  share(service.port);
  auto c = client();
  c->start();
  ASSERT_TRUE(service.waitFor(1));
  // The three events kept from the first run come before the new launch's. That launch adds only
  // "Application Opened", because the first run stored the id, version and build.
  EXPECT_EQ(names(service.bodies()[0]),
            (std::vector<std::string>{"Application Installed", "Application Opened", "sheet_deleted",
                                      "Application Opened"}));
}

TEST_F(TelemetryTest, ACrashIsReportedAtTheNextStartAndItsReportGoes) {
  // The crash needs a program of its own, whose path comes from the environment; without one the
  // test is skipped, not failed.
  const char* probe = std::getenv("VOVA_CRASH_PROBE");
  if (!probe) GTEST_SKIP() << "no crash probe given";
  QString folder = dir.filePath("data/Analytics");
  ASSERT_TRUE(QDir().mkpath(folder));
  for (bool on : {true, false}) {
    QProcess crash;
    // The sanitiser must leave the signal to the handler under test.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", "handle_segv=0:handle_abort=0:allow_user_segv_handler=1");
    crash.setProcessEnvironment(env);
    crash.start(probe, {folder});
    ASSERT_TRUE(crash.waitForFinished(60000));
    EXPECT_EQ(crash.exitStatus(), QProcess::CrashExit);
    // Exactly one in both rounds, so the report of the first crash was removed before the second
    // was written.
    ASSERT_EQ(QDir(folder).entryList({"crash-*.report"}).size(), 1) << on;

    defaults->setText("analyticsInstall", "id");
    defaults->setText("analyticsVersion", "1.0");
    defaults->setText("analyticsBuild", "7");
    if (on)
      defaults->setBool("analyticsOn", true);
    else
      defaults->remove("analyticsOn");
    auto c = client();
    c->start();
    auto queued = c->queued();
    // The report goes whether sharing is on or off. With it off nothing is queued, and the crash
    // can't turn up later if sharing is switched on.
    EXPECT_TRUE(QDir(folder).entryList({"crash-*.report"}).isEmpty()) << on;
    if (!on) {
      EXPECT_TRUE(queued.empty());
      continue;
    }
    ASSERT_EQ(names(queued), (std::vector<std::string>{"Application Opened", "$exception"}));
    auto properties = core::json::parse(queued[1])->get("properties");
    EXPECT_EQ(properties["$exception_level"], Value("fatal"));
    // The version the probe wrote when it crashed, not the "1.0" of the client that reports it.
    EXPECT_EQ(properties["crashed_version"], Value("2.1"));
    const auto& exception = properties["$exception_list"].at(0);
    EXPECT_EQ(exception["type"], Value("SIGSEGV"));
    const auto& first = exception["stacktrace"]["frames"].at(0);
    EXPECT_EQ(first["module"], Value("app_crash_probe"));
    EXPECT_EQ(first["in_app"], Value(true));
  }
}

TEST(CrashReportTest, FramesNameTheirFileAndOffsetFromItsBase) {
  // Frames and ranges are hexadecimal. The executable is mapped in two pieces, the second from
  // 00401000, so that its base and the start of the piece holding the frame differ.
  std::string text =
      "signal 7\nversion 3.0\nexecutable vovadavare\nframe 401234\nframe 7f0000001010\nframe 10\nmaps\n"
      "00400000-00401000 r--p 00000000 08:01 12 /usr/bin/vovadavare\n"
      "00401000-00402000 r-xp 00001000 08:01 12 /usr/bin/vovadavare\n"
      "7f0000000000-7f0000002000 r-xp 00000000 08:01 13 /usr/lib/libc.so.6\n"
      "7ffd00000000-7ffd00001000 rw-p 00000000 00:00 0 [stack]\n";
  auto report = platform::readCrashReport(text);
  ASSERT_TRUE(report);
  EXPECT_EQ(platform::crashSignalName(report->signal), "SIGBUS") << "Linux numbers its signals its own way";
  auto frames = platform::crashFrames(*report);
  ASSERT_EQ(frames.size(), 3u);
  // Counted from the file's lowest mapping: 0x401234 - 0x400000 = 0x1234, which is 4660. From the
  // piece that holds the frame it would be just 0x234, or 564.
  EXPECT_EQ(frames[0].function, "vovadavare + 4660");
  EXPECT_TRUE(frames[0].in_app);
  EXPECT_EQ(frames[1].module, "libc.so.6");
  // 0x7f0000001010 - 0x7f0000000000 = 0x1010, which is 4112. The name isn't the executable's, so
  // the frame isn't the app's own.
  EXPECT_EQ(frames[1].function, "libc.so.6 + 4112");
  EXPECT_FALSE(frames[1].in_app);
  // Address 0x10 lies in no mapping. The frame is kept with a question mark, so the stack keeps
  // its length and order.
  EXPECT_EQ(frames[2].function, "? + 0");
  // Without a signal line there is no report at all, not one with a signal of 0.
  EXPECT_FALSE(platform::readCrashReport("version 1\nmaps\n"));
  // A number without a name of its own is written out after "SIG".
  EXPECT_EQ(platform::crashSignalName(64), "SIG64");
}

}  // namespace telemetry_test
}  // namespace shell
