// The folder of this user's files that last as long as the application runs: the agent socket
// and the mark of a running application. The application and its `--mcp` relay must both find
// it whatever environment each was started with; agent applications start the relay with
// little more than HOME and PATH, so no XDG variable is read.
#pragma once

#include <optional>
#include <string>

namespace platform {

// /run/user/<uid> when it is this user's and private, else "Vovadavare Agent" made private in
// ~/.cache; none when neither can be had.
std::optional<std::string> userRuntimeFolder();
// The same with the folder that holds the users' runtime folders and the home folder given.
std::optional<std::string> userRuntimeFolder(const std::string& runtimeRoot, const std::string& home);

// Held by the running application for its whole run, so that a relay starts a second one only
// when none runs.
class RunningMark {
 public:
  // Takes the mark in `folder` when it can; an application that can't take it still runs.
  explicit RunningMark(const std::string& folder);
  ~RunningMark();
  RunningMark(const RunningMark&) = delete;
  RunningMark& operator=(const RunningMark&) = delete;

  // Whether some process holds the mark in `folder`.
  static bool held(const std::string& folder);

 private:
  int fd_ = -1;
};

}  // namespace platform
