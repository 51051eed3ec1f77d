// The `--mcp` process: copies the agent application's standard streams to and from the running
// application's agent socket, starting the application in the background when nobody answers.
// It builds no interface and never opens the display.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace agent {

// The whole process; ends it with status 0 when the application closes the connection or, once
// the input has ended, has answered what was sent (at most `answersWait` later); 1 when the
// application can't be reached or a write to it fails.
[[noreturn]] void runMCPRelay();

// The same with the socket at `path` (none: no place for one) and `executable` started in the
// background when nobody answers there and no application of this user runs.
[[noreturn]] void relay(const std::optional<std::string>& path, const std::string& executable,
                        std::chrono::milliseconds answersWait = std::chrono::seconds(60));

// One attempt; a connected descriptor or none.
std::optional<int> connectSocket(const std::string& path);

inline constexpr char kUnreachable[] =
    "Vovadavare: couldn't reach the app. Open Vovadavare, choose a zazez folder, and try again.\n";

}  // namespace agent
