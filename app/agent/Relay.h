// The `--mcp` process: copies the agent application's standard streams to and from the agent
// socket of the application of its own session, starting the application in the background
// when nobody answers. It builds no interface and never opens the display.
//
// Agent applications often start it with a small environment (HOME, PATH, USER and a few more),
// without DISPLAY or XDG_RUNTIME_DIR: the session is then asked of the user's service manager,
// whose environment a desktop session fills, and failing that the one application of this user
// that answers in the runtime folder is reached.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace agent {

// "NAME=value" entries, as in `environ`.
using Environment = std::vector<std::string>;

// The application a relay reaches, and how it starts one.
struct Reach {
  std::optional<std::string> socket;  // where it listens, or will; none when nothing could be named
  std::string folder, display;        // its session, for the mark of a running application
  // The environment an application is started with; none when none can be started (no display).
  std::function<std::optional<Environment>()> launch;
  std::string unreachable;  // the line for standard error when nobody answers
};

// What a relay with the environment `own` reaches. `desktop` answers the environment of the
// user's graphical session given the runtime folder (empty when there is none);
// `runtimeRoot` holds the users' runtime folders.
Reach findApp(const Environment& own, const std::function<Environment(const std::string& runtime)>& desktop,
              const std::string& runtimeRoot = "/run/user");

// The environment of the user's service manager (`systemctl --user show-environment`, found on
// the PATH of `own` and run without a shell, with `runtime` as its runtime folder when `own`
// names none); empty when it can't be had within a few seconds.
Environment desktopEnvironment(const Environment& own, const std::string& runtime);

// This process's environment.
Environment ownEnvironment();

// The whole process; ends it with status 0 when the application closes the connection or, once
// the input has ended, has answered what was sent (at most `answersWait` later); 1 when the
// application can't be reached or a write to it fails.
[[noreturn]] void runMCPRelay();

// The same for `reach`, starting `executable` in the background when nobody answers there and
// no application of that session runs.
[[noreturn]] void relay(const Reach& reach, const std::string& executable,
                        std::chrono::milliseconds answersWait = std::chrono::seconds(60));
// The same with the socket at `path` (none: no place for one) and this process's environment.
[[noreturn]] void relay(const std::optional<std::string>& path, const std::string& executable,
                        std::chrono::milliseconds answersWait = std::chrono::seconds(60));

// One attempt; a connected descriptor or none.
std::optional<int> connectSocket(const std::string& path);

// What is said when nobody answers at `path`, the socket of `display`'s session.
std::string unreachableText(const std::string& path, const std::string& display);
// What is said when the relay's environment names no display and none could be found.
inline constexpr char kNoSession[] =
    "Vovadavare: couldn't reach the app: the agent gave no DISPLAY and no desktop session was found. Add "
    "DISPLAY and XDG_RUNTIME_DIR to the env of vovadavare in the agent's configuration, as the setup in "
    "Vovadavare's settings (MCP AI) shows, and try again.\n";

}  // namespace agent
