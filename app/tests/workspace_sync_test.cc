// The actor's socket and pass against a scripted client, a WebSocket server in the test and a
// clock moved by hand: the hello and its deadline, answers that nobody waits for, asks one at a
// time, closes, passes asked for during a pass, and the wake-up after the client's due time.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>
#include <deque>
#include <mutex>

#include "app/sync/WorkspaceSync.h"
#include "app/tests/fake_service.h"
#include "app/tests/qt_support.h"

namespace syncing {
namespace workspace_sync_test {

using apptest::waitUntil;
using service::SyncFrame;
using service::SyncIo;

// The client as a script: frames "ready" and "change" mean what they say, anything else answers.
struct ScriptedPort : SyncPort {
  // The actor calls the port from its own thread while the test reads and scripts it from another,
  // so shared fields are reached through with(), which holds this lock.
  std::mutex m;
  // Set by a "ready" frame and cleared both when a socket connects and when it closes. Tests also
  // flip it directly to part the client's state from the socket's.
  bool ready = false;
  // What helloAnswered() returns whatever the server wrote; left empty, the hello is accepted.
  std::optional<Trouble> refuse;
  int scans = 0, closes = 0;
  std::vector<bool> flushes;  // the flush flag of each poll
  // The steps poll() hands out, front first. Once they run out it returns a default SyncIo, which
  // ends the pass as idle.
  std::deque<SyncIo> ios;
  std::vector<std::string> answers, failures, frames;
  // An absolute time on the test clock, not a delay.
  std::optional<int64_t> due;

  // Runs f under the lock and returns its result by value, so a vector comes back as a copy that
  // can be compared after the lock is released. The mutex is not recursive: f must use the fields
  // directly, as calling another locking method of the port from inside it would deadlock.
  template <class F>
  auto with(F f) {
    std::lock_guard<std::mutex> hold(m);
    return f();
  }
  // The returned text is what the actor sends as the first frame on the new socket.
  std::string connected() override {
    return with([&] {
      ready = false;
      return std::string("hello");
    });
  }
  std::optional<Trouble> helloAnswered(const std::string&) override {
    return with([&] { return refuse; });
  }
  SyncFrame receiveFrame(const std::string& text) override {
    return with([&] {
      // Recorded before it is classified, so a test can wait for a given text to have been read,
      // whatever its kind.
      frames.push_back(text);
      if (text == "ready") {
        ready = true;
        return SyncFrame::Ready;
      }
      return text == "change" ? SyncFrame::Change : SyncFrame::Answer;
    });
  }
  void closed(int64_t) override {
    with([&] {
      ready = false;
      return ++closes;
    });
  }
  bool isConnected() override {
    return with([&] { return ready; });
  }
  // Each cycle of a pass scans once, so tests use this count to tell how many cycles have run.
  void scan() override {
    with([&] { return ++scans; });
  }
  void forgetPath(const std::string&) override {}
  SyncIo poll(int64_t, bool flush) override {
    return with([&] {
      flushes.push_back(flush);
      if (ios.empty()) return SyncIo{};
      SyncIo next = ios.front();
      ios.pop_front();
      return next;
    });
  }
  void fetched(const service::SyncFetched&, int64_t) override {}
  void answered(uint16_t, const std::string&, int64_t) override {}
  void askAnswered(const std::string& text, int64_t) override {
    with([&] {
      answers.push_back(text);
      return 0;
    });
  }
  void askFailed(const std::string& message, int64_t) override {
    with([&] {
      failures.push_back(message);
      return 0;
    });
  }
  std::vector<std::string> takeArrived() override { return {}; }
  std::optional<int64_t> nextDue(int64_t) override {
    return with([&] { return due; });
  }
  std::optional<std::string> state() override { return std::nullopt; }
  std::vector<service::SyncNote> takeNotes() override { return {}; }
  uint64_t fileSize() override { return 0; }
};

// Waits that fire only when the test moves the clock.
struct TestClock : SyncClock {
  std::mutex m;
  int64_t at = 1700000000000;
  // Keeps both the absolute due time, which decides when to fire, and the delay asked for, which
  // the tests check. The QPointer turns null when its object is deleted, so a wait left over from
  // a deleted actor is dropped instead of called.
  struct Wait {
    int64_t due, asked;
    QPointer<QObject> context;
    std::function<void()> fire;
  };
  std::vector<Wait> waits;

