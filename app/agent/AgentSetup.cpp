#include "app/agent/AgentSetup.h"

#include <cstdio>

#include "app/sheets/AgentsGuide.h"
#include "core/json/writer.h"

namespace agent {
namespace {

// A TOML basic string: quotes, backslashes and control characters escaped.
std::string tomlString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string_view rawValue(AgentSetup app) {
  switch (app) {
    case AgentSetup::claudeCode:
      return "claudeCode";
    case AgentSetup::claudeDesktop:
      return "claudeDesktop";
    case AgentSetup::cursor:
      return "cursor";
    case AgentSetup::codex:
      return "codex";
  }
  return {};
}

std::string_view displayName(AgentSetup app) {
  switch (app) {
    case AgentSetup::claudeCode:
      return "Claude Code";
    case AgentSetup::claudeDesktop:
      return "Claude Desktop";
    case AgentSetup::cursor:
      return "Cursor";
    case AgentSetup::codex:
      return "Codex";
  }
  return {};
}

const std::string& setupExecutable() {
  static const std::string path = sheets::thisExecutable();
  return path;
}

std::string setupConfig(AgentSetup app, std::string_view executable) {
  switch (app) {
    case AgentSetup::claudeCode:
      return "claude mcp add vovadavare -- " + sheets::shellWord(executable) + " --mcp";
    case AgentSetup::codex:
      return "[mcp_servers.vovadavare]\ncommand = " + tomlString(executable) + "\nargs = [\"--mcp\"]";
    case AgentSetup::claudeDesktop:
    case AgentSetup::cursor: {
      std::string command;
      core::json::append_string(command, executable);
      return "{\n  \"mcpServers\": {\n    \"vovadavare\": {\n      \"command\": " + command +
             ",\n      \"args\": [\"--mcp\"]\n    }\n  }\n}";
    }
  }
  return {};
}

}  // namespace agent
