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
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>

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
    return run([&] { relay(path, executable, answersWait); });
  }
  // `body`, which ends the process, in a child between pipes.
  static Child run(const std::function<void()>& body) {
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
      body();
      std::_Exit(3);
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
    EXPECT_EQ(drain(relay.err), "Vovadavare: couldn't reach the app at " + path +
                                    ". Open Vovadavare, choose a zazez folder, and try again.\n");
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
  platform::RunningMark running(dir.path().toStdString(), "");
  Child relay = Child::relayTo(path, app);
  EXPECT_EQ(relay.status(), 1);
  EXPECT_EQ(drain(relay.err), unreachableText(path, ""));
  EXPECT_NE(::access(said.c_str(), F_OK), 0) << "no second application was started";
}

// Folders as a user's machine has them: the users' runtime folders with this user's, and a
// session's own runtime folder elsewhere.
struct Folders {
  QTemporaryDir dir;
  std::string base = dir.path().toStdString();
  std::string root = base + "/run", mine = root + "/" + std::to_string(::geteuid());
  std::string session = base + "/session", home = base + "/home", bin = base + "/bin";
  Folders() {
    for (const auto& [folder, mode] :
         {std::pair{root, 0755}, {mine, 0700}, {session, 0700}, {home, 0700}, {bin, 0700}})
      ::mkdir(folder.c_str(), mode_t(mode));
  }
  void write(const std::string& path, const std::string& text, mode_t mode = 0600) const {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
  }
};

bool has(const Environment& env, const std::string& entry) {
  return std::find(env.begin(), env.end(), entry) != env.end();
}
bool names(const Environment& env, const std::string& name) {
  return std::any_of(env.begin(), env.end(), [&](const std::string& e) { return e.starts_with(name + "="); });
}

