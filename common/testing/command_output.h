// For tests that check our output with a peer program.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace vova_testing {

// Runs a shell command and answers what it printed, or nothing when it could not start.
inline std::optional<std::string> command_output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  return out;
}

}  // namespace vova_testing