  int64_t now() override {
    std::lock_guard<std::mutex> hold(m);
    return at;
  }
  void after(int64_t ms, QObject* context, std::function<void()> fire) override {
    std::lock_guard<std::mutex> hold(m);
    waits.push_back({at + ms, ms, context, std::move(fire)});
  }
  // Tests wait for this to rise before moving the clock; a step made before the actor has
  // registered its wait would fire nothing, and the wait would then count from the later time.
  size_t pending() {
    std::lock_guard<std::mutex> hold(m);
    return waits.size();
  }
  // The delays of waits still outstanding, in the order they were asked for; those that fired are
  // gone.
  std::vector<int64_t> asked() {
    std::lock_guard<std::mutex> hold(m);
    std::vector<int64_t> out;
    for (auto& w : waits) out.push_back(w.asked);
    return out;
  }
  // Fires waits whose time is reached, including those due exactly now. Callbacks are queued to
  // their context's thread, so they may not have run when this returns. A wait they register
  // counts from the new time: one jump of 100 ms runs one 50 ms step of a chain, not two.
  void advance(int64_t ms) {
    std::vector<Wait> due;
    {
      std::lock_guard<std::mutex> hold(m);
      at += ms;
      for (auto it = waits.begin(); it != waits.end();) {
        // Moved out under the lock and posted after it is released, so no callback is posted while
        // the clock is held.
        if (it->due <= at) {
          due.push_back(std::move(*it));
          it = waits.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& w : due)
      if (w.context) QMetaObject::invokeMethod(w.context, w.fire, Qt::QueuedConnection);
  }
};

// The service's end of the socket, in the test's thread.
struct Server {
  QWebSocketServer server{QStringLiteral("test"), QWebSocketServer::NonSecureMode};
  std::vector<QWebSocket*> peers;
  std::vector<std::string> got;
  std::vector<QString> paths;
  int closed = 0;
  Server() {
    // No port is given, so the system picks a free one; base() reads it back.
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
      QWebSocket* peer = server.nextPendingConnection();
      // The server owns its sockets, and peers only points at them.
      peer->setParent(&server);
      peers.push_back(peer);
      paths.push_back(peer->requestUrl().path());
      QObject::connect(peer, &QWebSocket::textMessageReceived,
                       [this](const QString& t) { got.push_back(t.toStdString()); });
      QObject::connect(peer, &QWebSocket::disconnected, [this] { ++closed; });
    });
  }
  // An http address on purpose: the actor derives the WebSocket address from it.
  QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())); }
  // Goes to the latest connection and needs one to exist, so tests call heard(1) first.
  void send(const char* text) { peers.back()->sendTextMessage(QString::fromUtf8(text)); }
  // Counts all frames since the server was made, not new ones. After open() two have arrived, so
  // the next one is heard(3).
  bool heard(size_t n) {
    return waitUntil([&] { return got.size() >= n; }, 10);
  }
};

// Waits with waitUntil rather than on the future directly, because the test's Server lives in this
// thread and needs its events handled while the actor talks to it. A timeout is only an
// expectation, so result() would then block until the future finishes.
template <class T>
T await(QFuture<T> future) {
  EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }, 20));
  return future.result();
}

class WorkspaceSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ensureApp();
    made = std::make_unique<Server>();
    makeActor(server().base());
  }
  // Tests also call this midway to swap the actor, hence the null check. The actor is deleted in
  // its own thread, where its sockets live, and the blocking call keeps the captured fixture alive
  // until that is done. Only then is the thread waited for.
  void TearDown() override {
    if (!actor) return;
    QMetaObject::invokeMethod(
        actor,
        [this] {
          delete actor;
          thread.quit();
        },
        Qt::BlockingQueuedConnection);
    thread.wait();
    actor = nullptr;
  }
  void makeActor(QUrl host) {
    WorkspaceSync::Setup setup{"W", port, nullptr, "tok-1", host, folder.filePath("state.json").toStdString(),
                               {},  {},   {},      clock};
    actor = new WorkspaceSync(std::move(setup));
    // Moved before the thread starts. From here on the test reaches the actor only through calls
    // queued to that thread.
    actor->moveToThread(&thread);
    thread.start();
  }
  // Returns at once with a future, so the test can play the server's part before awaiting it. An
  // empty optional means connected.
  QFuture<std::optional<Trouble>> connect() {
    return inside<std::optional<Trouble>>(actor, [](WorkspaceSync& a, auto answer) {
      a.connectSocket("Desk", [answer](std::optional<Trouble> t) { answer(std::move(t)); });
    });
  }
  QFuture<Outcome<std::string>> ask(std::string text) {
    return inside<Outcome<std::string>>(actor, [text](WorkspaceSync& a, auto answer) {
      a.ask(text, [answer](Outcome<std::string> o) { answer(std::move(o)); });
    });
  }
  // Runs f on the actor and waits for it. Since the actor's queue is handled in order, it also
  // serves as a barrier: what was queued before it has run when it returns.
  template <class F>
  void onActor(F f) {
    await(inside<bool>(actor, [f](WorkspaceSync& a, auto answer) {
      f(a);
      answer(true);
    }));
  }
  // Connects through the hello, the ready frame and the watching ask that follows.
  void open() {
    // Not awaited here, because the connect can't end before the server has answered below.
    auto opened = connect();
    // A failed assertion leaves only this helper, which is why callers wrap open() in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(server().heard(1));
    server().send("ok");
    server().send("ready");
    // Both conditions are needed: the port has seen the ready frame, and the actor has registered
    // the 50 ms wait after which it looks again.
    ASSERT_TRUE(waitUntil([&] { return port->isConnected() && clock->pending() > 0; }));
    clock->advance(50);
    ASSERT_TRUE(server().heard(2));
    server().send("ok");
    EXPECT_EQ(await(opened), std::nullopt);
    // The watching ask is answered after the connect has ended.
    ASSERT_TRUE(waitUntil([&] {
      bool asking = true;
      onActor([&](WorkspaceSync& a) { asking = a.asking(); });
      return !asking;
    }));
  }

  Server& server() { return *made; }
  QTemporaryDir folder;
  std::unique_ptr<Server> made;  // after the application, whose loop it needs
  // Shared with the actor and reused when a test makes another one, so counts and scripts carry
  // over.
  std::shared_ptr<ScriptedPort> port = std::make_shared<ScriptedPort>();
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  QThread thread;
  WorkspaceSync* actor = nullptr;
};

TEST(SyncSocketAddress, FollowsTheServiceScheme) {
  // Covers the change of scheme, http to ws and https to wss, a port that is kept, and a base path
  // whose trailing slash must not be doubled.
  struct Case {
    const char* host;
    const char* socket;
  } cases[] = {
      {"http://127.0.0.1:8080", "ws://127.0.0.1:8080/api/sync/workspaces/W/socket"},
      {"https://vovadavare.example", "wss://vovadavare.example/api/sync/workspaces/W/socket"},
      {"https://vovadavare.example/base/", "wss://vovadavare.example/base/api/sync/workspaces/W/socket"},
  };
  for (auto c : cases)
    EXPECT_EQ(socketAddress(QUrl(c.host), "W").toString().toStdString(), c.socket) << c.host;
}

