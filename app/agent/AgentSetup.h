// What the settings offer for registering this executable's `--mcp` relay with the agent
// applications of other makers: a command line, a JSON entry or a TOML table each.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace agent {

enum class AgentSetup { claudeCode, claudeDesktop, cursor, codex };

inline constexpr std::array<AgentSetup, 4> kAgentSetups{AgentSetup::claudeCode, AgentSetup::claudeDesktop,
                                                        AgentSetup::cursor, AgentSetup::codex};

std::string_view rawValue(AgentSetup app);
std::string_view displayName(AgentSetup app);
// The executable to register: found once per process and kept.
const std::string& setupExecutable();
// The text for `app` naming `executable`; the path is escaped for each form.
std::string setupConfig(AgentSetup app, std::string_view executable = setupExecutable());

}  // namespace agent
