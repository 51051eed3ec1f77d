// The agent socket over real Unix sockets: line framing, the file's permissions, starting and
// stopping, a line too long to hold and a peer of another user.
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/agent/AgentSocket.h"
#include "app/agent/Relay.h"
#include "app/platform/RuntimeFolder.h"
#include "app/tests/fake_service.h"
#include "app/tests/qt_support.h"
#include "core/json/writer.h"

namespace agent {
namespace agent_socket_test {

namespace json = core::json;

// A main thread of the test's own: posted work waits here until `pump` runs it.
struct Mainline {
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<std::function<void()>> queue;

  AgentServer::Post post() {
    return [this](std::function<void()> run) {
      std::lock_guard hold(lock);
      queue.push_back(std::move(run));
      arrived.notify_all();
    };
  }
  // Runs what arrives within `wait`.
  void pump(std::chrono::milliseconds wait = std::chrono::milliseconds(300)) {
    auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      std::function<void()> next;
      {
        std::unique_lock hold(lock);
        if (!arrived.wait_until(hold, until, [&] { return !queue.empty(); })) return;
        next = std::move(queue.front());
        queue.pop_front();
      }
      next();
    }
  }
};

// Answers each message with {"echo": its "n"}, and records the messages.
struct AgentSocketServer : ::testing::Test {
  QTemporaryDir dir;
  std::string path = dir.path().toStdString() + "/zazez-mcp.sock";
  Mainline main;
  std::vector<std::string> seen;
  AgentServer server{path,
                     [this](const json::Object& message, AgentServer::Reply reply) {
                       seen.push_back(json::to_text(json::Value(message), json::Layout::Compact));
                       reply(json::Object{{"echo", message.find("n") ? *message.find("n") : json::Value()}});
                     },
                     main.post()};

  int client() {
    auto fd = connectSocket(path);
    EXPECT_TRUE(fd.has_value());
    return fd.value_or(-1);
  }
  static void put(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(size_t(n));
    }
  }
  // What arrives on `fd` within a short wait; "<closed>" appended at end of stream.
  static std::string take(int fd, int waitMs = 300) {
    std::string got;
    char block[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, waitMs) <= 0) return got;
      ssize_t n = ::recv(fd, block, sizeof block, 0);
      if (n <= 0) return got + "<closed>";
      got.append(block, size_t(n));
    }
  }
};