TEST_F(WorkspaceSyncTest, BlobTransfersReportEveryOutcome) {
  apptest::FakeService fake;
  // The default actor points at the WebSocket server, so it is replaced by one aimed at the HTTP
  // fake.
  TearDown();
  makeActor(QUrl(fake.base));
  using Put = std::pair<uint16_t, std::string>;
  auto put = [&](const std::string& name, const std::string& bytes) {
    return await(inside<Put>(actor, [name, bytes](WorkspaceSync& a, auto answer) {
      a.putBlob(name, core::sync::Bytes(bytes.begin(), bytes.end()),
                [answer](uint16_t status, std::string body) { answer(Put(status, std::move(body))); });
    }));
  };
  auto get = [&](const std::string& name) {
    return await(inside<service::SyncFetched>(actor, [name](WorkspaceSync& a, auto answer) {
      a.getBlob(name, [answer](service::SyncFetched f) { answer(std::move(f)); });
    }));
  };
  EXPECT_TRUE(std::holds_alternative<core::sync::FetchedMissing>(get("b1")));
  EXPECT_EQ(put("b1", "sealed").first, 200);
  auto fetched = get("b1");
  ASSERT_TRUE(std::holds_alternative<core::sync::FetchedData>(fetched));
  EXPECT_EQ(std::get<core::sync::FetchedData>(fetched).data,
            core::sync::Bytes({'s', 'e', 'a', 'l', 'e', 'd'}));
  // The last logged request is the download just made, so this checks the path and the bearer
  // token as they arrived at the service.
  auto log = fake.state()["log"].items();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back()["path"].as_string(), "/api/sync/workspaces/W/blobs/b1");
  EXPECT_EQ(log.back()["authorization"].as_string(), "Bearer tok-1");

  // A redirect to another origin is not followed: the token and the sealed bytes stay put.
  fake.redirectElsewhere(307);
  EXPECT_NE(put("b3", "sealed").first, 200);
  EXPECT_FALSE(std::holds_alternative<core::sync::FetchedData>(get("b1")));
  EXPECT_TRUE(fake.elsewhere().empty());

  // Nobody listening: the upload answers status 0 with a message the client can read.
  TearDown();
  makeActor(QUrl("http://127.0.0.1:1"));
  EXPECT_EQ(put("b2", "x"), Put(0, R"({"message":"The file couldn't be sent: check your connection."})"));
  EXPECT_TRUE(std::holds_alternative<core::sync::FetchedFailed>(get("b2")));
}

TEST_F(WorkspaceSyncTest, HelloOpensThenTheFirstPassRuns) {
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(server().got[0], "hello");
  EXPECT_EQ(server().got[1], R"({"on":false,"op":"watching"})");
  EXPECT_EQ(server().paths[0].toStdString(), "/api/sync/workspaces/W/socket");
  // Waited for, since the pass runs on the actor's thread and may start after the connect has been
  // answered.
  EXPECT_TRUE(waitUntil([&] { return port->with([&] { return port->scans; }) == 1; }));
}

TEST_F(WorkspaceSyncTest, ARefusedHelloEndsTheConnect) {
  // The refusal comes from the port; the text the server sends below only has to arrive.
  port->refuse = Trouble::refused("The server didn't let this device in.", "update");
  auto opened = connect();
  ASSERT_TRUE(server().heard(1));
  server().send("no");
  auto trouble = await(opened);
  ASSERT_TRUE(trouble);
  EXPECT_EQ(trouble->message, "The server didn't let this device in.");
  EXPECT_EQ(trouble->code, "update");
}

TEST_F(WorkspaceSyncTest, NoReadyFrameWithinAMinuteClosesTheSocket) {
  auto opened = connect();
  ASSERT_TRUE(server().heard(1));
  server().send("ok");
  // The actor looks for the ready frame in 50 ms steps, so the clock moves likewise: 1200 rounds
  // of 50 make exactly 60000. Before each one the connect must still be open, which puts the
  // deadline on the last step.
  for (int waited = 0; waited < 60000; waited += 50) {
    ASSERT_TRUE(waitUntil([&] { return clock->pending() > 0; }));
    EXPECT_FALSE(opened.isFinished()) << waited;
    clock->advance(50);
  }
  auto trouble = await(opened);
  ASSERT_TRUE(trouble);
  EXPECT_EQ(trouble->message, kTooSlow);
  EXPECT_TRUE(waitUntil([&] { return server().closed == 1; }));
  EXPECT_EQ(port->with([&] { return port->scans; }), 0);
}

TEST_F(WorkspaceSyncTest, AnInsecureAddressSendsNothing) {
  TearDown();
  actor = nullptr;
  // A private network address and a public name, both plain http. The other tests show that plain
  // http is accepted for the loopback address.
  for (const char* host : {"http://192.168.1.5:8080", "http://vovadavare.example"}) {
    makeActor(QUrl(host));
    auto trouble = await(connect());
    ASSERT_TRUE(trouble) << host;
    EXPECT_EQ(trouble->message, kNotSecure);
    onActor([](WorkspaceSync& a) { EXPECT_FALSE(a.hasSocket()); });
    TearDown();
    actor = nullptr;
  }
  EXPECT_TRUE(server().peers.empty());
}

TEST_F(WorkspaceSyncTest, AsksGoOneAtATimeAndStrayAnswersAreDropped) {
  ASSERT_NO_FATAL_FAILURE(open());
  server().send("stray");
  // Long enough for the stray answer to reach the actor before anything is asked.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  waitUntil([&] { return std::chrono::steady_clock::now() > end; });
  auto first = ask("first");
  auto second = ask("second");
  // Two frames came from open(), so the third is "first".
  ASSERT_TRUE(server().heard(3));
  // The second waits in 20 ms steps while the first is out.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(waitUntil([&] { return clock->pending() > 0; }));
    clock->advance(20);
  }
  EXPECT_EQ(server().got.size(), 3u);
  server().send("one");
  auto a = await(first);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, "one");
  // Each try moves the clock another 20 ms, because the second ask notices the free connection
  // only when its wait fires.
  ASSERT_TRUE(waitUntil([&] {
    clock->advance(20);
    return server().got.size() == 4;
  }));
  EXPECT_EQ(server().got[3], "second");
  // A close fails the ask that waits, and tells the client.
  int closes = port->with([&] { return port->closes; });
  onActor([](WorkspaceSync& a) { a.closeSocket(); });
  auto b = await(second);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().kind, Trouble::Kind::Closed);
  EXPECT_EQ(port->with([&] { return port->closes; }), closes + 1);
  // With no socket an ask fails at once.
  EXPECT_FALSE(await(ask("third")));
}

