// The agent socket over real Unix sockets: line framing, the file's permissions, starting and
// stopping, a line too long to hold and a peer of another user.
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/agent/AgentSocket.h"
#include "app/agent/Relay.h"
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

TEST_F(AgentSocketServer, LinesAreFramedAndBadOnesDropped) {
  ASSERT_TRUE(server.start());
  struct stat info;
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  int fd = client();
  // Two in one write, then one split over three writes, with empty, blank, array, invalid and
  // carriage-return lines between.
  put(fd, "{\"n\":1}\n{\"n\":2}\n\n   \n\r\n[1]\n{\"n\":\n");
  main.pump();
  put(fd, "{\"n\"");
  main.pump(std::chrono::milliseconds(100));
  put(fd, ":3}");
  main.pump(std::chrono::milliseconds(100));
  put(fd, "\r\n{\"n\":4,\"s\":\"a/b\"}\n");
  main.pump();
  EXPECT_EQ(take(fd), "{\"echo\":1}\n{\"echo\":2}\n{\"echo\":3}\n{\"echo\":4}\n");
  EXPECT_EQ(seen.size(), 4u);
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

TEST(AgentSocket, APathThatDoesNotFitHasNoAddress) {
  EXPECT_TRUE(socketAddress(std::string(107, 'a')));
  EXPECT_FALSE(socketAddress(std::string(108, 'a')));
  EXPECT_FALSE(socketAddress(""));
}

TEST(AgentSocket, TheRuntimeFolderOnlyWhenPrivate) {
  QTemporaryDir dir;
  std::string runtime = dir.path().toStdString() + "/run", cache = dir.path().toStdString() + "/cache";
  ::mkdir(runtime.c_str(), 0700);
  const char* before = std::getenv("XDG_RUNTIME_DIR");
  std::string kept = before ? before : "";
  const char* cacheBefore = std::getenv("XDG_CACHE_HOME");
  std::string cacheKept = cacheBefore ? cacheBefore : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  EXPECT_EQ(socketPath(), runtime + "/zazez-mcp.sock");
  ::chmod(runtime.c_str(), 0755);
  EXPECT_EQ(socketPath(), cache + "/Vovadavare Agent/zazez-mcp.sock");
  struct stat info;
  ASSERT_EQ(::stat((cache + "/Vovadavare Agent").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  if (before)
    ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
  if (cacheBefore)
    ::setenv("XDG_CACHE_HOME", cacheKept.c_str(), 1);
  else
    ::unsetenv("XDG_CACHE_HOME");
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
