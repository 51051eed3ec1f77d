/*
 * Builds the text that registers an executable's `--mcp` relay with each agent application. The
 * environment is gathered first, then setupConfig writes it and the executable's path in the one
 * form the chosen application reads: a shell command, a TOML table or a JSON object. Each form has
 * its own quoting, so every outside value passes through the escaper of that form before it is
 * joined in.
 */
#include "app/agent/AgentSetup.h"

#include <cstdio>
#include <cstdlib>

#include "app/platform/RuntimeFolder.h"
#include "app/sheets/AgentsGuide.h"
#include "core/json/writer.h"

namespace agent {
namespace {

// A TOML basic string: quotes, backslashes and control characters escaped.
std::string tomlString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, the bytes of a UTF-8 letter are negative and would pass the test below
    // 0x20; as unsigned they are copied unchanged.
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
  // Set on the first call and never changed, so a view of it, such as setupConfig's default
  // argument, stays valid.
  static const std::string path = sheets::thisExecutable();
  return path;
}

SetupEnvironment setupEnvironment() {
  SetupEnvironment found;
  if (auto display = platform::sessionDisplay(); !display.empty()) found.emplace_back("DISPLAY", display);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // With no runtime folder found the comparison is false and the entry is left out.
  if (runtime && platform::userRuntimeFolder() == std::string(runtime))
    found.emplace_back("XDG_RUNTIME_DIR", runtime);
  return found;
}

std::string setupConfig(AgentSetup app, std::string_view executable, const SetupEnvironment& env) {
  switch (app) {
    case AgentSetup::claudeCode: {
      std::string line = "claude mcp add vovadavare";
      // Name and value are quoted together, so a space in the value can't split the argument.
      for (const auto& [name, value] : env) line += " -e " + sheets::shellWord(name + "=" + value);
      // The bare `--` ends the options of `claude` itself; `--mcp` after it goes to the
      // executable.
      return line + " -- " + sheets::shellWord(executable) + " --mcp";
    }
    case AgentSetup::codex: {
      std::string table =
          "[mcp_servers.vovadavare]\ncommand = " + tomlString(executable) + "\nargs = [\"--mcp\"]";
      if (env.empty()) return table;
      // A TOML inline table stays on one line with no comma after its last entry, as in env = {
      // "DISPLAY" = ":0" }.
      table += "\nenv = { ";
      for (size_t i = 0; i < env.size(); ++i)
        table += (i ? ", " : "") + tomlString(env[i].first) + " = " + tomlString(env[i].second);
      return table + " }";
    }
    case AgentSetup::claudeDesktop:
    case AgentSetup::cursor: {
      std::string command;
      // append_string writes the surrounding quotes too, so none are added around the command or
      // the entries below.
      core::json::append_string(command, executable);
      std::string entry = "      \"command\": " + command + ",\n      \"args\": [\"--mcp\"]";
      if (!env.empty()) {
        entry += ",\n      \"env\": {";
        for (size_t i = 0; i < env.size(); ++i) {
          if (i) entry += ", ";
          core::json::append_string(entry, env[i].first);
          entry += ": ";
          core::json::append_string(entry, env[i].second);
        }
        entry += "}";
      }
      return "{\n  \"mcpServers\": {\n    \"vovadavare\": {\n" + entry + "\n    }\n  }\n}";
    }
  }
  return {};
}

}  // namespace agent
