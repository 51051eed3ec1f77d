#include "app/agent/Relay.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "app/agent/AgentSocket.h"
#include "app/platform/RuntimeFolder.h"
#include "app/sheets/AgentsGuide.h"

extern char** environ;

namespace agent {
namespace {

constexpr size_t kBlock = 65536;
constexpr char kNoFolder[] =
    "Vovadavare: couldn't reach the app: this user has no private runtime folder and no home folder.\n";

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

// Starts the application in its own session with nothing on its standard streams and the
// environment `env`; it comes up without showing anything, or leaves at once when it is already
// running.
pid_t launchApp(std::string exe, const Environment& env) {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_init(&actions);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  char background[] = "--background";
  char* argv[] = {exe.data(), background, nullptr};
  std::vector<char*> envp;
  for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, exe.c_str(), &actions, &attributes, argv, envp.data()) != 0) child = 0;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return child;
}

std::optional<int> launchAppAndConnect(const std::string& path, const std::string& executable,
                                       const Environment& env) {
  pid_t child = launchApp(executable, env);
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

std::optional<std::string> lookup(const Environment& env, std::string_view name) {
  for (const auto& entry : env)
    if (entry.size() > name.size() && entry[name.size()] == '=' && std::string_view(entry).starts_with(name))
      return entry.substr(name.size() + 1);
  return std::nullopt;
}

void put(Environment& env, std::string_view name, const std::string& value) {
  std::string entry = std::string(name) + "=" + value;
  for (auto& old : env)
    if (old.size() > name.size() && old[name.size()] == '=' && std::string_view(old).starts_with(name)) {
      old = entry;
      return;
    }
  env.push_back(entry);
}

bool variableName(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

int hexDigit(char h) {
  if (h >= '0' && h <= '9') return h - '0';
  if (h >= 'a' && h <= 'f') return h - 'a' + 10;
  if (h >= 'A' && h <= 'F') return h - 'A' + 10;
  return -1;
}

// A value as systemctl writes it: plain, or quoted for a shell as $'...' or "...".
std::string unquoted(std::string_view value) {
  std::string out;
  if (value.size() >= 3 && value.starts_with("$'") && value.ends_with('\'')) {
    value = value.substr(2, value.size() - 3);
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] != '\\' || i + 1 == value.size()) {
        out += value[i];
        continue;
      }
      char c = value[++i];
      constexpr std::string_view kLetters = "ntrabfve", kMeant = "\n\t\r\a\b\f\v\x1b";
      if (auto at = kLetters.find(c); at != std::string_view::npos) {
        out += kMeant[at];
      } else if (c == 'x' && i + 2 < value.size() && hexDigit(value[i + 1]) >= 0 &&
                 hexDigit(value[i + 2]) >= 0) {
        out += char(hexDigit(value[i + 1]) * 16 + hexDigit(value[i + 2]));
        i += 2;
      } else {
        out += c;
      }
    }
    return out;
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size() &&
          std::string_view("\\\"$`").find(value[i + 1]) != std::string_view::npos)
        ++i;
      out += value[i];
    }
    return out;
  }
  return std::string(value);
}