TEST_F(AgentSocketServer, LinesAreFramedAndBadOnesAnsweredWithJsonRpcErrors) {
  ASSERT_TRUE(server.start());
  struct stat info;
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  int fd = client();
  // Two in one write, then one split over three writes, with empty, blank, array, invalid and
  // carriage-return lines between, and a number too large for a double in a request and in a
  // notification. Blank lines and the notification are never answered; the others are, in turn.
  put(fd,
      "{\"n\":1}\n{\"n\":2}\n\n   "
      "\n\r\n[1]\n{\"n\":\n{\"id\":9,\"params\":{\"n\":1e999}}\n{\"params\":[1e999]}\n");
  main.pump();
  put(fd, "{\"n\"");
  main.pump(std::chrono::milliseconds(100));
  put(fd, ":3}");
  main.pump(std::chrono::milliseconds(100));
  put(fd, "\r\n{\"n\":4,\"s\":\"a/b\"}\n");
  main.pump();
  EXPECT_EQ(
      take(fd),
      "{\"echo\":1}\n{\"echo\":2}\n"
      R"({"error":{"code":-32600,"message":"Invalid Request: one JSON object a line"},"id":null,"jsonrpc":"2.0"})"
      "\n"
      R"({"error":{"code":-32700,"message":"Parse error: EOF while parsing a value at line 1 column 5"},"id":null,"jsonrpc":"2.0"})"
      "\n"
      R"({"error":{"code":-32602,"message":"Invalid params: number out of range at line 1 column 27"},"id":9,"jsonrpc":"2.0"})"
      "\n{\"echo\":3}\n{\"echo\":4}\n");
  EXPECT_EQ(seen.size(), 4u) << "only the messages that read reach the handler";
  EXPECT_EQ(seen.back(), R"({"n":4,"s":"a/b"})");

  // Bytes after the last line break when the client leaves are never handled.
  put(fd, "{\"n\":5}");
  ::close(fd);
  main.pump();
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(AgentSocketServer, StartingStoppingAndAStaleFile) {
  {
    // A file left by an earlier run is replaced.
    FILE* stale = std::fopen(path.c_str(), "w");
    ASSERT_NE(stale, nullptr);
    std::fclose(stale);
  }
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(server.start());
  int fd = client();
  put(fd, "{\"n\":1}\n");
  main.pump();
  EXPECT_EQ(take(fd), "{\"echo\":1}\n");

  server.stop();
  server.stop();
  EXPECT_FALSE(server.listening());
  EXPECT_EQ(take(fd), "<closed>") << "a stop ends every connection";
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "and removes the file";
  EXPECT_FALSE(connectSocket(path));
  ::close(fd);

  ASSERT_TRUE(server.start());
  fd = client();
  put(fd, "{\"n\":2}\n");
  main.pump();
  EXPECT_EQ(take(fd), "{\"echo\":2}\n");
  ::close(fd);
}

TEST_F(AgentSocketServer, AReplyToAConnectionGoneGoesNowhere) {
  ASSERT_TRUE(server.start());
  int fd = client();
  put(fd, "{\"n\":1}\n");
  ::close(fd);
  // The reply is written after the peer left: no signal, no harm, and the server keeps serving.
  main.pump();
  int other = client();
  put(other, "{\"n\":2}\n");
  main.pump();
  EXPECT_EQ(take(other), "{\"echo\":2}\n");
  ::close(other);
}

TEST_F(AgentSocketServer, ALineTooLongClosesItsConnection) {
  ASSERT_TRUE(server.start());
  int fd = client();
  std::string chunk(1 << 20, ' ');
  std::atomic<bool> stopped{false};
  // 40 MiB with no line break: the server drops the connection once it holds more than 32 MiB.
  std::thread writer([&] {
    for (int i = 0; i < 40 && !stopped; ++i) put(fd, chunk);
  });
  std::string got;
  for (int i = 0; i < 100 && got.find("<closed>") == std::string::npos; ++i) got += take(fd, 100);
  stopped = true;
  ::shutdown(fd, SHUT_RDWR);
  writer.join();
  EXPECT_NE(got.find("<closed>"), std::string::npos);
  ::close(fd);
  // Others are still served.
  int other = client();
  put(other, "{\"n\":1}\n");
  main.pump();
  EXPECT_EQ(take(other), "{\"echo\":1}\n");
  ::close(other);
}

// Many clients each holding an unfinished line: together they hold no more than the bound, the
// ones past it are closed, and what they held is given back when they go.
TEST(AgentSocket, UnfinishedLinesOfManyClientsAreBoundTogether) {
  QTemporaryDir dir;
  std::string path = dir.path().toStdString() + "/zazez-mcp.sock";
  Mainline main;
  AgentServer::Limits limits;
  limits.line = size_t(1) << 20;
  limits.allLines = size_t(4) << 20;
  AgentServer server(
      path,
      [](const json::Object&, AgentServer::Reply reply) {
        reply(json::Object{{"ok", true}});
      },
      main.post(), limits);
  ASSERT_TRUE(server.start());
  const std::string part(900 << 10, ' ');
  std::vector<int> clients;
  for (int i = 0; i < 16; ++i) {
    auto fd = connectSocket(path);
    ASSERT_TRUE(fd);
    clients.push_back(*fd);
    AgentSocketServer::put(*fd, "{\"n\":\"" + part);
  }
  size_t most = 0;
  int closed = 0;
  for (int fd : clients) {
    most = std::max(most, server.heldForLines());
    if (AgentSocketServer::take(fd, 200).find("<closed>") != std::string::npos) ++closed;
  }
  EXPECT_LE(most, limits.allLines + limits.line);
  EXPECT_GE(closed, 16 - 5) << "four lines of a megabyte fill the bound";
  for (int fd : clients) ::close(fd);
  EXPECT_TRUE(apptest::waitUntil([&] { return server.heldForLines() == 0; }))
      << server.heldForLines() << " bytes still held";
  auto other = connectSocket(path);
  ASSERT_TRUE(other);
  AgentSocketServer::put(*other, "{\"n\":1}\n");
  main.pump();
  EXPECT_EQ(AgentSocketServer::take(*other), "{\"ok\":true}\n");
  ::close(*other);
}

TEST_F(AgentSocketServer, AClientThatEndsItsSideGetsItsAnswersFirst) {
  ASSERT_TRUE(server.start());
  int fd = client();
  put(fd, "{\"n\":1}\n{\"n\":2}\n{\"n\":");
  ::shutdown(fd, SHUT_WR);
  // The answers are made only after the end of input has reached the server.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  main.pump();
  EXPECT_EQ(take(fd, 2000), "{\"echo\":1}\n{\"echo\":2}\n<closed>");
  ::close(fd);
}

// An agent that writes requests and never reads its answers, beside one that does, on a main
// thread of its own that never stops.
TEST(AgentSocket, AClientThatDoesNotReadHoldsUpNobodyAndIsLetGo) {
  QTemporaryDir dir;
  std::string path = dir.path().toStdString() + "/zazez-mcp.sock";
  Mainline main;
  const std::string pad(2000, 'x');
  AgentServer server(
      path,
      [&](const json::Object&, AgentServer::Reply reply) {
        reply(json::Object{{"pad", pad}});
      },
      main.post(), AgentServer::Limits{size_t(256) << 10, 64, std::chrono::milliseconds(1500)});
  ASSERT_TRUE(server.start());
  std::atomic<bool> done{false};
  std::thread pumping([&] {
    while (!done) main.pump(std::chrono::milliseconds(50));
  });

  auto unread = connectSocket(path);
  ASSERT_TRUE(unread);
  // Up to 40 MB of requests, as fast as the server takes them, for two seconds.
  std::string requests;
  for (int i = 0; i < 4096; ++i) requests += "{\"id\":1,\"method\":\"ping\"}\n";
  size_t taken = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (taken < (size_t(40) << 20) && std::chrono::steady_clock::now() < until) {
    ssize_t n = ::send(*unread, requests.data(), requests.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0)
      taken += size_t(n);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_LT(taken, size_t(8) << 20) << "the server stopped reading requests it could not answer";

  // Meanwhile another client is answered at once.
  auto other = connectSocket(path);
  ASSERT_TRUE(other);
  AgentSocketServer::put(*other, "{\"n\":1}\n");
  std::string answer = AgentSocketServer::take(*other, 1000);
  EXPECT_EQ(answer.substr(0, 8), "{\"pad\":\"");
  EXPECT_EQ(answer.back(), '\n');

  // Over its bound for longer than it may be, the unread client is closed.
  pollfd p{*unread, POLLOUT, 0};
  bool closed = false;
  for (int i = 0; i < 40 && !closed; ++i) {
    ::poll(&p, 1, 100);
    closed = (p.revents & (POLLHUP | POLLERR)) ||
             ((p.revents & POLLOUT) && ::send(*unread, "\n", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
              errno != EAGAIN);
  }
  EXPECT_TRUE(closed);
  ::close(*unread);
  AgentSocketServer::put(*other, "{\"n\":2}\n");
  EXPECT_FALSE(AgentSocketServer::take(*other, 1000).empty()) << "the other client is still served";
  ::close(*other);
  done = true;
  pumping.join();
}

// The application takes the agent's lines one per turn of its event loop: what else it has to do
// (a key, a repaint) runs between two of them, however many wait.
TEST(AgentSocket, TheMainLoopTakesOneLinePerTurn) {
  apptest::ensureApp();
  auto post = postToMainThread();
  std::vector<std::string> ran;
  post([&] { ran.push_back("line 1"); });
  post([&] { ran.push_back("line 2"); });
  post([&] { ran.push_back("line 3"); });
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&] { ran.push_back("key"); }, Qt::QueuedConnection);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ran.size() < 4 && std::chrono::steady_clock::now() < until) QCoreApplication::processEvents();
  EXPECT_EQ(ran, (std::vector<std::string>{"line 1", "key", "line 2", "line 3"}));
}