TEST_F(WorkspaceSyncTest, TheKeepAliveEndsAnAskLeftUnansweredForAMinute) {
  ASSERT_NO_FATAL_FAILURE(open());
  // Runs one keep-alive on the actor and waits for its callback. The age of an open ask is judged
  // there, so moving the clock alone would not end it.
  auto pinged = [&] {
    await(inside<bool>(actor, [](WorkspaceSync& a, auto answer) { a.ping([answer] { answer(true); }); }));
  };
  auto silent = ask("silent");
  auto later = ask("later");
  ASSERT_TRUE(server().heard(3));
  // The clock stops one millisecond short of the deadline and then reaches it exactly, which pins
  // the limit as inclusive.
  clock->advance(kAskDeadline - 1);
  pinged();
  EXPECT_FALSE(silent.isFinished()) << "a minute is not up yet";
  clock->advance(1);
  pinged();
  // The unanswered ask fails and takes the socket with it, because a late answer would otherwise
  // be taken for the answer to the next ask.
  auto a = await(silent);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message, kTooSlow);
  EXPECT_TRUE(waitUntil([&] { return server().closed == 1; }));
  // The ask that queued behind it is not sent on a connection out of step.
  clock->advance(20);
  EXPECT_FALSE(await(later));
  EXPECT_EQ(server().got.size(), 3u);
}

