// The --mcp relay in a child process between pipes and a socket the test holds: the copying both
// ways, how it ends, and what it says when nobody can be reached.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <fstream>

#include "app/agent/AgentSocket.h"
#include "app/agent/Relay.h"
#include "app/platform/RuntimeFolder.h"

namespace agent {
namespace agent_relay_test {

struct Child {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;  // its standard input, output and error, from our side

  // The relay of `path`, starting `executable` when nobody answers.
  static Child relayTo(const std::string& path, const std::string& executable,
                       std::chrono::milliseconds answersWait = std::chrono::seconds(20)) {
    int in[2], out[2], err[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC) | ::pipe2(out, O_CLOEXEC) | ::pipe2(err, O_CLOEXEC), 0);
    Child c;
    c.pid = ::fork();
    if (c.pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      // Without exec the pipes' other ends stay open here too; the relay must see its input end.
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
      relay(path, executable, answersWait);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    c.in = in[1];
    c.out = out[0];
    c.err = err[0];
    return c;
  }
  // Its exit status, waiting at most 30 s; -1 when it did not end.
  int status() {
    for (int i = 0; i < 300; ++i) {
      int s = 0;
      if (::waitpid(pid, &s, WNOHANG) == pid) return WIFEXITED(s) ? WEXITSTATUS(s) : -2;
      ::usleep(100000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  ~Child() {
    for (int fd : {in, out, err})
      if (fd >= 0) ::close(fd);
  }
};

std::string drain(int fd, int waitMs = 2000) {
  std::string got;
  char block[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return got;
    ssize_t n = ::read(fd, block, sizeof block);
    if (n <= 0) return got;
    got.append(block, size_t(n));
  }
}

void put(int fd, std::string_view bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

// A listening socket at `path`, standing in for the application.
int listenAt(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto address = socketAddress(path);
  EXPECT_TRUE(address);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
  EXPECT_EQ(::listen(fd, 8), 0);
  return fd;
}

TEST(AgentRelay, UnreachableSaysSoAndFails) {
  QTemporaryDir dir;
  // Nobody listening, and a path too long for an address; the app it starts can't start either.
  for (const auto& path : {dir.path().toStdString() + "/zazez-mcp.sock", "/" + std::string(200, 'a')}) {
    Child relay = Child::relayTo(path, "/bin/false");
    EXPECT_EQ(relay.status(), 1);
    EXPECT_EQ(drain(relay.err),
              "Vovadavare: couldn't reach the app. Open Vovadavare, choose a zazez folder, and try again.\n");
    EXPECT_EQ(drain(relay.out), "");
  }
}

TEST(AgentRelay, CopiesBothWaysUntilEitherSideEnds) {
  QTemporaryDir dir;
  std::string path = dir.path().toStdString() + "/zazez-mcp.sock";
  int server = listenAt(path);
  for (bool appCloses : {false, true}) {
    Child relay = Child::relayTo(path, "/bin/false");
    int app = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(app, 0);
    put(relay.in, "{\"id\":1}\n{\"id\":");
    put(relay.in, "2}\n");
    std::string got;
    for (int i = 0; i < 20 && got.size() < 18; ++i) got += drain(app, 100);
    EXPECT_EQ(got, "{\"id\":1}\n{\"id\":2}\n") << "bytes go through unchanged";
    put(app, "{\"r\":1}\n");
    std::string back;
    for (int i = 0; i < 20 && back.size() < 8; ++i) back += drain(relay.out, 100);
    EXPECT_EQ(back, "{\"r\":1}\n");
    if (appCloses) {
      ::close(app);
    } else {
      // The end of input reaches the app, whose last answer still gets through before it closes.
      ::close(relay.in), relay.in = -1;
      EXPECT_EQ(drain(app, 5000), "") << "the relay passes the end of its input on";
      put(app, "{\"r\":2}\n");
      ::close(app);
      EXPECT_EQ(drain(relay.out, 5000), "{\"r\":2}\n");
    }
    EXPECT_EQ(relay.status(), 0) << (appCloses ? "the app closing" : "end of input");
  }
  ::close(server);
}

TEST(AgentRelay, AfterItsInputEndsWaitsForAnswersOnlySoLong) {
  QTemporaryDir dir;
  std::string path = dir.path().toStdString() + "/zazez-mcp.sock";
  int server = listenAt(path);
  Child relay = Child::relayTo(path, "/bin/false", std::chrono::milliseconds(500));
  int app = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(app, 0);
  put(relay.in, "{\"id\":1}\n");
  ::close(relay.in), relay.in = -1;
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(relay.status(), 0) << "an app that never answers";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  ::close(app);
  ::close(server);
}

TEST(AgentRelay, StartsTheAppInTheBackgroundWhenNobodyAnswers) {
  QTemporaryDir dir;
  std::string path = dir.path().toStdString() + "/zazez-mcp.sock";
  std::string said = dir.path().toStdString() + "/said";
  // The stand-in application notes its arguments and standard input, then listens and answers.
  std::string app = dir.path().toStdString() + "/app";
  {
    std::ofstream script(app);
    script << "#!/bin/sh\n"
           << "echo \"$@\" \"$(readlink /proc/self/fd/0)\" > '" << said << "'\n"
           << "exec /usr/bin/python3 -c '\n"
           << "import socket, sys\n"
           << "s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(1)\n"
           << "c, _ = s.accept(); c.sendall(c.recv(100).upper())\n"
           << "' '" << path << "'\n";
  }
  ::chmod(app.c_str(), 0700);
  Child relay = Child::relayTo(path, app);
  put(relay.in, "ping\n");
  std::string back;
  for (int i = 0; i < 100 && back.size() < 5; ++i) back += drain(relay.out, 100);
  EXPECT_EQ(back, "PING\n");
  EXPECT_EQ(relay.status(), 0) << "the app closed";
  std::ifstream read(said);
  std::string line;
  std::getline(read, line);
  EXPECT_EQ(line, "--background /dev/null");
}

TEST(AgentRelay, StartsNoSecondAppBesideOneThatRuns) {
  QTemporaryDir dir;
  std::string path = dir.path().toStdString() + "/zazez-mcp.sock";
  std::string said = dir.path().toStdString() + "/said";
  std::string app = dir.path().toStdString() + "/app";
  {
    std::ofstream script(app);
    script << "#!/bin/sh\ntouch '" << said << "'\n";
  }
  ::chmod(app.c_str(), 0700);
  // Running but not (yet) listening: the agent server is off, say.
  platform::RunningMark running(dir.path().toStdString());
  Child relay = Child::relayTo(path, app);
  EXPECT_EQ(relay.status(), 1);
  EXPECT_EQ(drain(relay.err), kUnreachable);
  EXPECT_NE(::access(said.c_str(), F_OK), 0) << "no second application was started";
}

}  // namespace agent_relay_test
}  // namespace agent