TEST(AgentSocket, APathThatDoesNotFitHasNoAddress) {
  EXPECT_TRUE(socketAddress(std::string(107, 'a')));
  EXPECT_FALSE(socketAddress(std::string(108, 'a')));
  EXPECT_FALSE(socketAddress(""));
}

TEST(AgentSocket, TheRuntimeFolderIsTheSessionsOwnWhenPrivate) {
  QTemporaryDir dir;
  std::string base = dir.path().toStdString();
  std::string root = base + "/run", home = base + "/home", session = base + "/session";
  std::string mine = root + "/" + std::to_string(::geteuid());
  std::string cached = home + "/.cache/Vovadavare Agent";
  ::mkdir(session.c_str(), 0700);
  ::mkdir((base + "/open").c_str(), 0755);
  ::symlink(session.c_str(), (base + "/link").c_str());
  EXPECT_EQ(platform::userRuntimeFolder(std::nullopt, root, home), cached) << "no runtime folder";
  ::mkdir(root.c_str(), 0755);
  ::mkdir(mine.c_str(), 0700);
  struct Case {
    std::optional<std::string> xdg;
    std::string folder;
  };
  for (const auto& [xdg, folder] :
       {Case{std::nullopt, mine}, Case{session, session}, Case{base + "/link", mine}, Case{"session", mine},
        Case{base + "/missing", mine}, Case{base + "/open", mine}})
    EXPECT_EQ(platform::userRuntimeFolder(xdg, root, home), folder) << xdg.value_or("unset");
  ::chmod(mine.c_str(), 0755);
  EXPECT_EQ(platform::userRuntimeFolder(std::nullopt, root, home), cached) << "one others can read";
  ::chmod(session.c_str(), 0750);
  EXPECT_EQ(platform::userRuntimeFolder(session, root, home), cached) << "one others can read";
  struct stat info;
  ASSERT_EQ(::stat(cached.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // The application's own: its XDG_RUNTIME_DIR and its display.
  ::chmod(session.c_str(), 0700);
  struct Restore {
    std::optional<std::string> runtime, display;
    static std::optional<std::string> get(const char* name) {
      const char* value = std::getenv(name);
      return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void set(const char* name, const std::optional<std::string>& value) {
      value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    ~Restore() {
      set("XDG_RUNTIME_DIR", runtime);
      set("DISPLAY", display);
    }
  } restore{Restore::get("XDG_RUNTIME_DIR"), Restore::get("DISPLAY")};
  ::setenv("XDG_RUNTIME_DIR", session.c_str(), 1);
  ::setenv("DISPLAY", ":3.0", 1);
  EXPECT_EQ(socketPath(), session + "/zazez-mcp-3.sock");
  ::unsetenv("DISPLAY");
  EXPECT_EQ(socketPath(), session + "/zazez-mcp.sock");
}

TEST(AgentSocket, EachDisplayHasFilesOfItsOwn) {
  struct Case {
    std::string display, tag;
  };
  for (const auto& [display, tag] :
       {Case{":0", "0"}, Case{":1.0", "1"}, Case{"unix:1", "1"}, Case{":12.3", "12"},
        Case{"localhost:10.0", "localhost-10"}, Case{"[::1]:10", "___1_-10"}, Case{"h/../x:1", "h_.._x-1"},
        Case{"", ""}, Case{"nothing", ""}})
    EXPECT_EQ(platform::displayTag(display), tag) << display;
  EXPECT_EQ(socketPath("/run/user/5", ":1"), "/run/user/5/zazez-mcp-1.sock");
  EXPECT_NE(socketPath("/run/user/5", ":1"), socketPath("/run/user/5", ":2"));
  EXPECT_EQ(socketPath("/run/user/5", ""), "/run/user/5/zazez-mcp.sock");
}

TEST(AgentSocket, TheRunningMarkIsHeldWhileItsHolderLives) {
  QTemporaryDir dir;
  std::string folder = dir.path().toStdString();
  EXPECT_FALSE(platform::RunningMark::held(folder, ":1"));
  {
    platform::RunningMark mark(folder, ":1");
    EXPECT_TRUE(platform::RunningMark::held(folder, ":1"));
    EXPECT_TRUE(platform::RunningMark::held(folder, ":1.0")) << "the same display";
    EXPECT_FALSE(platform::RunningMark::held(folder, ":2")) << "another session's";
    platform::RunningMark second(folder, ":1");
    EXPECT_TRUE(platform::RunningMark::held(folder, ":1"));
  }
  EXPECT_FALSE(platform::RunningMark::held(folder, ":1")) << "the file stays, the hold goes";
}

// Two instances of the application whose sessions name one socket (one runtime folder and
// display, two session buses).
TEST(AgentSocket, ASecondInstanceLeavesTheFirstOnesSocketAlone) {
  QTemporaryDir dir;
  std::string path = dir.path().toStdString() + "/zazez-mcp-1.sock";
  Mainline main;
  auto answering = [&](const char* who) {
    return [who](const json::Object&, AgentServer::Reply reply) { reply(json::Object{{"who", who}}); };
  };
  auto who = [&] {
    auto fd = connectSocket(path);
    if (!fd) return std::string("nobody");
    AgentSocketServer::put(*fd, "{}\n");
    main.pump();
    std::string got = AgentSocketServer::take(*fd);
    ::close(*fd);
    return got;
  };
  auto inode = [&] {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  auto first = std::make_unique<AgentServer>(path, answering("first"), main.post());
  ASSERT_TRUE(first->start());
  auto bound = inode();
  {
    AgentServer second(path, answering("second"), main.post());
    EXPECT_FALSE(second.start()) << "the first one answers there";
    EXPECT_FALSE(second.listening());
    EXPECT_EQ(who(), "{\"who\":\"first\"}\n");
    second.stop();
    EXPECT_EQ(inode(), bound) << "a stop leaves the first one's file";
  }
  EXPECT_EQ(inode(), bound) << "and so does a quit";
  EXPECT_EQ(who(), "{\"who\":\"first\"}\n");

  // Quitting removes the file the instance bound; a file nobody answers at is taken over.
  first.reset();
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  auto address = socketAddress(path);
  ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
  ::close(stale);
  AgentServer third(path, answering("third"), main.post());
  ASSERT_TRUE(third.start());
  EXPECT_EQ(who(), "{\"who\":\"third\"}\n");

  // One whose file another has replaced since leaves that one's.
  ::unlink(path.c_str());
  int other = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(other, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
  ASSERT_EQ(::listen(other, 8), 0);
  third.stop();
  EXPECT_TRUE(answers(path)) << "the other's socket is still there";
  ::close(other);
  EXPECT_FALSE(answers(path));
}

TEST(AgentSocket, AnotherUsersProgramIsClosedUnheard) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a server as nobody";
  passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  QTemporaryDir dir;
  ::chmod(dir.path().toLocal8Bit().constData(), 0777);
  std::string path = dir.path().toStdString() + "/zazez-mcp.sock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    // The server as nobody, answering on its reader threads.
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) std::_Exit(2);
    AgentServer server(
        path,
        [](const json::Object&, AgentServer::Reply reply) {
          reply(json::Object{{"ok", true}});
        },
        [](std::function<void()> run) { run(); });
    bool started = server.start();
    char byte = started ? 1 : 0;
    if (::write(ready[1], &byte, 1) != 1) std::_Exit(3);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::_Exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  pollfd told{ready[0], POLLIN, 0};
  if (::poll(&told, 1, 20000) != 1) ::kill(child, SIGKILL);
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1);
  auto fd = connectSocket(path);
  ASSERT_TRUE(fd);
  AgentSocketServer::put(*fd, "{\"id\":1,\"method\":\"ping\"}\n");
  EXPECT_EQ(AgentSocketServer::take(*fd, 2000), "<closed>");
  ::close(*fd);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
}

}  // namespace agent_socket_test
}  // namespace agent