TEST_F(WorkspaceSyncTest, ChangeFramesStartPassesOnlyWhenConnected) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(waitUntil([&] { return port->with([&] { return port->scans; }) == 1; }));
  // Only the client's state changes; the socket stays open, so the change frame still arrives and
  // must be ignored for this reason alone.
  port->with([&] { return port->ready = false; });
  server().send("change");
  server().send("probe");  // an answer nobody waits for: once read, the change before it was too
  ASSERT_TRUE(waitUntil([&] { return port->with([&] { return port->frames.back() == "probe"; }); }));
  // An empty call used as a barrier: a pass queued by the change would have run by now, so an
  // unchanged count means none was started.
  onActor([](WorkspaceSync&) {});
  EXPECT_EQ(port->with([&] { return port->scans; }), 1);
  port->with([&] { return port->ready = true; });
  server().send("change");
  EXPECT_TRUE(waitUntil([&] { return port->with([&] { return port->scans; }) == 2; }));
}

TEST_F(WorkspaceSyncTest, PassesAskedForDuringAPassMakeOneMoreCycle) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(waitUntil([&] { return port->with([&] { return port->scans; }) == 1; }));
  port->with([&] {
    // An ask keeps the pass open until the server answers, which gives the other calls a pass to
    // fall into.
    port->ios.push_back(SyncIo{SyncIo::Kind::Ask, "push", {}});
    port->flushes.clear();
    return 0;
  });
  // All four calls run in one turn of the actor. The first starts a pass and the other three find
  // it running. They merge into one further cycle, and the flush asked for by the third survives
  // the plain fourth.
  onActor([](WorkspaceSync& a) {
    a.pump();
    a.pump();
    a.pump(true);
    a.pump();
  });
  ASSERT_TRUE(server().heard(3));
  // One scan from connecting and one from the first call; the three later ones have added none
  // yet. The answer below brings the total to three rather than five.
  EXPECT_EQ(port->with([&] { return port->scans; }), 2);
  server().send("taken");
  ASSERT_TRUE(waitUntil([&] { return port->with([&] { return port->scans; }) == 3; }));
  onActor([](WorkspaceSync& a) { EXPECT_FALSE(a.running()); });
  // The pass polled twice unflushed (the ask, then idle), the one more cycle once, flushed.
  EXPECT_EQ(port->with([&] { return port->flushes; }), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(port->with([&] { return port->answers; }), std::vector<std::string>{"taken"});
}

TEST_F(WorkspaceSyncTest, APastDueTimeWakesFiftyMillisecondsLater) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(waitUntil([&] { return port->with([&] { return port->scans; }) == 1; }));
  // Already a second overdue, which would give a negative delay if the difference were used as it
  // is.
  port->with([&] { return port->due = clock->now() - 1000; });
  onActor([](WorkspaceSync& a) { a.pump(); });
  EXPECT_EQ(clock->asked(), std::vector<int64_t>{50});
  // A second due time while the wake-up waits starts no second one.
  onActor([](WorkspaceSync& a) { a.pump(); });
  EXPECT_EQ(clock->asked(), std::vector<int64_t>{50});
  // Cleared before the wake-up fires, as the pass it starts would otherwise ask for another one.
  port->with([&] { return port->due = std::nullopt; });
  clock->advance(50);
  // The four scans are the pass after connecting, the two pumps and the wake-up.
  EXPECT_TRUE(waitUntil([&] { return port->with([&] { return port->scans; }) == 4; }));
}

}  // namespace workspace_sync_test
}  // namespace syncing
