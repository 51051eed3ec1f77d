#include "app/agent/Relay.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/agent/AgentSocket.h"
#include "app/platform/RuntimeFolder.h"
#include "app/sheets/AgentsGuide.h"

extern char** environ;

namespace agent {
namespace {

constexpr size_t kBlock = 65536;

// Writes all of `size` bytes; false when a write gives up.
bool writeAll(int fd, const char* data, size_t size, bool socket) {
  while (size > 0) {
    ssize_t n = socket ? ::send(fd, data, size, MSG_NOSIGNAL) : ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

[[noreturn]] void relaySocketToStdout(int fd) {
  std::vector<char> block(kBlock);
  for (;;) {
    ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) std::_Exit(0);
    // The agent application stopped reading: nothing more can reach it.
    if (!writeAll(STDOUT_FILENO, block.data(), size_t(got), false)) std::_Exit(0);
  }
}

// Starts the application in its own session with nothing on its standard streams; it comes up
// without showing anything, or leaves at once when it is already running.
pid_t launchApp(std::string exe) {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_init(&actions);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  char background[] = "--background";
  char* argv[] = {exe.data(), background, nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, exe.c_str(), &actions, &attributes, argv, environ) != 0) child = 0;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return child;
}

std::optional<int> launchAppAndConnect(const std::string& path, const std::string& executable) {
  pid_t child = launchApp(executable);
  bool failed = child == 0;
  for (int attempt = 0; attempt < 80; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (auto fd = connectSocket(path)) return fd;
    // A launch that found the application running ends at once and well; one that failed to start
    // (no display, say) leaves nobody to wait for.
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, WNOHANG) == child) {
      child = 0;
      failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    if (failed) return std::nullopt;
  }
  return std::nullopt;
}

// An application of this user that runs but does not answer yet may still be starting: it is
// given a few seconds, and no second one is started beside it.
std::optional<int> waitForRunning(const std::string& path) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (auto fd = connectSocket(path)) return fd;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> connectSocket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  auto address = socketAddress(path);
  if (!address || ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return fd;
}

void runMCPRelay() { relay(socketPath(), sheets::thisExecutable()); }

void relay(const std::optional<std::string>& path, const std::string& executable,
           std::chrono::milliseconds answersWait) {
  ::signal(SIGPIPE, SIG_IGN);
  std::optional<int> fd;
  if (path) {
    fd = connectSocket(*path);
    if (!fd) {
      if (platform::RunningMark::held(std::filesystem::path(*path).parent_path().string()))
        fd = waitForRunning(*path);
      else
        fd = launchAppAndConnect(*path, executable);
    }
  }
  if (!fd) {
    writeAll(STDERR_FILENO, kUnreachable, sizeof kUnreachable - 1, false);
    std::_Exit(1);
  }
  std::thread(relaySocketToStdout, *fd).detach();
  std::vector<char> block(kBlock);
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (!writeAll(*fd, block.data(), size_t(got), true)) std::_Exit(1);
  }
  // The application closes the connection once it has answered everything sent, which ends the
  // process from the other thread; an answer that never comes ends it here.
  ::shutdown(*fd, SHUT_WR);
  std::this_thread::sleep_for(answersWait);
  std::_Exit(0);
}

}  // namespace agent