// The first executable file `name` on `searchPath`.
std::optional<std::string> onPath(std::string_view name, std::string_view searchPath) {
  while (!searchPath.empty()) {
    auto colon = searchPath.find(':');
    std::string_view dir = searchPath.substr(0, colon);
    searchPath = colon == std::string_view::npos ? std::string_view() : searchPath.substr(colon + 1);
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = std::string(dir) + "/" + std::string(name);
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

// What `program` run with `args` (no shell) and `env` writes, when it ends well within a few
// seconds having written at most 1 MiB.
std::optional<std::string> outputOf(const std::string& program, std::vector<std::string> args,
                                    const Environment& env) {
  std::vector<char*> argv, envp;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  bool spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  bool closed = false;  // its output ended
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  char block[4096];
  while (spawned && text.size() < (size_t(1) << 20)) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{out[0], POLLIN, 0};
    int got = ::poll(&ready, 1, int(left.count()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    ssize_t n = ::read(out[0], block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closed = n == 0;
      break;
    }
    text.append(block, size_t(n));
  }
  ::close(out[0]);
  if (!spawned) return std::nullopt;
  // Its output ends as it exits, a little before it can be waited for; one still talking or
  // silent past the time is not waited for.
  int status = 0;
  bool ended = false;
  for (int look = 0; look < (closed ? 100 : 1) && !ended; ++look) {
    if (look) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ended = ::waitpid(child, &status, WNOHANG) == child;
  }
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

// The sockets of this user in `folder` that answer, by name.
std::vector<std::string> answeringSockets(const std::string& folder) {
  std::vector<std::string> live;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return live;
  int looked = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with("zazez-mcp") || !name.ends_with(".sock")) continue;
    if (++looked > 64) break;
    std::string path = folder + "/" + std::string(name);
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid() &&
        answers(path))
      live.push_back(path);
  }
  ::closedir(dir);
  std::sort(live.begin(), live.end());
  return live;
}

std::string homeOf(const Environment& own) {
  if (auto home = lookup(own, "HOME"); home && !home->empty() && (*home)[0] == '/') return *home;
  if (passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir && user->pw_dir[0] == '/')
    return user->pw_dir;
  return {};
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

std::string unreachableText(const std::string& path, const std::string& display) {
  return "Vovadavare: couldn't reach the app" + (display.empty() ? std::string() : " of display " + display) +
         " at " + path + ". Open Vovadavare, choose a zazez folder, and try again.\n";
}

Environment ownEnvironment() {
  Environment env;
  for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
  return env;
}

Environment desktopEnvironment(const Environment& own, const std::string& runtime) {
  auto program = onPath("systemctl", lookup(own, "PATH").value_or("/usr/bin:/bin"));
  if (!program) return {};
  Environment env = own;
  // Without either the service manager can't be found.
  if (!lookup(env, "XDG_RUNTIME_DIR") && !lookup(env, "DBUS_SESSION_BUS_ADDRESS") && !runtime.empty())
    put(env, "XDG_RUNTIME_DIR", runtime);
  auto text = outputOf(*program, {"systemctl", "--user", "--no-pager", "show-environment"}, env);
  if (!text) return {};
  Environment found;
  for (size_t from = 0; from < text->size();) {
    size_t to = text->find('\n', from);
    if (to == std::string::npos) to = text->size();
    std::string_view line(text->data() + from, to - from);
    from = to + 1;
    auto equals = line.find('=');
    if (equals == std::string_view::npos || !variableName(line.substr(0, equals))) continue;
    found.push_back(std::string(line.substr(0, equals + 1)) + unquoted(line.substr(equals + 1)));
  }
  return found;
}

Reach findApp(const Environment& own, const std::function<Environment(const std::string& runtime)>& desktop,
              const std::string& runtimeRoot) {
  Reach reach;
  reach.launch = [] { return std::optional<Environment>(); };
  auto xdg = lookup(own, "XDG_RUNTIME_DIR");
  auto folder = platform::userRuntimeFolder(xdg, runtimeRoot, homeOf(own));
  std::string display = lookup(own, "DISPLAY").value_or("");
  // Where the user's service manager is found when the agent names no runtime folder.
  std::string runtime = runtimeRoot + "/" + std::to_string(::geteuid());
  std::optional<Environment> session;  // the desktop's, once asked
  bool adopted = false;                // its runtime folder is the one used
  if (display.empty()) {
    session = desktop(runtime);
    display = lookup(*session, "DISPLAY").value_or("");
    auto theirs = lookup(*session, "XDG_RUNTIME_DIR");
    if (!display.empty() && !xdg && theirs && platform::privateFolder(*theirs)) {
      folder = *theirs;
      adopted = true;
    }
  }
  if (!folder) {
    reach.unreachable = kNoFolder;
    return reach;
  }
  if (display.empty()) {
    // Without a display the app can't be started, but one that runs is reached when it is the only one.
    auto live = answeringSockets(*folder);
    if (live.size() == 1) {
      reach.socket = live[0];
      reach.folder = *folder;
    }
    reach.unreachable = kNoSession;
    if (live.size() > 1) {
      std::string listed;
      for (const auto& path : live) listed += (listed.empty() ? "" : ", ") + path;
      reach.unreachable =
          "Vovadavare: couldn't tell which app to reach: the agent gave no DISPLAY, and apps answer at " +
          listed +
          ". Add DISPLAY and XDG_RUNTIME_DIR to the env of vovadavare in the agent's "
          "configuration, as the setup in Vovadavare's settings (MCP AI) shows, and try again.\n";
    }
    return reach;
  }
  reach.folder = *folder;
  reach.display = display;
  reach.socket = socketPath(*folder, display);
  reach.unreachable = unreachableText(*reach.socket, display);
  reach.launch = [own, display, folder = *folder, adopted, session, desktop, runtime]() mutable {
    Environment env = own;
    put(env, "DISPLAY", display);
    if (adopted) put(env, "XDG_RUNTIME_DIR", folder);
    if (!session) session = desktop(runtime);
    // What the agent left out of the desktop's session (the X authority and the session bus
    // above all) goes along, as to a program the session starts, when it is this display's.
    if (platform::displayTag(lookup(*session, "DISPLAY").value_or("")) == platform::displayTag(display)) {
      std::set<std::string> named;
      for (const auto& entry : env) named.insert(entry.substr(0, entry.find('=')));
      for (const auto& entry : *session)
        if (named.insert(entry.substr(0, entry.find('='))).second) env.push_back(entry);
    }
    return std::optional<Environment>(std::move(env));
  };
  return reach;
}

void runMCPRelay() {
  Environment own = ownEnvironment();
  relay(findApp(own, [own](const std::string& runtime) { return desktopEnvironment(own, runtime); }),
        sheets::thisExecutable());
}

void relay(const std::optional<std::string>& path, const std::string& executable,
           std::chrono::milliseconds answersWait) {
  Reach reach;
  reach.socket = path;
  if (path) reach.folder = std::filesystem::path(*path).parent_path().string();
  reach.launch = [] { return std::optional<Environment>(ownEnvironment()); };
  reach.unreachable = path ? unreachableText(*path, "") : kNoFolder;
  relay(reach, executable, answersWait);
}

void relay(const Reach& reach, const std::string& executable, std::chrono::milliseconds answersWait) {
  ::signal(SIGPIPE, SIG_IGN);
  std::optional<int> fd;
  if (reach.socket) {
    fd = connectSocket(*reach.socket);
    if (!fd) {
      if (platform::RunningMark::held(reach.folder, reach.display))
        fd = waitForRunning(*reach.socket);
      else if (auto env = reach.launch ? reach.launch() : std::nullopt)
        fd = launchAppAndConnect(*reach.socket, executable, *env);
    }
  }
  if (!fd) {
    writeAll(STDERR_FILENO, reach.unreachable.data(), reach.unreachable.size(), false);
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
