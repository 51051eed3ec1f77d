// What the settings offer for registering this executable's `--mcp` relay with the agent
// applications of other makers: a command line, a JSON entry or a TOML table each, with the
// environment that leads the relay to the application of this session.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace agent {

enum class AgentSetup { claudeCode, claudeDesktop, cursor, codex };

inline constexpr std::array<AgentSetup, 4> kAgentSetups{AgentSetup::claudeCode, AgentSetup::claudeDesktop,
                                                        AgentSetup::cursor, AgentSetup::codex};

std::string_view rawValue(AgentSetup app);
std::string_view displayName(AgentSetup app);
// Environment entries (name, value) the agent application gives the relay.
using SetupEnvironment = std::vector<std::pair<std::string, std::string>>;

// The executable to register: found once per process and kept.
const std::string& setupExecutable();
// What a relay needs to reach this session's application when the agent application passes it
// little of its own environment: DISPLAY, and XDG_RUNTIME_DIR when the application's runtime
// folder is the one it names.
SetupEnvironment setupEnvironment();
// The text for `app` naming `executable` and the entries of `env`; each is escaped for each form.
std::string setupConfig(AgentSetup app, std::string_view executable = setupExecutable(),
                        const SetupEnvironment& env = setupEnvironment());

}  // namespace agent