TEST(AgentRelay, FindsTheAppOfItsOwnSession) {
  Folders f;
  const Environment small{"HOME=" + f.home, "PATH=/usr/bin:/bin", "USER=someone"};
  const Environment desktop7{"DISPLAY=:7", "XDG_RUNTIME_DIR=" + f.session, "XAUTHORITY=/x/auth",
                             "DBUS_SESSION_BUS_ADDRESS=unix:path=/b", "USER=another"};
  struct Case {
    std::string what;
    Environment own, desktop;
    std::string socket;
    Environment launched, left;  // entries the started app has, and names it does not
  };
  const Case cases[] = {
      {"the agent names the session",
       {"HOME=" + f.home, "DISPLAY=:5", "XDG_RUNTIME_DIR=" + f.session},
       {"DISPLAY=:5.0", "XAUTHORITY=/x/auth", "XDG_RUNTIME_DIR=/elsewhere"},
       f.session + "/zazez-mcp-5.sock",
       {"DISPLAY=:5", "XDG_RUNTIME_DIR=" + f.session, "XAUTHORITY=/x/auth"},
       {}},
      {"the desktop names it",
       small,
       desktop7,
       f.session + "/zazez-mcp-7.sock",
       {"DISPLAY=:7", "XDG_RUNTIME_DIR=" + f.session, "XAUTHORITY=/x/auth",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=/b", "USER=someone"},
       {}},  // the agent's own entries stay as they are
      {"the desktop is another display's",
       {"HOME=" + f.home, "DISPLAY=:5"},
       desktop7,
       f.mine + "/zazez-mcp-5.sock",
       {"DISPLAY=:5"},
       {"XAUTHORITY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"}},
  };
  for (const auto& c : cases) {
    int asked = 0;
    Reach reach = findApp(
        c.own,
        [&](const std::string& runtime) {
          ++asked;
          EXPECT_EQ(runtime, f.mine);
          return c.desktop;
        },
        f.root);
    EXPECT_EQ(reach.socket, c.socket) << c.what;
    EXPECT_EQ(reach.unreachable, unreachableText(c.socket, c.what == "the desktop names it" ? ":7" : ":5"))
        << c.what;
    auto launched = reach.launch();
    ASSERT_TRUE(launched) << c.what;
    for (const auto& entry : c.launched) EXPECT_TRUE(has(*launched, entry)) << c.what << ": " << entry;
    for (const auto& name : c.left) EXPECT_FALSE(names(*launched, name)) << c.what << ": " << name;
    EXPECT_EQ(asked, 1) << c.what << ": the desktop is asked once, and only when needed";
  }

  // An agent that gives the display connects without asking the desktop anything.
  int asked = 0;
  findApp(
      {"DISPLAY=:5"}, [&](const std::string&) { return ++asked, Environment(); }, f.root);
  EXPECT_EQ(asked, 0);
}

TEST(AgentRelay, WithoutADisplayReachesTheOneAppThatAnswersOrSaysWhatToAdd) {
  Folders f;
  const Environment small{"HOME=" + f.home, "PATH=/usr/bin:/bin"};
  auto none = [](const std::string&) { return Environment(); };
  auto find = [&] { return findApp(small, none, f.root); };
  Reach nobody = find();
  EXPECT_FALSE(nobody.socket);
  EXPECT_FALSE(nobody.launch());
  EXPECT_EQ(nobody.unreachable, kNoSession);
  Child said = Child::run([&] { relay(nobody, "/bin/false"); });
  EXPECT_EQ(said.status(), 1);
  EXPECT_EQ(drain(said.err), kNoSession);

  // A file left by an app that ended answers nothing; one app that runs is reached.
  int stale = listenAt(f.mine + "/zazez-mcp-9.sock");
  ::close(stale);
  int one = listenAt(f.mine + "/zazez-mcp-3.sock");
  Reach reach = find();
  EXPECT_EQ(reach.socket, f.mine + "/zazez-mcp-3.sock");
  EXPECT_FALSE(reach.launch()) << "with no display none is started";

  int two = listenAt(f.mine + "/zazez-mcp-4.sock");
  reach = find();
  EXPECT_FALSE(reach.socket) << "two sessions' apps: which is the agent's is not known";
  EXPECT_NE(reach.unreachable.find(f.mine + "/zazez-mcp-3.sock, " + f.mine + "/zazez-mcp-4.sock"),
            std::string::npos)
      << reach.unreachable;
  EXPECT_NE(reach.unreachable.find("Add DISPLAY and XDG_RUNTIME_DIR"), std::string::npos);
  ::close(one);
  ::close(two);
}

TEST(AgentRelay, AsksTheServiceManagerForTheDesktopsEnvironment) {
  Folders f;
  std::string said = f.base + "/said", output = f.base + "/output";
  f.write(f.bin + "/systemctl",
          "#!/bin/sh\necho \"$@\" > '" + said + "'\necho \"$XDG_RUNTIME_DIR\" >> '" + said + "'\ncat '" +
              output + "'\nexit \"$(cat '" + f.base + "/code' 2>/dev/null || echo 0)\"\n",
          0700);
  // As systemctl writes them: some values quoted for a shell.
  f.write(output,
          "DISPLAY=:7\nXAUTHORITY=$'/tmp/a b\\x41\\'s'\nQUOTED=\"x\\\"y$\"\nnot a line\n1BAD=x\nHOME=/h\n");
  const Environment own{"HOME=" + f.home, "PATH=/nowhere:" + f.bin + ":/usr/bin:/bin"};
  EXPECT_EQ(desktopEnvironment(own, f.mine),
            (Environment{"DISPLAY=:7", "XAUTHORITY=/tmp/a bA's", "QUOTED=x\"y$", "HOME=/h"}));
  std::ifstream read(said);
  std::string args, runtime;
  std::getline(read, args);
  std::getline(read, runtime);
  EXPECT_EQ(args, "--user --no-pager show-environment");
  EXPECT_EQ(runtime, f.mine) << "the service manager is found through the runtime folder";

  f.write(f.base + "/code", "1\n");
  EXPECT_EQ(desktopEnvironment(own, f.mine), Environment()) << "a failed answer";
  EXPECT_EQ(desktopEnvironment({"HOME=" + f.home, "PATH=/nowhere"}, f.mine), Environment()) << "no systemctl";
  ::unlink((f.base + "/code").c_str());
  // One that hangs is not waited for.
  f.write(output, "DISPLAY=:7\n");
  f.write(f.bin + "/systemctl", "#!/bin/sh\ncat '" + output + "'\nexec sleep 30\n", 0700);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(desktopEnvironment(own, f.mine), Environment());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// The agent's small environment, no app running: the relay asks the desktop for the session and
// starts the app there.
TEST(AgentRelay, StartsTheAppOnTheDesktopsDisplayWhenTheAgentGivesNone) {
  Folders f;
  std::string socket = f.session + "/zazez-mcp-7.sock", said = f.base + "/said";
  f.write(f.bin + "/systemctl",
          "#!/bin/sh\nprintf 'DISPLAY=:7\\nXDG_RUNTIME_DIR=" + f.session + "\\nXAUTHORITY=/x/auth\\n'\n",
          0700);
  // The stand-in application notes its arguments and session, then listens and answers.
  std::string app = f.base + "/app";
  f.write(app,
          "#!/bin/sh\necho \"$@\" \"$DISPLAY\" \"$XDG_RUNTIME_DIR\" \"$XAUTHORITY\" > '" + said + "'\n" +
              "exec /usr/bin/python3 -c '\n"
              "import socket, sys\n"
              "s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(1)\n"
              "c, _ = s.accept(); c.sendall(c.recv(100).upper())\n"
              "' '" +
              socket + "'\n",
          0700);
  const Environment own{"HOME=" + f.home, "PATH=" + f.bin + ":/usr/bin:/bin", "USER=someone"};
  Child relay = Child::run([&] {
    agent::relay(
        findApp(
            own, [&](const std::string& runtime) { return desktopEnvironment(own, runtime); }, f.root),
        app);
  });
  put(relay.in, "ping\n");
  std::string back;
  for (int i = 0; i < 100 && back.size() < 5; ++i) back += drain(relay.out, 100);
  EXPECT_EQ(back, "PING\n");
  EXPECT_EQ(relay.status(), 0);
  std::ifstream read(said);
  std::string line;
  std::getline(read, line);
  EXPECT_EQ(line, "--background :7 " + f.session + " /x/auth");
}

}  // namespace agent_relay_test
}  // namespace agent
